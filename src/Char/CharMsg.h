// The character channel's server side: the game server's character messages (ids 48 to
// 252 of the game channel, without 78, 84 and 126) decoded from the catalogue's
// definitions and handed to exactly one target each, through one table of targets that
// tests replace. Every message passes one check first: an agent id at or above the agent
// cap is logged at severity 2 and the message dropped before any target runs. Fields reach
// the target in wire order, sorted by kind; positions (x, y and the plane after them)
// become 16-byte points, and the few messages the character module reads otherwise are
// converted here (see CharMsgCall).
#pragma once

#include "Engine/Agent/AgApi.h"

#include <cstdint>

inline constexpr uint32_t CHAR_MSG_FIRST = 48;
inline constexpr uint32_t CHAR_MSG_LAST = 252;
inline constexpr uint32_t CHAR_MSG_IDS = CHAR_MSG_LAST - CHAR_MSG_FIRST + 1;

// A list field: count elements of elemBytes each.
struct CharMsgList {
    uint32_t count;
    uint32_t elemBytes;
    const void* data;
};

// One message as its target receives it. Conversions:
// - 58: words {agent, c / 3}, lists: the three runs of c / 3 values (a remainder dropped);
// - 85: words {class index, the next five values, first byte, 0, second byte};
// - 88: words {player id, agent, player data 0..7}: data 3 the appearance word, 4 the fifth
//   field, 5 the appearance's profession, 6 the fourth field, the others 0;
// - 114 and 115: words {the eight fields, owner slot, five looks, five dyes}, text the owner
//   name; 114 passes zeros and a null name;
// - 144: words {u16, u32}, list: the knots as pairs of signed 32-bit {x, y} from the low and
//   high halves;
// - 147: the five lists as bytes (count x 4, elemBytes 1);
// - 158 and 161: source agent 0 inserted as the third word.
struct CharMsgCall {
    uint32_t msgId;
    uint32_t wordCount;
    uint32_t word[24];  // integers, agent ids and 32-bit floats (as bits)
    uint32_t pointCount;
    AgentPoint point[1];
    uint32_t textCount;
    const char16_t* text[4];  // terminated; null only where a conversion says so
    uint32_t listCount;
    CharMsgList list[5];
    int32_t knots[32];  // storage of 144's converted list
};

using CharMsgTarget = void (*)(const CharMsgCall& call);

// Registers the module's definitions and handlers on the game channel (before the game
// connection is made).
void CharMsgRegister();
// Replaces the targets (CHAR_MSG_IDS entries, by id - CHAR_MSG_FIRST); null restores the
// module's own.
void CharMsgSetTargets(const CharMsgTarget* targets);
// The target of a message that the character module does not keep yet: accepts and drops.
void CharMsgDrop(const CharMsgCall& call);
// The handler of a received character message (what the channel calls).
bool CharMsgDispatch(const void* record, void* param);
