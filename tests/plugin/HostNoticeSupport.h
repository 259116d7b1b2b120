#pragma once
// What a host hears of a processor's seven parameters (host indices 0 Gain
// ... 6 LFO Depth), in order: the plug-in's own processor in-process, or the
// built plug-in hosted with JUCE's classes (whose own bypass and program
// parameters, from index 7 on, are left out).
//
//   plugintest::HostNotices host;
//   processor.addListener(&host);
//   ... EXPECT_EQ(host.sequence(), "begin 0, value 0, end 0");

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <string>
#include <vector>

namespace plugintest
{
struct HostNotices : public juce::AudioProcessorListener
{
    static constexpr int kNumParameters = 7;

    enum class Kind
    {
        begin,
        value,
        end
    };
    struct Notice
    {
        Kind kind;
        int index;
        float value;
    };

    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float newValue) override
    {
        if (index >= kNumParameters)
            return;
        values[index] = newValue;
        notices.push_back({ Kind::value, index, newValue });
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override
    {
        ++changes;
        programChanged = programChanged || details.programChanged;
        parameterInfoChanged = parameterInfoChanged || details.parameterInfoChanged;
    }
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override
    {
        if (index < kNumParameters)
            notices.push_back({ Kind::begin, index, 0.0f });
    }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override
    {
        if (index < kNumParameters)
            notices.push_back({ Kind::end, index, 0.0f });
    }

    void clear() { *this = HostNotices(); }

    int countGestures() const
    {
        int gestures = 0;
        for (const auto& notice : notices)
            gestures += notice.kind != Kind::value ? 1 : 0;
        return gestures;
    }

    // The notices as text, in order, a run of value notices of one parameter
    // written once: "begin 0, value 0, end 0".
    std::string sequence() const
    {
        std::string text;
        const Notice* previous = nullptr;
        for (const auto& notice : notices)
        {
            if (previous != nullptr && notice.kind == Kind::value && previous->kind == Kind::value
                && previous->index == notice.index)
                continue;
            const char* kind = notice.kind == Kind::begin ? "begin " : notice.kind == Kind::value ? "value " : "end ";
            text += (text.empty() ? "" : ", ") + std::string(kind) + std::to_string(notice.index);
            previous = &notice;
        }
        return text;
    }

    // The number of value notices.
    int countValues() const
    {
        int count = 0;
        for (const auto& notice : notices)
            count += notice.kind == Kind::value ? 1 : 0;
        return count;
    }

    std::vector<Notice> notices;
    // The last value heard of each parameter.
    std::map<int, float> values;
    int changes = 0;
    bool programChanged = false;
    bool parameterInfoChanged = false;
};
} // namespace plugintest
