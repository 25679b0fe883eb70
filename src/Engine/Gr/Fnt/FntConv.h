// Glyph converters: turn a band of coverage bytes into device pixels through a colour ramp,
// one converter per (bytes per pixel, font effect). The registry is filled at start-up
// (GrStartupInit) with 16 registrations of 14 routines and looked up by
// (effects << 2) xor bytes per pixel; the first registration a key reaches wins.
// Frame (device) thread only.
#pragma once

#include "Base/Rtl/Hash.h"
#include "Base/Rtl/RtlMath.h"

#include <cstdint>

// Writes dims.x x dims.y pixels (the low bytesPerPixel bytes of ramp entries) row by row
// into dest (pitch in pixels) from the coverage bytes (pitch dims.x).
using FntConvFunc = void (*)(void* dest, uint32_t destPitch, const uint8_t* source, const Coord2u& dims,
                             const uint32_t* ramp);

struct FntConverter {
    HashLink m_link;
    uint32_t m_bytesPerPixel = 0;
    uint32_t m_effects = 0;
    FntConvFunc m_func = nullptr;
    uint32_t m_row = 0;  // registration order, from 1
};

// Links a converter (its m_func set) into the registry.
void FntConverterRegister(FntConverter* converter, uint32_t bytesPerPixel, uint32_t effects);
// The converter of a key, or null.
const FntConverter* IFntFindConverter(uint32_t bytesPerPixel, uint32_t effects);
// Registrations in the registry.
uint32_t IFntGetConverterCount();
// The start-up registration of an index (registration order, below 16).
const FntConverter* IFntGetRegistration(uint32_t index);
// The start-up registrations, in order; and emptying the registry again.
void IFntRegisterConverters();
void IFntUnregisterConverters();

// Converts levelCount levels of a band (source levels of bandDims, halving) into the
// destination levels at position (halving) of a page destWidth pixels wide. Effects without
// a converter are logged and converted without effects.
void FontConvert(void* const* destLevels, const Coord2u& position, uint32_t destWidth,
                 const uint8_t* const* sourceLevels, const Coord2u& bandDims, uint32_t levelCount, uint32_t effects,
                 const uint32_t* ramp, uint32_t bytesPerPixel);
