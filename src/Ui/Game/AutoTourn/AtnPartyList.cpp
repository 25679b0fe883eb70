/*
 * Lists the parties of one tournament instance in a scroll view with column heads, or shows a text
 * when there are none. Setting the tournament or the mode only stores it; a refill message must
 * follow before new parties appear. A refill reads the tournament and its parties afresh, picks
 * the groups from the tournament's state, and lets AtnPartyPlace decide the order and pairing. The
 * placements then go one by one to category frames, which are created when their first party
 * arrives.
 */
#include <string>
#include <vector>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Controls/UiCtlDropMenu.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/AutoTourn/AtnMain.h"
#include "Ui/Services/UiTip.h"

namespace {

constexpr uint32_t TEXT_EMPTY_NO_STATE = 61758, TEXT_EMPTY = 61759;
constexpr uint32_t STATUS_NO_PAIR = 5;
constexpr uint32_t HEADER_TEXT_STYLE = 3;
constexpr uint32_t HEADER_MSG_TYPE = 84;  // data: the tournament type

// Header columns: child, label, tip, width (0: the rest).
struct AtnColumn {
    int32_t child;
    uint32_t label, tip;
    float width;
};
// Entry i describes child i + 1, since child 0 is the separator line. The code picks columns by
// index, so the order matters: index 1 is the name, whose width of 0 is never used because it is
// placed last.
constexpr AtnColumn kAtnColumns[] = {
    {1, 59851, 61752, 40}, {2, 59850, 61750, 0}, {3, 59853, 61751, 80}, {4, 59852, 61753, 80}, {5, 61754, 61755, 100},
};
constexpr int32_t HEADER_CHILD_LINE = 0, HEADER_CHILD_NAME = 2;
constexpr uint32_t HEADER_NAME_TYPE_1 = 59849, HEADER_TIP_TYPE_1 = 61749;

// The tip data size is in bytes and includes the terminator: a coded text of 5 units gives 12
// bytes.
void AtnSetTip(FrameId frame, uint32_t textId) {
    const char16_t* coded = TextEncodeId(textId);
    FrameSetTip(frame, 0, UiTipTextProc, const_cast<char16_t*>(coded),
                static_cast<uint32_t>((StrLen(coded) + 1) * sizeof(char16_t)));
    FrameSetTipPlacement(frame, 10, 3, Coord2f{0, 0});
}

class CAtnPartyListHeader : public CUiCtlInstance {
public:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    void OnCreate(void*) override {
        FrameCreate(m_frameId, 0, HEADER_CHILD_LINE, UiCtlSeparatorProc, nullptr, nullptr);
        for (const AtnColumn& c : kAtnColumns) {
            const FrameId text = FrameCreate(m_frameId, 0, c.child, CtlTextProc,
                                             const_cast<char16_t*>(TextEncodeId(c.label)), nullptr);
            CtlSendMsgArg(text, CTL_TEXT_MSG_SET_FONT_STYLE, HEADER_TEXT_STYLE);
            AtnSetTip(text, c.tip);
        }
    }

    // Types other than 1 go back to the table's label and tip, so a header can change type in
    // either direction.
    void SetType(uint32_t type) {
        const FrameId name = Child(HEADER_CHILD_NAME);
        CtlTextSetCodedText(name, TextEncodeId(type == 1 ? HEADER_NAME_TYPE_1 : kAtnColumns[1].label));
        AtnSetTip(name, type == 1 ? HEADER_TIP_TYPE_1 : kAtnColumns[1].tip);
    }

    // The line takes its strip at the bottom first, then the columns share the height above it.
    // The inset of 4, the gaps of 2 and the fixed widths match the layout of a party row, which
    // keeps the heads above their columns.
    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        FrameRect margins{0, 0, layout.width, layout.height};
        FramePlaceInMargins(Child(HEADER_CHILD_LINE), FRAME_MARGINS_BOTTOM | FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_CONSUME_HEIGHT,
                            &margins, nullptr);
        FrameMarginsShrink(4, FRAME_MARGINS_LEFT | FRAME_MARGINS_RIGHT, &margins);
        auto column = [&](const AtnColumn& c, uint32_t side) {
            FrameMarginsParams params{FrameMarginsParams::INPUT_FIXED_WIDTH, c.width, 0, 0, 0, 0, 0};
            FramePlaceInMargins(Child(c.child), side | FRAME_MARGINS_FULL_HEIGHT | FRAME_MARGINS_CONSUME_WIDTH, &margins,
                                &params);
            FrameMarginsShrink(2, side, &margins);
        };
        column(kAtnColumns[0], FRAME_MARGINS_LEFT);
        // Placed from the right edge inwards, so the last table entry ends up rightmost.
        for (int i : {4, 3, 2})
            column(kAtnColumns[i], FRAME_MARGINS_RIGHT);
        FramePlaceInMargins(Child(HEADER_CHILD_NAME), FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_FULL_HEIGHT, &margins,
                            nullptr);
    }

    void OnMeasure(void* data) override {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
        *measure.size = Coord2f{measure.width, FrameGetFontHeight(m_frameId) + 6};
    }
};

class CAtnPartyList : public CUiCtlInstance {
public:
    uint32_t m_instance = 0;
    // State of the tournament at the last refill. Category and FillGroup read it, so it must be
    // set before either runs.
    uint32_t m_state = 0;
    // Takes effect at the next refill.
    uint32_t m_mode = ATN_VIEW_MODE_PAIRS;
    uint32_t m_tournId = 0;

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    // The frame list is the page inside the scroll view, not a direct child of this frame.
    FrameId List() const { return CtlViewGetPage(Child(ATN_PARTIES_CHILD_VIEW)); }

    // Builds two views over the same area, one for the categories and one for the empty text. The
    // second starts hidden, and Refill later switches between them.
    void OnCreate(void*) override {
        const CtlViewPageDesc page{0, CtlFrameListProc, nullptr};
        const FrameId view = FrameCreate(m_frameId, 0x20000, ATN_PARTIES_CHILD_VIEW, UiCtlViewProc,
                                         const_cast<CtlViewPageDesc*>(&page), nullptr);
        FrameAddClass(view, UiCtlPanelProc, 0);
        CtlViewSetHeader(view, 0, AtnPartyListHeaderProc, nullptr);
        const CtlViewPageDesc emptyPage{0, CtlTextProc, nullptr};
        const FrameId empty = FrameCreate(m_frameId, 0, ATN_PARTIES_CHILD_EMPTY, UiCtlViewProc,
                                          const_cast<CtlViewPageDesc*>(&emptyPage), nullptr);
        FrameAddClass(empty, UiCtlPanelProc, 0);
        FrameShow(empty, 0);
    }

    // The group doubles as the item code, which is how an existing category is found again. A new
    // one is set up before it is returned, so its header and open state are in place when the
    // first party is added.
    FrameId Category(uint32_t group) {
        const FrameId list = List();
        if (const FrameId found = CtlFrameListGetItemFrameId(list, static_cast<int32_t>(group)))
            return found;
        const FrameId made = CtlFrameListAddItem(list, 0, static_cast<int32_t>(group), AtnPartyCategoryProc, nullptr);
        const AtnEntryData setup{group, m_state, ATN_POSITION_ALONE, nullptr};
        FrameSendMsg(made, ATN_CATEGORY_MSG_SETUP, const_cast<AtnEntryData*>(&setup), nullptr);
        return made;
    }

    // The entry points into the parties vector, which must stay unchanged while the messages are
    // sent. A group without placements never reaches Category and so gets no header.
    void FillGroup(const std::vector<AtnParty>& parties, uint32_t group, bool pairs) {
        for (const AtnPlacement& p : AtnPartyPlace(parties, group, pairs)) {
            const AtnEntryData entry{group, m_state, p.position, &parties[p.index]};
            FrameSendMsg(Category(group), ATN_CATEGORY_MSG_ADD, const_cast<AtnEntryData*>(&entry), nullptr);
        }
    }

    // Rebuilds the list from nothing. If the tournament is gone, the list stays empty and the
    // function returns before touching which of the two views is shown.
    void Refill() {
        CtlSendMsgNone(List(), CTL_FRAMELIST_MSG_CLEAR);
        AtnTournament t{};
        if (!m_tournId || !AtnTournamentGet(m_tournId, &t)) {
            LogMsgAnsi(LOG_TYPE_ERROR, "AutoTourn: the parties of tournament %u are asked for without it", m_tournId);
            return;
        }
        m_state = AtnTournamentGetState(t);
        const uint32_t count = AtnPartyCount(m_tournId, m_instance);
        std::vector<AtnParty> parties;
        for (uint32_t i = 0; i < count; ++i) {
            AtnParty party{};
            // Reading stops at the first party that cannot be had instead of skipping it.
            // Opponents are given as indexes, so a gap would shift the later parties and pair the
            // wrong ones.
            if (!AtnPartyGet(m_tournId, m_instance, i, &party))
                break;
            parties.push_back(party);
        }
        // The column heads are hidden without a state because the rows then show nothing but
        // names.
        CtlViewShowHeader(Child(ATN_PARTIES_CHILD_VIEW), !parties.empty() && m_state != ATN_STATE_NONE);
        if (!parties.empty()) {
            const bool pairs = m_mode == ATN_VIEW_MODE_PAIRS;
            // Without a state the parties form one plain group, whatever the mode. A running
            // tournament fills two groups: the active parties in group 1, then the whole list
            // again in group 2, so an active party appears twice. The remaining states use group 2
            // alone and follow the mode.
            switch (m_state) {
                case ATN_STATE_NONE: FillGroup(parties, 0, false); break;
                case ATN_STATE_NOT_STARTED: FillGroup(parties, 1, pairs); break;
                case ATN_STATE_RUNNING:
                    FillGroup(parties, 1, pairs);
                    FillGroup(parties, 2, false);
                    break;
                default: FillGroup(parties, 2, pairs); break;
            }
        }
        // Exactly one of the two views is visible after a refill.
        FrameShow(Child(ATN_PARTIES_CHILD_VIEW), !parties.empty());
        const FrameId empty = Child(ATN_PARTIES_CHILD_EMPTY);
        FrameShow(empty, parties.empty());
        if (parties.empty())
            CtlTextSetCodedText(CtlViewGetPage(empty),
                                TextEncodeId(m_state == ATN_STATE_NONE ? TEXT_EMPTY_NO_STATE : TEXT_EMPTY));
        FrameInvalidateLayout(m_frameId);
    }

    // Removes the old tournament's rows at once but does not read the new ones. If the tournament
    // cannot be found, the header keeps its former type.
    void Set(const AtnPartyListSet& set) {
        m_tournId = set.tournId;
        m_instance = set.instance;
        CtlSendMsgNone(List(), CTL_FRAMELIST_MSG_CLEAR);
        AtnTournament t{};
        if (AtnTournamentGet(m_tournId, &t))
            CtlSendMsgArg(CtlViewGetHeader(Child(ATN_PARTIES_CHILD_VIEW)), HEADER_MSG_TYPE, t.type);
    }

    // Both views get the whole area, including the hidden one, so either can be shown in the same
    // place.
    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        for (int32_t code : {ATN_PARTIES_CHILD_VIEW, ATN_PARTIES_CHILD_EMPTY}) {
            FrameRect margins{0, 0, layout.width, layout.height};
            FramePlaceInMargins(Child(code), FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_FULL_HEIGHT, &margins, nullptr);
        }
    }
};

}  // namespace

// Walks the parties once, writing pairs straight to the result and holding the others back.
// Opponents of 1, 0, -1, 4, 3 give parties 0 and 1 at positions 0 and 1, parties 3 and 4 at
// positions 2 and 3, and then party 2 at position 4. The example assumes active parties without
// the no-pair status.
std::vector<AtnPlacement> AtnPartyPlace(const std::vector<AtnParty>& parties, uint32_t group, bool pairs) {
    std::vector<AtnPlacement> out;
    const uint32_t count = static_cast<uint32_t>(parties.size());
    auto skipped = [&](uint32_t i) { return group == 1 && !parties[i].active; };
    if (!pairs) {
        for (uint32_t i = 0; i < count; ++i)
            if (!skipped(i))
                out.push_back({i, ATN_POSITION_ALONE});
        return out;
    }
    // Marks the parties already used in a pair, so the walk passes over the second one when it
    // reaches it.
    std::vector<bool> placed(count, false);
    std::vector<uint32_t> alone;
    uint32_t band = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (placed[i] || skipped(i))
            continue;
        const int32_t opp = parties[i].opponent;
        // -1 is the ordinary value for no opponent and is not logged, unlike the other unusable
        // values below.
        if (opp == -1) {
            alone.push_back(i);
            continue;
        }
        // An opponent the instance does not hold, or the party itself, leaves it alone.
        if (opp < 0 || static_cast<uint32_t>(opp) >= count || static_cast<uint32_t>(opp) == i) {
            LogMsgAnsi(LOG_TYPE_ERROR, "AutoTourn: party %u names opponent %d, which is not there", i, opp);
            alone.push_back(i);
            continue;
        }
        // The checks above leave an index from 0 to count - 1 that differs from i, so this access
        // stays inside the vector.
        const AtnParty& other = parties[static_cast<uint32_t>(opp)];
        // An opponent left out of the group leaves the party alone there too.
        const bool mutual = other.opponent == static_cast<int32_t>(i) && !placed[static_cast<uint32_t>(opp)] &&
                            !skipped(static_cast<uint32_t>(opp));
        // Two opponents that both have the no-pair status are listed alone; if just one has it
        // they still form a pair. The test is symmetric, so when it fails for the first party it
        // also fails for the second, and both end up alone.
        if (mutual && !(parties[i].status == STATUS_NO_PAIR && other.status == STATUS_NO_PAIR)) {
            out.push_back({i, band});
            out.push_back({static_cast<uint32_t>(opp), band + 1});
            placed[i] = placed[static_cast<uint32_t>(opp)] = true;
            // Toggles between 0 and 2, so neighbouring pairs get different band colours: a third
            // pair is back at 0.
            band = band == 0 ? 2 : 0;
        } else {
            alone.push_back(i);
        }
    }
    // Added after the pairs, in index order, so that no single row comes between two bands.
    for (uint32_t i : alone)
        out.push_back({i, ATN_POSITION_ALONE});
    return out;
}

uintptr_t AtnPartyListHeaderProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        // The type travels in the data pointer itself, so 0 is a valid value and there is no null
        // check.
        case HEADER_MSG_TYPE:
            UiCtlInstanceGet<CAtnPartyListHeader>(hdr)->SetType(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)));
            return 0;
        default: break;
    }
    return UiCtlInstanceProc<CAtnPartyListHeader>(hdr, data, result);
}

uintptr_t AtnPartyListProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        case ATN_PARTIES_MSG_REFILL: UiCtlInstanceGet<CAtnPartyList>(hdr)->Refill(); return 0;
        case ATN_PARTIES_MSG_SET:
            if (data)
                UiCtlInstanceGet<CAtnPartyList>(hdr)->Set(*static_cast<const AtnPartyListSet*>(data));
            return 0;
        // Any value other than the list mode counts as pairs. The rows on screen keep their old
        // arrangement until a refill.
        case ATN_PARTIES_MSG_MODE:
            UiCtlInstanceGet<CAtnPartyList>(hdr)->m_mode =
                reinterpret_cast<uintptr_t>(data) == ATN_VIEW_MODE_LIST ? ATN_VIEW_MODE_LIST : ATN_VIEW_MODE_PAIRS;
            return 0;
        default: break;
    }
    return UiCtlInstanceProc<CAtnPartyList>(hdr, data, result);
}
