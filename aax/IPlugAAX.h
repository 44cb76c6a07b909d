#pragma once

#include "aax/AaxInterfaces.h"
#include "framework/core/IPlugBase.h"
#include "framework/core/PluginHost.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

/** The identifier of the host bypass parameter the framework adds to every effect. */
inline constexpr const char* kAaxBypassParameterId = "bypass";

/** One parameter as an AAX host sees it. */
struct AaxParameterDeclaration
{
    std::string id;          // the plug-in's index plus one, in decimal, or "bypass"
    int paramIdx = -1;       // index in the plug-in's table; -1 for the bypass
    std::string name;
    std::string label;
    IParam::EParamType type = IParam::kTypeNone;
    double defaultNormalized = 0.0;
};

/** The parameters the framework declares to an AAX host: one per parameter of `plug` in index
    order, skipping those of kind none, then the host bypass. Allocates. */
std::vector<AaxParameterDeclaration> DeclareAaxParameters(const IPlugBase& plug);

/** The framework's AAX side of one instance: owns the plug-in, answers the host's parameter and
    chunk calls and runs its blocks through the render callback. Every host call except
    RenderAudio arrives on a host thread other than the audio thread and takes the instance mutex
    where it touches the plug-in; RenderAudio runs on the audio thread, holds the instance mutex
    for each instance's render and allocates nothing. No exception leaves a call towards the host:
    a call whose memory cannot be had answers kAaxErrorNullObject (the chunk reads
    kAaxErrorInvalidChunkId, as for a state that cannot be built). */
class IPlugAAX : public AAX_CEffectParameters
{
public:
    explicit IPlugAAX(std::unique_ptr<IPlugBase> plug);
    ~IPlugAAX() override;
    IPlugAAX(const IPlugAAX&) = delete;
    IPlugAAX& operator=(const IPlugAAX&) = delete;

    /** Takes the channel layout from the stem formats (one or two channels each, else
        kAaxErrorUnsupportedSetup), stores the sample rate, resets, and on the first call passes
        every parameter through the change hook with kSourceRestore, the pass a restored preset would
        make. Call before the first block. */
    AAX_Result Initialize(const AaxEffectInitInfo& info) override;

    AAX_Result GetNumberOfParameters(int32_t* count) const override;
    AAX_Result GetParameterIdFromIndex(int32_t index, std::string* id) const override;
    /** A host change: stores the value, shows it in the editor and reports it with kSourceHost;
        "bypass" switches the host bypass. */
    AAX_Result SetParameterNormalizedValue(const char* id, double normalizedValue) override;
    AAX_Result GetParameterNormalizedValue(const char* id, double* normalizedValue) const override;

    /** One chunk, under the plug-in's unique code; any other index is kAaxErrorInvalidChunkIndex
        with identifier 0, any other identifier kAaxErrorInvalidChunkId. */
    AAX_Result GetNumberOfChunks(int32_t* count) const override;
    AAX_Result GetChunkIDFromIndex(int32_t index, AAX_CTypeID* chunkId) const override;
    AAX_Result GetChunkSize(AAX_CTypeID chunkId, uint32_t* size) override;
    /** The bytes SaveState writes. */
    AAX_Result GetChunk(AAX_CTypeID chunkId, AaxPlugInChunk* chunk) override;
    /** Runs LoadState on the host's bytes (copied no further than a state reaches and 128 bytes
        more), tells the host every restored value, shows them in the editor and counts one state
        change. A chunk too short for the whole state is still applied as far as it goes, but
        answers kAaxErrorIncorrectChunkSize. */
    AAX_Result SetChunk(AAX_CTypeID chunkId, const AaxPlugInChunk* chunk) override;
    /** Equal when every stored value matches the current one within 1e-5 after both are rounded
        to single precision; a chunk under another identifier always compares equal, one too short
        for the ten values never does. */
    AAX_Result CompareActiveChunk(const AaxPlugInChunk* chunk, bool* isEqual) override;

    /** The framework's render callback: one block for each context's instance, also of 0 frames
        (which polls the instance's group and changes nothing else). After every change of the
        block length the instance is reset first. Audio thread. */
    static void RenderAudio(AaxRenderContext* const contexts[], int32_t count);

    IPlugBase& Plug() { return *plug; }
    const std::vector<AaxParameterDeclaration>& ParameterDeclarations() const { return declarations; }

    /** What the instance last told the host about a parameter, and how many times it did. */
    struct HostReport
    {
        double normalizedValue = 0.0;
        uint32_t count = 0;
    };
    HostReport ReportedToHost(const std::string& id) const;

    /** State changes the instance has counted for the host. */
    uint32_t StateChangeCount() const;
    bool IsBypassed() const;

private:
    void RenderBlock(const AaxRenderContext& context);
    void ReportToHost(int paramIdx, double normalizedValue);
    void ForwardPluginReports();
    const AaxParameterDeclaration* FindDeclaration(const char* id) const;
    bool IsOwnChunk(AAX_CTypeID chunkId) const;

    std::unique_ptr<IPlugBase> plug;
    PluginHost host;
    const std::vector<AaxParameterDeclaration> declarations;
    std::vector<HostReport> reports;  // one per declaration; under the instance mutex
    std::vector<uint32_t> forwardedReportCounts; // per plug-in parameter; under the instance mutex
    uint32_t stateChanges = 0;        // under the instance mutex
    bool firstPassDone = false;       // under the instance mutex

    // Written by Initialize before it publishes `initialized`; read by the audio thread after.
    int inputChannels = 2;
    int outputChannels = 2;
    int lastFrameCount = 0;
    std::atomic<bool> initialized{false};
};
