#pragma once
// The plug-in's own saved state (VespStateBlob.h) inside the state a JUCE host
// keeps for a hosted instance, so that a host-side program can hand a hosted
// Velloran plug-in a state naming an instrument, and read back the one it has.
//
// JUCE's hosting classes wrap the plug-in's block:
//   - VST2 ("VST"): an FXB bank of the chunk kind: "CcnK", size, "FBCh",
//     version, plug-in id, plug-in version, program count, 128 reserved bytes,
//     the chunk's size, then the chunk; numbers big-endian, the chunk at byte 160.
//   - VST3 ("VST3"): JUCE's binary XML of a "VST3PluginState" element whose
//     "IComponent" child holds the component state as JUCE's base-64 text.
//     The plug-in side's JUCE client appends to the block its own private
//     data: 8 bytes, a value tree, the tree's size (8 bytes, little-endian)
//     and "JUCEPrivateData".
// Header-only: used by velloran-render's plug-in back end and by the tests
// that host the built plug-ins.

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstring>

namespace hostedstate
{
constexpr size_t kFxbChunkOffset = 160;
constexpr size_t kFxbChunkSizeOffset = 156;
constexpr const char* kJucePrivateDataId = "JUCEPrivateData";

inline juce::uint32 readBigEndian32(const juce::uint8* at)
{
    return (juce::uint32(at[0]) << 24) | (juce::uint32(at[1]) << 16) | (juce::uint32(at[2]) << 8) | juce::uint32(at[3]);
}

inline void writeBigEndian32(juce::uint8* at, juce::uint32 value)
{
    at[0] = juce::uint8(value >> 24);
    at[1] = juce::uint8(value >> 16);
    at[2] = juce::uint8(value >> 8);
    at[3] = juce::uint8(value);
}

inline bool isFxbChunkBank(const juce::MemoryBlock& state)
{
    const auto* bytes = static_cast<const juce::uint8*>(state.getData());
    return state.getSize() >= kFxbChunkOffset && std::memcmp(bytes, "CcnK", 4) == 0
           && std::memcmp(bytes + 8, "FBCh", 4) == 0;
}

// The component state without the JUCE client's private data behind it.
inline juce::MemoryBlock withoutJucePrivateData(const juce::MemoryBlock& component)
{
    const size_t idBytes = std::strlen(kJucePrivateDataId);
    size_t size = component.getSize();
    const auto* bytes = static_cast<const char*>(component.getData());
    if (size < idBytes + 16 || std::memcmp(bytes + size - idBytes, kJucePrivateDataId, idBytes) != 0)
        return component;
    juce::uint64 privateBytes = 0;
    std::memcpy(&privateBytes, bytes + size - idBytes - 8, 8);
    privateBytes = juce::ByteOrder::swapIfBigEndian(privateBytes);
    const juce::uint64 trailer = privateBytes + idBytes + 8 + 8;
    if (trailer > size)
        return component;
    size -= size_t(trailer);
    return juce::MemoryBlock(bytes, size);
}

// The plug-in's block inside a host state; false when the state is not one
// of the two forms above.
inline bool unwrap(const juce::String& formatName, const juce::MemoryBlock& hostState, juce::MemoryBlock& block)
{
    if (formatName == "VST")
    {
        if (!isFxbChunkBank(hostState))
            return false;
        const auto* bytes = static_cast<const juce::uint8*>(hostState.getData());
        const size_t chunkBytes = readBigEndian32(bytes + kFxbChunkSizeOffset);
        if (chunkBytes > hostState.getSize() - kFxbChunkOffset)
            return false;
        block = juce::MemoryBlock(bytes + kFxbChunkOffset, chunkBytes);
        return true;
    }
    if (formatName == "VST3")
    {
        const auto xml = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), int(hostState.getSize()));
        if (xml == nullptr || !xml->hasTagName("VST3PluginState"))
            return false;
        const auto* component = xml->getChildByName("IComponent");
        if (component == nullptr)
            return false;
        juce::MemoryBlock raw;
        if (!raw.fromBase64Encoding(component->getAllSubText()))
            return false;
        block = withoutJucePrivateData(raw);
        return true;
    }
    return false;
}

// A host state that hands `block` to the plug-in, built from a state the same
// host gave for the same instance (its other parts are kept); false when the
// template is not one of the two forms.
inline bool wrap(const juce::String& formatName, const juce::MemoryBlock& hostTemplate, const juce::MemoryBlock& block,
                 juce::MemoryBlock& hostState)
{
    if (formatName == "VST")
    {
        if (!isFxbChunkBank(hostTemplate))
            return false;
        hostState = juce::MemoryBlock(hostTemplate.getData(), kFxbChunkOffset);
        writeBigEndian32(static_cast<juce::uint8*>(hostState.getData()) + kFxbChunkSizeOffset,
                         juce::uint32(block.getSize()));
        hostState.append(block.getData(), block.getSize());
        return true;
    }
    if (formatName == "VST3")
    {
        auto xml = juce::AudioProcessor::getXmlFromBinary(hostTemplate.getData(), int(hostTemplate.getSize()));
        if (xml == nullptr || !xml->hasTagName("VST3PluginState"))
            return false;
        xml->deleteAllChildElementsWithTagName("IComponent");
        xml->createNewChildElement("IComponent")->addTextElement(block.toBase64Encoding());
        hostState.reset();
        juce::AudioProcessor::copyXmlToBinary(*xml, hostState);
        return true;
    }
    return false;
}

// The plug-in's block of a hosted instance; false when it cannot be read.
inline bool readBlock(juce::AudioPluginInstance& instance, juce::MemoryBlock& block)
{
    juce::MemoryBlock hostState;
    instance.getStateInformation(hostState);
    return unwrap(instance.getPluginDescription().pluginFormatName, hostState, block);
}

// Hands a hosted instance its block; false when the host's state form is unknown.
inline bool writeBlock(juce::AudioPluginInstance& instance, const juce::MemoryBlock& block)
{
    juce::MemoryBlock hostTemplate;
    instance.getStateInformation(hostTemplate);
    juce::MemoryBlock hostState;
    if (!wrap(instance.getPluginDescription().pluginFormatName, hostTemplate, block, hostState))
        return false;
    instance.setStateInformation(hostState.getData(), int(hostState.getSize()));
    return true;
}
} // namespace hostedstate
