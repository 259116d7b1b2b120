#pragma once
// Little-endian fields of files (instrument files, sample blocks, wave files),
// read from and written to bytes whatever the machine's own order.

#include <cstdint>

inline uint16_t readLittleEndianU16(const uint8_t* at)
{
    return uint16_t(at[0] | (at[1] << 8));
}

inline uint32_t readLittleEndianU32(const uint8_t* at)
{
    return uint32_t(at[0]) | (uint32_t(at[1]) << 8) | (uint32_t(at[2]) << 16) | (uint32_t(at[3]) << 24);
}

inline int32_t readLittleEndianS32(const uint8_t* at)
{
    return int32_t(readLittleEndianU32(at));
}

inline int64_t readLittleEndianS64(const uint8_t* at)
{
    return int64_t(uint64_t(readLittleEndianU32(at)) | (uint64_t(readLittleEndianU32(at + 4)) << 32));
}

inline void writeLittleEndianU32(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(value >> (8 * i));
}

inline void writeLittleEndianS32(uint8_t* at, int32_t value)
{
    writeLittleEndianU32(at, uint32_t(value));
}

inline void writeLittleEndianS64(uint8_t* at, int64_t value)
{
    writeLittleEndianU32(at, uint32_t(uint64_t(value)));
    writeLittleEndianU32(at + 4, uint32_t(uint64_t(value) >> 32));
}
