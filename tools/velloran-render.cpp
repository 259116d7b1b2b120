// velloran-render: plays a Standard MIDI File through a Velloran instrument
// without a host and writes the result as a 32-bit float wave file; with
// --plugin, through a built plug-in hosted as a host does.
//   velloran-render INSTRUMENT.zub SONG.mid OUT.wav [--rate HZ] [--block N] [--channels C] [--tail SECONDS]
//                   [--plugin PATH]

#include "RenderCommand.h"
#include "RenderOptions.h"
#include "ToolArguments.h"

#include <string>
#include <vector>

int main(int argc, char* argv[])
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    RenderOptions options;
    std::string error;
    if (!parseRenderOptions(arguments, options, error))
        return toolargs::refuse("velloran-render", error, renderUsage());
    if (options.showHelp)
        return toolargs::showUsage(renderUsage());
    return runRenderCommand(options);
}
