// libFuzzer target for the instrument-file reader: each input is written to a
// file beside the wave files the seed instruments name, loaded into one
// long-lived instrument (a delegate locates the first missing sample and may
// abort the load, as the input's last byte says), every loaded zone is read
// once as the streaming refills read it, and the header reader runs on it.
//
// The record's requested stream length and polyphony size the voice pool and
// every zone's preload, within the engine's own limits (up to 256 voices whose
// halves share a 256 MiB budget, and up to 1,048,576 frames of preload per
// zone); the reader does not bound them by the file. The fuzzer keeps them small (at most 4095 frames and 15 voices,
// lower and negative values untouched) so that each input runs in
// milliseconds and memory stays within the fuzzer's limit.
//
//   build-fuzz/fuzz/zub_seed_corpus corpus-dir
//   build-fuzz/fuzz/InstrumentFileFuzzer -max_total_time=60 corpus-dir

#include "FuzzInstruments.h"
#include "io/KelSampleBuffer.h"
#include "model/KelGroup.h"
#include "model/KelInstrument.h"
#include "model/KelZone.h"
#include "model/ZubDelegate.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
class FuzzDelegate : public ZubDelegate
{
public:
    bool loadProgress(float, const std::string&, const std::string&) override
    {
        ++progressCalls;
        return abortAtCall == 0 || progressCalls < abortAtCall;
    }
    void activeGroupsChanged() override {}
    void locateMissingSample(const std::string&, char* answer512) override
    {
        if (++questions == 1)
            std::strncpy(answer512, locatedPath.c_str(), 511);
    }
    void parametersChanged() override {}

    void startLoad(int abortAt)
    {
        abortAtCall = abortAt;
        progressCalls = 0;
        questions = 0;
    }

    std::string locatedPath;

private:
    int abortAtCall = 0;
    int progressCalls = 0;
    int questions = 0;
};

constexpr int32_t kMaxFuzzStreamFrames = 0xFFF;
constexpr int32_t kMaxFuzzPolyphony = 0xF;
constexpr size_t kRecordFieldsBefore = 9; // magic, version, embedded flag
constexpr size_t kStringFieldBytes = 1025; // limit + 1

int32_t readInt32(const uint8_t* at)
{
    return int32_t(uint32_t(at[0]) | (uint32_t(at[1]) << 8) | (uint32_t(at[2]) << 16) | (uint32_t(at[3]) << 24));
}

void writeInt32(uint8_t* at, int32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(uint32_t(value) >> (8 * i));
}

// Where the instrument record starts: after the header and the name and maker fields, read as the reader reads them.
size_t recordOffset(const fixtures::Bytes& bytes)
{
    size_t at = kRecordFieldsBefore;
    for (int field = 0; field < 2 && at < bytes.size(); ++field)
    {
        const size_t end = std::min(bytes.size(), at + kStringFieldBytes);
        const auto nul = std::find(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(end), 0);
        at = nul == bytes.begin() + std::ptrdiff_t(end) ? end : size_t(nul - bytes.begin()) + 1;
    }
    return at;
}

void limitSampleSettings(fixtures::Bytes& bytes)
{
    const size_t record = recordOffset(bytes);
    const struct
    {
        size_t offset;
        int32_t most;
    } limits[] = { { offsetof(KelInstrumentParams, requestedStreamFrames), kMaxFuzzStreamFrames },
                   { offsetof(KelInstrumentParams, requestedPolyphony), kMaxFuzzPolyphony } };
    for (const auto& limit : limits)
    {
        if (record + limit.offset + 4 > bytes.size())
            continue;
        uint8_t* at = bytes.data() + record + limit.offset;
        const int32_t value = readInt32(at);
        if (value > limit.most)
            writeInt32(at, value & limit.most);
    }
}

struct FuzzState
{
    FuzzState()
    {
        fuzzing::writeSampleFiles(folder.path());
        inputPath = folder.file("input.zub");
        delegate.locatedPath = folder.file("a.wav");
        startParams = instrument.params;
        instrument.setDelegate(&delegate);
    }

    fixtures::TempDir folder;
    std::string inputPath;
    FuzzDelegate delegate;
    KelInstrument instrument;
    KelInstrumentParams startParams;
};

FuzzState& state()
{
    static FuzzState fuzzState;
    return fuzzState;
}

// Reads every zone's frames from its sample start, wrapping at its loop.
void readEveryZone(KelInstrument& instrument)
{
    KelSampleBuffer scratch;
    for (KelGroup* group : instrument.groups)
    {
        for (KelZone* zone : group->zones)
        {
            scratch.allocate(size_t(zone->preloadFrames) * size_t(zone->getNumChannels()), zone->sixteenBit);
            zone->readFrames(uint64_t(zone->params.sampleStart), scratch);
            float left = 0.0f, right = 0.0f;
            zone->frameAt(uint64_t(zone->params.sampleEnd), left, right);
        }
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzState& s = state();
    fixtures::Bytes bytes(data, data + size);
    limitSampleSettings(bytes);
    if (!fixtures::writeFile(s.inputPath, bytes))
        return 0;

    // Every input starts from the same settings; a last byte of 0xF? aborts the load at progress call ? + 1.
    const uint8_t last = size > 0 ? data[size - 1] : 0;
    s.delegate.startLoad((last & 0x0F) == 0x0F ? 1 + (last >> 4) : 0);
    s.instrument.params = s.startParams;
    s.instrument.setLoading(true);
    s.instrument.loadInstrument(s.inputPath);
    s.instrument.setLoading(false);
    // A load queues the reset of all controllers; dispatch them as the next block would, so the queue never grows.
    s.instrument.processMidi(0, true);
    readEveryZone(s.instrument);

    std::string text;
    KelInstrument::readInstrumentInfo(s.inputPath, text, false);
    KelInstrument::readInstrumentInfo(s.inputPath, text, true);
    return 0;
}
