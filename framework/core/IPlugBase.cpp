/*
 * Implements the framework base: the parameter table, the preset slots holding serialised state,
 * the attached editor and the path from editor edits to the host. The state is a flat run of each
 * parameter's plain value as an 8-byte double, in index order. Presets capture it through the
 * overridable SaveState and restore it through LoadState from position 0. Calls that touch
 * parameters, presets or the editor take the recursive instance mutex, while calls into the edit
 * host are made without it.
 */
#include "framework/core/IPlugBase.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// A negative preset count gives no slots.
IPlugBase::IPlugBase(const PlugInfo& info)
    : presets(static_cast<std::size_t>(std::max(info.presetCount, 0))),
      effectName(info.effectName),
      productName(info.productName),
      mfrName(info.mfrName),
      channelIO(info.channelIO),
      version(info.version),
      uniqueID(info.uniqueID),
      mfrID(info.mfrID),
      latency(info.latencySamples),
      doesMidi(info.doesMidi),
      doesChunks(info.doesChunks),
      reports(info.paramCount)
{
    for (int i = 0; i < info.paramCount; ++i)
    {
        params.push_back(std::make_unique<IParam>());
    }
}

IPlugBase::~IPlugBase() = default;

void IPlugBase::OnParameterChange(int, ParamChangeSource) {}

void IPlugBase::ProcessBlock(double** inputs, double** outputs, int nFrames) noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        // Exactly two channels are copied; a negative frame count copies nothing.
        std::copy(inputs[c], inputs[c] + std::max(nFrames, 0), outputs[c]);
    }
}

bool IPlugBase::SaveState(ByteChunk* chunk)
{
    return SerializeParams(chunk);
}

int IPlugBase::LoadState(ByteChunk* chunk, int startPos)
{
    return UnserializeParams(chunk, startPos);
}

IParam* IPlugBase::GetParam(int idx)
{
    return idx >= 0 && idx < NParams() ? params[static_cast<std::size_t>(idx)].get() : nullptr;
}

const IParam* IPlugBase::GetParam(int idx) const
{
    return idx >= 0 && idx < NParams() ? params[static_cast<std::size_t>(idx)].get() : nullptr;
}

bool IPlugBase::IsInChannelConnected(int channel) const
{
    return channel >= 0 && channel < 2 && inputConnected[channel].load(std::memory_order_relaxed);
}

bool IPlugBase::IsOutChannelConnected(int channel) const
{
    return channel >= 0 && channel < 2 && outputConnected[channel].load(std::memory_order_relaxed);
}

void IPlugBase::GetTime(ITimeInfo* info) const
{
    *info = timeInfo;
}

bool IPlugBase::SerializeParams(ByteChunk* chunk)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    for (const auto& param : params)
    {
        const double value = param->Value();
        chunk->Put(&value);
    }
    // True when the chunk holds any bytes, including bytes it held before the call; with no
    // parameters and an empty chunk, it is false.
    return chunk->Size() > 0;
}

int IPlugBase::UnserializeParams(ByteChunk* chunk, int startPos)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    int pos = startPos;
    // Reading stops at the first value that does not fit. With 3 parameters and 16 bytes read from
    // position 0, two are set, the third keeps its value, and -1 is returned.
    for (int i = 0; i < NParams() && pos >= 0; ++i)
    {
        double value = 0.0;
        pos = chunk->Get(&value, pos);
        if (pos >= 0)
        {
            params[static_cast<std::size_t>(i)]->Set(value);
        }
    }
    // Every parameter is reported, including any left unread.
    for (int i = 0; i < NParams(); ++i)
    {
        OnParameterChange(i, kSourceRestore);
    }
    return pos;
}

bool IPlugBase::MakeDefaultPreset(const char* name, int nPresets)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    int made = 0;
    // Up to nPresets free slots are filled, each with the same state and name; a count of 0 or
    // less fills none and returns false.
    for (Preset& preset : presets)
    {
        if (made >= nPresets)
        {
            break;
        }
        if (!preset.initialized)
        {
            preset.initialized = true;
            preset.name = name != nullptr ? name : "";
            preset.chunk.Clear();
            SaveState(&preset.chunk);
            ++made;
        }
    }
    return made > 0;
}

bool IPlugBase::RestorePreset(int idx)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (idx < 0 || idx >= NPresets() || !presets[static_cast<std::size_t>(idx)].initialized)
    {
        return false;
    }
    LoadState(&presets[static_cast<std::size_t>(idx)].chunk, 0);
    return true;
}

const ByteChunk* IPlugBase::GetPresetChunk(int idx) const
{
    if (idx < 0 || idx >= NPresets() || !presets[static_cast<std::size_t>(idx)].initialized)
    {
        return nullptr;
    }
    return &presets[static_cast<std::size_t>(idx)].chunk;
}

void IPlugBase::AttachGraphics(IEditor* newGraphics)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    // Any previous editor is deleted; nullptr leaves no editor attached.
    graphics.reset(newGraphics);
    if (graphics)
    {
        for (int i = 0; i < NParams(); ++i)
        {
            graphics->SetParameterFromPlug(i, params[static_cast<std::size_t>(i)]->GetNormalized(), true);
        }
    }
}

void IPlugBase::SetParameterFromGUI(int idx, double normalizedValue)
{
    {
        // The lock lives in this inner scope so that it is released before the edit host is
        // called, since the host may call back into the instance.
        std::lock_guard<std::recursive_mutex> lock(mutex);
        IParam* param = GetParam(idx);
        if (param == nullptr)
        {
            return;
        }
        param->SetNormalized(normalizedValue);
        // The host hears the value after stepping, not the raw input: for an enum on 0..2 with
        // step 0.1, 0.37 stores about 0.7 and reports about 0.35.
        InformHostOfParamChange(idx, param->GetNormalized());
        OnParameterChange(idx, kSourceEditor);
    }
    ForwardReportsToHost();
}

void IPlugBase::BeginInformHostOfParamChange(int idx)
{
    // Indices outside the table are ignored.
    if (IEditHost* host = editHost.load(std::memory_order_acquire); host != nullptr && GetParam(idx) != nullptr)
    {
        host->BeginEdit(idx);
    }
}

void IPlugBase::EndInformHostOfParamChange(int idx)
{
    if (IEditHost* host = editHost.load(std::memory_order_acquire); host != nullptr && GetParam(idx) != nullptr)
    {
        host->EndEdit(idx);
    }
}

void IPlugBase::ForwardReportsToHost()
{
    if (IEditHost* host = editHost.load(std::memory_order_acquire))
    {
        host->ForwardReports();
    }
}

std::string IPlugBase::GetEffectVersionString() const
{
    char text[32];
    // Example: 0x010105 gives "v1.1.5".
    std::snprintf(text, sizeof text, "v%d.%d.%d", (version >> 16) & 0xFFFF, (version >> 8) & 0xFF, version & 0xFF);
    return text;
}
