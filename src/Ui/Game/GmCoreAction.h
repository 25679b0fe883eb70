// The core actions: which actions the player can take on a target agent and carrying them
// out. World action n (0..5) is core action 24 + n: attack, interact (talk, pick up or walk
// to), two character requests, the player menu broadcast and a gadget use; core action 3
// calls the target in party chat. Clicks in the world take the default world action
// (GmCoreActionGetDefault, GmCoreActionRunWorld); menus list the offered ones in display
// order (GmCoreActionBuildList).
// Policies:
// - A request never changes the mirrored state here: it goes out through the character
//   client (or walking, or a UI broadcast) and the change comes back as a UI message.
// - The neighbours are reached through one table (GmCoreActionSetOps).
// - A target that vanished before its default action is asked gets none (6), logged.
#pragma once

#include <cstdint>

#include "Engine/Agent/AgApi.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrMsgIds.h"

enum : uint32_t {
    CORE_ACTION_CALL_TARGET = 3,
    CORE_ACTION_WORLD_FIRST = 24,
    CORE_ACTION_WORLD_TERM = 30,
    CORE_ACTION_NONE_ENTRY = 31,
    CORE_ACTIONS = 31,
};
// World action 4 on an agent (the data is the agent id itself); the interface's own message.
inline constexpr uint32_t UI_MSG_WORLD_ACTION_4 = FRAME_UI_MSG_INTERFACE + 0x1;

inline constexpr uint32_t WORLD_ACTIONS = 6;
inline constexpr uint32_t GM_CORE_ACTION_NONE = 6;  // no default world action

enum : uint32_t {
    WORLD_ACTION_ATTACK = 0,
    WORLD_ACTION_INTERACT = 1,
    WORLD_ACTION_2 = 2,
    WORLD_ACTION_3 = 3,
    WORLD_ACTION_PLAYER = 4,
    WORLD_ACTION_GADGET = 5,
};

// Agent-view types.
inline constexpr uint32_t GM_AGENT_TYPE_CHAR = 219;
inline constexpr uint32_t GM_AGENT_TYPE_GADGET = 512;
inline constexpr uint32_t GM_AGENT_TYPE_ITEM = 1024;

struct GmCoreActionOps {
    // The agent views.
    bool (*agentValid)(uint32_t agent);
    uint32_t (*agentType)(uint32_t agent);
    uint32_t (*charStatus)(uint32_t agent);
    uint32_t (*charAllegiance)(uint32_t agent);
    uint32_t (*charPlayerId)(uint32_t agent);
    void (*agentPosition)(uint32_t agent, AgentPoint* out);
    uint32_t (*autoTarget)();
    void (*setManualTarget)(uint32_t agent);
    // The agent's class record flags word (0 without one).
    uint32_t (*classFlags)(uint32_t agent);
    // The player's side.
    uint32_t (*controlledAgent)();
    bool (*observing)();
    bool (*inOutpost)();
    bool (*inGameMap)();
    // The fourth data word of the item in the player's equipment slot 0 (false: none), and
    // the bundle the controlled agent holds (0: none).
    bool (*weaponWord)(uint32_t* word);
    uint32_t (*ownAttachedId)();
    bool (*chatModifierHeld)();
    // The requests.
    void (*request38)(uint32_t agent, uint32_t announce);
    void (*request51)(uint32_t agent);
    void (*request57)(uint32_t agent, uint32_t announce);
    void (*request63)(uint32_t agent, uint32_t announce);
    void (*request81)(uint32_t agent, uint32_t announce);
    void (*targetCall)(uint32_t kind, uint32_t agent);
    void (*walkTo)(const AgentPoint& point);
    void (*broadcastPlayerAction)(uint32_t agent);
};
// Installs a table (copied); null restores the program's own.
void GmCoreActionSetOps(const GmCoreActionOps* ops);

// The default world action on an agent, or GM_CORE_ACTION_NONE.
uint32_t GmCoreActionGetDefault(uint32_t agent);
// Runs a world action on an agent; noAnnounce forbids the party call of the chat modifier.
void GmCoreActionRunWorld(uint32_t action, uint32_t agent, bool noAnnounce);
// The offered core action ids in display order (list holds at least CORE_ACTIONS); the count.
uint32_t GmCoreActionBuildList(uint32_t agent, uint32_t* list);
// A chosen menu entry: 3 calls the target, 24..29 run that world action on it.
void GmCoreActionRun(uint32_t action, uint32_t agent);
// The menu text of an offered core action (0 for an id that has none).
uint32_t GmCoreActionGetText(uint32_t action, uint32_t agent);
// Whether the player's weapon allows attacking: it carries bit 25 and no bundle is held.
bool GmCoreActionCanAttackWithWeapon();
// Calls the target in party chat (kind 0 for a dead character, else 10).
void GmCoreActionCallTarget(uint32_t agent);

// ---- The action menu ----
// A drop menu of the actions on a target (child 0 of the agent status widget): filled with
// the offered actions each time it opens, running the chosen one. Create parameter: the
// menu's button procedure (a FrameProc*; null: the game button).
enum : uint32_t {
    GM_CORE_ACTION_MSG_SET_AGENT = 84,  // data: the agent id itself (it must have a view)
    GM_CORE_ACTION_MSG_SET_NAME = 85,   // data: the wide name
    GM_CORE_ACTION_MSG_SET_PARTY = 86,  // data: the party id itself
    GM_CORE_ACTION_MSG_SET_GUILD = 87,  // data: the guild id itself
};
inline constexpr int32_t GM_CORE_ACTION_CHILD_MENU = 0;
// The longest target name kept (longer names from a server are cut).
inline constexpr uint32_t GM_CORE_ACTION_NAME_CHARS = 19;
uintptr_t GmCoreActionProc(const FrameMsgHdr* hdr, void* data, void* result);
// The target the menu acts on: agent, name, party and guild (setting one clears the others).
struct GmCoreActionTarget {
    uint32_t agentId;
    char16_t decodedName[GM_CORE_ACTION_NAME_CHARS + 1];
    uint32_t partyId;
    uint32_t guildId;
};
const GmCoreActionTarget* GmCoreActionGetTarget(FrameId menu);
