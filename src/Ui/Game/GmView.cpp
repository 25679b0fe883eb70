/*
 * Builds the in-game view's HUD windows and handles the messages sent to that view. Creation
 * resets the per-view state, makes the windows, applies the stored placements and only then
 * registers the broadcasts. Afterwards GmViewProc gives a message to a handler here or passes it
 * along a chain of modules until one takes it. The functions share the view's frame, a flag word
 * and one byte of hide reasons per child code, which must agree with what is on screen. Optional
 * services come from the Ops table, whose entries are tested before each call.
 */
#include "Ui/Game/GmView.h"

#include <cstring>
#include <string>
#include <vector>

#include "AgentView/AvApi.h"
#include "Base/Os/Assert.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Char/Cli/ChCliAttrib.h"
#include "Char/Cli/ChCliHero.h"
#include "Char/Cli/ChCliContext.h"
#include "Char/Cli/ChCliRoster.h"
#include "Char/Cli/ChCliSkill.h"
#include "Const/ConstApi.h"
#include "Download/FeatureToggle.h"
#include "Engine/Frame/FrNonclient.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Text/TextApi.h"
#include "Item/Cli/ItCliApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Msn/MsnApi.h"
#include "Net/Cli/GcApi.h"
#include "Param/Param.h"
#include "Pref/PrApi.h"
#include "Pref/PrIds.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Controls/UiCtlDistrict.h"
#include "Ui/Game/AgentText/AtBase.h"
#include "Ui/Game/AgentText/AtParty.h"
#include "Ui/Game/Compass/Compass.h"
#include "Ui/Game/Controls/GmCtlVirtualJoystick.h"
#include "Ui/Game/Controls/GmCtlSkListContext.h"
#include "Ui/Game/GmAgentSelection.h"
#include "Ui/Game/GmAgentStatus.h"
#include "Ui/Game/GmBlurb.h"
#include "Ui/Game/GmBundle.h"
#include "Ui/Game/GmChat.h"
#include "Ui/Game/GmCoreAction.h"
#include "Ui/Game/GmMatch.h"
#include "Ui/Game/GmCinematicEffects.h"
#include "Ui/Game/GmLevelProgress.h"
#include "Ui/Game/GmMissionProgress.h"
#include "Ui/Game/GmMissionStatus.h"
#include "Ui/Game/GmNotifyText.h"
#include "Ui/Game/GmOverlay.h"
#include "Ui/Game/GmProximityInteraction.h"
#include "Ui/Game/Hero/GmHeroCommander.h"
#include "Ui/Game/GmPerson.h"
#include "Ui/Game/GmDmgMonitor.h"
#include "Ui/Game/GmEffect.h"
#include "Ui/Game/GmSkBar.h"
#include "Ui/Game/GmSkMonitor.h"
#include "Ui/Game/GmSkWarmup.h"
#include "Ui/Game/GmStartMenu.h"
#include "Ui/Game/GmViewDialog.h"
#include "Ui/Game/GmAnim.h"
#include "Ui/Game/GmPerf.h"
#include "Ui/Game/GmViewGm.h"
#include "Ui/Game/GmViewKeys.h"
#include "Ui/Game/Map/GmMapWorld.h"
#include "Ui/Game/GmViewLoop.h"
#include "Ui/Game/GmViewMsg.h"
#include "Ui/Game/GmViewNotify.h"
#include "Ui/Game/GmViewOps.h"
#include "Ui/Game/GmViewWorld.h"
#include "Ui/Game/GmWalk.h"
#include "Ui/Game/Observe/ObserveAuto.h"
#include "Ui/Game/Party/PtObservedPartiesHud.h"
#include "Ui/Game/GmViewParty.h"
#include "Ui/Game/GmViewTrade.h"
#include "Ui/Game/Quest/QuestTaskTracker.h"
#include "Ui/Game/StClock.h"
#include "Ui/Game/Touch/GmMobileHud.h"
#include "Ui/Game/Weapon/GmWeaponBar.h"
#include "Ui/Services/UiFrameQueue.h"
#include "Ui/Services/UiSvcOps.h"
#include "Ui/UiDnStat.h"
#include "Ui/UiGame.h"
#include "Ui/UiOps.h"

namespace {

// ---- State ------------------------------------------------------------------------------

FrameId s_view;
// OnDestroy leaves this word as it is; GmViewResetState clears it when the next view is created.
uint32_t s_viewFlags;
// One byte per child code, one bit per hide reason; a window may show only while its byte is zero.
// The byte is kept even when the window does not exist, so a window made later can start in the
// right state.
uint8_t s_hideMask[CONTROL_DIRECTLY_MAPPED_TERM];
// Holds the size from the last layout, and zero before the first layout and after the view has
// ended.
Coord2f s_size;
uint64_t s_lastRenderStart;
// Kept apart from the button's hide byte, so that lifting the last hide reason does not reveal the
// button and allowing trade does not override a hide reason.
bool s_tradeButtonHidden;
// Read from the feature toggle in GmViewCreateHudBars, which observers do not run, so it stays
// false for them.
bool s_mobileHud;
// OnCreate sets this before it builds the HUD, because the proximity list is made only when it is
// true.
bool s_gamepad;

// The HUD customisation entries of both modes.
constexpr GmViewHudEntry kHudEntries[GM_VIEW_HUD_ENTRIES] = {
    {11, 1, 3},   {13, 0, 4},   {14, 0, 7},   {15, 0, 8},   {16, 0, 6},   {78, 0, 10},  {79, 0, 11},  {77, 0, 12},
    {85, 0, 31},  {90, 0, 15},  {91, 1, 16},  {102, 1, 21}, {103, 0, 0},  {104, 0, 1},  {105, 0, 2},  {106, 0, 13},
    {107, 0, 18}, {112, 0, 22}, {113, 0, 23}, {114, 0, 25}, {115, 0, 26}, {121, 1, 28}, {119, 0, 30}, {120, 0, 32},
    {122, 0, 33}, {124, 0, 36}, {125, 0, 37}, {123, 4, 35}, {82, 2, 14},
};
// Shares child codes with the table above but mostly points them at other stored windows: child 13
// uses window 5 here and 4 there, so changing one mode's layout leaves the other's alone.
constexpr GmViewHudEntry kHudEntriesObserving[GM_VIEW_HUD_ENTRIES_OBSERVING] = {
    {13, 0, 5}, {15, 0, 9}, {91, 0, 17}, {96, 0, 19}, {98, 0, 20}, {113, 0, 24}, {115, 0, 27}, {121, 1, 29}, {122, 0, 34},
};
// Entries with either bit ignore the stored window's shown flag. For example {123, 4, 35} is kept
// shown because 4 & 5 is nonzero, while {82, 2, 14} follows its stored flag because 2 & 5 is zero.
constexpr uint32_t HUD_ENTRY_KEEP_SHOWN = 0x1 | 0x4;

// The UI messages the view follows, in the order it registers them; the one that differs
// in observer mode stands where kObserverSlot says.
constexpr uint32_t kUiMessages[] = {
    UI_MSG_AV_CHAR_CREATED, UI_MSG_AV_CHAR_RELEASED, UI_MSG_AV_CHAR_STATUS, UI_MSG_CHAR_NAMED_NOTICE,
    UI_MSG_AGENT_FLOAT_TEXT, UI_MSG_AGENT_FLOAT_TEXT_END, UI_MSG_AGENT_FLOAT_VALUE, UI_MSG_AGENT_FLOAT_VALUE_END,
    UI_MSG_AGENT_FLOAT_EFFECT, UI_MSG_AGENT_FLOAT_EFFECT_END, UI_MSG_CHAR_AGENT_TEXT, UI_MSG_CHAR_AGENT_TEXT_END,
    UI_MSG_AGENT_TEXT_ADD, UI_MSG_AGENT_TEXT_REMOVE, UI_MSG_AGENT_TEXT_UPDATE, UI_MSG_AV_CHAR_UNSEEN_LOSS,
    UI_MSG_TARGET_CHANGED, UI_MSG_AGENT_CONTROLLED_PLAYER, UI_MSG_VIEW_AGENT, UI_MSG_CHAR_TEXT_NOTICE,
    UI_MSG_NOTICE_LINE, UI_MSG_CINEMATIC_GET_CAMERA, UI_MSG_VIEW_MARKER, UI_MSG_CINEMATIC_VIEW_EFFECT,
    UI_MSG_CINEMATIC_VIEW_EFFECT2, UI_MSG_AV_CHAR_PULSE, UI_MSG_CHAR_PULSE_AT, UI_MSG_ATTRIB_REMOVED,
    UI_MSG_ATTRIB_CHANGED, UI_MSG_CHAR_SCALED, UI_MSG_HERO_ACTIVATED, UI_MSG_HERO_AI_MODE,
    UI_MSG_CHAR_AGENT_NOTICE_1, UI_MSG_CHAR_AGENT_NOTICE_0, UI_MSG_CHAR_AGENT_NOTICE_2, UI_MSG_CHAR_AGENT_NOTICE_3,
    UI_MSG_CHAR_AGENT_NOTICE_4, UI_MSG_CHAR_AGENT_NOTICE_5, UI_MSG_PLAYER_LINK_CHANGED,
    UI_MSG_AGENT_CONTROLLED_STOPPED, UI_MSG_CHAR_LISTS_VIEW, UI_MSG_BUFF_TARGET_ADD, UI_MSG_BUFF_TARGET_REMOVE,
    UI_MSG_STAT_CHANGED, UI_MSG_CHAR_NAMED_VALUE, UI_MSG_CINEMATIC_START, UI_MSG_CINEMATIC_END,
    UI_MSG_DIALOG_PLACEMENT_CHANGED, UI_MSG_CHAT_NAMED_LINE, UI_MSG_CHAT_LINE, UI_MSG_CHAT_PLAYER_LINE,
    UI_MSG_FRIEND_CHANGED, UI_MSG_MISSION_PLAYER_FLAGS, UI_MSG_AV_CHAR_DYING_DONE, UI_MSG_AV_CHAR_RESURRECTED,
    UI_MSG_CHAT_WINDOW_RECORD, UI_MSG_MISSION_CLOCK_REMOVED, UI_MSG_MISSION_CLOCK, UI_MSG_CREDITS_ROLL,
    UI_MSG_GADGET_MESSAGE, UI_MSG_CHAR_FLAG_BIT, UI_MSG_CHAR_NOTICE_SHOW, UI_MSG_MISSION_NOTICE_TEXT,
    UI_MSG_ACCOUNT_PROMOTION_END, UI_MSG_ACCOUNT_PROMOTION_CURRENT, UI_MSG_ACCOUNT_PROMOTION_WARNING,
    UI_MSG_GAME_SELECT_AGENT, UI_MSG_GAME_SELECT_PLAYER, UI_MSG_CHAR_TRANSACTION_OPEN, UI_MSG_ACCOUNT_FLAG_SET,
    UI_MSG_ACCOUNT_ITEM_UNLOCKED, UI_MSG_CHAR_PROGRESS_BIT5, UI_MSG_ACCOUNT_SKILL_UNLOCKED,
    UI_MSG_MISSION_DISTRICT_INSTANCE, UI_MSG_GUILD_JOINED, UI_MSG_GUILD_CLEARED, UI_MSG_GUILD_INVITE_ADDED,
    UI_MSG_GUILD_MEMBER_CHANGED, UI_MSG_HINT_SHOW, UI_MSG_HINT_HIDE, UI_MSG_BOOK_OPEN, UI_MSG_ITEM_PICKED_UP,
    UI_MSG_ITEM_LIST_354, UI_MSG_ITEM_SIGNAL_355, UI_MSG_ITEM_SIGNAL_356, UI_MSG_ITEM_SIGNAL_357,
    UI_MSG_ITEM_VALUE_358, UI_MSG_ITEM_KIT_USED, UI_MSG_ITEM_TRIPLE_339, UI_MSG_ITEM_PAIR_360, UI_MSG_ITEM_LIST_361,
    UI_MSG_ITEM_SIGNAL_362, UI_MSG_ITEM_VALUE_364, UI_MSG_ITEM_CHANGED, UI_MSG_ITEM_FILES_READY,
    UI_MSG_INVENTORY_BAG_ADDED, UI_MSG_INVENTORY_ITEM_REMOVED,
    UI_MSG_PARTY_SET,  // UI_MSG_PARTY_LATE in observer mode
    UI_MSG_PARTY_LEADER_MODE, UI_MSG_PARTY_ERROR, UI_MSG_PARTY_HERO_ADD, UI_MSG_PARTY_HERO_REMOVE,
    UI_MSG_PARTY_PLAYER_ADD, UI_MSG_PARTY_LOCK, UI_MSG_PARTY_NOTICE, UI_MSG_PARTY_REDIRECT, UI_MSG_PARTY_MODE_VALUE,
    UI_MSG_PARTY_SEARCH_RECEIVED, UI_MSG_PARTY_ACTION_RESULT, UI_MSG_PREF_FLAG_CHANGED, UI_MSG_PREF_WINDOW_CHANGED,
    UI_MSG_GAMEPAD_PROMPT_AGENT, UI_MSG_ITEM_REPLACE_OLD, UI_MSG_QUEST_UPDATED, UI_MSG_REWARD_NOTICE_153,
    UI_MSG_REWARD_NOTICE_154, UI_MSG_CHAR_ENTRY_LIST, UI_MSG_REWARD_NOTICE_156, UI_MSG_REWARD_NOTICE_157,
    UI_MSG_CHAR_NOTICE_15B, UI_MSG_TRADE_OPENED, UI_MSG_AUTO_TOURN_TOGGLE, UI_MSG_CREDITS_OPEN,
    UI_MSG_HUD_GET_CUSTOMIZATION, UI_MSG_HOVER_FORCE, UI_MSG_TOURNAMENT_BUTTON_PRESSED, UI_MSG_OPEN_DECK_BUILDER,
    UI_MSG_ITEM_DYE_REQUEST, UI_MSG_GM_EXAMINE, UI_MSG_GM_TOGGLE_EXAMINE, UI_MSG_HAIR_STYLE_OPEN, UI_MSG_HELP_OPEN,
    UI_MSG_HERO_COMMANDER_REMOVE, UI_MSG_HERO_COMMANDER_OPEN, UI_MSG_HERO_COMMANDER_TOGGLE,
    UI_MSG_QUERY_SUPPRESSING_ACTIONS, UI_MSG_ITEM_EQUIP_REQUEST, UI_MSG_ITEM_MOVE_REQUEST, UI_MSG_GAME_VIEW_IGNORED_1A2,
    UI_MSG_TRADE_REQUEST, UI_MSG_ITEM_UPGRADE_REQUEST, UI_MSG_PARTY_BATTLE_SHOW, UI_MSG_PARTY_SEARCH_TOGGLE,
    UI_MSG_PET_COMMANDERS_CLOSE, UI_MSG_PET_COMMANDER_OPEN, UI_MSG_PET_COMMANDER_TOGGLE, UI_MSG_TEMPLATE_REQUEST_1BC,
    UI_MSG_TEMPLATE_CLOSE, UI_MSG_TEMPLATE_IS_OPEN, UI_MSG_TEMPLATE_REQUEST_1B9, UI_MSG_TEMPLATE_REQUEST_1BA,
    UI_MSG_TEMPLATE_REQUEST_1BB,
};
static_assert(std::size(kUiMessages) == 152);
// An index counted by hand: a message inserted or removed ahead of this slot shifts it, and the
// assertion below then stops the build.
constexpr size_t kObserverSlot = 97;
static_assert(kUiMessages[kObserverSlot] == UI_MSG_PARTY_SET);
// The frame system's broadcasts, after the UI messages.
constexpr uint32_t kFrameBroadcasts[] = {
    FRAME_MSG_UPDATE,        FRAME_MSG_RENDER_START, FRAME_MSG_GAMEPAD_ACTIVE,     FRAME_MSG_GAMEPAD_CURSOR,
    FRAME_MSG_CURSOR_SHOWN, FRAME_MSG_PREPARE,      FRAME_MSG_KEY_REMAP_CHANGED,
};

// Creation values.
constexpr uint32_t CONNECT_FLAG_CINEMATIC = 0x1;
constexpr uint32_t MOUSE_FLAGS = 47;
constexpr uint32_t GAMEPAD_FLAG_VIEW = 2;
constexpr uint32_t PICK_MASK = 1028, PICK_MASK_ALL = 167781535, PICK_MASK_ALL_OBSERVING = 134227103;
constexpr uint32_t MAP_FLAG_PICK_ALL = 0x40000, MAP_FLAG_REFLECTIONS = 0x20000;
constexpr uint32_t TAG_MASK = 0x2000100, TAG_MASK_OBSERVING = 256;
constexpr uint32_t CAM_REQUEST_7 = 7, CAM_REQUEST_8 = 8, CAM_REQUEST_9 = 9, CAM_OPTION_8 = 8;
constexpr uint32_t CLIENT_DATA_KIND = 3, CLIENT_DATA_WORD_10 = 10;
constexpr uint32_t CLIENT_DATA_KIND_GUILD_WAIT = 4, CLIENT_DATA_KIND_NO_HELP = 14;
constexpr uint32_t CINEMATIC_STYLES = 0x80, CINEMATIC_STYLES_WAITING = 0x1080;
constexpr int32_t CINEMATIC_DEPTH = 5;
// The notification texts' queue confirming (its message box's yes).
constexpr uint32_t NOTIFY_TEXT_QUIT = 12;
// The HUD's queues: their kind is their priority, the flag a private list.
constexpr UiFrameQueueParam QUEUE_NPC{3, 0}, QUEUE_HINT{2, 1}, QUEUE_BLURB{0, 0}, QUEUE_NOTIFY{0, 0};
constexpr uint32_t TEXT_TRADE_BUTTON = 1094;
// Chat channels and texts of the map's announcements and the heroes' reminders.
constexpr uint32_t CHANNEL_NOTICE = 10, CHANNEL_HERO = 11;
// Each row is {state kind, text id}, and the row order is the order of the chat lines: kind 2,
// then 0, then 1.
constexpr uint32_t TEXT_OUTPOST_STATE[3][2] = {{2, 32923}, {0, 32921}, {1, 32922}};
constexpr uint32_t TEXT_HERO_REMINDER = 1643, TEXT_HERO_POINTS = 56362, TEXT_HERO_NO_SKILLS = 56560,
                   TEXT_HERO_NO_WEAPON = 56561, TEXT_NUMBER = 4;
constexpr uint32_t KEY_ACTION_HERO_PANEL = 143, KEY_ACTION_INVENTORY = 139;
constexpr uint32_t HERO_POINTS_REMINDER = 9;
// One hero kind has a note of its own in maps with that flag.
constexpr uint32_t TEXT_HERO_MAP_NOTE = 82876, TEXT_HERO_MAP_NOTE_INNER = 82779, HERO_KIND_NOTE = 16;
// The same bit as MAP_FLAG_PICK_ALL, tested on the same map flags, so a map that has it qualifies
// for both the wider pick mask and the hero note.
constexpr uint32_t MAP_FLAG_HERO_NOTE = 0x40000;
// The end.
constexpr uint32_t SOUND_LEAVE = 0x40d9a, SOUND_LEAVE_FLAGS = 0x41;
// Timers and the error line's fade.
constexpr uint32_t TIMER_ERROR_FADE = 0;
constexpr float ERROR_FADE_SECONDS = 1.5f;
constexpr uint32_t FADE_FLAG_END = 1;
// The flash over the view.
constexpr uint32_t FADE_FLAG_FROM_SOURCE = 4;
constexpr float FLASH_OPACITY = 0.5f, FLASH_SECONDS = 0.25f;
// Layout of the score summary.
constexpr float SCORE_WIDTH_SHARE = 0.8f, SCORE_GAP = 95.0f, SCORE_GAP_CINEMATIC = 100.0f;

// The table pointer is dereferenced unchecked, so GmViewGetOps must return a table. Single entries
// may be null, which is why callers test each one first.
const GmViewOps& Ops() {
    return *GmViewGetOps();
}

// The input guide's place among the heads-up windows (child 82): the forms and the HUD
// customisation place and show it, but it holds nothing; the guide the player reads is the
// task tracker's (and the world map's). It takes no mouse input, so that the world under
// it still gets the pointer.
uintptr_t InputGuidePlaceProc(const FrameMsgHdr* hdr, void*, void*) {
    if (hdr->msgId == FRAME_MSG_CREATE)
        FrameSetMouseFlags(hdr->frameId, 0, 0xFFFFFFFF);
    // Every message is answered with 0 and none is passed to a base procedure.
    return 0;
}

// The mobile control (child 95): keeps its create parameter and answers control message 95
// with {value, 0.65}.
struct MobileControlAnswer {
    uintptr_t value;
    float scale;
};
constexpr uint32_t MOBILE_CONTROL_MSG_GET = 95;
uintptr_t MobileControlProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        // The parameter is kept as a bare pointer in the frame's own slot. Nothing is allocated,
        // so there is nothing to release when the frame ends.
        case FRAME_MSG_CREATE: *hdr->param = *static_cast<void* const*>(data); return 0;
        case MOBILE_CONTROL_MSG_GET:
            // A caller that passes no result buffer gets no answer, only the return value 0.
            if (result)
                *static_cast<MobileControlAnswer*>(result) = {reinterpret_cast<uintptr_t>(*hdr->param), 0.65f};
            return 0;
        default: return FrameCallBaseProc(hdr, data, result);
    }
}

bool Observing() {
    return MissionCliIsObserver();
}

bool InGameMap() {
    return MissionCliGetMap() == MISSION_MAP_GAME;
}

bool InOutpost() {
    return MissionCliGetMap() == MISSION_MAP_OUTPOST;
}

const ConstMissionRec* ClientData() {
    return ConstMissionTryGetClientData(MissionCliGetMapId());
}

uint32_t ClientWord(uint32_t word) {
    // A map without client data reads as 0 for every word, so the tests for kinds 4 and 14 fail
    // and a nonzero test is false. The word index is not range-checked; callers must pass a valid
    // one.
    const ConstMissionRec* rec = ClientData();
    return rec ? rec->word[word] : 0;
}

// Entries of this table are called without a null test, unlike those of Ops().
uint32_t PrefFlag(uint32_t flag) {
    return UiGetOps()->prefFlag(flag);
}

bool Pref(uint32_t flag) {
    return PrefFlag(flag) != 0;
}

// A HUD window: created under the view with its code, styles, name (null: none), title
// (0: none) and depth (0: the default).
struct HudChild {
    // Codes below zero or from CONTROL_DIRECTLY_MAPPED_TERM upwards have no hide byte, so windows
    // with such codes are created without consulting the mask.
    int32_t code;
    uint32_t styles;
    const char16_t* name;
    uint32_t title;
    int32_t depth;
};

FrameId CreateChild(const HudChild& c, FrameProc proc, const void* param = nullptr) {
    // The parent is s_view, which must be set before the first call. The parameter is passed by
    // address and may be a local of the caller, as the mobile action cluster's is, so a window
    // procedure must take what it needs during creation.
    const FrameId child = FrameCreate(s_view, c.styles, c.code, proc, const_cast<void*>(param), c.name);
    if (c.title)
        FrameSetTitle(child, TextEncodeId(c.title));
    if (c.depth)
        FrameSetDepth(child, c.depth);
    // A child made while its byte is set starts hidden.
    if (c.code >= 0 && c.code < CONTROL_DIRECTLY_MAPPED_TERM && s_hideMask[c.code])
        FrameShow(child, 0);
    return child;
}

// Names marked so are given only when the mobile HUD is off.
const char16_t* DesktopName(const char16_t* name) {
    return s_mobileHud ? nullptr : name;
}

void SendAgent(FrameId child, uint32_t msgId, uint32_t agent) {
    // The agent id travels as the pointer value itself, not as the address of an id; a receiver
    // must cast it back rather than dereference it.
    FrameSendMsg(child, msgId, reinterpret_cast<void*>(uintptr_t{agent}), nullptr);
}

// ---- Creation ---------------------------------------------------------------------------

void GmViewResetState() {
    // Cleared before anything else because the end of this function sets bits from the
    // preferences, and OnCreate adds more after that.
    s_viewFlags = 0;
    GmViewMsgReset();
    GmViewWorldReset();
    const bool game = InGameMap();
    const bool observing = Observing();
    if (Ops().avSetInputPrefs)
        Ops().avSetInputPrefs(PrefFlag(PREF_FLAG_VIEW_AGENT_INPUT_57), PrefFlag(PREF_FLAG_VIEW_AGENT_INPUT_58),
                              FrameIsGamepadActive());
    if (Ops().avSetGameMapHighlight)
        Ops().avSetGameMapHighlight(game && Pref(PREF_FLAG_GAMEPAD_ADVANCED_TARGETING_DYNAMIC_MODE));
    if (Ops().avSetPref17)
        Ops().avSetPref17(PrefFlag(PREF_FLAG_VIEW_AGENT_17));
    // The wide mask needs three things at once: a game map, the player's preference and the map's
    // own flag. If one is missing, the narrow mask applies, to observers as well.
    uint32_t pick = PICK_MASK;
    if (game && Pref(PREF_FLAG_VIEW_PICK_ALL) && (MissionCliGetMapFlags() & MAP_FLAG_PICK_ALL))
        pick = observing ? PICK_MASK_ALL_OBSERVING : PICK_MASK_ALL;
    if (Ops().avSetPickMask)
        Ops().avSetPickMask(pick);
    // The agents are hidden only when a query exists, it answers yes, and the hide call is present
    // as well.
    if (Ops().avHiddenByFrames && Ops().avHiddenByFrames() && Ops().avHideAll)
        Ops().avHideAll();
    // Must precede the first CreateChild, which reads these bytes: a bit left set would make a new
    // window start hidden with no reason of this view behind it.
    memset(s_hideMask, 0, sizeof(s_hideMask));
    GmViewLoopState* loop = GmViewLoopGet();
    // The loop gets a copy of both answers taken at creation; it is not updated again by this code
    // while the view lives.
    loop->observing = observing;
    loop->gameMap = game;
    if (Ops().iconCacheReset)
        Ops().iconCacheReset();
    if (Ops().partyNameTagsReset)
        Ops().partyNameTagsReset();
    if (observing) {
        if (Ops().camReset)
            Ops().camReset();
        const uint32_t follow = PrefFlag(PREF_FLAG_VIEW_OBSERVE_FOLLOW);
        if (Ops().camSetRequest)
            Ops().camSetRequest(CAM_REQUEST_7, true);
        if (Ops().camSetOption)
            Ops().camSetOption(CAM_OPTION_8, follow);
        // With the follow preference off, the camera option is sent as zero and this extra call is
        // made too; with it on, only the option is sent.
        if (!follow && Ops().charObserveFollowOff)
            Ops().charObserveFollowOff();
    } else {
        if (Ops().walkSetPlayer)
            Ops().walkSetPlayer(MissionCliGetPlayerId());
        if (Ops().camReset)
            Ops().camReset();
        if (Ops().camSetRequest) {
            // The player branch switches request 7 off, where the observer branch switches it on,
            // so a setting from an observed match does not carry over.
            Ops().camSetRequest(CAM_REQUEST_7, false);
            Ops().camSetRequest(CAM_REQUEST_8, false);
        }
    }
    // Aimed after the reset, which forgets the agent the camera follows.
    if (Ops().camAimAtViewAgent)
        Ops().camAimAtViewAgent();
    if (!game && Ops().camSetRequest)
        Ops().camSetRequest(CAM_REQUEST_9, true);
    if (Ops().camSetPref22)
        Ops().camSetPref22(PrefFlag(PREF_FLAG_VIEW_CAMERA_22));
    if (Ops().skillControlsReset)
        Ops().skillControlsReset();
    if (Ops().walkReset)
        Ops().walkReset();
    if (Ops().walkSetPref66)
        Ops().walkSetPref66(PrefFlag(PREF_FLAG_VIEW_WALK_66));
    // This flag and the next are the inverse of their preferences. A preference that is on leaves
    // its bit clear, so zero in the flag word means both click behaviours are enabled.
    if (!Pref(PREF_FLAG_VIEW_WORLD_CLICK_23))
        s_viewFlags |= GM_VIEW_FLAG_PREF_23_OFF;
    if (!Pref(PREF_FLAG_VIEW_CLICK_INTERACTS))
        s_viewFlags |= GM_VIEW_FLAG_CLICK_SELECTS_ONLY;
    if (game && (MissionCliGetMapFlags() & MAP_FLAG_REFLECTIONS))
        s_viewFlags |= GM_VIEW_FLAG_REFLECTION_MODELS;
}

void CreatePartyNameTags() {
    if (!GmViewMapShowsPartyPlates() || !Ops().avEnumAgents)
        return;
    // The agents are collected first and the plates made afterwards, so making a plate cannot
    // disturb an enumeration still in progress.
    std::vector<uint32_t> agents;
    Ops().avEnumAgents(Observing() ? TAG_MASK_OBSERVING : TAG_MASK, &agents);
    for (uint32_t agent : agents) {
        // When there is no validity check in the table, every enumerated agent is accepted.
        if (Ops().agentValid && !Ops().agentValid(agent))
            continue;
        GmViewMakePartyPlate(s_view, agent, AvCharGetPlayerId(agent));
    }
}

void GmViewCreateHudBars() {
    const uint32_t agent = CharCliAgentGetControlled();
    // Must come before the first DesktopName call, both here and in GmViewCreateHud: the names and
    // some styles depend on it, and reading it later would give the touch HUD desktop names.
    s_mobileHud = UiGetOps()->featureOn(FEATURE_TOGGLE_MOBILE_HUD);
    CreateChild({GM_VIEW_CHILD_NPC_DIALOGUE_1, 0, u"NpcDialogue1", 731, 0}, UiFrameQueueProc, &QUEUE_NPC);
    CreateChild({GM_VIEW_CHILD_NPC_DIALOGUE_2, 0, u"NpcDialogue2", 732, 0}, UiFrameQueueProc, &QUEUE_NPC);
    CreateChild({GM_VIEW_CHILD_BUNDLE, 0, u"Bundle", 734, 2}, GmBundleProc);
    if (s_mobileHud) {
        GmCtlVirtualJoystickSetEnabled(
            CreateChild({GM_VIEW_CHILD_JOYSTICK, 0, u"JoystickRegion", 0, -1}, GmCtlVirtualJoystickProc,
                        &GM_JOYSTICK_DEFAULTS),
            true);
        float swipe[6] = {1000, 500, 3.0f, 0.75f, 6.0f, 1.5f};
        FrameSendMsg(CreateChild({GM_VIEW_CHILD_SWIPE_ZONE, 0, u"CameraSwipeZone", 0, -1}, GmCameraSwipeZoneProc),
                     GM_SWIPE_MSG_SET_SCALING, swipe, nullptr);
        // The style word depends on the map: 0x4000 in a game map and 0x6000 in any other, which
        // differs by the single bit 0x2000.
        const GmMobileActionClusterParam cluster{agent, InGameMap() ? 0x4000u : 0x6000u};
        CreateChild({GM_VIEW_CHILD_MOBILE_ACTIONS, 0, u"MobileActionCluster", 0, 0}, GmMobileActionClusterProc, &cluster);
        CreateChild({GM_VIEW_CHILD_MOBILE_BUTTON, 0, nullptr, 0, 8}, UiCtlBtnProc);
        CreateChild({GM_VIEW_CHILD_MOBILE_CONTROL, 0, nullptr, 0, 8}, MobileControlProc);
    }
    CreateChild({GM_VIEW_CHILD_COMPASS, 0, DesktopName(u"Compass"), 735, -1}, CompassProc);
    SendAgent(CreateChild({GM_VIEW_CHILD_EFFECTS, 0x1000, DesktopName(u"Effects"), 737, -2}, GmEffectProc), 84,
              agent);
    CreateChild({GM_VIEW_CHILD_HINT, 0, u"Hint", 741, 0}, UiFrameQueueProc, &QUEUE_HINT);
    CreateChild({GM_VIEW_CHILD_LEVEL_PROGRESS, 0, DesktopName(u"LevelProgress"), 739, 0}, GmLevelProgressProc);
    CreateChild({GM_VIEW_CHILD_MISSION_PROGRESS, 0, DesktopName(u"MissionProgress"), 742, 0},
                GmMissionProgressHostProc);
    // Both the feature and a gamepad in current use are required. A change of input device later
    // arrives as FRAME_MSG_GAMEPAD_ACTIVE and is passed to GmViewOnGamepadActive.
    if (s_gamepad && FrameIsGamepadActive())
        CreateChild({GM_VIEW_CHILD_PROXIMITY, 0, u"ProximityInteractions", 0, 0}, GmProximityListProc);
    // The touch HUD gets no skill bar, so code that looks this child up must accept a missing one.
    // An outpost adds the style bit 0x2000 to the bar: 0xe000 instead of 0xc000.
    if (!s_mobileHud)
        SendAgent(CreateChild({GM_VIEW_CHILD_SKILL_BAR, InOutpost() ? 0xe000u : 0xc000u, u"SkillBar", 745, 0},
                              GmSkBarProc),
                  GM_SKILL_BAR_MSG_SET_AGENT, agent);
    CreateChild({GM_VIEW_CHILD_SKILL_WARMUP, 0, u"SkillWarmup", 747, 1}, GmSkWarmupProc);
    SendAgent(CreateChild({GM_VIEW_CHILD_SKILL_UPKEEP, 0x3000, DesktopName(u"SkillUpkeep"), 748, 0}, GmEffectProc),
              84, agent);
    // Energy and health share one procedure and are told apart by their styles. The touch HUD adds
    // one bit to each, but not the same one: 0x1000000 for energy and 0x800000 for health.
    SendAgent(CreateChild({GM_VIEW_CHILD_STAT_ENERGY, s_mobileHud ? 0x1092000u : 0x92000u, DesktopName(u"StatEnergy"),
                           738, 1},
                          GmAgentStatus::FrameProc),
              84, agent);
    SendAgent(CreateChild({GM_VIEW_CHILD_STAT_HEALTH, s_mobileHud ? 0x8a2000u : 0xa2000u, DesktopName(u"StatHealth"),
                           740, 1},
                          GmAgentStatus::FrameProc),
              84, agent);
    const FrameId trade =
        CreateChild({GM_VIEW_CHILD_TRADE_BUTTON, 0x40000, u"BtnTrade", 39368, 0}, UiCtlBtnProc,
                    TextEncodeId(TEXT_TRADE_BUTTON));
    // Hidden directly and recorded in s_tradeButtonHidden, not as a hide reason. Without the
    // record, the next GmViewChildShow that leaves the hide byte at zero would reveal the button.
    FrameShow(trade, 0);
    s_tradeButtonHidden = true;
    // Left out on the touch HUD, and in a game map for which MissionCliIsMapKind5 holds. That
    // second test applies to game maps only, so an outpost with the desktop HUD has the bar
    // regardless.
    if (!s_mobileHud && !(InGameMap() && MissionCliIsMapKind5()))
        CreateChild({GM_VIEW_CHILD_WEAPON_BAR, 0, u"WeaponBar", 752, 0}, GmWeaponBarProc);
    CreateChild({GM_VIEW_CHILD_TASK_TRACKER, 0, u"TaskTracker", 79570, -1}, QuestTaskTrackerProc);
    CreateChild({GM_VIEW_CHILD_INPUT_GUIDE, 0, u"InputGuide", 79568, 0}, InputGuidePlaceProc);
}

void GmViewCreateHud() {
    // Observers get two windows of their own in place of the player's bars. Everything below this
    // branch is made in both modes.
    if (Observing()) {
        CreateChild({GM_VIEW_CHILD_OBSERVE_AUTO, 0, u"ObserveAuto", 743, 0}, ObserveAutoProc);
        CreateChild({GM_VIEW_CHILD_OBSERVED_PARTIES, 0, u"ObservedPartiesHud", 744, -3}, PtObservedPartiesHudProc);
    } else {
        GmViewCreateHudBars();
    }
    // The first blurb is queued at once, as the queue itself is made. The item is a local, so the
    // queue has to copy what it needs while handling the message.
    UiPlacementItemMsg blurb{0, 0, GmBlurbProc, nullptr};
    FrameSendMsg(CreateChild({GM_VIEW_CHILD_BLURB, 0, u"Blurb", 733, 0}, UiFrameQueueProc, &QUEUE_BLURB),
                 UI_QUEUE_MSG_ENQUEUE, &blurb, nullptr);
    CreateChild({GM_VIEW_CHILD_CHAT, 0, DesktopName(u"Chat"), 845, 0}, GmChatProc);
    CreateChild({GM_VIEW_CHILD_DAMAGE_MONITOR, 0, u"DamageMonitor", 51742, 1}, GmDmgMonitorProc);
    // Instance 0 is a valid district; only a negative number means there is none to display, and
    // then no window is made.
    if (InOutpost() && MissionCliGetDistrictInstance() >= 0) {
        UiCtlDistrictRecord district{MissionCliGetMapId(), GcApiGetDistrictRegion(),
                                     static_cast<int32_t>(MissionCliGetDistrictLanguage()),
                                     MissionCliGetDistrictInstance()};
        FrameSendMsg(CreateChild({GM_VIEW_CHILD_DISTRICT, UI_CTL_DISTRICT_STYLE_TRAVEL, u"District", 736, 0},
                                 UiCtlDistrictProc),
                     UI_CTL_DISTRICT_MSG_SET_DISTRICT, &district, nullptr);
    }
    CreateChild({GM_VIEW_CHILD_DN_STAT, 0, u"DnStat", 57883, 0}, UiDnStatProc);
    CreateChild({GM_VIEW_CHILD_STORE_CLOCK, 0x800, u"StClock", 78872, 10}, StClockProc);
    CreateChild({GM_VIEW_CHILD_MISSION_STATUS, 0, u"MissionStatus", 59866, 4}, GmMissionStatusProc);
    CreateChild({GM_VIEW_CHILD_NOTIFY_TEXT, 0, u"NotifyText", 51771, 0}, UiFrameQueueProc, &QUEUE_NOTIFY);
    if (UiGetOps()->paramFlag(PARAM_FLAG_PERF))
        CreateChild({GM_VIEW_CHILD_PERF, 0, u"Perf", 0, 9}, GmPerfProc);
    CreateChild({GM_VIEW_CHILD_SKILL_MONITOR, 0, DesktopName(u"SkillMonitor"), 746, 1}, GmSkMonitorProc);
    CreateChild({GM_VIEW_CHILD_START_MENU_BAR, 0x20, DesktopName(u"StartMenuBar"), 749, 8}, GmStartMenuButtonProc);
    CreateChild({GM_VIEW_CHILD_TARGET, s_mobileHud ? 0x1000u : 0u, DesktopName(u"Target"), 750, 0},
                GmAgentSelectionProc);
}

void GmViewRegisterUiMessages() {
    // Only one slot differs between the modes: observers register UI_MSG_PARTY_LATE where players
    // register UI_MSG_PARTY_SET. The other messages are the same for both.
    for (size_t i = 0; i < std::size(kUiMessages); ++i)
        FrameRegisterBroadcast(s_view, i == kObserverSlot && Observing() ? UI_MSG_PARTY_LATE : kUiMessages[i]);
    for (uint32_t msgId : kFrameBroadcasts)
        FrameRegisterBroadcast(s_view, msgId);
    GmAnimViewRegister(s_view);
}

// A flash of the record's colour over the view, gone after a quarter second.
void Flash(FrameId view, void* record) {
    const FrameId overlay =
        FrameCreate(view, FRAME_STYLE_FILL_PARENT, GM_VIEW_CHILD_OVERLAY, GmOverlayProc, record, nullptr);
    ASSERTMSG(overlay, "overlay");
    FrameSetDepth(overlay, 1);
    FrameFadeOpacity(overlay, FLASH_OPACITY, 0, FLASH_SECONDS, FADE_FLAG_FROM_SOURCE | FADE_FLAG_END);
}

// A notification line joins the "NotifyText" queue; an empty one is dropped.
void Notify(FrameId view, void* data) {
    auto* record = static_cast<UiMsgMissionNoticeText*>(data);
    // The tests run from the record to its text to the first character, so each is made only once
    // the pointer before it is known to be set.
    if (!record || !record->text || !record->text[0]) {
        LogMsg(2, u"Game view: an empty notification text dropped");
        return;
    }
    UiPlacementItemMsg item{0, 0, GmNotifyTextProc, record};
    // When the queue window does not exist, the line is dropped without a log entry.
    if (const FrameId queue = FrameGetChild(view, GM_VIEW_CHILD_NOTIFY_TEXT))
        FrameSendMsg(queue, UI_QUEUE_MSG_ENQUEUE, &item, nullptr);
}

}  // namespace

void GmViewSetUpMatchDisplay() {
    // GmMatchShow makes this window without going through CreateChild, so the hide byte has to be
    // applied here. A null return means there is no window to hide, and the byte stays as it was.
    const FrameId match = GmMatchShow(s_view);
    // A child made while its byte is set starts hidden.
    if (match && s_hideMask[GM_VIEW_CHILD_MATCH_DISPLAY])
        FrameShow(match, 0);
}

namespace {

void AddChatLine(uint32_t channel, const char16_t* coded) {
    if (Ops().chatAddCoded)
        Ops().chatAddCoded(channel, coded);
}

// The coded name of the key bound to a key action, or the action's own code.
std::u16string KeyName(uint32_t action) {
    // Both values start at zero, and one enumeration step is taken, so an action with several
    // bindings is named by the first one found. An unbound action gives its number instead: action
    // 143 becomes a text showing 143.
    uint32_t index = 0, key = 0;
    if (FrameEnumRemappedKeys(action, &index, &key))
        return ConstKeyGetName(key);
    return TextEncode(TEXT_NUMBER, TEXT_PARAM_NUM1, action, TEXT_PARAM_END);
}

void HeroReminder(const std::u16string& name, const std::u16string& second) {
    // Wraps two already coded texts into one line. The second argument is itself a complete
    // message, built by the caller with its own parameters.
    AddChatLine(CHANNEL_HERO, TextEncode(TEXT_HERO_REMINDER, TEXT_PARAM_CODED1, name.c_str(), TEXT_PARAM_CODED2,
                                         second.c_str(), TEXT_PARAM_END));
}

// The hero's own name when its data carries one, else its agent's.
std::u16string HeroName(const CharHeroActive& hero) {
    const CharHeroData* data = CharCliHeroGetData(hero.hero);
    // The data's name is plain text and has to be encoded as a literal. The agent's name is
    // already coded and is returned as it stands. With neither, the result is an empty string and
    // the reminder goes out without a name.
    if (data && data->ownerName[0])
        return TextEncode(8, TEXT_PARAM_LIT1, data->ownerName, TEXT_PARAM_END);
    if (const char16_t* agentName = CharCliAgentGetName(hero.agent))
        return agentName;
    return {};
}

// Named only when reminded: naming a hero looks it up in the hero table.
void RemindHeroPoints(const CharHeroActive& hero) {
    const CharAttribState* attrib = ChCliAttribFind(hero.agent);
    if (!attrib)
        return;
    const int32_t points = attrib->attribPointsAvail;
    // Reminds from 10 free points upwards, and only when they exceed half the total. With 10 free
    // of 18, 10 > 9 holds and the line is sent; with 10 free of 20, 10 > 10 fails. The signed test
    // must come first: it stops a negative count, which the unsigned cast would turn into a huge
    // one.
    if (points > static_cast<int32_t>(HERO_POINTS_REMINDER) && static_cast<uint32_t>(points) > attrib->pointTotal / 2)
        HeroReminder(HeroName(hero), TextEncode(TEXT_HERO_POINTS, TEXT_PARAM_NUM1, static_cast<uint32_t>(points),
                                                TEXT_PARAM_CODED1, KeyName(KEY_ACTION_HERO_PANEL).c_str(),
                                                TEXT_PARAM_END));
}

void NoteHeroMap(const CharHeroActive& hero) {
    // The note needs both the one hero kind and the map's flag; other heroes on such a map, and
    // this hero elsewhere, add no line.
    if (hero.hero == HERO_KIND_NOTE && (MissionCliGetMapFlags() & MAP_FLAG_HERO_NOTE))
        AddChatLine(CHANNEL_NOTICE, TextEncode(TEXT_HERO_MAP_NOTE, TEXT_PARAM_CODED1,
                                               TextEncodeId(TEXT_HERO_MAP_NOTE_INNER), TEXT_PARAM_END));
}

void RemindHeroes() {
    // The enumeration keeps its position in this variable, so it must start at zero and be left
    // alone inside the loop; a null result ends it.
    uint32_t iterator = 0;
    while (const CharHeroActive* hero = CharCliHeroEnumActive(&iterator)) {
        RemindHeroPoints(*hero);
        // Missing skills and a missing weapon are mentioned only in a game map, while the points
        // reminder and the map note are tried in any map.
        if (InGameMap()) {
            const std::u16string name = HeroName(*hero);
            bool anySkill = false;
            for (uint32_t slot = 0; slot < CHAR_SKILL_HOTKEYS && !anySkill; ++slot) {
                uint32_t skill = 0, copy = 0;
                // A slot counts only if the lookup succeeds and the skill is nonzero, so a bar
                // whose slots all answer with skill 0 is treated as empty. The loop stops at the
                // first real skill.
                anySkill = ChCliSkillGetHotKey(hero->agent, slot, &skill, &copy) && skill;
            }
            if (!anySkill)
                HeroReminder(name, TextEncode(TEXT_HERO_NO_SKILLS, TEXT_PARAM_CODED1,
                                              KeyName(KEY_ACTION_HERO_PANEL).c_str(), TEXT_PARAM_END));
            bool visible = false;
            // Only the presence of an item in equipment slot 0 matters; the visibility the call
            // writes out is not used.
            if (!ItemCliGetEquippedItem(hero->inventoryId, 0, &visible))
                HeroReminder(name, TextEncode(TEXT_HERO_NO_WEAPON, TEXT_PARAM_CODED1,
                                              KeyName(KEY_ACTION_INVENTORY).c_str(), TEXT_PARAM_END));
        }
        NoteHeroMap(*hero);
    }
}

void OnCreate(FrameId view, uint32_t connectFlags) {
    // Set before anything is built, because CreateChild uses it as the parent and
    // GmViewHudGetCustomization asserts that it is nonzero.
    s_view = view;
    // The frame loop draws the world into the view with the view's own flag word.
    GmViewLoopAttach(view, &s_viewFlags);
    FrameEnableRender3d(view, 1);
    const uint32_t mapId = MissionCliGetMapId();
    const uint32_t clientKind = ClientWord(CLIENT_DATA_KIND);
    if (Ops().chatGameEntered)
        Ops().chatGameEntered(true);
    FrameSetMouseDisableable(view, 0);
    GmViewResetState();
    AgentTextInit();
    // The party window must not exist yet: GmViewPartyShow below makes it, and one already present
    // would mean the view was being set up twice.
    ASSERTMSG(!FrameGetChild(view, CONTROL_PARTY_MAIN), "!FrameGetChild(frame, CONTROL_PARTY_MAIN)");
    CreatePartyNameTags();
    s_gamepad = UiGetOps()->featureOn(FEATURE_TOGGLE_GAMEPAD);
    GmViewCreateHud();
    GmViewPartyShow(view, true);
    GmViewShortcutsCreate(view);
    if (Ops().dialogsReopen)
        Ops().dialogsReopen(view);
    FrameApplyForm(view, u"GmView");
    GmViewCustomization custom{};
    GmViewHudGetCustomization(&custom);
    // Runs after the form, so the player's stored placements replace the form's positions. Entries
    // whose window was not created in this mode are skipped inside the call.
    for (uint32_t entry = 0; entry < custom.count; ++entry)
        GmViewHudApplyCustomization(view, entry);
    if (s_gamepad) {
        FrameSetGamepadFlags(view, GAMEPAD_FLAG_VIEW, 0);
        FrameGamepadAddListener(view);
    }
    if (Ops().registerHotkeys)
        Ops().registerHotkeys(view);
    // Done after the windows are made and placed, so a broadcast sent during the building above
    // does not reach handlers that expect finished windows.
    GmViewRegisterUiMessages();
    FrameSetMouseFlags(view, MOUSE_FLAGS, 0);
    GmCtlSkListContextUpdateAll();

    // Either condition holds the map banner back. A map without client data gives 0 for both words
    // and is not held back by this test.
    if (clientKind == CLIENT_DATA_KIND_GUILD_WAIT || ClientWord(CLIENT_DATA_WORD_10))
        s_viewFlags |= GM_VIEW_FLAG_BANNER_AFTER_GUILD;
    const bool cinematic = connectFlags & CONNECT_FLAG_CINEMATIC;
    if (cinematic) {
        s_viewFlags |= GM_VIEW_FLAG_WAIT_CINEMATIC | GM_VIEW_FLAG_BANNER_AFTER_CINEMATIC;
        // Sets the cinematic bit in the hide bytes as well as hiding the windows, so a window with
        // a code in that range that is created during the cinematic starts hidden too.
        GmViewHudShow(view, GM_VIEW_HIDE_CINEMATIC, false);
    } else {
        s_viewFlags &= ~GM_VIEW_FLAG_BANNER_AFTER_CINEMATIC;
        // Reached only without a cinematic. While one is awaited the flag stays clear, which
        // records that the match display has still to be set up.
        if (!(s_viewFlags & GM_VIEW_FLAG_MATCH_DISPLAY_SET_UP)) {
            GmViewSetUpMatchDisplay();
            s_viewFlags |= GM_VIEW_FLAG_MATCH_DISPLAY_SET_UP;
        }
    }
    if (Pref(PREF_FLAG_VIEW_DISPLAY_89))
        s_viewFlags |= GM_VIEW_FLAG_PREF_89;
    if (Pref(PREF_FLAG_VIEW_DISPLAY_90))
        s_viewFlags |= GM_VIEW_FLAG_PREF_90;
    if (Ops().avUpdateDisplayMask)
        Ops().avUpdateDisplayMask();

    CreateChild({GM_VIEW_CHILD_CINEMATIC, cinematic ? CINEMATIC_STYLES_WAITING : CINEMATIC_STYLES, nullptr, 0,
                 CINEMATIC_DEPTH},
                GmCinematicEffectsProc);
    // The banner appears now only when neither flag asks for a delay. With connect flags of 1, for
    // example, the cinematic flag is set above and the banner is skipped here.
    if (!(s_viewFlags & (GM_VIEW_FLAG_BANNER_AFTER_CINEMATIC | GM_VIEW_FLAG_BANNER_AFTER_GUILD)) && Ops().mapBanner)
        Ops().mapBanner(view, mapId);
    if (InOutpost() && Ops().outpostStateText) {
        // A kind with no state text is left out, and the rows after it are still announced.
        for (const auto& [kind, textId] : TEXT_OUTPOST_STATE)
            if (const char16_t* state = Ops().outpostStateText(kind))
                AddChatLine(CHANNEL_NOTICE, TextEncode(textId, TEXT_PARAM_CODED1, state, TEXT_PARAM_END));
    }
    RemindHeroes();
    // A map without client data has kind 0 and so is noted like an ordinary one; only kind 14 is
    // left out.
    if (clientKind != CLIENT_DATA_KIND_NO_HELP && Ops().helpGuideNoteMission)
        Ops().helpGuideNoteMission(mapId);
    s_lastRenderStart = TimeGetMs();
}

// ---- The frame loop's call-outs ---------------------------------------------------------
// The camera, the agent views, the map and the hover pick are driven by the frame loop.

void OnRenderStart(const FrameRenderStartMsg* msg) {
    s_lastRenderStart = TimeGetMs();
    // Called even when the message is null, so the loop's handler has to accept that; the null
    // test further down covers only the presence notices.
    GmViewLoopRenderStart(msg);
    // The agents moved at the update and the camera just now: the texts over them follow.
    AgentTextUpdate();
    // The friends' and guild members' presence notices count down with the rendered frames.
    if (msg && GmPersonCount())
        GmPersonUpdate(msg->smoothed);
}

void OnUpdate(const FrameUpdateMsg* update) {
    // Walking advances before the loop's own update, so that update already works with this
    // frame's movement. Observers skip the step, and a missing message counts as zero elapsed
    // time.
    if (!Observing())
        GmWalkUpdate(update ? update->smoothed : 0.0f);
    GmViewLoopUpdate(update);
}

void OnPrepare(FrameId view, const void* data) {
    // The message data is the address of a single float; without it the scene is rendered with 0.
    GmViewRenderScene(view, data ? *static_cast<const float*>(data) : 0.0f);
}

void OnRender3d() {
    GmViewLoopRender3d();
}

// ---- Layout, timers and the end ---------------------------------------------------------

void OnLayout(FrameId view, const FrameLayoutMsg& layout) {
    if (const FrameId score = FrameGetChild(view, GM_VIEW_CHILD_SCORE_SUMMARY)) {
        Coord2f measured{};
        // The summary is measured within 80 percent of the width, then centred above the bottom
        // edge. For a layout of 1000 by 800 and a measured size of 600 by 100, x is (1000 - 600) /
        // 2 = 200 and y is 800 - 95 - 100 = 605; while a cinematic is awaited, y becomes 705.
        FrameMeasure(&measured, score, Coord2f{SCORE_WIDTH_SHARE * layout.width, layout.height});
        FrameSetSize(score, measured);
        float y = layout.height - SCORE_GAP - measured.y;
        if (s_viewFlags & GM_VIEW_FLAG_WAIT_CINEMATIC)
            y += SCORE_GAP_CINEMATIC;
        FrameMove(score, Coord2f{(layout.width - measured.x) / 2, y});
    }
    // The new size is passed as an argument because s_size still holds the previous layout's value
    // until the end of this function.
    if (s_mobileHud)
        GmViewLayoutMobile(view, Coord2f{layout.width, layout.height});
    // Without a created device the mode is not queried, and the full-screen form is used.
    const bool windowed = GrDeviceIsCreated() && GrDeviceGetMode(nullptr) == GR_MODE_WINDOWED;
    FrameApplyForm(view, windowed ? u"GmView-Windowed" : u"GmView-FullScreen");
    s_size = Coord2f{layout.width, layout.height};
}

void OnTimer(FrameId view, const FrameTimerMsg& timer) {
    if (timer.timerId == GM_VIEW_TIMER_WORLD_MAP)
        GmViewWorldMapCovered(view);
    if (timer.timerId == TIMER_ERROR_FADE) {
        // The error line may have gone before its timer fires, in which case there is nothing to
        // fade.
        if (const FrameId error = FrameGetChild(view, GM_VIEW_CHILD_ERROR_TEXT))
            FrameFadeOpacity(error, 1.0f, 0.0f, ERROR_FADE_SECONDS, FADE_FLAG_END);
    }
}

void OnDestroy() {
    GmViewGmEnd();
    if (!Observing() && Ops().playSound)
        Ops().playSound(SOUND_LEAVE, SOUND_LEAVE_FLAGS);
    if (Ops().proximityClear)
        Ops().proximityClear();
    if (Ops().chatGameEntered)
        Ops().chatGameEntered(false);
    if (Ops().walkReset)
        Ops().walkReset();
    if (Ops().camReset)
        Ops().camReset();
    if (Ops().agentTextShutdown)
        Ops().agentTextShutdown();
    if (Ops().iconCachesRelease)
        Ops().iconCachesRelease();
    // Takes back the frame and the flag word lent to the loop in OnCreate, before s_view is
    // cleared, so the loop does not go on drawing into a frame that is ending.
    GmViewLoopAttach(0, nullptr);
    UiMsgGameLeave leave{0, 0};
    // Sent while s_view and s_size still hold their values, so a receiver that asks this view for
    // its state gets an answer. After s_view is zero, GmViewHudGetCustomization would assert.
    FrameBroadcast(UI_MSG_GAME_LEAVE, &leave, nullptr);
    s_size = Coord2f{0, 0};
    s_view = 0;
    // The HUD's hide reasons and its touch mode are this view's: dialogs opened after it
    // (on the next view, which sets both again) start from none.
    memset(s_hideMask, 0, sizeof(s_hideMask));
    s_mobileHud = false;
}

}  // namespace

void GmViewOnHeroActivated(const CharHeroActive& hero) {
    // A hero activated later gets the same two checks that RemindHeroes makes in any map; the
    // skill and weapon reminders are not repeated.
    RemindHeroPoints(hero);
    NoteHeroMap(hero);
}

uintptr_t GmViewProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // The 3D view follows the camera before any message the view handles.
    if (hdr->msgId != FRAME_MSG_CREATE && hdr->msgId != FRAME_MSG_DESTROY)
        GmViewLoopRefreshFrustum();
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *static_cast<FrameClassCreateMsg*>(data)->styles |= FRAME_STYLE_NORMALIZED;
            break;
        case FRAME_MSG_CREATE:
            // The creation slot carries the connect flags as a pointer value, of which the low 32
            // bits are used; it is not an address to follow.
            OnCreate(hdr->frameId, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(*static_cast<void* const*>(data))));
            break;
        case FRAME_MSG_DESTROY: OnDestroy(); break;
        case FRAME_MSG_LAYOUT: OnLayout(hdr->frameId, *static_cast<const FrameLayoutMsg*>(data)); break;
        case FRAME_MSG_TIMER: OnTimer(hdr->frameId, *static_cast<const FrameTimerMsg*>(data)); break;
        case FRAME_MSG_RENDER_START: OnRenderStart(static_cast<const FrameRenderStartMsg*>(data)); break;
        case FRAME_MSG_UPDATE: OnUpdate(static_cast<const FrameUpdateMsg*>(data)); break;
        case FRAME_MSG_PREPARE: OnPrepare(hdr->frameId, data); break;
        case FRAME_MSG_RENDER_3D: OnRender3d(); break;
        case FRAME_MSG_CURSOR_SHOWN:
            // Only a null payload asks for the hover pick to be made again; any other value leaves
            // the flags alone.
            if (!data)
                s_viewFlags |= GM_VIEW_FLAG_REPICK_HOVER;
            break;
        case UI_MSG_PREF_WINDOW_CHANGED:
            // A HUD window's placement changed: its entry is applied again.
            if (const auto* changed = static_cast<const UiMsgPrefWindowChanged*>(data)) {
                GmViewCustomization custom{};
                GmViewHudGetCustomization(&custom);
                // The search does not stop at a match, so several entries that used the same
                // stored window would each be applied.
                for (uint32_t entry = 0; entry < custom.count; ++entry)
                    if (custom.entries[entry].windowPref == changed->pref)
                        GmViewHudApplyCustomization(hdr->frameId, entry);
            }
            break;
        // Observers register UI_MSG_PARTY_LATE instead, which has no case of its own here and goes
        // on to the default chain.
        case UI_MSG_PARTY_SET:
            // The player's party changed: its window is made anew for it.
            GmViewPartyShow(hdr->frameId, false);
            // Shown again straight after being closed, since a single call to show it would not
            // replace an existing window's contents.
            GmViewPartyShow(hdr->frameId, true);
            if (GmContextExists())
                GmHeroCommanderRefreshAll();
            break;
        case UI_MSG_AV_CHAR_UNSEEN_LOSS: Flash(hdr->frameId, data); break;
        case UI_MSG_MISSION_NOTICE_TEXT: Notify(hdr->frameId, data); break;
        case UI_MSG_FRIEND_CHANGED:
            if (data)
                GmPersonOnFriendChanged(data);
            break;
        case UI_MSG_GUILD_MEMBER_CHANGED:
            if (data)
                GmPersonOnGuildMemberChanged(data);
            break;
        case FRAME_MSG_CHILD_NOTIFY:
            // The notification texts' queue asks to quit with its own confirmation; what its
            // texts ask of it (12 is also their sibling-wait question) stays with the queue.
            if (data && static_cast<const FrameNotifyMsg*>(data)->childCode == GM_VIEW_CHILD_NOTIFY_TEXT) {
                // The whole notification is consumed for this child, whatever its id, so the
                // general chain below does not see the queue's other requests. The next two
                // children are handled the same way.
                if (static_cast<const FrameNotifyMsg*>(data)->notifyId == NOTIFY_TEXT_QUIT)
                    UiSvcGetOps()->requestQuit();
                break;
            }
            // The proximity list uses its current entry: the agent's world action runs.
            if (data && static_cast<const FrameNotifyMsg*>(data)->childCode == GM_VIEW_CHILD_PROXIMITY) {
                // Both the id and the payload are tested before the entry is read; a use
                // notification without an entry does nothing.
                const auto& notify = *static_cast<const FrameNotifyMsg*>(data);
                if (notify.notifyId == GM_PROXIMITY_NOTIFY_USE && notify.data) {
                    const auto& use = *static_cast<const GmProximityEntry*>(notify.data);
                    GmCoreActionRunWorld(use.worldAction, use.agent, true);
                }
                break;
            }
            // The world map's close button.
            if (data && static_cast<const FrameNotifyMsg*>(data)->childCode == GM_VIEW_CHILD_WORLD_MAP) {
                if (static_cast<const FrameNotifyMsg*>(data)->notifyId == GM_MAP_WORLD_NOTIFY_CLOSE)
                    GmViewWorldMapShow(hdr->frameId, false);
                break;
            }
            // Each handler returns true when it has taken the notification, and the first one to
            // do so ends the chain, so the order decides who wins when two would accept the same
            // child. The shortcut handler comes last and its outcome is not examined.
            if (data && !GmViewChildTableNotify(hdr->frameId, *static_cast<const FrameNotifyMsg*>(data)) &&
                !GmViewMobileNotify(hdr->frameId, *static_cast<const FrameNotifyMsg*>(data)) &&
                !GmViewTradeNotify(hdr->frameId, *static_cast<const FrameNotifyMsg*>(data)) &&
                !GmViewItemBoxNotify(*static_cast<const FrameNotifyMsg*>(data)) &&
                !GmViewPartyNotify(hdr->frameId, *static_cast<const FrameNotifyMsg*>(data)) &&
                !GmViewInventoryNotify(hdr->frameId, *static_cast<const FrameNotifyMsg*>(data)))
                GmViewShortcutNotify(hdr->frameId, *static_cast<const FrameNotifyMsg*>(data));
            break;
        case UI_MSG_DIALOG_PLACEMENT_CHANGED:
            if (data)
                GmViewDialogPlacementChanged(hdr->frameId, *static_cast<const FrameId*>(data));
            break;
        case FRAME_MSG_GAMEPAD_ACTIVE:
            if (data)
                GmViewOnGamepadActive(hdr->frameId, static_cast<const FrameGamepadActiveMsg*>(data)->active != 0);
            break;
        case FRAME_MSG_KEY_REMAP_CHANGED: GmViewDialogsKeysChanged(hdr->frameId); break;
        case FRAME_MSG_KEY_DOWN:
            if (data)
                GmViewOnKeyDown(hdr->frameId, *static_cast<const FrameKeyMsg*>(data));
            break;
        case FRAME_MSG_KEY_UP:
            if (data)
                GmViewOnKeyUp(hdr->frameId, *static_cast<const FrameKeyMsg*>(data));
            break;
        case UI_MSG_TEMPLATE_CLOSE:
        case UI_MSG_TEMPLATE_IS_OPEN:
        case UI_MSG_TEMPLATE_REQUEST_1B9:
        case UI_MSG_TEMPLATE_REQUEST_1BA:
        case UI_MSG_TEMPLATE_REQUEST_1BB:
        // The six template messages share one handler, which receives the message id to tell them
        // apart.
        case UI_MSG_TEMPLATE_REQUEST_1BC: GmViewTemplateMessage(hdr->frameId, hdr->msgId, data); break;
        case UI_MSG_HUD_GET_CUSTOMIZATION:
            if (result)
                GmViewHudGetCustomization(static_cast<GmViewCustomization*>(result));
            break;
        case UI_MSG_AGENT_CONTROLLED_PLAYER:
            // The value arrives inside the pointer itself, in the way SendAgent packs an id, so it
            // is cast and not dereferenced; zero is passed on as well.
            if (Ops().walkSetPlayer)
                Ops().walkSetPlayer(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)));
            break;
        default:
            // The modules' reports and the windows' requests, then mouse, wheel, sticks,
            // drag and drop and selection, which act on the world.
            if (!GmViewGmUiMsg(hdr->frameId, hdr->msgId, data) &&
                !GmAnimViewMsg(hdr->frameId, GM_VIEW_CHILD_ANIM_MONITOR, hdr->msgId, data) &&
                !GmViewUiMsg(hdr->frameId, hdr->msgId, data, result))
                GmViewWorldMsg(hdr->frameId, hdr->msgId, data, result);
            break;
    }
    // The return value carries no answer for any message; replies go into the result buffer, as
    // for the customisation query.
    return 0;
}

void GmViewChildShow(FrameId view, int32_t childCode, bool show, uint32_t reason) {
    // Checked before the mask is indexed: a code outside the range would write beyond the array.
    ASSERTMSG(childCode >= 0 && childCode < CONTROL_DIRECTLY_MAPPED_TERM,
              "controlCode < CONTROL_DIRECTLY_MAPPED_TERM");
    ASSERTMSG(reason < SHOW_TYPES, "showType < SHOW_TYPES");
    // The bit has to fit in a byte, so only reasons 0 to 7 can be recorded.
    const uint8_t bit = static_cast<uint8_t>(1u << reason);
    // Showing lifts this one reason only. With the byte at 0x05, showing for reason 2 clears 0x04
    // and leaves 0x01, so the window stays hidden until reason 0 is lifted as well.
    if (show)
        s_hideMask[childCode] &= static_cast<uint8_t>(~bit);
    else
        s_hideMask[childCode] |= bit;
    // The trade button stays hidden while nobody to trade with is near, whatever the
    // reasons say.
    const bool tradeHidden = childCode == GM_VIEW_CHILD_TRADE_BUTTON && s_tradeButtonHidden;
    if (const FrameId child = FrameGetChild(view, childCode))
        FrameShow(child, s_hideMask[childCode] == 0 && !tradeHidden);
}

void GmViewHudShow(FrameId view, uint32_t reason, bool show) {
    int32_t first = 0, last = 0;
    // Both bounds are inclusive. The cinematic covers codes 10 to 145 and the world map 11 to 143,
    // so codes 10, 144 and 145 are unaffected by the world map.
    if (reason == GM_VIEW_HIDE_CINEMATIC) {
        first = 10;
        last = 145;
    } else {
        ASSERTMSG(reason == GM_VIEW_HIDE_WORLD_MAP, "showType == SHOW_TYPE_WORLD_MAP");
        first = 11;
        last = 143;
    }
    // Goes through every code, with or without a window, so that the hide bytes are also right for
    // windows created later.
    for (int32_t code = first; code <= last; ++code)
        GmViewChildShow(view, code, show, reason);
    if (!Observing())
        return;
    // Spawned party windows share one child code, so the children are walked instead of looked up.
    // They follow the main party window's whole byte: any reason hiding it hides them too, not
    // just the one passed in.
    const bool partyShown = s_hideMask[CONTROL_PARTY_MAIN] == 0;
    for (FrameId child = FrameGetRelative(view, FRAME_RELATION_CHILD_FIRST, 0); child;
         child = FrameGetRelative(view, FRAME_RELATION_CHILD_NEXT, child))
        if (FrameGetChildCode(child) == CONTROL_PARTY_SPAWNED)
            FrameShow(child, partyShown);
}

void GmViewHudGetCustomization(GmViewCustomization* out) {
    ASSERTMSG(s_view, "create");
    const bool observing = Observing();
    *out = GmViewCustomization{s_view, observing ? GM_VIEW_HUD_ENTRIES_OBSERVING : GM_VIEW_HUD_ENTRIES,
                               observing ? kHudEntriesObserving : kHudEntries, CONTROL_DIRECTLY_MAPPED_TERM + 1};
}

void GmViewHudApplyCustomization(FrameId view, uint32_t entry) {
    GmViewCustomization custom{};
    GmViewHudGetCustomization(&custom);
    ASSERTMSG(entry < custom.count, "customizeIndex < create.codeCount");
    const GmViewHudEntry& e = custom.entries[entry];
    const FrameId child = FrameGetChild(view, e.childCode);
    // A missing window is normal, since a table can list one the current mode does not create,
    // such as the skill bar on the touch HUD. Its hide byte is not touched either.
    if (!child)
        return;
    PrefWindow window{};
    UiGetOps()->prefWindow(e.windowPref, &window);
    FramePosition position{};
    PrefWindowToFramePosition(window, &position);
    FrameSetPosition(child, position);
    // The entry's own bits win over the stored flag, so a window marked that way cannot be hidden
    // by the player's layout.
    const bool shown = (e.flag & HUD_ENTRY_KEEP_SHOWN) || (window.flags & PREF_WINDOW_SHOWN);
    // Recorded as a hide reason instead of being shown directly, so applying a layout during a
    // cinematic or under the world map does not bring the window up early.
    GmViewChildShow(view, e.childCode, shown, GM_VIEW_HIDE_CUSTOMIZATION);
}

bool GmViewDestroyChild(FrameId view, int32_t childCode) {
    const FrameId child = FrameGetChild(view, childCode);
    if (!child)
        return false;
    FrameDestroy(child);
    return true;
}

void GmViewDestroyChildren(FrameId view, int32_t childCode) {
    // Ends when no child with this code is left. It relies on a destroyed child no longer being
    // found by its code; otherwise it would not finish.
    while (GmViewDestroyChild(view, childCode)) {
    }
}

int32_t GmViewAgentCode(int32_t rangeBegin, uint32_t agentId) {
    // Added in 64 bits so that a large id cannot wrap round into a valid code before the range is
    // checked. For example, a range beginning at 0x10000000 and agent 25 give 0x10000019.
    const int64_t code = int64_t{rangeBegin} + agentId;
    ASSERTMSG(code >= rangeBegin && code < int64_t{rangeBegin} + GM_VIEW_AGENT_RANGE_SIZE,
              "code >= rangeBegin && code < rangeBegin + 0x01000000");
    return static_cast<int32_t>(code);
}

bool GmViewAgentCodeChecked(int32_t rangeBegin, uint32_t agentId, int32_t* code) {
    // The same limit that GmViewAgentCode asserts, tested first so that an id out of range is
    // logged and refused. On false the output is left unwritten, so the caller must not use it.
    if (agentId >= GM_VIEW_AGENT_RANGE_SIZE) {
        LogMsgAnsi(LOG_TYPE_ERROR, "GmView: agent %u has no overlay code in range 0x%x", agentId,
                   static_cast<uint32_t>(rangeBegin));
        return false;
    }
    *code = GmViewAgentCode(rangeBegin, agentId);
    return true;
}

Coord2f GmViewGetSize() {
    return s_size;
}

bool GmViewIsMobileHud() {
    return s_mobileHud;
}

uint32_t GmViewGetFlags() {
    return s_viewFlags;
}

void GmViewSetTradeButtonHidden(FrameId view, bool hidden) {
    // Stored even when the button does not exist, because GmViewChildShow reads it later. Allowing
    // trade shows the button only if its hide byte is zero as well.
    s_tradeButtonHidden = hidden;
    if (const FrameId button = FrameGetChild(view, GM_VIEW_CHILD_TRADE_BUTTON))
        FrameShow(button, !hidden && s_hideMask[GM_VIEW_CHILD_TRADE_BUTTON] == 0);
}

const uint32_t* GmViewGetUiMessages(uint32_t* count) {
    *count = static_cast<uint32_t>(std::size(kUiMessages));
    // The list is the player's version: it holds UI_MSG_PARTY_SET even while observing, and the
    // frame system's broadcasts are not part of it. The array is static, so the caller must not
    // free it.
    return kUiMessages;
}

uint8_t GmViewGetHideByte(int32_t childCode) {
    // A code outside the range reads as 0, meaning no hide reason, which matches CreateChild
    // leaving such windows shown.
    return childCode >= 0 && childCode < CONTROL_DIRECTLY_MAPPED_TERM ? s_hideMask[childCode] : 0;
}
