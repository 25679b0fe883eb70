/*
 * Shows the mission client's tournaments as a sorted, selectable list with a detail panel above
 * it. A refill matches the list's items against the client's records, using the tournament id as
 * each item's child code. Marking is a separate message that adds or removes the sign that the
 * player takes part; since a refill creates new items unmarked, it has to follow the refill. Items
 * report mouse presses upwards instead of selecting themselves, and the panel turns the list's
 * notifications into a stored selection, an updated detail panel and a notification to its own
 * parent.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextSelectable.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Msn/MsnApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/AutoTourn/AtnMain.h"
#include "Ui/Game/Controls/GmCtlSelection.h"

namespace {

constexpr uint32_t TEXT_ITEM = 61756, TEXT_TAKES_PART = 65453;
constexpr uint32_t ITEM_TEXT_STYLES = 0x20300, LIST_STYLES = 0x18000;
constexpr uint32_t COLOR_NORMAL = 0xFFF0F0F0, COLOR_SELECTED = 0xFFFFEAB8;
constexpr uint32_t MARK_TEXT_STYLE = 2;
constexpr uint32_t ITEM_NOTIFY_DOUBLE_CLICK = 10;

// Packs a number into the pointer-sized data argument of a notification; the receiver casts it
// back and must not dereference it.
void* AtnListWord(uintptr_t value) {
    return reinterpret_cast<void*>(value);
}

// True when item a goes after item b: by start time, then by id; a tournament the mission
// client no longer holds goes last.
bool AtnTournamentCompare(FrameId a, FrameId b) {
    AtnTournament ta{}, tb{};
    const bool hasA = AtnTournamentGet(static_cast<uint32_t>(FrameGetChildCode(a)), &ta);
    const bool hasB = AtnTournamentGet(static_cast<uint32_t>(FrameGetChildCode(b)), &tb);
    // Settled first, so that start times are compared just when both tournaments are held or both
    // are missing.
    if (hasA != hasB)
        return !hasA;
    if (ta.start != tb.start)
        return ta.start > tb.start;
    // Ids break ties: with equal starts, item 9 goes after item 7. An item compared with itself
    // gives false, as a strict order needs.
    return FrameGetChildCode(a) > FrameGetChildCode(b);
}

// ---- Item ----

class CAtnTournamentItem : public CUiCtlInstance {
public:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    // The selection frame covers the same area as the text, so its depth is set explicitly. Look
    // comes last because it sends messages to both children.
    void OnCreate(void*) override {
        FrameCreate(m_frameId, ITEM_TEXT_STYLES, ATN_ITEM_CHILD_TEXT, CtlTextProc, nullptr, nullptr);
        FrameCreate(m_frameId, 0, ATN_ITEM_CHILD_SELECTION, GmCtlSelectionProc, nullptr, nullptr);
        FrameSetDepth(Child(ATN_ITEM_CHILD_SELECTION), -1);
        Look(false);
    }

    // Writes the name and the start date from the record passed in, without a lookup. Refill calls
    // it for old items as well as new ones, so a changed name or date reaches the screen.
    void Fill(const AtnTournament& tourn) {
        const std::u16string date(ConstTimeFormatDateTime(TimeToFileTime(tourn.start), false));
        const std::u16string name(TextEncodeId(tourn.nameText));
        CtlTextSetCodedText(Child(ATN_ITEM_CHILD_TEXT), TextEncode(TEXT_ITEM, TEXT_PARAM_CODED1, name.c_str(),
                                                                   TEXT_PARAM_CODED2, date.c_str(), TEXT_PARAM_END));
    }

    // The existence of the mark child is the state itself; there is no separate flag. Repeating
    // the same value does nothing, and a real change asks for a new layout because the mark takes
    // width from the text.
    void Mark(bool takesPart) {
        const FrameId mark = Child(ATN_ITEM_CHILD_MARK);
        if (takesPart && !mark) {
            const FrameId made = FrameCreate(m_frameId, ITEM_TEXT_STYLES, ATN_ITEM_CHILD_MARK, CtlTextProc,
                                             const_cast<char16_t*>(TextEncodeId(TEXT_TAKES_PART)), nullptr);
            CtlSendMsgArg(made, CTL_TEXT_MSG_SET_FONT_STYLE, MARK_TEXT_STYLE);
            FrameInvalidateLayout(m_frameId);
        } else if (!takesPart && mark) {
            FrameDestroy(mark);
            FrameInvalidateLayout(m_frameId);
        }
    }

    // The colour is passed by address and the selected state by value. The address is that of a
    // local, good just for the duration of the send.
    void Look(bool selected) {
        const uint32_t color = selected ? COLOR_SELECTED : COLOR_NORMAL;
        FrameSendMsg(Child(ATN_ITEM_CHILD_TEXT), CTL_TEXT_MSG_SET_COLOR, const_cast<uint32_t*>(&color), nullptr);
        CtlSendMsgArg(Child(ATN_ITEM_CHILD_SELECTION), GM_CTL_SELECTION_MSG_SELECT, selected ? 1 : 0);
    }

    // Reacts to button 0 alone. Bit 0 of the flags turns the press into a double-click notice;
    // otherwise the item asks to be selected, and its look changes later through messages 84 and
    // 85.
    void OnMouseDown(void* data) override {
        const auto& mouse = *static_cast<const FrameMouseMsg*>(data);
        if (mouse.button != 0)
            return;
        FrameNotifyParent(m_frameId, (mouse.flags & 1) ? ITEM_NOTIFY_DOUBLE_CLICK : CTL_TEXTSEL_NOTIFY_SELECT_REQUEST,
                          nullptr, nullptr);
    }

    void OnMouseHover(void* data) override {
        FrameSendMsg(Child(ATN_ITEM_CHILD_SELECTION), GM_CTL_SELECTION_MSG_HOVER, data, nullptr);
    }

    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        // The selection frame is inset by 2 above and below, the content by 4 on all sides. An
        // item 200 wide and 30 high gets a selection 26 high and a content area of 192 by 22.
        FrameRect margins{0, 2, layout.width, layout.height - 2};
        FrameRect full = margins;
        FramePlaceInMargins(Child(ATN_ITEM_CHILD_SELECTION), FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_FULL_HEIGHT, &full,
                            nullptr);
        margins = FrameRect{4, 4, layout.width - 4, layout.height - 4};
        // The mark must be placed before the text: it consumes width at the right, and the text
        // then fills what is left after a gap of 2.
        if (const FrameId mark = Child(ATN_ITEM_CHILD_MARK)) {
            FramePlaceInMargins(mark, FRAME_MARGINS_RIGHT | FRAME_MARGINS_FULL_HEIGHT | FRAME_MARGINS_CONSUME_WIDTH,
                                &margins, nullptr);
            FrameMarginsShrink(2, FRAME_MARGINS_RIGHT, &margins);
        }
        FramePlaceInMargins(Child(ATN_ITEM_CHILD_TEXT), FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_FULL_HEIGHT, &margins,
                            nullptr);
    }

    // Accepts the offered width and asks for a fixed height, so a longer name does not make a row
    // taller.
    void OnMeasure(void* data) override {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
        *measure.size = Coord2f{measure.width, ATN_ITEM_HEIGHT};
    }
};

// ---- List panel ----

class CAtnTournamentList : public CUiCtlInstance {
public:
    // Id of the selected tournament, or 0 for none.
    uint32_t m_selected = 0;

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    // The frame list is the page inside the view, not the view child itself, so list messages have
    // to go to this frame.
    FrameId List() const { return CtlViewGetPage(Child(ATN_LIST_CHILD_LIST)); }
    FrameId Detail() const { return Child(ATN_LIST_CHILD_DETAIL); }

    void OnCreate(void*) override {
        FrameCreate(m_frameId, 0, ATN_LIST_CHILD_DETAIL, AtnTournamentDetailProc, nullptr, nullptr);
        const CtlViewPageDesc page{LIST_STYLES, CtlFrameListSelectProc, nullptr};
        const FrameId view = FrameCreate(m_frameId, 0, ATN_LIST_CHILD_LIST, UiCtlViewProc,
                                         const_cast<CtlViewPageDesc*>(&page), nullptr);
        FrameAddClass(view, UiCtlPanelProc, 0);
        // Installed at creation so that the sort message at the end of Refill finds the comparison
        // in place.
        FrameSendMsg(List(), CTL_FRAMELIST_MSG_SET_SORT_HANDLER, reinterpret_cast<void*>(&AtnTournamentCompare),
                     nullptr);
    }

    // Takes a snapshot of the ids in list order, which lets Refill remove items while it loops
    // over the result.
    std::vector<int32_t> ItemCodes() const {
        std::vector<int32_t> codes;
        FrameId item = 0;
        int32_t code = 0;
        CtlFrameListGetRelativeItem(List(), CTL_FRAMELIST_REL_FIRST, 0, &item, &code);
        while (item) {
            codes.push_back(code);
            FrameId next = 0;
            // The old code is passed by value as the anchor and then overwritten with the code of
            // the next item. Next is reset to 0 on each turn, which ends the loop after the last
            // item.
            CtlFrameListGetRelativeItem(List(), CTL_FRAMELIST_REL_AFTER, code, &next, &code);
            item = next;
        }
        return codes;
    }

    // Updates the list in place rather than rebuilding it, so items that stay keep their frames
    // and marks. With ids 3, 5, 8 shown and 3, 8, 9 held, 5 is removed, 9 is added, and 3 and 8
    // are filled again.
    void Refill() {
        const FrameId list = List();
        if (!MissionCliTournamentCount()) {
            CtlSendMsgNone(list, CTL_FRAMELIST_MSG_CLEAR);
            return;
        }
        // Taken before any change, because it serves both to find items to remove and to tell
        // later whether the list was empty at the start.
        const std::vector<int32_t> shown = ItemCodes();
        std::vector<AtnTournament> tourns;
        uint32_t cursor = 0;
        while (const MsnTournament* rec = MissionCliTournamentNext(&cursor)) {
            // Id 0 stands for no tournament in this panel, so such a record could not be selected.
            if (!rec->index) {
                LogMsgAnsi(LOG_TYPE_ERROR, "AutoTourn: a tournament without an id is left out");
                continue;
            }
            tourns.push_back(AtnTournamentFrom(*rec));
        }
        // The binary search below needs the records in order of id; the order on screen comes from
        // the list's own sort.
        std::sort(tourns.begin(), tourns.end(), [](const AtnTournament& a, const AtnTournament& b) { return a.id < b.id; });
        for (int32_t code : shown) {
            const auto it = std::lower_bound(tourns.begin(), tourns.end(), static_cast<uint32_t>(code),
                                             [](const AtnTournament& t, uint32_t id) { return t.id < id; });
            if (it == tourns.end() || it->id != static_cast<uint32_t>(code))
                CtlSendMsgArg(list, CTL_FRAMELIST_MSG_REMOVE_ITEM, static_cast<uintptr_t>(code));
        }
        for (const AtnTournament& tourn : tourns) {
            const int32_t code = static_cast<int32_t>(tourn.id);
            FrameId item = CtlFrameListGetItemFrameId(list, code);
            if (!item)
                item = CtlFrameListAddItem(list, 0, code, AtnTournamentItemProc, nullptr);
            FrameSendMsg(item, ATN_ITEM_MSG_FILL, const_cast<AtnTournament*>(&tourn), nullptr);
        }
        // Runs after the additions and also on refills without any, since a known tournament's
        // start time may have changed.
        CtlSendMsgNone(list, CTL_FRAMELIST_MSG_SORT);
        // Picks the first item after sorting, the earliest start, but just when the list was empty
        // before. Later refills thus leave the user's choice alone.
        if (shown.empty() && !tourns.empty()) {
            FrameId first = 0;
            int32_t code = 0;
            CtlFrameListGetRelativeItem(list, CTL_FRAMELIST_REL_FIRST, 0, &first, &code);
            if (first)
                CtlSendMsgArg(list, CTL_FRAMELIST_MSG_SET_SELECTION, static_cast<uintptr_t>(code));
        }
        // The selection above can set off a notification to the parent, so the panel's frame is
        // tested before its child gets a message. The refresh is needed even with the same
        // selection, as the record may have changed.
        if (FrameIsValid(m_frameId))
            CtlSendMsgNone(Detail(), ATN_DETAIL_MSG_REFRESH);
    }

    // A player instance other than 0 means the player takes part. The ids are read from the list,
    // so items of every start time are covered, scrolled into view or not.
    void Mark() {
        for (int32_t code : ItemCodes())
            CtlSendMsgArg(CtlFrameListGetItemFrameId(List(), code), ATN_ITEM_MSG_MARK,
                          MissionCliTournamentGetPlayerInstance(static_cast<uint32_t>(code)) != 0);
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        if (n.childCode != ATN_LIST_CHILD_LIST)
            return;
        if (n.notifyId == CTL_FRAMELIST_NOTIFY_ITEM && n.data) {
            // Here the data points to a record from the item. A double click goes on to the parent
            // as an activation without an id.
            if (static_cast<const CtlFrameListItemNotify*>(n.data)->notifyId == ITEM_NOTIFY_DOUBLE_CLICK)
                FrameNotifyParent(m_frameId, ATN_LIST_NOTIFY_ACTIVATE, nullptr, nullptr);
        } else if (n.notifyId == CTL_FRAMELIST_NOTIFY_DESELECTED) {
            // The null data tells the parent that nothing is selected. The detail panel is sent
            // nothing and keeps its last tournament.
            m_selected = 0;
            FrameNotifyParent(m_frameId, ATN_LIST_NOTIFY_SELECTION, nullptr, nullptr);
        } else if (n.notifyId == CTL_FRAMELIST_NOTIFY_SELECTED) {
            AtnTournament tourn{};
            // For this notification the data is the id itself, not a pointer.
            const uint32_t id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(n.data));
            // A tournament that has gone since the item was made counts as no selection, and the
            // parent is told 0. Otherwise the detail gets its id before the refresh that reads it.
            m_selected = AtnTournamentGet(id, &tourn) ? id : 0;
            if (m_selected) {
                CtlSendMsgArg(Detail(), ATN_DETAIL_MSG_SET, m_selected);
                CtlSendMsgNone(Detail(), ATN_DETAIL_MSG_REFRESH);
            }
            FrameNotifyParent(m_frameId, ATN_LIST_NOTIFY_SELECTION, AtnListWord(m_selected), nullptr);
        }
    }

    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        FrameRect margins{0, 0, layout.width, layout.height};
        Coord2f detail{};
        FrameMeasure(&detail, Detail(), Coord2f{layout.width, layout.height});
        // The detail may use at most half the height. In a panel 400 high, a detail of 180 is
        // shown, while one of 230 is hidden and leaves the whole panel to the list.
        const bool fits = detail.y <= layout.height / 2;
        FrameShow(Detail(), fits);
        if (fits) {
            // Hands the measured height on as fixed, so the detail is placed at the size that was
            // tested above.
            FrameMarginsParams params{FrameMarginsParams::INPUT_FIXED_HEIGHT, 0, detail.y, 0, 0, 0, 0};
            FramePlaceInMargins(Detail(), FRAME_MARGINS_TOP | FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_CONSUME_HEIGHT,
                                &margins, &params);
            FrameMarginsShrink(FrameGetFontHeight(m_frameId), FRAME_MARGINS_TOP, &margins);
        }
        FramePlaceInMargins(Child(ATN_LIST_CHILD_LIST), FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_FULL_HEIGHT, &margins,
                            nullptr);
    }
};

}  // namespace

uintptr_t AtnTournamentItemProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        // Messages 84 and 85 switch the selected look off and on.
        case 84: UiCtlInstanceGet<CAtnTournamentItem>(hdr)->Look(false); return 0;
        case 85: UiCtlInstanceGet<CAtnTournamentItem>(hdr)->Look(true); return 0;
        case ATN_ITEM_MSG_FILL:
            // A fill without a record is ignored, and the item keeps its text.
            if (data)
                UiCtlInstanceGet<CAtnTournamentItem>(hdr)->Fill(*static_cast<const AtnTournament*>(data));
            return 0;
        // The data acts as a flag: null removes the mark, and a non-null value adds it.
        case ATN_ITEM_MSG_MARK: UiCtlInstanceGet<CAtnTournamentItem>(hdr)->Mark(data != nullptr); return 0;
        default: break;
    }
    return UiCtlInstanceProc<CAtnTournamentItem>(hdr, data, result);
}

// Both messages of the panel ignore their data; what they work on comes from the mission client
// and from the list itself.
uintptr_t AtnTournamentListProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        case ATN_LIST_MSG_REFILL: UiCtlInstanceGet<CAtnTournamentList>(hdr)->Refill(); return 0;
        case ATN_LIST_MSG_MARK: UiCtlInstanceGet<CAtnTournamentList>(hdr)->Mark(); return 0;
        default: break;
    }
    return UiCtlInstanceProc<CAtnTournamentList>(hdr, data, result);
}
