/*
 * Builds the instrument fuzzer's seed instruments in memory with the fixture writer, and writes
 * the wave files that the first of them names by path. waveInstrument points its zones at "a.wav"
 * and "Loops/b.wav", which writeSampleFiles creates, and at one path that it never creates.
 * embeddedInstrument stores its sample data inside the file, as 16-bit or float blocks.
 * seedInstruments serialises both kinds, plus a file with no groups and a 40-byte truncated copy
 * of one.
 */
#include "FuzzInstruments.h"

#include "EngineFixtures.h"

#include <filesystem>
#include <system_error>

namespace fuzzing
{
namespace
{
void lightSettings(fixtures::ZubFile& file, bool use16Bit, bool streaming)
{
    fixtures::setSampleSettings(file.settings, 32, use16Bit, streaming, 2);
}

fixtures::ZubFile waveInstrument()
{
    fixtures::ZubFile file;
    lightSettings(file, true, true);
    file.name = "Waves";
    file.maker = "Seed";
    file.image = fixtures::Bytes(8, 0x42);
    file.layout = "<Player><knob 2=\"2\"/></Player>";
    file.strings = { "one" };
    KelGroupParams active = fixtures::defaultGroupRecord();
    active.active = 1;
    fixtures::ZubGroup& first = file.addGroup("First", active);
    first.addZone("a.wav", fixtures::zoneRecord(100, 0, 63));
    KelZoneParams looped = fixtures::zoneRecord(64, 64, 127);
    looped.playMode = kelZoneLoop;
    looped.loopStart = 10;
    looped.loopEnd = 40;
    first.addZone("Loops/b.wav", looped);
    // writeSampleFiles never creates this path, so loading it always leaves a missing sample to
    // locate.
    file.addGroup("Second").addZone("..\\missing.wav", fixtures::zoneRecord(10));
    return file;
}

fixtures::ZubFile embeddedInstrument(bool use16Bit, bool streaming)
{
    fixtures::ZubFile file;
    lightSettings(file, use16Bit, streaming);
    file.embedded = 1;
    file.name = use16Bit ? "Blocks16" : "BlocksFloat";
    auto block = [use16Bit](int32_t frames, int32_t channels) {
        if (use16Bit)
            return fixtures::sampleBlock16(fixtures::rampSamples(frames, channels), channels);
        // A float block holds a constant 0.5 in every sample, for example 16 frames x 2 channels
        // gives 32 values.
        return fixtures::sampleBlockFloat(std::vector<float>(size_t(frames * channels), 0.5f), channels);
    };
    fixtures::ZubGroup& group = file.addGroup("Blocks");
    KelZoneParams looped = fixtures::zoneRecord(40, 0, 59);
    looped.playMode = kelZoneLoop;
    looped.loopStart = 5;
    looped.loopEnd = 30;
    group.addZone("k", looped, block(40, 1));
    // This zone reuses the previous zone's name but is given no block of its own.
    group.addZone("k", fixtures::zoneRecord(40, 60, 90));
    // An empty name with a two-channel block.
    group.addZone("", fixtures::zoneRecord(16, 91, 127), block(16, 2));
    return file;
}
} // namespace

bool writeSampleFiles(const std::string& folder)
{
    std::error_code error;
    // Errors go into `error` instead of throwing; if the folder is missing, the writeFile calls
    // below return false.
    std::filesystem::create_directories(folder + "/Loops", error);
    fixtures::WaveDescription mono;
    mono.format.channels = 1;
    for (int32_t i = 0; i < 100; ++i)
        mono.samples.push_back(i * 100);
    fixtures::WaveDescription looped;
    looped.format.bitsPerSample = 24;
    for (int32_t i = 0; i < 64 * 2; ++i)
        looped.samples.push_back(i * 1000);
    // These loop points are the same 10 and 40 that waveInstrument gives its looped zone.
    looped.sampler = fixtures::SamplerInfo { 48, { { 10, 40 } }, std::nullopt };
    return fixtures::writeFile(folder + "/a.wav", fixtures::waveFile(mono))
           && fixtures::writeFile(folder + "/Loops/b.wav", fixtures::waveFile(looped));
}

std::vector<std::pair<std::string, fixtures::Bytes>> seedInstruments()
{
    fixtures::ZubFile empty;
    lightSettings(empty, true, false);
    // A copy of the group-less file; only its first 40 serialised bytes are kept below.
    fixtures::ZubFile headerOnly = empty;
    return {
        { "waves.zub", fixtures::buildZub(waveInstrument()).bytes },
        { "blocks16.zub", fixtures::buildZub(embeddedInstrument(true, true)).bytes },
        { "blocksfloat.zub", fixtures::buildZub(embeddedInstrument(false, false)).bytes },
        { "nogroups.zub", fixtures::buildZub(empty).bytes },
        { "header.zub", fixtures::truncated(fixtures::buildZub(headerOnly).bytes, 40) },
    };
}
} // namespace fuzzing
