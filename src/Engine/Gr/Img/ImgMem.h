// Image memory: every image (a texture's pixels, a decoded file, a scratch image) is one
// heap block that starts with its table of level pointers, so the block address serves as
// the image bits everywhere: slot i holds the address of level i. Then comes the palette
// (256 ARGB 8888 words, only for P 8 when asked for), then the level data, smallest level
// first, each level rounded up to 4 bytes. The table has levels + 5 slots, at least 12;
// the null slots after the last level end the list and leave room for levels added later,
// and because the smallest level comes first, levels added or removed at the large end
// leave the bytes of the others where they are. Slots are pointer-sized.
// Cube bits: a table of 6 face pointers, then six faces, each laid out as a 2D image
// without palette (a face's size is rounded up to pointer alignment).
// Both kinds are freed with one MemFree of the returned pointer.
#pragma once

#include "Base/Rtl/RtlMath.h"

#include <cstdint>

// Allocates image bits for levels of dims (0 or more than the chain holds: the full chain).
// With palette given, a paletted format gets a palette whose address is stored there;
// any other format stores null.
void** ImgMemAlloc(uint32_t format, const Coord2u& dims, uint32_t levels, uint32_t** palette);
// Allocates cube bits (the face table) for a format that is not paletted.
void*** ImgMemAllocCube(uint32_t format, const Coord2u& dims, uint32_t levels);
// Changes the number of levels of image bits (not paletted): dims are the new level-0
// dims, a power-of-two scale of the old ones. Resizes in place when the slot table has
// room and the block its size; otherwise copies into a new block and frees the old one.
// The old levels become the new image's smallest levels. Returns the bits to use.
void** ImgMemResizeLevels(void** bits, uint32_t format, const Coord2u& dims, uint32_t levels);
// Whether bits is exactly a block ImgMemAlloc would have made for these arguments (the
// palette flag counts only for a paletted format); null bits are not.
bool ImgMemIsValid(const void* bits, uint32_t format, const Coord2u& dims, uint32_t levels, bool hasPalette);
// The same for cube bits.
bool ImgMemIsValidCube(const void* bits, uint32_t format, const Coord2u& dims, uint32_t levels);
