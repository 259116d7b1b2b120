#pragma once
// How every command-line tool here treats its arguments:
//   --help or -h   the usage on standard output; exit status 0, nothing else done
//   a mistake      one line naming it ("TOOL: ..."), then the usage, on
//                  standard error; exit status 2, nothing written
// An argument that begins with "-" is an option, never a path (a lone "-"
// too: no tool reads standard input or writes its files to standard output),
// so a mistyped option never becomes a file or a folder.

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace toolargs
{
constexpr int kMistakeExitCode = 2;

inline bool isHelp(const std::string& argument)
{
    return argument == "--help" || argument == "-h";
}

inline bool isOption(const std::string& argument)
{
    return !argument.empty() && argument[0] == '-';
}

inline int showUsage(const std::string& usage)
{
    std::fputs(usage.c_str(), stdout);
    return 0;
}

inline int refuse(const char* tool, const std::string& reason, const std::string& usage)
{
    std::fprintf(stderr, "%s: %s\n", tool, reason.c_str());
    std::fputs(usage.c_str(), stderr);
    return kMistakeExitCode;
}

// The command line of a tool that writes into one folder, its only argument.
// Nothing when `folder` holds that folder; otherwise the exit status to end
// with, the usage or the mistake already printed.
inline std::optional<int> readOutputFolder(const std::vector<std::string>& arguments, const char* tool,
                                           const std::string& usage, std::string& folder)
{
    for (const std::string& argument : arguments)
        if (isHelp(argument))
            return showUsage(usage);
    for (const std::string& argument : arguments)
        if (isOption(argument))
            return refuse(tool, "unknown option " + argument, usage);
    if (arguments.size() != 1 || arguments[0].empty())
        return refuse(tool, "needs one output folder", usage);
    folder = arguments[0];
    return std::nullopt;
}
} // namespace toolargs
