// Rows of the factions and titles pages: see AttribRows.h.
#include "Ui/Game/Attributes/AttribRows.h"

#include "Engine/Controls/CtlFrameList.h"
#include "Ui/Controls/UiCtlDropMenu.h"

namespace {

// Helpers for list rows: a pass that tells rows whether they are first or last, a stack that
// either places or measures children through the same calls, and the divider a row carries unless
// it is last.
constexpr uint32_t DIVIDER_STYLES = 0x300;
constexpr float DIVIDER_OPACITY = 0.5f;

}  // namespace

void AttribRowsFlagPass(FrameId list) {
    // Both start at 0, which no row in the loop equals, so nothing is flagged if no shown item is
    // found.
    FrameId first = 0, last = 0;
    CtlFrameListGetRelativeShownItem(list, CTL_FRAMELIST_REL_FIRST, 0, &first, nullptr);
    CtlFrameListGetRelativeShownItem(list, CTL_FRAMELIST_REL_LAST, 0, &last, nullptr);
    for (FrameId row = FrameGetRelative(list, FRAME_RELATION_CHILD_FIRST, 0); row;
         row = FrameGetRelative(list, FRAME_RELATION_CHILD_NEXT, row)) {
        if (FrameIsDestroying(row))
            continue;
        const uint32_t flags = (row == first ? ATTRIB_ROW_FIRST : 0) | (row == last ? ATTRIB_ROW_LAST : 0);
        // Middle rows get 0, which clears an old mark; a lone row gets both flags.
        FrameSendMsg(row, ATTRIB_ROW_MSG_SET_FLAGS, reinterpret_cast<void*>(uintptr_t{flags}), nullptr);
    }
}

void CAttribRowStack::Gap(float amount) {
    // Measuring must book the gap in the total as well as in the margins.
    if (m_occupied)
        FrameMarginsReserve(amount, FRAME_MARGINS_TOP, &m_margins, m_occupied);
    else
        FrameMarginsShrink(amount, FRAME_MARGINS_TOP, &m_margins);
}

void CAttribRowStack::Place(int32_t code, uint32_t flags, FrameMarginsParams* params) {
    const FrameId child = FrameGetChild(m_row, code);
    if (m_occupied)
        FrameMeasureInMargins(child, flags, &m_margins, m_occupied, params);
    else
        FramePlaceInMargins(child, flags, &m_margins, params);
}

void AttribRowCreateDivider(FrameId row, int32_t dividerCode) {
    const FrameId divider = FrameCreate(row, DIVIDER_STYLES, dividerCode, UiCtlSeparatorProc, nullptr, nullptr);
    FrameSetOpacity(divider, DIVIDER_OPACITY);
}

void AttribRowSetFlags(FrameId row, uint32_t* flags, uint32_t newFlags, int32_t dividerCode) {
    // The stored flags must match the divider's real state, since just the changed bits act. From
    // first and last to first alone, the last bit changed and a divider is created; from 0 to 0
    // nothing happens.
    const uint32_t changed = *flags ^ newFlags;
    *flags = newFlags;
    if (changed & ATTRIB_ROW_LAST) {
        if (newFlags & ATTRIB_ROW_LAST) {
            if (const FrameId divider = FrameGetChild(row, dividerCode))
                FrameDestroy(divider);
        } else {
            AttribRowCreateDivider(row, dividerCode);
        }
    }
    if (changed & (ATTRIB_ROW_FIRST | ATTRIB_ROW_LAST)) {
        FrameInvalidateLayout(row);
        FrameUpdateLayout(row);
    }
}
