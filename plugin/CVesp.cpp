#include "CVesp.h"

#include "CVespGUI.h"
#include "CVespParameter.h"
#include "KelParameterCode.h"
#include "platform/PlatformFile.h"
#include "voice/KelVoice.h"

#include <algorithm>

namespace
{
// The C run time's limit of simultaneously open files that every instance asks
// for: streamed samples keep their files open.
constexpr int kOpenFileLimit = 2048;

const char* const kPluginName = "Palovine";
const char* const kVendorName = "Sarvonic";
const char* const kInstrumentFolderExtension = ".instruments";

// One row of the parameter table: host order, code, name, label, range, default.
struct ParameterRow
{
    KelParameterCode code;
    const char* name;
    const char* label;
    float minimum;
    float maximum;
    float defaultValue;
    float KelInstrumentParams::*field;
};

const ParameterRow kParameterRows[] = {
    { KelParameterCode::gain, "Gain", "dB", -60.0f, 6.0f, 0.0f, &KelInstrumentParams::gain },
    { KelParameterCode::pan, "Pan", "", -1.0f, 1.0f, 0.0f, &KelInstrumentParams::pan },
    { KelParameterCode::reverb, "Reverb", "", 0.0f, 1.0f, 0.0f, &KelInstrumentParams::reverbSend },
    { KelParameterCode::glideTime, "Glide Time", "s", 0.0f, 1.0f, 0.0f, &KelInstrumentParams::glideTime },
    { KelParameterCode::filterCutoff, "Filter Cutoff Frequency", "", 0.0f, 1.0f, 1.0f,
      &KelInstrumentParams::filterCutoff },
    { KelParameterCode::lfoRate, "LFO Rate", "hz", 0.001f, 20.0f, 1.0f, &KelInstrumentParams::lfoRate },
    { KelParameterCode::lfoDepth, "LFO Depth", "", 0.0f, 1.0f, 1.0f, &KelInstrumentParams::lfoDepth },
};

juce::String fromUtf8(const std::string& text)
{
    return juce::String::fromUTF8(text.data(), static_cast<int>(text.size()));
}

// The path's last component ("" for a path ending in "/").
juce::String lastComponentOf(const juce::String& path)
{
    return path.substring(path.lastIndexOfChar('/') + 1);
}

// The path up to (not including) its last "/"; "" when it has none.
juce::String parentPathOf(const juce::String& path)
{
    const int slash = path.lastIndexOfChar('/');
    return slash < 0 ? juce::String() : path.substring(0, slash);
}
} // namespace

juce::String getPluginModulePath()
{
    return fromUtf8(getModulePathOf(reinterpret_cast<const void*>(&createPluginFilter)));
}

juce::String getPluginFilePath(const juce::String& modulePath)
{
    const juce::String contents = parentPathOf(parentPathOf(modulePath));
    const juce::String bundle = parentPathOf(contents);
    if (lastComponentOf(contents) == "Contents" && lastComponentOf(bundle).endsWithIgnoreCase(".vst3"))
        return bundle;
    return modulePath;
}

juce::String getDefaultInstrumentFolder(const juce::String& modulePath)
{
    if (modulePath.isEmpty())
        return {};

    const juce::String path = getPluginFilePath(modulePath);

    // The name runs from after the last "/" to before the last "." when that
    // "." lies within the name (a "." in a folder name does not count).
    const int nameStart = path.lastIndexOfChar('/') + 1;
    const int dot = path.lastIndexOfChar('.');
    const int nameEnd = dot >= nameStart ? dot : path.length();
    return path.substring(0, nameStart) + path.substring(nameStart, nameEnd) + kInstrumentFolderExtension;
}

std::string toStdString(const juce::String& text)
{
    return text.toStdString();
}

juce::File getSettingsFileFor(const juce::PropertiesFile::Options& options)
{
    // JUCE's own Linux default would be ~/<folder>; settings belong in ~/.config.
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile(options.folderName)
        .getChildFile(options.applicationName + "." + options.filenameSuffix.trimCharactersAtStart("."));
}

juce::String CVesp::getInstrumentFolderKey()
{
    return juce::String(static_cast<juce::int32>(JucePlugin_PluginCode)) + kInstrumentFolderExtension;
}

CVesp::BusesProperties CVesp::makeBuses()
{
    BusesProperties buses;
    for (int i = 1; i <= kNumOutputBuses; ++i)
        buses = buses.withOutput("Output " + juce::String(i), juce::AudioChannelSet::stereo(), true);
    return buses;
}

CVesp::CVesp() : juce::AudioProcessor(makeBuses())
{
    // The engine instrument, the strings, the look-and-feel and the loader pool
    // exist from the member initialisers on, in that order.

    juce::PropertiesFile::Options options;
    options.applicationName = "pluginsettings";
    options.filenameSuffix = "dat";
    options.folderName = "Velloran";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = true;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsBinary;
    options.processLock = nullptr;
    settings = std::make_unique<juce::PropertiesFile>(getSettingsFileFor(options), options);

    clearMeters();

    // Flush-to-zero and denormals-are-zero for the constructing thread; left on.
    juce::FloatVectorOperations::disableDenormalisedNumberSupport();

    instrumentFolder = getDefaultInstrumentFolder(getPluginModulePath());
    // The saved list names one existing path (the editor quotes a folder
    // whose name holds the list's separator).
    const juce::String savedFolder = settings->getValue(getInstrumentFolderKey(), {});
    const juce::String savedPath = savedFolder.unquoted();
    if (savedPath.isNotEmpty() && juce::File::isAbsolutePath(savedPath) && juce::File(savedPath).exists())
        instrumentFolder = savedFolder;

    pluginName = kPluginName;
    vendorName = kVendorName;

    {
        // Components read the default look-and-feel on the message thread.
        const juce::MessageManagerLock messageThreadLock;
        juce::Desktop::getInstance().setDefaultLookAndFeel(&lookAndFeel);
    }

    instrument.setDelegate(this);
    isLoading = false;
    lastLoadSucceeded = true;

    sampleFolderQuestion = std::make_unique<CSampleFolderChooser>();

    // From here on a load job may run on the loader pool.
    scanInstrumentFolder(instrumentFolder);

    createParameters();
    constructing = false;
}

CVesp::~CVesp()
{
    // Queued jobs are dropped and a running load is told to stop, before
    // anything it may wait for is called off: a load held by a question goes
    // no further than its next sample once the question closes (its progress
    // callback sees the request to stop).
    loaderPool.removeAllJobs(true, 0);

    // No job waits for the message thread from here on, an open sample-folder
    // question closes without an answer, no answer reaches this object, and
    // an open about box closes.
    messageThreadCalls.cancel();
    masterReference.clear();
    sampleFolderQuestion.reset();
    aboutBox.deleteAndZero();

    // The running load ends promptly now.
    loaderPool.removeAllJobs(true, kDestructionWaitForJobMs);
    hostNotice.cancel();

    settings->saveIfNeeded();
    settings.reset();

    {
        const juce::MessageManagerLock messageThreadLock;
        auto& desktop = juce::Desktop::getInstance();
        if (&desktop.getDefaultLookAndFeel() == &lookAndFeel)
            desktop.setDefaultLookAndFeel(nullptr);
    }

    instrument.setDelegate(nullptr);
}

void CVesp::createParameters()
{
    auto group = std::make_unique<juce::AudioProcessorParameterGroup>("instrument", "Instrument Parameters", "-");
    for (const auto& row : kParameterRows)
        group->addChild(std::make_unique<CVespParameter>(this, row.code, row.name, row.label, row.minimum,
                                                         row.maximum, row.defaultValue,
                                                         &(instrument.params.*row.field)));
    addParameterGroup(std::move(group));
}

bool CVesp::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    return !layouts.outputBuses.isEmpty() && layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

juce::AudioProcessorEditor* CVesp::createEditor()
{
    markInUse();
    return new CVespGUI(*this);
}

CVespGUI* CVesp::getEditor() const
{
    return dynamic_cast<CVespGUI*>(getActiveEditor());
}

void CVesp::registerEditor(const CEditorLink::Parts& parts)
{
    editorLink.attach(parts);
    showKeptStateFailure();
}

void CVesp::unregisterEditor()
{
    editorLink.detach();
}

void CVesp::requestEditorRefresh()
{
    editorLink.requestRefresh();
}

// ---- Audio ------------------------------------------------------------------

void CVesp::prepareToPlay(double sampleRate, int)
{
    markInUse();
    // While a job is queued or running the engine belongs to the loader: the
    // rate waits, and the last job to end applies it before processing resumes.
    const juce::ScopedLock hold(stateLock);
    if (jobsInFlight > 0)
        deferredSampleRate = static_cast<float>(sampleRate);
    else
        instrument.setSampleRate(static_cast<float>(sampleRate));
}

void CVesp::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;
    const bool realtime = !isNonRealtime();

    {
        CEditorLink::ScopedMirror editor(editorLink, realtime && !midi.isEmpty());
        for (const auto event : midi)
        {
            // System exclusive is neither queued nor shown.
            if (!instrument.queueMidiBytes(event.data, event.numBytes, event.samplePosition))
                continue;
            const auto kind = static_cast<juce::uint8>(event.data[0] & kelMidiStatusMask);
            if (editor.isActive()
                && (kind == kelMidiNoteOff || kind == kelMidiNoteOn || kind == kelMidiControlChange
                    || kind == kelMidiPitchBend))
                editor.mirror(event.getMessage());
        }
    }
    midi.clear();

    // The engine needs at least one stereo pair; the main bus is always stereo.
    if (buffer.getNumChannels() >= 2)
        instrument.render(buffer.getArrayOfWritePointers(), buffer.getNumChannels(), buffer.getNumSamples());
    else
        buffer.clear();

    // Offline, the host waits for each block anyway: wait (never in real
    // time) for the disk reads this block asked for, so that the next block
    // does not reach a half buffer before it is read. A stuck disk gives up
    // after the limit and plays what the buffer holds.
    if (realtime)
        raiseMeterLevels(buffer);
    else
        instrument.waitForRefills(kOfflineDiskWaitLimitMs);
}

void CVesp::reset()
{
    // releaseVoices does nothing while an instrument loads.
    instrument.releaseVoices(false, false);
}

void CVesp::clearMeters()
{
    for (auto& level : meterLevels)
        level.store(0.0f, std::memory_order_relaxed);
}

float CVesp::getMeterLevel(int index) const
{
    if (index < 0 || index >= kNumMeterLevels)
        return 0.0f;
    return meterLevels[index].load(std::memory_order_relaxed);
}

void CVesp::raiseMeterLevels(const juce::AudioBuffer<float>& buffer)
{
    const auto raise = [this](int index, float peak)
    {
        if (peak > meterLevels[index].load(std::memory_order_relaxed))
            meterLevels[index].store(peak, std::memory_order_relaxed);
    };

    float evenPeak = 0.0f;
    float oddPeak = 0.0f;
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        const float peak = buffer.getMagnitude(channel, 0, buffer.getNumSamples());
        if (channel < kNumChannelMeters)
            raise(channel, peak);
        float& sidePeak = (channel % 2 == 0) ? evenPeak : oddPeak;
        sidePeak = std::max(sidePeak, peak);
    }
    raise(kEvenChannelsMeter, evenPeak);
    raise(kOddChannelsMeter, oddPeak);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // Streamed samples keep their files open; failure leaves the old limit.
    raiseOpenFileLimit(kOpenFileLimit);
    return new CVesp();
}
