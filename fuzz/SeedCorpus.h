#pragma once
// The main of a seed-corpus tool: writes the named seeds into the folder given
// as the only argument, creating it when needed.
//
//   int main(int argc, char** argv) { return fuzzing::writeSeedCorpus(argc, argv, seeds()); }

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace fuzzing
{
template <typename Bytes>
int writeSeedCorpus(int argc, char** argv, const std::vector<std::pair<std::string, Bytes>>& seeds)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s corpus-folder\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    for (const auto& [name, bytes] : seeds)
    {
        std::ofstream out(folder + "/" + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out)
        {
            std::fprintf(stderr, "cannot write %s/%s\n", folder.c_str(), name.c_str());
            return 1;
        }
    }
    return 0;
}
} // namespace fuzzing
