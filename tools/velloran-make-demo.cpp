// velloran-make-demo FOLDER: writes the demo instrument (demo.zub with embedded
// samples, demo-waves.zub with its wave files in demo-samples/) and the demo
// song (demo.mid) into FOLDER, creating it when needed.

#include "DemoInstrument.h"
#include "DemoSong.h"

#include <juce_core/juce_core.h>

#include <cstdio>
#include <string>

int main(int argc, char* argv[])
{
    if (argc != 2 || std::string(argv[1]).empty())
    {
        std::fputs("velloran-make-demo: usage: velloran-make-demo OUTPUT_FOLDER\n", stderr);
        return 2;
    }
    const juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(argv[1]));
    if (folder.createDirectory().failed())
    {
        std::fprintf(stderr, "velloran-make-demo: cannot create the folder %s\n", argv[1]);
        return 1;
    }
    const std::string path = folder.getFullPathName().toStdString();
    std::string error;
    if (!demo::writeDemoInstrument(path, error) || !demo::writeDemoSong(path + "/demo.mid", error))
    {
        std::fprintf(stderr, "velloran-make-demo: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
