// The input method's candidate window: see CtlImeCand.h.
#include "Engine/Controls/CtlImeCand.h"

#include "Base/Os/Assert.h"
#include "Base/Os/Ime/Ime.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextSelectable.h"
#include "Engine/Frame/FrFrame.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

// Shows one page of input-method candidates in child frames and passes the user's choice, paging
// and scrolling back. CtlImeCandProc keeps a CtlImeCand for the frame; on creation Created settles
// the metrics and makes the children once, and SetList then reuses them for each list record by
// showing, hiding, filling and enabling them. ChildNotify works in the other direction, turning a
// child's notification into an input-method call with the page start that SetList stored. Layout
// and MeasureAll skip hidden children, so the visibility SetList chooses decides both the size and
// the placement.
constexpr uint32_t IME_CMD_CLOSE_CANDIDATES = 2;
constexpr uint32_t IME_CMD_SELECT = 3;
constexpr uint32_t IME_CMD_SELECT_PAGE = 4;
constexpr uint32_t COLOR_BACKGROUND = 0x80000000;
constexpr uint32_t STYLES_BUTTON = 0x40000;
constexpr uint32_t STYLES_ENTRY = 0x4300;
constexpr uint32_t STYLES_PAGE_TEXT = 0x90000;
// 12 - 2 = 10 entry children, with codes 2 to 11; the TERM code is one past the last entry.
constexpr uint32_t ENTRY_SLOTS = CTL_IME_CAND_CHILD_CANDIDATE_TERM - CTL_IME_CAND_CHILD_CANDIDATE_FIRST;
// The most characters a candidate record carries after its header.
constexpr uint32_t MAX_CANDIDATE_CHARS = (IME_CANDIDATE_BLOCK_BYTES - 32) / 2;

// What must outlive one list message: ChildNotify needs the page start, and SetList compares the
// next record with the old highlight and direction.
struct CtlImeCand {
    FrameId frameId;
    // Index in the whole list of the entry in slot 0; slot plus pageStart gives the index a
    // command needs.
    uint32_t pageStart = 0;
    // A slot on the page, not an index in the list; -1 when no entry is highlighted.
    int32_t highlighted = -1;
    uint32_t vertical = 0;
    CtlImeCandMetrics metrics{};
};

// Becomes a button by naming CtlBtnProc as its base at class creation; FrameCallBaseProc then
// hands it whatever is not handled here.
uintptr_t NextButtonProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlBtnProc;
        return 0;
    }
    if (hdr->msgId == FRAME_MSG_CREATED)
        CtlBtnSetText(hdr->frameId, u">");
    return FrameCallBaseProc(hdr, data, result);
}

// Built like NextButtonProc with its own label. Each is a separate proc so that the metrics can
// replace one without the other.
uintptr_t PrevButtonProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlBtnProc;
        return 0;
    }
    if (hdr->msgId == FRAME_MSG_CREATED)
        CtlBtnSetText(hdr->frameId, u"<");
    return FrameCallBaseProc(hdr, data, result);
}

// A selectable line whose number is drawn centred in its column.
uintptr_t EntryProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlTextSelectableProc;
        return 0;
    }
    // The flag goes into the record before the base proc handles it, since afterwards the number
    // would already be drawn. The or keeps the other layout flags.
    if (hdr->msgId == CTL_TEXTSEL_MSG_DRAW_NUMBER)
        static_cast<FrameTextMsg*>(data)->layoutFlags |= 1;
    return FrameCallBaseProc(hdr, data, result);
}

FrameId Child(const CtlImeCand& c, int32_t code) { return FrameGetChild(c.frameId, code); }

// Must run before any SetList, which addresses the children by code and takes its label widths
// from the metrics.
void Created(CtlImeCand* c) {
    // After the five procs come the gaps (2 after the previous button, 0 after the scroll bar, 6
    // after the page text), then label width 16 for a horizontal list, least width 60 and label
    // width 24 for a vertical one.
    c->metrics = CtlImeCandMetrics{NextButtonProc, PrevButtonProc, EntryProc, CtlScrollProc, CtlTextProc, 2, 0, 6,
                                   16, 60, 24};
    // Sent before the first FrameCreate, because the procs are read from the answer. If nobody
    // answers, the defaults above stay.
    FrameSendMsg(c->frameId, CTL_IME_CAND_MSG_GET_METRICS, nullptr, &c->metrics);
    const CtlImeCandMetrics& m = c->metrics;
    FrameCreate(c->frameId, STYLES_BUTTON, CTL_IME_CAND_CHILD_NEXT, m.nextProc, nullptr, nullptr);
    FrameCreate(c->frameId, STYLES_BUTTON, CTL_IME_CAND_CHILD_PREV, m.prevProc, nullptr, nullptr);
    // All ten entries are made up front, whatever the page size, so a new list never has to create
    // or destroy frames.
    for (int32_t code = CTL_IME_CAND_CHILD_CANDIDATE_FIRST; code < CTL_IME_CAND_CHILD_CANDIDATE_TERM; ++code)
        FrameCreate(c->frameId, STYLES_ENTRY, code, m.candidateProc, nullptr, nullptr);
    FrameCreate(c->frameId, 0, CTL_IME_CAND_CHILD_SCROLL, m.scrollProc, nullptr, nullptr);
    FrameCreate(c->frameId, STYLES_PAGE_TEXT, CTL_IME_CAND_CHILD_PAGE_TEXT, m.pageTextProc, nullptr, nullptr);
}

// Applies one list record to the children. Entry texts are read in order from one run of
// zero-terminated strings, so slots must be visited from 0 upwards.
void SetList(CtlImeCand* c, const FrameImeCandidatesMsg& msg) {
    const uint32_t vertical = msg.header[0], count = msg.header[1], firstLabel = msg.header[2];
    const int32_t selected = static_cast<int32_t>(msg.header[3]);
    const uint32_t pageStart = msg.header[4], pageSize = msg.header[5], curPageSize = msg.header[6];
    // The sum is taken in 64 bits: in 32 bits a page size of 0xFFFFFFFF would wrap to 1 and pass
    // the check.
    ASSERTMSG(CTL_IME_CAND_CHILD_CANDIDATE_FIRST + uint64_t{curPageSize} <= CTL_IME_CAND_CHILD_CANDIDATE_TERM,
              "(CHILD_CANDIDATE_FIRST + candidates.curPageSize) <= CHILD_CANDIDATE_TERM");
    ASSERTMSG(CTL_IME_CAND_CHILD_CANDIDATE_FIRST + uint64_t{pageSize} <= CTL_IME_CAND_CHILD_CANDIDATE_TERM,
              "(CHILD_CANDIDATE_FIRST + candidates.pageSize) <= CHILD_CANDIDATE_TERM");
    const bool hasSelection = selected != -1;
    const float labelWidth = vertical ? c->metrics.labelWidthVertical : c->metrics.labelWidthHorizontal;

    const auto* text = static_cast<const char16_t*>(msg.data);
    // Characters still unread in the record. Without a text block it starts at 0 and every
    // candidate reads as empty.
    uint32_t left = text ? MAX_CANDIDATE_CHARS : 0;
    for (uint32_t slot = 0; slot < ENTRY_SLOTS; ++slot) {
        FrameId entry = Child(*c, CTL_IME_CAND_CHILD_CANDIDATE_FIRST + static_cast<int32_t>(slot));
        const bool shown = slot < pageSize;
        FrameShow(entry, shown);
        if (!shown)
            continue;
        // On a short last page the slots past curPageSize stay visible but disabled and without
        // text. With 25 candidates in pages of 10, the third page enables slots 0 to 4 and leaves
        // 5 to 9 blank.
        FrameEnable(entry, slot < curPageSize);
        CtlSendMsg91Arg(entry, hasSelection ? 1 : 0);
        // The modulo keeps the label to one digit: with firstLabel 1, slot 8 shows 9 and slot 9
        // shows 0.
        CtlTextSelectableSetNumber(entry, static_cast<int32_t>((firstLabel + slot) % 10), labelWidth);
        std::u16string candidate;
        if (slot < curPageSize && left) {
            // The search stops at the record's end, so a string with no terminator is cut there.
            const char16_t* end = std::find(text, text + left, u'\0');
            candidate.assign(text, end);
            // Counts the terminator only if one was found. Otherwise used equals left, left drops
            // to 0 and the later slots get empty strings.
            const uint32_t used = static_cast<uint32_t>(end - text) + (end < text + left ? 1 : 0);
            text += used;
            left -= used;
        }
        FrameSendMsg(entry, CTL_TEXTSEL_MSG_SET_TEXT, slot < curPageSize ? const_cast<char16_t*>(candidate.c_str())
                                                                         : nullptr,
                     nullptr);
    }

    // Paging controls appear only while there is a selection: buttons for a horizontal list, the
    // bar for a vertical one.
    const bool buttons = !vertical && hasSelection, bar = vertical && hasSelection;
    FrameShow(Child(*c, CTL_IME_CAND_CHILD_NEXT), buttons);
    FrameShow(Child(*c, CTL_IME_CAND_CHILD_PREV), buttons);
    FrameShow(Child(*c, CTL_IME_CAND_CHILD_SCROLL), bar);
    FrameShow(Child(*c, CTL_IME_CAND_CHILD_PAGE_TEXT), !vertical);
    if (buttons) {
        // Next is enabled only if entries follow this page: with 25 candidates, 10 + 10 < 25 holds
        // on the second page, while 20 + 5 < 25 fails on the third. The 64-bit sum cannot wrap.
        FrameEnable(Child(*c, CTL_IME_CAND_CHILD_NEXT), uint64_t{pageStart} + curPageSize < count);
        FrameEnable(Child(*c, CTL_IME_CAND_CHILD_PREV), pageStart > 0);
    }
    if (bar) {
        FrameId scroll = Child(*c, CTL_IME_CAND_CHILD_SCROLL);
        // Positions are entry indexes from 0, so 25 candidates give 0 to 24. An empty list gives 0
        // to 0 instead of wrapping below zero.
        CtlScrollRange range{0, count ? static_cast<int32_t>(count - 1) : 0};
        // Range and page size go first, so the bar already has the new limits when the position
        // arrives.
        FrameSendMsg(scroll, CTL_SCROLL_MSG_SET_RANGE, &range, nullptr);
        CtlSendMsgArg(scroll, CTL_SCROLL_MSG_SET_PAGE_SIZE, pageSize);
        CtlSendMsgArg(scroll, CTL_SCROLL_MSG_SET_POS, pageStart);
    }
    if (!vertical) {
        // The input method's page size is outside input: an empty page counts as one.
        const uint32_t page = std::max(pageSize, 1u);
        // Large enough for two ten-digit numbers, the slash and the terminator, 22 characters in
        // all.
        char label[32];
        // With a selection the label counts entries: index 13 of 25 reads "14/25". Without one it
        // counts pages, rounding up: start 10, page size 10 and 25 entries give "2/3".
        if (hasSelection)
            std::snprintf(label, sizeof label, "%u/%u", static_cast<unsigned>(selected + 1), count);
        else
            std::snprintf(label, sizeof label, "%u/%u", pageStart / page + 1,
                          static_cast<unsigned>((uint64_t{count} + page - 1) / page));
        std::u16string wide(label, label + std::char_traits<char>::length(label));
        CtlTextSetText(Child(*c, CTL_IME_CAND_CHILD_PAGE_TEXT), wide.c_str());
    }

    // Turns the list index into a slot: selected 13 with pageStart 10 is slot 3. The subtraction
    // is signed and 64-bit, so a selection before the page gives a negative slot, which ends up as
    // -1.
    const int64_t slot = int64_t{selected} - pageStart;
    const int32_t highlighted = hasSelection && slot >= 0 && slot < curPageSize ? static_cast<int32_t>(slot) : -1;
    // Messages go out only when the slot changes, the old entry being deselected before the new
    // one is selected, so two entries are never left highlighted.
    if (highlighted != c->highlighted) {
        if (c->highlighted >= 0)
            CtlSendMsgNone(Child(*c, CTL_IME_CAND_CHILD_CANDIDATE_FIRST + c->highlighted), CTL_TEXTSEL_MSG_DESELECT);
        if (highlighted >= 0)
            CtlSendMsgNone(Child(*c, CTL_IME_CAND_CHILD_CANDIDATE_FIRST + highlighted), CTL_TEXTSEL_MSG_SELECT);
        c->highlighted = highlighted;
    }
    // Layout and MeasureAll branch on the direction, so a change of it asks for a new layout.
    if (vertical != c->vertical)
        FrameInvalidateLayout(c->frameId);
    c->pageStart = pageStart;
    c->vertical = vertical;
}

// Sorts by child code before acting, and drops notifications it has no use for. It leaves
// pageStart alone; that changes when the next list record reaches SetList.
void ChildNotify(CtlImeCand* c, const FrameNotifyMsg& n) {
    const int32_t code = n.childCode;
    if (code >= CTL_IME_CAND_CHILD_CANDIDATE_FIRST && code < CTL_IME_CAND_CHILD_CANDIDATE_TERM) {
        if (n.notifyId == CTL_TEXTSEL_NOTIFY_ACTIVATE) {
            // The command takes an index in the whole list: a click on slot 3 of a page starting
            // at 10 selects 13. The selection is sent before the close, while the candidates are
            // still open.
            CtlImeCommand(IME_CMD_SELECT, 0, c->pageStart + static_cast<uint32_t>(code - CTL_IME_CAND_CHILD_CANDIDATE_FIRST));
            CtlImeCommand(IME_CMD_CLOSE_CANDIDATES, 0, 0);
        }
        return;
    }
    if (n.notifyId == CTL_BTN_NOTIFY_CLICKED && code == CTL_IME_CAND_CHILD_NEXT) {
        ImeCandidatePageDown();
        return;
    }
    if (n.notifyId == CTL_BTN_NOTIFY_CLICKED && code == CTL_IME_CAND_CHILD_PREV) {
        ImeCandidatePageUp();
        return;
    }
    if (code != CTL_IME_CAND_CHILD_SCROLL)
        return;
    // Movement starts from the page the list last reported, not from the bar's own position.
    const int32_t start = static_cast<int32_t>(c->pageStart);
    const int32_t page = static_cast<int32_t>(CtlSendMsgGet(n.frameId, CTL_SCROLL_MSG_GET_PAGE_SIZE));
    int32_t pos;
    switch (n.notifyId) {
        case CTL_SCROLL_NOTIFY_LINE_DOWN: pos = start + 1; break;
        case CTL_SCROLL_NOTIFY_LINE_UP: pos = start - 1; break;
        // A page step is one less than the page size, so one entry stays in view: from start 10
        // with page size 5, down gives 14 and up gives 6.
        case CTL_SCROLL_NOTIFY_PAGE_DOWN: pos = start + page - 1; break;
        case CTL_SCROLL_NOTIFY_PAGE_UP: pos = start - page + 1; break;
        case CTL_SCROLL_NOTIFY_POSITION: pos = static_cast<int32_t>(reinterpret_cast<intptr_t>(n.data)); break;
        default: return;
    }
    // pos may be negative here, as with a line up from 0; going through intptr_t keeps its sign at
    // pointer width. The command then uses the position read back from the bar, so bar and input
    // method get the same value.
    CtlSendMsgArg(n.frameId, CTL_SCROLL_MSG_SET_POS, static_cast<uintptr_t>(static_cast<intptr_t>(pos)));
    pos = static_cast<int32_t>(CtlSendMsgGet(n.frameId, CTL_SCROLL_MSG_GET_POS));
    CtlImeCommand(IME_CMD_SELECT_PAGE, 0, static_cast<uint32_t>(pos));
}

struct Side {
    int32_t code;
    float gap;
};

// Places the side children from the right edge inwards, then gives the entries the width that is
// left.
void Layout(const CtlImeCand& c, const FrameLayoutMsg& msg) {
    const Side sides[4] = {{CTL_IME_CAND_CHILD_PAGE_TEXT, c.metrics.gapAfterPageText},
                           {CTL_IME_CAND_CHILD_NEXT, 0},
                           {CTL_IME_CAND_CHILD_PREV, c.metrics.gapAfterPrev},
                           {CTL_IME_CAND_CHILD_SCROLL, c.metrics.gapAfterScroll}};
    // x is the right edge of the free space. With width 200, a 30 wide page text and 20 wide
    // buttons, next starts at 144, prev at 124, and the entries may use 122 after the gaps of 6
    // and 2.
    float x = msg.width;
    for (const Side& side : sides) {
        FrameId child = Child(c, side.code);
        if (!FrameIsShown(child))
            continue;
        Coord2f size{};
        FrameMeasure(&size, child, Coord2f{x, msg.height});
        FrameSetRect(child, Coord2f{x - size.x, 0}, Coord2f{size.x, msg.height});
        x = std::max(0.0f, x - size.x - side.gap);
    }
    const float limit = x;
    // The vertical list is filled downwards from the frame's height: at height 60 with entries 20
    // high, slot 0 sits at y 40 and slot 1 at y 20.
    float left = 0, top = msg.height;
    for (int32_t code = CTL_IME_CAND_CHILD_CANDIDATE_FIRST; code < CTL_IME_CAND_CHILD_CANDIDATE_TERM; ++code) {
        FrameId entry = Child(c, code);
        if (!FrameIsShown(entry))
            continue;
        Coord2f size{};
        if (c.vertical) {
            FrameMeasure(&size, entry, Coord2f{limit, 0});
            FrameSetRect(entry, Coord2f{0, top - size.y}, Coord2f{limit, size.y});
            top -= size.y;
        } else {
            FrameMeasure(&size, entry, Coord2f{std::max(0.0f, limit - left), msg.height});
            // An entry gets no more than the remaining width, so the last ones shrink, down to 0,
            // instead of running under the side children.
            const float width = std::min(size.x, std::max(0.0f, limit - left));
            FrameSetRect(entry, Coord2f{left, 0}, Coord2f{width, msg.height});
            left += width;
        }
    }
}

// Adds up what Layout will place. The children and gaps counted here must match those in Layout,
// or the window would be sized for a different arrangement.
Coord2f MeasureAll(const CtlImeCand& c, float maxWidth) {
    Coord2f total{c.vertical ? c.metrics.minWidthVertical : 0, 0};
    for (int32_t code = CTL_IME_CAND_CHILD_CANDIDATE_FIRST; code < CTL_IME_CAND_CHILD_CANDIDATE_TERM; ++code) {
        FrameId entry = Child(c, code);
        if (!FrameIsShown(entry))
            continue;
        Coord2f size{};
        FrameMeasure(&size, entry, Coord2f{maxWidth, 0});
        if (c.vertical) {
            total.x = std::max(total.x, size.x);
            total.y += size.y;
        } else {
            total.x += size.x;
            total.y = std::max(total.y, size.y);
        }
    }
    const Side sides[4] = {{CTL_IME_CAND_CHILD_PAGE_TEXT, c.metrics.gapAfterPageText},
                           {CTL_IME_CAND_CHILD_NEXT, 0},
                           {CTL_IME_CAND_CHILD_PREV, c.metrics.gapAfterPrev},
                           {CTL_IME_CAND_CHILD_SCROLL, c.metrics.gapAfterScroll}};
    for (const Side& side : sides) {
        FrameId child = Child(c, side.code);
        if (!FrameIsShown(child))
            continue;
        Coord2f size{};
        // Side children add to the width but not to the height, which comes from the entries
        // alone. A maxWidth of 0 is passed on as 0, not reduced by the width used so far.
        FrameMeasure(&size, child, Coord2f{maxWidth > 0 ? std::max(0.0f, maxWidth - total.x) : 0, 0});
        total.x += side.gap + size.x;
    }
    return total;
}

}  // namespace

void CtlImeCommand(uint32_t command, uint32_t arg1, uint32_t arg2) {
    if (HGrDevice device = FrTickGetDevice())
        GrDeviceImeCommand(device, command, arg1, arg2);
}

uintptr_t CtlImeCandProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    // The messages in this first switch do not need an existing instance; the rest wait for the
    // check below it.
    switch (hdr->msgId) {
        case FRAME_MSG_CREATED: {
            ASSERTMSG(hdr->param && !*hdr->param, "!*hdr.param");
            auto* c = new CtlImeCand{self};
            *hdr->param = c;
            // Runs with the instance already stored, so messages that reach this proc while the
            // children are being made can find it.
            Created(c);
            return FrameCallBaseProc(hdr, data, result);
        }
        case FRAME_MSG_DESTROY:
            // Accepts a frame without an instance: deleting null does nothing, and the slot is
            // cleared only if there is one.
            delete static_cast<CtlImeCand*>(hdr->param ? *hdr->param : nullptr);
            if (hdr->param)
                *hdr->param = nullptr;
            return FrameCallBaseProc(hdr, data, result);
        case FRAME_MSG_PAINT: {
            const auto& paint = *static_cast<const FramePaintMsg*>(data);
            if (paint.layerMask & 1u)
                CtlDrawSolidQuad(self, paint.inner, COLOR_BACKGROUND, 0, nullptr);
            return FrameCallBaseProc(hdr, data, result);
        }
        default: break;
    }
    if (!hdr->param || !*hdr->param)
        return FrameCallBaseProc(hdr, data, result);
    auto* c = CtlInstanceGet<CtlImeCand>(hdr);
    switch (hdr->msgId) {
        case CTL_IME_CAND_MSG_SET_LIST:
            SetList(c, *static_cast<const FrameImeCandidatesMsg*>(data));
            return 0;
        case FRAME_MSG_CHILD_NOTIFY:
            ChildNotify(c, *static_cast<const FrameNotifyMsg*>(data));
            break;
        case FRAME_MSG_LAYOUT: Layout(*c, *static_cast<const FrameLayoutMsg*>(data)); break;
        case FRAME_MSG_MEASURE: {
            const auto& m = *static_cast<const FrameMeasureMsg*>(data);
            *m.size = MeasureAll(*c, m.width);
            // The size is complete here, so the base proc is not asked; layout and child
            // notifications do go on to it.
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
