/*
 * Turns the arguments after the program name into RenderOptions. Options are recognised by name
 * and take their value after '=' or from the next argument. Each value is range-checked by the
 * strict number parsers below before it is stored. Everything else is positional, and exactly
 * three non-empty paths are required. Help short-circuits everything.
 */
#include "RenderOptions.h"

#include "ToolArguments.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace
{
// A whole decimal number, nothing before or after it.
bool parseWhole(const std::string& text, long long& value)
{
    // strtoll would skip leading whitespace. Requiring a digit or sign first rejects values such
    // as " 512".
    if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '-' || text[0] == '+'))
        return false;
    errno = 0;
    char* end = nullptr;
    value = std::strtoll(text.c_str(), &end, 10);
    // errno catches overflow past long long, and *end catches trailing text, so "512k" is refused.
    return errno == 0 && end != nullptr && *end == '\0';
}

// A finite decimal number, nothing before or after it.
bool parseDecimal(const std::string& text, double& value)
{
    // strtod skips leading whitespace, so it is refused here explicitly.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])))
        return false;
    errno = 0;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // isfinite rejects "inf" and "nan", which strtod accepts without setting errno.
    return errno == 0 && end != nullptr && *end == '\0' && std::isfinite(value);
}

bool wholeOption(const std::string& name, const std::string& text, long long low, long long high, int& target,
                 const char* what, std::string& error)
{
    long long value = 0;
    if (!parseWhole(text, value) || value < low || value > high)
    {
        // For example: "--block takes a whole number of samples from 1 to 65536, not '0'".
        error = name + " takes " + what + " from " + std::to_string(low) + " to " + std::to_string(high) + ", not '"
                + text + "'";
        return false;
    }
    // The cast cannot lose digits: every caller passes int-sized bounds, and the value is already
    // within them.
    target = int(value);
    return true;
}
} // namespace

std::string renderUsage()
{
    return "usage: velloran-render INSTRUMENT.zub SONG.mid OUT.wav [--rate HZ] [--block N] [--channels C] "
           "[--tail SECONDS] [--plugin PATH]\n"
           "  Plays a Standard MIDI File through a Velloran instrument without a host and writes\n"
           "  a 32-bit float wave file of all C channels.\n"
           "  --rate HZ         sample rate, 8000 to 384000 (default 44100)\n"
           "  --block N         samples per rendered block, 1 to 65536 (default 512)\n"
           "  --channels C      output channels, 2 to 32; pair n is channels 2n and 2n+1 (default 2)\n"
           "  --tail SECONDS    time rendered after the song's last event, 0 to 600 (default 2)\n"
           "  --plugin PATH     render through a built plug-in (VespWin.vst3 bundle or VespWin.so VST2\n"
           "                    library), hosted as a host does, instead of the sound engine itself\n";
}

bool parseRenderOptions(const std::vector<std::string>& arguments, RenderOptions& options, std::string& error)
{
    std::vector<std::string> positional;
    for (size_t i = 0; i < arguments.size(); ++i)
    {
        const std::string& argument = arguments[i];
        // Help anywhere wins immediately, even after invalid options, and nothing later is
        // checked.
        if (toolargs::isHelp(argument))
        {
            options.showHelp = true;
            return true;
        }
        if (!toolargs::isOption(argument))
        {
            positional.push_back(argument);
            continue;
        }

        // --name VALUE or --name=VALUE
        std::string name = argument;
        std::string value;
        // Splits at the first '=', so "--plugin=a=b" gives the value "a=b".
        const size_t equals = argument.find('=');
        if (equals != std::string::npos)
        {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
        }
        const bool known =
            name == "--rate" || name == "--block" || name == "--channels" || name == "--tail" || name == "--plugin";
        if (!known)
        {
            error = "unknown option '" + name + "'";
            return false;
        }
        // Without '=', the next argument is always taken as the value, even one that begins with
        // dashes.
        if (equals == std::string::npos)
        {
            if (i + 1 >= arguments.size())
            {
                error = name + " needs a value";
                return false;
            }
            // Advancing i here keeps the value from being read again as an argument of its own.
            value = arguments[++i];
        }

        // A repeated option overwrites the earlier value; the last one counts.
        if (name == "--rate")
        {
            if (!wholeOption(name, value, RenderOptions::kMinRate, RenderOptions::kMaxRate, options.sampleRate,
                             "a whole number of hertz", error))
                return false;
        }
        else if (name == "--block")
        {
            if (!wholeOption(name, value, RenderOptions::kMinBlock, RenderOptions::kMaxBlock, options.blockSize,
                             "a whole number of samples", error))
                return false;
        }
        else if (name == "--channels")
        {
            if (!wholeOption(name, value, RenderOptions::kMinChannels, RenderOptions::kMaxChannels, options.channels,
                             "a whole number of channels", error))
                return false;
        }
        else if (name == "--plugin")
        {
            // Catches both "--plugin=" and an empty following argument.
            if (value.empty())
            {
                error = "--plugin needs a path";
                return false;
            }
            options.pluginPath = value;
        }
        else
        {
            // Only --tail reaches this branch, since the known names were checked above.
            double seconds = 0.0;
            if (!parseDecimal(value, seconds) || seconds < 0.0 || seconds > RenderOptions::kMaxTailSeconds)
            {
                // The wording repeats the range set by kMaxTailSeconds.
                error = "--tail takes seconds from 0 to 600, not '" + value + "'";
                return false;
            }
            options.tailSeconds = seconds;
        }
    }

    if (positional.size() != 3)
    {
        // With too many, the first extra one is named; for four paths that is positional[3].
        error = positional.size() < 3 ? "expected INSTRUMENT.zub SONG.mid OUT.wav"
                                      : "too many arguments: '" + positional[3] + "'";
        return false;
    }
    // An empty string would otherwise resolve to some file or folder rather than fail.
    for (const std::string& path : positional)
    {
        if (path.empty())
        {
            error = "an empty path was given";
            return false;
        }
    }
    options.instrumentPath = positional[0];
    options.songPath = positional[1];
    options.outputPath = positional[2];
    return true;
}
