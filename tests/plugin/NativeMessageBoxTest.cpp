// A failure shown to the user without a display: a log line, written at once
// on the message thread and by the message thread for a call from any other
// thread, which returns without waiting for it; the same message asked for
// twice before it is shown is written once.

#include "NativeMessageBox.h"
#include "PluginTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
// Keeps JUCE's log lines while it is the current logger.
class RecordingLogger : public juce::Logger
{
public:
    RecordingLogger() { juce::Logger::setCurrentLogger(this); }
    ~RecordingLogger() override { juce::Logger::setCurrentLogger(nullptr); }

    juce::StringArray lines() const
    {
        const juce::ScopedLock lock(linesLock);
        return recorded;
    }

protected:
    void logMessage(const juce::String& message) override
    {
        const juce::ScopedLock lock(linesLock);
        recorded.add(message);
    }

private:
    juce::CriticalSection linesLock;
    juce::StringArray recorded;
};

class NativeMessageBoxTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (canShowWindows())
            GTEST_SKIP() << "a display would show boxes";
    }

    juce::ScopedJuceInitialiser_GUI juceInit;
    RecordingLogger logger;
};
} // namespace

TEST_F(NativeMessageBoxTest, OnTheMessageThreadTheLineIsWrittenAtOnce)
{
    showNativeMessageAsync("Velloran", "No Player Node found");
    EXPECT_EQ(logger.lines(), juce::StringArray("Velloran: No Player Node found"));
}

TEST_F(NativeMessageBoxTest, FromAnotherThreadTheCallReturnsAndTheMessageThreadWritesTheLineOnce)
{
    // The other thread asks twice before the message thread dispatches.
    std::thread host([]
    {
        showNativeMessageAsync("Layout XML Format Error", "unmatched tags");
        showNativeMessageAsync("Layout XML Format Error", "unmatched tags");
        showNativeMessageAsync("Velloran", "No Player Node found");
    });
    host.join();
    EXPECT_TRUE(logger.lines().isEmpty()) << logger.lines().joinIntoString(" | ");

    plugintest::pumpPendingMessages();
    const juce::StringArray expected { "Layout XML Format Error: unmatched tags", "Velloran: No Player Node found" };
    EXPECT_EQ(logger.lines(), expected);

    // Once shown, the same message is shown again when asked for again.
    std::thread again([] { showNativeMessageAsync("Layout XML Format Error", "unmatched tags"); });
    again.join();
    plugintest::pumpPendingMessages();
    EXPECT_EQ(logger.lines().size(), 3);
    EXPECT_EQ(logger.lines()[2], "Layout XML Format Error: unmatched tags");
}
