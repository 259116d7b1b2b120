/*
 * Writes the wave file into a temporary file beside the target and moves it over the target only
 * in commit. A render that fails or is abandoned therefore leaves the target as it was. open must
 * succeed before write, and commit flushes, closes and stores the file; the destructor discards
 * anything left uncommitted.
 */
#include "WaveOutput.h"

#include "ArgumentPath.h"

WaveOutput::~WaveOutput()
{
    // Uncommitted: the writer goes first, then the temporary file is removed.
    writer.reset();
    // Destroying the TemporaryFile deletes its file. The writer goes first so that the stream it
    // owns is closed before then.
    temporary.reset();
}

bool WaveOutput::open(const std::string& path, int sampleRate, int channels, std::string& error)
{
    displayPath = path;
    target = fileFromArgument(path);
    if (target.isDirectory())
    {
        error = "cannot write " + path + ": it is a folder";
        return false;
    }
    const juce::File folder = target.getParentDirectory();
    if (!folder.isDirectory())
    {
        error = "cannot write " + path + ": the folder " + folder.getFullPathName().toStdString() + " does not exist";
        return false;
    }

    // The temporary file is created in the target's folder, so the final overwrite stays within
    // one folder.
    temporary = std::make_unique<juce::TemporaryFile>(target);
    auto stream = std::make_unique<juce::FileOutputStream>(temporary->getFile());
    if (stream->failedToOpen())
    {
        error = "cannot write " + path + ": " + stream->getStatus().getErrorMessage().toStdString();
        temporary.reset();
        return false;
    }

    // Two channels are a stereo pair; more are the plug-in's output pairs in
    // order, not a surround layout.
    const juce::AudioChannelSet layout = channels == 2 ? juce::AudioChannelSet::stereo()
                                                       : juce::AudioChannelSet::discreteChannels(channels);
    juce::WavAudioFormat format;
    // When this fails, the stream still belongs to the unique_ptr, which closes it on return.
    writer.reset(format.createWriterFor(stream.get(), double(sampleRate), layout, 32, {}, 0));
    if (writer == nullptr)
    {
        error = "cannot write " + path + ": no 32-bit float wave writer for " + std::to_string(channels) + " channels";
        temporary.reset();
        return false;
    }
    // Releasing only after success means the stream always has exactly one owner.
    stream.release(); // the writer owns it now
    return true;
}

bool WaveOutput::write(const juce::AudioBuffer<float>& block, int samples, std::string& error)
{
    // writer is null after a failed open or after commit, so a late write is reported as a
    // failure.
    if (writer == nullptr || !writer->writeFromFloatArrays(block.getArrayOfReadPointers(), block.getNumChannels(), samples))
    {
        error = "cannot write " + displayPath + ": writing failed (is the disk full?)";
        return false;
    }
    return true;
}

bool WaveOutput::commit(std::string& error)
{
    // flush writes the header with the final sizes.
    const bool flushed = writer != nullptr && writer->flush();
    // Destroying the writer closes the stream before the temporary file replaces the target.
    writer.reset();
    if (!flushed || temporary == nullptr || !temporary->overwriteTargetFileWithTemporary())
    {
        error = "cannot write " + displayPath + ": the finished file could not be stored";
        return false;
    }
    temporary.reset();
    return true;
}
