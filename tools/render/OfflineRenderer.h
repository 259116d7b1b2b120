#pragma once
// The block loop of an offline render: the song's messages go to the back end
// block by block at their positions within the block, and every rendered
// block goes to the wave file, until the song and its tail are done.

#include "MidiSong.h"
#include "RenderBackend.h"
#include "WaveOutput.h"

#include <cstdint>
#include <string>

class ProgressReport;

// The length of a render: the song (up to its last event) and the tail.
int64_t renderLengthInSamples(const MidiSong& song, int sampleRate, double tailSeconds);

// Renders `totalSamples` samples in blocks of settings.blockSize (the last one
// shorter) through a prepared back end into `output`. Messages at or beyond
// `totalSamples` are not played. False with a one-line reason.
bool renderSong(const MidiSong& song, RenderBackend& backend, WaveOutput& output, const RenderSettings& settings,
                int64_t totalSamples, ProgressReport* progress, std::string& error);
