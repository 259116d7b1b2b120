#pragma once
// The engine's only way back to its host. Calls arrive on whichever thread
// made the change (audio, message, loader); an implementation must not block,
// except locateMissingSample, which may wait for the user.

#include <cstddef>
#include <string>

class ZubDelegate
{
public:
    // The size of the answer area locateMissingSample writes into: at most
    // 511 bytes of path and a NUL.
    static constexpr size_t kAnswerBytes = 512;

    // Progress of an instrument load (fraction 0..1, the group's name, the zone's
    // stored sample path); false aborts the load.
    virtual bool loadProgress(float fraction, const std::string& groupName, const std::string& samplePath) = 0;
    // A group joined or left the instrument's active list.
    virtual void activeGroupsChanged() = 0;
    // A sample did not open: write a replacement UTF-8 path of at most 511 bytes
    // plus NUL into the 512-byte answer (all zero on entry), or leave it empty.
    virtual void locateMissingSample(const std::string& path, char* answer512) = 0;
    // KelInstrument::updateParameters has run, on the thread that calls this
    // (the derived values follow at once there, or at the audio thread's next block).
    virtual void parametersChanged() = 0;

protected:
    // Never destroyed through this interface.
    ~ZubDelegate() = default;
};
