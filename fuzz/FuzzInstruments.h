#pragma once
// The instruments the fuzzer's seed corpus starts from, and the wave files
// their stored paths name (written beside every fuzzed input).

#include "ZubFixtures.h"

#include <string>
#include <utility>
#include <vector>

namespace fuzzing
{
// Writes the wave files the seed instruments name ("a.wav", "Loops\b.wav") into `folder`.
bool writeSampleFiles(const std::string& folder);
// The seed instruments, by name: wave files, embedded 16-bit and float blocks,
// no groups, a header only. Each is small, with light sample settings.
std::vector<std::pair<std::string, fixtures::Bytes>> seedInstruments();
}
