#pragma once
// RIFF/WAVE files with integer PCM samples (8, 16, 24, 32 bits, mono or
// stereo), converted on the fly. The file is open only while it is read:
// every read of a zone reopens it, which parses the header again. After a
// successful open the file stands at frame 0.

#include "io/KelSoundFile.h"

class KelWaveFile : public KelSoundFile
{
public:
    // File bytes converted per pass; a longer read runs as several passes.
    static constexpr int32_t kScratchBytes = 264600;

    // Frames one pass of a read of `frames` frames moves: all of them when they
    // fit the conversion area, else as many whole frames as it holds.
    static uint64_t passFrameCount(uint64_t frames, int64_t frameSize);

    KelWaveFile();
    ~KelWaveFile() override;

    bool open(const std::string& path, FILE* instrumentFile, int64_t blockPosition) override;
    void reopen() override;
    void close() override;
    uint64_t readInt16(int16_t* destination, uint64_t frames) override;
    uint64_t readFloat(float* destination, uint64_t frames) override;
    void seekToFrame(uint64_t frame) override;
    bool isOpen() const override { return opened; }
    int32_t getSampleRate() const override { return sampleRate; }
    int32_t getNumChannels() const override { return numChannels; }
    int64_t getLengthInFrames() const override { return lengthInFrames; }
    int64_t getByteSize() const override { return riffSize; }
    int32_t getBytesPerSample() const override { return bytesPerSample; }
    std::string getPath() const override { return path; }
    bool hasRootNote() const override { return rootNoteFlag; }
    bool hasLoop() const override { return loopFlag; }
    int64_t getLoopStart() const override { return loopStart; }
    int64_t getLoopEnd() const override { return loopEnd; }
    uint8_t getRootNote() const override { return rootNote; }

    int32_t getDataOffset() const { return dataOffset; }
    int64_t getFrameSize() const { return frameSize; }

private:
    void resetParsedValues();
    bool refuse(); // closes the file; always false
    bool readFormat(int64_t available);
    void readSampler(int64_t available);
    uint64_t framesLeftInFile() const;
    // Reads up to `frames` whole frames in passes that fit the conversion area:
    // readPass(framesDone, bytes) reads that many bytes of frames into the
    // destination, after the frames done, and returns the bytes it got.
    // Returns the frames read.
    template <typename ReadPass>
    uint64_t readInPasses(uint64_t frames, ReadPass readPass);

    FILE* file = nullptr;
    int32_t dataOffset = 0;
    int32_t sampleRate = 44100;
    int32_t numChannels = 2;
    bool opened = false;
    bool rootNoteFlag = false;
    bool loopFlag = false;
    int32_t bytesPerSample = 0;
    int64_t loopStart = 0;
    int64_t loopEnd = 0;
    int64_t frameSize = 0;
    int64_t riffSize = 0;
    int64_t lengthInFrames = 0;
    uint8_t rootNote = 0;
    std::string path;
    int64_t fileBytes = 0; // real size of the open file: bounds the chunk walk and every read
};
