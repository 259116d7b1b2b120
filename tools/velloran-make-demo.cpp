// velloran-make-demo FOLDER: writes the demo instrument (demo.zub with embedded
// samples, demo-waves.zub with its wave files in demo-samples/) and the demo
// song (demo.mid) into FOLDER, creating it when needed.

#include "DemoInstrument.h"
#include "DemoSong.h"
#include "ToolArguments.h"
#include "render/ArgumentPath.h"

#include <juce_core/juce_core.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{
const char* const kTool = "velloran-make-demo";
const char* const kUsage =
    "usage: velloran-make-demo OUTPUT_FOLDER\n"
    "  Writes the demo instrument and song into OUTPUT_FOLDER, creating it when\n"
    "  needed:\n"
    "    demo.zub          \"Velloran Demo\", its samples embedded\n"
    "    demo-waves.zub    \"Velloran Demo WAV files\", its samples as the wave\n"
    "                      files in demo-samples/\n"
    "    demo.mid          a short song to play them with\n";
} // namespace

int main(int argc, char* argv[])
{
    std::string argument;
    // An exit code from the argument reader, for help or refused arguments, ends the tool at once
    // with that code.
    if (const auto exitCode = toolargs::readOutputFolder({ argv + 1, argv + argc }, kTool, kUsage, argument))
        return *exitCode;
    const juce::File folder = fileFromArgument(argument);
    // Creating a folder that already exists succeeds, so the demo can be written again into the
    // same folder.
    if (folder.createDirectory().failed())
    {
        std::fprintf(stderr, "%s: cannot create the folder %s\n", kTool, argument.c_str());
        return 1;
    }
    // The instrument writer gets the folder itself, while the song writer gets a file path built
    // from it.
    const std::string path = folder.getFullPathName().toStdString();
    std::string error;
    // The song is written only after the instrument succeeds. Both writers share `error`, so the
    // message printed comes from whichever one failed, and either failure gives exit code 1.
    if (!demo::writeDemoInstrument(path, error) || !demo::writeDemoSong(path + "/demo.mid", error))
    {
        std::fprintf(stderr, "%s: %s\n", kTool, error.c_str());
        return 1;
    }
    return 0;
}
