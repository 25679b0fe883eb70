// The skill lists' remembered group states: per user of a list (the player's character or
// one of its heroes), per kind of list (its preference type) and per sort method, whether
// each group is expanded. Lists of preference type 1 grouped by attribute also follow the
// user's attributes: a group opens when the user gains the first point in its attribute and
// closes when the last point goes. One process-wide store, in memory only; it is emptied
// when the game context is reset.
// Policies: a list without user or of preference type GM_CTL_SKILL_LIST_PREF_NONE always
// shows its groups expanded and stores nothing; an agent that is no user, a preference type
// or a sort method out of range are fatal (callers hold them); every change of a stored
// state is broadcast as UI_MSG_SKILL_LIST_GROUP_STATE so that every list of that user,
// preference type and sort method follows.
#pragma once

#include "Engine/Frame/FrMsgIds.h"

#include <cstdint>

// UI messages of the skill lists: a stored group state changed (data: GmCtlSkListGroupState*);
// a list's sealed-deck options, eight words (value preferences 34 and 35, flag preferences
// 73 to 77, the choice).
inline constexpr uint32_t UI_MSG_SKILL_LIST_GROUP_STATE = FRAME_UI_MSG + 0x1B6;
inline constexpr uint32_t UI_MSG_SKILL_LIST_FILTER = FRAME_UI_MSG + 0x192;

inline constexpr uint32_t GM_CTL_SKILL_LIST_PREF_TYPES = 5;
inline constexpr uint32_t GM_CTL_SKILL_LIST_PREF_NONE = 5;
// The preference type whose attribute groups follow the user's attributes.
inline constexpr uint32_t GM_CTL_SKILL_LIST_PREF_ATTRIBUTES = 1;
inline constexpr uint32_t SKILL_LIST_SORT_METHODS = 8;
inline constexpr uint32_t SKILL_LIST_SORT_ATTRIBUTE = 0;
// Users: the controlled character, then heroes 0..37.
inline constexpr uint32_t SKILL_LIST_USERS = 39;
inline constexpr uint32_t SKILL_LIST_HERO_NONE = 38;

// Data of UI_MSG_SKILL_LIST_GROUP_STATE.
struct GmCtlSkListGroupState {
    uint32_t agent;
    uint32_t prefType;
    uint32_t sortMethod;
    uint32_t groupKey;
    uint32_t expanded;
};

// Whether the group shows expanded (always 1 for agent 0 or preference type 5).
uint32_t GmCtlSkListContextGetState(uint32_t agent, uint32_t prefType, uint32_t sortMethod, uint32_t groupKey);
// Flips the stored state (the agent must be a user).
void GmCtlSkListContextToggle(uint32_t agent, uint32_t prefType, uint32_t sortMethod, uint32_t groupKey);
// Stores the state, broadcasting when it changed (the agent must be a user).
void GmCtlSkListContextSetState(uint32_t agent, uint32_t prefType, uint32_t sortMethod, uint32_t groupKey,
                                uint32_t expanded);
// Follows one attribute of an agent (agents that are no user are ignored).
void GmCtlSkListContextOnAttribute(uint32_t agent, uint32_t attribute);
// Follows every attribute of a user, 50 down to 0 (the agent must be a user).
void GmCtlSkListContextUpdateUser(uint32_t agent);
// Follows the controlled character and every active hero.
void GmCtlSkListContextUpdateAll();
// Follows the agent of the mission's own player when the record names that player.
struct GmCtlSkListPlayer {
    uint32_t agent;
    uint32_t playerId;
};
void GmCtlSkListContextOnPlayer(const GmCtlSkListPlayer& record);
// Forgets every stored state and attribute.
void GmCtlSkListContextReset();
// The user index of an agent (SKILL_LIST_USERS when it is none).
uint32_t GmCtlSkListContextUserOf(uint32_t agent);
