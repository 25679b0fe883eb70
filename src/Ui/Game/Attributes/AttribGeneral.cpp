// The attributes window's general page and its account section: see AttribFrame.h.
#include "Ui/Game/Attributes/AttribFrame.h"

#include "Base/Os/Assert.h"
#include "Char/Cli/ChCliContext.h"
#include "Char/Cli/ChCliRoster.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Controls/UiCtlStat.h"
#include "Ui/Game/Attributes/AttribRows.h"
#include "Ui/Services/UiTip.h"

namespace {

// Shows the account's name, a notice and a section with one account value, through three nested
// frame procedures: the page, the section and the value line inside the section's list. The page
// and the value line register for account broadcasts on their own, so the page refreshes the name
// and notice while the line refreshes its number, and neither forwards anything to the other.
// Layout and measure go through shared helpers, Stack and Column, which keeps the measured size in
// step with the placement.
constexpr uint32_t CHILD_STYLES = 0x300, SECTION_STYLES = 0x4300;
constexpr uint32_t TEXT_NOTICE = 59946, TEXT_HEADING = 68600, TEXT_VALUE_LABEL = 68598, TEXT_VALUE_TIP = 68599;
constexpr uint32_t HEADING_TEXT_STYLE = 8;
constexpr uint32_t NOTICE_PROGRESS_BIT = 549;
constexpr uint32_t ACCOUNT_SECTION_VALUES = 1;
constexpr uint32_t ACCOUNT_VALUE_WORD = 6;  // word 0 is the name
constexpr float ACCOUNT_SECTION_WIDTH = 120;
// Children placed with these flags use the full width and take their height off the top, so the
// next one lands below.
constexpr uint32_t STACK = FRAME_MARGINS_TOP | FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_CONSUME_HEIGHT;

void SetAccountName(FrameId page, const CharAcctNameData* record) {
    const FrameId line = FrameGetChild(page, ATTRIB_GENERAL_CHILD_ACCOUNT_NAME);
    // No record, no name and an empty name count alike: the line is hidden and its old text left
    // alone.
    const bool named = record && record->name && record->name[0];
    if (named)
        CtlTextMlSetCodedText(line,
                              TextEncode(ATTRIB_TEXT_ACCOUNT_NAME, TEXT_PARAM_LIT1, record->name, TEXT_PARAM_END));
    FrameShow(line, named);
    // Hiding or showing the line moves the pieces below it, because Stack leaves hidden lines out.
    FrameInvalidateLayout(page);
}

void SetNotice(FrameId page) {
    const FrameId notice = FrameGetChild(page, ATTRIB_GENERAL_CHILD_NOTICE);
    const char16_t* coded = TextEncodeId(TEXT_NOTICE);
    // Without a text the notice is hidden, and Stack then gives it no room.
    if (coded)
        CtlTextMlSetCodedText(notice, coded);
    FrameShow(notice, coded != nullptr);
    FrameInvalidateLayout(page);
}

// The general page's pieces from the top: the shown lines, each followed by a line of
// space, then the account section and one more line below.
void Stack(FrameId page, float width, float height, Coord2f* occupied) {
    // A null occupied makes the stack place the children; otherwise it measures them and adds up
    // the size there.
    CAttribRowStack stack(page, width, height, occupied);
    const float gap = FrameGetFontHeight(page);
    for (int32_t code : {ATTRIB_GENERAL_CHILD_ACCOUNT_NAME, ATTRIB_GENERAL_CHILD_NOTICE}) {
        // A hidden line takes neither its height nor the gap after it.
        if (!FrameIsShown(FrameGetChild(page, code)))
            continue;
        stack.Place(code, STACK);
        stack.Gap(gap);
    }
    FrameMarginsParams section{FrameMarginsParams::INPUT_MIN_WIDTH, ACCOUNT_SECTION_WIDTH, 0, 0, 0, 0, 0};
    stack.Place(ATTRIB_GENERAL_CHILD_ACCOUNT,
                FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT | FRAME_MARGINS_CONSUME_WIDTH | FRAME_MARGINS_CONSUME_HEIGHT,
                &section);
    // The closing gap matters just for the measured size, as nothing is placed after it. With a
    // font height of 12, a notice 30 high, no name and a section 50 high, the height is 30 + 12 +
    // 50 + 12 = 104.
    if (occupied)
        stack.Gap(gap);
}

// Layout and measure of a column of children with the same placement.
void Column(FrameId self, const FrameMsgHdr* hdr, void* data, uint32_t place, uint32_t measure,
            std::initializer_list<int32_t> codes) {
    // Whatever is not a layout message is read as a measure message, so callers must pass no other
    // kind.
    if (hdr->msgId == FRAME_MSG_LAYOUT) {
        const auto& msg = *static_cast<const FrameLayoutMsg*>(data);
        FrameRect margins{0, 0, msg.width, msg.height};
        for (int32_t code : codes)
            FramePlaceInMargins(FrameGetChild(self, code), place, &margins, nullptr);
    } else {
        const auto& msg = *static_cast<const FrameMeasureMsg*>(data);
        FrameRect margins{0, 0, msg.width, msg.height};
        Coord2f occupied{};
        // The margins and the total carry over from child to child, so the order of codes is the
        // order of the column.
        for (int32_t code : codes)
            FrameMeasureInMargins(FrameGetChild(self, code), measure, &margins, &occupied, nullptr);
        *msg.size = occupied;
    }
}

void SetAccountValue(FrameId line, const CharAcctNameData* record) {
    // The word number counts the name as word 0, so word 6 is value[5]. Without a record the line
    // shows 0.
    const uint32_t value = record ? record->value[ACCOUNT_VALUE_WORD - 1] : 0;
    FrameSendMsg(FrameGetChild(line, 0), UI_STAT_MSG_SET_NUMBER, FrameWord(value), nullptr);
}

}  // namespace

uintptr_t AttribGeneralProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERTMSG(!*hdr->param, "!*hdr.param");
            *hdr->param = FrameWord(self);
            FrameCreate(self, CHILD_STYLES, ATTRIB_GENERAL_CHILD_NOTICE, CtlTextMlProc, nullptr, nullptr);
            // Uses just the notice child, so it can run before the other two exist.
            SetNotice(self);
            const FrameId name =
                FrameCreate(self, CHILD_STYLES, ATTRIB_GENERAL_CHILD_ACCOUNT_NAME, CtlTextMlProc, nullptr, nullptr);
            // Starts hidden, because without a record SetAccountName is not called below.
            FrameShow(name, 0);
            FrameCreate(self, CHILD_STYLES, ATTRIB_GENERAL_CHILD_ACCOUNT, AttribAccountSectionProc,
                        FrameWord(ACCOUNT_SECTION_VALUES), nullptr);
            // Covers an account name that arrived before the page; later ones come by broadcast.
            if (const CharAcctNameData* record = CharCliGetAcctNameData())
                SetAccountName(self, record);
            for (uint32_t id : {UI_MSG_ACCT_NAME_CREATED, UI_MSG_ACCT_NAME_CHANGED, UI_MSG_HERO_ADDED,
                                UI_MSG_CHAR_PROGRESS_BIT5, UI_MSG_CHAR_PROGRESS_BITS})
                FrameRegisterBroadcast(self, id);
            break;
        }
        case FRAME_MSG_DESTROY: *hdr->param = nullptr; break;
        case UI_MSG_ACCT_NAME_CREATED:
        case UI_MSG_ACCT_NAME_CHANGED: SetAccountName(self, static_cast<const CharAcctNameData*>(data)); return 0;
        case UI_MSG_CHAR_PROGRESS_BIT5:
            // Here data is the bit number itself, not a pointer.
            if (reinterpret_cast<uintptr_t>(data) == NOTICE_PROGRESS_BIT)
                SetNotice(self);
            return 0;
        case UI_MSG_HERO_ADDED:
        case UI_MSG_CHAR_PROGRESS_BITS: SetNotice(self); return 0;
        case FRAME_MSG_LAYOUT: {
            const auto& msg = *static_cast<const FrameLayoutMsg*>(data);
            Stack(self, msg.width, msg.height, nullptr);
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto& msg = *static_cast<const FrameMeasureMsg*>(data);
            Stack(self, msg.width, msg.height, msg.size);
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t AttribAccountSectionProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            // Creation data points at the parameter, so one dereference yields the value. With
            // another value the section gets no children.
            if (reinterpret_cast<uintptr_t>(*static_cast<void* const*>(data)) != ACCOUNT_SECTION_VALUES)
                break;
            const FrameId heading = FrameCreate(self, SECTION_STYLES, ATTRIB_ACCOUNT_CHILD_HEADING, CtlTextProc,
                                                const_cast<char16_t*>(TextEncodeId(TEXT_HEADING)), nullptr);
            FrameSetTextStyle(heading, HEADING_TEXT_STYLE);
            const FrameId list =
                FrameCreate(self, SECTION_STYLES, ATTRIB_ACCOUNT_CHILD_LIST, CtlFrameListProc, nullptr, nullptr);
            CtlFrameListAddItem(list, 0, ATTRIB_ACCOUNT_LINE_VALUE, AttribAccountValueProc,
                                FrameWord(ATTRIB_ACCOUNT_LINE_VALUE));
            break;
        }
        case FRAME_MSG_LAYOUT:
        case FRAME_MSG_MEASURE:
            // Layout stretches both children to the full width, while measuring uses the centre
            // flag instead.
            Column(self, hdr, data, STACK, FRAME_MARGINS_TOP | FRAME_MARGINS_CENTRE | FRAME_MARGINS_CONSUME_HEIGHT,
                   {ATTRIB_ACCOUNT_CHILD_HEADING, ATTRIB_ACCOUNT_CHILD_LIST});
            return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t AttribAccountValueProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const FrameId stat = FrameCreate(self, CHILD_STYLES, 0, UiCtlStatProc, nullptr, nullptr);
            FrameSendMsg(stat, UI_STAT_MSG_SET_NAME, const_cast<char16_t*>(TextEncodeId(TEXT_VALUE_LABEL)), nullptr);
            const char16_t* tip = TextEncodeId(TEXT_VALUE_TIP);
            // The size is in bytes: 10 coded words make 20.
            FrameSetTip(stat, UI_TIP_STYLE_NARROW, UiTipTextProc, const_cast<char16_t*>(tip),
                        TextCodedWords(tip) * sizeof(char16_t));
            FrameSetTipPlacement(stat, 12, 3, Coord2f{0, 0});
            // Sets the first number; the two broadcasts bring later records in data, so their
            // handler need not ask for them.
            SetAccountValue(self, CharCliGetAcctNameData());
            FrameRegisterBroadcast(self, UI_MSG_ACCT_NAME_CREATED);
            FrameRegisterBroadcast(self, UI_MSG_ACCT_NAME_VALUES);
            break;
        }
        case UI_MSG_ACCT_NAME_CREATED:
        case UI_MSG_ACCT_NAME_VALUES: SetAccountValue(self, static_cast<const CharAcctNameData*>(data)); return 0;
        case FRAME_MSG_LAYOUT:
        case FRAME_MSG_MEASURE:
            Column(self, hdr, data, FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_FULL_HEIGHT,
                   FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT, {0});
            return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
