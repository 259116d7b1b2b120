#pragma once
// The built VST3 bundle or VST2 library hosted in this process with JUCE's
// own hosting classes, as a plug-in host does:
//
//   plugintest::HostedPlugin host(VELLORAN_VST3_BUNDLE);
//   ASSERT_NE(host.instance, nullptr);
//   host.instance->processBlock(buffer, midi);
//
// The plug-in file keeps its own copy of JUCE; it runs its message thread's
// work on this thread when this thread dispatches messages.
//
//   plugintest::OpenEditor editor(*host.instance);       // its editor in a host's window (needs a display)
//   { plugintest::ReturnGuard guard("opening"); ... }     // a call into the plug-in that must return
//   plugintest::CapturedStandardError log; log.text();      // what the plug-in writes to its log

#include "GuiTestSupport.h"
#include "PluginTestSupport.h"
#include "VespStateBlob.h"
#include "XWindowPicture.h"

#include "../../tools/render/HostedPluginState.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>

namespace plugintest
{
struct HostedPlugin
{
    explicit HostedPlugin(const juce::String& path)
    {
        formats.addFormat(new juce::VST3PluginFormat());
        formats.addFormat(new juce::VSTPluginFormat());
        for (auto* format : formats.getFormats())
        {
            juce::OwnedArray<juce::PluginDescription> found;
            format->findAllTypesForFile(found, path);
            if (found.isEmpty())
                continue;
            description = *found[0];
            juce::String error;
            instance = formats.createPluginInstance(description, 44100.0, 512, error);
            break;
        }
    }

    juce::ScopedJuceInitialiser_GUI juceInit;
    juce::AudioPluginFormatManager formats;
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};

// The plug-in's own state block of a hosted instance (empty when unreadable).
inline juce::MemoryBlock pluginBlock(juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock block;
    hostedstate::readBlock(instance, block);
    return block;
}

// The bits of the 4-byte field at `offset` of the instrument record in a
// state block (none when the block holds no record).
inline std::optional<uint32_t> recordField(const juce::MemoryBlock& block, size_t offset)
{
    juce::String path;
    juce::MemoryBlock settings;
    if (!VespStateBlob::split(block.getData(), block.getSize(), path, settings) || settings.getSize() < offset + 4)
        return std::nullopt;
    uint32_t bits = 0;
    std::memcpy(&bits, static_cast<const char*>(settings.getData()) + offset, sizeof bits);
    return bits;
}

// Waits until the hosted plug-in holds the instrument at `path` after a
// request that named only the path: while the load is under way the plug-in's
// state is the request (the path alone); once loaded, the path and the
// instrument's settings.
inline bool waitForInstrument(juce::AudioPluginInstance& instance, const juce::String& path)
{
    return pumpMessagesUntil([&]
    {
        const juce::MemoryBlock block = pluginBlock(instance);
        juce::String savedPath;
        juce::MemoryBlock settings;
        return VespStateBlob::split(block.getData(), block.getSize(), savedPath, settings) && savedPath == path
               && VespStateBlob::isWellFormed(settings);
    });
}

// One block of MIDI through the plug-in.
inline juce::AudioBuffer<float> renderBlock(juce::AudioPluginInstance& plugin, const juce::MidiBuffer& events)
{
    juce::AudioBuffer<float> buffer(plugin.getTotalNumOutputChannels(), 512);
    buffer.clear();
    juce::MidiBuffer midi(events);
    plugin.processBlock(buffer, midi);
    return buffer;
}

// Four blocks, a note in the second, one after the other.
inline juce::AudioBuffer<float> renderNote(juce::AudioPluginInstance& plugin)
{
    juce::AudioBuffer<float> result(plugin.getTotalNumOutputChannels(), 4 * 512);
    for (int block = 0; block < 4; ++block)
    {
        juce::MidiBuffer midi;
        if (block == 1)
            midi.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8) 100), 100);
        const auto buffer = renderBlock(plugin, midi);
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            result.copyFrom(channel, block * 512, buffer, channel, 0, 512);
    }
    return result;
}

// Sends what this process writes to its standard error into a file while it
// lives (the hosted plug-in's JUCE writes its log there), then writes it on.
class CapturedStandardError
{
public:
    CapturedStandardError() : file(std::tmpfile())
    {
        std::fflush(stderr);
        saved = ::dup(STDERR_FILENO);
        if (file != nullptr && saved >= 0)
            ::dup2(::fileno(file), STDERR_FILENO);
    }

    ~CapturedStandardError()
    {
        const juce::String captured = text();
        std::fflush(stderr);
        if (saved >= 0)
        {
            ::dup2(saved, STDERR_FILENO);
            ::close(saved);
        }
        if (file != nullptr)
            std::fclose(file);
        std::fputs(captured.toRawUTF8(), stderr);
    }

    CapturedStandardError(const CapturedStandardError&) = delete;
    CapturedStandardError& operator=(const CapturedStandardError&) = delete;

    // Everything written so far.
    juce::String text() const
    {
        if (file == nullptr)
            return {};
        std::fflush(stderr);
        juce::MemoryOutputStream bytes;
        char chunk[4096];
        ssize_t got = 0;
        for (off_t at = 0; (got = ::pread(::fileno(file), chunk, sizeof chunk, at)) > 0; at += got)
            bytes.write(chunk, size_t(got));
        return bytes.toUTF8();
    }

private:
    std::FILE* file;
    int saved = -1;
};

// Guards a scope that calls into the plug-in on this thread, as a host does,
// and must come back: when the scope has not ended after `limitMs` (a safety
// limit far beyond what the work needs), the test program stops with a
// failure that names `what`, instead of waiting for ever on a call that
// waits for itself.
class ReturnGuard
{
public:
    explicit ReturnGuard(std::string what, int limitMs = 60000)
        : description(std::move(what)), watcher([this, limitMs] { watch(limitMs); })
    {
    }

    ~ReturnGuard()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            returned = true;
        }
        changed.notify_all();
        watcher.join();
    }

    ReturnGuard(const ReturnGuard&) = delete;
    ReturnGuard& operator=(const ReturnGuard&) = delete;

private:
    void watch(int limitMs)
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (changed.wait_for(lock, std::chrono::milliseconds(limitMs), [this] { return returned; }))
            return;
        std::fprintf(stderr, "Failure: %s did not return within %d ms\n", description.c_str(), limitMs);
        std::fflush(stderr);
        std::_Exit(EXIT_FAILURE);
    }

    const std::string description;
    std::mutex mutex;
    std::condition_variable changed;
    bool returned = false;
    std::thread watcher;
};

// A host's window for a plug-in's editor: a plain top-level window on the
// display, as large as what it holds.
class HostWindow : public juce::Component
{
public:
    HostWindow(int width, int height)
    {
        setSize(width, height);
        addToDesktop(0);
        setVisible(true);
    }

    ~HostWindow() override
    {
        removeAllChildren();
        removeFromDesktop();
    }

    void childBoundsChanged(juce::Component* child) override { setSize(child->getWidth(), child->getHeight()); }

    // The window's X handle, as a host hands it to a plug-in.
    void* getHandle() const { return getPeer() != nullptr ? getPeer()->getNativeHandle() : nullptr; }
};

// The plug-in's editor open in a host's window: the VST3 editor through
// JUCE's hosting classes; the VST2 editor through the plug-in's dispatcher,
// as a VST2 host drives it (JUCE's own VST2 editor window leaves behind every
// list of child windows it asks the X server for).
class OpenEditor
{
public:
    explicit OpenEditor(juce::AudioPluginInstance& hostedPlugin) : plugin(hostedPlugin)
    {
        if (isVst2())
        {
            const auto size = getVst2EditorSize();
            window = std::make_unique<HostWindow>(size.getWidth(), size.getHeight());
            opened = dispatch(kEditOpen, window->getHandle()) != 0;
        }
        else
        {
            editor.reset(plugin.createEditorIfNeeded());
            opened = editor != nullptr;
            window = std::make_unique<HostWindow>(opened ? editor->getWidth() : 10, opened ? editor->getHeight() : 10);
            if (opened)
                window->addAndMakeVisible(*editor);
        }
    }

    ~OpenEditor()
    {
        if (isVst2() && opened)
            dispatch(kEditClose, nullptr);
        window.reset();
        editor.reset();
    }

    bool isOpen() const { return opened; }
    // The size the plug-in gives its editor.
    juce::Rectangle<int> getSize() const { return isVst2() ? getVst2EditorSize() : editor->getLocalBounds(); }
    // What the display shows of the host's window, after the time a VST2
    // host gives its plug-in's editor to do its work.
    juce::Image capture()
    {
        idle();
        return xwindow::capture(*window);
    }
    // The time a VST2 host gives its plug-in's editor to do its work (a VST3
    // editor does it whenever messages are dispatched).
    void idle()
    {
        if (isVst2())
            dispatch(kEditIdle, nullptr);
    }
    // The host's window that holds the editor, its top-left corner the editor's.
    juce::Component& getWindow() { return *window; }

private:
    // The VST2 editor's opcodes and the rectangle it reports.
    static constexpr juce::int32 kEditGetRect = 13;
    static constexpr juce::int32 kEditOpen = 14;
    static constexpr juce::int32 kEditClose = 15;
    static constexpr juce::int32 kEditIdle = 19;
    struct EditorRect
    {
        juce::int16 top, left, bottom, right;
    };

    bool isVst2() const { return plugin.getPluginDescription().pluginFormatName == "VST"; }

    juce::pointer_sized_int dispatch(juce::int32 opcode, void* pointer) const
    {
        return juce::VSTPluginFormat::dispatcher(&plugin, opcode, 0, 0, pointer, 0.0f);
    }

    juce::Rectangle<int> getVst2EditorSize() const
    {
        EditorRect* rect = nullptr;
        dispatch(kEditGetRect, &rect);
        return rect == nullptr ? juce::Rectangle<int>() : juce::Rectangle<int>(rect->right - rect->left, rect->bottom - rect->top);
    }

    juce::AudioPluginInstance& plugin;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<HostWindow> window;
    bool opened = false;
};

// The fixture of a test that hosts the plug-in file it is given with its
// editor on the display. JUCE's message loop exists before the desktop is
// asked for its displays (a timer started before it would never run in this
// process), X errors are caught, and the test has a HOME and an instrument
// library of its own. Without a display the test is skipped.
class HostedOnDisplayTest : public ::testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        if (!guitest::hasDisplay())
            GTEST_SKIP() << "no display";
    }

    const juce::ScopedJuceInitialiser_GUI juceInit;
    const xwindow::ScopedErrorHandler xErrors;
    ScopedHome home;
    fixtures::TempDir library;
};
} // namespace plugintest
