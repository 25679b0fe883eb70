#include "Ui/Game/CharCreate/CrAppearance.h"

#include "Base/Os/Assert.h"

int32_t CrPickerKeyMove(uint32_t key, int32_t current, int32_t count) {
    ASSERTMSG(count > 0, "valueCount");
    constexpr auto columns = static_cast<int32_t>(CR_PICKER_COLUMNS);
    int32_t next = current;
    switch (key) {
    case CR_PICKER_KEY_DOWN:
        next = current + columns;
        if (next >= count)
            next = current & (columns - 1);
        break;
    case CR_PICKER_KEY_LEFT:
        next = current - 1;
        if (next < 0)
            next = count - 1;
        break;
    case CR_PICKER_KEY_RIGHT:
        next = current + 1;
        if (next >= count)
            next = 0;
        break;
    case CR_PICKER_KEY_UP:
        next = current - columns;
        if (next < 0) {
            next += (count + columns - 1) / columns * columns;
            if (next >= count)
                next -= columns;
        }
        break;
    default: break;
    }
    ASSERTMSG(next >= 0 && next < count, "newValue >= 0 && newValue < (signed)valueCount");
    return next;
}

Coord2f CrPickerCell(uint32_t index, float pickerHeight) {
    const auto column = static_cast<float>(index & (CR_PICKER_COLUMNS - 1));
    const auto row = static_cast<float>(index / CR_PICKER_COLUMNS);
    return Coord2f{8 + CR_PICKER_PITCH * column, pickerHeight - CR_PICKER_PITCH * (row + 1) - 23};
}

Coord2f CrPickerSize(uint32_t count) {
    const uint32_t rows = (count + CR_PICKER_COLUMNS - 1) / CR_PICKER_COLUMNS;
    return Coord2f{CR_PICKER_WIDTH, static_cast<float>(rows) * CR_PICKER_PITCH + 27};
}

uint32_t CrFaceValue(uint32_t index, uint32_t lookSet, const uint32_t counts[3]) {
    uint32_t value = index;
    for (uint32_t set = 0; set < lookSet && set < 3; ++set)
        value += counts[set];
    return value;
}

uint32_t CrFaceIndex(uint32_t value, const uint32_t counts[3]) {
    if (value < counts[0])
        return value;
    if (value < counts[0] + counts[1])
        return value - counts[0];
    if (value < counts[0] + counts[1] + counts[2])
        return value - counts[0] - counts[1];
    return value;
}

uintptr_t CrAppearanceProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameCallBaseProc(hdr, data, result);
}
