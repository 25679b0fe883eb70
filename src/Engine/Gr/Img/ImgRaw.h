// Write-only image files: "raw" dumps the level-0 pixels as they are (no header, rows top
// to bottom); "jpg" compresses an XRGB 8888 image at quality 95, 4:2:0 (libjpeg-turbo's
// encoder, its output appended to the sink in order). Neither has a reader.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/RtlMath.h"

#include <cstdint>

// 1, or 0 when levels is not 1 or the format is paletted.
uint32_t ImgRawWrite(const void* const* bits, const uint32_t* palette, uint32_t format, const Coord2u& dims,
                     uint32_t levels, TArray<uint8_t>* sink);
// 1 when the encoder succeeded; 0 without starting it for anything but one level of XRGB
// 8888 with nonzero dims.
uint32_t ImgJpegWrite(const void* const* bits, const uint32_t* palette, uint32_t format, const Coord2u& dims,
                      uint32_t levels, TArray<uint8_t>* sink);
// Times the encoder was started (once per process at most).
uint32_t ImgJpegGetStartCount();
// The exit step; each write releases its own encoder, so nothing is left to release.
void ImgJpegShutdown();
