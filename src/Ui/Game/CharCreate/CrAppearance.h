// The appearance page of character creation: four pickers (face, hair style, hair colour,
// skin colour), each a grid of four columns of small portraits of the character wearing one
// choice. The page and pickers are empty frames for now; their grid geometry, key moves and
// the face's mapping between a choice index and the value stored in the appearance word are
// below. Create parameter: the creation context.
#pragma once

#include <cstdint>

#include "Base/Rtl/RtlMath.h"
#include "Engine/Frame/FrApi.h"

inline constexpr uint32_t CR_PICKER_COLUMNS = 4;
inline constexpr uint32_t CR_PICKER_CHOICES = 16;  // portraits a picker shows at most
inline constexpr float CR_PICKER_PITCH = 73, CR_PICKER_WIDTH = 308;
enum : uint32_t {
    CR_PICKER_KEY_DOWN = 28,  // a row on, wrapping to the first row
    CR_PICKER_KEY_LEFT = 29,
    CR_PICKER_KEY_RIGHT = 30,
    CR_PICKER_KEY_UP = 31,    // a row back, wrapping to the last row
};

uintptr_t CrAppearanceProc(const FrameMsgHdr* hdr, void* data, void* result);

// The choice a navigation key moves to from current among count choices (count > 0).
int32_t CrPickerKeyMove(uint32_t key, int32_t current, int32_t count);
// The left edge and the top edge of choice index's cell in a picker of height.
Coord2f CrPickerCell(uint32_t index, float pickerHeight);
// The size a picker of count choices measures.
Coord2f CrPickerSize(uint32_t count);
// The face's stored value of a choice index in look set lookSet, and back, by the face counts
// of the three look sets.
uint32_t CrFaceValue(uint32_t index, uint32_t lookSet, const uint32_t counts[3]);
uint32_t CrFaceIndex(uint32_t value, const uint32_t counts[3]);
