/*
 * Works out which part of a string's coverage bitmap is visible, cuts that window into bands and
 * lays them out on texture pages as quads. FntBandSetup must run first, because it fixes the
 * window, band size and level buffer that the other functions read. The band lookup, page position
 * and page plan each recompute their answer from those fields, so their arithmetic has to agree on
 * a step of one column less than the band width. FntGeoBuild joins the three to write vertices,
 * indices and the page table.
 */
#include "Engine/Gr/Fnt/FntBand.h"

#include "Base/Os/Assert.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// 5 gives 8, 8 stays 8 and 0 gives 1. v must not exceed 2^31, or p would wrap to 0 and the loop
// would not end; the callers here stay at 256 or below.
uint32_t NextPow2(uint32_t v) {
    uint32_t p = 1;
    while (p < v)
        p <<= 1;
    return p;
}

uint32_t Log2(uint32_t v) {
    uint32_t l = 0;
    while (v > 1) {
        v >>= 1;
        ++l;
    }
    return l;
}

// The count is clamped before it is narrowed to 32 bits, so a huge one ends at 256 instead of
// being truncated. 102 gives 128 and 2 gives 4.
uint32_t BandSide(int64_t count) {
    return std::clamp<uint32_t>(NextPow2(static_cast<uint32_t>(std::clamp<int64_t>(count, 1, 256))), 4, 256);
}

}  // namespace

// Rows run downward while frame y grows upward, so the clip's bottom edge trims the last rows and
// its top edge the first. Edges are rounded outward to keep partly covered pixels. Level pointers
// obtained before this call are stale after it.
void FntBandSetup(FntBand* band, float height, const Coord2f& position, const float clip[4],
                  const Coord2u& pixelDims) {
    band->m_firstCol = band->m_firstRow = band->m_lastCol = band->m_lastRow = 0;
    if (pixelDims.x && pixelDims.y) {
        double width = double(pixelDims.x), rows = double(pixelDims.y);
        // Width of the whole string in frame units: 200 x 20 pixels at height 10 give 100. With
        // position.x 0 and a clip ending at x 50, lastCol becomes 200 * 50 / 100 = 100.
        double strip = width * height / rows;
        if (strip > 0 && height > 0) {
            double firstCol = 0, lastCol = width, firstRow = 0, lastRow = rows;
            if (position.x < clip[0])
                firstCol = std::floor(width * (clip[0] - position.x) / strip);
            if (clip[2] < position.x + strip)
                lastCol = std::ceil(width * std::max(0.0, double(clip[2]) - position.x) / strip);
            if (position.y < clip[1])
                lastRow = rows - std::floor((double(clip[1]) - position.y) * rows / height);
            if (position.y + height > clip[3])
                firstRow = std::floor((double(position.y) + height - clip[3]) * rows / height);
            // Compared as doubles, since a string outside the clip can give a negative lastRow,
            // which must not reach the unsigned casts. The window then stays empty at 0.
            if (lastCol > firstCol && lastRow > firstRow) {
                band->m_firstCol = static_cast<uint32_t>(firstCol);
                band->m_lastCol = static_cast<uint32_t>(lastCol);
                band->m_firstRow = static_cast<uint32_t>(firstRow);
                band->m_lastRow = static_cast<uint32_t>(lastRow);
            }
        }
    }
    // FntBandGetRect starts one column before the window and ends one after it, hence the 2: 100
    // visible columns need 102 and get a band 128 wide.
    int64_t columns = int64_t{band->m_lastCol} - band->m_firstCol + 2;
    int64_t rows = int64_t{band->m_lastRow} - band->m_firstRow + 1;
    band->m_bandDims = {BandSide(columns), BandSide(rows)};
    band->m_levelCount = std::max(Log2(band->m_bandDims.x), Log2(band->m_bandDims.y)) + 1;
    size_t total = 0;
    for (uint32_t l = 0; l < band->m_levelCount; ++l)
        total += size_t{std::max(1u, band->m_bandDims.x >> l)} * std::max(1u, band->m_bandDims.y >> l);
    band->m_buffer.resize(total);
    band->m_levels.resize(band->m_levelCount);
    size_t offset = 0;
    for (uint32_t l = 0; l < band->m_levelCount; ++l) {
        // Taken after the resize, which may move the buffer.
        band->m_levels[l] = band->m_buffer.data() + offset;
        offset += size_t{std::max(1u, band->m_bandDims.x >> l)} * std::max(1u, band->m_bandDims.y >> l);
    }
}

// Bands step by their width less one. With firstCol 0 and width 256, band 0 has left -1 and right
// 255, and band 1 starts at column 254, which both contain.
bool FntBandGetRect(const FntBand* band, uint32_t i, Coord2u* bandDims, int32_t clip[4], int32_t* nextClipLeft) {
    ASSERTMSG(bandDims || clip || nextClipLeft, "bandDims || bandClip || nextClipLeft");
    int64_t a = int64_t{band->m_firstCol} + int64_t{i} * (band->m_bandDims.x - 1);
    int64_t lastCol = band->m_lastCol;
    if (a >= lastCol + 1)
        return false;
    Coord2u dims = band->m_bandDims;
    int64_t right;
    // The last band ends one column after the window and shrinks to the power of two that holds
    // it: with lastCol 300 and a = 255 it needs 47 columns and gets 64.
    if (!(a + band->m_bandDims.x - 2 <= lastCol)) {
        right = lastCol + 1;
        dims.x = std::max(4u, NextPow2(static_cast<uint32_t>(lastCol - a + 2)));
    } else {
        right = a + band->m_bandDims.x - 1;
    }
    if (bandDims)
        *bandDims = dims;
    if (clip) {
        clip[0] = static_cast<int32_t>(a - 1);
        clip[1] = static_cast<int32_t>(band->m_firstRow);
        clip[2] = static_cast<int32_t>(right);
        clip[3] = static_cast<int32_t>(band->m_lastRow);
    }
    if (nextClipLeft)
        *nextClipLeft = static_cast<int32_t>(right - 1);
    return true;
}

// 255 is the step of a band 256 wide. Narrower bands hold their whole span, so the formula gives 1
// for them too. A span of 254 gives 1 and 255 gives 2, because the extra columns need room.
uint32_t FntBandGetCount(const FntBand* band) {
    uint32_t span = band->m_lastCol - band->m_firstCol;
    return span ? (span + 255) / 255 : 0;
}

void FntBandGetPagePos(const FntBand* band, uint32_t i, uint32_t* page, Coord2u* position) {
    uint32_t bandsPerPage = std::max(1u, FONT_MAX_CY / band->m_bandDims.y);
    *page = i / bandsPerPage;
    *position = {0, (i % bandsPerPage) * band->m_bandDims.y};
}

uint32_t FntBandPlanPages(const FntBand* band, uint32_t* pageCount, Coord2u* fullDims, Coord2u* lastDims,
                          uint32_t* fullLevels, uint32_t* lastLevels) {
    uint32_t bandsPerPage = FONT_MAX_CY / band->m_bandDims.y;
    ASSERTMSG(bandsPerPage * band->m_bandDims.y == FONT_MAX_CY, "bandsPerPage * m_bandDims.y == FONT_MAX_CY");
    uint32_t span = band->m_lastCol - band->m_firstCol;
    uint32_t bands = (span + 255) / 255;
    uint32_t pages = (bands + bandsPerPage - 1) / bandsPerPage;
    uint32_t onLast = pages ? bands - (pages - 1) * bandsPerPage : 0;
    Coord2u last;
    // Two or more bands include a full one, so the width is 256 and the height alone can shrink:
    // three bands of 32 rows take 96 and get 128.
    if (onLast >= 2) {
        last = {256, std::max(4u, NextPow2(onLast * band->m_bandDims.y))};
    } else {
        // Must match the width FntBandGetRect gives the last band: a span of 300 leaves 45 + 2 =
        // 47 columns.
        uint32_t need = span + 2 <= 256 ? span + 2 : (span + 255) % 255 + 2;
        last = {std::max({4u, band->m_bandDims.y, NextPow2(need)}), band->m_bandDims.y};
    }
    // Limits the width to eight times the height, so 256 x 4 grows to 256 x 32. The second test
    // guards the unsigned difference against wrapping.
    while (Log2(last.x) - Log2(last.y) > 3 && Log2(last.x) > Log2(last.y))
        last.y *= 2;
    uint32_t levelsLast = std::min(band->m_levelCount, std::max(Log2(last.x), Log2(last.y)) + 1);
    *pageCount = pages;
    *lastDims = last;
    *fullDims = pages >= 2 ? Coord2u{256, 256} : last;
    *lastLevels = levelsLast;
    *fullLevels = pages >= 2 ? band->m_levelCount : levelsLast;
    return levelsLast;
}

// Smaller levels are left as they are, so they may still hold bytes of an earlier string until the
// caller fills them.
uint8_t* FntBandClear(FntBand* band) {
    std::memset(band->m_levels[0], 0, size_t{band->m_bandDims.x} * band->m_bandDims.y);
    return band->m_levels[0];
}

uint8_t* const* FntBandGetLevels(const FntBand* band) {
    return band->m_levels.data();
}

void FntGeoBuild(float height, const Coord3f& position, const float clip[4], const Coord2u& pixelDims,
                 const FntBand* band, uint32_t bandCount, std::vector<float>* vertices,
                 std::vector<uint16_t>* indices, std::vector<uint32_t>* pageTable) {
    uint32_t pageCount, fullLevels, lastLevels;
    Coord2u fullDims, lastDims;
    FntBandPlanPages(band, &pageCount, &fullDims, &lastDims, &fullLevels, &lastLevels);
    vertices->assign(size_t{bandCount} * 4 * 5, 0.0f);
    indices->assign(size_t{bandCount} * 6, 0);
    pageTable->assign(size_t{pageCount} + 1, 0);
    float x = std::max(position.x, clip[0]);
    float y = std::max(position.y, clip[1]);
    float z = position.z;
    float scale = height / float(pixelDims.y);
    uint32_t lastPage = 0, pageFirstBand = 0;
    for (uint32_t i = 0; i < bandCount; ++i) {
        // Every band below the plan's count has a clip; zeroed for gcc's -O2 analysis, which
        // sees the lookup's "no such band" answer leave it unset.
        int32_t rect[4] = {};
        FntBandGetRect(band, i, nullptr, rect, nullptr);
        uint32_t cw = static_cast<uint32_t>(rect[2] - rect[0]);
        uint32_t ch = band->m_lastRow - band->m_firstRow;
        // Neighbours share a column, so a band 256 wide moves x on by 255 columns.
        float w = scale * float(cw - 1);
        float top = y + scale * float(ch);
        uint32_t page;
        Coord2u pos;
        FntBandGetPagePos(band, i, &page, &pos);
        ASSERTMSG(page >= lastPage, "page >= lastPage");
        // Restarting the indices per page keeps them within 16 bits: bands are at least 4 rows
        // high, so a page holds at most 64 of them, or 256 vertices.
        if (page != lastPage) {
            lastPage = page;
            pageFirstBand = i;
        }
        const Coord2u& dims = page + 1 == pageCount ? lastDims : fullDims;
        float uLeft = float(pos.x) / float(dims.x), uRight = float(pos.x + cw) / float(dims.x);
        float vTop = float(pos.y) / float(dims.y), vBottom = float(pos.y + ch) / float(dims.y);
        const float quad[4][5] = {{x, top, z, uLeft, vTop},
                                  {x + w, top, z, uRight, vTop},
                                  {x, y, z, uLeft, vBottom},
                                  {x + w, y, z, uRight, vBottom}};
        std::memcpy(vertices->data() + size_t{i} * 20, quad, sizeof(quad));
        auto b = static_cast<uint16_t>((i - pageFirstBand) * 4);
        const uint16_t six[6] = {b, uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 2), uint16_t(b + 1),
                                 uint16_t(b + 3)};
        std::memcpy(indices->data() + size_t{i} * 6, six, sizeof(six));
        // Each band of a page overwrites this entry, so the last one leaves the running total:
        // bands 0 to 7 on page 0 leave 32.
        if (page + 1 < pageTable->size())
            (*pageTable)[page + 1] = 4 * (i + 1);
        x += w;
    }
}
