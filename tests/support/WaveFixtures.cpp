/*
 * Gives tests a scratch directory made by mkdtemp and removed recursively on destruction, and
 * reads a whole file into bytes.
 */
#include "WaveFixtures.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace fixtures
{
TempDir::TempDir()
{
    std::error_code error;
    std::string pattern = (std::filesystem::temp_directory_path(error) / "velloran-XXXXXX").string();
    if (error)
        pattern = "/tmp/velloran-XXXXXX";
    // mkdtemp rewrites the XXXXXX in place, so the pattern is copied into a writable
    // NUL-terminated buffer.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // On failure root stays empty, so path() returns empty and the destructor removes nothing.
    if (mkdtemp(buffer.data()) != nullptr)
        root = buffer.data();
}

TempDir::~TempDir()
{
    if (root.empty())
        return;
    std::error_code error;
    std::filesystem::remove_all(root, error);
}

Bytes readFile(const std::string& path)
{
    Bytes bytes;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return bytes;
    uint8_t buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + got);
    std::fclose(file);
    return bytes;
}
} // namespace fixtures
