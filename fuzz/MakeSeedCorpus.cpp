// Writes the fuzzer's seed corpus (a few small instruments built by the
// fixture writer) into the folder given as the only argument.

#include "FuzzInstruments.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s corpus-folder\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    for (const auto& [name, bytes] : fuzzing::seedInstruments())
    {
        if (!fixtures::writeFile(folder + "/" + name, bytes))
        {
            std::fprintf(stderr, "cannot write %s/%s\n", folder.c_str(), name.c_str());
            return 1;
        }
    }
    return 0;
}
