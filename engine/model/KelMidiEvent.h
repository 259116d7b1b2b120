#pragma once
// One queued MIDI event, and the status bytes the engine reads it by.

#include <cstdint>

// Status nibbles of the channel messages (the low nibble carries the channel, 0..15).
constexpr uint8_t kelMidiNoteOff = 0x80;
constexpr uint8_t kelMidiNoteOn = 0x90;
constexpr uint8_t kelMidiPolyPressure = 0xA0;
constexpr uint8_t kelMidiControlChange = 0xB0;
constexpr uint8_t kelMidiProgramChange = 0xC0;
constexpr uint8_t kelMidiChannelPressure = 0xD0;
constexpr uint8_t kelMidiPitchBend = 0xE0;
// System messages start here; every status byte below it and from 0x80 up is a channel message.
constexpr uint8_t kelMidiSystem = 0xF0;

constexpr uint8_t kelMidiStatusMask = 0xF0;
constexpr uint8_t kelMidiChannelMask = 0x0F;
// The highest data byte: the tables the data bytes index have 128 entries.
constexpr uint8_t kelMidiMaxDataByte = 127;

// The sample offset of an event queued "now": it is placed in the next block
// at the time that has passed since the current block began.
constexpr int32_t kelMidiOffsetNow = -1;

struct KelMidiEvent
{
    uint8_t status = 0;       // status nibble | channel (0..15)
    uint8_t data1 = 0;        // key, controller, program, pitch-bend low 7 bits
    uint8_t data2 = 0;        // velocity, value, pressure, pitch-bend high 7 bits
    int32_t sampleOffset = 0; // sample of the block at which it is dispatched
};
