#include "RenderCommand.h"

#include "ArgumentPath.h"
#include "EngineRenderBackend.h"
#include "MidiSong.h"
#include "OfflineRenderer.h"
#include "PluginRenderBackend.h"
#include "ProgressReport.h"
#include "WaveOutput.h"

#include <cstdio>

namespace
{
constexpr size_t kMissingSamplesShown = 3;

// Loads the instrument into the engine itself; warns of missing samples.
bool loadIntoEngine(EngineRenderBackend& engine, const RenderOptions& options, std::string& error)
{
    {
        ProgressReport loadProgress("velloran-render: loading");
        engine.setLoadProgressCallback([&loadProgress](float fraction) { loadProgress.update(fraction); });
        if (!engine.loadInstrument(options.instrumentPath, error))
        {
            loadProgress.finish();
            return false;
        }
    }
    const std::vector<std::string>& missing = engine.getMissingSamples();
    for (size_t i = 0; i < missing.size() && i < kMissingSamplesShown; ++i)
        printRenderError("warning: sample not found, its zone is left out: " + missing[i]);
    if (missing.size() >= kMissingSamplesShown)
        printRenderError("warning: further missing samples are left out without notice");
    return true;
}

// Prepares the back end and renders the song into the output.
int renderWith(RenderBackend& backend, const MidiSong& song, WaveOutput& output, const RenderSettings& settings,
               int64_t totalSamples)
{
    std::string error;
    if (!backend.prepare(settings, error))
    {
        printRenderError(error);
        return 1;
    }
    {
        ProgressReport renderProgress("velloran-render: rendering");
        if (!renderSong(song, backend, output, settings, totalSamples, &renderProgress, error))
        {
            renderProgress.finish();
            printRenderError(error);
            return 1;
        }
    }
    if (!output.commit(error))
    {
        printRenderError(error);
        return 1;
    }
    return 0;
}
} // namespace

void printRenderError(const std::string& message)
{
    std::string line = message;
    for (char& c : line)
        if (c == '\n' || c == '\r')
            c = ' ';
    std::fprintf(stderr, "velloran-render: %s\n", line.c_str());
}

int runRenderCommand(const RenderOptions& options)
{
    std::string error;
    RenderSettings settings;
    settings.sampleRate = options.sampleRate;
    settings.blockSize = options.blockSize;
    settings.channels = options.channels;

    // The render replaces the output file only when it is complete; it must not replace an input.
    const juce::File outputFile = fileFromArgument(options.outputPath);
    if (outputFile == fileFromArgument(options.instrumentPath) || outputFile == fileFromArgument(options.songPath))
    {
        printRenderError("the output " + options.outputPath + " would overwrite an input file");
        return 1;
    }

    // The cheap checks first, so that a bad song or output path is reported
    // before a large instrument has been loaded.
    MidiSong song;
    if (!song.read(options.songPath, options.sampleRate, error))
    {
        printRenderError(error);
        return 1;
    }
    const int64_t totalSamples = renderLengthInSamples(song, options.sampleRate, options.tailSeconds);

    WaveOutput output;
    if (!output.open(options.outputPath, options.sampleRate, options.channels, error))
    {
        printRenderError(error);
        return 1;
    }

    if (!options.pluginPath.empty())
    {
        // JUCE's hosting classes need its message manager; this thread is its message thread.
        const juce::ScopedJuceInitialiser_GUI juce;
        PluginRenderBackend plugin;
        if (!plugin.open(options.pluginPath, settings.sampleRate, settings.blockSize, error)
            || !plugin.loadInstrument(options.instrumentPath, error))
        {
            printRenderError(error);
            return 1;
        }
        return renderWith(plugin, song, output, settings, totalSamples);
    }

    EngineRenderBackend engine;
    if (!loadIntoEngine(engine, options, error))
    {
        printRenderError(error);
        return 1;
    }
    return renderWith(engine, song, output, settings, totalSamples);
}
