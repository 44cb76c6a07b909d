/*
 * Registers the effect with an AAX host. Names and category go on one effect descriptor, and each
 * parseable channel configuration becomes an algorithm through DescribeAlgorithm, with its own
 * identifiers from the fixed tables. The two create callbacks are then attached. Results are ORed
 * together, and the effect is added to the collection only when all of them were zero. The create
 * callbacks later build the plug-in wrapped in IPlugAAX, or the editor object.
 */
#include "aax/AaxDescription.h"

#include "aax/AaxAlgorithm.h"
#include "aax/AaxStemFormat.h"
#include "aax/AaxEffectGUI.h"
#include "aax/IPlugAAX.h"
#include "plugin/CreatePlugin.h"
#include "plugin/Identity.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace
{

// No category bit set.
constexpr uint32_t kCategory = 0;

// One entry per configuration of Identity::kChannelIO, in token order.
constexpr AAX_CTypeID kNativeIds[] = {AaxFourCharCode("EFN1"), AaxFourCharCode("EFN2")};
constexpr AAX_CTypeID kAudioSuiteIds[] = {AaxFourCharCode("EFA1"), AaxFourCharCode("EFA2")};
// Both identifier tables need this many entries; the count caps how many configurations get
// described.
constexpr int kIdentifierEntries = static_cast<int>(sizeof kNativeIds / sizeof kNativeIds[0]);

constexpr uint32_t kGlobalMidiEventMask = 0xFFFF;
constexpr uint32_t kMidiInputChannelMask = 1;

// Name lists hold one name per line; an empty line ends the list as the end of the text does.
std::vector<std::string> SplitNameList(const std::string& text)
{
    std::vector<std::string> names;
    std::size_t start = 0;
    // For "A\nB\n" the loop yields "A" and "B"; for "\n" alone the first line is empty, so the
    // list stays empty.
    while (start < text.size())
    {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        if (end == start)
        {
            break;
        }
        names.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

// Splits on single blanks: "1-1 2-2" gives "1-1" and "2-2", two blanks in a row give an empty
// token, and an empty text still gives one empty token.
std::vector<std::string> SplitTokens(const std::string& text)
{
    std::vector<std::string> tokens;
    std::size_t start = 0;
    for (;;)
    {
        const std::size_t blank = text.find(' ', start);
        tokens.push_back(text.substr(start, blank == std::string::npos ? std::string::npos : blank - start));
        if (blank == std::string::npos)
        {
            return tokens;
        }
        start = blank + 1;
    }
}

// Fills a complete setup for one configuration; identifierEntry must be below kIdentifierEntries,
// which the caller checks first.
AaxAlgorithmSetup AlgorithmSetup(int nInputs, int nOutputs, int identifierEntry)
{
    AaxAlgorithmSetup setup;
    // Global MIDI is not requested; a local MIDI input on channel mask 1 and the transport node
    // are.
    setup.globalMidiWanted = false;
    setup.globalMidiName = "GlobalMIDI";
    setup.globalMidiEventMask = kGlobalMidiEventMask;
    setup.midiInputWanted = true;
    setup.midiInputName = "VorlexColmeridian Midi";
    setup.midiInputChannelMask = kMidiInputChannelMask;
    setup.transportWanted = true;
    setup.transportName = "Transport";
    setup.meterCount = 0;
    setup.meterIds = nullptr;
    setup.auxOutputStemCount = 0;
    // Channel counts outside 1 to 8 give the no-stem format.
    setup.inputStemFormat = AaxStemFormatForChannels(nInputs);
    setup.outputStemFormat = AaxStemFormatForChannels(nOutputs);
    setup.usesHostGeneratedGui = false;
    setup.canBypass = true;
    setup.manufacturerId = static_cast<AAX_CTypeID>(Identity::kManufacturerId);
    setup.productId = static_cast<AAX_CTypeID>(Identity::kUniqueId);
    setup.nativePlugInId = kNativeIds[identifierEntry];
    // Each configuration has its own AudioSuite identifier, so DescribeAlgorithm always adds that
    // property here.
    setup.audioSuitePlugInId = kAudioSuiteIds[identifierEntry];
    setup.latencySamples = 0;
    return setup;
}

} // namespace

AAX_Result DescribeAAXEffect(AAX_ICollection* collection)
{
    return DescribeAAXEffect(collection, Identity::kChannelIO);
}

AAX_Result DescribeAAXEffect(AAX_ICollection* collection, const char* channelIO)
{
    if (collection == nullptr)
    {
        return kAaxErrorNullObject;
    }
    AAX_IEffectDescriptor* descriptor = collection->NewDescriptor();
    if (descriptor == nullptr)
    {
        return kAaxErrorNullObject;
    }

    AAX_Result result = kAaxSuccess;
    // The appended newline turns a single-line name into a one-element list; AddPackageName's
    // result is not ORed in.
    for (const std::string& name : SplitNameList(std::string(Identity::kEffectName) + "\n"))
    {
        result |= descriptor->AddName(name.c_str());
        collection->AddPackageName(name.c_str());
    }
    result |= descriptor->AddCategory(kCategory);

    int identifierEntry = 0;
    // A null channelIO is read as an empty text, whose single empty token describes no algorithm.
    for (const std::string& token : SplitTokens(channelIO != nullptr ? channelIO : ""))
    {
        int nInputs = 0;
        int nOutputs = 0;
        // Tokens such as "" or "2" fail the scan and are skipped without using an identifier
        // entry.
        if (std::sscanf(token.c_str(), "%d-%d", &nInputs, &nOutputs) != 2)
        {
            continue;
        }
        // For "1-1 2-2 2-2" the third token finds identifierEntry at 2 and only marks the result,
        // which then keeps the effect from being added.
        if (identifierEntry >= kIdentifierEntries)
        {
            // Without identifiers of its own the configuration would clash with another in the host.
            result |= kAaxErrorUnsupportedSetup;
            continue;
        }
        // An input count of zero or less is raised to one, so "0-2" describes one input channel
        // and two outputs.
        nInputs = std::max(nInputs, 1);
        std::printf("***** inputs %d *****\n", nInputs);
        result |= DescribeAlgorithm(descriptor, AlgorithmSetup(nInputs, nOutputs, identifierEntry));
        ++identifierEntry;
    }

    result |= descriptor->AddProcPtr(&CreateAAXEffectParameters, kAaxProcPtrCreateEffectParameters);
    result |= descriptor->AddProcPtr(&CreateAAXEffectGUI, kAaxProcPtrCreateEffectGui);

    // Every error code is negative, so the OR is zero only when every call returned zero;
    // otherwise AddEffect is skipped and the OR is returned.
    if (result == kAaxSuccess)
    {
        result = collection->AddEffect(Identity::kAaxBundleId, descriptor);
    }
    // The manufacturer name and package version are set even when the effect was not added, and
    // their results are ignored.
    for (const std::string& name : SplitNameList(std::string(Identity::kMakerName) + "\n"))
    {
        collection->SetManufacturerName(name.c_str());
    }
    collection->SetPackageVersion(static_cast<uint32_t>(Identity::kVersion));
    return result;
}

IPlugBase* CreatePluginForAax()
{
    try
    {
        // Ownership passes to the caller; a std::exception thrown during construction becomes
        // nullptr.
        return CreatePlugin().release();
    }
    catch (const std::exception&)
    {
        // The host learns of the failure from the null result; nothing may cross its call.
        return nullptr;
    }
}

AAX_IObject* CreateAAXEffectParameters()
{
    // The plug-in stays in a unique_ptr until IPlugAAX takes it, so it is deleted if the wrapper
    // cannot be made.
    std::unique_ptr<IPlugBase> plug(CreatePluginForAax());
    if (!plug)
    {
        return nullptr;
    }
    try
    {
        return new IPlugAAX(std::move(plug));
    }
    catch (const std::exception&)
    {
        return nullptr;
    }
}

AAX_IObject* CreateAAXEffectGUI()
{
    // Failed allocation gives nullptr instead of throwing.
    return new (std::nothrow) AAX_CEffectGUI_IPLUG();
}
