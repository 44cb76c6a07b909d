#include "aax/IPlugAAX.h"

#include "aax/AaxStemFormat.h"
#include "framework/editor/IGraphics.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

namespace
{

using Lock = std::lock_guard<std::recursive_mutex>;

// The state chunk: a reserved 32-bit word, then one 64-bit float per parameter.
constexpr int kStateWordBytes = 4;
constexpr double kCompareTolerance = 1e-5;
// A host's chunk is copied only as far as a state of the plug-in reaches and this much more: the
// bytes after a state are never read, and a host's size can be anything.
constexpr int kChunkCopyMargin = 128;

// How many of the host's chunk bytes are worth copying: never more than it handed over, nor than
// a state of `plug` holds and the margin.
int ChunkBytesToCopy(IPlugBase& plug, const AaxPlugInChunk& chunk)
{
    ByteChunk current;
    plug.SaveState(&current);
    const int handedOver = std::clamp(chunk.size, 0, static_cast<int32_t>(std::min<std::size_t>(
                                                         chunk.data.size(), std::numeric_limits<int32_t>::max())));
    return std::min(handedOver, current.Size() + kChunkCopyMargin);
}

} // namespace

std::vector<AaxParameterDeclaration> DeclareAaxParameters(const IPlugBase& plug)
{
    std::vector<AaxParameterDeclaration> declarations;
    for (int i = 0; i < plug.NParams(); ++i)
    {
        const IParam* param = plug.GetParam(i);
        if (param->Type() == IParam::kTypeNone)
        {
            continue;
        }
        AaxParameterDeclaration declaration;
        declaration.id = std::to_string(i + 1);
        declaration.paramIdx = i;
        declaration.name = param->GetNameForHost();
        declaration.label = param->GetLabelForHost();
        declaration.type = param->Type();
        declaration.defaultNormalized = param->GetNormalized(param->GetDefault());
        declarations.push_back(std::move(declaration));
    }
    AaxParameterDeclaration bypass;
    bypass.id = kAaxBypassParameterId;
    bypass.name = "Bypass";
    bypass.type = IParam::kTypeBool;
    declarations.push_back(std::move(bypass));
    return declarations;
}

IPlugAAX::IPlugAAX(std::unique_ptr<IPlugBase> ownedPlug)
    : plug(std::move(ownedPlug)),
      host(*plug),
      declarations(DeclareAaxParameters(*plug)),
      reports(declarations.size()),
      forwardedReportCounts(static_cast<std::size_t>(plug->NParams()), 0)
{
}

IPlugAAX::~IPlugAAX() = default;

AAX_Result IPlugAAX::Initialize(const AaxEffectInitInfo& info)
try
{
    const int nIn = AaxChannelsOfStemFormat(info.inputStemFormat);
    const int nOut = AaxChannelsOfStemFormat(info.outputStemFormat);
    if (nIn < 1 || nIn > 2 || nOut < 1 || nOut > 2)
    {
        return kAaxErrorUnsupportedSetup;
    }
    {
        const Lock lock(plug->Mutex());
        inputChannels = nIn;
        outputChannels = nOut;
        lastFrameCount = std::max(info.maxFrames, 1);
        host.SetChannelsConnected(nIn > 1, nOut > 1);
    }
    host.SetupProcessing(info.sampleRate, std::max(info.maxFrames, 1));

    const Lock lock(plug->Mutex());
    if (!firstPassDone)
    {
        // Nothing restores a preset on this side, so the derived state gets its first values here.
        for (int i = 0; i < plug->NParams(); ++i)
        {
            plug->OnParameterChange(i, kSourceRestore);
        }
        firstPassDone = true;
    }
    initialized.store(true, std::memory_order_release);
    return kAaxSuccess;
}
catch (...)
{
    // No exception may cross into the host; memory that could not be had is an object missing.
    return kAaxErrorNullObject;
}

AAX_Result IPlugAAX::GetNumberOfParameters(int32_t* count) const
{
    if (count == nullptr)
    {
        return kAaxErrorNullObject;
    }
    *count = static_cast<int32_t>(declarations.size());
    return kAaxSuccess;
}

AAX_Result IPlugAAX::GetParameterIdFromIndex(int32_t index, std::string* id) const
try
{
    if (id == nullptr)
    {
        return kAaxErrorNullObject;
    }
    if (index < 0 || index >= static_cast<int32_t>(declarations.size()))
    {
        return kAaxErrorInvalidParameterId;
    }
    *id = declarations[static_cast<std::size_t>(index)].id;
    return kAaxSuccess;
}
catch (...)
{
    return kAaxErrorNullObject;
}

const AaxParameterDeclaration* IPlugAAX::FindDeclaration(const char* id) const
{
    if (id == nullptr)
    {
        return nullptr;
    }
    const auto found = std::find_if(declarations.begin(), declarations.end(),
                                    [id](const AaxParameterDeclaration& d) { return d.id == id; });
    return found != declarations.end() ? &*found : nullptr;
}

AAX_Result IPlugAAX::SetParameterNormalizedValue(const char* id, double normalizedValue)
try
{
    const AaxParameterDeclaration* declaration = FindDeclaration(id);
    if (declaration == nullptr)
    {
        return kAaxErrorInvalidParameterId;
    }
    const Lock lock(plug->Mutex());
    if (declaration->paramIdx < 0)
    {
        host.SetBypass(normalizedValue >= 0.5);
        return kAaxSuccess;
    }
    IParam* param = plug->GetParam(declaration->paramIdx);
    param->SetNormalized(normalizedValue);
    if (IEditor* gui = plug->GetGUI())
    {
        gui->SetParameterFromPlug(declaration->paramIdx, param->GetNormalized(), true);
    }
    plug->OnParameterChange(declaration->paramIdx, kSourceHost);
    return kAaxSuccess;
}
catch (...)
{
    return kAaxErrorNullObject;
}

AAX_Result IPlugAAX::GetParameterNormalizedValue(const char* id, double* normalizedValue) const
{
    const AaxParameterDeclaration* declaration = FindDeclaration(id);
    if (declaration == nullptr)
    {
        return kAaxErrorInvalidParameterId;
    }
    if (normalizedValue == nullptr)
    {
        return kAaxErrorNullObject;
    }
    if (declaration->paramIdx < 0)
    {
        *normalizedValue = IsBypassed() ? 1.0 : 0.0;
        return kAaxSuccess;
    }
    *normalizedValue = plug->GetParam(declaration->paramIdx)->GetNormalized();
    return kAaxSuccess;
}

bool IPlugAAX::IsBypassed() const
{
    const Lock lock(plug->Mutex());
    return host.IsBypassed();
}

bool IPlugAAX::IsOwnChunk(AAX_CTypeID chunkId) const
{
    return chunkId == static_cast<AAX_CTypeID>(plug->GetUniqueID());
}

AAX_Result IPlugAAX::GetNumberOfChunks(int32_t* count) const
{
    if (count == nullptr)
    {
        return kAaxErrorNullObject;
    }
    *count = 1;
    return kAaxSuccess;
}

AAX_Result IPlugAAX::GetChunkIDFromIndex(int32_t index, AAX_CTypeID* chunkId) const
{
    if (chunkId == nullptr)
    {
        return kAaxErrorNullObject;
    }
    if (index != 0)
    {
        *chunkId = 0;
        return kAaxErrorInvalidChunkIndex;
    }
    *chunkId = static_cast<AAX_CTypeID>(plug->GetUniqueID());
    return kAaxSuccess;
}

AAX_Result IPlugAAX::GetChunkSize(AAX_CTypeID chunkId, uint32_t* size)
try
{
    if (size == nullptr)
    {
        return kAaxErrorNullObject;
    }
    if (!IsOwnChunk(chunkId))
    {
        *size = 0;
        return kAaxErrorInvalidChunkId;
    }
    ByteChunk state;
    plug->SaveState(&state);
    *size = static_cast<uint32_t>(state.Size());
    return kAaxSuccess;
}
catch (...)
{
    // As when the state cannot be built.
    return kAaxErrorInvalidChunkId;
}

AAX_Result IPlugAAX::GetChunk(AAX_CTypeID chunkId, AaxPlugInChunk* chunk)
try
{
    if (chunk == nullptr)
    {
        return kAaxErrorNullObject;
    }
    if (!IsOwnChunk(chunkId))
    {
        return kAaxErrorInvalidChunkId;
    }
    ByteChunk state;
    if (!plug->SaveState(&state))
    {
        return kAaxErrorInvalidChunkId;
    }
    chunk->fourCharCode = chunkId;
    chunk->data.assign(state.GetBytes(), state.GetBytes() + state.Size());
    chunk->size = state.Size();
    return kAaxSuccess;
}
catch (...)
{
    return kAaxErrorInvalidChunkId;
}

AAX_Result IPlugAAX::SetChunk(AAX_CTypeID chunkId, const AaxPlugInChunk* chunk)
try
{
    if (chunk == nullptr)
    {
        return kAaxErrorNullObject;
    }
    if (!IsOwnChunk(chunkId))
    {
        return kAaxErrorInvalidChunkId;
    }
    const Lock lock(plug->Mutex());
    // The record's size never lets a read run past the bytes the host actually handed over.
    ByteChunk state;
    state.PutBytes(chunk->data.data(), ChunkBytesToCopy(*plug, *chunk));
    const int end = plug->LoadState(&state, 0);
    IGraphics* gui = GetGraphics(*plug);
    for (int i = 0; i < plug->NParams(); ++i)
    {
        const double normalized = plug->GetParam(i)->GetNormalized();
        ReportToHost(i, normalized);
        if (gui != nullptr)
        {
            gui->SetParameterFromPlug(i, normalized, true);
        }
    }
    ++stateChanges;
    // A short chunk has changed what it could; the host still learns that it was not whole.
    return end < 0 ? kAaxErrorIncorrectChunkSize : kAaxSuccess;
}
catch (...)
{
    return kAaxErrorNullObject;
}

AAX_Result IPlugAAX::CompareActiveChunk(const AaxPlugInChunk* chunk, bool* isEqual)
try
{
    if (chunk == nullptr || isEqual == nullptr)
    {
        return kAaxErrorNullObject;
    }
    if (!IsOwnChunk(chunk->fourCharCode))
    {
        *isEqual = true;
        return kAaxSuccess;
    }
    const Lock lock(plug->Mutex());
    ByteChunk state;
    state.PutBytes(chunk->data.data(), ChunkBytesToCopy(*plug, *chunk));
    bool equal = true;
    for (int i = 0; i < plug->NParams() && equal; ++i)
    {
        double stored = 0.0;
        if (state.Get(&stored, kStateWordBytes + 8 * i) < 0)
        {
            equal = false;
            break;
        }
        const float storedFloat = static_cast<float>(stored);
        const float currentFloat = static_cast<float>(plug->GetParam(i)->Value());
        // Written so that a NaN on either side never counts as a match.
        equal = std::fabs(static_cast<double>(storedFloat) - static_cast<double>(currentFloat)) < kCompareTolerance;
    }
    *isEqual = equal;
    return kAaxSuccess;
}
catch (...)
{
    return kAaxErrorNullObject;
}

void IPlugAAX::ReportToHost(int paramIdx, double normalizedValue)
{
    // Parameters the host was never told about (kind none) have nowhere to go.
    for (std::size_t k = 0; k < declarations.size(); ++k)
    {
        if (declarations[k].paramIdx == paramIdx && paramIdx >= 0)
        {
            reports[k].normalizedValue = normalizedValue;
            ++reports[k].count;
            return;
        }
    }
}

IPlugAAX::HostReport IPlugAAX::ReportedToHost(const std::string& id) const
{
    const Lock lock(plug->Mutex());
    const AaxParameterDeclaration* declaration = FindDeclaration(id.c_str());
    if (declaration == nullptr)
    {
        return {};
    }
    return reports[static_cast<std::size_t>(declaration - declarations.data())];
}

uint32_t IPlugAAX::StateChangeCount() const
{
    const Lock lock(plug->Mutex());
    return stateChanges;
}

void IPlugAAX::RenderAudio(AaxRenderContext* const contexts[], int32_t count)
try
{
    if (contexts == nullptr)
    {
        return;
    }
    for (int32_t i = 0; i < count; ++i)
    {
        const AaxRenderContext* context = contexts[i];
        if (context != nullptr && context->instance != nullptr)
        {
            context->instance->RenderBlock(*context);
        }
    }
}
catch (...)
{
    // Nothing may cross into the host's render thread; the outputs keep what they hold.
}

void IPlugAAX::RenderBlock(const AaxRenderContext& context)
{
    // Before Initialize neither the rate nor the channel layout is known; the block is not touched.
    if (!initialized.load(std::memory_order_acquire))
    {
        return;
    }
    // One hold of the instance mutex for the whole render, as the VST3 process makes: the reset
    // below takes no other lock and, with its buffers made at initialisation, allocates nothing.
    const Lock lock(plug->Mutex());
    const int frames = std::max(context.frameCount, 0);
    if (frames > 0 && frames != lastFrameCount)
    {
        // The rate-dependent state is prepared again for every new block length.
        lastFrameCount = frames;
        plug->OnReset();
    }
    if (context.transport != nullptr)
    {
        host.SetTransport(*context.transport);
    }
    const float* in[2] = {nullptr, nullptr};
    float* out[2] = {nullptr, nullptr};
    for (int c = 0; c < inputChannels && context.inputs != nullptr; ++c)
    {
        in[c] = context.inputs[c];
    }
    for (int c = 0; c < outputChannels && context.outputs != nullptr; ++c)
    {
        out[c] = context.outputs[c];
    }
    // A render of no frames still reaches the block hook, whose group poll runs on every call.
    host.ProcessFloat(in, out, frames);
    ForwardPluginReports();
}

void IPlugAAX::ForwardPluginReports()
{
    // Values the plug-in told the host about (the group's take-over, editor edits) reach the host
    // parameters after the block that saw them.
    const Lock lock(plug->Mutex());
    for (int i = 0; i < plug->NParams(); ++i)
    {
        const uint32_t count = plug->Reports().Count(i);
        uint32_t& forwarded = forwardedReportCounts[static_cast<std::size_t>(i)];
        if (count != forwarded)
        {
            forwarded = count;
            ReportToHost(i, plug->Reports().LastValue(i));
        }
    }
}
