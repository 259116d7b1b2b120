#pragma once
// Running a command-line tool as a user runs it, from a test:
//
//   fixtures::TempDir dir;
//   const tooltest::RunResult result = tooltest::run(kTool, { "in.zub", "out.png" }, dir);
//   EXPECT_EQ(result.exitCode, 0) << result.err;
//
// The tool runs as a child process with HOME in the scratch folder (so that a
// plug-in it hosts keeps its settings there), its output captured in files of
// that folder.

#include "WaveFixtures.h"

#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace tooltest
{
struct RunResult
{
    int exitCode = -1;
    std::string out;
    std::string err;
};

inline std::string shellQuoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

inline std::string readText(const std::string& path)
{
    const fixtures::Bytes bytes = fixtures::readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// Runs the program with the arguments, its output captured in files of
// `scratch`, in `workingFolder` when one is given (else in the test's own).
inline RunResult run(const std::string& program, const std::vector<std::string>& arguments,
                     const fixtures::TempDir& scratch, const std::string& workingFolder = {})
{
    std::string command = workingFolder.empty() ? std::string() : "cd " + shellQuoted(workingFolder) + " && ";
    command += "HOME=" + shellQuoted(scratch.path()) + " " + shellQuoted(program);
    for (const std::string& argument : arguments)
        command += " " + shellQuoted(argument);
    const std::string outPath = scratch.file("tool-stdout.txt");
    const std::string errPath = scratch.file("tool-stderr.txt");
    command += " >" + shellQuoted(outPath) + " 2>" + shellQuoted(errPath) + " </dev/null";

    RunResult result;
    const int status = std::system(command.c_str());
    result.exitCode = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = readText(outPath);
    result.err = readText(errPath);
    return result;
}
} // namespace tooltest
