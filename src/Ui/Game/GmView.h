// The game view: the in-game root window, child CONTROL_GAME_VIEW of the game frame while
// the player is in a map. The world is drawn on it, input reaches the world through it, and
// every heads-up window and floating dialog of the game is its child under a fixed child
// code. It is made when the player's own character has been set up and ends when the player
// leaves the map; its create data is the map load's connect flags (bit 0: entered while a
// cinematic runs).
// Policies:
// - One view at a time; its state lives in file statics, reset at each creation.
// - Children 0..145 carry a hide byte, one bit per reason (explicit request, cinematic,
//   world map, HUD customisation): a child shows exactly when its byte is 0, and creating a
//   child does not clear it.
// - Per-agent overlays live in four ranges of 0x1000000 child codes; an agent id a server
//   sent that does not fit its range makes no overlay and is logged.
// - What the view asks of neighbours with effects of their own (the camera, walking, the
//   agent view's settings, sounds, chat lines) goes through one table (GmViewOps); a null
//   entry's step is skipped.
// - The per-tick work (render start, update, prepare, 3D) is handed to the frame loop's
//   call-outs in GmView.cpp.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

struct CharHeroActive;

// Child codes of the view.
enum : int32_t {
    GM_VIEW_CHILD_MATCH_DISPLAY = 0,
    GM_VIEW_CHILD_CINEMATIC = 1,
    GM_VIEW_CHILD_CREDITS = 2,
    GM_VIEW_CHILD_CREDITS_DIALOG = 3,
    GM_VIEW_CHILD_ERROR_TEXT = 4,
    // The match display keeps code 0; the animation monitor takes the unused 5.
    GM_VIEW_CHILD_ANIM_MONITOR = 5,
    GM_VIEW_CHILD_PERF = 7,
    GM_VIEW_CHILD_OVERLAY = 9,
    GM_VIEW_CHILD_BOOK = 10,
    GM_VIEW_CHILD_BUNDLE = 11,
    GM_VIEW_CHILD_SWIPE_ZONE = 12,
    GM_VIEW_CHILD_CHAT = 13,
    GM_VIEW_CHILD_COMPASS = 14,
    GM_VIEW_CHILD_DAMAGE_MONITOR = 15,
    GM_VIEW_CHILD_STORE_CLOCK = 16,
    GM_VIEW_CHILD_DIALOG_FIRST = 19,  // floating dialog d is child 19 + d, up to 76
    GM_VIEW_CHILD_EFFECTS = 77,
    GM_VIEW_CHILD_DISTRICT = 78,
    GM_VIEW_CHILD_DN_STAT = 79,
    GM_VIEW_CHILD_INPUT_GUIDE = 82,
    GM_VIEW_CHILD_JOYSTICK = 84,
    GM_VIEW_CHILD_LEVEL_PROGRESS = 85,
    GM_VIEW_CHILD_MISSION_PROGRESS = 90,
    GM_VIEW_CHILD_MISSION_STATUS = 91,
    GM_VIEW_CHILD_MOBILE_ACTIONS = 93,
    GM_VIEW_CHILD_MOBILE_BUTTON = 94,
    GM_VIEW_CHILD_MOBILE_CONTROL = 95,
    GM_VIEW_CHILD_OBSERVE_AUTO = 96,
    GM_VIEW_CHILD_OBSERVED_PARTIES = 98,
    CONTROL_PARTY_MAIN = 99,
    GM_VIEW_CHILD_PROXIMITY = 102,
    GM_VIEW_CHILD_NPC_DIALOGUE_1 = 103,
    GM_VIEW_CHILD_NPC_DIALOGUE_2 = 104,
    GM_VIEW_CHILD_BLURB = 105,
    GM_VIEW_CHILD_HINT = 106,
    GM_VIEW_CHILD_NOTIFY_TEXT = 107,
    GM_VIEW_CHILD_SCORE_SUMMARY = 111,
    GM_VIEW_CHILD_SKILL_BAR = 112,
    GM_VIEW_CHILD_SKILL_MONITOR = 113,
    GM_VIEW_CHILD_SKILL_UPKEEP = 114,
    GM_VIEW_CHILD_SKILL_WARMUP = 115,
    GM_VIEW_CHILD_STAT_ENERGY = 119,
    GM_VIEW_CHILD_STAT_HEALTH = 120,
    GM_VIEW_CHILD_START_MENU_BAR = 121,
    GM_VIEW_CHILD_TARGET = 122,
    GM_VIEW_CHILD_TASK_TRACKER = 123,
    GM_VIEW_CHILD_TRADE_BUTTON = 124,
    GM_VIEW_CHILD_WEAPON_BAR = 125,
    GM_VIEW_CHILD_SHORTCUT_FIRST = 126,  // start-menu item i is child 126 + i, up to 142
    GM_VIEW_CHILD_WORLD_MAP = 145,
    CONTROL_DIRECTLY_MAPPED_TERM = 146,
    CONTROL_PARTY_SPAWNED = 146,
};

// Hide reasons (SHOW_TYPES of them): bit n of a child's hide byte.
enum : uint32_t {
    GM_VIEW_HIDE_REQUEST = 0,
    GM_VIEW_HIDE_CINEMATIC = 1,
    GM_VIEW_HIDE_WORLD_MAP = 2,
    GM_VIEW_HIDE_CUSTOMIZATION = 3,
    SHOW_TYPES = 4,
};

// s_viewFlags bits.
enum : uint32_t {
    GM_VIEW_FLAG_REPICK_HOVER = 0x1,
    GM_VIEW_FLAG_HOVER_FORCED = 0x2,
    GM_VIEW_FLAG_GM_SKILL_LOG = 0x4,
    GM_VIEW_FLAG_GM_EXAMINE = 0x8,
    GM_VIEW_FLAG_MATCH_DISPLAY_SET_UP = 0x10,
    GM_VIEW_FLAG_BANNER_AFTER_CINEMATIC = 0x20,
    GM_VIEW_FLAG_BANNER_AFTER_GUILD = 0x40,
    GM_VIEW_FLAG_CLICK_SELECTS_ONLY = 0x80,
    GM_VIEW_FLAG_MOUSE_OVER_WORLD = 0x100,
    GM_VIEW_FLAG_PICK_MASK_ALT = 0x200,
    GM_VIEW_FLAG_PREF_23_OFF = 0x400,
    GM_VIEW_FLAG_REFLECTION_MODELS = 0x800,
    GM_VIEW_FLAG_POST_PROCESS = 0x1000,
    GM_VIEW_FLAG_PREF_89 = 0x4000,
    GM_VIEW_FLAG_PREF_90 = 0x8000,
    GM_VIEW_FLAG_CALL_MODIFIER = 0x10000,
    GM_VIEW_FLAG_GM_CONCISE = 0x20000,
    GM_VIEW_FLAG_WAIT_CINEMATIC = 0x40000,
    GM_VIEW_FLAG_WORLD_MAP = 0x80000,
    GM_VIEW_FLAG_DISPLAY_ALL = 0x100000,
};

// The four per-agent code ranges: code = range start + agent id.
inline constexpr int32_t GM_VIEW_AGENT_RANGE_TEXT = 0x1000000;
inline constexpr int32_t GM_VIEW_AGENT_RANGE_MONOLOGUE = 0x2000000;
inline constexpr int32_t GM_VIEW_AGENT_RANGE_TEXT_2 = 0x3000000;
inline constexpr int32_t GM_VIEW_AGENT_RANGE_PARTY_TAG = 0x4000000;
inline constexpr uint32_t GM_VIEW_AGENT_RANGE_SIZE = 0x1000000;

// The HUD customisation: per entry the child code, an entry flag (0x1 and 0x4 keep the
// window shown whatever its preference says) and the window preference of its placement.
struct GmViewHudEntry {
    int32_t childCode;
    uint32_t flag;
    uint32_t windowPref;
};
struct GmViewCustomization {
    FrameId view;
    uint32_t count;
    const GmViewHudEntry* entries;
    uint32_t term;  // CONTROL_DIRECTLY_MAPPED_TERM + 1
};
inline constexpr uint32_t GM_VIEW_HUD_ENTRIES = 29;
inline constexpr uint32_t GM_VIEW_HUD_ENTRIES_OBSERVING = 9;

// The frame procedure (created by the game frame as CONTROL_GAME_VIEW).
uintptr_t GmViewProc(const FrameMsgHdr* hdr, void* data, void* result);
// Clears (show) or sets bit reason of the child's hide byte; a present child then shows
// exactly when its byte is 0. Fatal for a code of 146 or more or a reason of 4 or more.
void GmViewChildShow(FrameId view, int32_t childCode, bool show, uint32_t reason);
// Reason 1 covers codes 10..145, reason 2 codes 11..143 (other reasons are fatal); in
// observer mode the spawned party frames then follow the party window's hide byte.
void GmViewHudShow(FrameId view, uint32_t reason, bool show);
// The customisation entries of the current mode (fatal "create" without a view).
void GmViewHudGetCustomization(GmViewCustomization* out);
// Places an entry's child by its window preference and shows or hides it for reason 3
// (fatal "customizeIndex < create.codeCount" beyond the count).
void GmViewHudApplyCustomization(FrameId view, uint32_t entry);
// Destroys the child with that code; true when there was one.
bool GmViewDestroyChild(FrameId view, int32_t childCode);
// Destroys every child with that code.
void GmViewDestroyChildren(FrameId view, int32_t childCode);
// The code of an agent's overlay in a range (fatal outside the range).
int32_t GmViewAgentCode(int32_t rangeBegin, uint32_t agentId);
// The same for an agent id from outside: false, logged, when it does not fit.
bool GmViewAgentCodeChecked(int32_t rangeBegin, uint32_t agentId, int32_t* code);
// The view's size at its last layout (0 x 0 when it has none).
Coord2f GmViewGetSize();
// Whether the mobile HUD was on when the HUD was made.
bool GmViewIsMobileHud();
// The state word and a child's hide byte (0 for codes without one).
uint32_t GmViewGetFlags();
uint8_t GmViewGetHideByte(int32_t childCode);
// The UI messages the view registers at its creation (outside observer mode).
const uint32_t* GmViewGetUiMessages(uint32_t* count);
// Hides the trade button whatever its hide reasons say, or lets them decide again.
void GmViewSetTradeButtonHidden(FrameId view, bool hidden);
// The match display, in a game map of a match kind with more than one team.
void GmViewSetUpMatchDisplay();
// A hero joining the map: its attribute-point reminder and its kind's map note.
void GmViewOnHeroActivated(const CharHeroActive& hero);
