#pragma once
// The command line of velloran-render:
//   velloran-render INSTRUMENT.zub SONG.mid OUT.wav [--rate HZ] [--block N] [--channels C] [--tail SECONDS]
//                   [--plugin PATH]
// Options may also be written --rate=HZ.

#include <string>
#include <vector>

struct RenderOptions
{
    static constexpr int kMinRate = 8000;
    static constexpr int kMaxRate = 384000;
    static constexpr int kMinBlock = 1;
    static constexpr int kMaxBlock = 65536;
    // The engine needs output pair 0; the plug-in offers 16 pairs.
    static constexpr int kMinChannels = 2;
    static constexpr int kMaxChannels = 32;
    static constexpr double kMaxTailSeconds = 600.0;

    std::string instrumentPath;
    std::string songPath;
    std::string outputPath;
    int sampleRate = 44100;
    int blockSize = 512;
    int channels = 2;
    double tailSeconds = 2.0;
    // Render through this built plug-in (VST3 bundle or VST2 library) instead
    // of the engine itself; empty for the engine.
    std::string pluginPath;
    bool showHelp = false; // --help or -h: print the usage and do nothing else
};

// Reads the arguments that follow the program name. False with a one-line
// reason (no program name, no newline) when they are incomplete or out of range.
bool parseRenderOptions(const std::vector<std::string>& arguments, RenderOptions& options, std::string& error);

// The usage text, several lines, ending with a newline.
std::string renderUsage();
