/*
 * Turns a song into audio in fixed-size blocks. Each block takes the messages due before its end
 * and hands them to the back end at positions within the block, then writes the audio to the
 * output and reports progress. A false from the back end or the output stops the render at once,
 * with its reason left in `error`.
 */
#include "OfflineRenderer.h"

#include "ProgressReport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

int64_t renderLengthInSamples(const MidiSong& song, int sampleRate, double tailSeconds)
{
    // The tail is rounded to the nearest sample: 2 s at 44100 Hz adds 88200 samples to the song's
    // length.
    return song.getLengthInSamples() + int64_t(std::llround(tailSeconds * double(sampleRate)));
}

bool renderSong(const MidiSong& song, RenderBackend& backend, WaveOutput& output, const RenderSettings& settings,
                int64_t totalSamples, ProgressReport* progress, std::string& error)
{
    const std::vector<TimedMidiMessage>& messages = song.getMessages();
    // Index of the first message not yet handed over. It only moves forward across blocks, so a
    // message goes into at most one block.
    size_t next = 0;
    juce::AudioBuffer<float> block(settings.channels, settings.blockSize);
    juce::MidiBuffer midi;

    for (int64_t start = 0; start < totalSamples; start += settings.blockSize)
    {
        // Only the last block can be shorter. For 1000 samples in blocks of 512, the blocks are
        // 512 and 488 samples long.
        const int samples = int(std::min<int64_t>(settings.blockSize, totalSamples - start));
        const int64_t end = start + samples;

        midi.clear();
        // Positions become block-relative: a message at sample 700 in the block that starts at 512
        // is placed at 188.
        for (; next < messages.size() && messages[next].samplePosition < end; ++next)
            midi.addEvent(messages[next].message, int(messages[next].samplePosition - start));

        // A buffer of this block's length that reuses the block's memory.
        juce::AudioBuffer<float> view(block.getArrayOfWritePointers(), settings.channels, samples);
        if (!backend.renderBlock(view, midi, error) || !output.write(view, samples, error))
            return false;

        if (progress != nullptr)
        {
            char detail[64];
            std::snprintf(detail, sizeof detail, "(%.1f of %.1f s)", double(end) / settings.sampleRate,
                          double(totalSamples) / settings.sampleRate);
            // The fraction reaches 1.0 on the last block, since its end equals totalSamples.
            progress->update(double(end) / double(totalSamples), detail);
        }
    }
    return true;
}
