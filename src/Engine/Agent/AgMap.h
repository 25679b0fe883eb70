// The cell grid of an agent world: square cells of CELL_SIZE map units, each a bit set of
// the agents registered in it, for two links (collision footprints and the larger
// footprints). Queries answer "which agents are near this rectangle" as a word-wise OR of
// the covered cells; rectangles are clamped into the grid first.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>
#include <vector>

inline constexpr float CELL_SIZE = 2048.0f;
inline constexpr uint32_t LINKS = 2;

// A cell rectangle: cells x0 <= cx < x1, y0 <= cy < y1.
struct AgCellRect {
    int8_t x0;
    int8_t y0;
    int8_t x1;
    int8_t y1;
    bool operator==(const AgCellRect&) const = default;
};

struct AgentPoint;

class CAgGrid {
public:
    // Stores the rectangle (packed x0 | y0 << 8 | x1 << 16 | y1 << 24) and empties both
    // links at that size.
    void SetDims(uint32_t packed);
    const AgCellRect& Dims() const { return m_dims; }
    // Fatal unless the point lies inside the grid.
    void CheckPoint(const AgentPoint& point) const;
    // Clamps a rectangle into the grid.
    void ClampRect(AgCellRect* rect) const;
    // Sets or clears an agent's bit in every cell of a rectangle inside the grid.
    void Add(uint32_t link, uint32_t agentId, const AgCellRect& rect);
    void Remove(uint32_t link, uint32_t agentId, const AgCellRect& rect);
    // Moves an agent from the stored rectangle's cells to the clamped new one's; false
    // when they are the same.
    bool UpdateLink(uint32_t link, uint32_t agentId, AgCellRect* stored, AgCellRect rect);
    // The agents of a link in the cells of a (clamped) rectangle.
    const CBitArray* Query(CBitArray* result, uint32_t link, AgCellRect rect) const;
    // The bit set of a cell (for checks).
    const CBitArray& Cell(uint32_t link, int32_t cx, int32_t cy) const;

private:
    void CheckRect(uint32_t link, const AgCellRect& rect) const;
    uint32_t Index(int32_t cx, int32_t cy) const;

    AgCellRect m_dims{};
    std::vector<CBitArray> m_cells[LINKS];
};
