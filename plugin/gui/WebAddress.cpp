/*
 * Checks an address, builds the xdg-open command for it, and starts that command with
 * posix_spawnp, which searches PATH and passes on this process's environment. open ties the three
 * steps together, and another starter can be passed in its place. Each started child is waited for
 * on a detached thread.
 */
#include "WebAddress.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace
{
const char* const kOpener = "xdg-open";
const char* const kSchemes[] = { "http://", "https://" };
} // namespace

bool WebAddress::isOpenable(const juce::String& address)
{
    // Refuses space and every character below it, DEL, and anything else JUCE counts as white
    // space.
    for (const juce::juce_wchar c : address)
        if (c <= ' ' || c == 0x7f || juce::CharacterFunctions::isWhitespace(c))
            return false;
    for (const char* scheme : kSchemes)
        if (address.startsWithIgnoreCase(scheme) && address.length() > int(std::strlen(scheme)))
            return true;
    return false;
}

juce::StringArray WebAddress::getOpenCommand(const juce::String& address)
{
    return { kOpener, address };
}

bool WebAddress::startProgram(const juce::StringArray& command)
{
    if (command.isEmpty() || command[0].isEmpty())
        return false;
    std::vector<std::string> texts;
    for (const auto& entry : command)
        texts.push_back(entry.toStdString());
    // The argument pointers point into texts, which must live until the spawn returns; the final
    // null ends the list.
    std::vector<char*> arguments;
    for (auto& text : texts)
        arguments.push_back(text.data());
    arguments.push_back(nullptr);

    pid_t child = 0;
    if (posix_spawnp(&child, arguments[0], nullptr, nullptr, arguments.data(), environ) != 0)
        return false;
    // The opener may run for as long as the browser it starts: it is waited
    // for on a thread of its own, which ends with it.
    std::thread([child]
    {
        int status = 0;
        // Retries only when a signal interrupts the wait; any other failure ends the loop.
        while (waitpid(child, &status, 0) < 0 && errno == EINTR)
        {
        }
    }).detach();
    return true;
}

bool WebAddress::open(const juce::String& address, const ProgramStarter& starter)
{
    const juce::String trimmed = address.trim();
    if (!isOpenable(trimmed) || !starter)
        return false;
    return starter(getOpenCommand(trimmed));
}
