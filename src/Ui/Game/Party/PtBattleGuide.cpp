/*
 * Lets a party leader pick a battle from the party client's list and enter it. The rows hold no
 * battle data: a row's child code is the battle's slot, and the battle is looked up again whenever
 * it is needed, because the client may drop it at any time. Fill rebuilds the rows, and Update
 * derives the buttons and the name field from the selected row, so a change to the list is
 * followed by both in that order. The typed name and the last chosen type outlive the window in
 * the game-UI context.
 */
#include "Ui/Game/Party/PtBattleGuide.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextSelectable.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrImgList.h"
#include "Engine/Frame/FrNonclient.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Msn/MsnApi.h"
#include "Mission/Party/PyCliApi.h"
#include "Ui/Controls/GmMsgBox.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlEditBox.h"
#include "Ui/Controls/UiCtlMargins.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/Controls/GmCtlSelection.h"
#include "Ui/Game/GmContext.h"
#include "Ui/Game/Party/PtUtil.h"
#include "Ui/UiArt.h"

namespace {

constexpr uint32_t BUTTON_STYLES = 0x40100;
constexpr uint32_t NAME_STYLES = 0x2C100;
constexpr uint32_t VIEW_STYLES = 0x20000;
constexpr uint32_t LABEL_STYLES = 0x100;
constexpr uint32_t BOX_STYLES = 0x94000;
constexpr uint32_t ROW_CHILD_STYLES = 0x300;
constexpr uint32_t TITLE_STYLES = 0x80300;
constexpr uint32_t MAP_KIND_B = 15;
// Name length limits: B for map kind 15, A for other kinds.
constexpr uint32_t NAME_CHARS_A = 32;
constexpr uint32_t NAME_CHARS_B = 20;

constexpr uint32_t TEXT_CANCEL = 24;
constexpr uint32_t TEXT_TOURNAMENT = 63141;
constexpr uint32_t TEXT_CHOOSE = 59780;
constexpr uint32_t TEXT_ENTER = 59871;
constexpr uint32_t TEXT_ENTER_NAMED = 63140;
constexpr uint32_t TEXT_REGISTER = 59783;
constexpr uint32_t TEXT_JOIN = 59784;
constexpr uint32_t TEXT_TITLE_A = 61770;
constexpr uint32_t TEXT_TITLE_B = 61771;
constexpr uint32_t TEXT_LABEL_A = 59813;
constexpr uint32_t TEXT_LABEL_B = 59814;
constexpr uint32_t TEXT_CONFIRM_A = 63142;
constexpr uint32_t TEXT_CONFIRM_B = 63143;
constexpr uint32_t TEXT_YES = 25;
constexpr uint32_t TEXT_NO = 26;
constexpr uint32_t TEXT_UNKNOWN = 3;

// The type that needs a typed name before it can be entered.
constexpr uint32_t TYPE_NAMED = 3;
// The type that asks for confirmation before it is entered.
constexpr uint32_t TYPE_TICKETED = 7;
constexpr uint32_t TYPE_LAST = 10;
constexpr uint32_t TICKET_CLOSED = 1;
// Indexed by battle type 0 to 7. Type 4 has the highest code, 7, and type 6 the lowest, 0.
constexpr uint32_t kSortCodes[] = {2, 3, 5, 4, 7, 6, 0, 1};
constexpr uint32_t SORT_CODE_OTHER = 0;

// Placements of the window and the rows.
constexpr uint32_t PLACE_BUTTON = 137;
constexpr float BUTTON_WIDTH = 100;
constexpr float BAND_GAP = 3;
constexpr uint32_t PLACE_LABEL = 134;
constexpr float LABEL_GAP = 5;
constexpr uint32_t PLACE_NAME = 34;
constexpr uint32_t PLACE_REST = 96;
constexpr uint32_t PLACE_ROW_TEXT = 276;
constexpr uint32_t PLACE_ICON = 148;
constexpr float ICON_SIZE = 64;
// The row icons: four 64 x 64 images of one art file, made on the row class's first use.
constexpr uint32_t ART_ROW_ICONS = 283989;
constexpr uint32_t ROW_ICONS = 4;
// Shared by the rows, and null outside the row class's lifetime; FillRow copes with null by
// setting no image.
HFrameImageList s_rowIcons;

// Row texts per battle type: title and description on map kind 4, then on map kind 15.
struct RowTexts {
    // The index is KindIndex, for the titles and the descriptions alike.
    uint32_t title[2];
    uint32_t desc[2];
    // An index into s_rowIcons, which must stay below ROW_ICONS.
    uint32_t icon;
};
constexpr uint32_t NONE = 0;
// Has one entry per type from 0 to TYPE_LAST, so a new type needs a row here and a higher
// TYPE_LAST.
constexpr RowTexts kRowTexts[TYPE_LAST + 1] = {
    {{59785, 59787}, {59786, 59788}, 1},  // 0
    {{NONE, 59892}, {NONE, 59893}, 0},    // 1
    {{59807, 59811}, {59808, 59812}, 0},  // 2: with the name
    {{59805, 59809}, {59806, 59810}, 0},  // 3
    {{59791, 59874}, {59792, 59875}, 0},  // 4: with the name; the description also the number
    {{59789, 59872}, {59790, 59873}, 0},  // 5
    {{59795, 59801}, {59796, 59802}, 2},  // 6: the tournament's name; its numbers and ticket
    {{59797, 59803}, {59798, 59804}, 3},  // 7: the tournament's name
    {{NONE, NONE}, {NONE, NONE}, 0},      // 8
    {{NONE, NONE}, {NONE, NONE}, 0},      // 9
    {{63135, 63137}, {63136, 63138}, 2},  // 10
};

// Picks the column of the text table. Map kinds other than 15 all use the first column.
uint32_t KindIndex() {
    return MissionCliGetMapKind() == MAP_KIND_B ? 1 : 0;
}

// The range test comes first because it guards the table access. Type 1, for example, has texts on
// map kind 15 alone, so it fails in the first column.
bool HasTexts(uint32_t type) {
    return type <= TYPE_LAST && kRowTexts[type].title[KindIndex()] != NONE;
}

// Walks the mission client's tournaments for the one with this index; null when it is not listed,
// which callers must handle.
const MsnTournament* Tournament(uint32_t index) {
    uint32_t cursor = 0;
    while (const MsnTournament* t = MissionCliTournamentNext(&cursor))
        if (t->index == index)
            return t;
    return nullptr;
}

// The remembered name of this map kind, in the game-UI context.
TArray<uint16_t>* RememberedName() {
    ASSERTMSG(GmContextExists(), "gameContext");
    GmContext* context = GmContextGet();
    // The array belongs to the context and is read and written in place. One array per map kind
    // keeps a name typed on one from replacing the other's.
    return MissionCliGetMapKind() == MAP_KIND_B ? &context->partyBattleList : &context->partySearchList;
}

// Null for row 0, and also when the client no longer has the battle.
const PartyCliBattle* RowBattle(FrameId row) {
    return row ? PartyCliBattleGet(static_cast<uint32_t>(FrameGetChildCode(row))) : nullptr;
}

// ---- A row ---------------------------------------------------------------------------------

void FillRow(FrameId row, const PartyCliBattle& battle) {
    const uint32_t kind = KindIndex();
    std::u16string title, desc;
    // Key 0 means no tournament and is not looked up.
    const MsnTournament* tournament = battle.battleKey ? Tournament(battle.battleKey) : nullptr;
    const std::u16string tournamentName = TextEncodeId(tournament ? tournament->nameText : TEXT_UNKNOWN);
    // Types 6 and 7 also need their tournament: the type 6 branch below reads its fields, and this
    // test keeps a null from getting there.
    if (!HasTexts(battle.kind) || ((battle.kind == 6 || battle.kind == TYPE_TICKETED) && !tournament)) {
        LogMsgAnsi(LOG_TYPE_ERROR, "PtBattleGuide: battle %u of type %u has no texts here", battle.slot, battle.kind);
        title = desc = TextEncodeId(TEXT_UNKNOWN);
    } else {
        const RowTexts& t = kRowTexts[battle.kind];
        switch (battle.kind) {
            case 2:
                // The battle's name goes in as literal text, while tournament names below are
                // coded texts nested in the title.
                title = TextEncode(t.title[kind], TEXT_PARAM_LIT1, battle.name, TEXT_PARAM_END);
                desc = TextEncode(t.desc[kind], TEXT_PARAM_LIT1, battle.name, TEXT_PARAM_END);
                break;
            case 4:
                title = TextEncode(t.title[kind], TEXT_PARAM_LIT1, battle.name, TEXT_PARAM_END);
                desc = TextEncode(t.desc[kind], TEXT_PARAM_LIT1, battle.name, TEXT_PARAM_NUM1, battle.valueC,
                                  TEXT_PARAM_END);
                break;
            case 6:
                title = TextEncode(t.title[kind], TEXT_PARAM_CODED1, tournamentName.c_str(), TEXT_PARAM_END);
                desc = TextEncode(t.desc[kind], TEXT_PARAM_NUM1, tournament->field21, TEXT_PARAM_NUM2,
                                  tournament->field20, TEXT_PARAM_NUM3, tournament->field19, TEXT_PARAM_END);
                break;
            case TYPE_TICKETED:
                title = TextEncode(t.title[kind], TEXT_PARAM_CODED1, tournamentName.c_str(), TEXT_PARAM_END);
                desc = TextEncodeId(t.desc[kind]);
                break;
            default:
                // Serves types 0, 1, 3, 5 and 10, whose texts take no parameters. Types 8 and 9
                // have no texts and end in the error branch above.
                title = TextEncodeId(t.title[kind]);
                desc = TextEncodeId(t.desc[kind]);
                break;
        }
    }
    // A row's children are 0 the icon, 1 the highlight, 2 the description and 3 the title.
    FrameSendMsg(FrameGetChild(row, 3), CTL_TEXT_MSG_SET_CODED_TEXT, title.data(), nullptr);
    FrameSendMsg(FrameGetChild(row, 2), CTL_TEXT_MSG_SET_CODED_TEXT, desc.data(), nullptr);
    // The range is tested again because the error branch also lets through types beyond the table;
    // those get icon 0.
    const uint32_t icon = battle.kind <= TYPE_LAST ? kRowTexts[battle.kind].icon : 0;
    ASSERTMSG(icon < ROW_ICONS, "ICON_INDICES != imageIndex");
    // Kept so that PtBattleGuideRowIcon can tell the icon without the image list.
    FrameSetUserData(FrameGetChild(row, 0), icon);
    Coord2f texSize{}, texPos{};
    if (HGrMaterial material = s_rowIcons ? FrameImageListGetImage(s_rowIcons, icon, &texSize, &texPos) : nullptr) {
        CtlImgSetImage(FrameGetChild(row, 0), material, Coord2f{ICON_SIZE, ICON_SIZE}, texSize, texPos);
        // The handle returned by the image list is closed here, after the image child has been
        // given the material.
        HandleClose(material);
    }
}

void PlaceRow(FrameId row, FrameRect* m, Coord2f* occupied) {
    // Half a line of text, rounded up, is the row's spacing unit: a font height of 15 gives 8.
    const float h = std::ceil(FrameGetFontHeight(row) / 2);
    // Applies the same spacing in both passes: while measuring it is counted as used space, while
    // placing it just narrows the margins.
    auto shrink = [&](float amount, uint32_t edges) {
        if (occupied)
            FrameMarginsReserve(amount, edges, m, occupied);
        else
            FrameMarginsShrink(amount, edges, m);
    };
    // The highlight is placed before the spacing is taken off, so it covers the whole row. It has
    // no size of its own and is left out of the measuring.
    if (!occupied)
        UiCtlMarginsPut(FrameGetChild(row, 1), PLACE_REST, m, nullptr);
    shrink(h, FRAME_MARGINS_LEFT | FRAME_MARGINS_TOP | FRAME_MARGINS_BOTTOM);
    FrameMarginsParams icon{FrameMarginsParams::INPUT_FIXED_WIDTH | FrameMarginsParams::INPUT_FIXED_HEIGHT, ICON_SIZE,
                            ICON_SIZE, 0, 0, 0, 0};
    UiCtlMarginsPut(FrameGetChild(row, 0), PLACE_ICON, m, occupied, &icon);
    shrink(h, FRAME_MARGINS_LEFT);
    UiCtlMarginsPut(FrameGetChild(row, 3), PLACE_ROW_TEXT, m, occupied);
    shrink(h, FRAME_MARGINS_TOP);
    UiCtlMarginsPut(FrameGetChild(row, 2), PLACE_ROW_TEXT, m, occupied);
    // Short texts must not make the row lower than its icon: with a spacing of 8 the height is at
    // least 64 + 16 = 80.
    if (occupied)
        occupied->y = std::max(occupied->y, ICON_SIZE + 2 * h);
}

// ---- The window ----------------------------------------------------------------------------

FrameId Child(FrameId self, int32_t code) {
    return FrameGetChild(self, code);
}

// The list is the page inside the scrolling view, not a direct child of the window; 0 while there
// is no view.
FrameId List(FrameId self) {
    const FrameId view = Child(self, PT_BATTLE_CHILD_LIST);
    return view ? CtlViewGetPage(view) : 0;
}

// Null without a selection, and also when the selected battle has left the client.
const PartyCliBattle* Selected(FrameId self) {
    int32_t code = 0;
    if (!CtlFrameListGetSelection(List(self), &code))
        return nullptr;
    return PartyCliBattleGet(static_cast<uint32_t>(code));
}

// Rebuilds the rows from the party client and keeps the selection when that battle is still
// listed. Callers run Update afterwards, since the selected battle may have changed or gone.
void Fill(FrameId self) {
    const FrameId list = List(self);
    int32_t selected = 0;
    // Must be read before the clear, which removes the selected row.
    const bool had = CtlFrameListGetSelection(list, &selected);
    FrameSendMsg(list, CTL_FRAMELIST_MSG_CLEAR, nullptr, nullptr);
    uint32_t iterator = 0;
    while (const PartyCliBattle* battle = PartyCliBattleNext(&iterator)) {
        // These two types have no texts in the table, so they get no row.
        if (battle->kind == 8 || battle->kind == 9)
            continue;
        // Slot 0 cannot be a row: the row's creation asserts a non-zero slot, and ListedBattleOf
        // returns 0 for none.
        if (!battle->slot) {
            LogMsgAnsi(LOG_TYPE_ERROR, "PtBattleGuide: a battle without an id is not listed");
            continue;
        }
        // The slot is passed twice: as the child code, by which the row is found later, and as the
        // creation data, from which the row fills itself.
        CtlFrameListAddItem(list, 0, static_cast<int32_t>(battle->slot), PtBattleGuideEntryProc, PtWord(battle->slot));
    }
    FrameSendMsg(list, CTL_FRAMELIST_MSG_SORT, nullptr, nullptr);
    if (had && CtlFrameListGetItemFrameId(list, selected))
        FrameSendMsg(list, CTL_FRAMELIST_MSG_SET_SELECTION, PtWord(static_cast<uint32_t>(selected)), nullptr);
}

// Sets the action button, the tournament button and the name field from the selection alone, so it
// can be repeated after a change. Without a selection the action is disabled with the "choose"
// text, and the others are hidden.
void Update(FrameId self) {
    const PartyCliBattle* battle = Selected(self);
    const FrameId action = Child(self, PT_BATTLE_CHILD_ACTION);
    bool enabled = false;
    uint32_t label = TEXT_CHOOSE;
    if (battle) {
        switch (battle->kind) {
            case 0:
            case 1:
            case 2:
            case 4: enabled = true, label = TEXT_ENTER; break;
            case TYPE_NAMED:
                // An empty field keeps the action disabled; the name field's change notification
                // runs Update again as the player types.
                enabled = CtlEditGetTextLength(Child(self, PT_BATTLE_CHILD_NAME)) > 0, label = TEXT_ENTER_NAMED;
                break;
            case 5: enabled = true, label = TEXT_ENTER_NAMED; break;
            case 6: enabled = true, label = TEXT_REGISTER; break;
            case TYPE_TICKETED: {
                // A tournament the mission client does not list disables the action just as the
                // closed state does.
                const MsnTournament* tournament = Tournament(battle->battleKey);
                enabled = tournament && tournament->field20 != TICKET_CLOSED, label = TEXT_JOIN;
                break;
            }
            // Among the listed types this is reached by type 10: the register text shows, but the
            // action stays disabled.
            default: label = TEXT_REGISTER; break;
        }
    }
    FrameEnable(action, enabled);
    FrameSendMsg(action, CTL_BTN_MSG_SET_CODED_TEXT, const_cast<char16_t*>(TextEncodeId(label)), nullptr);
    // As types 8 and 9 are not listed, this shows the button for 6, 7 and 10.
    FrameShow(Child(self, PT_BATTLE_CHILD_TOURNAMENT), battle && battle->kind >= 6 && battle->kind <= TYPE_LAST);
    const bool named = battle && battle->kind == TYPE_NAMED;
    const FrameId labelFrame = Child(self, PT_BATTLE_CHILD_LABEL);
    const uint32_t labelText = named ? (KindIndex() ? TEXT_LABEL_B : TEXT_LABEL_A) : TEXT_UNKNOWN;
    FrameSendMsg(labelFrame, CTL_TEXT_MSG_SET_CODED_TEXT, const_cast<char16_t*>(TextEncodeId(labelText)), nullptr);
    FrameShow(labelFrame, named);
    FrameShow(Child(self, PT_BATTLE_CHILD_NAME), named);
    // Layout skips hidden buttons and a hidden name row, so the space has to be shared out again.
    FrameInvalidateLayout(self);
}

// Sends the choice and destroys the window, so a caller must not touch the window or its children
// afterwards. The name has to stay valid just for the call.
void Enter(FrameId self, uint32_t slot, const char16_t* name) {
    PartyCliChooseBattle(slot, name);
    FrameDestroy(self);
}

// Enters the selected battle, or opens a confirmation first for type 7. It requires a selection,
// which holds because Update disables the button without one.
void ActionClicked(FrameId self) {
    const PartyCliBattle* battle = Selected(self);
    ASSERTMSG(battle, "partyBattle");
    if (battle->kind == TYPE_TICKETED) {
        const MsnTournament* tournament = Tournament(battle->battleKey);
        if (!tournament)
            return;
        // An earlier confirmation is removed first, so that the child code stands for a single
        // box.
        if (const FrameId old = Child(self, PT_BATTLE_CHILD_CONFIRM))
            FrameDestroy(old);
        const std::u16string name = TextEncodeId(tournament->nameText);
        const std::u16string text = TextEncode(KindIndex() ? TEXT_CONFIRM_B : TEXT_CONFIRM_A, TEXT_PARAM_CODED1,
                                               name.c_str(), TEXT_PARAM_END);
        const FrameId box = FrameCreate(self, BOX_STYLES, PT_BATTLE_CHILD_CONFIRM, GmMsgBoxProc,
                                        const_cast<char16_t*>(text.c_str()), nullptr);
        FrameAddClass(box, UiCtlDlgProc, 0);
        FrameSendMsg(box, DLG_MSG_MSG_SET_BTN6_TEXT, const_cast<char16_t*>(TextEncodeId(TEXT_YES)), nullptr);
        FrameSendMsg(box, DLG_MSG_MSG_SET_BTN4_TEXT, const_cast<char16_t*>(TextEncodeId(TEXT_NO)), nullptr);
        // The box keeps the tournament's key rather than a battle pointer or slot. The battle may
        // vanish before the answer, and the key is resolved to a listed battle then.
        FrameSetUserData(box, battle->battleKey);
        return;
    }
    std::u16string name;
    if (battle->kind == TYPE_NAMED) {
        const FrameId field = Child(self, PT_BATTLE_CHILD_NAME);
        // One extra character makes room for the terminator, which is cut off again below: a name
        // of 5 is read through a buffer of 6 and ends with size 5.
        name.resize(CtlEditGetTextLength(field) + 1);
        CtlEditGetText(field, static_cast<uint32_t>(name.size()), name.data());
        name.resize(name.size() - 1);
    }
    // For types other than 3 the name is still empty here.
    Enter(self, battle->slot, name.c_str());
}

// The listed battle of a tournament, 0 when none.
uint32_t ListedBattleOf(FrameId self, uint32_t tournament) {
    const FrameId list = List(self);
    for (FrameId row = FrameGetRelative(list, FRAME_RELATION_CHILD_FIRST, 0); row;
         row = FrameGetRelative(list, FRAME_RELATION_CHILD_NEXT, row)) {
        const PartyCliBattle* battle = RowBattle(row);
        // A row whose battle has already left the client is passed over; the first match in list
        // order wins.
        if (battle && battle->battleKey == tournament)
            return battle->slot;
    }
    return 0;
}

void RememberName(FrameId field) {
    TArray<uint16_t>* storage = RememberedName();
    std::u16string text(CtlEditGetTextLength(field) + 1, u'\0');
    CtlEditGetText(field, static_cast<uint32_t>(text.size()), text.data());
    // The terminator is stored too, because Build later hands the array to the edit field as a
    // plain string. An emptied field therefore leaves a count of 1, not 0.
    storage->Assign(reinterpret_cast<const uint16_t*>(text.c_str()), static_cast<uint32_t>(text.size()));
}

// Remembers the type instead of the slot, so a later window can select another battle of the same
// type.
void RememberType(FrameId self) {
    const PartyCliBattle* battle = Selected(self);
    GmContextGet()->word11 = battle ? battle->kind : PT_BATTLE_TYPE_NONE;
}

// Routes the children's notifications. Several branches can destroy the window through Enter or
// directly, so nothing may use it after the switch.
void OnChildNotify(FrameId self, const FrameNotifyMsg& n) {
    switch (n.childCode) {
        case PT_BATTLE_CHILD_ACTION:
            if (n.notifyId == CTL_BTN_NOTIFY_CLICKED)
                ActionClicked(self);
            break;
        case PT_BATTLE_CHILD_CANCEL:
            if (n.notifyId == CTL_BTN_NOTIFY_CLICKED) {
                // Cancelling ends leader mode, as the window's close message does; entering a
                // battle does not.
                PartyCliLeaderModeOff();
                FrameDestroy(self);
            }
            break;
        case PT_BATTLE_CHILD_TOURNAMENT:
            if (n.notifyId == CTL_BTN_NOTIFY_CLICKED)
                if (const PartyCliBattle* battle = Selected(self))
                    FrameBroadcast(UI_MSG_TOURNAMENT_SHOW, PtWord(battle->battleKey), nullptr);
            break;
        case PT_BATTLE_CHILD_CONFIRM:
            if (n.notifyId == DLG_MSG_NOTIFY_YES) {
                // The notifying frame is the box itself, whose user data holds the tournament's
                // key. The lookup gives 0 when the battle has gone since, and then the answer has
                // no effect.
                const uint32_t slot = ListedBattleOf(self, FrameGetUserData(n.frameId));
                if (slot)
                    Enter(self, slot, u"");
            }
            break;
        case PT_BATTLE_CHILD_NAME:
            // The typed name is kept per map kind as it changes.
            if (n.notifyId == CTL_EDIT_NOTIFY_CHANGED) {
                RememberName(n.frameId);
                Update(self);
            } else if (n.notifyId == CTL_EDIT_NOTIFY_ENTER) {
                // Enter in the field goes through the button's click message, so there is one path
                // into ActionClicked.
                FrameSendMsg(Child(self, PT_BATTLE_CHILD_ACTION), CTL_BTN_MSG_CLICK, nullptr, nullptr);
            }
            break;
        case PT_BATTLE_CHILD_LIST:
            // Deselecting matters too: it stores PT_BATTLE_TYPE_NONE and takes the action away.
            if (n.notifyId == CTL_FRAMELIST_NOTIFY_SELECTED || n.notifyId == CTL_FRAMELIST_NOTIFY_DESELECTED) {
                RememberType(self);
                Update(self);
            } else if (n.notifyId == CTL_FRAMELIST_NOTIFY_ITEM && n.data &&
                       static_cast<const CtlFrameListItemNotify*>(n.data)->notifyId == CTL_TEXTSEL_NOTIFY_ACTIVATE) {
                // Activating a row counts as a press just while the action is enabled; a type 3
                // battle with no name typed is not entered this way.
                if (FrameIsEnabled(Child(self, PT_BATTLE_CHILD_ACTION)))
                    FrameSendMsg(Child(self, PT_BATTLE_CHILD_ACTION), CTL_BTN_MSG_CLICK, nullptr, nullptr);
            }
            break;
        default: break;
    }
}

// Creates the children, fills the list and restores what the context remembers. The children come
// first because Fill and Update look them up by code.
void Build(FrameId self) {
    const bool kindB = KindIndex() == 1;
    FrameCreate(self, BUTTON_STYLES, PT_BATTLE_CHILD_ACTION, UiCtlBtnProc, nullptr, nullptr);
    FrameCreate(self, BUTTON_STYLES, PT_BATTLE_CHILD_CANCEL, UiCtlBtnProc,
                const_cast<char16_t*>(TextEncodeId(TEXT_CANCEL)), nullptr);
    FrameCreate(self, BUTTON_STYLES, PT_BATTLE_CHILD_TOURNAMENT, UiCtlBtnProc,
                const_cast<char16_t*>(TextEncodeId(TEXT_TOURNAMENT)), nullptr);
    const FrameId name = FrameCreate(self, NAME_STYLES, PT_BATTLE_CHILD_NAME, UiCtlEditProc, nullptr, nullptr);
    CtlViewPageDesc page{0, CtlFrameListSelectProc, nullptr};
    const FrameId view = FrameCreate(self, VIEW_STYLES, PT_BATTLE_CHILD_LIST, UiCtlViewProc, &page, nullptr);
    FrameAddClass(view, UiCtlPanelProc, 0);
    FrameCreate(self, LABEL_STYLES, PT_BATTLE_CHILD_LABEL, CtlTextProc, nullptr, nullptr);
    CtlEditSetMaxChars(name, kindB ? NAME_CHARS_B : NAME_CHARS_A);
    // The order function must be set before Fill, which ends by sorting the rows.
    FrameSendMsg(List(self), CTL_FRAMELIST_MSG_SET_SORT_HANDLER,
                 reinterpret_cast<void*>(static_cast<CtlFrameListSortFunc>(PtBattleGuideCompare)), nullptr);
    Fill(self);
    const TArray<uint16_t>* remembered = RememberedName();
    // Copied before a row is selected below, since a selection notification overwrites the
    // remembered type.
    const uint32_t rememberedType = GmContextGet()->word11;
    // The count is 0 just while no name has been stored for this map kind; a stored one ends with
    // its terminator.
    if (remembered->Count())
        CtlEditSetText(name, reinterpret_cast<const char16_t*>(remembered->Ptr()));
    const FrameId list = List(self);
    for (FrameId row = FrameGetRelative(list, FRAME_RELATION_CHILD_FIRST, 0); row;
         row = FrameGetRelative(list, FRAME_RELATION_CHILD_NEXT, row)) {
        const PartyCliBattle* battle = RowBattle(row);
        ASSERTMSG(battle, "partyBattle");
        // The first row of the remembered type in sorted order is taken. With no match nothing is
        // selected here.
        if (battle->kind == rememberedType) {
            FrameSendMsg(list, CTL_FRAMELIST_MSG_SET_SELECTION, PtWord(battle->slot), nullptr);
            break;
        }
    }
    FrameSetTitle(self, TextEncodeId(kindB ? TEXT_TITLE_B : TEXT_TITLE_A));
    Update(self);
    FrameRegisterBroadcast(self, UI_MSG_PARTY_BATTLES_CHANGED);
}

// Works upward from the bottom edge: first the band of buttons, then the name row if shown, and
// the list gets what is left.
void Layout(FrameId self, FrameRect* m) {
    FrameMarginsParams params{FrameMarginsParams::INPUT_MIN_WIDTH, BUTTON_WIDTH, 0, 0, 0, 0, 0};
    float band = 0;
    for (int32_t code : {PT_BATTLE_CHILD_CANCEL, PT_BATTLE_CHILD_ACTION, PT_BATTLE_CHILD_TOURNAMENT}) {
        const FrameId button = Child(self, code);
        // A hidden button takes no room, so the others close up.
        if (!FrameIsShown(button))
            continue;
        FramePlaceInMargins(button, PLACE_BUTTON, m, &params);
        // The band is as high as its tallest button: heights of 24 and 26 take 26 + 3 = 29 off the
        // bottom.
        band = std::max(band, params.resultHeight);
    }
    FrameMarginsShrink(band + BAND_GAP, FRAME_MARGINS_BOTTOM, m);
    const FrameId name = Child(self, PT_BATTLE_CHILD_NAME);
    if (FrameIsShown(name)) {
        // The label and the field share a copy of the margins, so the width the label takes does
        // not narrow the list. Just the taller one's height is then taken from the real margins.
        FrameRect row = *m;
        FrameMarginsParams label{};
        FramePlaceInMargins(Child(self, PT_BATTLE_CHILD_LABEL), PLACE_LABEL, &row, &label);
        FrameMarginsShrink(LABEL_GAP, FRAME_MARGINS_LEFT, &row);
        FrameMarginsParams field{};
        FramePlaceInMargins(name, PLACE_NAME, &row, &field);
        FrameMarginsShrink(std::max(label.resultHeight, field.resultHeight) + BAND_GAP, FRAME_MARGINS_BOTTOM, m);
    }
    FramePlaceInMargins(Child(self, PT_BATTLE_CHILD_LIST), PLACE_REST, m, nullptr);
}

}  // namespace

// Types 0 to 7 come from the table. Type 10 shares code 0 with type 6, and other types get it too,
// but with an error in the log.
uint32_t PtBattleGuideSortCode(uint32_t type) {
    if (type < std::size(kSortCodes))
        return kSortCodes[type];
    if (type != TYPE_LAST)
        LogMsgAnsi(LOG_TYPE_ERROR, "Battle type %u is not being handled by CBattleGuideFrame::BattleTypeToSortCodeLut()!",
                   type);
    return SORT_CODE_OTHER;
}

// True when the left row has the higher code, or at equal codes the higher slot. Type 4 against
// type 0 compares 7 with 2 and gives true; two equal rows give false, as a strict order requires.
// Both rows must still have their battles.
bool PtBattleGuideCompare(FrameId a, FrameId b) {
    const PartyCliBattle* left = RowBattle(a);
    const PartyCliBattle* right = RowBattle(b);
    ASSERTMSG(left, "leftPartyBattle");
    ASSERTMSG(right, "rightPartyBattle");
    const uint32_t l = PtBattleGuideSortCode(left->kind), r = PtBattleGuideSortCode(right->kind);
    // Ties keep the party client's order.
    return l != r ? l > r : left->slot > right->slot;
}

// Gives 0 for a row without an icon child, which cannot be told from icon 0.
uint32_t PtBattleGuideRowIcon(FrameId row) {
    const FrameId icon = FrameGetChild(row, 0);
    return icon ? FrameGetUserData(icon) : 0;
}

uintptr_t PtBattleGuideEntryProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_INIT:
            ASSERTMSG(!s_rowIcons, "!sm_iconImageList");
            // The 128 by 128 art holds two rows of two 64 by 64 images, which makes the four of
            // ROW_ICONS.
            s_rowIcons = FrameImageListCreateFromArt(19, 7, 18, Coord2u{64, 64}, Coord2u{128, 128},
                                                     UiArtName(ART_ROW_ICONS), ROW_ICONS);
            return 0;
        case FRAME_MSG_CLASS_SHUTDOWN:
            ASSERTMSG(s_rowIcons, "sm_iconImageList");
            HandleClose(s_rowIcons);
            s_rowIcons = nullptr;
            return 0;
        case FRAME_MSG_CREATE: {
            // The creation data is a pointer to the value Fill passed, so one dereference yields
            // the slot.
            ASSERTMSG(PtWordOf(*static_cast<void* const*>(data)), "m_battleId");
            FrameCreate(self, ROW_CHILD_STYLES, 0, CtlImgProc, nullptr, nullptr);
            const FrameId highlight = FrameCreate(self, 0, 1, GmCtlSelectionProc, nullptr, nullptr);
            FrameSetDepth(highlight, -1);
            FrameCreate(self, ROW_CHILD_STYLES, 2, CtlTextProc, nullptr, nullptr);
            FrameCreate(self, TITLE_STYLES, 3, CtlTextProc, nullptr, nullptr);
            // If the battle has left the client meanwhile, the row is created but stays without
            // texts and icon.
            if (const PartyCliBattle* battle = PartyCliBattleGet(PtWordOf(*static_cast<void* const*>(data))))
                FillRow(self, *battle);
            break;
        }
        case CTL_TEXTSEL_MSG_DESELECT:
        case CTL_TEXTSEL_MSG_SELECT:
            // The list decides what is selected; the row just turns its highlight to match.
            FrameSendMsg(FrameGetChild(self, 1), GM_CTL_SELECTION_MSG_SELECT,
                         PtWord(hdr->msgId == CTL_TEXTSEL_MSG_SELECT), nullptr);
            return 0;
        case FRAME_MSG_MOUSE_HOVER:
            FrameSendMsg(FrameGetChild(self, 1), GM_CTL_SELECTION_MSG_HOVER, data, nullptr);
            break;
        case FRAME_MSG_MOUSE_DOWN: {
            const auto* mouse = static_cast<const FrameMouseMsg*>(data);
            if (mouse->button == 0) {
                // Selection is requested before activation, so that the window acts on this row's
                // battle and not on the one selected before.
                FrameNotifyParent(self, CTL_TEXTSEL_NOTIFY_SELECT_REQUEST, nullptr, nullptr);
                if (mouse->flags & 1)
                    FrameNotifyParent(self, CTL_TEXTSEL_NOTIFY_ACTIVATE, data, nullptr);
            }
            break;
        }
        case FRAME_MSG_LAYOUT: {
            const auto* layout = static_cast<const FrameLayoutMsg*>(data);
            FrameRect m{0, 0, layout->width, layout->height};
            // The null tells PlaceRow to place the children; the measuring below passes a size to
            // fill instead.
            PlaceRow(self, &m, nullptr);
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto* measure = static_cast<const FrameMeasureMsg*>(data);
            FrameRect m{0, 0, measure->width, measure->height};
            Coord2f occupied{};
            PlaceRow(self, &m, &occupied);
            *measure->size = Coord2f{measure->width, occupied.y};
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

// Handles the window's messages. Creation, child notifications and list changes also go on to the
// base procedure, while closing and layout are fully answered here.
uintptr_t PartyBattleProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: Build(self); break;
        case FRAME_MSG_CLOSE:
            ASSERTMSG(result, "breakClose");
            *static_cast<uint32_t*>(result) = 0;
            // Closing the window gives up the choice, so leader mode ends here as it does on
            // Cancel.
            PartyCliLeaderModeOff();
            return 0;
        case FRAME_MSG_CHILD_NOTIFY:
            if (data)
                OnChildNotify(self, *static_cast<const FrameNotifyMsg*>(data));
            break;
        case FRAME_MSG_LAYOUT: {
            const auto* layout = static_cast<const FrameLayoutMsg*>(data);
            FrameRect m{0, 0, layout->width, layout->height};
            Layout(self, &m);
            return 0;
        }
        case UI_MSG_PARTY_BATTLES_CHANGED: {
            // The rows must be fresh before the next test, which searches them for the
            // confirmation's tournament.
            Fill(self);
            const FrameId box = Child(self, PT_BATTLE_CHILD_CONFIRM);
            // A confirmation whose battle is no longer listed is withdrawn, since its answer could
            // not be carried out.
            if (box && !ListedBattleOf(self, FrameGetUserData(box)))
                FrameDestroy(box);
            // Comes last, as the selection may be gone after the refill and the button has to
            // follow it.
            Update(self);
            break;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
