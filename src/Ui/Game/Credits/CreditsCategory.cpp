/*
 * Shows credits records either as a roll that scrolls with time and finally destroys its own
 * window, or, with CREDITS_STYLE_BROWSE, as a scroll view with a chapter drop list. A fill clears
 * the list and adds one entry frame per record of the category. An entry creates its headings at
 * once and asks for its names to be decoded; the text comes back as a message, is split at
 * semicolons into name frames, and the layout is refreshed. Measuring and placing an entry share
 * EntryStack, so the two agree on the arrangement.
 */
#include "Ui/Game/Credits/CreditsCategory.h"

#include <algorithm>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Services/UiConstRows.h"

namespace {

constexpr uint32_t VIEW_STYLES = 0x20000, CHAPTERS_STYLES = 0x100, ROLL_LIST_STYLES = 0x100;
constexpr uint32_t TEXT_STYLES = 0x300;
constexpr uint32_t TEXT_CLASS_FLAGS = 0x80000, TEXT_FONT_FLAGS = 64;
constexpr uint32_t FIRST_CHAPTER = 1, LAST_CHAPTER = 5;
constexpr uint32_t ALL_MOUSE_FLAGS = 0xFFFFFFFF;
constexpr uint32_t NAME_CHUNK = 32;
constexpr uint32_t LAYOUT_CHAPTERS = FRAME_MARGINS_TOP | FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_CONSUME_HEIGHT;
constexpr uint32_t LAYOUT_VIEW = FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_FULL_HEIGHT;
constexpr uint32_t LAYOUT_CENTRED = FRAME_MARGINS_TOP | FRAME_MARGINS_CENTRE | FRAME_MARGINS_CONSUME_HEIGHT;
constexpr uint32_t LAYOUT_LEFT_COLUMN = FRAME_MARGINS_TOP | FRAME_MARGINS_RIGHT | FRAME_MARGINS_CONSUME_HEIGHT;
constexpr uint32_t LAYOUT_RIGHT_COLUMN = FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT | FRAME_MARGINS_CONSUME_HEIGHT;

// The roll's clock, shared by all credits windows.
uint32_t (*s_nowMs)() = TimeGetMs;

struct CreditsFrame {
    FrameId frameId;
    // Clock reading of the previous update; like the fields below it serves the roll and stays
    // unused when browsing.
    uint32_t lastTime = 0;
    // Distance scrolled so far, and the distance after which the roll is over.
    float offset = 0, endOffset = 0;
    bool laidOut = false;  // endOffset is known
};

// Keeps the text ids after creation so that the names can be decoded again when the font set
// changes.
struct CreditsEntry {
    FrameId frameId;
    uint32_t centredText = CREDITS_TEXT_NONE;
    uint32_t columnsText = CREDITS_TEXT_NONE;
};

bool Browsing(const FrameMsgHdr* hdr) {
    return (hdr->styles & CREDITS_STYLE_BROWSE) != 0;
}

// ---- The window ----

void CreditsFill(FrameId self, uint32_t category) {
    // Chapters count from 1 and the drop list's rows from 0, so category 3 selects row 2. The roll
    // has no drop list and skips this.
    if (const FrameId chapters = FrameGetChild(self, CREDITS_CHILD_CHAPTERS))
        FrameSendMsg(chapters, CTL_DROPLIST_MSG_SET_SELECTION, FrameWord(category - 1), nullptr);
    // In browsing mode the scroll view hands the clear to its page, the list.
    const FrameId list = FrameGetChild(self, CREDITS_CHILD_LIST);
    FrameSendMsg(list, CTL_FRAMELIST_MSG_CLEAR, nullptr, nullptr);
    // Entries must go to the frame list itself, which in browsing mode is the page inside the
    // view.
    const FrameId items = FrameTestStyles(self, CREDITS_STYLE_BROWSE) ? CtlViewGetPage(list) : list;
    // The lookup advances cursor with each record and returns null at the end; the advanced value
    // is also the number given to the list for that entry.
    uint32_t cursor = 0;
    while (const ConstKeyedTextRec* record = UiConstRowsGet()->credits(category, &cursor))
        CtlFrameListAddItem(items, 0, static_cast<int32_t>(cursor), CreditsEntryProc,
                            const_cast<ConstKeyedTextRec*>(record));
}

void OnCreate(const FrameMsgHdr* hdr, CreditsFrame* frame) {
    const FrameId self = hdr->frameId;
    if (Browsing(hdr)) {
        // Static, so the description outlives this call.
        static const CtlViewPageDesc kPage{0, CtlFrameListProc, nullptr};
        FrameCreate(self, VIEW_STYLES, CREDITS_CHILD_LIST, UiCtlViewProc, const_cast<CtlViewPageDesc*>(&kPage),
                    nullptr);
        const FrameId chapters =
            FrameCreate(self, CHAPTERS_STYLES, CREDITS_CHILD_CHAPTERS, UiCtlDropListProc, nullptr, nullptr);
        // The chapter number is stored as the item's data, and the selection handler in
        // CreditsProc reads it back as the category to fill.
        for (uint32_t chapter = FIRST_CHAPTER; chapter <= LAST_CHAPTER; ++chapter)
            CtlDropListAddItem(chapters, TextEncodeId(ConstChapterGetName(chapter)), chapter);
        // Browsing stops here without a start time or update broadcasts, since nothing moves by
        // itself.
        return;
    }
    const FrameId list = FrameCreate(self, ROLL_LIST_STYLES, CREDITS_CHILD_LIST, CtlFrameListProc, nullptr, nullptr);
    FrameSetMouseFlags(list, 0, ALL_MOUSE_FLAGS);
    FrameSetMouseFlags(self, 0, ALL_MOUSE_FLAGS);
    // Must be set before the first update, or its step would span the clock's whole reading and
    // could end the roll at once.
    frame->lastTime = s_nowMs();
    FrameRegisterBroadcast(self, FRAME_MSG_UPDATE);
}

void OnLayout(const FrameMsgHdr* hdr, CreditsFrame* frame, float width, float height) {
    const FrameId self = hdr->frameId;
    const FrameId list = FrameGetChild(self, CREDITS_CHILD_LIST);
    if (Browsing(hdr)) {
        FrameRect margins{0, 0, width, height};
        // The drop list goes first: its layout flags consume height, so the view placed next gets
        // what is left of margins.
        FramePlaceInMargins(FrameGetChild(self, CREDITS_CHILD_CHAPTERS), LAYOUT_CHAPTERS, &margins, nullptr);
        FramePlaceInMargins(list, LAYOUT_VIEW, &margins, nullptr);
        return;
    }
    // The list starts just below the frame; the roll is over once it has passed the top.
    Coord2f size{};
    FrameMeasure(&size, list, Coord2f{width, 0});
    FrameSetRect(list, Coord2f{0, -size.y}, size);
    // A list 500 high in a frame 300 high ends at 800: 300 bring its top edge to the top of the
    // frame and 500 more take its bottom edge there.
    frame->endOffset = size.y + height;
    frame->laidOut = true;
}

void OnUpdate(CreditsFrame* frame) {
    const uint32_t now = s_nowMs();
    // The unsigned difference stays right when the millisecond counter wraps: from 0xFFFFFFF0 to
    // 0x10 is 32 ms.
    frame->offset += static_cast<float>(now - frame->lastTime) * CREDITS_ROLL_UNITS_PER_SECOND / 1000.0f;
    frame->lastTime = now;
    // The first update of a new roll can come before its first layout: the roll's length is
    // not known yet, and ending it there would end every roll before it shows.
    if (frame->laidOut && frame->offset > frame->endOffset) {
        // The window's destroy message deletes the CreditsFrame, so frame must not be touched
        // after this.
        FrameDestroy(frame->frameId);
        return;
    }
    FrameSetScrollOffset(frame->frameId, Coord2f{0, frame->offset});
}

// ---- An entry ----

void DecodeNames(const CreditsEntry& entry) {
    // The last argument comes back as the key of FRAME_MSG_TEXT_DECODED and tells the two name
    // lists apart.
    if (entry.centredText != CREDITS_TEXT_NONE)
        FrameDecodeText(entry.frameId, TextEncodeId(entry.centredText), CREDITS_NAME_CENTRED);
    if (entry.columnsText != CREDITS_TEXT_NONE)
        FrameDecodeText(entry.frameId, TextEncodeId(entry.columnsText), CREDITS_NAME_COLUMNS);
}

// Fills child codes from codeFirst upwards, one per name, reusing frames that exist and creating
// the others. This lets it run again for the same entry after a font change without building
// duplicates.
void CreditsBuildNames(const CreditsEntry& entry, const char16_t* text, int32_t codeFirst, int32_t codeTerm) {
    ASSERTMSG(codeFirst < codeTerm, "childCodeFirst < childCodeTerm");
    const FrameId self = entry.frameId;
    int32_t code = codeFirst;
    const char16_t* cursor = text;
    for (;;) {
        TArray<char16_t> name(NAME_CHUNK);
        if (!StrGetTokenArray(&cursor, &name, u";"))
            break;
        // Limited to entries without centred text, because otherwise the centred codes belong to
        // those names.
        if (entry.centredText == CREDITS_TEXT_NONE && code == codeFirst) {
            // A two-column list of a single name shows it centred.
            const char16_t* peek = cursor;
            TArray<char16_t> next(NAME_CHUNK);
            if (!StrGetTokenArray(&peek, &next, u";")) {
                code = CREDITS_NAME_CENTRED;
                // The limit moves together with code, so the range check and the cleanup below
                // work on the centred range.
                codeTerm = CREDITS_NAME_CENTRED_END;
            }
        }
        ASSERTMSG(code < codeTerm, "childCode < childCodeTerm");
        FrameId child = FrameGetChild(self, code);
        if (!child)
            child = FrameCreate(self, 0, code, CreditsNameProc, nullptr, nullptr);
        CtlTextSetText(child, name.Ptr());
        ++code;
    }
    // Removes frames left from a longer earlier list: with 5 names before and 3 now, the last 2
    // go. Names fill consecutive codes, so the first gap ends the search.
    for (; code < codeTerm; ++code) {
        const FrameId stale = FrameGetChild(self, code);
        if (!stale)
            break;
        FrameDestroy(stale);
    }
}

// Heading, sub-heading and centred names one under the other, then the two columns side by
// side: placed, or with occupied set only measured (centred and columns kept apart).
void EntryStack(FrameId self, float width, float height, Coord2f* centred, Coord2f* left, Coord2f* right) {
    // Shared by the calls below and shrunk by each of them, as the layout flags consume height;
    // this is what puts each child beneath the one before.
    FrameRect margins{0, 0, width, height};
    auto put = [&](FrameId child, uint32_t flags, FrameRect* in, Coord2f* occupied) {
        if (occupied)
            FrameMeasureInMargins(child, flags, in, occupied, nullptr);
        else
            FramePlaceInMargins(child, flags, in, nullptr);
    };
    for (int32_t code : {CREDITS_ENTRY_CHILD_HEADING, CREDITS_ENTRY_CHILD_SUBHEADING})
        if (const FrameId child = FrameGetChild(self, code))
            put(child, LAYOUT_CENTRED, &margins, centred);
    for (int32_t code = CREDITS_NAME_CENTRED; code < CREDITS_NAME_CENTRED_END; ++code) {
        const FrameId child = FrameGetChild(self, code);
        if (!child)
            break;
        put(child, LAYOUT_CENTRED, &margins, centred);
    }
    // The columns begin at the height left under the centred names. Each half has its own
    // rectangle, so a tall name on one side does not push down the other.
    const float middle = margins.x0 + (width - margins.x0) / 2;
    FrameRect leftHalf{margins.x0, margins.y0, middle, margins.y1};
    FrameRect rightHalf{middle, margins.y0, margins.x1, margins.y1};
    for (int32_t code = CREDITS_NAME_COLUMNS; code < CREDITS_NAME_COLUMNS_END; ++code) {
        const FrameId child = FrameGetChild(self, code);
        if (!child)
            break;
        // Names alternate: the first, third and fifth go left, the second and fourth right. The
        // left column is aligned right and the right one left, so both meet at the middle.
        const bool inLeft = (code - CREDITS_NAME_COLUMNS) % 2 == 0;
        put(child, inLeft ? LAYOUT_LEFT_COLUMN : LAYOUT_RIGHT_COLUMN, inLeft ? &leftHalf : &rightHalf,
            inLeft ? left : right);
    }
}

// Common body of the three text classes below, built on CtlTextProc; they differ in the text style
// and the four insets they pass in.
uintptr_t TextClassProc(const FrameMsgHdr* hdr, void* data, void* result, uint32_t textStyle, const float insets[4]) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: {
            auto* create = static_cast<FrameClassCreateMsg*>(data);
            *create->baseProc = CtlTextProc;
            *create->baseFlags = TEXT_CLASS_FLAGS;
            return 0;
        }
        case FRAME_MSG_CREATED:
            FrameSetTextStyle(hdr->frameId, textStyle);
            FrameSendMsg(hdr->frameId, CTL_TEXT_MSG_SET_FONT_STYLE, FrameWord(TEXT_FONT_FLAGS), nullptr);
            break;
        case FRAME_MSG_GET_INSETS: std::copy(insets, insets + 4, static_cast<float*>(result)); return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

}  // namespace

// Null brings back TimeGetMs. Call it before creating a roll, as a running one holds a lastTime
// from the previous clock.
void CreditsSetClock(uint32_t (*nowMs)()) {
    s_nowMs = nowMs ? nowMs : TimeGetMs;
}

uintptr_t CreditsProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // The slot pointer can be null, so it is tested before it is read; the slot itself is empty
    // until the create message fills it.
    auto* frame = hdr->param ? static_cast<CreditsFrame*>(*hdr->param) : nullptr;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            frame = new CreditsFrame{hdr->frameId};
            *hdr->param = frame;
            OnCreate(hdr, frame);
            break;
        case FRAME_MSG_DESTROY:
            delete frame;
            *hdr->param = nullptr;
            break;
        case CREDITS_MSG_FILL: CreditsFill(hdr->frameId, FrameWordOf(data)); return 0;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& notify = *static_cast<const FrameNotifyMsg*>(data);
            if (Browsing(hdr) && notify.childCode == CREDITS_CHILD_CHAPTERS &&
                notify.notifyId == CTL_DROPLIST_NOTIFY_SELECTION) {
                // The notification carries the selected row, not the chapter, so the chapter is
                // looked up in the row's item data.
                CreditsFill(hdr->frameId, static_cast<uint32_t>(CtlDropListGetItemData(
                                              notify.frameId, FrameWordOf(notify.data))));
                return 0;
            }
            break;
        }
        case FRAME_MSG_LAYOUT: {
            const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
            OnLayout(hdr, frame, layout.width, layout.height);
            return 0;
        }
        case FRAME_MSG_UPDATE:
            if (!Browsing(hdr))
                OnUpdate(frame);
            return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t CreditsEntryProc(const FrameMsgHdr* hdr, void* data, void* result) {
    auto* entry = hdr->param ? static_cast<CreditsEntry*>(*hdr->param) : nullptr;
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            // The message data points at the create parameter, here the record that CreditsFill
            // gave to the list.
            const auto* record = static_cast<const ConstKeyedTextRec*>(data ? *static_cast<void* const*>(data) : nullptr);
            ASSERTMSG(record, "msg.createParam");
            // Words 1 to 4 of the record are the text ids of the heading, sub-heading, centred
            // names and column names; CREDITS_TEXT_NONE leaves that part out.
            entry = new CreditsEntry{self, record->word[3], record->word[4]};
            *hdr->param = entry;
            FrameSetMouseFlags(self, 0, ALL_MOUSE_FLAGS);
            if (record->word[1] != CREDITS_TEXT_NONE)
                FrameCreate(self, TEXT_STYLES, CREDITS_ENTRY_CHILD_HEADING, CreditsHeadingProc,
                            const_cast<char16_t*>(TextEncodeId(record->word[1])), nullptr);
            if (record->word[2] != CREDITS_TEXT_NONE)
                FrameCreate(self, TEXT_STYLES, CREDITS_ENTRY_CHILD_SUBHEADING, CreditsSubheadingProc,
                            const_cast<char16_t*>(TextEncodeId(record->word[2])), nullptr);
            // Runs after the entry is stored in the frame's slot, because the decoded-text handler
            // dereferences it and would fail if the text arrived during this call.
            DecodeNames(*entry);
            FrameRegisterBroadcast(self, FRAME_MSG_FONT_SET_CHANGED);
            break;
        }
        case FRAME_MSG_DESTROY:
            delete entry;
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_TEXT_DECODED: {
            const auto& decoded = *static_cast<const FrameTextDecodedMsg*>(data);
            switch (decoded.key) {
                case CREDITS_NAME_CENTRED:
                    CreditsBuildNames(*entry, decoded.text, CREDITS_NAME_CENTRED, CREDITS_NAME_CENTRED_END);
                    break;
                case CREDITS_NAME_COLUMNS:
                    CreditsBuildNames(*entry, decoded.text, CREDITS_NAME_COLUMNS, CREDITS_NAME_COLUMNS_END);
                    break;
                default: FATAL("No valid case for switch variable '(int)msg.userParam'");
            }
            // New names change the entry's size as well as its children, so the layout is renewed
            // after each decoded list.
            FrameUpdateLayout(self);
            FrameInvalidateLayout(self);
            return 0;
        }
        // Only asks for the names again; the frames are updated when the decoded text arrives.
        case FRAME_MSG_FONT_SET_CHANGED: DecodeNames(*entry); return 0;
        case FRAME_MSG_LAYOUT: {
            const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
            // Null sizes make EntryStack place the children instead of measuring them.
            EntryStack(self, layout.width, layout.height, nullptr, nullptr, nullptr);
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            // The base runs first and writes its size, which then acts as a minimum for the result
            // below.
            FrameCallBaseProc(hdr, data, result);
            const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
            Coord2f centred{0, 0}, left{0, 0}, right{0, 0};
            EntryStack(self, measure.width, measure.height, &centred, &left, &right);
            Coord2f& size = *measure.size;
            // The columns stand side by side below the centred part, so widths add and the taller
            // column counts. Centred 120 x 40, left 90 x 30 and right 70 x 50 need 160 x 90.
            size.x = std::max({size.x, centred.x, left.x + right.x});
            size.y = std::max(size.y, centred.y + std::max(left.y, right.y));
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t CreditsHeadingProc(const FrameMsgHdr* hdr, void* data, void* result) {
    static constexpr float kInsets[4] = {0, 16, 0, 64};
    return TextClassProc(hdr, data, result, 9, kInsets);
}

uintptr_t CreditsSubheadingProc(const FrameMsgHdr* hdr, void* data, void* result) {
    static constexpr float kInsets[4] = {0, 8, 0, 32};
    return TextClassProc(hdr, data, result, 8, kInsets);
}

uintptr_t CreditsNameProc(const FrameMsgHdr* hdr, void* data, void* result) {
    static constexpr float kInsets[4] = {4, 4, 4, 4};
    return TextClassProc(hdr, data, result, 0, kInsets);
}
