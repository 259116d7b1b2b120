#pragma once
// The sample-source interface zones read through: open, seek to a frame, read
// runs of interleaved frames as 16-bit integers or 32-bit floats, and the
// rate, channels, length, loop and root note the source names.

#include <cstdint>
#include <cstdio>
#include <string>

class KelSoundFile
{
public:
    virtual ~KelSoundFile() = default;

    virtual bool open(const std::string& path, FILE* instrumentFile, int64_t blockPosition) = 0;
    virtual void reopen() = 0;
    virtual void close() = 0;
    // Writes the source as one embedded sample block (format 2 or 4) at the
    // output's current position. False when the source could not be read whole;
    // the block is then still complete in size, its missing frames zero.
    virtual bool writeEmbedded(FILE* output, int32_t format);
    virtual uint64_t readInt16(int16_t* destination, uint64_t frames) = 0;
    virtual uint64_t readFloat(float* destination, uint64_t frames) = 0;
    virtual void seekToFrame(uint64_t frame) = 0;
    virtual bool isOpen() const = 0;
    virtual int32_t getSampleRate() const = 0;
    virtual int32_t getNumChannels() const = 0;
    virtual int64_t getLengthInFrames() const = 0;
    virtual int64_t getByteSize() const = 0;
    virtual int32_t getBytesPerSample() const = 0;
    virtual std::string getPath() const = 0;
    // The text after the last "\" or "/" of the path (empty without either):
    // stored paths use backslashes, native ones slashes.
    virtual const std::string& getFileName();
    virtual bool hasRootNote() const = 0;
    virtual bool hasLoop() const = 0;
    virtual int64_t getLoopStart() const = 0;
    virtual int64_t getLoopEnd() const = 0;
    virtual uint8_t getRootNote() const = 0;

protected:
    std::string fileName;
};
