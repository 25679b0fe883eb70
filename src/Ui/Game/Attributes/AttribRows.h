// What the factions and titles pages share: rows in a frame list that know whether they are
// the first or the last shown row (no gap above the first, no divider below the last).
#pragma once

#include "Engine/Frame/FrApi.h"

#include <cstdint>

inline constexpr uint32_t ATTRIB_ROW_FIRST = 0x1, ATTRIB_ROW_LAST = 0x2;
inline constexpr uint32_t ATTRIB_ROW_MSG_SET_FLAGS = 84;  // data: the row flags themselves
inline constexpr float ATTRIB_ROW_GAP = 6;

// Sends every row of the list its flags: first and last among the shown rows, 0 otherwise
// (also to hidden rows).
void AttribRowsFlagPass(FrameId list);
// A row's new flags: the divider (child dividerCode, a half-transparent line) goes with the
// last flag and comes back without it; the row lays out again when either flag changed.
void AttribRowSetFlags(FrameId row, uint32_t* flags, uint32_t newFlags, int32_t dividerCode);
// A row's pieces stacked from the top edge: placed, or with occupied only measured (what
// they take is added to it).
class CAttribRowStack {
public:
    CAttribRowStack(FrameId row, float width, float height, Coord2f* occupied)
        : m_row(row), m_margins{0, 0, width, height}, m_occupied(occupied) {
        if (occupied)
            *occupied = Coord2f{0, 0};
    }
    // Moves the top edge down by amount.
    void Gap(float amount);
    void Place(int32_t code, uint32_t flags, FrameMarginsParams* params = nullptr);
    FrameRect& Margins() { return m_margins; }

private:
    FrameId m_row;
    FrameRect m_margins;
    Coord2f* m_occupied;
};
// The divider below a row.
void AttribRowCreateDivider(FrameId row, int32_t dividerCode);
