/*
 * Opens files by UTF-8 path on a POSIX system, falling back to an ASCII-case-insensitive search
 * when the exact path does not exist. findFileUtf8 turns backslashes into slashes and tries the
 * path as given. If that fails, it splits the path and resolves each component with matchEntry
 * inside the folder resolved so far, asking for a directory for every component but the last and a
 * regular file for the last. openFileUtf8 opens what was found and checks it again on the
 * descriptor. The other helpers wrap ftello and fseeko, raise the descriptor limit and find the
 * module that holds an address.
 */
#include "platform/PlatformFile.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

// The int64_t positions pass through off_t, so a 32-bit off_t would cut positions past 2 GiB.
static_assert(sizeof(off_t) == 8, "file positions must be 64-bit");

namespace
{
enum class Wanted
{
    directory,
    regularFile
};

bool isOfKind(const std::string& path, Wanted wanted)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return false;
    return wanted == Wanted::directory ? S_ISDIR(info.st_mode) : S_ISREG(info.st_mode);
}

char asciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// Matches only names of equal length: "C4.WAV" equals "c4.wav", but "c4.wav2" fails because a[6]
// is not the NUL.
bool equalIgnoringAsciiCase(const char* a, const std::string& b)
{
    size_t i = 0;
    for (; i < b.size(); ++i)
        if (a[i] == '\0' || asciiLower(a[i]) != asciiLower(b[i]))
            return false;
    return a[i] == '\0';
}

// An empty folder gives the bare name, so relative paths stay relative; a folder of "/" gives
// "/name" without doubling the slash.
std::string joinPath(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    if (folder.back() == '/')
        return folder + name;
    return folder + '/' + name;
}

// The entry of `folder` named `name`, of the wanted kind: the exact name when it
// is one, else the byte-wise smallest name that differs from it only in ASCII case.
// Empty when there is none.
std::string matchEntry(const std::string& folder, const std::string& name, Wanted wanted)
{
    const std::string exact = joinPath(folder, name);
    if (isOfKind(exact, wanted))
        return exact;
    // A component longer than NAME_MAX cannot be a directory entry, so the scan is skipped.
    if (name.size() > NAME_MAX)
        return {};

    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr)
        return {};
    std::string best;
    while (const dirent* entry = readdir(dir))
    {
        if (!equalIgnoringAsciiCase(entry->d_name, name))
            continue;
        // Only names byte-wise below the current best are stat'ed. For "c4.WAV" and "C4.wav", 'C'
        // (0x43) sorts below 'c', so "C4.wav" wins.
        if (!best.empty() && std::strcmp(entry->d_name, best.c_str()) >= 0)
            continue;
        if (isOfKind(joinPath(folder, entry->d_name), wanted))
            best = entry->d_name;
    }
    closedir(dir);
    return best.empty() ? std::string() : joinPath(folder, best);
}
}

std::string findFileUtf8(const std::string& utf8Path)
{
    // An embedded NUL would silently shorten the path that c_str passes to the system, so such
    // paths are refused.
    if (utf8Path.empty() || utf8Path.size() > maxFileUtf8PathBytes)
        return {};
    if (utf8Path.find('\0') != std::string::npos)
        return {};

    std::string path = utf8Path;
    for (char& c : path)
        if (c == '\\')
            c = '/';
    if (path.back() == '/')
        return {}; // names a folder, never a file

    if (isOfKind(path, Wanted::regularFile))
        return path;

    // Resolve one component at a time, each without regard to ASCII case.
    std::vector<std::string> components;
    for (size_t start = 0; start < path.size();)
    {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        // Empty pieces from doubled or leading slashes are dropped; the leading slash is restored
        // below.
        if (end > start)
            components.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    if (components.empty())
        return {};

    std::string resolved = path.front() == '/' ? "/" : "";
    for (size_t i = 0; i < components.size(); ++i)
    {
        const std::string& component = components[i];
        const bool last = i + 1 == components.size();
        // "." and ".." are kept as written rather than matched. As the last component they name a
        // folder, so no file is found.
        if (component == "." || component == "..")
        {
            if (last)
                return {};
            resolved = joinPath(resolved, component);
            continue;
        }
        resolved = matchEntry(resolved, component, last ? Wanted::regularFile : Wanted::directory);
        if (resolved.empty())
            return {};
    }
    return resolved;
}

FILE* openFileUtf8(const std::string& utf8Path)
{
    const std::string nativePath = findFileUtf8(utf8Path);
    if (nativePath.empty())
        return nullptr;

    // O_NONBLOCK keeps a special file swapped in since the check from blocking the open.
    const int fd = open(nativePath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return nullptr;
    struct stat info;
    // Checks the descriptor actually opened, since the path may have changed after findFileUtf8
    // matched it.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    {
        close(fd);
        return nullptr;
    }
    // Blocking mode is restored before stdio takes the descriptor, so later reads wait normally.
    const int flags = fcntl(fd, F_GETFL);
    if (flags != -1)
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    FILE* file = fdopen(fd, "rb");
    // When fdopen fails, no FILE owns the descriptor, so it is closed here.
    if (file == nullptr)
        close(fd);
    return file;
}

int64_t fileTell64(FILE* file)
{
    if (file == nullptr)
        return -1;
    return int64_t(ftello(file));
}

bool fileSeek64(FILE* file, int64_t position)
{
    if (file == nullptr || position < 0)
        return false;
    return fseeko(file, off_t(position), SEEK_SET) == 0;
}

bool fileSeekRelative64(FILE* file, int64_t offset)
{
    if (file == nullptr)
        return false;
    return fseeko(file, off_t(offset), SEEK_CUR) == 0;
}

int64_t fileSize64(FILE* file)
{
    if (file == nullptr)
        return -1;
    const off_t position = ftello(file);
    if (position < 0)
        return -1;
    // The size is found by seeking to the end and back. A failed seek still restores the caller's
    // position first.
    if (fseeko(file, 0, SEEK_END) != 0)
    {
        fseeko(file, position, SEEK_SET);
        return -1;
    }
    const off_t size = ftello(file);
    if (fseeko(file, position, SEEK_SET) != 0)
        return -1;
    return size < 0 ? -1 : int64_t(size);
}

void raiseOpenFileLimit(int wanted)
{
    if (wanted <= 0)
        return;
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    // Caps at the hard limit and never lowers the current one. For example, wanted 4096, current
    // 1024 and hard 2048 give 2048.
    rlim_t target = rlim_t(wanted);
    if (limit.rlim_max != RLIM_INFINITY && target > limit.rlim_max)
        target = limit.rlim_max;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < target)
    {
        limit.rlim_cur = target;
        setrlimit(RLIMIT_NOFILE, &limit); // a refusal leaves the old limit, as intended
    }
}

std::string getModulePathOf(const void* address)
{
    if (address == nullptr)
        return {};
    Dl_info info;
    link_map* module = nullptr;
    // RTLD_DL_LINKMAP also returns the loader's entry, whose empty name marks the executable.
    if (dladdr1(address, &info, reinterpret_cast<void**>(&module), RTLD_DL_LINKMAP) == 0)
        return {};

    // The executable itself has no name of its own in the loader's list (the
    // loader reports how it was started, which may be relative or a bare name).
    const bool isExecutable = module != nullptr && (module->l_name == nullptr || module->l_name[0] == '\0');
    const char* name = isExecutable ? "/proc/self/exe" : info.dli_fname;
    if (name == nullptr || name[0] == '\0')
        return {};

    // realpath with a null buffer allocates the result with malloc, hence the free below.
    char* real = realpath(name, nullptr);
    if (real == nullptr)
        return {};
    std::string result(real);
    free(real);
    return result;
}
