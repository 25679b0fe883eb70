/*
 * Opens, closes, places and restores the floating dialogs of the game view, driven by one table
 * with a row per dialog. A dialog's number is its row in that table, and its child code in the
 * view is 19 plus that number, so whether a dialog is open is answered by looking up the child
 * frame. Requests from the start menu, shortcuts, inventory and template messages end in
 * GmViewDialogShow, or on the mobile HUD in the paged mobile menu. Window preferences carry the
 * state between sessions of the view: a visible bit that GmViewDialogsReopen reads, and a
 * placement that is applied after the form and saved when a frame moves.
 */
#include "Ui/Game/GmViewDialog.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/ChCliRoster.h"
#include "Const/ConstApi.h"
#include "Engine/Frame/FrNonclient.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Net/Cli/GcPlatform.h"
#include "Pref/PrApi.h"
#include "Pref/PrIds.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Game/Attributes/AttribFrame.h"
#include "Ui/Game/Deck/DeckBuilder.h"
#include "Ui/Game/Dye/Dye.h"
#include "Ui/Game/Feat/FeatBoard.h"
#include "Ui/Game/Friends/GmFriends.h"
#include "Ui/Game/GmStartMenu.h"
#include "Ui/Game/GmStartMenuBase.h"
#include "Ui/Game/GmStartMenuIcon.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewKeys.h"
#include "Ui/Game/GmViewNotify.h"
#include "Ui/Game/GmViewParty.h"
#include "Ui/Game/GmViewWorld.h"
#include "Ui/Game/Guild/Guild.h"
#include "Ui/Game/HairStyle/HairStyle.h"
#include "Ui/Game/Help/HelpGuide.h"
#include "Ui/Game/Hero/GmAgentCommander.h"
#include "Ui/Game/Hero/GmPetCommander.h"
#include "Ui/Game/Inventory/InvDialogs.h"
#include "Ui/Game/Map/GmMapWindow.h"
#include "Ui/Game/Mercenary/GmMercenaryRoster.h"
#include "Ui/Game/GmNpc.h"
#include "Ui/Game/GmPartyContext.h"
#include "Ui/Game/GmPerson.h"
#include "Ui/Game/GmVote.h"
#include "Ui/Game/GmSelectMission.h"
#include "Ui/Game/Observe/ObGameSelect.h"
#include "Ui/Game/Party/PtBattleGuide.h"
#include "Ui/Game/Party/PtSearch.h"
#include "Ui/Game/Party/PtMinionRoster.h"
#include "Ui/Game/Quest/QuestLog.h"
#include "Ui/Game/Score/ScoreChart.h"
#include "Ui/Game/Skill/SkillDialogs.h"
#include "Ui/Game/Templates/TemplatesCode.h"
#include "Ui/Game/Templates/TemplatesLoad.h"
#include "Ui/Game/Templates/TemplatesManage.h"
#include "Ui/Game/Templates/TemplatesSave.h"
#include "Ui/Game/AutoTourn/AtnMain.h"
#include "Ui/Game/Trade/GmTrade.h"
#include "Ui/Game/Touch/GmMobileHud.h"
#include "Ui/Game/Vendor/VnFrame.h"
#include "Ui/UiOps.h"

namespace {

// Short forms of the "none" values, to keep the table in columns. Row order matters: the row
// number gives the child code, and templateToDialogMap, MobilePage and kItemDialogs below hold row
// numbers as plain literals, so a row inserted in the middle shifts them all. With 58 rows the
// last one, Vote, is dialog 57 and child 76, just under the next fixed code, 77.
constexpr uint32_t T = GM_DIALOG_NO_TITLE, K = GM_DIALOG_NO_KEY, I = START_MENU_ITEMS, P = GM_DIALOG_NO_PREF;

// clang-format off
constexpr GmDialogRow s_floatingDialogs[GM_DIALOGS] = {
    {GmAgentCommanderProc, u"AgentCommander0",    0x163, 0x20, 0x1, T,     220, I,  54},
    {GmAgentCommanderProc, u"AgentCommander1",    0x163, 0x20, 0x1, T,     221, I,  55},
    {GmAgentCommanderProc, u"AgentCommander2",    0x163, 0x20, 0x1, T,     222, I,  56},
    {GmAgentCommanderProc, u"AgentCommander3",    0x163, 0x20, 0x1, T,     294, I,  97},
    {GmAgentCommanderProc, u"AgentCommander4",    0x163, 0x20, 0x1, T,     295, I,  98},
    {GmAgentCommanderProc, u"AgentCommander5",    0x163, 0x20, 0x1, T,     296, I,  99},
    {GmAgentCommanderProc, u"AgentCommander6",    0x163, 0x20, 0x1, T,     297, I,  100},
    {GmAnnouncementProc,   u"Announcement",       0x159, 0x20, 0x0, 823,   K,   I,  P},
    {AttributesProc,       u"Attributes",         0x159, 0x20, 0x1, 706,   138, 1,  57},
    {AutoTournProc,        u"AutoTourn",          0x159, 0x20, 0x0, T,     K,   I,  58},
    {DeckBuilderProc,      u"DeckBuilder",        0x159, 0x20, 0x1, T,     143, 2,  59},
    {DyeProc,              u"Dye",                0x159, 0x20, 0x0, 56399, K,   I,  60},
    {FeatBoardProc,        u"FeatBoard",          0x159, 0x20, 0x0, T,     K,   I,  P},
    {GmFriendsProc,         u"Friends",            0x159, 0x20, 0x1, 1343,  185, 4,  61},
    {GuildProc,            u"Guild",              0x159, 0x20, 0x1, 1344,  186, 5,  62},
    {HairStyleProc,        u"HairStyle",          0x141, 0x20, 0x0, 84433, K,   I,  63},
    {HelpGuideProc,        u"HelpGuide",          0x159, 0x20, 0x1, 69097, 228, 6,  64},
    {InventoryProc,        u"Inventory",          0x141, 0x20, 0x1, T,     139, 7,  65},
    {InvAccountProc,       u"InvAccount",         0x141, 0x20, 0x0, 795,   K,   I,  66},
    {InvAggregateProc,     u"InvAggregate",       0x159, 0x20, 0x1, 843,   184, 0,  67},
    {InvAuxiliaryProc,     u"InvAuxiliary",       0x141, 0x0,  0x20, 802,  K,   I,  68},
    {InvEquipSetProc,      u"InvEquipSet",        0x141, 0x20, 0x0, 1161,  K,   I,  P},
    {InvUpgradeProc,       u"InvUpgrade",         0x141, 0x30, 0x0, 39909, K,   I,  94},
    {MapWindowProc,        u"MapWindow",          0x159, 0x20, 0x1, T,     182, 9,  69},
    {GmMercenaryRosterProc, u"MercenaryRoster",   0x141, 0x20, 0x0, 93655, K,   I,  P},
    {GmNpcDialogProc,      u"NPCInteract",        0x1,   0x20, 0x0, T,     K,   I,  P},
    {ObserveSelectProc,    u"ObserveSelect",      0x159, 0x20, 0x1, 827,   194, 10, 71},
    {PartyBattleProc,      u"PartyBattle",        0x159, 0x20, 0x0, T,     K,   I,  74},
    {GmPartyContextProc,   u"PartyContextMenu",   0x0,   0x20, 0x0, T,     K,   I,  P},
    {PartyMinionsProc,     u"PartyMinions",       0x159, 0x20, 0x7, 88052, 253, I,  96},
    {PartySearchProc,      u"PartySearch",        0x159, 0x20, 0x1, 52266, 191, 14, 76},
    {GmPetCommanderProc,   u"PetCommanderPlayer", 0x163, 0x20, 0x0, T,     223, I,  77},
    {GmPetCommanderProc,   u"PetCommanderHero0",  0x163, 0x20, 0x0, T,     224, I,  78},
    {GmPetCommanderProc,   u"PetCommanderHero1",  0x163, 0x20, 0x0, T,     225, I,  79},
    {GmPetCommanderProc,   u"PetCommanderHero2",  0x163, 0x20, 0x0, T,     226, I,  80},
    {GmPetCommanderProc,   u"PetCommanderHero3",  0x163, 0x20, 0x0, T,     254, I,  101},
    {GmPetCommanderProc,   u"PetCommanderHero4",  0x163, 0x20, 0x0, T,     255, I,  102},
    {GmPetCommanderProc,   u"PetCommanderHero5",  0x163, 0x20, 0x0, T,     256, I,  103},
    {GmPetCommanderProc,   u"PetCommanderHero6",  0x163, 0x20, 0x0, T,     257, I,  104},
    {PvpItemCreateProc,    u"PvpItemCreate",      0x159, 0x20, 0x0, 50515, 218, I,  81},
    {QuestProc,            u"Quest",              0x159, 0x20, 0x1, 1116,  142, 15, 82},
    {SalvageProc,          u"Salvage",            0x141, 0x30, 0x0, 38526, K,   I,  83},
    {ScoreChartProc,       u"ScoreChart",         0x159, 0x20, 0x1, 1151,  189, 16, 84},
    {GmSelectMissionProc,  u"SelectMission",      0x159, 0x20, 0x0, 836,   K,   I,  86},
    {SkillCaptureProc,     u"DlgSkillCapture",    0x159, 0x20, 0x0, 860,   K,   I,  P},
    {SkillPlaceProc,       u"DlgSkillPlace",      0x1,   0x20, 0x0, T,     K,   I,  P},
    {SkillTomeProc,        u"SkillTome",          0x159, 0x20, 0x0, T,     K,   I,  87},
    {TempltCodeProc,       u"TempltCodeEquip",    0x141, 0x20, 0x0, 50525, 209, I,  P},
    {TempltCodeProc,       u"TempltCodeSkill",    0x141, 0x20, 0x0, 50526, 210, I,  P},
    {TempltLoadProc,       u"TempltLoadEquip",    0x159, 0x20, 0x0, 50525, 209, I,  88},
    {TempltLoadProc,       u"TempltLoadSkill",    0x159, 0x20, 0x0, 50526, 210, I,  88},
    {TempltManageProc,     u"TempltManage",       0x159, 0x20, 0x0, 54203, 211, I,  90},
    {TempltSaveProc,       u"TempltSaveEquip",    0x159, 0x20, 0x0, 50530, 212, I,  91},
    {TempltSaveProc,       u"TempltSaveSkill",    0x159, 0x20, 0x0, 50531, 213, I,  92},
    {GmTradeProc,          u"DlgTrade",           0x141, 0x20, 0x0, T,     K,   I,  93},
    {VendorProc,           u"Vendor",             0x159, 0x20, 0x0, T,     K,   I,  P},
    {VendorProc,           u"NPCInteract",        0x141, 0x20, 0x0, T,     K,   I,  P},
    {GmVoteProc,           u"Vote",               0x0,   0x30, 0x0, T,     K,   I,  P},
};
// clang-format on

constexpr uint32_t templateToDialogMap[] = {47, 48, 49, 50, 51, 52, 53};
// Indices into templateToDialogMap. Kind 4 has no name here; it maps to dialog 51, the
// TempltManage row.
enum : uint32_t {
    TEMPLATE_CODE_EQUIP = 0,
    TEMPLATE_CODE_SKILL = 1,
    TEMPLATE_LOAD_EQUIP = 2,
    TEMPLATE_LOAD_SKILL = 3,
    TEMPLATE_SAVE_EQUIP = 5,
    TEMPLATE_SAVE_SKILL = 6,
};
// Closed together by GmViewCloseNpcDialogs.
constexpr uint32_t kNpcDialogs[] = {DLG_NPC_INTERACT, DLG_PARTY_CONTEXT_MENU, DLG_NPC_MERCHANT};
constexpr uint32_t kFirstChild = GM_VIEW_CHILD_DIALOG_FIRST;
constexpr uint32_t MOBILE_MENU_STYLES = 0x320;
constexpr int32_t MOBILE_MENU_DEPTH = 7;

// The mobile menu's page of a dialog, 0 for dialogs that stay floating on the mobile HUD.
uint32_t MobilePage(uint32_t dialog) {
    // The cases are row numbers of s_floatingDialogs. Rows 17 (Inventory) and 19 (InvAggregate)
    // share page 5. Page 0 makes GmViewDialogToggle fall through to the floating dialog.
    switch (dialog) {
        case 13: return 1;
        case 14: return 2;
        case 16: return 3;
        case 8: return 4;
        case 17:
        case 19: return 5;
        case 18: return 6;
        case 20: return 7;
        case 23: return 8;
        case 26: return 9;
        case 0: return 10;
        case 30: return 11;
        case 39: return 12;
        case 40: return 13;
        case 42: return 14;
        case 10: return 15;
        case 54: return 16;
        default: return 0;
    }
}

// The dialog each start-menu item toggles (GM_DIALOGS: the item does something else).
constexpr uint32_t kItemDialogs[START_MENU_ITEM_COUNT] = {
    19, 8, 10, GM_DIALOGS, 13, 14, 16, 17, GM_DIALOGS, 23, 26, GM_DIALOGS, GM_DIALOGS, GM_DIALOGS, 30, 40, 42,
};
// The options have no row in the dialog table, so GmViewStartMenuActivate names their page
// directly.
constexpr uint32_t MOBILE_PAGE_OPTIONS = 10;
constexpr uint32_t CHAT_MSG_DIALOGS_CLOSED = 84;
constexpr uint32_t LEAVE_OBSERVE_STYLES = 0x254000, TEXT_LEAVE_OBSERVE = 830;

// Turns a dialog number into its child code and is the range check for the functions that take a
// dialog number. The second assertion keeps the result among the codes that have a hide byte:
// dialog 57 gives 76, well below 146.
int32_t ChildCode(uint32_t dialog) {
    ASSERTMSG(dialog < std::size(s_floatingDialogs), "dialog < arrsize(s_floatingDialogs)");
    const int32_t code = static_cast<int32_t>(kFirstChild + dialog);
    ASSERTMSG(code < CONTROL_DIRECTLY_MAPPED_TERM, "controlCode < CONTROL_DIRECTLY_MAPPED_TERM");
    return code;
}

// Used when a dialog is made and again by GmViewDialogsKeysChanged, so an open dialog follows a
// changed key binding.
void SetKeyTexts(FrameId frame, const GmDialogRow& row) {
    // The "none" value is also the upper bound of real text ids, hence the less-than test instead
    // of a comparison for equality.
    if (row.title < GM_DIALOG_NO_TITLE)
        FrameSetTitle(frame, TextEncodeId(row.title));
    if (row.key == GM_DIALOG_NO_KEY)
        return;
    // One call with the index at 0 asks for a single binding; further keys bound to the same
    // action are not shown in the dialog.
    uint32_t index = 0, key = 0;
    if (FrameEnumRemappedKeys(row.key, &index, &key))
        FrameSetHotkeyText(frame, ConstKeyGetName(key));
}

// The visible bit of a window preference.
void SetVisible(uint32_t pref, bool shown) {
    // Reads the whole record first because the preference is written back as a whole; only the
    // visible bit may change, and the stored placement has to survive.
    PrefWindow window{};
    PrefGetWindow(pref, &window);
    const uint32_t flags = shown ? window.flags | PREF_WINDOW_SHOWN : window.flags & ~PREF_WINDOW_SHOWN;
    // Opening an already visible dialog, as GmViewDialogsReopen does, causes no preference write.
    if (flags == window.flags)
        return;
    window.flags = flags;
    UiGetOps()->prefSetWindow(pref, window);
}

// Makes the dialog the modal scope for the gamepad unless its row opts out. It is called for a new
// dialog that is showing and again when an open one is brought forward.
void ModalScope(FrameId frame, const GmDialogRow& row) {
    if (!(row.flags & GM_DIALOG_NOT_MODAL))
        FrameGamepadSetModal(frame);
}

// One axis of a placement within a parent of that size: its two edges (the frame system's
// reading of start and end values by anchor).
void Edges(uint32_t anchors, uint32_t startFlag, uint32_t endFlag, float s, float e, float size, float* a0, float* a1) {
    // With a size of 1000: start anchor only, s 100 and e 300 give 100..300; end anchor only, s
    // 300 and e 100 give 700..900; both anchors, s 100 and e 100 give 100..900; no anchor, s 150
    // and e 150 give 350..650, measured from the centre.
    const bool start = anchors & startFlag, end = anchors & endFlag;
    *a0 = start ? s : end ? size - s : size / 2 - s;
    *a1 = start && end ? size - e : start ? e : end ? size - e : size / 2 + e;
}

// The end value that gives an axis no extent, so the dialog takes its measured size there.
float NoExtent(uint32_t anchors, uint32_t startFlag, uint32_t endFlag, float s, float size) {
    // The inverse of Edges for a second edge equal to the first. With a size of 1000 and s 150:
    // both anchors need e 850, so that 1000 - 850 is 150 again; one anchor needs e 150; a centred
    // axis needs e -150, which puts both edges at 350. A change to Edges has to be matched here.
    const bool start = anchors & startFlag, end = anchors & endFlag;
    return start && end ? size - s : start || end ? s : -s;
}

// A stored placement the dialog can be shown at: not empty and not wholly off the screen.
bool Usable(const FramePosition& p, Coord2f parent) {
    // Works on resolved edges, so one test serves each anchor combination.
    float x0, x1, y0, y1;
    Edges(p.anchorFlags, FRAME_ANCHOR_LEFT, FRAME_ANCHOR_RIGHT, p.sx, p.ex, parent.x, &x0, &x1);
    Edges(p.anchorFlags, FRAME_ANCHOR_BOTTOM, FRAME_ANCHOR_TOP, p.sy, p.ey, parent.y, &y0, &y1);
    // A zero extent counts as empty, so the check has to see the stored end values, before
    // NoExtent collapses an axis on purpose.
    if (x1 <= x0 || y1 <= y0)
        return false;
    // Any overlap with the parent is enough, but touching its border is not: in a parent 1000
    // wide, 990..1200 passes and 1000..1200 fails.
    return x1 > 0 && y1 > 0 && x0 < parent.x && y0 < parent.y;
}

}  // namespace

// The call to ChildCode is made for its range assertion alone; its result is dropped.
const GmDialogRow& GmViewDialogRow(uint32_t dialog) {
    ChildCode(dialog);
    return s_floatingDialogs[dialog];
}

// A null result means the dialog is not open. A dialog that exists but is hidden by its hide byte
// still counts as open here.
FrameId DialogGetFrame(FrameId view, uint32_t dialog) {
    return FrameGetChild(view, ChildCode(dialog));
}

// Opens or closes one dialog and returns its frame, or 0 after closing. Opening an open dialog
// without a parameter only brings it forward; with a parameter it is destroyed and made again.
// Closing one that is not open does no harm, but still clears its remembered visible bit.
FrameId GmViewDialogShow(FrameId view, uint32_t dialog, bool show, void* param) {
    const int32_t code = ChildCode(dialog);
    // On a handheld the inventory and the InvAggregate dialog open and close as a pair, both with
    // parameter 1. The recursion ends after one step because the inner call is for another dialog.
    // As the parameter is no longer null, an inventory that is already open is rebuilt instead of
    // brought forward.
    if (dialog == DLG_INVENTORY && GcPlatformIsHandheld()) {
        GmViewDialogShow(view, DLG_INV_AGGREGATE, show, reinterpret_cast<void*>(uintptr_t{1}));
        param = reinterpret_cast<void*>(uintptr_t{1});
    }
    const GmDialogRow& row = s_floatingDialogs[dialog];
    // Done before the early returns below, so the preference records the request on each path,
    // closing included.
    if (row.flags & GM_DIALOG_REMEMBER)
        SetVisible(row.pref, show);
    FrameId frame = FrameGetChild(view, code);
    if (!show) {
        if (frame) {
            FrameDestroy(frame);
            LogMsgAnsi(LOG_TYPE_DEBUG, "Ui: dialog %u closed", dialog);
        }
        return 0;
    }
    // The parameter reaches a dialog only as creation data, so an existing frame can be kept only
    // when there is none to deliver.
    if (frame) {
        if (!param) {
            FrameActivatePopup(frame);
            ModalScope(frame, row);
            return frame;
        }
        FrameDestroy(frame);
    }
    frame = FrameCreate(view, row.styles, code, row.proc, param, row.form);
    LogMsgAnsi(LOG_TYPE_DEBUG, "Ui: dialog %u opened", dialog);
    FrameSetGamepadFlags(frame, GM_DIALOG_GAMEPAD_FLAGS, 0);
    // Hide bits outlive the child and may be set before it exists, for instance by a cinematic.
    // Such a dialog is created hidden, and it must not take the gamepad's modal scope while the
    // player cannot see it.
    if (GmViewGetHideByte(code))
        FrameShow(frame, 0);
    else
        ModalScope(frame, row);
    // Collapsing is offered only when the dialog has a window preference and the player's pinning
    // setting is on.
    uint32_t dialogFlags = row.dialogFlags;
    if (row.pref >= GM_DIALOG_NO_PREF || !UiGetOps()->prefFlag(PREF_FLAG_DIALOG_PINNING))
        dialogFlags &= ~UI_DLG_FLAG_COLLAPSE;
    FrameAddClass(frame, UiCtlDlgProc, dialogFlags);
    SetKeyTexts(frame, row);
    // The form comes first and the stored placement second: GmViewDialogPlace returns without
    // touching the frame when there is no usable record, and then the form's place has to be there
    // already.
    FrameApplyForm(view, u"GmView-Dialog");
    // A dialog keeps its stored extent only on an axis it can be resized on; on the other axis the
    // size is measured anew.
    if (row.pref < GM_DIALOG_NO_PREF)
        GmViewDialogPlace(frame, dialogFlags & UI_DLG_FLAG_SIZE_X, dialogFlags & UI_DLG_FLAG_SIZE_Y, row.pref);
    return frame;
}

// On the mobile HUD a dialog with a page toggles the menu as a whole: the test is whether the menu
// is open, not which page it shows. Toggling Guild (page 2) while the menu shows Friends (page 1)
// therefore closes the menu.
FrameId GmViewDialogToggle(FrameId view, uint32_t dialog, void* param) {
    if (GmViewIsMobileHud()) {
        if (const uint32_t page = MobilePage(dialog))
            return GmViewMobileMenuShow(view, !FrameGetChild(view, GM_VIEW_CHILD_MOBILE_MENU), page);
    }
    return GmViewDialogShow(view, dialog, !DialogGetFrame(view, dialog), param);
}

// The page counts only when the menu is created. If the menu is already open it is brought forward
// on whatever page it has, and on closing the page is ignored.
FrameId GmViewMobileMenuShow(FrameId view, bool show, uint32_t page) {
    FrameId menu = FrameGetChild(view, GM_VIEW_CHILD_MOBILE_MENU);
    if (!show) {
        if (menu)
            FrameDestroy(menu);
        return 0;
    }
    if (menu) {
        FrameActivatePopup(menu);
        return menu;
    }
    // The page number travels inside the pointer value itself; it is not an address to read from.
    menu = FrameCreate(view, MOBILE_MENU_STYLES, GM_VIEW_CHILD_MOBILE_MENU, GmMobileMenuProc,
                       reinterpret_cast<void*>(uintptr_t{page}), u"MobileMenu");
    FrameSetDepth(menu, MOBILE_MENU_DEPTH);
    FrameGamepadSetModal(menu);
    FrameApplyForm(view, u"GmView-Dialog");
    return menu;
}

// Returns true when the item led to an action, false when it is not available or has none. The
// item must be below START_MENU_ITEM_COUNT, because it indexes kItemDialogs directly.
bool GmViewStartMenuActivate(FrameId view, uint32_t item) {
    if (!GmStartMenuIsItemAvailable(item))
        return false;
    // Item 15, for example, holds 40, the Quest row. The entries equal to GM_DIALOGS fail this
    // test and go on to the switch.
    if (const uint32_t dialog = kItemDialogs[item]; dialog < GM_DIALOGS) {
        GmViewDialogToggle(view, dialog, nullptr);
        return true;
    }
    switch (item) {
        case START_MENU_ITEM_GAME_MENU: FrameBroadcast(UI_MSG_OPEN_EXIT_MENU, nullptr, nullptr); return true;
        case START_MENU_ITEM_OPTIONS:
            if (GmViewIsMobileHud())
                GmViewMobileMenuShow(view, !FrameGetChild(view, GM_VIEW_CHILD_MOBILE_MENU), MOBILE_PAGE_OPTIONS);
            else
                FrameBroadcast(UI_MSG_OPEN_OPTIONS, nullptr, nullptr);
            return true;
        case START_MENU_ITEM_PARTY: GmViewPartyToggle(view); return true;
        case START_MENU_ITEM_WORLD_MAP: GmViewWorldMapToggle(view); return true;
        case START_MENU_ITEM_LEAVE_OBSERVE:
            // Its yes travels back to the player's own map (GmViewChildTableNotify).
            GmViewConfirmBox(view, GM_VIEW_CHILD_TRAVEL_QUESTION, LEAVE_OBSERVE_STYLES,
                             TextEncodeId(TEXT_LEAVE_OBSERVE));
            return true;
        default: return false;
    }
}

// Can be called again at any time: an item whose shortcut child exists is skipped, so no duplicate
// is made.
void GmViewShortcutsCreate(FrameId view) {
    // The decrement sits in the condition because item is unsigned; the body sees the highest item
    // first and 0 last, and the loop ends without wrapping inside it.
    for (uint32_t item = START_MENU_ITEM_COUNT; item-- > 0;) {
        const int32_t code = GM_VIEW_CHILD_SHORTCUT_FIRST + static_cast<int32_t>(item);
        if (GmStartMenuIsItemShown(item) && GmStartMenuIsShortcutShown(item) && !FrameGetChild(view, code))
            GmStartMenuCreateShortcut(item, view, code);
    }
}

// Returns true for each notification that comes from the inventory, including ids it does not act
// on, and false for other senders so that the caller can try elsewhere.
bool GmViewInventoryNotify(FrameId view, const FrameNotifyMsg& notify) {
    const FrameId inventory = DialogGetFrame(view, DLG_INVENTORY);
    if (!inventory || notify.frameId != inventory)
        return false;
    const FrameId aggregate = DialogGetFrame(view, DLG_INV_AGGREGATE);
    switch (notify.notifyId) {
        case INV_NOTIFY_CLOSE_AGGREGATE:
            if (aggregate)
                GmViewDialogShow(view, DLG_INV_AGGREGATE, false, nullptr);
            break;
        // The answer goes back through the notification's data pointer. An aggregate window that
        // exists but is hidden is reported as not open.
        case INV_NOTIFY_IS_AGGREGATE_OPEN:
            if (notify.data)
                *static_cast<uint32_t*>(notify.data) = aggregate && FrameIsShown(aggregate) ? 1 : 0;
            break;
        case INV_NOTIFY_TOGGLE_EQUIP_SETS: GmViewDialogToggle(view, DLG_INV_EQUIP_SET, nullptr); break;
        // The item creation dialog is for PvP characters outside a game map; in other cases the
        // request is swallowed.
        case INV_NOTIFY_TOGGLE_PVP_ITEMS:
            if (CharCliIsPvpCharacter() && MissionCliGetMap() != MISSION_MAP_GAME)
                GmViewDialogToggle(view, DLG_PVP_ITEM_CREATE, nullptr);
            break;
        default: break;
    }
    return true;
}

// Handles two senders: the start menu bar, which names the item in its data, and the shortcut
// children, whose item follows from the child code. Returns false for other children.
bool GmViewShortcutNotify(FrameId view, const FrameNotifyMsg& notify) {
    const int32_t first = GM_VIEW_CHILD_SHORTCUT_FIRST;
    if (notify.childCode == GM_VIEW_CHILD_START_MENU_BAR) {
        if (notify.notifyId == START_MENU_NOTIFY_ITEM) {
            // Here the data pointer is the item number itself, while the dropped notification
            // below passes a pointer to a structure.
            GmViewStartMenuActivate(view, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(notify.data)));
        } else if (notify.notifyId == START_MENU_NOTIFY_DROPPED) {
            // An item dragged off the bar becomes a shortcut at the drop point. Its child code is
            // fixed by the item, 126 + 5 = 131 for item 5, so an item has one shortcut place at
            // most.
            const auto* drop = static_cast<const GmStartMenuDrop*>(notify.data);
            if (GmStartMenuIsItemShown(drop->item))
                GmStartMenuPlaceShortcut(drop->item, view, first + static_cast<int32_t>(drop->item), drop->point);
        }
        return true;
    }
    // Half-open range: with 17 items the codes 126 to 142 pass, and the subtraction below cannot
    // go negative.
    if (notify.childCode < first || notify.childCode >= first + static_cast<int32_t>(START_MENU_ITEM_COUNT))
        return false;
    const auto item = static_cast<uint32_t>(notify.childCode - first);
    if (notify.notifyId == START_MENU_NOTIFY_CHOSEN)
        GmViewStartMenuActivate(view, item);
    else if (notify.notifyId == START_MENU_NOTIFY_REMOVE)
        GmStartMenuRemoveShortcut(item, view, notify.childCode);
    else if (notify.notifyId == START_MENU_NOTIFY_MOVED && notify.data)
        GmStartMenuPlaceShortcut(item, view, notify.childCode, *static_cast<const Coord2f*>(notify.data));
    return true;
}

// Moves a dialog to its stored placement. The keep flags say on which axes the stored extent is
// used; without them the stored position holds but the size is measured.
void GmViewDialogPlace(FrameId frame, bool keepWidth, bool keepHeight, uint32_t pref) {
    // Stored placements belong to the desktop layout. The mobile HUD neither applies them here nor
    // overwrites them in GmViewDialogSavePlacement.
    if (GmViewIsMobileHud())
        return;
    PrefWindow window{};
    PrefGetWindow(pref, &window);
    FramePosition position{};
    PrefWindowToFramePosition(window, &position);
    // Never moved: the form's place. Opening sets the record's visible bit, so a record
    // that only differs from the default by it places by the form too.
    if (position.anchorFlags & FRAME_ANCHOR_FORM)
        return;
    Coord2f parent{};
    FrameGetPlacement(frame, nullptr, nullptr, &parent, nullptr);
    // A parent size of zero would make every placement look off the screen, so the screen size
    // stands in for it.
    if (parent.x <= 0 || parent.y <= 0)
        parent = FrameGetScreenSize();
    // Checked against the current parent size, since a placement stored on a larger screen can lie
    // outside a smaller one. The dialog then stays where the form put it, and the stored record is
    // left alone.
    if (!Usable(position, parent)) {
        LogMsgAnsi(LOG_TYPE_ERROR, "GmView: window preference %u holds no usable placement; default place", pref);
        return;
    }
    // Collapses the axis only after the check above, which would reject an empty extent.
    if (!keepWidth)
        position.ex = NoExtent(position.anchorFlags, FRAME_ANCHOR_LEFT, FRAME_ANCHOR_RIGHT, position.sx, parent.x);
    if (!keepHeight)
        position.ey = NoExtent(position.anchorFlags, FRAME_ANCHOR_BOTTOM, FRAME_ANCHOR_TOP, position.sy, parent.y);
    FrameSetPosition(frame, position);
}

void GmViewDialogSavePlacement(FrameId frame, uint32_t pref) {
    if (GmViewIsMobileHud())
        return;
    PrefWindow window{};
    PrefWindowFromFrame(pref, frame, &window);
    UiGetOps()->prefSetWindow(pref, window);
}

// Brings back the dialogs whose preference is still marked visible. Only rows that remember their
// state qualify, and a row without a start-menu item also needs GM_DIALOG_REOPEN_ALWAYS. Quest,
// with item 15, returns only if that item is available.
void GmViewDialogsReopen(FrameId view) {
    for (uint32_t dialog = 0; dialog < GM_DIALOGS; ++dialog) {
        const GmDialogRow& row = s_floatingDialogs[dialog];
        if (!(row.flags & GM_DIALOG_REMEMBER))
            continue;
        if (row.startMenuItem == START_MENU_ITEMS && !(row.flags & GM_DIALOG_REOPEN_ALWAYS))
            continue;
        // A dialog of a start-menu item comes back only where that item can be chosen.
        if (row.startMenuItem != START_MENU_ITEMS && !GmStartMenuIsItemAvailable(row.startMenuItem))
            continue;
        if (PrefIsWindowVisible(row.pref))
            GmViewDialogShow(view, dialog, true, nullptr);
    }
    // Opening a dialog applies only the dialog form; this lays out the view's own form once, after
    // the loop.
    FrameApplyForm(view, u"GmView");
}

// Saves where a frame now sits. Frames that are not direct children of the view are ignored, as
// their child codes could coincide with a dialog's.
void GmViewDialogPlacementChanged(FrameId view, FrameId frame) {
    if (FrameGetParent(frame) != view)
        return;
    const int32_t code = FrameGetChildCode(frame);
    if (code >= static_cast<int32_t>(kFirstChild) && code < static_cast<int32_t>(kFirstChild + GM_DIALOGS)) {
        // Code 36, for example, is dialog 17, the Inventory row, whose placement goes to
        // preference 65.
        const uint32_t dialog = static_cast<uint32_t>(code) - kFirstChild;
        // The VendorProc rows carry no preference, so the vendor's placement is stored under a
        // separate one.
        const uint32_t pref = dialog == DLG_VENDOR ? GM_DIALOG_PREF_VENDOR : s_floatingDialogs[dialog].pref;
        if (pref < GM_DIALOG_NO_PREF)
            GmViewDialogSavePlacement(frame, pref);
    } else if (code == CONTROL_PARTY_MAIN) {
        GmViewDialogSavePlacement(frame, GM_DIALOG_PREF_PARTY);
    }
}

// Goes through the open dialogs only; a closed one picks up the current binding when it is
// created.
void GmViewDialogsKeysChanged(FrameId view) {
    for (uint32_t dialog = 0; dialog < GM_DIALOGS; ++dialog)
        if (const FrameId frame = DialogGetFrame(view, dialog))
            SetKeyTexts(frame, s_floatingDialogs[dialog]);
}

void GmViewCloseNpcDialogs(FrameId view) {
    for (uint32_t dialog : kNpcDialogs) {
        const GmDialogRow& row = s_floatingDialogs[dialog];
        // Clears the visible bit even when the dialog is not open, so that GmViewDialogsReopen
        // does not bring back a conversation that has ended.
        if (row.flags & GM_DIALOG_REMEMBER)
            SetVisible(row.pref, false);
        if (const FrameId frame = DialogGetFrame(view, dialog))
            FrameDestroy(frame);
    }
}

// Closes the open dialogs and returns whether there was one to close. The trade dialog is left
// open in each case, and the PartyMinions dialog when the request comes from Escape.
bool GmViewCloseDialogs(FrameId view, bool fromEscape) {
    bool closed = false;
    for (uint32_t dialog = 0; dialog < GM_DIALOGS; ++dialog) {
        if (dialog == DLG_TRADE || (fromEscape && dialog == DLG_PARTY_MINIONS))
            continue;
        const FrameId frame = DialogGetFrame(view, dialog);
        if (!frame)
            continue;
        // Starts at 0 so that a frame is treated as not collapsed unless its placement says
        // otherwise.
        uint32_t anchors = 0;
        FrameGetPlacement(frame, nullptr, nullptr, nullptr, &anchors);
        if (anchors & FRAME_ANCHOR_TOGGLED)
            continue;  // collapsed: pinned where the player left it
        FrameClose(frame);
        closed = true;
    }
    // The chat window is told even when nothing was closed.
    if (const FrameId chat = FrameGetChild(view, GM_VIEW_CHILD_CHAT))
        FrameSendMsg(chat, CHAT_MSG_DIALOGS_CLOSED, nullptr, nullptr);
    return closed;
}

// Maps a template kind, 0 to 6, to its dialog number: kind 3 gives 50, the TempltLoadSkill row.
uint32_t GmViewTemplatesDialog(uint32_t kind) {
    ASSERTMSG(kind < std::size(templateToDialogMap), "templatesDialog < arrsize(templateToDialogMap)");
    return templateToDialogMap[kind];
}

namespace {

// Picks the skill or equipment variant of a template dialog: selector 0 means skills, 1 equipment,
// and another value is fatal. Note that the kinds are numbered the other way round, equipment
// before skills.
uint32_t BySelector(uint32_t selector, uint32_t skills, uint32_t equipment) {
    ASSERTMSG(selector == 0 || selector == 1, "selector == 0 || selector == 1");
    return GmViewTemplatesDialog(selector == 0 ? skills : equipment);
}

}  // namespace

// Returns true when the message is a template message, even if nothing was opened, and false to
// leave it to the caller. The request cases need valid data, because they read the selector from
// it before opening anything.
bool GmViewTemplateMessage(FrameId view, uint32_t msgId, void* data) {
    switch (msgId) {
        case UI_MSG_TEMPLATE_REQUEST_1BC: {
            const uint32_t dialog =
                BySelector(static_cast<TemplatesCodeOpen*>(data)->type, TEMPLATE_CODE_SKILL, TEMPLATE_CODE_EQUIP);
            // Closed first so that the code dialog is always built anew with this request's data.
            GmViewDialogShow(view, dialog, false, nullptr);
            GmViewDialogShow(view, dialog, true, data);
            return true;
        }
        case UI_MSG_TEMPLATE_REQUEST_1B9: {
            const uint32_t dialog =
                BySelector(static_cast<GmTemplateLoad*>(data)->selector, TEMPLATE_LOAD_SKILL, TEMPLATE_LOAD_EQUIP);
            // Loading a template is not offered in a game map, and a load dialog that is already
            // open keeps its present contents.
            if (MissionCliGetMap() != MISSION_MAP_GAME && !DialogGetFrame(view, dialog))
                GmViewDialogShow(view, dialog, true, data);
            return true;
        }
        case UI_MSG_TEMPLATE_REQUEST_1BB: {
            const uint32_t dialog =
                BySelector(static_cast<GmTemplateSelect*>(data)->selector, TEMPLATE_SAVE_SKILL, TEMPLATE_SAVE_EQUIP);
            // An open save dialog is kept rather than rebuilt with the new data, and unlike
            // loading there is no map condition.
            if (!DialogGetFrame(view, dialog))
                GmViewDialogShow(view, dialog, true, data);
            return true;
        }
        case UI_MSG_TEMPLATE_REQUEST_1BA:
            // The sender has to know that the manage dialog is closed; a second request while it
            // is open is fatal.
            ASSERTMSG(!DialogGetFrame(view, DLG_TEMPLATES_MANAGE), "!DialogGetFrame(frame, DLG_TEMPLATES_MANAGE)");
            GmViewDialogShow(view, DLG_TEMPLATES_MANAGE, true, data);
            return true;
        case UI_MSG_TEMPLATE_IS_OPEN: {
            auto* query = static_cast<GmTemplateKind*>(data);
            // The answer is written into the sender's own structure. This message and the close
            // message carry a template kind, not the 0 or 1 selector of the requests above.
            query->result = DialogGetFrame(view, GmViewTemplatesDialog(query->kind)) ? 1 : 0;
            return true;
        }
        case UI_MSG_TEMPLATE_CLOSE: {
            const uint32_t dialog = GmViewTemplatesDialog(static_cast<GmTemplateKind*>(data)->kind);
            // Closing a template dialog that is not open is fatal, so a sender that is unsure asks
            // with UI_MSG_TEMPLATE_IS_OPEN first.
            ASSERTMSG(DialogGetFrame(view, dialog), "DialogGetFrame(frame, dialog)");
            GmViewDialogShow(view, dialog, false, nullptr);
            return true;
        }
        default: return false;
    }
}
