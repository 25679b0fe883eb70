// The player's requests to the game server: one operation per action, each checking its
// preconditions (map kind, a controlled character, alive) and sending nothing when one
// fails; a few stop the controlled character's local movement first. Nothing waits for an
// answer, but the requests a window waits on return whether they left (true) or not, so
// that no window waits for an answer to a request that never went out. Counts, modes, hot keys, heroes, votes and rotations beyond their limits are the
// caller's errors (fatal).
#pragma once

#include "Char/CharMsg.h"
#include "Engine/Agent/AgApi.h"

#include <cstdint>

inline constexpr uint32_t CHAR_AI_MODES = 3;
inline constexpr uint32_t CHAR_VOTES = 6;
inline constexpr uint32_t HEROES = 38;
inline constexpr uint32_t HERO_UNUSED = 0;

// What the requests take from the map: its rectangle (x0, y0, x1, y1) and whether a point
// lies on the path map; null entries use the map module's own.
struct ChCliMapOps {
    void (*getRect)(float rect[4]);
    bool (*isPointOnPathMap)(const AgentPoint& point);
};
void ChCliSetMapOps(const ChCliMapOps* ops);

void CharCliCommanderSetAiMode(uint32_t agent, uint32_t mode);
void CharCliCommanderSetTarget(uint32_t agent, uint32_t target);
void CharCliCommanderDropBundle(uint32_t agent);
void CharCliSkillCall(uint32_t agent, uint32_t hotKey);
void CharCliCompassSendMarkFor(uint32_t agent, const AgentPoint& point);
void CharCliCompassSendMark(const AgentPoint& point);
void CharCliSkillUseOnTarget(uint32_t agent, uint32_t hotKey, uint32_t target);
void CharCliSkillUseActive(uint32_t agent, uint32_t hotKey);
void CharCliHeroAdd(uint32_t hero);
void CharCliHeroKick(uint32_t hero);
// The hero gives back the player's looks and leaves its mercenary slot.
void CharCliMercenaryRelease(uint32_t hero);
// The hero takes the player's looks into a mercenary slot.
void CharCliMercenaryAssign(uint32_t hero, uint32_t slot);
void CharCliSendByte32(uint32_t value);
void CharCliEffectRequest33(uint32_t agent, uint32_t value);
void CharCliEffectRequest34(uint32_t agent, uint32_t value);
void CharCliTargetCall(uint32_t kind, uint32_t agent);
void CharCliSkillMonitorRequest(uint32_t agent, uint32_t value);
// A party call about a weapon set (37): the agent and the set's two items.
void CharCliWeaponSetCall(uint32_t agent, uint32_t itemA, uint32_t itemB);
void CharCliWorldAction38(uint32_t agent, uint32_t value);
// The alive notice (message 40).
void CharCliSend40();
void CharCliEffectRequest41(uint32_t value);
void CharCliCompassDraw(uint32_t value, uint32_t knotCount, const CharKnot* knots);
void CharCliItemRequest44(uint32_t item);
void CharCliItemRequest44Value(uint32_t item, uint32_t value);
void CharCliRemoveAttached();
void CharCliRequest47(uint32_t value);
// Equips an item on the controlled character (48) or an active hero (49).
void CharCliEquipItem(uint32_t item);
void CharCliHeroEquipItem(uint32_t heroAgent, uint32_t item);
void CharCliEquipSetSwitch(uint32_t slot);
void CharCliWorldAction51(uint32_t agent);
bool CharCliGuildAddService(uint32_t value, uint32_t flag, uint32_t count, const uint32_t* items);
bool CharCliGuildAdjustFaction(uint32_t a, uint32_t b, uint32_t c);
bool CharCliGuildRegister(uint32_t value, const char16_t* name, const char16_t* tag);
bool CharCliGuildSetTabard(uint32_t value, const uint32_t fields[7]);
void CharCliWorldAction57(uint32_t agent, uint32_t value);
bool CharCliInfoCall(uint32_t word);
void CharCliSkillUnequip(uint32_t value);
// Walks in a direction (scaled by speed) with the facing mode the signs give; sends 61
// when send is set.
void CharCliMoveDirection(const float direction[2], float speed, int32_t forward, int32_t sideways, bool send);
// The facing mode (1..8) of a forward and a sideways sign.
uint32_t CharCliDirectionCode(int32_t forward, int32_t sideways);
void CharCliMoveToward(const AgentPoint& point);
void CharCliWorldAction63(uint32_t agent, uint32_t value);
void CharCliRotate(float rotation);
void CharCliRequest66(uint32_t agent);
// Selects the marker for an observer (game message 67).
bool CharCliMarkerSelect(uint32_t markerId);
void CharCliRequest68(uint32_t agent);
// Stops the controlled character where it stands and reports the spot, unless it is within
// a unit of the last report on the same plane (walking's stop and the cancel action).
void CharCliSyncPosition();
bool CharCliMoveToPoint(const AgentPoint& point);
void CharCliRequest73(uint32_t agent);
// 0 once sent; non-zero when nothing left (no controlled character, one that is dead,
// no connection).
uint32_t CharCliTransact(uint32_t type, uint32_t giveGold, uint32_t giveCount, const uint32_t* giveItems,
                         const uint32_t* giveQuantities, uint32_t recvGold, uint32_t recvCount,
                         const uint32_t* recvItems, const uint32_t* recvQuantities);
bool CharCliTradeRequest75(uint32_t value);
bool CharCliTradeRequest76(uint32_t type, uint32_t flag, uint32_t giveGold, uint32_t giveCount,
                           const uint32_t* giveItems, uint32_t recvGold, uint32_t recvCount, const uint32_t* recvItems);
bool CharCliAcctNameRequest(uint32_t value, const char16_t* name);
// Takes what the controlled character (79) or an active hero (80) wears in an equipment slot
// into a slot of one of the player's bags.
void CharCliUnequipItem(uint32_t equipmentSlot, uint32_t bagId, uint32_t slot);
void CharCliHeroUnequipItem(uint32_t heroAgent, uint32_t equipmentSlot, uint32_t bagId, uint32_t slot);
void CharCliWorldAction81(uint32_t agent, uint32_t value);
void CharCliRequest82(uint32_t agent, uint32_t value);
void CharCliNpcAnswer(uint32_t value);
void CharCliRequest85(uint32_t value);
void CharCliSetAppearanceFlags(uint32_t value, uint32_t mask);
void CharCliTitleShow(uint32_t title);
void CharCliTitleHide();
void CharCliSkillCaptureCancel();
void CharCliSkillCapture(uint32_t skill);
void CharCliCharCreateRequest(uint32_t a, uint32_t b);
void CharCliProfessionRequest(uint32_t agent, uint32_t value);
void CharCliVote(const char16_t* name, uint32_t vote);
void CharCliTargetSync(uint32_t manualTarget, uint32_t autoTarget);
// Entering a map (message 170): the task lines and mission goals go, and the next
// position report is sent whatever it says.
void CharCliMapEnterReset();
// The controlled character's facing (0, 0 without one).
void CharCliGetFacing(float out[2]);
// Turns the controlled character; nothing while its record carries class flag 0x20.
void CharCliSetFacing(const float direction[2]);
// Whether the controlled character's turning is suspended (false without one).
bool CharCliIsTurnLocked();
// Whether the controlled character turned by input within the last 2.5 s.
bool CharCliTurnedRecently();
// Marks whether the game camera is inside the controlled character.
void CharCliSetViewInside(bool inside);
