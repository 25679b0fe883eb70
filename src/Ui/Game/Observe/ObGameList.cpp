// The observer game list, its categories and their entries.
#include "Ui/Game/Observe/ObGameList.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Const/ConstApi.h"
#include "Const/Tool/ConstTables.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImageList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Controls/UiCtlGroupHeader.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/Controls/GmCtlSelection.h"
#include "Ui/Game/Map/GmMapHelpers.h"
#include "Ui/UiArt.h"
#include "Ui/UiOps.h"

namespace {

constexpr uint32_t TEXT_NONE_NAME = 3;
constexpr uint32_t TEXT_SPECIAL_EVENTS = 2663, TEXT_EVENT_NUMBER = 2670;
constexpr uint32_t TEXT_VERSUS_TITLE = 835, TEXT_UNKNOWN_TEAM = 834;
constexpr uint32_t CATEGORY_SPECIAL = 0, CATEGORY_EVENT_NONE = 10, CATEGORY_EVENT_NAMED = 12;
// These flags record the closed state: set means closed, clear means open, so a category whose
// flag is clear starts open.
constexpr uint32_t PREF_FLAG_SPECIAL_CLOSED = 27, PREF_FLAG_FIRST_CLOSED = 28;
// Events 1 to 24 count as special. The category code and the entry's event text both test against
// this limit and must agree.
constexpr uint32_t SPECIAL_EVENT_LAST = 24;
constexpr uint32_t EVENT_TEXT_STYLE = 7, TITLE_FONT_STYLE = 64;
constexpr uint32_t VIEW_STYLES = 0x20000;
constexpr uint32_t ICON_FORMAT = 0, ICON_TEXTURE_OP = 7, ICON_LAYER_FLAGS = 18, ICON_SIDE = 24;
constexpr uint32_t MAP_KIND_ARENA = 3, MAP_KIND_16 = 16, MAP_ICON_3 = 75, MAP_WORD_ICON = 28;

void SetColor(FrameId text, uint32_t color) {
    FrameSendMsg(text, CTL_TEXT_MSG_SET_COLOR, &color, nullptr);
}
void SetCoded(FrameId text, const char16_t* coded) {
    FrameSendMsg(text, CTL_TEXT_MSG_SET_CODED_TEXT, const_cast<char16_t*>(coded), nullptr);
}

// The coded name of a category, from the game that makes it.
const char16_t* CategoryName(uint32_t code, const MsnObserveGame& game) {
    if (code == CATEGORY_SPECIAL)
        return TextEncodeId(TEXT_SPECIAL_EVENTS);
    if (code >= CATEGORY_EVENT_NONE && code <= CATEGORY_EVENT_NAMED) {
        const uint32_t text = ConstObserveGetMatchText(ObGameEvent(game));
        // An event without a match text of its own is named by its number instead.
        return text == TEXT_ID_NONE ? TextEncode(TEXT_EVENT_NUMBER, TEXT_PARAM_NUM1, ObGameEvent(game), TEXT_PARAM_END)
                                    : TextEncodeId(text);
    }
    // This code comes from a game type outside the table in ObGameCategoryCode, so the lookup by
    // type below is not tried for it.
    if (code == OB_CATEGORY_CODE_UNKNOWN)
        return TextEncodeId(TEXT_NONE_NAME);
    return TextEncodeId(ConstObserveGetCategoryName(ObGameType(game)));
}

// Keys of a selectable frame list's items, in child order.
template <class F>
void EachItem(FrameId list, F f) {
    for (FrameId c = FrameGetRelative(list, FRAME_RELATION_CHILD_FIRST, 0); c;) {
        // The next sibling is read before f runs, so f may remove the item it is given, as
        // CObGameList::Remove does with emptied categories. It must not remove the following one.
        const FrameId next = FrameGetRelative(list, FRAME_RELATION_CHILD_NEXT, c);
        f(c);
        c = next;
    }
}

// Category codes are unique within the list, so the code alone orders them.
bool CategoryAfter(FrameId a, FrameId b) {
    return FrameGetChildCode(a) > FrameGetChildCode(b);
}

// A stack from the top at the full width: header, then the entries when shown.
float Stack(FrameId frame, const int32_t* codes, size_t count, float width, float height, bool measureOnly) {
    // A measure without a height limit offers 0.
    if (measureOnly && height <= 0)
        height = 1e6f;
    // margins is the space still free. Each child takes its height from the top of it, so the
    // order of codes is the order on screen.
    FrameRect margins{0, 0, width, height};
    Coord2f occupied{};
    constexpr uint32_t ROW = FRAME_MARGINS_TOP | FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_CONSUME_HEIGHT;
    for (size_t i = 0; i < count; ++i) {
        const FrameId child = FrameGetChild(frame, codes[i]);
        // A missing or hidden child takes no room, which is how a closed category shrinks to its
        // header.
        if (!child || !FrameIsShown(child))
            continue;
        if (measureOnly)
            FrameMeasureInMargins(child, ROW, &margins, &occupied, nullptr);
        else
            FramePlaceInMargins(child, ROW, &margins, nullptr);
    }
    // Only a measuring pass fills occupied; when placing, the result is 0 and the caller ignores
    // it.
    return occupied.y;
}

// ---- Entry ----

HFrameImageList s_entryIcons;  // shared by every entry, from the class's first use

class CObGameEntry : public CUiCtlInstance {
public:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    void OnCreate(void* data) override {
        // data points to the place that holds the create parameter, hence the double pointer. The
        // parameter is the game itself, which is read only during creation; the entry keeps no
        // pointer to it.
        const auto* game = *static_cast<const MsnObserveGame* const*>(data);
        ASSERTMSG(game, "msg.createParam");
        const bool special = ObGameEvent(*game) >= 1 && ObGameEvent(*game) <= SPECIAL_EVENT_LAST;
        const uint32_t icon = ObGameEntryIcon(*game);
        // Image -1 stands for no icon. If the shared image list could not be made, the control
        // below is created without a parameter, and the entry still works.
        const CtlImageListImage image{s_entryIcons, icon == OB_ENTRY_ICON_NONE ? -1 : static_cast<int32_t>(icon)};
        FrameCreate(m_frameId, 0, OB_ENTRY_CHILD_ICON, CtlImageListProc,
                    s_entryIcons ? const_cast<CtlImageListImage*>(&image) : nullptr, u"Icon");
        const FrameId select = FrameCreate(m_frameId, 0, OB_ENTRY_CHILD_SELECT, GmCtlSelectionProc, nullptr, u"Select");
        FrameSetDepth(select, -1);
        // The event text child exists only for special events, so the form chosen at the end has
        // to follow the same flag.
        if (special) {
            const FrameId event = FrameCreate(m_frameId, 0, OB_ENTRY_CHILD_EVENT, CtlTextProc,
                                              const_cast<char16_t*>(TextEncodeId(ConstObserveGetMatchText(ObGameEvent(*game)))),
                                              u"TxtEvent");
            CtlSendMsgArg(event, CTL_TEXT_MSG_SET_FONT_STYLE, EVENT_TEXT_STYLE);
        }
        const FrameId title = FrameCreate(m_frameId, 0, OB_ENTRY_CHILD_TITLE, CtlTextProc, nullptr, u"TxtTitle");
        CtlSendMsgArg(title, CTL_TEXT_MSG_SET_FONT_STYLE, TITLE_FONT_STYLE);
        SetCoded(title, Title(*game));
        SetColor(title, OB_ENTRY_COLOR);
        // CObGameCategory::Add reads this value back to find the place of later entries. It is the
        // running time at creation and the entry does not advance it, so the order stays put while
        // games run on.
        FrameSetUserData(m_frameId, ObGameMinutes(*game));
        FrameApplyForm(m_frameId, special ? u"ObGameEntry-SpecialEvent" : u"ObGameEntry");
    }

    // Two teams give both names, one team gives its name against the unknown-team text, and any
    // other count falls back to the text for no name.
    static const char16_t* Title(const MsnObserveGame& game) {
        if (game.teamCount == 2)
            return TextEncode(TEXT_VERSUS_TITLE, TEXT_PARAM_CODED1, game.teams[0].name, TEXT_PARAM_CODED2,
                              game.teams[1].name, TEXT_PARAM_END);
        if (game.teamCount == 1) {
            // The inner text gets a buffer of its own, because it must stay valid while the outer
            // text is encoded around it.
            CTextWords unknown;
            TextEncodeIdInto(&unknown, TEXT_UNKNOWN_TEAM);
            return TextEncode(TEXT_VERSUS_TITLE, TEXT_PARAM_CODED1, game.teams[0].name, TEXT_PARAM_CODED2,
                              unknown.Ptr(), TEXT_PARAM_END);
        }
        return TextEncodeId(TEXT_NONE_NAME);
    }

    // Changes only how the entry looks. The selection itself is kept by the frame list, whose
    // selected and unselected messages lead here through ObGameEntryProc.
    void Look(bool selected) {
        SetColor(Child(OB_ENTRY_CHILD_TITLE), selected ? OB_ENTRY_COLOR_SELECTED : OB_ENTRY_COLOR);
        CtlSendMsgArg(Child(OB_ENTRY_CHILD_SELECT), GM_CTL_SELECTION_MSG_SELECT, selected);
    }

    void OnMouseHover(void* data) override {
        FrameSendMsg(Child(OB_ENTRY_CHILD_SELECT), GM_CTL_SELECTION_MSG_HOVER, data, nullptr);
    }

    void OnMouseDown(void* data) override {
        const auto& mouse = *static_cast<const FrameMouseMsg*>(data);
        if (mouse.button != 0)
            return;
        // The lowest flag bit decides between activating and selecting. Activation reaches the
        // category wrapped in a CTL_FRAMELIST_NOTIFY_ITEM, whose code is the game key.
        FrameNotifyParent(m_frameId, (mouse.flags & 1) ? OB_ENTRY_NOTIFY_ACTIVATE : OB_ENTRY_NOTIFY_SELECT, nullptr,
                          nullptr);
    }
};

// ---- Category ----

class CObGameCategory : public CUiCtlInstance {
public:
    // The category's child code in the list, and the key to its saved open state through
    // ObGameCategoryPref.
    uint32_t m_code = 0;

    FrameId Header() const { return FrameGetChild(m_frameId, OB_CATEGORY_CHILD_HEADER); }
    FrameId Entries() const { return FrameGetChild(m_frameId, OB_CATEGORY_CHILD_ENTRIES); }
    // The visibility of the entries frame is the record of the open state; there is no separate
    // member, so whoever opens or closes a category must show or hide that frame.
    bool Open() const { return FrameIsShown(Entries()) != 0; }

    void OnCreate(void* data) override {
        const auto* create = *static_cast<const ObCategoryCreate* const*>(data);
        ASSERTMSG(create, "msg.createParam");
        m_code = create->code;
        FrameCreate(m_frameId, 0x300, OB_CATEGORY_CHILD_HEADER, UiCtlGroupHeaderProc,
                    const_cast<char16_t*>(create->name), nullptr);
        const FrameId entries =
            FrameCreate(m_frameId, 0x200, OB_CATEGORY_CHILD_ENTRIES, CtlFrameListSelectProc, nullptr, nullptr);
        const uint32_t pref = ObGameCategoryPref(m_code);
        // A category without a flag is open. Otherwise the saved flag has to be clear: code 3 uses
        // flag 30 and starts closed when that flag is set.
        const bool open = !pref || !UiGetOps()->prefFlag(pref);
        CtlSendMsgArg(Header(), UI_GROUP_HEADER_MSG_SET_OPEN, open);
        FrameShow(entries, open);
    }

    void Add(const MsnObserveGame& game) {
        // The game key becomes the entry's child code. Keys, SelectedKey, SelectFirst and removal
        // all rely on this and read the key back from the code.
        const FrameId entry = CtlFrameListAddItem(Entries(), 0, static_cast<int32_t>(game.gameKey), ObGameEntryProc,
                                                  const_cast<MsnObserveGame*>(&game));
        // Entries sort by the minutes their game had run when listed (kept in the user
        // data), lowest first; a new entry goes after those of equal minutes.
        FrameId before = 0;
        EachItem(Entries(), [&](FrameId other) {
            // The new entry is already in the list, so it is left out of the search. With entries
            // of 3, 7 and 12 minutes, a new one of 7 stops at 12 and goes before it.
            if (!before && other != entry && FrameGetUserData(other) > ObGameMinutes(game))
                before = other;
        });
        // When no entry has more minutes, the new one stays where the list added it.
        if (entry && before)
            CtlFrameListMoveItem(Entries(), static_cast<int32_t>(game.gameKey), CTL_FRAMELIST_REL_BEFORE,
                                 FrameGetChildCode(before));
        FrameInvalidateLayout(m_frameId);
    }

    void Keys(const ObKeysMsg& msg) const {
        ASSERTMSG(msg.keys, "gameKeys");
        // Closed mode skips open categories and open mode skips closed ones; with another mode the
        // keys are collected whatever the state.
        if ((msg.mode == OB_KEYS_CLOSED && Open()) || (msg.mode == OB_KEYS_OPEN && !Open()))
            return;
        // Keys are appended and the vector is not cleared, because the list sends the same message
        // to each category in turn to gather one result.
        EachItem(Entries(), [&](FrameId entry) { msg.keys->push_back(static_cast<uint32_t>(FrameGetChildCode(entry))); });
    }

    // Returns 0 when nothing is selected, so key 0 cannot stand for a game.
    uint32_t SelectedKey() const {
        int32_t code = 0;
        return CtlFrameListGetSelection(Entries(), &code) ? static_cast<uint32_t>(code) : 0;
    }

    // Selects the entry at the top, which is one with the fewest minutes, and returns its key. An
    // empty category returns 0 and its selection is not touched.
    uint32_t SelectFirst() {
        int32_t code = 0;
        FrameId first = 0;
        CtlFrameListGetRelativeItem(Entries(), CTL_FRAMELIST_REL_FIRST, 0, &first, &code);
        if (!first)
            return 0;
        CtlSendMsgArg(Entries(), CTL_FRAMELIST_MSG_SET_SELECTION, static_cast<uintptr_t>(code));
        return static_cast<uint32_t>(code);
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        if (n.childCode == OB_CATEGORY_CHILD_HEADER && n.notifyId == UI_GROUP_HEADER_NOTIFY_TOGGLED) {
            // The notification carries the wanted state in its data pointer: null asks to close,
            // anything else to open.
            const bool open = n.data != nullptr;
            // The flag means closed, so the state is stored inverted. Categories without a flag
            // toggle too, but their state is not saved and they start open next time.
            if (const uint32_t pref = ObGameCategoryPref(m_code))
                UiGetOps()->prefSetFlag(pref, open ? 0 : 1);
            CtlSendMsgArg(Header(), UI_GROUP_HEADER_MSG_SET_OPEN, open);
            FrameShow(Entries(), open);
            FrameInvalidateLayout(m_frameId);
            // The list must hear of this after the entries are shown or hidden, since it lays out
            // its view again and tells its own parent.
            FrameNotifyParent(m_frameId, OB_CATEGORY_NOTIFY_TOGGLED, nullptr, nullptr);
            return;
        }
        if (n.childCode != OB_CATEGORY_CHILD_ENTRIES)
            return;
        if (n.notifyId == CTL_FRAMELIST_NOTIFY_SELECTED) {
            const FrameId self = m_frameId;
            // Passes the frame list's data on untouched; CObGameList reads it as the key of the
            // selected game.
            FrameNotifyParent(self, OB_CATEGORY_NOTIFY_SELECTED, n.data, nullptr);
        } else if (n.notifyId == CTL_FRAMELIST_NOTIFY_ITEM && n.data) {
            const auto& item = *static_cast<const CtlFrameListItemNotify*>(n.data);
            // Only activation is passed up from the entries' own notifications; selection travels
            // through CTL_FRAMELIST_NOTIFY_SELECTED above.
            if (item.notifyId == OB_ENTRY_NOTIFY_ACTIVATE)
                FrameNotifyParent(m_frameId, OB_CATEGORY_NOTIFY_ACTIVATED, FrameWord(static_cast<uint32_t>(item.code)),
                                  nullptr);
        }
    }

    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        // OnMeasure uses the same children in the same order. The two must stay alike, or the
        // measured height would not fit what is placed here.
        constexpr int32_t codes[] = {OB_CATEGORY_CHILD_HEADER, OB_CATEGORY_CHILD_ENTRIES};
        Stack(m_frameId, codes, 2, layout.width, layout.height, false);
    }
    void OnMeasure(void* data) override {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
        constexpr int32_t codes[] = {OB_CATEGORY_CHILD_HEADER, OB_CATEGORY_CHILD_ENTRIES};
        *measure.size = Coord2f{measure.width, Stack(m_frameId, codes, 2, measure.width, measure.height, true)};
    }
};

// ---- List ----

class CObGameList : public CUiCtlInstance {
public:
    // Key of the game on the card, 0 for none. Set it through Show, so that the card and this
    // member do not drift apart.
    uint32_t m_selected = 0;

    FrameId View() const { return FrameGetChild(m_frameId, OB_LIST_CHILD_VIEW); }
    // The scrolled page is itself a selectable frame list, with one item per category and the
    // category code as the item's child code.
    FrameId Categories() const { return CtlViewGetPage(View()); }
    FrameId Card() const { return FrameGetChild(m_frameId, OB_LIST_CHILD_CARD); }

    void OnCreate(void*) override {
        const CtlViewPageDesc page{0, CtlFrameListSelectProc, nullptr};
        const FrameId view = FrameCreate(m_frameId, VIEW_STYLES, OB_LIST_CHILD_VIEW, UiCtlViewProc,
                                         const_cast<CtlViewPageDesc*>(&page), nullptr);
        FrameAddClass(view, UiCtlPanelProc, 0);
        // The handler is set before any category exists, since Add asks the list to sort each new
        // category into place.
        FrameSendMsg(Categories(), CTL_FRAMELIST_MSG_SET_SORT_HANDLER, reinterpret_cast<void*>(&CategoryAfter), nullptr);
        FrameCreate(m_frameId, 0, OB_LIST_CHILD_CARD, ObGameCardProc, nullptr, nullptr);
    }

    // Categories are made on demand, when the first game of their code arrives, and Remove takes
    // them away again with their last game.
    void Add(const MsnObserveGame& game) {
        const uint32_t code = ObGameCategoryCode(game);
        FrameId category = CtlFrameListGetItemFrameId(Categories(), static_cast<int32_t>(code));
        if (!category) {
            // The buffer holds the name while the category is created, as ObCategoryCreate carries
            // only a pointer to it.
            CTextWords name;
            TextAppendCodedInto(&name, CategoryName(code, game));
            const ObCategoryCreate create{code, name.Ptr()};
            category = CtlFrameListAddItem(Categories(), 0, static_cast<int32_t>(code), ObGameCategoryProc,
                                           const_cast<ObCategoryCreate*>(&create));
            // Needed only for a new category; adding a game to an existing one does not change the
            // order of codes.
            CtlSendMsgArg(Categories(), CTL_FRAMELIST_MSG_SORT_ITEM, code);
        }
        FrameSendMsg(category, OB_CATEGORY_MSG_ADD, const_cast<MsnObserveGame*>(&game), nullptr);
        Relayout();
    }

    // The view sizes its page when it is laid out: a changed page lays the view out again.
    void Relayout() {
        FrameInvalidateLayout(Categories());
        FrameInvalidateLayout(View());
        FrameInvalidateLayout(m_frameId);
    }

    void Keys(ObKeysMsg* msg) {
        ASSERTMSG(msg && msg->keys, "gameKeys");
        EachItem(Categories(), [&](FrameId category) { FrameSendMsg(category, OB_CATEGORY_MSG_KEYS, msg, nullptr); });
    }

    // Keeps the remembered key and the card in step; key 0 empties the card.
    void Show(uint32_t key) {
        m_selected = key;
        CtlSendMsgArg(Card(), OB_CARD_MSG_SHOW, key);
    }

    void Remove(uint32_t key) {
        EachItem(Categories(), [&](FrameId category) {
            // The caller gives only the key, so each category is asked in turn, and one without
            // the game ignores the message.
            CtlSendMsgArg(category, OB_CATEGORY_MSG_REMOVE, key);
            // An emptied category goes at once, so no bare header is left and SelectFirst does not
            // land on a category without games.
            if (CtlSendMsgGet(category, OB_CATEGORY_MSG_IS_EMPTY))
                CtlSendMsgArg(Categories(), CTL_FRAMELIST_MSG_REMOVE_ITEM, static_cast<uint32_t>(FrameGetChildCode(category)));
        });
        // Runs after the entry is gone. The test for 0 keeps a removal without a key from matching
        // the state in which nothing is selected.
        if (key && key == m_selected) {
            CtlSendMsgNone(Categories(), CTL_FRAMELIST_MSG_CLEAR_SELECTION);
            Show(0);
            // Null data tells the parent that the selected key is now 0.
            FrameNotifyParent(m_frameId, OB_LIST_NOTIFY_SELECTED, nullptr, nullptr);
        }
        Relayout();
    }

    // Takes the first entry of the first category, whether that category is open or closed. With
    // no category the selection is cleared and the card emptied, and 0 is returned.
    uint32_t SelectFirst() {
        int32_t code = 0;
        FrameId first = 0;
        CtlFrameListGetRelativeItem(Categories(), CTL_FRAMELIST_REL_FIRST, 0, &first, &code);
        const uint32_t key = first ? static_cast<uint32_t>(CtlSendMsgGet(first, OB_CATEGORY_MSG_SELECT_FIRST)) : 0;
        if (first)
            CtlSendMsgArg(Categories(), CTL_FRAMELIST_MSG_SET_SELECTION, static_cast<uintptr_t>(code));
        else
            CtlSendMsgNone(Categories(), CTL_FRAMELIST_MSG_CLEAR_SELECTION);
        Show(key);
        return key;
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        // Notifications of a category arrive through the view as item notifications: the outer id
        // is the frame list's, and item holds the category's own id, code and data.
        if (n.childCode != OB_LIST_CHILD_VIEW || n.notifyId != CTL_FRAMELIST_NOTIFY_ITEM || !n.data)
            return;
        const auto& item = *static_cast<const CtlFrameListItemNotify*>(n.data);
        switch (item.notifyId) {
            case OB_CATEGORY_NOTIFY_TOGGLED:
                Relayout();
                FrameNotifyParent(m_frameId, OB_LIST_NOTIFY_TOGGLED, nullptr, nullptr);
                return;
            case OB_CATEGORY_NOTIFY_SELECTED: {
                // Only one category holds the selection: the others give theirs up.
                EachItem(Categories(), [&](FrameId c) {
                    // The category that sent the notification is left out, as clearing it would
                    // undo the choice just made.
                    if (c != item.frameId)
                        CtlSendMsgNone(c, OB_CATEGORY_MSG_CLEAR_SELECTION);
                });
                const uint32_t key = FrameWordOf(item.data);
                // The category list has to follow as well, so that its selected item is the
                // category that holds the game.
                CtlSendMsgArg(Categories(), CTL_FRAMELIST_MSG_SET_SELECTION, static_cast<uintptr_t>(item.code));
                Show(key);
                FrameNotifyParent(m_frameId, OB_LIST_NOTIFY_SELECTED, FrameWord(key), nullptr);
                return;
            }
            case OB_CATEGORY_NOTIFY_ACTIVATED:
                FrameNotifyParent(m_frameId, OB_LIST_NOTIFY_ACTIVATED, item.data, nullptr);
                return;
            default: return;
        }
    }

    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        FrameRect margins{0, 0, layout.width, layout.height};
        const FrameId card = Card();
        Coord2f cardSize{};
        // The card is measured against the full list before anything is placed, because its height
        // decides whether it is shown at all.
        FrameMeasure(&cardSize, card, Coord2f{layout.width, layout.height});
        // The card keeps its height only while it takes at most half of the list.
        const bool cardShown = cardSize.y <= layout.height / 2;
        FrameShow(card, cardShown);
        // The card goes first and takes its height from the margins; the view then fills the rest.
        // In a list 400 high a card of 180 leaves 220 for the view, while one of 210 is hidden and
        // the view gets all 400.
        if (cardShown) {
            FrameMarginsParams params{FrameMarginsParams::INPUT_FIXED_HEIGHT, 0, cardSize.y, 0, 0, 0, 0};
            FramePlaceInMargins(card, FRAME_MARGINS_BOTTOM | FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_CONSUME_HEIGHT,
                                &margins, &params);
        }
        FramePlaceInMargins(View(), FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_FULL_HEIGHT, &margins, nullptr);
    }
    void OnMeasure(void* data) override {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
        *measure.size = Coord2f{measure.width, measure.height};
    }
};

}  // namespace

// Maps a team's colour value to one that can be drawn: 1 to OB_COLOR_DEFAULT pass unchanged. 0
// means no colour and becomes the default silently, while a larger value is also logged.
uint32_t ObColorId(uint32_t colorId) {
    if (colorId >= 1 && colorId <= OB_COLOR_DEFAULT)
        return colorId;
    if (colorId)
        LogMsgAnsi(LOG_TYPE_ERROR, "ObGameList: colour id %u drawn as %u", colorId, OB_COLOR_DEFAULT);
    return OB_COLOR_DEFAULT;
}

uint32_t ObGameCategoryCode(const MsnObserveGame& game) {
    // Game type -> category: type 0 splits by its event.
    static constexpr uint32_t kByType[] = {0, 7, 3, 4, 5, 8, 9, 6, 2, 1};
    const uint32_t type = ObGameType(game);
    // Type 0 does not use its table entry: event 5 gives the special category 0, event 0 gives 10
    // and event 30 gives 12.
    if (type == 0) {
        const uint32_t event = ObGameEvent(game);
        return event >= 1 && event <= SPECIAL_EVENT_LAST ? CATEGORY_SPECIAL
               : event == 0                              ? CATEGORY_EVENT_NONE
                                                         : CATEGORY_EVENT_NAMED;
    }
    // The type indexes the table, so type 1 gives 7 and type 9 gives 1. Type 10 and above would
    // read past its end and becomes the unknown category instead.
    if (type < std::size(kByType))
        return kByType[type];
    LogMsgAnsi(LOG_TYPE_ERROR, "ObGameList: game %u of unknown type %u", game.gameKey, type);
    return OB_CATEGORY_CODE_UNKNOWN;
}

// Returns 0 for a category without a saved state; callers must test for that before they use the
// result as a flag.
uint32_t ObGameCategoryPref(uint32_t code) {
    if (code == CATEGORY_SPECIAL)
        return PREF_FLAG_SPECIAL_CLOSED;
    // Codes 1..8 have flags 28..35; code 9 has none of its own and, like codes 10 and
    // above, is always open.
    if (code >= 1 && code <= 8)
        return PREF_FLAG_FIRST_CLOSED + code - 1;
    return 0;
}

// Picks the image index in the shared icon list. The event decides first, and event 0 or one above
// 14 leaves the choice to the map.
uint32_t ObGameEntryIcon(const MsnObserveGame& game) {
    const uint32_t event = ObGameEvent(game);
    // Events 1, 2 and 3 give images 22, 23 and 24; the next range uses the event number itself as
    // the image.
    if (event == 1 || event == 2 || event == 3)
        return 21 + event;
    if (event >= 4 && event <= 12)
        return event;
    if (event == 13)
        return 29;
    if (event == 14)
        return 28;
    const ConstMissionRec* map = ConstMissionTryGetClientData(ObGameMap(game));
    if (!map)
        return OB_ENTRY_ICON_NONE;
    // The kind is tested before the single map id and the word below, so a map of either kind gets
    // its kind's image whatever those say.
    if (map->word[GM_MAP_WORD_KIND] == MAP_KIND_ARENA)
        return 0;
    if (map->word[GM_MAP_WORD_KIND] == MAP_KIND_16)
        return 30;
    if (ObGameMap(game) == MAP_ICON_3)
        return 3;
    const uint32_t word = map->word[MAP_WORD_ICON];
    // 0 gives no icon, 1 to 6 give image 1 and anything higher image 2.
    return word == 0 ? OB_ENTRY_ICON_NONE : word <= 6 ? 1 : 2;
}

uintptr_t ObGameEntryProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        case FRAME_MSG_CLASS_INIT:
            // The image list belongs to the class and not to an entry; a second init without a
            // shutdown between would lose the first handle.
            ASSERTMSG(!s_entryIcons, "!s_imageList");
            s_entryIcons = FrameImageListCreateFromArt(ICON_FORMAT, ICON_TEXTURE_OP, ICON_LAYER_FLAGS,
                                                       Coord2u{ICON_SIDE, ICON_SIDE}, Coord2u{256, 128},
                                                       UiArtName(OB_ENTRY_ICON_ART), OB_ENTRY_ICONS);
            return 0;
        case FRAME_MSG_CLASS_SHUTDOWN:
            HandleCloseSafe(s_entryIcons);
            // Cleared after closing, so that a later class init passes its assertion and no entry
            // is given a closed handle.
            s_entryIcons = nullptr;
            return 0;
        case OB_ENTRY_MSG_UNSELECTED:
        case OB_ENTRY_MSG_SELECTED:
            UiCtlInstanceGet<CObGameEntry>(hdr)->Look(hdr->msgId == OB_ENTRY_MSG_SELECTED);
            return 0;
        default: break;
    }
    return UiCtlInstanceProc<CObGameEntry>(hdr, data, result);
}

uintptr_t ObGameCategoryProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        case OB_CATEGORY_MSG_CLEAR_SELECTION:
            // Clears the selection inside this category only; the list sends this to the other
            // categories when one of them gains the selection.
            CtlSendMsgNone(UiCtlInstanceGet<CObGameCategory>(hdr)->Entries(), CTL_FRAMELIST_MSG_CLEAR_SELECTION);
            return 0;
        case OB_CATEGORY_MSG_ADD:
            if (const auto* game = static_cast<const MsnObserveGame*>(data))
                UiCtlInstanceGet<CObGameCategory>(hdr)->Add(*game);
            return 0;
        case OB_CATEGORY_MSG_KEYS:
            ASSERTMSG(data, "gameKeys");
            UiCtlInstanceGet<CObGameCategory>(hdr)->Keys(*static_cast<const ObKeysMsg*>(data));
            return 0;
        case OB_CATEGORY_MSG_IS_EMPTY: {
            ASSERTMSG(result, "isEmpty");
            // Starts as empty, so a category whose entries frame gives no answer counts as empty.
            uintptr_t empty = 1;
            FrameSendMsg(UiCtlInstanceGet<CObGameCategory>(hdr)->Entries(), CTL_FRAMELIST_MSG_IS_EMPTY, nullptr, &empty);
            *static_cast<uintptr_t*>(result) = empty;
            return 0;
        }
        case OB_CATEGORY_MSG_SELECTED_KEY:
            ASSERTMSG(result, "selectedGameKey");
            *static_cast<uintptr_t*>(result) = UiCtlInstanceGet<CObGameCategory>(hdr)->SelectedKey();
            return 0;
        case OB_CATEGORY_MSG_REMOVE: {
            auto* self = UiCtlInstanceGet<CObGameCategory>(hdr);
            // The list sends a removal to each category, so the game is often not here; then
            // nothing is removed and the layout stays valid.
            if (CtlFrameListGetItemFrameId(self->Entries(), static_cast<int32_t>(FrameWordOf(data)))) {
                FrameSendMsg(self->Entries(), CTL_FRAMELIST_MSG_REMOVE_ITEM, data, nullptr);
                FrameInvalidateLayout(hdr->frameId);
            }
            return 0;
        }
        case OB_CATEGORY_MSG_SELECT_FIRST: {
            const uint32_t key = UiCtlInstanceGet<CObGameCategory>(hdr)->SelectFirst();
            // The result is optional here: the selection is made even when the caller does not ask
            // for the key.
            if (result)
                *static_cast<uintptr_t*>(result) = key;
            return 0;
        }
        default: break;
    }
    return UiCtlInstanceProc<CObGameCategory>(hdr, data, result);
}

uintptr_t ObGameListProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        case OB_LIST_MSG_ADD:
            if (const auto* game = static_cast<const MsnObserveGame*>(data))
                UiCtlInstanceGet<CObGameList>(hdr)->Add(*game);
            return 0;
        case OB_LIST_MSG_CLEAR: {
            auto* self = UiCtlInstanceGet<CObGameList>(hdr);
            CtlSendMsgNone(self->Categories(), CTL_FRAMELIST_MSG_CLEAR);
            // The card and m_selected are reset along with the categories, as they would otherwise
            // still name a game that is no longer listed.
            self->Show(0);
            return 0;
        }
        case OB_LIST_MSG_KEYS: UiCtlInstanceGet<CObGameList>(hdr)->Keys(static_cast<ObKeysMsg*>(data)); return 0;
        case OB_LIST_MSG_REMOVE: UiCtlInstanceGet<CObGameList>(hdr)->Remove(FrameWordOf(data)); return 0;
        case OB_LIST_MSG_SELECT_FIRST: {
            // The new selection is handed back through result, with 0 when the list is empty.
            const uint32_t key = UiCtlInstanceGet<CObGameList>(hdr)->SelectFirst();
            if (result)
                *static_cast<uintptr_t*>(result) = key;
            return 0;
        }
        default: break;
    }
    return UiCtlInstanceProc<CObGameList>(hdr, data, result);
}
