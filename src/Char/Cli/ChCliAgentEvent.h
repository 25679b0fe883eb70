// Agent events and pools for the agent views: the server's events about an agent update the
// state kept while the agent has no view (its pools, its character record, the pending
// event values), then reach the character view's operation for the event. With
// CHAR_CLIENT_FLAG_SYNTH the state is kept and no view operation is called.
// Policies: interactive thread only. Agent ids come checked by the channel.
#pragma once

#include "Engine/Agent/AgApi.h"

#include <cstdint>

// UI_MSG_CHAR_EVENT_48.
struct CharUiAgentValue {
    uint32_t agent;
    uint32_t value;
};

// UI_MSG_BUNDLE_EQUIPPED: a bundle now held in slot 0.
struct CharUiBundle {
    uint32_t agent;
    uint32_t item;
};

// Messages 158 and 159 (158: no source).
void CharCliAgentEvent(uint32_t type, uint32_t agent, uint32_t source, uint32_t value);
// Messages 161 and 162 (161: no value).
void CharCliAgentFloatEvent(uint32_t type, uint32_t agent, uint32_t value, float f);
// Turns the character toward the other agent at the event turn rate, unless it may not
// turn, the other agent is gone or both stand on one spot.
void CharCliFaceAgent(uint32_t agent, uint32_t other);
// Message 71: the view's emblem byte.
void CharCliAgentViewByte(uint32_t agent, uint32_t value);
// Message 156: the second pool takes the fractions a (value) and b (rate) of its maximum.
void CharCliAgentPoolSecond(uint32_t agent, float a, float b);
// Message 165.
void CharCliAgentSetProfessions(uint32_t agent, uint32_t primary, uint32_t secondary);
// Message 166: a character or a gadget waits for the projectile.
void CharCliAgentCallback(uint32_t agent, uint32_t function, uint32_t value);
// Messages 239 and 240: the pool record's status, told to the view (A: the windows hear of
// it; B: quietly) and to the character; with CHAR_STATUS_DEAD every pool empties and stops.
void CharCliAgentStatusA(uint32_t agent, uint32_t status);
void CharCliAgentStatusB(uint32_t agent, uint32_t status);
// Messages 108 (slots 0 and 1), 109 (all nine) and 110 (one slot, at most 8): the
// character's equipment, bundles held in slot 0 told to the windows, costume auras of slots
// 7 and 8 (109 and 110 only) moved from the old item to the new, and the view's items.
// items: one per slot from first.
void CharCliEquipmentSet(uint32_t agent, uint32_t first, uint32_t count, const uint32_t* items, bool costumes);
void CharCliEquipmentSet2(uint32_t agent, const uint32_t items[2]);
void CharCliEquipmentSetAll(uint32_t agent, const uint32_t items[9]);
void CharCliEquipmentSetSlot(uint32_t agent, uint32_t slot, uint32_t item);
// Message 167: plays the sound file on the ground at the point; the handle joins the
// context's sound list (sounds already finished leave it), which the reset fades out.
void CharCliPlaySoundAt(const AgentPoint& point, uint32_t fileId);
// Message 53: the view's attack interval and modifier (as floats); refused without a view or
// with a zero value.
void CharCliAgentViewValues(uint32_t agent, float interval, float modifier);
// Message 168: the view plays the file.
void CharCliAgentPlayFile(uint32_t agent, uint32_t fileId);
// Message 189: the character's model is rebuilt; for the controlled agent the windows hear
// UI_MSG_AV_CHAR_CREATED (data: the agent id itself).
void CharCliAgentSetPlayer(uint32_t agent);
// Message 160: the effect's ghost on the ground at the point for seconds (0: its own), tinted.
void CharCliAgentViewEvent160(uint32_t agent, const AgentPoint& point, uint32_t effect, uint32_t seconds,
                              uint32_t colour);
// The figures a server dresses (messages 134, 135, 136): at most CHAR_MANNEQUIN_ITEMS items;
// a slot the figure table cannot hold or a larger count is refused with a line.
inline constexpr uint32_t CHAR_MANNEQUIN_ITEMS = 5;
void CharCliMannequinSet(uint32_t slot, uint32_t appearance, uint32_t count, const uint32_t* itemIds,
                         const uint32_t* colours, const uint32_t* colourIndices);
void CharCliMannequinRemove(uint32_t slot);
void CharCliMannequinPlace(uint32_t slot, const float position[3], const float facing[2]);
// Message 163: a projectile toward a point (on the ground under it) for a character's or gadget's view;
// an unknown agent is refused ("result").
void CharCliAgentEffectAt(uint32_t agent, const AgentPoint& point, float seconds, uint32_t value, uint32_t projectile);
