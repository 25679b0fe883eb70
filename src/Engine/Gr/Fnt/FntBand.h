// Glyph bands: a string is drawn as a pre-rendered strip. Its visible part (the window of
// its coverage bitmap inside the clip rectangle) is rendered into a band buffer, cut into
// bands at most 256 pixels wide, each overlapping its left neighbour by one column, stacked
// into texture pages of FONT_MAX_CY rows, and drawn as one textured quad per band. Frame
// coordinates grow upward; bitmap rows count from the top of the string.
// Frame (device) thread only.
#pragma once

#include "Base/Rtl/RtlMath.h"

#include <cstdint>
#include <vector>

inline constexpr uint32_t FONT_MAX_CY = 256;

struct FntBand {
    Coord2u m_bandDims = {4, 4};
    std::vector<uint8_t> m_buffer;       // the levels, one after another
    std::vector<uint8_t*> m_levels;      // level pointers into m_buffer
    uint32_t m_levelCount = 0;
    uint32_t m_firstCol = 0, m_firstRow = 0, m_lastCol = 0, m_lastRow = 0;  // last: exclusive
};

// The visible window of a pixelDims bitmap drawn at height with its bottom-left corner at
// position, clipped to clip (x0, y0, x1, y1), and a band buffer for it.
void FntBandSetup(FntBand* band, float height, const Coord2f& position, const float clip[4],
                  const Coord2u& pixelDims);
// Band i: its dims, its columns and rows (left, top, right, bottom; left may be -1) and the
// left column of the next band; false when there is no band i.
bool FntBandGetRect(const FntBand* band, uint32_t i, Coord2u* bandDims, int32_t clip[4], int32_t* nextClipLeft);
// Number of bands of the window (0 for an empty window).
uint32_t FntBandGetCount(const FntBand* band);
// The page of band i and its position there.
void FntBandGetPagePos(const FntBand* band, uint32_t i, uint32_t* page, Coord2u* position);
// Pages and their dims and levels; returns the last page's level count.
uint32_t FntBandPlanPages(const FntBand* band, uint32_t* pageCount, Coord2u* fullDims, Coord2u* lastDims,
                          uint32_t* fullLevels, uint32_t* lastLevels);
// Zeroes level 0 (bandDims.x x bandDims.y bytes) and returns it.
uint8_t* FntBandClear(FntBand* band);
uint8_t* const* FntBandGetLevels(const FntBand* band);

// Quads of bandCount bands: 4 vertices (x, y, z, u, v in page units) and 6 indices each,
// indices counted from the first vertex of each page; pageTable[p + 1] is the vertex count
// up to the end of page p (pageTable[0] = 0).
void FntGeoBuild(float height, const Coord3f& position, const float clip[4], const Coord2u& pixelDims,
                 const FntBand* band, uint32_t bandCount, std::vector<float>* vertices,
                 std::vector<uint16_t>* indices, std::vector<uint32_t>* pageTable);
