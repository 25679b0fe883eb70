/*
 * Shows one group of a tournament's parties as a header that can be collapsed above a list of
 * rows. The category is first set up with a group and state, which pick the header text and the
 * saved open state, and then receives one add message per party. An add creates a row and passes
 * the same entry data on to it, and the row turns that data into texts, colour and band position.
 * Collapsing hides the row list and stores the choice as a preference flag, so the next setup of
 * that group starts the same way.
 */
#include <cstdio>
#include <iterator>
#include <string>

#include "Base/Os/Assert.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Text/TextApi.h"
#include "Pref/PrApi.h"
#include "Ui/Controls/UiCtlGroupHeader.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStacked.h"
#include "Ui/Controls/UiCtlStdInt.h"
#include "Ui/Game/AutoTourn/AtnMain.h"
#include "Ui/UiOps.h"

namespace {

constexpr uint32_t TEXT_GROUP_1 = 73507, TEXT_GROUP_2_RUNNING = 73509, TEXT_GROUP_2 = 73508;
constexpr uint32_t TEXT_TAGGED = 2654, TEXT_LITERAL = 8, TEXT_NUMBERED = 61757, TEXT_NAMED = 64873;
constexpr uint32_t TEXT_NUMBER = 4, TEXT_NO_RATING = 63455, TEXT_RECORD = 59857, TEXT_POINTS = 59855;
constexpr uint32_t TEXT_NONE = 100298;
constexpr uint32_t COLOR_NORMAL = 0xFFF0F0F0, COLOR_DONE = 0xFFA0A0A0;
constexpr uint32_t HEADER_STYLES = 0x300, ENTRIES_STYLES = 0x4200;
constexpr uint32_t NAME_STYLES = 0xa0000, COLUMN_STYLES = 0xa4000;
constexpr uint32_t BAND_FLAGS = 0x20003E0;

// Status texts of statuses 1..13 (11 has none).
constexpr uint32_t kAtnStatusText[14] = {TEXT_NONE, 61760, 61761, 61762, 61763, 63121, 63126,
                                         61764,     61765, 63123, 63122, TEXT_NONE, 63125, 63247};

// Status 0, status 11 and any value from 14 up give the same fallback text, so an unknown status
// cannot read past the table.
uint32_t AtnStatusText(uint32_t status) {
    return status < std::size(kAtnStatusText) ? kAtnStatusText[status] : TEXT_NONE;
}

// ---- Entry ----

class CAtnPartyEntry : public CUiCtlInstance {
public:
    // 5 lies outside the positions 0 to 4, so a row that has not been filled gets no pair insets
    // and draws no band.
    uint32_t m_position = 5;

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    void OnCreate(void*) override {
        FrameCreate(m_frameId, NAME_STYLES, ATN_ENTRY_CHILD_NAME, CtlTextProc, nullptr, nullptr);
        for (int32_t code = ATN_ENTRY_CHILD_RATING; code <= ATN_ENTRY_CHILD_STATUS; ++code)
            FrameCreate(m_frameId, COLUMN_STYLES, code, CtlTextProc, nullptr, nullptr);
    }

    // Needs a party. The row does not keep the party pointer: it turns the party into child texts
    // here and holds on to the position alone, so a changed party needs a new fill.
    void Fill(const AtnEntryData& e) {
        ASSERTMSG(e.party, "party");
        const AtnParty& p = *e.party;
        m_position = e.position;
        // A null tag and an empty tag both count as no tag, which gives the name by itself.
        std::u16string name = p.tag && p.tag[0]
                                  ? TextEncode(TEXT_TAGGED, TEXT_PARAM_LIT1, p.name, TEXT_PARAM_LIT2, p.tag, TEXT_PARAM_END)
                                  : TextEncode(TEXT_LITERAL, TEXT_PARAM_LIT1, p.name, TEXT_PARAM_END);
        // The coded name is wrapped a second time. A nonzero number wins over the state; without a
        // number the wrapping depends on the tournament having a state, and with neither the name
        // stays as built above.
        if (p.number)
            name = TextEncode(TEXT_NUMBERED, TEXT_PARAM_CODED1, name.c_str(), TEXT_PARAM_NUM1, p.number, TEXT_PARAM_END);
        else if (e.state != ATN_STATE_NONE)
            name = TextEncode(TEXT_NAMED, TEXT_PARAM_CODED1, name.c_str(), TEXT_PARAM_END);
        CtlTextSetCodedText(Child(ATN_ENTRY_CHILD_NAME), name.c_str());
        // The grey applies to group 2 while the tournament runs. In other states group 2 keeps the
        // normal colour.
        const uint32_t color = e.state == ATN_STATE_RUNNING && e.group == 2 ? COLOR_DONE : COLOR_NORMAL;
        for (int32_t code = ATN_ENTRY_CHILD_NAME; code <= ATN_ENTRY_CHILD_STATUS; ++code)
            FrameSendMsg(Child(code), CTL_TEXT_MSG_SET_COLOR, const_cast<uint32_t*>(&color), nullptr);
        // Without a tournament state just the name is shown; the four columns are hidden and their
        // texts are left as they were.
        const bool columns = e.state != ATN_STATE_NONE;
        for (int32_t code = ATN_ENTRY_CHILD_RATING; code <= ATN_ENTRY_CHILD_STATUS; ++code)
            FrameShow(Child(code), columns);
        if (columns) {
            // Group 1 reads the B numbers and the other groups the A numbers, so a party listed in
            // both groups of a running tournament can show different figures in each.
            const uint32_t* stats = e.group == 1 ? p.statsB : p.statsA;
            const uint32_t* extra = e.group == 1 ? p.extraB : p.extraA;
            CtlTextSetCodedText(Child(ATN_ENTRY_CHILD_RATING),
                                p.rating ? TextEncode(TEXT_NUMBER, TEXT_PARAM_NUM1, p.rating, TEXT_PARAM_END)
                                         : TextEncodeId(TEXT_NO_RATING));
            // The first number is a sum of two counters: stats of 5, 2, 1, 3 are shown as 8, 2 and
            // 1.
            CtlTextSetCodedText(Child(ATN_ENTRY_CHILD_RECORD),
                                TextEncode(TEXT_RECORD, TEXT_PARAM_NUM1, stats[0] + stats[3], TEXT_PARAM_NUM2, stats[1],
                                           TEXT_PARAM_NUM3, stats[2], TEXT_PARAM_END));
            // Three digits at most: a larger number shows its first three.
            char digits[16];
            // Zero padding guarantees three characters to copy: 7 becomes 007, and 1234 is cut to
            // 123. The result is passed as literal text so that the leading zeros survive. A
            // 32-bit number has at most ten digits and fits the buffer.
            std::snprintf(digits, sizeof digits, "%03u", extra[1]);
            const char16_t three[4] = {static_cast<char16_t>(digits[0]), static_cast<char16_t>(digits[1]),
                                       static_cast<char16_t>(digits[2]), 0};
            CtlTextSetCodedText(Child(ATN_ENTRY_CHILD_POINTS), TextEncode(TEXT_POINTS, TEXT_PARAM_NUM1, extra[0],
                                                                          TEXT_PARAM_LIT1, three, TEXT_PARAM_END));
            CtlTextSetCodedText(Child(ATN_ENTRY_CHILD_STATUS), TextEncodeId(AtnStatusText(p.status)));
        }
        // The new position can change the insets, so the row has to be laid out again.
        FrameInvalidateLayout(m_frameId);
    }

    // Rows outside a pair leave the result untouched. The two rows of a pair put their 4 units in
    // different slots, so the position must be set before the layout asks for insets.
    void OnGetInsets(void* result) override {
        if (m_position > 3)
            return;
        const bool first = m_position == 0 || m_position == 2;
        UiCtlSetInsets(result, 11, first ? 4 : 0, 0, first ? 0 : 4);
    }

    // The second row of a pair and rows standing alone draw nothing. With the row's top edge y1 at
    // 132 the band runs from 68 to 132, which covers this row and the one below it. This holds
    // because the placement puts the second party directly after the first.
    void OnPaint(void* data) override {
        const auto& paint = *static_cast<const FramePaintMsg*>(data);
        if (!(paint.layerMask & 1) || (m_position != 0 && m_position != 2))
            return;
        // The first entry of a pair draws the band behind both: two entries tall, downward.
        const FrameRect band{paint.outer.x0 + 4, paint.outer.y1 - 2 * ATN_ENTRY_HEIGHT, paint.outer.x1 - 4,
                             paint.outer.y1};
        FrameAddContentColor(m_frameId, band, m_position == 0 ? ATN_BAND_FIRST : ATN_BAND_SECOND, BAND_FLAGS, 0,
                             nullptr);
    }

    // The columns eat into the margins in turn, so the order of the calls sets the order on
    // screen. At a width of 500 the rating takes 4 to 44, the status 396 to 496, the record 314 to
    // 394 and the points 232 to 312, and the name is left with 46 to 230. The widths repeat those
    // of the list header's column table; change both together.
    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        FrameRect margins{4, 4, layout.width - 4, layout.height - 4};
        auto column = [&](int32_t code, float width, uint32_t side) {
            FrameMarginsParams params{FrameMarginsParams::INPUT_FIXED_WIDTH, width, 0, 0, 0, 0, 0};
            FramePlaceInMargins(Child(code), side | FRAME_MARGINS_FULL_HEIGHT | FRAME_MARGINS_CONSUME_WIDTH, &margins,
                                &params);
            FrameMarginsShrink(2, side, &margins);
        };
        column(ATN_ENTRY_CHILD_RATING, 40, FRAME_MARGINS_LEFT);
        column(ATN_ENTRY_CHILD_STATUS, 100, FRAME_MARGINS_RIGHT);
        column(ATN_ENTRY_CHILD_RECORD, 80, FRAME_MARGINS_RIGHT);
        column(ATN_ENTRY_CHILD_POINTS, 80, FRAME_MARGINS_RIGHT);
        // Comes last because it takes whatever width the fixed columns left over.
        FramePlaceInMargins(Child(ATN_ENTRY_CHILD_NAME), FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_FULL_HEIGHT, &margins,
                            nullptr);
    }

    // The height is fixed whatever the texts hold; the band in OnPaint is computed from the same
    // constant.
    void OnMeasure(void* data) override {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
        *measure.size = Coord2f{measure.width, ATN_ENTRY_HEIGHT};
    }
};

// ---- Category ----

class CAtnPartyCategory : public CUiCtlStacked {
public:
    // 3 is none of the groups 0 to 2 that the party list uses; Setup replaces it.
    uint32_t m_group = 3;
    // Number of rows added since the last clear, and also the item code of the next row.
    uint32_t m_count = 0;

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    FrameId Entries() const { return Child(ATN_CATEGORY_CHILD_ENTRIES); }

    // The group 1 text is a starting value: Setup replaces it for the other named groups, or hides
    // the header for group 0.
    void OnCreate(void*) override {
        FrameCreate(m_frameId, HEADER_STYLES, ATN_CATEGORY_CHILD_HEADER, UiCtlGroupHeaderProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_GROUP_1)), nullptr);
        FrameCreate(m_frameId, ENTRIES_STYLES, ATN_CATEGORY_CHILD_ENTRIES, CtlFrameListProc, nullptr, nullptr);
    }

    // Groups other than 1 share the second flag, so callers must keep group 0 away from here.
    static uint32_t PrefFlag(uint32_t group) {
        return group == 1 ? PREF_FLAG_AUTO_TOURN_COLLAPSE_1 : PREF_FLAG_AUTO_TOURN_COLLAPSE_2;
    }

    // Group 0 has no header and therefore no way to collapse, so its rows are shown whatever the
    // preferences say. Rows already added are kept.
    void Setup(uint32_t group, uint32_t state) {
        m_group = group;
        const FrameId header = Child(ATN_CATEGORY_CHILD_HEADER);
        if (group == 0) {
            FrameShow(header, 0);
            FrameShow(Entries(), 1);
        } else {
            const uint32_t text = group == 1 ? TEXT_GROUP_1 : state == ATN_STATE_RUNNING ? TEXT_GROUP_2_RUNNING : TEXT_GROUP_2;
            FrameSendMsg(header, UI_GROUP_HEADER_MSG_SET_NAME, const_cast<char16_t*>(TextEncodeId(text)), nullptr);
            // The flag stores collapsed, not open: 0, the unset value, means the rows are visible.
            const bool open = UiGetOps()->prefFlag(PrefFlag(group)) == 0;
            CtlSendMsgArg(header, UI_GROUP_HEADER_MSG_SET_OPEN, open);
            FrameShow(header, 1);
            FrameShow(Entries(), open);
        }
        FrameInvalidateLayout(m_frameId);
    }

    // Rows appear in the order of the add messages, so the two parties of a pair must be added one
    // right after the other.
    void Add(const AtnEntryData& e) {
        const FrameId entry = CtlFrameListAddItem(Entries(), 0, static_cast<int32_t>(m_count), AtnPartyEntryProc, nullptr);
        FrameSendMsg(entry, ATN_ENTRY_MSG_FILL, const_cast<AtnEntryData*>(&e), nullptr);
        ++m_count;
    }

    // The count restarts with the emptied list, so the item codes begin at 0 again.
    void Clear() {
        CtlSendMsgNone(Entries(), CTL_FRAMELIST_MSG_CLEAR);
        m_count = 0;
    }

    // The header reports its new state in the data pointer, where null means closed. The flag is
    // saved inverted, the own layout is updated, and then the parent's is invalidated because the
    // height of this category has changed.
    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        if (n.childCode != ATN_CATEGORY_CHILD_HEADER || n.notifyId != UI_GROUP_HEADER_NOTIFY_TOGGLED || m_group == 0)
            return;
        const bool open = n.data != nullptr;
        UiGetOps()->prefSetFlag(PrefFlag(m_group), open ? 0 : 1);
        FrameShow(Entries(), open);
        FrameUpdateLayout(m_frameId);
        FrameInvalidateLayout(FrameGetParent(m_frameId));
    }

    // Serves both measuring and placing, so the two passes cannot disagree on the order of the
    // rows. A hidden child is skipped and takes no height: a collapsed category is as tall as its
    // header. The sum is built up while measuring; a placing pass returns 0.
    float Stack(float width, float height, bool measureOnly) override {
        FrameRect margins{0, 0, width, height};
        Coord2f occupied{};
        constexpr uint32_t ROW = FRAME_MARGINS_TOP | FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_CONSUME_HEIGHT;
        for (int32_t code : {ATN_CATEGORY_CHILD_HEADER, ATN_CATEGORY_CHILD_ENTRIES}) {
            const FrameId child = Child(code);
            if (!FrameIsShown(child))
                continue;
            if (measureOnly)
                FrameMeasureInMargins(child, ROW, &margins, &occupied, nullptr);
            else
                FramePlaceInMargins(child, ROW, &margins, nullptr);
        }
        return occupied.y;
    }
};

}  // namespace

// A fill without data is ignored, while data without a party trips the assertion in Fill.
uintptr_t AtnPartyEntryProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        case ATN_ENTRY_MSG_FILL:
            if (data)
                UiCtlInstanceGet<CAtnPartyEntry>(hdr)->Fill(*static_cast<const AtnEntryData*>(data));
            return 0;
        default: break;
    }
    return UiCtlInstanceProc<CAtnPartyEntry>(hdr, data, result);
}

uintptr_t AtnPartyCategoryProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        case ATN_CATEGORY_MSG_ADD:
            if (data)
                UiCtlInstanceGet<CAtnPartyCategory>(hdr)->Add(*static_cast<const AtnEntryData*>(data));
            return 0;
        case ATN_CATEGORY_MSG_CLEAR: UiCtlInstanceGet<CAtnPartyCategory>(hdr)->Clear(); return 0;
        // Reads just the group and the state, so the sender may leave the party null.
        case ATN_CATEGORY_MSG_SETUP:
            if (data) {
                const auto& e = *static_cast<const AtnEntryData*>(data);
                UiCtlInstanceGet<CAtnPartyCategory>(hdr)->Setup(e.group, e.state);
            }
            return 0;
        default: break;
    }
    return UiCtlInstanceProc<CAtnPartyCategory>(hdr, data, result);
}
