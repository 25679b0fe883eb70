// Alpha unpacking: an image whose alpha carries one mask in the values 0-127 and another in
// 128-255 is rewritten in place so that one half becomes the whole range. Key 1 keeps the
// lower half stretched (everything above it opaque), key 0 the upper half (everything below
// it transparent). Colour never changes. Unpackers exist for ARGB 8888 and DXT5 only; they
// are registered once, on first use, and never change afterwards.
#pragma once

#include "Base/Rtl/RtlMath.h"

#include <cstdint>

// One routine rewriting one packed level in place for one (format, key) pair.
class CImgUnpacker {
public:
    virtual ~CImgUnpacker() = default;
    virtual void Unpack(void* bits, const Coord2u* dims) const = 0;

    uint32_t m_format = 0;
    uint32_t m_key = 0;
};

// Adds an unpacker under (format, key) (once per pair).
void ImgUnpackRegister(CImgUnpacker* unpacker, uint32_t format, uint32_t key);
// Applies the unpacker of (format, key) to levels 0 .. levelCount-1 (dims: level 0's);
// fatal "unpack" for a pair without one.
void ImgUnpack(void* const* levels, uint32_t format, const Coord2u& dims, uint32_t levelCount, uint32_t key);
