/*
 * Builds a demo instrument in memory and writes it out twice: once as a .zub file with its samples
 * embedded, and once as a .zub file that names WAV files in a subfolder. There are three groups:
 * velocity-layered keys with two takes per layer, a looped stereo pad, and a release-triggered
 * thump. Each zone refers to its audio by index into the instrument's single sample list. Writing
 * runs in a fixed order: the embedded file, then the sample folder, then each WAV, then the
 * referring file. It stops at the first failure and puts a message in `error`.
 */
#include "DemoInstrument.h"

#include "DemoTones.h"
#include "WaveWriter.h"

#include <juce_core/juce_core.h>

namespace demo
{
namespace
{
constexpr int32_t kFirstKeysRoot = 24; // C1
constexpr int32_t kLastKeysRoot = 96;  // C7
constexpr int32_t kSoftLayerTop = 84;
constexpr int32_t kPadTopKey = 64;     // E4

const char* const kNoteNames[12] = { "c", "c#", "d", "d#", "e", "f", "f#", "g", "g#", "a", "a#", "b" };

std::string keyName(int32_t key)
{
    // key % 12 picks the note name and key / 12 - 1 the octave, so 60 gives "c4" and 24 gives
    // "c1"; a negative key would index outside kNoteNames.
    return std::string(kNoteNames[key % 12]) + std::to_string(key / 12 - 1);
}

size_t addSample(DemoInstrument& instrument, DemoSample sample)
{
    instrument.samples.push_back(std::move(sample));
    // The index is returned rather than a reference because a later push_back may move every
    // sample.
    return instrument.samples.size() - 1;
}

KelZoneParams zoneFor(const DemoSample& sample, int32_t keyLow, int32_t keyHigh)
{
    // Frames are interleaved values per channel, so 96000 values in 2 channels give 48000 frames.
    const int64_t frames = int64_t(sample.interleaved.size()) / sample.channels;
    KelZoneParams record = writers::zoneRecord(frames, keyLow, keyHigh, sample.rootKey);
    if (sample.looped)
    {
        record.playMode = kelZoneLoop;
        record.loopStart = sample.loopStart;
        record.loopEnd = sample.loopEnd;
    }
    return record;
}

// A group with the default record, active from the start.
DemoGroup startGroup(const std::string& name)
{
    DemoGroup group;
    group.name = name;
    group.record = writers::defaultGroupRecord();
    group.record.active = 1;
    return group;
}

// Adds the sample to the instrument and a zone that plays it over keyLow..keyHigh
// to the group; returns the zone, for settings of its own.
DemoZone& addZone(DemoInstrument& instrument, DemoGroup& group, DemoSample sample, int32_t keyLow, int32_t keyHigh)
{
    DemoZone zone;
    zone.sample = addSample(instrument, std::move(sample));
    zone.record = zoneFor(instrument.samples[zone.sample], keyLow, keyHigh);
    group.zones.push_back(zone);
    // This reference into group.zones stays valid only until the next zone is added to the same
    // group, so callers finish setting it before adding another.
    return group.zones.back();
}

DemoGroup keysGroup(DemoInstrument& instrument)
{
    DemoGroup group = startGroup("Keys");
    // Each layer has two takes covering the same keys and velocities; the round-robin selection is
    // what chooses between them.
    group.record.zoneSelection = kelSelectionRoundRobin;

    // Roots 24, 36, … 96 give seven octaves, each with 2 layers of 2 takes, which makes 28 zones
    // and 28 samples.
    for (int32_t root = kFirstKeysRoot; root <= kLastKeysRoot; root += 12)
    {
        // Each zone covers the octave around its root; the outer ones reach the keyboard's ends.
        const int32_t keyLow = root == kFirstKeysRoot ? 0 : root - 6;
        // Root 36, for example, spans keys 30..41 and root 48 spans 42..53, so neighbouring zones
        // meet without a gap or an overlap.
        const int32_t keyHigh = root == kLastKeysRoot ? 127 : root + 5;
        for (int layer = 0; layer < 2; ++layer)
        {
            for (int take = 0; take < 2; ++take)
            {
                DemoSample sample;
                sample.name = "keys-" + keyName(root) + (layer == 0 ? "-soft-" : "-loud-") + std::to_string(take + 1);
                sample.rootKey = root;
                sample.interleaved = toInt16(keysTone(root, layer, take));

                DemoZone& zone = addZone(instrument, group, std::move(sample), keyLow, keyHigh);
                // Soft takes answer velocities 0..84 and loud takes 85..127.
                zone.record.velocityLow = layer == 0 ? 0 : kSoftLayerTop + 1;
                zone.record.velocityHigh = layer == 0 ? kSoftLayerTop : 127;
                zone.record.release = 250.0f;
            }
        }
    }
    return group;
}

DemoGroup padGroup(DemoInstrument& instrument)
{
    DemoGroup group = startGroup("Pad");
    // The group's top key of 64 caps the pad, even though its last zone reaches 127.
    group.record.keyHigh = kPadTopKey;
    group.record.volume = -9.0f;

    const int32_t roots[3] = { 36, 48, 60 };
    for (int i = 0; i < 3; ++i)
    {
        const PadTone tone = padTone(roots[i]);
        DemoSample sample;
        sample.name = "pad-" + keyName(roots[i]);
        sample.channels = 2;
        sample.rootKey = roots[i];
        sample.interleaved = toInt16(tone.interleaved);
        sample.looped = true;
        sample.loopStart = tone.loopStart;
        sample.loopEnd = tone.loopEnd;

        // Roots 36, 48 and 60 give zones over keys 0..41, 42..53 and 54..127.
        const int32_t keyLow = i == 0 ? 0 : roots[i] - 6;
        const int32_t keyHigh = i == 2 ? 127 : roots[i] + 5;
        DemoZone& zone = addZone(instrument, group, std::move(sample), keyLow, keyHigh);
        zone.record.attack = 350.0f;
        zone.record.release = 900.0f;
        // The tone supplies its own cents offset, which is carried into the zone unchanged.
        zone.record.fineTune = tone.fineTuneCents;
    }
    return group;
}

DemoGroup releaseGroup(DemoInstrument& instrument)
{
    DemoGroup group = startGroup("Release");
    group.record.releaseTrigger = 1;
    group.record.releaseTriggerDecay = 2000.0f;
    group.record.volume = -16.0f;

    DemoSample sample;
    sample.name = "release-thump";
    sample.interleaved = toInt16(releaseThump());

    // A single zone over every key plays the thump; fixedPitch keeps it from following the key
    // pressed.
    DemoZone& zone = addZone(instrument, group, std::move(sample), 0, 127);
    zone.record.fixedPitch = 1;
    zone.record.release = 60.0f;
    return group;
}

writers::Bytes waveBytes(const DemoSample& sample)
{
    writers::WaveDescription wave;
    wave.format.channels = uint16_t(sample.channels);
    wave.format.sampleRate = kToneRate;
    wave.format.bitsPerSample = 16;
    // The WAV takes the same 16-bit interleaved values that the embedded .zub block uses, so both
    // files carry the same audio.
    wave.samples.assign(sample.interleaved.begin(), sample.interleaved.end());
    writers::SamplerInfo sampler;
    sampler.unityNote = uint32_t(sample.rootKey);
    if (sample.looped)
        sampler.loops.push_back({ int32_t(sample.loopStart), int32_t(sample.loopEnd) });
    wave.sampler = sampler;
    return writers::waveFile(wave);
}
} // namespace

DemoInstrument buildDemoInstrument()
{
    DemoInstrument instrument;
    instrument.name = "Velloran Demo";
    instrument.maker = "Velloran";
    instrument.settings = writers::defaultInstrumentRecord();
    writers::setSampleSettings(instrument.settings, 16384, true, true, 48);
    instrument.settings.interpolation = kelInterpolationHigh;
    instrument.settings.velocityFloor = -24;
    instrument.settings.gain = -6.0f;
    instrument.settings.lfoRate = 5.0f;
    instrument.settings.reverbSend = 0.12f;
    instrument.settings.colour = int32_t(0xff3a6ea5u);

    // Each group appends its samples as it is built, so this call order fixes the indices: keys
    // 0..27, pad 28..30, release 31.
    instrument.groups.push_back(keysGroup(instrument));
    instrument.groups.push_back(padGroup(instrument));
    instrument.groups.push_back(releaseGroup(instrument));
    instrument.panel = buildDemoPanel();
    return instrument;
}

writers::ZubFile demoZubFile(const DemoInstrument& instrument, bool embedded)
{
    writers::ZubFile file;
    file.embedded = embedded ? 1 : 0;
    // The two files differ in name so that both can be loaded side by side.
    file.name = embedded ? instrument.name : instrument.name + " WAV files";
    file.maker = instrument.maker;
    file.settings = instrument.settings;
    file.layout = instrument.panel.layoutXml;
    file.image = instrument.panel.backgroundPng;
    for (const DemoGroup& group : instrument.groups)
    {
        writers::ZubGroup& written = file.addGroup(group.name, group.record);
        for (const DemoZone& zone : group.zones)
        {
            // Embedded zones carry the 16-bit audio at kToneRate; the others name a WAV relative
            // to the sample folder, joined with a backslash.
            const DemoSample& sample = instrument.samples[zone.sample];
            if (embedded)
                written.addZone(sample.name, zone.record, writers::sampleBlock16(sample.interleaved, sample.channels,
                                                                                 kToneRate));
            else
                written.addZone(std::string(kSampleFolder) + "\\" + sample.name + ".wav", zone.record);
        }
    }
    return file;
}

bool writeDemoInstrument(const std::string& folder, std::string& error)
{
    const DemoInstrument instrument = buildDemoInstrument();

    // If a later step fails, the demo.zub already written stays in the folder.
    const std::string embeddedPath = folder + "/demo.zub";
    if (!writers::writeZub(embeddedPath, demoZubFile(instrument, true)))
    {
        error = "cannot write " + embeddedPath;
        return false;
    }

    const std::string sampleFolder = folder + "/" + kSampleFolder;
    // createDirectory reports a failure through its Result; an existing folder is accepted.
    if (juce::File(juce::String::fromUTF8(sampleFolder.c_str())).createDirectory().failed())
    {
        error = "cannot create the folder " + sampleFolder;
        return false;
    }
    for (const DemoSample& sample : instrument.samples)
    {
        const std::string path = sampleFolder + "/" + sample.name + ".wav";
        if (!writers::writeFile(path, waveBytes(sample)))
        {
            error = "cannot write " + path;
            return false;
        }
    }
    // The referring file is written last, only once every WAV it names has been written.
    const std::string wavesPath = folder + "/demo-waves.zub";
    if (!writers::writeZub(wavesPath, demoZubFile(instrument, false)))
    {
        error = "cannot write " + wavesPath;
        return false;
    }
    return true;
}
} // namespace demo
