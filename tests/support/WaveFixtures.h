#pragma once
// The wave and sample-block writers (tools/writers/WaveWriter.h) under the
// tests' own namespace, and small file helpers for tests:
//
//   fixtures::TempDir dir;
//   fixtures::WaveDescription wave;              // 16-bit stereo 44100 Hz
//   wave.samples = {0, 0, 1000, -1000};          // interleaved, two frames
//   fixtures::writeFile(dir.file("x.wav"), fixtures::waveFile(wave));

#include "WaveWriter.h"

#include <string>

namespace fixtures
{
using namespace writers;

// A fresh directory, removed with everything in it when the object goes.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return root; }
    std::string file(const std::string& name) const { return root + "/" + name; }

private:
    std::string root;
};

Bytes readFile(const std::string& path); // empty when it cannot be read
} // namespace fixtures
