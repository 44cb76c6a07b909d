// IPlugVST3's state: getState, and setState and setComponentState over one restore.
#include "vst3/IPlugVST3.h"

#include "framework/core/ByteChunk.h"
#include "framework/core/IEditor.h"
#include "vst3/Vst3Failure.h"

#include "pluginterfaces/base/ibstream.h"

#include <algorithm>
#include <cstring>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{

// The host's state stream is read in pieces of this many bytes.
constexpr int32 kStateReadPiece = 128;

// Writes all of `size` bytes; a stream that reports fewer bytes written, or a failure, did not
// take them. A stream that reports no count at all is judged by its result.
bool WriteWhole(IBStream& stream, void* data, int32 size)
{
    int32 written = -1;
    return stream.write(data, size, &written) == kResultOk && (written < 0 || written == size);
}

// The bypass flag that follows the chunk, which ends at byte `pos` of the host's stream. The
// restore's reads usually hold it already: then it is taken from those bytes, so a stream that
// cannot seek loses nothing, and a stream that can is left just after it, as a read there would
// leave it. Otherwise the stream is sought to `pos` and read there. A failed seek or read, or part
// of a flag, is no flag; a stream that ends at `pos` and reads nothing there with success holds
// none, which means off.
bool ReadBypassFlag(IBStream& stream, const ByteChunk& alreadyRead, int pos, int32& bypass)
{
    constexpr int kFlagSize = static_cast<int>(sizeof(int32));
    bypass = 0;
    if (alreadyRead.Size() - pos >= kFlagSize)
    {
        std::memcpy(&bypass, alreadyRead.GetBytes() + pos, kFlagSize);
        stream.seek(pos + kFlagSize, IBStream::kIBSeekSet, nullptr);
        return true;
    }
    if (alreadyRead.Size() != pos)
    {
        return false;
    }
    int64 reached = pos;
    if (stream.seek(pos, IBStream::kIBSeekSet, &reached) != kResultOk || reached != pos)
    {
        return false;
    }
    int32 numRead = 0;
    if (stream.read(&bypass, kFlagSize, &numRead) != kResultOk)
    {
        return false;
    }
    return numRead == 0 || numRead == kFlagSize;
}

} // namespace

tresult PLUGIN_API IPlugVST3::getState(IBStream* state)
try
{
    if (state == nullptr)
    {
        return kInvalidArgument;
    }
    const InstanceLock lock(plug->Mutex());
    ByteChunk chunk;
    if (!plug->SaveState(&chunk))
    {
        return kResultFalse;
    }
    // Both parts are written whatever happens to the first; a stream that did not take them
    // holds no state the host could restore, and the host learns so.
    const bool chunkWritten = WriteWhole(*state, const_cast<uint8_t*>(chunk.GetBytes()), chunk.Size());
    int32 bypass = host.IsBypassed() ? 1 : 0;
    const bool flagWritten = WriteWhole(*state, &bypass, static_cast<int32>(sizeof bypass));
    return chunkWritten && flagWritten ? kResultOk : kResultFalse;
}
catch (...)
{
    return CurrentFailure();
}

tresult PLUGIN_API IPlugVST3::setState(IBStream* state)
try
{
    return RestoreState(state);
}
catch (...)
{
    return CurrentFailure();
}

tresult PLUGIN_API IPlugVST3::setComponentState(IBStream* state)
try
{
    return RestoreState(state);
}
catch (...)
{
    return CurrentFailure();
}

tresult IPlugVST3::RestoreState(IBStream* state)
{
    if (state == nullptr)
    {
        return kInvalidArgument;
    }
    const InstanceLock lock(plug->Mutex());
    // A state is the plug-in's chunk and the bypass flag. A stream longer than that and one more
    // piece is not read to its end: a host's stream may be of any length.
    ByteChunk current;
    plug->SaveState(&current);
    const int readLimit = current.Size() + static_cast<int>(sizeof(int32)) + kStateReadPiece;
    ByteChunk chunk;
    const bool wavelab = hostIsWavelab.load(std::memory_order_relaxed);
    bool streamLied = false;
    for (;;)
    {
        const int32 wanted = std::min(kStateReadPiece, readLimit - chunk.Size());
        if (wanted <= 0)
        {
            break;
        }
        uint8_t piece[kStateReadPiece];
        int32 numRead = 0;
        const tresult result = state->read(piece, wanted, &numRead);
        // A count beyond what was asked, or below zero, says nothing of which bytes the stream
        // wrote: the piece is dropped, and the state is not taken whole.
        if (numRead < 0 || numRead > wanted)
        {
            streamLied = true;
            break;
        }
        if (numRead == 0)
        {
            break;
        }
        // WaveLab answers a short read with a failure although the bytes are good.
        if (result != kResultOk && !wavelab)
        {
            break;
        }
        chunk.PutBytes(piece, numRead);
    }

    const int pos = plug->LoadState(&chunk, 0);
    if (pos < 0 || streamLied)
    {
        // The chunk ran out before its values did, or the stream miscounted a read, so where the
        // bypass flag lies is unknown: the bypass state stays, and the host learns that the state
        // was not taken whole.
        return kResultFalse;
    }
    int32 bypass = 0;
    if (!ReadBypassFlag(*state, chunk, pos, bypass))
    {
        return kResultFalse;
    }
    host.SetBypass(bypass != 0);
    bypassValue.store(bypass != 0 ? 1.0 : 0.0, std::memory_order_relaxed);
    if (IEditor* gui = plug->GetGUI())
    {
        for (int i = 0; i < plug->NParams(); ++i)
        {
            gui->SetParameterFromPlug(i, plug->GetParam(i)->GetNormalized(), true);
        }
    }
    return kResultOk;
}
