// Cell grid: see AgMap.h.
#include "Engine/Agent/AgMap.h"

#include "Base/Os/Assert.h"
#include "Engine/Agent/AgApi.h"

#include <algorithm>
#include <cstring>

// Keeps, for each link, one bit set of agent ids per cell in a row-major vector, and finds the
// agents in a rectangle by OR-ing the cells it covers. SetDims sizes the cells and must come
// before agents are registered, since it drops their bits. Remove has to get the same rectangle as
// Add did, which UpdateLink ensures through the caller's stored copy. Add and Remove insist on a
// rectangle inside the grid, while UpdateLink and Query clamp theirs first.
void CAgGrid::SetDims(uint32_t packed) {
    // Each byte is read as signed, so cell numbers may be negative: 0x0202FEFE gives x -2 to 2 and
    // y -2 to 2, which makes 4 * 4 = 16 cells per link.
    m_dims = {static_cast<int8_t>(packed), static_cast<int8_t>(packed >> 8), static_cast<int8_t>(packed >> 16),
              static_cast<int8_t>(packed >> 24)};
    int32_t w = std::max(0, m_dims.x1 - m_dims.x0);
    int32_t h = std::max(0, m_dims.y1 - m_dims.y0);
    for (auto& cells : m_cells) {
        // Resizing alone would keep the old bits of the cells that remain.
        cells.clear();
        cells.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    }
}

void CAgGrid::CheckPoint(const AgentPoint& point) const {
    ASSERTMSG(point.x >= m_dims.x0 * CELL_SIZE, "point.position.x >= m_dims.x0 * CELL_SIZE");
    ASSERTMSG(point.y >= m_dims.y0 * CELL_SIZE, "point.position.y >= m_dims.y0 * CELL_SIZE");
    ASSERTMSG(point.x <= m_dims.x1 * CELL_SIZE, "point.position.x <= m_dims.x1 * CELL_SIZE");
    ASSERTMSG(point.y <= m_dims.y1 * CELL_SIZE, "point.position.y <= m_dims.y1 * CELL_SIZE");
}

namespace {

// out[i] |= in[i] for n words, four at a time.
void OrWords(uint32_t* __restrict out, const uint32_t* __restrict in, uint32_t n) {
    using Quad = uint32_t __attribute__((vector_size(16)));
    uint32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        Quad a, b;
        std::memcpy(&a, out + i, sizeof a);
        std::memcpy(&b, in + i, sizeof b);
        a |= b;
        std::memcpy(out + i, &a, sizeof a);
    }
    // The last n % 4 words: for n = 6 the loop above takes words 0 to 3 and this one 4 and 5.
    for (; i < n; ++i)
        out[i] |= in[i];
}

// Both edges go through the same range, so a rectangle wholly outside ends up empty, not inverted:
// with dims x 0 to 4, a rectangle x 6 to 9 becomes 4 to 4 and loops over it visit no cell.
inline void Clamp(const AgCellRect& dims, AgCellRect* rect) {
    ASSERTMSG(rect->x1 >= rect->x0, "rect->x1 >= rect->x0");
    ASSERTMSG(rect->y1 >= rect->y0, "rect->y1 >= rect->y0");
    rect->x0 = std::clamp(rect->x0, dims.x0, dims.x1);
    rect->x1 = std::clamp(rect->x1, dims.x0, dims.x1);
    rect->y0 = std::clamp(rect->y0, dims.y0, dims.y1);
    rect->y1 = std::clamp(rect->y1, dims.y0, dims.y1);
    ASSERTMSG(rect->x1 >= rect->x0, "rect->x1 >= rect->x0");
    ASSERTMSG(rect->y1 >= rect->y0, "rect->y1 >= rect->y0");
}

}  // namespace

void CAgGrid::ClampRect(AgCellRect* rect) const {
    Clamp(m_dims, rect);
}

void CAgGrid::CheckRect(uint32_t link, const AgCellRect& rect) const {
    ASSERTMSG(link < LINKS, "link < LINKS");
    ASSERTMSG(rect.x1 >= rect.x0, "rect.x1 >= rect.x0");
    ASSERTMSG(rect.y1 >= rect.y0, "rect.y1 >= rect.y0");
    ASSERTMSG(rect.x0 >= m_dims.x0, "rect.x0 >= m_dims.x0");
    ASSERTMSG(rect.y0 >= m_dims.y0, "rect.y0 >= m_dims.y0");
    ASSERTMSG(rect.x1 <= m_dims.x1, "rect.x1 <= m_dims.x1");
    ASSERTMSG(rect.y1 <= m_dims.y1, "rect.y1 <= m_dims.y1");
}

// Counts row by row from the grid's low corner: with x -2 to 2 and y0 = -2, cell (1, -1) is 1 * 4
// + 3 = 7. The caller must have checked or clamped the cell.
uint32_t CAgGrid::Index(int32_t cx, int32_t cy) const {
    return static_cast<uint32_t>((cy - m_dims.y0) * (m_dims.x1 - m_dims.x0) + (cx - m_dims.x0));
}

const CBitArray& CAgGrid::Cell(uint32_t link, int32_t cx, int32_t cy) const {
    ASSERTMSG(link < LINKS, "link < LINKS");
    ASSERTMSG(cx >= m_dims.x0 && cx < m_dims.x1 && cy >= m_dims.y0 && cy < m_dims.y1, "cell inside m_dims");
    return m_cells[link][Index(cx, cy)];
}

void CAgGrid::Add(uint32_t link, uint32_t agentId, const AgCellRect& rect) {
    CheckRect(link, rect);
    for (int32_t cy = rect.y0; cy < rect.y1; ++cy)
        for (int32_t cx = rect.x0; cx < rect.x1; ++cx)
            BitArraySet(&m_cells[link][Index(cx, cy)], agentId);
}

void CAgGrid::Remove(uint32_t link, uint32_t agentId, const AgCellRect& rect) {
    CheckRect(link, rect);
    for (int32_t cy = rect.y0; cy < rect.y1; ++cy) {
        for (int32_t cx = rect.x0; cx < rect.x1; ++cx) {
            CBitArray& cell = m_cells[link][Index(cx, cy)];
            // Agent 70 is bit 6 of word 2, so a cell trimmed to two words cannot hold it, and
            // clearing it would write past the end.
            if (agentId / 32 >= cell.Count())
                continue;
            cell.Ptr()[agentId / 32] &= ~(uint32_t{1} << (agentId % 32));
            // Query takes its result length from Count, so cells must not keep zero words at their
            // end.
            BitArrayTrim(&cell, cell.Count());
        }
    }
}

bool CAgGrid::UpdateLink(uint32_t link, uint32_t agentId, AgCellRect* stored, AgCellRect rect) {
    ClampRect(&rect);
    if (rect == *stored)
        return false;
    // Removing comes first because the rectangles may overlap: going from x 0 to 2 to x 1 to 3,
    // the reverse order would clear the bit just set in column 1.
    Remove(link, agentId, *stored);
    Add(link, agentId, rect);
    *stored = rect;
    return true;
}

const CBitArray* CAgGrid::Query(CBitArray* result, uint32_t link, AgCellRect rect) const {
    ASSERTMSG(link < LINKS, "link < LINKS");
    Clamp(m_dims, &rect);
    // Sized once to the longest cell and zeroed, then each cell ORed in as a flat word loop:
    // the same bits as OR-ing the cells one by one, without growing and trimming per cell.
    const CBitArray* cells = m_cells[link].data();
    uint32_t words = 0;
    for (int32_t cy = rect.y0; cy < rect.y1; ++cy)
        for (int32_t cx = rect.x0; cx < rect.x1; ++cx)
            words = std::max(words, cells[Index(cx, cy)].Count());
    result->SetCount(result->Alloc(), 0);
    if (!words)
        return result;  // no agent in these cells: an empty result, and a fresh one stays unallocated
    result->Grow(words, words);
    uint32_t* out = result->Ptr();
    std::memset(out, 0, size_t{words} * sizeof *out);
    for (int32_t cy = rect.y0; cy < rect.y1; ++cy)
        for (int32_t cx = rect.x0; cx < rect.x1; ++cx) {
            const CBitArray& cell = cells[Index(cx, cy)];
            // Shorter cells leave the higher words as they are. The __restrict in OrWords means
            // that result must not be one of the grid's own cells.
            OrWords(out, cell.Ptr(), cell.Count());
        }
    // Cells keep no zero words at their end, so neither does their OR; trimmed all the same
    // should one ever do.
    if (words && !out[words - 1])
        BitArrayTrim(result, words);
    return result;
}
