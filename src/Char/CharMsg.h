// The character channel. Server side: the game server's character messages (ids 48 to
// 252 of the game channel, without 78, 84 and 126) decoded from the catalogue's
// definitions and handed to exactly one target each, through one table of targets that
// tests replace. Every message passes one check first: an agent id at or above the agent
// cap is logged at severity 2 and the message dropped before any target runs. Fields reach
// the target in wire order, sorted by kind; positions (x, y and the plane after them)
// become 16-byte points, and the few messages the character module reads otherwise are
// converted here (see CharMsgCall).
// Client side: one sender per request, queued on the game connection (the agent module's)
// and dropped while there is none or it is not enciphered yet. Texts longer than their
// field are cut, lists longer than their field are cut where the rules allow it; the
// program's own breaches of the other limits are fatal. The senders whose answer a window
// waits for return whether the request was queued (false without a connection).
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

// ---- Requests ---------------------------------------------------------------------------

// A knot of a compass drawing.
struct CharKnot {
    int16_t x;
    int16_t y;
};

inline constexpr uint32_t CHAR_MAX_ATTRIB_SET_COUNT = 16;
inline constexpr uint32_t CHAR_MAX_DRAW_MINIMAP_KNOT_COUNT = 16;
inline constexpr uint32_t CHAR_MAX_GUILD_SERVICE_ITEMS = 4;
inline constexpr uint32_t CHAR_MAX_TRANSACT_ITEM_COUNT = 16;
inline constexpr uint32_t CHAR_MAX_SKILL_BAR_COUNT = 8;
inline constexpr uint32_t CHAR_PREF_DATA_BYTES = 256;

void CharMsgAttribLower(uint32_t agent, uint32_t sequence, uint32_t attrib);
void CharMsgAttribRaise(uint32_t agent, uint32_t sequence, uint32_t attrib);
// The first 16 of each list.
void CharMsgAttribSet(uint32_t agent, uint32_t count, const uint32_t* attribs, const uint32_t* ranks);
bool CharMsgQuestAbandon(uint32_t quest);
bool CharMsgQuestRequestDetails(uint32_t quest);
void CharMsgQuestSelectNone();
bool CharMsgQuestSetActive(uint32_t quest, uint32_t value);
void CharMsgCommanderSetAiMode(uint32_t agent, uint32_t mode);
void CharMsgCommanderSetTarget(uint32_t agent, uint32_t target);
void CharMsgCommanderDropBundle(uint32_t agent);
void CharMsgSkillCall(uint32_t agent, uint32_t value);
void CharMsgCompassSendMarkFor(uint32_t agent, float x, float y, uint32_t value);
void CharMsgCompassSendMark(float x, float y, uint32_t value);
void CharMsgSkillUseOnTarget(uint32_t agent, uint32_t a, uint32_t b, uint32_t target);
void CharMsgSkillUse(uint32_t agent, uint32_t a, uint32_t b);
void CharMsgHeroAdd(uint32_t hero);
void CharMsgHeroKick(uint32_t hero);
void CharMsgSendByte32(uint32_t value);
void CharMsgEffectRequest33(uint32_t agent, uint32_t value);
void CharMsgEffectRequest34(uint32_t agent, uint32_t value);
void CharMsgTargetCall(uint32_t value, uint32_t agent);
void CharMsgSkillMonitorRequest(uint32_t agent, uint32_t value);
void CharMsgEquipSetRequest(uint32_t agent, uint32_t a, uint32_t b);
void CharMsgWorldAction38(uint32_t agent, uint32_t value);
// The alive notice (no fields).
void CharMsgSend40();
void CharMsgEffectRequest41(uint32_t value);
// Each knot goes as y << 16 | x; more than 16 knots is fatal.
void CharMsgCompassDraw(uint32_t value, uint32_t knotCount, const CharKnot* knots);
void CharMsgItemRequest44(uint32_t item, uint32_t value);
void CharMsgRemoveAttached();
void CharMsgRequest47(uint32_t value);
void CharMsgItemUse(uint32_t item);
void CharMsgItemUseOnAgent(uint32_t agent, uint32_t value);
void CharMsgEquipSetSwitch(uint32_t slot);
void CharMsgWorldAction51(uint32_t agent);
// At most 4 items.
bool CharMsgGuildAddService(uint32_t value, uint32_t flag, uint32_t itemCount, const uint32_t* items);
bool CharMsgGuildAdjustFaction(uint32_t a, uint32_t b, uint32_t c);
// The name cut to 31 characters, the tag to 5.
bool CharMsgGuildRegister(uint32_t value, const char16_t* name, const char16_t* tag);
bool CharMsgGuildSetTabard(uint32_t value, const uint32_t fields[7]);
void CharMsgWorldAction57(uint32_t agent, uint32_t value);
bool CharMsgInfoCall(uint32_t word);
void CharMsgSkillUnequip(uint32_t value);
void CharMsgMoveDirection(const AgentPoint& position, const float direction[2], uint32_t facingMode);
void CharMsgMoveToward(const AgentPoint& point);
void CharMsgWorldAction63(uint32_t agent, uint32_t value);
void CharMsgTurn(float angle, float rate);
void CharMsgProfessionRequest(uint32_t agent, uint32_t value);
void CharMsgRequest66(uint32_t agent);
bool CharMsgMarkerSelect(uint32_t markerId);
void CharMsgRequest68(uint32_t value);
// At most 256 bytes.
void CharMsgPrefUpload(uint32_t bytes, const void* data);
void CharMsgSyncPosition(const AgentPoint& point);
bool CharMsgMoveToPoint(const AgentPoint& point);
void CharMsgRequest73(uint32_t agent);
bool CharMsgTradeRequest75(uint32_t value);
// At most 16 items each way; any non-zero flag goes as 1.
bool CharMsgTradeRequest76(uint32_t value, uint32_t flag, uint32_t giveGold, uint32_t giveItemCount,
                           const uint32_t* giveItems, uint32_t recvGold, uint32_t recvItemCount,
                           const uint32_t* recvItems);
// At most 16 items each way.
bool CharMsgTransactPlain(uint32_t value, uint32_t giveGold, uint32_t giveItemCount, const uint32_t* giveItems,
                          uint32_t recvGold, uint32_t recvItemCount, const uint32_t* recvItems);
// At most 16 items each way, with one quantity byte per item.
bool CharMsgTransact(uint32_t value, uint32_t giveGold, uint32_t giveItemCount, const uint32_t* giveItems,
                     const uint8_t* giveQuantities, uint32_t recvGold, uint32_t recvItemCount,
                     const uint32_t* recvItems, const uint8_t* recvQuantities);
// The text cut to 121 characters.
bool CharMsgAcctNameRequest(uint32_t value, const char16_t* text);
void CharMsgItemMove(uint32_t a, uint32_t b, uint32_t c);
void CharMsgItemMoveAgent(uint32_t agent, uint32_t a, uint32_t b, uint32_t c);
void CharMsgWorldAction81(uint32_t agent, uint32_t value);
void CharMsgRequest82(uint32_t agent, uint32_t value);
void CharMsgNpcAnswer(uint32_t value);
void CharMsgRequest85(uint32_t value);
void CharMsgMercenarySlot(uint32_t hero, uint32_t slot);
void CharMsgTitleDisplay(uint32_t a, uint32_t b);
void CharMsgTitleShow(uint32_t title);
void CharMsgTitleHide();
void CharMsgSkillCaptureCancel();
void CharMsgSkillCapture(uint32_t value);
void CharMsgHotKeySet(uint32_t agent, uint32_t a, uint32_t b, uint32_t c);
// The first 8 skills.
void CharMsgSkillBarSet(uint32_t agent, uint32_t count, const uint32_t* skills);
void CharMsgHotKeySwap(uint32_t agent, uint32_t a, uint32_t b, uint32_t c, uint32_t d);
void CharMsgHotKeyMove(uint32_t agent, uint32_t a, uint32_t b, uint32_t c);
void CharMsgCharCreateRequest(uint32_t a, uint32_t b);
// The name cut to 31 characters.
void CharMsgVote(const char16_t* name, uint32_t vote);
void CharMsgTargetSync(uint32_t agent, uint32_t target);
