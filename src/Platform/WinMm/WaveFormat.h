// The extensible wave format record that the wave-device stand-ins (WinMM, WASAPI)
// take and answer, with its tags and sub-formats.
#pragma once

#include <cstdint>

inline constexpr uint16_t WAVE_TAG_PCM = 1;
inline constexpr uint16_t WAVE_TAG_FLOAT = 3;
inline constexpr uint16_t WAVE_TAG_EXTENSIBLE = 0xFFFE;
inline constexpr uint8_t WAVE_SUBFORMAT_PCM[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
inline constexpr uint8_t WAVE_SUBFORMAT_FLOAT[16] = {3, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};

// Sample kinds, as sets of what a device accepts.
enum : uint32_t {
    WAVE_KIND_PCM8 = 0x1,
    WAVE_KIND_PCM16 = 0x2,
    WAVE_KIND_PCM24 = 0x4,
    WAVE_KIND_PCM32 = 0x8,
    WAVE_KIND_FLOAT = 0x10,
    WAVE_KIND_ALL = 0x1F,
};

// The 40-byte record.
struct WaveFormat {
    uint16_t tag;
    uint16_t channels;
    uint32_t rate;
    uint32_t bytesPerSecond;
    uint16_t blockAlign;
    uint16_t bits;
    uint16_t extraSize;
    uint16_t validBits;
    uint32_t channelMask;
    uint8_t subFormat[16];
};
static_assert(sizeof(WaveFormat) == 40);

// The record's sample kind (WAVE_KIND_...), 0 for a tag, sub-format or size it does not
// describe.
uint32_t WaveFormatKind(const WaveFormat& format);
