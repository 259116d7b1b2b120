#pragma once
// Opening a web address from the panel (the layout's website, a link button).
//
// Only http:// and https:// addresses are opened, by starting xdg-open
// directly with the address as its one argument: no shell reads the text, so
// an address can neither name a program to run nor smuggle a command in.
// Anything else is ignored.

#include <juce_core/juce_core.h>

#include <functional>

namespace WebAddress
{
// Starts a program (the first entry, looked up on PATH) with the other
// entries as its arguments and returns at once; false when it did not start.
using ProgramStarter = std::function<bool(const juce::StringArray& command)>;

// True for an address that begins with "http://" or "https://" (in any
// case), names something after that, and holds no white space or control
// characters.
bool isOpenable(const juce::String& address);

// The command that opens an address: xdg-open and the address.
juce::StringArray getOpenCommand(const juce::String& address);

// Starts the command directly, without a shell; the program is reaped when
// it ends, so none is left behind as a zombie.
bool startProgram(const juce::StringArray& command);

// Opens the address (trimmed) with `starter` when it is openable; false when
// it is not, or when the program did not start.
bool open(const juce::String& address, const ProgramStarter& starter = startProgram);
} // namespace WebAddress
