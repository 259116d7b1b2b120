#pragma once
// Renders with the sound engine itself: one KelInstrument, loaded from an
// instrument file, given each block's MIDI at its sample positions.
//
// Offline, blocks come faster than real time, so after each block this back
// end waits (on the renderer's thread, never inside the engine's render) until
// the engine thread has served the disk refills the block asked for. Note
// times, voice ages and release-trigger fades follow the engine's own note
// clock, the audio it has rendered, so they depend on the song, not on how
// fast the machine renders.

#include "RenderBackend.h"

#include "model/KelInstrument.h"
#include "model/ZubDelegate.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class EngineRenderBackend : public RenderBackend, private ZubDelegate
{
public:
    // Wall-clock time the renderer waits for one block's refills before it gives up.
    static constexpr double kRefillTimeoutMs = 30000.0;

    EngineRenderBackend();
    ~EngineRenderBackend() override;
    EngineRenderBackend(const EngineRenderBackend&) = delete;
    EngineRenderBackend& operator=(const EngineRenderBackend&) = delete;

    // Loads the instrument file. False with a one-line reason when the file is
    // missing, is not an instrument the engine can read, or leaves no zone that
    // can play (damaged, or every sample missing). Missing samples that leave
    // other zones playable are listed in getMissingSamples.
    bool loadInstrument(const std::string& path, std::string& error);
    // Called with the load's progress (0..1) while it runs.
    void setLoadProgressCallback(std::function<void(float)> callback) { loadProgressCallback = std::move(callback); }
    const std::vector<std::string>& getMissingSamples() const { return missingSamples; }
    int32_t getNumZones() const;

    // Sets the rate (zones, LFO and output filter follow it), then renders and
    // discards blocks, as a host plays blocks before playback starts: the
    // output volume glides from full to the instrument's gain over up to 100
    // samples after a load, and the load's queued reset of the controllers
    // (all-notes-off included) is played out; the song's first note meets neither.
    bool prepare(const RenderSettings& settings, std::string& error) override;
    bool renderBlock(juce::AudioBuffer<float>& block, const juce::MidiBuffer& midi, std::string& error) override;

private:
    // ZubDelegate
    bool loadProgress(float fraction, const std::string& groupName, const std::string& samplePath) override;
    void activeGroupsChanged() override {}
    void locateMissingSample(const std::string& path, char* answer512) override;
    void parametersChanged() override {}

    bool renderEngineBlock(juce::AudioBuffer<float>& block, std::string& error);

    KelInstrument instrument;
    std::vector<std::string> missingSamples;
    std::function<void(float)> loadProgressCallback;
};
