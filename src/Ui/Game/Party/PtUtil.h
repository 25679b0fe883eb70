// The rules every party window shares: who may invite or remove whom, on which maps
// parties are formed and missions entered, how a party is counted, the hero code that
// names a hero in a roster selection, the party search categories' order and texts, the
// eight UI messages that announce a change of a party's membership, and the member bar
// (the agent status widget as the party rows wear it).
// Policies: no state; every function reads the client modules when it is called. A check
// of a caller's own record is a fatal assertion; a hero code built from server ids that do
// not fit its halves is refused with a log line (0 = no code).
#pragma once

#include <cstdint>

#include "Base/Os/Assert.h"
#include "Const/Tool/ConstTables.h"
#include "Engine/Frame/FrApi.h"

// UI message ids of the party windows. They move to the registry header with its next
// change; until then they are named here after the ids the registry gives them.
inline constexpr uint32_t UI_MSG_PARTY_INVITE_IN_ADD = UI_MSG_PARTY_LIST_A_ADD;
inline constexpr uint32_t UI_MSG_PARTY_INVITE_OUT_ADD = UI_MSG_PARTY_LIST_B_ADD;
inline constexpr uint32_t UI_MSG_PARTY_INVITE_REMOVE = UI_MSG_PARTY_LIST_REMOVE;
inline constexpr uint32_t UI_MSG_PARTY_CHANGED = UI_MSG_PARTY_VALUE;
inline constexpr uint32_t UI_MSG_PARTY_TEAM_AGENT_ADD = UI_MSG_PARTY_MINION_ADD;
inline constexpr uint32_t UI_MSG_PARTY_TEAM_AGENT_REMOVE = UI_MSG_PARTY_MINION_REMOVE;
inline constexpr uint32_t UI_MSG_PARTY_TARGET_CALL = UI_MSG_PARTY_CALLED_TARGET;
inline constexpr uint32_t UI_MSG_PARTY_PLAYER_PRESENT = UI_MSG_PARTY_PLAYER_FLAG0_SET;
inline constexpr uint32_t UI_MSG_PARTY_PLAYER_ABSENT = UI_MSG_PARTY_PLAYER_FLAG0_CLEAR;
inline constexpr uint32_t UI_MSG_PARTY_LOCK_CHANGED = UI_MSG_PARTY_LOCK;
inline constexpr uint32_t UI_MSG_PARTY_SEARCH_SHOW = UI_MSG_PARTY_SEARCH_TOGGLE;
// The party search window's own messages: opened and closed, and the question whether it is
// open (result: uintptr_t, 1 while it is).
inline constexpr uint32_t UI_MSG_PARTY_SEARCH_OPENED = FRAME_UI_MSG + 0x1A8;
inline constexpr uint32_t UI_MSG_PARTY_SEARCH_CLOSED = FRAME_UI_MSG + 0x1A9;
inline constexpr uint32_t UI_MSG_PARTY_SEARCH_IS_OPEN = FRAME_UI_MSG + 0x1AA;
inline constexpr uint32_t UI_MSG_HERO_DATA_ADD = UI_MSG_HERO_ADDED;
inline constexpr uint32_t UI_MSG_PET_ADD = UI_MSG_PET_ADDED;
inline constexpr uint32_t UI_MSG_PLAYER_AGENT_SELECT = UI_MSG_GAME_SELECT_PLAYER;
inline constexpr uint32_t UI_MSG_HERO_COMMANDER_SHOW = UI_MSG_HERO_COMMANDER_OPEN;
inline constexpr uint32_t UI_MSG_HERO_COMMANDER_HIDE = UI_MSG_HERO_COMMANDER_REMOVE;
inline constexpr uint32_t UI_MSG_HERO_COMMANDER_CLOSED = FRAME_UI_MSG + 0x184;
inline constexpr uint32_t UI_MSG_HERO_COMMANDER_QUERY = FRAME_UI_MSG + 0x185;  // data: PtCommanderQuery
inline constexpr uint32_t UI_MSG_HERO_COMMANDER_OPENED = FRAME_UI_MSG + 0x186;
inline constexpr uint32_t UI_MSG_PET_COMMANDER_NUMBER = FRAME_UI_MSG + 0x1A7;  // data: PtCommanderNumber
inline constexpr uint32_t UI_MSG_PET_COMMANDER_HIDE = UI_MSG_PET_COMMANDERS_CLOSE;
inline constexpr uint32_t UI_MSG_PET_COMMANDER_CLOSED = FRAME_UI_MSG + 0x1AE;
inline constexpr uint32_t UI_MSG_PET_COMMANDER_QUERY = FRAME_UI_MSG + 0x1AF;  // data: PtCommanderQuery
inline constexpr uint32_t UI_MSG_PET_COMMANDER_SHOW = UI_MSG_PET_COMMANDER_OPEN;
inline constexpr uint32_t UI_MSG_PET_COMMANDER_OPENED = FRAME_UI_MSG + 0x1B1;
// Formation, battle and leader messages of the party client and the mission status display.
inline constexpr uint32_t UI_MSG_PARTY_LEADER = UI_MSG_PARTY_LEADER_CHANGED;
inline constexpr uint32_t UI_MSG_PARTY_MISSION_START = UI_MSG_PARTY_LEADER_MODE;  // data: UiMsgPartyOn
inline constexpr uint32_t UI_MSG_PARTY_MODE = UI_MSG_PARTY_ALT_MODE;
inline constexpr uint32_t UI_MSG_PARTY_MODE_AVAILABLE = UI_MSG_PARTY_FORMATION;
inline constexpr uint32_t UI_MSG_PARTY_REQUEST_RESULT = UI_MSG_PARTY_ACTION_RESULT;  // data: UiMsgPartyActionResult
inline constexpr uint32_t UI_MSG_PARTY_ENTER_LIST = UI_MSG_PARTY_LISTS;              // data: UiMsgPartyLists
inline constexpr uint32_t UI_MSG_PARTY_ENTER_SENT = UI_MSG_PARTY_BATTLE_SHOW;        // data: the flag as a word
inline constexpr uint32_t UI_MSG_PARTY_ENTER_BATTLE = FRAME_UI_MSG + 0x1A5;          // data: the tournament id
inline constexpr uint32_t UI_MSG_TOURNAMENT_SHOW = UI_MSG_TOURNAMENT_BUTTON_PRESSED;  // data: the tournament id

// The commander panels' opened and closed messages carry a pointer to the agent id.
// Data of the commander queries: the commander panel writes whether it is open.
struct PtCommanderQuery {
    uint32_t agentId;
    uint32_t* open;
};
struct PtCommanderNumber {
    uint32_t agentId;
    uint32_t* number;
};
// Data of the commander show and hide messages.
struct PtCommanderAgent {
    uint32_t agentId;
    uint32_t zero;
};

// Member types of a roster selection.
enum : uint32_t {
    MEMBER_TYPE_HENCHMAN = 2,
    MEMBER_TYPE_HERO = 3,
    MEMBER_TYPE_INVITE_IN = 4,
    MEMBER_TYPE_INVITE_OUT = 5,
    MEMBER_TYPE_PLAYER = 9,
    MEMBER_TYPES = 10,
};

// A roster selection: the member's type, whether it is selected, and the value that names
// it (agent id, hero code, party id or player id).
struct PtSelection {
    uint32_t memberType;
    uint32_t valid;
    uint32_t value;
};

// Party search categories: the end marker of the display order.
inline constexpr uint32_t PARTY_SEARCH_CATEGORIES = 5;

// Party formation is allowed on the current map.
bool PtUtilIsFormationAllowed();
// The current map offers the button that enters a mission.
bool PtUtilIsMissionMap();
// The current map is an outpost where the leader forms the party for a battle.
bool PtUtilIsLeaderModeMap();
bool PtUtilIsDistrictRegion2();
// Whether the agent may be invited; its player id (0 for another agent) into *playerId.
bool PtUtilCanInvite(uint32_t agentId, uint32_t* playerId);
// Whether the player may act on (remove) a roster selection.
bool PtUtilCanAct(const PtSelection& selection);
// Removes the selected member; 0 for an invalid selection or a type not removed here.
bool PtUtilKick(const PtSelection& selection);
// The coded name of the party's first player (its leader); fatal without players.
const char16_t* PtUtilGetLeaderName(uint32_t partyId);
// Players, henchmen, heroes and the party's extra count.
uint32_t PtUtilGetMemberCount(uint32_t partyId);
// As PtUtilGetMemberCount without the henchmen.
uint32_t PtUtilGetSearchSize(uint32_t partyId);
// The largest party the current map admits.
uint32_t PtUtilGetMaxPartySize();
// The current map's mission record (all zeros without a map).
const ConstMissionRec& PtUtilGetMapRecord();
// The coded display name of the party's team (valid in game maps only).
const char16_t* PtUtilGetTeamName(uint32_t partyId);
// owner << 16 | hero agent; 0 (logged) when an id does not fit 16 bits.
uint32_t PtUtilMakeHeroCode(uint32_t playerId, uint32_t heroAgentId);
void PtUtilSplitHeroCode(uint32_t code, uint32_t* playerId, uint32_t* heroAgentId);
bool PtUtilIsPartyMessage(uint32_t msgId);
// Registers the frame for the eight party-change messages.
void PtUtilRegisterPartyMessages(FrameId frameId);
// The party search category shown at a display position (the end marker past the last).
uint32_t PartySearchCategoryOrder(uint32_t position);
// The display position of a category, -1 when it has none.
int32_t PtUtilFindCategoryIndex(uint32_t category);
uint32_t PtUtilGetCategoryText(uint32_t category);
// The class record flags of a character agent (0 for anything else).
uint32_t PtUtilAgentClassFlags(uint32_t agentId);

// ---- Member bar ---------------------------------------------------------------------

// Row styles the member bars follow.
inline constexpr uint32_t PT_ROW_STYLE_MARKED = 0x1000;
inline constexpr uint32_t PT_ROW_STYLE_COMPACT = 0x2000;
inline constexpr uint32_t PT_ROW_STYLE_DIM = 0x4000;
// The agent status widget's styles for a row's styles.
uint32_t PtUtilGetBarStyles(uint32_t rowStyles);
// The member bar: the agent status widget measured to whole pixels (create parameter: the
// agent id, or none for a player row, which attaches its player with message 86).
uintptr_t PtMemberBarProc(const FrameMsgHdr* hdr, void* data, void* result);
// Creates a row's member bar as child 0, without the styles named.
FrameId PtUtilCreateMemberBar(FrameId row, uint32_t agentId, uint32_t clearStyles = 0);

// The party windows' words as frame data.
inline void* PtWord(uint32_t value) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(value));
}
inline uint32_t PtWordOf(const void* data) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
}

// ---- Rows -----------------------------------------------------------------------------

// Control messages of the party rows.
enum : uint32_t {
    PT_ROW_MSG_SELECTION = 84,  // data: const PtSelection*, the roster's selection state of a member
    PT_ROW_MSG_SLOT = 86,       // hero rows, data: the slot index
};
// Notifications of the party rows and rosters.
enum : uint32_t {
    PT_NOTIFY_COUNT = 7,      // roster: data 1 the first counted row came, 0 the last went
    PT_NOTIFY_PET = 7,        // team agent row: data the agent that became a pet
    PT_NOTIFY_SELECTION = 8,  // data: const PtSelection*
};
// Mouse flags of an enabled row.
inline constexpr uint32_t PT_ROW_MOUSE_FLAGS = 17;
// Follows the row's enabled state: mouse flags and its child 0.
void PtUtilEnableRow(FrameId row);

// A row's instance in its class's slot: made on creation, freed on destruction.
template <class T>
uintptr_t PtRowDispatch(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CREATE) {
        ASSERTMSG(!*hdr->param, "!*hdr.param");
        auto* row = new T;
        row->m_frameId = hdr->frameId;
        *hdr->param = row;
        row->OnCreate(*static_cast<void* const*>(data));
        return FrameCallBaseProc(hdr, data, result);
    }
    auto* row = hdr->param ? static_cast<T*>(*hdr->param) : nullptr;
    if (!row)
        return FrameCallBaseProc(hdr, data, result);
    if (hdr->msgId == FRAME_MSG_DESTROY) {
        delete row;
        *hdr->param = nullptr;
        return FrameCallBaseProc(hdr, data, result);
    }
    if (hdr->msgId == FRAME_MSG_ENABLE)
        PtUtilEnableRow(hdr->frameId);
    // Layout and measure are one walk over the children (occupied null while laying out).
    if (hdr->msgId == FRAME_MSG_LAYOUT) {
        const auto* layout = static_cast<const FrameLayoutMsg*>(data);
        FrameRect margins{0, 0, layout->width, layout->height};
        row->Place(&margins, nullptr);
        return 0;
    }
    if (hdr->msgId == FRAME_MSG_MEASURE) {
        const auto* measure = static_cast<const FrameMeasureMsg*>(data);
        FrameRect margins{0, 0, measure->width, measure->height};
        Coord2f occupied{};
        row->Place(&margins, &occupied);
        *measure->size = occupied;
        return 0;
    }
    if (row->OnMessage(hdr->msgId, data, result))
        return 0;
    return FrameCallBaseProc(hdr, data, result);
}
