#pragma once
// One queued MIDI event.

#include <cstdint>

struct KelMidiEvent
{
    uint8_t status = 0;       // status nibble | channel (0..15)
    uint8_t data1 = 0;        // key, controller, program, pitch-bend low 7 bits
    uint8_t data2 = 0;        // velocity, value, pressure, pitch-bend high 7 bits
    int32_t sampleOffset = 0; // sample of the block at which it is dispatched
};
