// One listed party of the party search as a row of its category, and the same entry as the
// row's larger tip.
#include <algorithm>
#include <string>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlImageList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlTextSelectable.h"
#include "Engine/Frame/FrImgList.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Text/TextApi.h"
#include "Lang/LangApi.h"
#include "Mission/Chat/CtFilter.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Party/PyCliApi.h"
#include "Ui/UiOps.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlMargins.h"
#include "Ui/Controls/UiCtlStdInt.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/Game/Controls/GmCtlSelection.h"
#include "Ui/Game/GmAgentNameLabel.h"
#include "Ui/Game/GmChat.h"
#include "Ui/Game/Party/PtSearch.h"
#include "Ui/Game/Party/PtUtil.h"
#include "Ui/UiArt.h"

namespace {

constexpr uint32_t ART_REQUEST_ICONS = 339500;
constexpr uint32_t LEADER_STYLES = 0x80300, REQUESTS_STYLES = 0x300, COLUMN_STYLES = 0x2300;
constexpr uint32_t TIP_DESCRIPTION_STYLES = 0x300;
constexpr uint32_t TIP_TITLE_FONT_STYLE = 8;
constexpr uint32_t COLOR_NORMAL = 0xFFF0F0F0, COLOR_SELECTED = 0xFFFFEAB8, COLOR_OWN = 0xFFA0A0A0,
                   COLOR_OWN_SELECTED = 0xFFB4B4B4;
constexpr uint32_t TEXT_LEADER = 1222;
constexpr uint32_t TEXT_REQUESTS_BOTH = 57772, TEXT_REQUEST_IN = 57770, TEXT_REQUEST_OUT = 57771;
constexpr uint32_t TEXT_DISTRICT_SAME_R2 = 57762, TEXT_DISTRICT_SAME = 52270;
constexpr uint32_t TEXT_DISTRICT_R2 = 57761, TEXT_DISTRICT = 52269, TEXT_TIP_DISTRICT = 57776;
constexpr uint32_t TEXT_TIP_SIZE = 57778;
constexpr uint32_t TEXT_DESCRIPTION_TIP = 57775, TEXT_DESCRIPTION_ROW = 57736;
constexpr uint32_t TEXT_STATUS_OWN = 64898, TEXT_STATUS = 64056, TEXT_STATUS_ALT = 64057, TEXT_PLAIN = 8;
// Size texts by row (fits, exactly full, too large) and column (no second count, with one in
// the tip, with one in the row).
constexpr uint32_t kSizeText[9] = {52271, 57787, 57788, 52272, 57789, 57790, 52273, 57791, 57792};
// Tested against the entry's valueF in Description(), where it brings in a status text even if the
// entry carries no description.
constexpr uint32_t STATUS_DESCRIBED = 1;
constexpr uint32_t GAMEPAD_FLAGS = 48;
constexpr float EDGE = 2, SIDE = 4, COLUMN_LEADER_WIDTH = 200, COLUMN_SIZE_WIDTH = 50, COLUMN_DISTRICT_WIDTH = 60, ROW_HEIGHT = 24;
constexpr float TIP_WIDTH = 400;
constexpr uint32_t PLACE_FILL = 96, PLACE_LEFT = 134, PLACE_COLUMN = 2, PLACE_REST = 34, PLACE_STACK = 304;

// Shared by the rows of this class. The first row that is not a tip creates it in OnCreate(), and
// FRAME_MSG_CLASS_SHUTDOWN closes it and sets it back to null, so that a later row would load it
// again.
HFrameImageList s_imageList;

// The columns take no mouse input and keep 2 units above and below their text.
uintptr_t ColumnProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // The base procedure answers first and the insets are written to the same result after it, so
    // the values set here are the ones that stand.
    if (hdr->msgId == FRAME_MSG_GET_INSETS) {
        const uintptr_t answer = FrameCallBaseProc(hdr, data, result);
        UiCtlSetInsets(result, 0, EDGE, 0, EDGE);
        return answer;
    }
    return FrameCallBaseProc(hdr, data, result);
}

// A row and its tip share this class and are told apart by PT_SEARCH_PARTY_STYLE_TIP. The row has
// an icon and a selection frame, the tip a line about requests instead, so code that touches one
// of these tests IsTip() or the child first. The search id is kept rather than a pointer to the
// entry, which is looked up again at each use because it may be gone by then.
class CPtSearchParty : public CUiCtlMarginsInstance {
public:
    uint32_t m_searchId = 0;
    uint32_t m_state = 0;     // bit 0 selected
    // Read from the party client at creation and changed by SetRequests() from then on.
    uint32_t m_requests = 0;  // PT_SEARCH_REQUEST_*
    // Whether the description was shown at the last Description() call. A new layout is asked for
    // when this changes, not at each new text.
    bool m_described = false;

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    bool IsTip() const { return FrameTestStyles(m_frameId, PT_SEARCH_PARTY_STYLE_TIP); }
    bool IsOwn() const { return m_searchId == PartyCliSearchGetOwnIndex(); }

    // The create parameter is a pointer to the search id, and data points to that pointer. A row
    // gets it from the category's Add(), a tip from FrameSetTip(), which is given the address and
    // size of m_searchId. The children must exist before Refresh() fills them.
    void OnCreate(void* data) override {
        const auto* param = *static_cast<const uint32_t* const*>(data);
        ASSERTMSG(param, "msg.createParam");
        m_searchId = *param;
        if (PartyCliSearchIsReceived(m_searchId))
            m_requests |= PT_SEARCH_REQUEST_IN;
        if (PartyCliSearchIsSent(m_searchId))
            m_requests |= PT_SEARCH_REQUEST_OUT;
        const bool tip = IsTip();
        if (!tip) {
            if (!s_imageList)
                s_imageList = FrameImageListCreateFromArt(0, 7, 18, Coord2u{32, 16}, Coord2u{128, 16},
                                                          UiArtName(ART_REQUEST_ICONS), 3);
            // Image 0 is a mere start value: Refresh() below calls Icon(), which picks the image
            // and hides the icon if there is no request.
            CtlImageListImage icon{s_imageList, 0};
            FrameShow(FrameCreate(m_frameId, 0, PT_SEARCH_PARTY_CHILD_ICON, CtlImageListProc, &icon, nullptr), 0);
        }
        const FrameId leader = Column(PT_SEARCH_PARTY_CHILD_LEADER, LEADER_STYLES, CtlTextProc);
        if (tip) {
            CtlSendMsgArg(leader, CTL_TEXT_MSG_SET_FONT_STYLE, TIP_TITLE_FONT_STYLE);
            Column(PT_SEARCH_PARTY_CHILD_REQUESTS, REQUESTS_STYLES, CtlTextProc);
        }
        Column(PT_SEARCH_PARTY_CHILD_SIZE, COLUMN_STYLES, CtlTextMlProc);
        Column(PT_SEARCH_PARTY_CHILD_DISTRICT, COLUMN_STYLES, CtlTextMlProc);
        const FrameId description =
            Column(PT_SEARCH_PARTY_CHILD_DESCRIPTION, tip ? TIP_DESCRIPTION_STYLES : COLUMN_STYLES, CtlTextMlProc);
        // Turned on before Refresh() sets the first text, so that this text too is handed to
        // OnChildNotify() for filtering.
        CtlSendMsgArg(description, CTL_TEXTML_MSG_SET_FILTER, 1);
        if (!tip) {
            // Place() lets this frame fill the area that the texts lie in as well, so it gets a
            // depth of its own, apart from theirs.
            const FrameId selection =
                FrameCreate(m_frameId, 0, PT_SEARCH_PARTY_CHILD_SELECTION, GmCtlSelectionProc, nullptr, nullptr);
            FrameSetDepth(selection, -1);
        }
        Refresh(true);
        if (tip)
            FrameAddClass(m_frameId, UiCtlTipProc, 0);
        // On this broadcast PtSearchPartyProc has the description decoded again, and the new level
        // then applies through OnChildNotify().
        FrameRegisterBroadcast(m_frameId, UI_MSG_CHAT_FILTER_LEVEL_CHANGED);
        if (!tip)
            FrameSetGamepadFlags(m_frameId, GAMEPAD_FLAGS, 0);
    }

    // Creates a text child without mouse input, which leaves clicks on the text to the row and its
    // OnMouseDown(). The overload further down places such a child.
    FrameId Column(int32_t code, uint32_t styles, FrameProc proc) {
        const FrameId column = FrameCreate(m_frameId, styles, code, proc, nullptr, nullptr);
        FrameSetMouseFlags(column, 0, ~0u);
        FrameAddClass(column, ColumnProc, 0);
        return column;
    }

    // Returns null, with a log line, if the client no longer holds the entry. Callers then leave
    // what is on screen as it was.
    const PartyCliSearchEntry* Entry() const {
        const PartyCliSearchEntry* entry = PartyCliSearchGet(m_searchId);
        if (!entry)
            LogMsgAnsi(LOG_TYPE_ERROR, "PtSearchParty: entry %u is not held", m_searchId);
        return entry;
    }

    // Rewrites the whole frame from the entry. Size() and Description() look the entry up
    // themselves, since they also run alone from Change(). Change() passes withTip as false
    // because it sets the tip itself afterwards, and doing both would set it twice.
    void Refresh(bool withTip) {
        const PartyCliSearchEntry* entry = Entry();
        if (!entry)
            return;
        Colors();
        Size();
        Description();
        District(*entry);
        Icon();
        const std::u16string name = PtSearchCarried(entry->characterName, std::size(entry->characterName));
        // Holds the complete leader line, not just the professions: they go in with the level as a
        // coded parameter, the name as literal text.
        CTextWords professions;
        TextEncodeInto(&professions, TEXT_LEADER, TEXT_PARAM_CODED1,
                       GmFormatProfessions(entry->primary, entry->secondary,
                                           static_cast<int32_t>(entry->level)),
                       TEXT_PARAM_LIT2, name.c_str(), TEXT_PARAM_END);
        SetText(PT_SEARCH_PARTY_CHILD_LEADER, professions.Ptr());
        if (IsTip())
            Requests(name);
        else if (withTip)
            FrameSetTip(m_frameId, PT_SEARCH_PARTY_STYLE_TIP, PtSearchPartyProc, &m_searchId, sizeof(m_searchId));
    }

    // The leader and requests children are CtlTextProc controls and the others CtlTextMlProc, and
    // the two kinds take their text by different messages. This test has to agree with the
    // procedures chosen in OnCreate().
    void SetText(int32_t code, const char16_t* coded) {
        const FrameId child = Child(code);
        const bool markup = code != PT_SEARCH_PARTY_CHILD_LEADER && code != PT_SEARCH_PARTY_CHILD_REQUESTS;
        FrameSendMsg(child, markup ? uint32_t{CTL_TEXTML_MSG_SET_CODED_TEXT} : uint32_t{CTL_TEXT_MSG_SET_CODED_TEXT},
                     const_cast<char16_t*>(coded), nullptr);
    }

    // Tip only. Without a request the line is hidden, and PlaceTip() then gives it no room;
    // otherwise one of three texts is built around the leader's name.
    void Requests(const std::u16string& name) {
        const FrameId line = Child(PT_SEARCH_PARTY_CHILD_REQUESTS);
        const bool in = m_requests & PT_SEARCH_REQUEST_IN, out = m_requests & PT_SEARCH_REQUEST_OUT;
        FrameShow(line, in || out);
        if (!in && !out)
            return;
        const uint32_t text = in && out ? TEXT_REQUESTS_BOTH : in ? TEXT_REQUEST_IN : TEXT_REQUEST_OUT;
        SetText(PT_SEARCH_PARTY_CHILD_REQUESTS, TextEncode(text, TEXT_PARAM_LIT1, name.c_str(), TEXT_PARAM_END));
    }

    // A tip has no selection frame and keeps the colors of its controls. In a row the color
    // follows from two questions, selected and own: a selected own entry gets COLOR_OWN_SELECTED,
    // an own entry that is not selected COLOR_OWN.
    void Colors() {
        if (IsTip())
            return;
        FrameSendMsg(Child(PT_SEARCH_PARTY_CHILD_SELECTION), GM_CTL_SELECTION_MSG_SELECT, PtWord(m_state & 1), nullptr);
        const bool selected = m_state & 1, own = IsOwn();
        uint32_t color = selected ? (own ? COLOR_OWN_SELECTED : COLOR_SELECTED) : (own ? COLOR_OWN : COLOR_NORMAL);
        FrameSendMsg(Child(PT_SEARCH_PARTY_CHILD_LEADER), CTL_TEXT_MSG_SET_COLOR, &color, nullptr);
        for (int32_t code : {PT_SEARCH_PARTY_CHILD_SIZE, PT_SEARCH_PARTY_CHILD_DISTRICT, PT_SEARCH_PARTY_CHILD_DESCRIPTION})
            FrameSendMsg(Child(code), CTL_TEXTML_MSG_SET_TEXT_COLOR, &color, nullptr);
    }

    // Shows the listed party's size and picks the wording by whether our own party would fit in.
    // With 3 of ours, 5 listed and a maximum of 8 the total is exactly 8, so row is 3; with a
    // nonzero valueH in a row frame column is 2, and kSizeText[5] gives 57790.
    void Size() {
        const PartyCliSearchEntry* entry = Entry();
        if (!entry)
            return;
        const uint32_t own = PtUtilGetSearchSize(0), size = entry->valueG, max = PtUtilGetMaxPartySize();
        // Added in 64 bits, so that a large size from the entry can't wrap round and pass for one
        // that fits.
        const uint64_t total = uint64_t{own} + size;
        // The own entry takes the first wording whatever the total, since our party would
        // otherwise be counted against itself.
        const uint32_t row = IsOwn() || total < max ? 0 : total == max ? 3 : 6;
        const uint32_t column = entry->valueH == 0 ? 0 : IsTip() ? 1 : 2;
        const char16_t* text = TextEncode(kSizeText[row + column], TEXT_PARAM_NUM1, size, TEXT_PARAM_NUM2, max,
                                          TEXT_PARAM_NUM3, entry->valueH, TEXT_PARAM_END);
        if (IsTip()) {
            // The tip wraps the size text in a second one. The inner text needs a buffer of its
            // own, as it is a parameter of the outer encoding.
            CTextWords inner;
            TextEncodeInto(&inner, kSizeText[row + column], TEXT_PARAM_NUM1, size, TEXT_PARAM_NUM2, max,
                           TEXT_PARAM_NUM3, entry->valueH, TEXT_PARAM_END);
            text = TextEncode(TEXT_TIP_SIZE, TEXT_PARAM_CODED1, inner.Ptr(), TEXT_PARAM_END);
        }
        SetText(PT_SEARCH_PARTY_CHILD_SIZE, text);
    }

    void District(const PartyCliSearchEntry& entry) {
        const bool region2 = PtUtilIsDistrictRegion2();
        // Both the district number and the language must match ours, as the same number can occur
        // under another language. The own entry does not get the "same" wording.
        const bool same = !IsOwn() && static_cast<int32_t>(entry.district) == MissionCliGetDistrictInstance() &&
                          entry.language == MissionCliGetDistrictLanguage();
        const uint32_t text = same ? (region2 ? TEXT_DISTRICT_SAME_R2 : TEXT_DISTRICT_SAME)
                                   : (region2 ? TEXT_DISTRICT_R2 : TEXT_DISTRICT);
        // Both buffers have to live until SetText() returns: the row passes line itself, the tip a
        // text encoded from it.
        CTextWords language, line;
        TextEncodeIdInto(&language, IsTip() ? LangGetNameText(entry.language) : LangGetNameTextAlt(entry.language));
        TextEncodeInto(&line, text, TEXT_PARAM_CODED1, language.Ptr(), TEXT_PARAM_NUM1, entry.district,
                       TEXT_PARAM_END);
        SetText(PT_SEARCH_PARTY_CHILD_DISTRICT,
                IsTip() ? TextEncode(TEXT_TIP_DISTRICT, TEXT_PARAM_CODED1, line.Ptr(), TEXT_PARAM_END) : line.Ptr());
    }

    // The column is shown for a description, a status or both. The status text is the outer one
    // and takes the description as its parameter; without a status TEXT_PLAIN takes that place.
    void Description() {
        const PartyCliSearchEntry* entry = Entry();
        if (!entry)
            return;
        const FrameId column = Child(PT_SEARCH_PARTY_CHILD_DESCRIPTION);
        const std::u16string description =
            PtSearchCarried(entry->description, std::size(entry->description));
        const bool status = entry->valueF & STATUS_DESCRIBED;
        const bool shown = !description.empty() || status;
        // Place() leaves out a hidden description, so showing or hiding it needs a new layout,
        // while a changed text alone does not ask for one here.
        if (shown != m_described) {
            m_described = shown;
            FrameInvalidateLayout(m_frameId);
        }
        FrameShow(column, shown);
        if (!shown)
            return;
        const uint32_t outer = !status ? TEXT_PLAIN
                               : IsOwn() ? TEXT_STATUS_OWN
                               : PartyCliIsAltMode() ? TEXT_STATUS_ALT
                                                     : TEXT_STATUS;
        // Reached with the status bit set, since an entry with neither has returned above. The
        // status text then goes out alone.
        if (description.empty()) {
            SetText(PT_SEARCH_PARTY_CHILD_DESCRIPTION, TextEncodeId(outer));
            return;
        }
        CTextWords part;
        // The description is written by a player and ends up in a markup control, so
        // PtSearchQuoted() puts its length in front of it.
        TextEncodeInto(&part, IsTip() ? TEXT_DESCRIPTION_TIP : TEXT_DESCRIPTION_ROW, TEXT_PARAM_LIT1,
                       PtSearchQuoted(description).c_str(), TEXT_PARAM_END);
        SetText(PT_SEARCH_PARTY_CHILD_DESCRIPTION,
                TextEncode(outer, TEXT_PARAM_CODED1, part.Ptr(), TEXT_PARAM_END));
    }

    // Image 0 stands for a received request, 1 for a sent one and 2 for both. A tip has no icon
    // child and leaves at once.
    void Icon() {
        const FrameId icon = Child(PT_SEARCH_PARTY_CHILD_ICON);
        if (!icon)
            return;
        const bool in = m_requests & PT_SEARCH_REQUEST_IN, out = m_requests & PT_SEARCH_REQUEST_OUT;
        FrameShow(icon, in || out);
        if (in || out)
            CtlSendMsgArg(icon, CTL_IMAGELIST_MSG_SET_INDEX, in && out ? 2 : in ? 0 : 1);
    }

    // Clears first and sets second, so a bit named in both masks ends up set. A clearMask of
    // 0xFFFFFFFF with no setBits gives 0. If nothing changes, neither the icon nor the tip is
    // touched.
    void SetRequests(const PtSearchRequestBits& bits) {
        const uint32_t requests = ((m_requests & ~bits.clearMask) | bits.setBits) & 3;
        if (requests == m_requests)
            return;
        m_requests = requests;
        Icon();
        if (IsTip()) {
            if (const PartyCliSearchEntry* entry = Entry())
                Requests(PtSearchCarried(entry->characterName, std::size(entry->characterName)));
        } else {
            // A tip reads the requests when it is created, so the row hands its tip over again
            // after they change.
            FrameSetTip(m_frameId, PT_SEARCH_PARTY_STYLE_TIP, PtSearchPartyProc, &m_searchId, sizeof(m_searchId));
        }
    }

    // A mask of 0 means that everything is refreshed. Bit 0 redoes the size and bit 1 the
    // description, so 3 redoes both; with 4 alone just the tip is set again, as the move to
    // another category is the list's work.
    void Change(uint32_t mask) {
        if (!mask) {
            Refresh(false);
        } else {
            if (mask & 1)
                Size();
            if (mask & 2)
                Description();
        }
        if (!IsTip())
            FrameSetTip(m_frameId, PT_SEARCH_PARTY_STYLE_TIP, PtSearchPartyProc, &m_searchId, sizeof(m_searchId));
    }

    void Select(bool on) {
        m_state = on ? m_state | 1 : m_state & ~1u;
        Colors();
    }

    // Edits the description's characters in place while the control decodes them. The level is
    // read at each call, which is why decoding again is enough after it changes.
    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        if (n.childCode != PT_SEARCH_PARTY_CHILD_DESCRIPTION || n.notifyId != CTL_TEXTML_NOTIFY_FILTER || !n.result)
            return;
        auto* text = static_cast<TArray<char16_t>*>(n.result);
        if (text->Count())
            CtFilterText(text->Ptr(), UiGetOps()->prefChatFilterLevel());
    }

    // The row does not select itself. It reports the click to its parent and changes its look once
    // PT_SEARCH_PARTY_MSG_SELECT or its counterpart arrives.
    void OnMouseDown(void* data) override {
        const auto& mouse = *static_cast<const FrameMouseMsg*>(data);
        if (IsTip() || mouse.button != 0 || !mouse.direct)
            return;
        FrameNotifyParent(m_frameId, (mouse.flags & 1) ? CTL_TEXTSEL_NOTIFY_ACTIVATE : CTL_TEXTSEL_NOTIFY_SELECT_REQUEST,
                          nullptr, nullptr);
    }

    void OnMouseHover(void* data) override {
        if (const FrameId selection = Child(PT_SEARCH_PARTY_CHILD_SELECTION))
            FrameSendMsg(selection, GM_CTL_SELECTION_MSG_HOVER, data, nullptr);
    }

    // Chooses the tip's side by the half of the screen that the row's middle lies in. On a screen
    // 1600 wide a row from 100 to 500 has its middle at 300 and counts as left; a middle of
    // exactly 800 does too.
    void OnPosition(void*) override {
        if (IsTip())
            return;
        FrameRect rect{};
        FrameGetOuterRect(m_frameId, &rect);
        const bool left = (rect.x0 + rect.x1) / 2 <= FrameGetScreenSize().x / 2;
        FrameSetTipPlacement(m_frameId, left ? 5 : 3, left ? 10 : 12, Coord2f{0, 0});
    }

    // With occupied given this is a measurement, answered by the full width and a fixed height.
    // Otherwise the children are placed from left to right, each taking its part off m. Of 24
    // units of height the selection frame gets 20 and the columns 16.
    void Place(FrameRect* m, Coord2f* occupied) override {
        if (IsTip()) {
            PlaceTip(m, occupied);
            return;
        }
        if (occupied) {
            *occupied = Coord2f{m->x1 - m->x0, ROW_HEIGHT};
            return;
        }
        m->y0 += EDGE;
        m->y1 -= EDGE;
        UiCtlMarginsPut(Child(PT_SEARCH_PARTY_CHILD_SELECTION), PLACE_FILL, m, nullptr);
        m->y0 += EDGE;
        m->y1 -= EDGE;
        m->x0 += SIDE;
        m->x1 -= SIDE;
        const FrameId icon = Child(PT_SEARCH_PARTY_CHILD_ICON);
        if (FrameIsShown(icon))
            UiCtlMarginsPut(icon, PLACE_LEFT, m, nullptr);
        m->x0 += EDGE;
        FrameMarginsParams leader{FrameMarginsParams::INPUT_FIXED_WIDTH, COLUMN_LEADER_WIDTH, 0, 0, 0, 0, 0};
        UiCtlMarginsPut(Child(PT_SEARCH_PARTY_CHILD_LEADER), PLACE_LEFT, m, nullptr, &leader);
        m->x0 += EDGE;
        Column(PT_SEARCH_PARTY_CHILD_SIZE, COLUMN_SIZE_WIDTH, m);
        Column(PT_SEARCH_PARTY_CHILD_DISTRICT, COLUMN_DISTRICT_WIDTH, m);
        const FrameId description = Child(PT_SEARCH_PARTY_CHILD_DESCRIPTION);
        if (FrameIsShown(description))
            UiCtlMarginsPut(description, PLACE_REST, m, nullptr);
    }

    // A column of its own width at the left of the rest, its text centred in it (centred in
    // the whole rest, it would lie over the columns that follow).
    void Column(int32_t code, float width, FrameRect* m) {
        // The cell is a copy, so that placing the child leaves m alone, and it is cut at the right
        // edge. From 300 with width 50 and an edge at 320 it spans 300 to 320.
        FrameRect cell{m->x0, m->y0, std::max(m->x0, std::min(m->x0 + width, m->x1)), m->y1};
        FrameMarginsParams most{FrameMarginsParams::INPUT_MAX_WIDTH, width, 0, 0, 0, 0, 0};
        UiCtlMarginsPut(Child(code), PLACE_COLUMN, &cell, nullptr, &most);
        // Moves on by the full width even if the cell was cut. m->x0 can thus pass m->x1, and the
        // std::max above then yields an empty cell instead of a reversed one.
        m->x0 += width + EDGE;
    }

    // Measures and places by the same steps, depending on occupied, so both agree. The width is
    // capped before the first child, because the texts wrap to it.
    void PlaceTip(FrameRect* m, Coord2f* occupied) {
        if (m->x1 - m->x0 > TIP_WIDTH)
            m->x1 = m->x0 + TIP_WIDTH;
        for (int32_t code : {PT_SEARCH_PARTY_CHILD_LEADER, PT_SEARCH_PARTY_CHILD_REQUESTS})
            if (FrameIsShown(Child(code)))
                UiCtlMarginsPut(Child(code), PLACE_STACK, m, occupied);
        UiCtlMarginsGap(FrameGetFontHeight(m_frameId), m, occupied);
        for (int32_t code : {PT_SEARCH_PARTY_CHILD_SIZE, PT_SEARCH_PARTY_CHILD_DISTRICT, PT_SEARCH_PARTY_CHILD_DESCRIPTION})
            if (FrameIsShown(Child(code)))
                UiCtlMarginsPut(Child(code), PLACE_STACK, m, occupied);
    }
};

}  // namespace

uintptr_t PtSearchPartyProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        // Class messages are answered here without asking for an instance.
        case FRAME_MSG_CLASS_SHUTDOWN:
            HandleCloseSafe(s_imageList);
            s_imageList = nullptr;
            return 0;
        case PT_SEARCH_PARTY_MSG_DESELECT:
        case PT_SEARCH_PARTY_MSG_SELECT:
            UiCtlInstanceGet<CPtSearchParty>(hdr)->Select(hdr->msgId == PT_SEARCH_PARTY_MSG_SELECT);
            return 0;
        case PT_SEARCH_PARTY_MSG_SIZE: UiCtlInstanceGet<CPtSearchParty>(hdr)->Size(); return 0;
        case PT_SEARCH_PARTY_MSG_REFRESH: UiCtlInstanceGet<CPtSearchParty>(hdr)->Refresh(true); return 0;
        case PT_SEARCH_PARTY_MSG_REQUEST:
            ASSERTMSG(data, "msg.data");
            UiCtlInstanceGet<CPtSearchParty>(hdr)->SetRequests(*static_cast<const PtSearchRequestBits*>(data));
            return 0;
        // The mask travels in the data pointer itself, not behind it, so 0 is a valid message
        // here.
        case PT_SEARCH_PARTY_MSG_CHANGE: UiCtlInstanceGet<CPtSearchParty>(hdr)->Change(PtWordOf(data)); return 0;
        case UI_MSG_CHAT_FILTER_LEVEL_CHANGED:
            // The slot is tested before the instance is fetched from the header, so a frame
            // without one ignores the broadcast.
            if (hdr->param && *hdr->param)
                CtlSendMsgNone(UiCtlInstanceGet<CPtSearchParty>(hdr)->Child(PT_SEARCH_PARTY_CHILD_DESCRIPTION),
                               CTL_TEXTML_MSG_REDECODE);
            return 0;
        default: break;
    }
    return UiCtlInstanceProc<CPtSearchParty>(hdr, data, result);
}
