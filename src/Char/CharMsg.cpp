/*
 * Turns decoded character messages from the server into calls on the client's character modules,
 * and builds the requests that go back. CharMsgRegister points the receivable ids at
 * CharMsgDispatch, which looks up the field definition, sorts the fields by kind into a
 * CharMsgCall, reshapes a few messages and calls the handler at the id's place in a table.
 * Handlers pick words, texts, lists and points by index; some check ids and ranks first. Texts and
 * most lists point into the record, so a call must not outlive it. Requests leave through Send as
 * plain words, the request id first.
 */
#include "Char/CharMsg.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Char/CharData.h"
#include "Char/Cli/ChCliAgentEvent.h"
#include "Char/Cli/ChCliAttrib.h"
#include "Char/Cli/ChCliBuff.h"
#include "Char/Cli/ChCliChat.h"
#include "Char/Cli/ChCliList.h"
#include "Char/Cli/ChCliObserver.h"
#include "Char/Cli/ChCliStat.h"
#include "Char/Cli/ChCliHero.h"
#include "Char/Cli/ChCliMap.h"
#include "Char/Cli/ChCliQuest.h"
#include "Char/Cli/ChCliRequest.h"
#include "Char/Cli/ChCliRoster.h"
#include "Char/Cli/ChCliSkill.h"
#include "Const/ConstApi.h"
#include "Char/Cli/ChCliApi.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Mission/Party/PyCliApi.h"
#include "Net/Msg/GameMsgCat.h"
#include "Net/Msg/MsgConn.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace {

// Parse compares whole field codes with these two, not just the type. A DWORD field with other
// parameters is therefore an ordinary word and skips the agent id check.
constexpr uint32_t FIELD_AGENT = MsgFieldCode(MSG_FIELD_DWORD, 1, 0);
constexpr uint32_t FIELD_PLANE = MsgFieldCode(MSG_FIELD_INT, 0, 2);

// Messages whose x, y and following u16 travel as one point.
constexpr uint32_t POSITION_MSGS[] = {70, 72, 76, 80, 82, 101, 102, 140, 160, 163, 167};

// Decides by message id whether Parse may fold a two-dword field into a point. An id left out of
// the list still parses, but its coordinates arrive as separate words, which shifts the word
// indexes its handler uses.
bool HasPosition(uint32_t id) {
    for (uint32_t m : POSITION_MSGS) {
        if (m == id)
            return true;
    }
    return false;
}

// Copies the bytes instead of casting the pointer: fields follow byte arrays and strings of
// arbitrary length, so p need not be aligned to 4. The value is taken in the machine's own byte
// order.
uint32_t Get32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

// Receive definitions indexed by id - CHAR_MSG_FIRST, filled by FindDef on first use. An id in the
// range that has no definition keeps a null entry.
const MsgSendDef* s_defs[CHAR_MSG_IDS];
// The handler table installed by CharMsgSetTargets; null means that CharMsgDispatch uses
// OwnTargets.
const CharMsgTarget* s_targets;

// Returns the field definition of a received message, or null for an id outside
// CHAR_MSG_FIRST..CHAR_MSG_LAST or without a definition. The first entry doubles as the "filled"
// mark, so the first id needs a definition for the table to be built just once. The first code of
// a definition is its message id and gives the index.
const MsgSendDef* FindDef(uint32_t id) {
    if (!s_defs[0]) {
        const GameMsgModuleDefs& defs = GAME_MSG_MODULE_DEFS[GAME_MSG_CHAR];
        for (uint32_t i = 0; i < defs.recvCount; ++i)
            s_defs[defs.recv[i].cmds[0] - CHAR_MSG_FIRST] = &defs.recv[i];
    }
    // The range is tested before indexing, so an id below CHAR_MSG_FIRST cannot wrap around to a
    // huge index.
    return id >= CHAR_MSG_FIRST && id <= CHAR_MSG_LAST ? s_defs[id - CHAR_MSG_FIRST] : nullptr;
}

// Appends one word; handlers later address it by position. Convert also sets wordCount back and
// calls this again to rewrite words in place, so a value still needed must be read before its
// position is overwritten.
void Word(CharMsgCall* call, uint32_t value) {
    ASSERTMSG(call->wordCount < sizeof(call->word) / sizeof(call->word[0]), "wordCount < arrsize(call.word)");
    call->word[call->wordCount++] = value;
}

// Appends a view: the count, the element size and the address are stored, not the elements. The
// data must stay in place until the handler has returned.
void List(CharMsgCall* call, uint32_t count, uint32_t elemBytes, const void* data) {
    ASSERTMSG(call->listCount < sizeof(call->list) / sizeof(call->list[0]), "listCount < arrsize(call.list)");
    call->list[call->listCount++] = {count, elemBytes, data};
}

// Fields of the decoded record by kind, in wire order; false (after one log line) for an
// agent id the agent arrays cannot hold.
bool Parse(const MsgSendDef& def, const uint8_t* record, CharMsgCall* call) {
    // The record starts with the 4-byte message id, matching cmds[0] of the definition. That is
    // why p starts at 4 and the field loop at 1.
    const uint8_t* p = record + 4;
    bool position = HasPosition(call->msgId);
    // Set by a length field and used by the variable array that comes after it. The length must
    // therefore precede its array in the definition.
    uint32_t varCount = 0, varElemBytes = 1, varMaxBytes = 0;
    for (uint32_t i = 1; i < def.count; ++i) {
        uint32_t code = def.cmds[i];
        uint32_t count = MSG_FIELD_COUNT_GET(code);
        switch (MSG_FIELD_TYPE_GET(code)) {
            case MSG_FIELD_DWORD:
            case MSG_FIELD_DWORD_B: {
                uint32_t value = Get32(p);
                // An agent id that the capacity check rejects ends the parse here, before any
                // handler can use it to index an array. CharMsgDispatch then drops the whole
                // message.
                if (code == FIELD_AGENT && !ConstCapAllows(CONST_CAP_AGENT, value)) {
                    LogMsgAnsi(2, "CharMsg %u (agent %u): Agent id out of range", call->msgId, value);
                    return false;
                }
                Word(call, value);
                p += 4;
                break;
            }
            case MSG_FIELD_DWORD2:
                // A point is built when the id is listed in POSITION_MSGS and the next field is
                // exactly the plane code. The bounds test on i + 1 keeps the look-ahead inside the
                // definition.
                if (position && i + 1 < def.count && def.cmds[i + 1] == FIELD_PLANE) {
                    // A message carries at most one position, and handlers rely on finding it at
                    // point[0].
                    ASSERTMSG(!call->pointCount, "!call.pointCount");
                    AgentPoint point{std::bit_cast<float>(Get32(p)), std::bit_cast<float>(Get32(p + 4)),
                                     Get32(p + 8), 0};
                    // A place is a finite point; a point with no finite coordinate is no place
                    // (the no-place value). Half of one would spread through every window
                    // that draws it.
                    const bool finiteX = std::isfinite(point.x), finiteY = std::isfinite(point.y);
                    // One finite and one infinite or NaN coordinate refuses the message: x = 10
                    // with y = NaN is dropped, while x and y both NaN go on as the no-place value
                    // below.
                    if (finiteX != finiteY) {
                        LogMsgAnsi(2, "CharMsg %u: Position half finite", call->msgId);
                        return false;
                    }
                    // Both coordinates are replaced, so later code has a single no-place value to
                    // compare with instead of many NaN and infinity patterns. The plane from the
                    // record is kept.
                    if (!finiteX) {
                        point.x = AGENT_INVALID_POSITION.x;
                        point.y = AGENT_INVALID_POSITION.y;
                    }
                    call->point[call->pointCount++] = point;
                    // The point used up two fields, 8 bytes of coordinates and 4 of plane. Both p
                    // and i must move past the plane, or it would also be added as a word and
                    // shift the ones after it.
                    p += 12;
                    ++i;
                } else {
                    // A pair that is not a position stays as two words in wire order; a handler
                    // that wants floats converts the bits itself.
                    Word(call, Get32(p));
                    Word(call, Get32(p + 4));
                    p += 8;
                }
                break;
            case MSG_FIELD_DWORD3:
                for (uint32_t w = 0; w < 3; ++w, p += 4)
                    Word(call, Get32(p));
                break;
            case MSG_FIELD_INT:
            case MSG_FIELD_INT_B:
                // Small integers take a full 4 bytes in the decoded record, so they advance p just
                // as dwords do.
                Word(call, Get32(p));
                p += 4;
                break;
            case MSG_FIELD_BYTES:
            case MSG_FIELD_BYTES_B:
                // A fixed array: its length comes from the definition, not from the record, and
                // its elements are single bytes.
                List(call, count, 1, p);
                p += count;
                break;
            case MSG_FIELD_VAR_LENGTH:
                // Remembers the actual element count and the space reserved for the array. The
                // index part of the code is the log2 of the element size: with index 2 and a
                // maximum count of 48, elements are 4 bytes and the array takes 48 << 2 = 192
                // bytes.
                varCount = Get32(p);
                varElemBytes = 1u << MSG_FIELD_INDEX_GET(code);
                varMaxBytes = count << MSG_FIELD_INDEX_GET(code);
                p += 4;
                break;
            case MSG_FIELD_VAR_BYTES:
            case MSG_FIELD_VAR_BYTES_B:
                // The list shows just the elements sent, but p skips the whole reserved space.
                // With 3 elements sent of 48 possible 4-byte ones, the list has count 3 while p
                // still moves 192 bytes; moving by 12 would misread each later field.
                List(call, varCount, varElemBytes, p);
                p += varMaxBytes;
                break;
            case MSG_FIELD_WSTRING:
                ASSERTMSG(call->textCount < sizeof(call->text) / sizeof(call->text[0]), "textCount < arrsize(call.text)");
                // The text is not copied: the pointer leads into the record. The string occupies
                // its maximum length there, so p advances by count UTF-16 units however short the
                // text is.
                call->text[call->textCount++] = reinterpret_cast<const char16_t*>(p);
                p += count * sizeof(char16_t);
                break;
            case MSG_FIELD_GROUP: {
                // The last field: its items follow, each of the fields after it.
                uint32_t itemBytes = 0;
                // Adds up the size of one item from the fields after the group code. Each is
                // measured by validating a two-code run that ends in it, less the 4 bytes that go
                // with the leading code. The sum is the distance from one item to the next.
                for (uint32_t j = i + 1; j < def.count; ++j)
                    itemBytes += MsgDefValidate(def.cmds + j - 1, 2, MSG_MAX_FIELD_BYTES_LARGE) - 4;
                // The first dword is the number of items and the items begin right after it.
                // Parsing ends here because the remaining codes describe the inside of an item,
                // not further fields of the record.
                List(call, Get32(p), itemBytes, p + 4);
                return true;
            }
            default:
                FATAL_SWITCH(code);
        }
    }
    return true;
}

// Rearranges the few messages whose wire layout differs from what their handler reads, so that
// handlers can stay simple index lookups. It runs after Parse and before the handler, and works in
// place on the call. Ids not listed pass through unchanged.
void Convert(CharMsgCall* call) {
    uint32_t* w = call->word;
    switch (call->msgId) {
        case 58: {
            // Message 58 carries attribute ids, base ranks and ranks back to back in one array. A
            // count of 9 gives run = 3 and lists starting at elements 0, 3 and 6; a count that is
            // not a multiple of 3 loses its remainder. The run length becomes word 1, which
            // OnAttribReplaceAll uses as its loop bound.
            CharMsgList all = call->list[0];
            uint32_t run = all.count / 3;
            const auto* data = static_cast<const uint32_t*>(all.data);
            // Keeps the agent in word 0 and restarts both counters. The original list was copied
            // to a local first, since the new lists overwrite its entry.
            call->wordCount = 1;
            Word(call, run);
            call->listCount = 0;
            for (uint32_t r = 0; r < 3; ++r)
                List(call, run, 4, data + r * run);
            break;
        }
        case 85: {
            // Inserts a zero between the last two words: word 7 becomes 0 and its old value moves
            // to word 8. OnMonsterClassSet passes everything from word 1 on as one array, so its
            // positions must be the ones the receiver expects.
            uint32_t first = w[6], second = w[7];
            w[6] = first;
            w[7] = 0;
            call->wordCount = 8;
            Word(call, second);
            break;
        }
        case 88: {
            // The five wire words are saved first because the words are rebuilt from position 0.
            // The result is player, agent, then eight values: three zeros, the appearance, the
            // fifth word, the profession, the fourth word and a zero.
            uint32_t playerId = w[0], agent = w[1], appearance = w[2], fourth = w[3], fifth = w[4];
            call->wordCount = 0;
            // The profession is not sent on its own in message 88; it is taken out of the
            // appearance word.
            uint32_t data[8] = {0, 0, 0, appearance, fifth, CharDataAppearanceGet(CHAR_APPEARANCE_PROFESSION, appearance),
                                fourth, 0};
            Word(call, playerId);
            Word(call, agent);
            for (uint32_t d : data)
                Word(call, d);
            break;
        }
        case 114:
            // Messages 114 and 115 share OnHeroDataAdd. The shorter 114 is padded with eleven zero
            // words and a null text, so the handler can read both the same way.
            for (uint32_t i = 0; i < 11; ++i)
                Word(call, 0);
            call->text[call->textCount++] = nullptr;
            break;
        case 144: {
            // Each knot arrives as one dword with x in the low and y in the high 16 bits, both
            // signed. 0x0003FFFE becomes x = -2, y = 3. CharMsgCompassDraw packs the same form for
            // sending.
            CharMsgList knots = call->list[0];
            const auto* data = static_cast<const uint32_t*>(knots.data);
            for (uint32_t k = 0; k < knots.count; ++k) {
                call->knots[2 * k] = static_cast<int16_t>(data[k] & 0xFFFF);
                call->knots[2 * k + 1] = static_cast<int16_t>(data[k] >> 16);
            }
            // The list now points at the array inside the call itself, with 8 bytes per knot (two
            // 32-bit values). A copy of the call would still refer to the first one's array.
            call->list[0] = {knots.count, 8, call->knots};
            break;
        }
        case 147:
            // Restates arrays of dwords as arrays of bytes: 5 elements of 4 bytes become 20 of 1.
            // The data does not move, and count times element size stays the byte length that
            // OnProgressSetAll computes.
            for (uint32_t l = 0; l < call->listCount; ++l)
                call->list[l] = {call->list[l].count * 4, 1, call->list[l].data};
            break;
        case 158:
        case 161:
            // Messages 158 and 161 have no third argument, while their handlers, shared with 159
            // and 162, expect four words. Words {7, 3, 50} become {7, 3, 0, 50}. The value must be
            // appended before word 2 is cleared.
            Word(call, w[2]);
            w[2] = 0;
            break;
        default:
            break;
    }
}

// Reinterprets the bits and does no numeric conversion: 0x3F800000 gives 1.0, where a cast would
// give about a billion.
float Float(uint32_t bits) {
    return std::bit_cast<float>(bits);
}

void OnBuffSourceAdd(const CharMsgCall& c) {
    BuffSourceAdd(c.word[0], c.word[1], c.word[2], c.word[3], c.word[4]);
}
void OnBuffSourceRemove(const CharMsgCall& c) {
    BuffSourceRemove(c.word[0], c.word[1]);
}
void OnBuffTargetAdd(const CharMsgCall& c) {
    BuffTargetAdd(c.word[0], c.word[1], c.word[2], c.word[3], c.word[4]);
}
// Word 4 holds the bits of a float here, whereas the untimed form above passes its word 4 on as an
// integer.
void OnBuffTargetAddTimed(const CharMsgCall& c) {
    BuffTargetAddTimed(c.word[0], c.word[1], c.word[2], c.word[3], Float(c.word[4]));
}
// Checks for a source agent first and drops the message when there is one, so the module's own
// extend call is reached just for a buff it can accept. The agent is word 0 and the buff id word
// 2; word 3 holds float bits.
void OnBuffTargetExtendTimed(const CharMsgCall& c) {
    // Only timed buffs are extended: one with a source agent is refused, not fatal.
    if (BuffTargetHasSource(c.word[0], c.word[2])) {
        LogMsgAnsi(2, "BuffTargetExtendTimed (agent %d, buffId %d): !buffTarget->sourceAgent", c.word[0], c.word[2]);
        return;
    }
    BuffTargetExtendTimed(c.word[0], c.word[1], c.word[2], Float(c.word[3]));
}
void OnBuffTargetRemove(const CharMsgCall& c) {
    BuffTargetRemove(c.word[0], c.word[1]);
}
void OnAgentForget(const CharMsgCall& c) {
    CharCliAgentForget(c.word[0]);
}

// Views a list as dwords. It fits lists whose elements are 4 bytes, or items made of dwords; a
// byte list has to use count times element size instead.
const uint32_t* ListWords(const CharMsgCall& c, uint32_t index) {
    return static_cast<const uint32_t*>(c.list[index].data);
}

// ---- Roster

void OnAcctNameCreate(const CharMsgCall& c) {
    CharCliAcctNameDataCreate(c.text[0], c.word);
}
void OnAcctNameSet(const CharMsgCall& c) {
    CharCliAcctNameSet(c.text[0]);
}
void OnAcctNameValues(const CharMsgCall& c) {
    CharCliAcctNameDataSetValues(c.word);
}
void OnAgentRemove(const CharMsgCall& c) {
    CharCliAgentRemove(c.word[0]);
}
// Word 0 is the id and the values start at word 1, in the layout that Convert made for message 85
// with its inserted zero.
void OnMonsterClassSet(const CharMsgCall& c) {
    CharCliMonsterClassSet(c.word[0], c.word + 1, c.text[0]);
}
void OnMonsterClassComposites(const CharMsgCall& c) {
    CharCliMonsterClassSetComposites(c.word[0], c.list[0].count, ListWords(c, 0));
}
void OnPlayerSetName(const CharMsgCall& c) {
    CharCliPlayerSetName(c.word[0], c.text[0]);
}
// Words 0 and 1 are the player and the agent; the eight values from word 2 on were put together by
// Convert for message 88.
void OnPlayerSet(const CharMsgCall& c) {
    CharCliPlayerSet(c.word[0], c.word[1], c.word + 2, c.text[0]);
}
void OnPlayerRemove(const CharMsgCall& c) {
    CharCliPlayerRemove(c.word[0]);
}
void OnHenchmanAdd(const CharMsgCall& c) {
    CharCliHenchmanAdd(c.word[0]);
}
void OnAgentModelParams(const CharMsgCall& c) {
    CharCliAgentSetModelParams(c.word[0], c.word[1]);
}
void OnAgentSetName(const CharMsgCall& c) {
    CharCliAgentSetName(c.word[0], c.text[0]);
}
void OnAgentDisplayAdd(const CharMsgCall& c) {
    CharCliAgentDisplayAdd(c.word[0], c.word[1], c.word[2]);
}
void OnAgentClassOverride(const CharMsgCall& c) {
    CharCliAgentSetClassOverride(c.word[0], c.word[1]);
}
void OnMapEnterReset(const CharMsgCall&) {
    CharCliMapEnterReset();
}
void OnSetOwnName(const CharMsgCall& c) {
    CharCliSetOwnName(c.text[0]);
}
void OnPlayerGuildLink(const CharMsgCall& c) {
    CharCliPlayerSetGuildLink(c.word[0], c.word[1]);
}
void OnSetTeamToken(const CharMsgCall& c) {
    CharCliSetTeamToken(c.word[0]);
}
void OnPlayerTitle(const CharMsgCall& c) {
    CharCliPlayerSetTitle(c.word[0], c.word[1]);
}
// Serves messages 158 and 159. Convert has already given 158 a zero third argument, so four words
// are present in both cases.
void OnAgentEvent(const CharMsgCall& c) {
    CharCliAgentEvent(c.word[0], c.word[1], c.word[2], c.word[3]);
}
// Serves messages 161 and 162, with the same layout as OnAgentEvent except that word 3 holds float
// bits.
void OnAgentFloatEvent(const CharMsgCall& c) {
    CharCliAgentFloatEvent(c.word[0], c.word[1], c.word[2], Float(c.word[3]));
}
void OnMoraleSet(const CharMsgCall& c) {
    MoraleSet(c.word[0], c.word[1]);
}
void OnProfessionBits(const CharMsgCall& c) {
    OnProfessionSecondaryBits(c.word[0], c.word[1]);
}
// The last word is reduced to a flag: any nonzero value, such as 5, is passed on as 1.
void OnProfessionSet(const CharMsgCall& c) {
    ChCliProfessionSet(c.word[0], c.word[1], c.word[2], c.word[3] ? 1 : 0);
}

// ---- Attributes: the records exist from message 55 on; ids and ranks stay in range.

CharAttribState* AttribStateFor(const char* op, uint32_t agent) {
    CharAttribState* state = ChCliAttribFind(agent);
    if (!state)
        LogMsgAnsi(2, "%s (agent %u): attribState", op, agent);
    return state;
}

// Checks one attribute id with both its ranks. The limits are exclusive: ranks run 0..12, so 12
// passes and 13 is refused. The values are unsigned, hence a negative number from the wire appears
// as a huge one and fails too.
bool AttribInRange(const char* op, uint32_t agent, uint32_t attribute, uint32_t baseRank, uint32_t rank) {
    if (attribute >= CHAR_ATTRIBS || baseRank >= CHAR_ATTRIB_RANKS || rank >= CHAR_ATTRIB_RANKS) {
        LogMsgAnsi(2, "%s (agent %u, attrib %u, ranks %u %u): Attribute out of range", op, agent, attribute, baseRank,
                   rank);
        return false;
    }
    return true;
}

// A sequence number the module does not accept is just logged; nothing else happens here.
void OnAttribAck(const CharMsgCall& c) {
    if (!ChCliAttribAck(c.word[0], c.word[1]))
        LogMsgAnsi(2, "ChCliAttribAck (agent %u, sequence %u): mod->sequence == sequence", c.word[0], c.word[1]);
}
// A second create for an agent that already has a record is refused, so the existing points and
// ranks are not replaced by it.
void OnAttribCreate(const CharMsgCall& c) {
    if (ChCliAttribFind(c.word[0])) {
        LogMsgAnsi(2, "ChCliAttribCreate (agent %u): !attribState", c.word[0]);
        return;
    }
    ChCliAttribCreate(c.word[0], c.word[1], c.word[2]);
}
void OnAttribPoints(const CharMsgCall& c) {
    if (AttribStateFor("ChCliAttribSetPoints", c.word[0]))
        ChCliAttribSetPoints(c.word[0], c.word[1]);
}
void OnAttribPointTotal(const CharMsgCall& c) {
    if (AttribStateFor("ChCliAttribSetPointTotal", c.word[0]))
        ChCliAttribSetPointTotal(c.word[0], c.word[1]);
}
// Takes the three parallel lists that Convert cut out of message 58: ids, base ranks and ranks,
// with element i of each belonging together. Word 1 is their common length.
void OnAttribReplaceAll(const CharMsgCall& c) {
    const char* op = "ChCliAttribReplaceAll";
    if (!AttribStateFor(op, c.word[0]))
        return;
    uint32_t n = c.word[1];
    // Checks the complete set before anything is applied. One bad entry drops the message and
    // leaves the earlier attributes as they were, rather than half replaced.
    for (uint32_t i = 0; i < n; ++i) {
        if (!AttribInRange(op, c.word[0], ListWords(c, 0)[i], ListWords(c, 1)[i], ListWords(c, 2)[i]))
            return;
    }
    ChCliAttribReplaceAll(c.word[0], n, ListWords(c, 0), ListWords(c, 1), ListWords(c, 2));
}
void OnAttribSetOne(const CharMsgCall& c) {
    const char* op = "ChCliAttribSetOne";
    // The tests run left to right: the record is looked up first, and the id and ranks are checked
    // just when it exists, so a failure logs one line.
    if (AttribStateFor(op, c.word[0]) && AttribInRange(op, c.word[0], c.word[1], c.word[2], c.word[3]))
        ChCliAttribSetOne(c.word[0], c.word[1], c.word[2], c.word[3]);
}

// ---- Skills: hot keys below 8, skill ids inside the skill table.

bool HotKeyInRange(const char* op, uint32_t agent, uint32_t hotKey) {
    if (hotKey >= CHAR_SKILL_HOTKEYS) {
        LogMsgAnsi(2, "%s (agent %u, hotKey %u): Hot key out of range", op, agent, hotKey);
        return false;
    }
    return true;
}
// Asks the capacity check whether the id fits the skill table. Handlers that must also refuse
// skill 0 test for it separately.
bool SkillInRange(const char* op, uint32_t skill) {
    if (!ConstCapAllows(CONST_CAP_SKILL, skill)) {
        LogMsgAnsi(2, "%s (skill %u): Skill id out of range", op, skill);
        return false;
    }
    return true;
}

void OnHotKeyFlag(const CharMsgCall& c) {
    if (HotKeyInRange("ChCliSkillHotKeyFlagSet", c.word[0], c.word[1]))
        ChCliSkillHotKeyFlagSet(c.word[0], c.word[1], c.word[2]);
}
void OnHotKeyFlags(const CharMsgCall& c) {
    ChCliSkillHotKeyFlagsSet(c.word[0], c.word[1]);
}
void OnSkillActivate(const CharMsgCall& c) {
    ChCliSkillActivate(c.word[0], c.word[1], c.word[2]);
}
void OnSkillDeactivate(const CharMsgCall& c) {
    ChCliSkillDeactivate(c.word[0]);
}
void OnAdrenalineGain(const CharMsgCall& c) {
    ChCliSkillAdrenalineGain(c.word[0], c.word[1]);
}
void OnAdrenalineClear(const CharMsgCall& c) {
    ChCliSkillAdrenalineClear(c.word[0]);
}
// Skill 0 means no skill and cannot hold adrenaline, so it is logged and dropped.
// OnAdrenalineSpend keeps the same rule.
void OnAdrenalineSet(const CharMsgCall& c) {
    if (!c.word[1]) {
        LogMsgAnsi(2, "ChCliSkillAdrenalineSet (agent %u): skill", c.word[0]);
        return;
    }
    ChCliSkillAdrenalineSet(c.word[0], c.word[1], c.word[2], c.word[3]);
}
void OnAdrenalineSpend(const CharMsgCall& c) {
    if (!c.word[1]) {
        LogMsgAnsi(2, "ChCliSkillAdrenalineSpend (agent %u): skill", c.word[0]);
        return;
    }
    ChCliSkillAdrenalineSpend(c.word[0], c.word[1], c.word[2]);
}
void OnSkillWords(const CharMsgCall& c) {
    ChCliSkillWordsReplace(c.list[0].count, ListWords(c, 0));
}
// Converts copies of one skill into another and announces it to the interface. Both ids must be in
// range and nonzero, and the module may still refuse the conversion; in each of these cases no
// broadcast goes out.
void OnSkillCopyConvert(const CharMsgCall& c) {
    if (!SkillInRange("ChCliSkillCopyConvert", c.word[0]) || !SkillInRange("ChCliSkillCopyConvert", c.word[1]))
        return;
    // The conversion itself happens inside this condition. The zero tests stand before it, so it
    // never runs with skill 0. The copy count is signed.
    if (!c.word[0] || !c.word[1] || !ChCliSkillCopyConvert(c.word[0], c.word[1], static_cast<int32_t>(c.word[2]))) {
        LogMsgAnsi(2, "ChCliSkillCopyConvert (target %u, source %u, copy %d): Conversion refused", c.word[0],
                   c.word[1], static_cast<int32_t>(c.word[2]));
        return;
    }
    // The target skill id travels inside the pointer argument as a number; receivers must convert
    // it back and not dereference it.
    FrameBroadcast(UI_MSG_SKILL_COPY_CONVERTED, reinterpret_cast<void*>(uintptr_t{c.word[0]}), nullptr);
}
void OnHotKeySet(const CharMsgCall& c) {
    if (HotKeyInRange("ChCliSkillHotKeySet", c.word[0], c.word[1]) && SkillInRange("ChCliSkillHotKeySet", c.word[2]))
        ChCliSkillHotKeySet(c.word[0], c.word[1], c.word[2], c.word[3]);
}
// Replaces an agent's skill bar once every skill id on it has passed the range check; a single bad
// id leaves the old bar standing.
void OnSkillBarSet(const CharMsgCall& c) {
    uint32_t n = c.list[0].count;
    for (uint32_t i = 0; i < n; ++i) {
        if (!SkillInRange("ChCliSkillBarSet", ListWords(c, 0)[i]))
            return;
    }
    // The copies list may be shorter or longer than the bar. Missing entries stay 0 and entries
    // past the last hot key are ignored: with 5 copies sent and 8 hot keys, positions 5 to 7 are
    // 0.
    uint32_t copies[CHAR_SKILL_HOTKEYS] = {};
    for (uint32_t i = 0; i < c.list[1].count && i < CHAR_SKILL_HOTKEYS; ++i)
        copies[i] = ListWords(c, 1)[i];
    ChCliSkillBarSet(c.word[0], n, ListWords(c, 0), copies, c.word[1]);
}
// Works on a local copy because the list gives read-only access to the record, and the bit of
// skill 0 has to be cleared before the set is stored. A first word of 0x7 is passed on as 0x6.
void OnSkillBits(const CharMsgCall& c) {
    uint32_t words[128];
    uint32_t n = c.list[0].count;
    for (uint32_t i = 0; i < n; ++i)
        words[i] = ListWords(c, 0)[i];
    // Skill 0 is never owned.
    if (n)
        words[0] &= ~uint32_t{1};
    ChCliSkillBitsReplace(n, words);
}
// Adding needs a real skill and 1 to CHAR_SKILL_COPIES_MAX copies; adding none is refused as well.
void OnSkillOwnedAdd(const CharMsgCall& c) {
    if (!SkillInRange("ChCliSkillOwnedAdd", c.word[0]))
        return;
    if (!c.word[0] || !c.word[1] || c.word[1] > CHAR_SKILL_COPIES_MAX) {
        LogMsgAnsi(2, "ChCliSkillOwnedAdd (skill %u, copies %u): skill && copies", c.word[0], c.word[1]);
        return;
    }
    ChCliSkillOwnedAdd(c.word[0], c.word[1]);
}
// Sets a count instead of adding to one, so 0 copies is valid here, unlike in OnSkillOwnedAdd. The
// upper limit is the same.
void OnSkillOwnedCount(const CharMsgCall& c) {
    if (!c.word[0] || c.word[1] > CHAR_SKILL_COPIES_MAX) {
        LogMsgAnsi(2, "ChCliSkillOwnedCount (skill %u, count %u): skill", c.word[0], c.word[1]);
        return;
    }
    if (SkillInRange("ChCliSkillOwnedCount", c.word[0]))
        ChCliSkillOwnedCount(c.word[0], c.word[1]);
}
void OnSkillDeckReset(const CharMsgCall& c) {
    ChCliSkillDeckReset(c.word[0], c.word[1]);
}
// The called target of a player of the own party (the player id, the agent; 0 clears it).
void OnPartyCalledTarget(const CharMsgCall& c) {
    PartyCliSetCalledTarget(c.word[0], c.word[1]);
}
void OnSkillOwnedRemove(const CharMsgCall& c) {
    if (SkillInRange("ChCliSkillOwnedRemove", c.word[0]))
        ChCliSkillOwnedRemove(c.word[0]);
}
// Registered for both 225 and 226; the module is not told which of the two arrived.
void OnSkillPendingRelease(const CharMsgCall& c) {
    ChCliSkillPendingRelease(c.word[0], c.word[1], c.word[2]);
}
void OnSkillPendingAdd(const CharMsgCall& c) {
    // The controlled character's own uses are tracked by the interface that made them.
    if (c.word[0] == CharCliAgentGetControlled())
        return;
    ChCliSkillPendingAdd(c.word[0], c.word[1], c.word[2]);
}
void OnRechargeStart(const CharMsgCall& c) {
    ChCliSkillRechargeStart(c.word[0], c.word[1], c.word[2], c.word[3]);
}
void OnRechargeDone(const CharMsgCall& c) {
    ChCliSkillRechargeDone(c.word[0], c.word[1], c.word[2]);
}
void OnRechargeNever(const CharMsgCall& c) {
    ChCliSkillRechargeNever(c.word[0], c.word[1], c.word[2]);
}
void OnRechargeSet(const CharMsgCall& c) {
    ChCliSkillRechargeSet(c.word[0], c.word[1], c.word[2], c.word[3], Float(c.word[4]));
}

// ---- Heroes, pets and member lists

void OnHeroAiMode(const CharMsgCall& c) {
    HeroSetAiMode(c.word[0], c.word[1]);
    PetSetAiMode(c.word[0], c.word[1]);
}
void OnHeroTarget(const CharMsgCall& c) {
    HeroSetTarget(c.word[0], c.word[1]);
    PetSetTarget(c.word[0], c.word[1]);
}
void OnHeroCommandPoint(const CharMsgCall& c) {
    CommandMoveToPoint(c.word[0], c.point[0]);
}
void OnHeroActivate(const CharMsgCall& c) {
    HeroActivate(c.word[0], c.word[1], c.word[2], c.word[3]);
}
// Splits one long run of words for the hero module: 0 and 1 lead, 2 to 6 form the five values, 7
// and 8 follow singly, and two arrays start at 9 and 14. For message 114 the last of them come
// from the padding in Convert, and the text is null.
void OnHeroDataAdd(const CharMsgCall& c) {
    // Hero ids index the hero table; 0 is no hero.
    if (!c.word[0] || !ConstCapAllows(CONST_CAP_HERO, c.word[0])) {
        LogMsgAnsi(2, "HeroDataAdd (hero %u): Hero id out of range", c.word[0]);
        return;
    }
    const uint32_t* w = c.word;
    uint32_t values[CHAR_HERO_VALUES] = {w[2], w[3], w[4], w[5], w[6]};
    HeroDataAdd(w[0], w[1], values, w[7], w[8], w + 9, w + 14, c.text[0]);
}
void OnHeroDeactivate(const CharMsgCall& c) {
    HeroDeactivate(c.word[0]);
}
void OnHeroDisable(const CharMsgCall& c) {
    HeroDisable(c.word[0]);
}
void OnHeroEnable(const CharMsgCall& c) {
    HeroEnable(c.word[0]);
}
// The list is viewed as rows of five dwords, so each item of the group must be 20 bytes for the
// rows to line up.
void OnHeroOffer(const CharMsgCall& c) {
    HeroOffer(c.word[0], c.list[0].count, static_cast<const uint32_t (*)[5]>(c.list[0].data));
}
void OnHeroValue4(const CharMsgCall& c) {
    HeroSetValue4(c.word[0], c.word[1]);
}
void OnMemberOwner(const CharMsgCall& c) {
    CharCliPlayerSetMemberOwner(c.word[0], c.word[1]);
}
void OnPetAdd(const CharMsgCall& c) {
    PetAdd(c.word[0], c.word[1], c.text[0], c.word[2], c.word[3], c.word[4]);
}
void OnPetRemove(const CharMsgCall& c) {
    PetRemove(c.word[0]);
}
void OnPetRename(const CharMsgCall& c) {
    PetRename(c.word[0], c.text[0]);
}

// ---- Quests, goals, task lines and reward notices

void OnQuestAddOrUpdate(const CharMsgCall& c) {
    CharCliQuestAddOrUpdate(c.word[0], c.point[0], c.word[1], c.word[2], c.text[0], c.text[1], c.text[2], c.word[3]);
}
void OnQuestRemoveBit(const CharMsgCall& c) {
    CharCliQuestRemoveBit(c.word[0]);
}
// The receiver takes a length in bytes, so the element count is multiplied by the element size: 16
// dwords become 64 bytes.
void OnQuestCompletionBits(const CharMsgCall& c) {
    CharCliQuestSetCompletionBits(c.list[0].count * c.list[0].elemBytes, c.list[0].data);
}
void OnQuestDescription(const CharMsgCall& c) {
    CharCliQuestSetDescription(c.word[0], c.text[0], c.text[1]);
}
void OnQuestMarkerFlagged(const CharMsgCall& c) {
    CharCliQuestSetMarkerFlagged(c.word[0], c.point[0], c.word[1]);
}
// The number in the name is not the message id: this handler is registered for message 77, while
// 153 belongs to OnAgentModelParams. The 154, 156 and 157 variants are likewise registered for
// 107, 149 and 250.
void OnRewardNotice153(const CharMsgCall& c) {
    CharCliRewardNotice153(c.word[0], c.word[1], c.word[2]);
}
void OnQuestCreate(const CharMsgCall& c) {
    CharCliQuestCreate(c.word[0], c.word[1], c.text[0], c.text[1], c.text[2], c.word[2]);
}
void OnQuestMarker(const CharMsgCall& c) {
    CharCliQuestSetMarker(c.word[0], c.point[0], c.word[1]);
}
void OnQuestRemove(const CharMsgCall& c) {
    CharCliQuestRemove(c.word[0]);
}
void OnQuestActivate(const CharMsgCall& c) {
    CharCliQuestActivate(c.word[0], c.point[0], c.word[1]);
}
void OnQuestDescriptionText(const CharMsgCall& c) {
    CharCliQuestSetDescriptionText(c.word[0], c.text[0]);
}
void OnRewardNotice154(const CharMsgCall& c) {
    CharCliRewardNotice154(c.word[0], c.word[1], c.word[2]);
}
void OnRewardNotice156(const CharMsgCall& c) {
    CharCliRewardNotice156(c.word[0], c.word[1], c.word[2], c.word[3], c.word[4]);
}
void OnRewardNotice157(const CharMsgCall& c) {
    CharCliRewardNotice157(c.word[0], c.word[1], c.word[2]);
}
void OnTaskLineAdd(const CharMsgCall& c) {
    CharCliTaskLineAdd(c.text[0], c.word[0]);
}
void OnTaskLinesClear(const CharMsgCall&) {
    CharCliTaskLinesClear();
}
void OnMissionGoalAdd(const CharMsgCall& c) {
    CharCliMissionGoalAdd(c.word[0], c.word[1], c.text[0]);
}
void OnMissionGoalComplete(const CharMsgCall& c) {
    CharCliMissionGoalComplete(c.word[0]);
}
void OnMissionGoalText(const CharMsgCall& c) {
    CharCliMissionGoalSetText(c.word[0], c.text[0]);
}

// ---- Progress sets, markers and the explored map

void OnCompassPoint(const CharMsgCall& c) {
    CharCliCompassPointSet(c.point[0]);
}
void OnExploredChunk(const CharMsgCall& c) {
    CharCliExploredInitChunk(c.list[0].count, ListWords(c, 0));
}
void OnExploredBegin(const CharMsgCall& c) {
    CharCliExploredInitBegin(c.word[0], c.word[1], c.word[2]);
}
void OnExploredMark(const CharMsgCall& c) {
    CharCliExploredMark(c.word[0], c.word[1]);
}
void OnMarkerSet(const CharMsgCall& c) {
    CharCliMarkerSet(c.word[0], c.point[0], c.word[1], c.word[2], c.word[3], c.text[0]);
}
void OnMarkerRemove(const CharMsgCall& c) {
    CharCliMarkerRemove(c.word[0]);
}
void OnMarkerValue5(const CharMsgCall& c) {
    CharCliMarkerSetValue5(c.word[0], c.word[1]);
}
void OnMarkerValue7(const CharMsgCall& c) {
    CharCliMarkerSetValue7(c.word[0], c.word[1]);
}
// Collects five byte arrays into parallel size and pointer tables. Convert has turned the lists of
// message 147 into byte lists, but count times element size is right for either form. The order of
// the five lists is the wire order.
void OnProgressSetAll(const CharMsgCall& c) {
    uint32_t bytes[5];
    const void* data[5];
    for (uint32_t l = 0; l < 5; ++l) {
        bytes[l] = c.list[l].count * c.list[l].elemBytes;
        data[l] = c.list[l].data;
    }
    CharCliProgressSetAll(bytes, data);
}
void OnProgressSetBit(const CharMsgCall& c) {
    CharCliProgressSetBit(c.word[0], c.word[1]);
}
void OnProgressSetBit5(const CharMsgCall& c) {
    CharCliProgressSetBit5(c.word[0], c.word[1]);
}
void OnProgressSet5Bytes(const CharMsgCall& c) {
    CharCliProgressSet5Bytes(c.list[0].count * c.list[0].elemBytes, c.list[0].data);
}

// ---- Chat lines, notices, statistics, titles, collected lists and merchant results

float Float(const CharMsgCall& c, uint32_t index) {
    return std::bit_cast<float>(c.word[index]);
}
void OnTextNotice(const CharMsgCall& c) {
    CharCliPostTextNotice(c.text[0]);
}
void OnTwoTexts(const CharMsgCall& c) {
    CharCliPostTwoTexts(c.text[0], c.text[1], c.word[0], c.word[1]);
}
// The numbers 70, 72 and 73 in these three names do not match the message ids, which are 68, 69
// and 70.
void OnFloats70(const CharMsgCall& c) {
    CharCliPostFloats70(Float(c, 0), Float(c, 1));
}
void OnFloats72(const CharMsgCall& c) {
    CharCliPostFloats72(Float(c, 0), Float(c, 1), c.word[2]);
}
// Message 70 has two floats besides its position. They are words 0 and 1, since the coordinates
// are kept apart in point[0].
void OnFloats73(const CharMsgCall& c) {
    CharCliPostFloats73(Float(c, 0), Float(c, 1), c.point[0]);
}
void OnClientFlags(const CharMsgCall& c) {
    CharCliSetClientFlags(c.word[0]);
}
void OnOwnerEvent(const CharMsgCall& c) {
    CharCliOwnerEvent(c.word[0], c.word[1], c.word[2]);
}
void OnChatAppend(const CharMsgCall& c) {
    CharCliChatAppendCoded(c.text[0]);
}
void OnChatFromPlayer(const CharMsgCall& c) {
    CharCliChatFromPlayer(c.word[0], c.word[1]);
}
void OnChatFromAgent(const CharMsgCall& c) {
    CharCliChatFromAgent(c.word[0], c.word[1], c.text[0]);
}
void OnChatFromName(const CharMsgCall& c) {
    CharCliChatFromName(c.word[0], c.text[0], c.text[1]);
}
void OnChatToPlayer(const CharMsgCall& c) {
    CharCliChatToPlayer(c.word[0], c.word[1]);
}
void OnFileRequest(const CharMsgCall& c) {
    CharCliFileRequest(c.word[0]);
}
void OnScaled(const CharMsgCall& c) {
    CharCliPostScaled(c.word[0], c.word[1]);
}
void OnPartyFormation(const CharMsgCall& c) {
    CharCliPartyFormationSet(c.word[0]);
}
// Passes the array of text pointers itself, not one text, along with the words from position 1 on.
void OnHintShow(const CharMsgCall& c) {
    CharCliHintShow(c.word[0], c.text, c.word + 1);
}
void OnHintHide(const CharMsgCall& c) {
    CharCliHintHide(c.word[0]);
}
void OnServerValue123(const CharMsgCall& c) {
    CharCliSetServerValue123(c.word[0]);
}
void OnServerValue124(const CharMsgCall& c) {
    CharCliSetServerValue124(c.word[0]);
}
void OnNpcRecord(const CharMsgCall& c) {
    CharCliPostNpcRecord({c.word[0], c.text[0], c.word[1], c.word[2]});
}
void OnNoticeAppend(const CharMsgCall& c) {
    CharCliNoticeAppend(c.text[0]);
}
void OnNoticeShow(const CharMsgCall& c) {
    CharCliNoticeShow(c.word[0]);
}
void OnFlagBit(const CharMsgCall& c) {
    CharCliPostFlagBit(c.word[0], c.word[1]);
}
void OnAgentNotice(const CharMsgCall& c) {
    CharCliPostAgentNotice(c.word[0], c.word[1], c.word[2]);
}
// The list is the one Convert unpacked: the count is in knots, and each knot is two 32-bit values,
// x then y, so the array holds twice that many numbers.
void OnCompassDrawing(const CharMsgCall& c) {
    CharCliPostCompassDrawing(c.word[0], c.word[1], c.list[0].count, static_cast<const int32_t*>(c.list[0].data));
}
void OnCompassPing(const CharMsgCall& c) {
    CharCliPostCompassPing(c.word[0], c.word[1]);
}
void OnAgentValue(const CharMsgCall& c) {
    CharCliAgentValueSet(c.word[0], c.word[1]);
}
void OnNamedNotice(const CharMsgCall& c) {
    CharCliPostNamedNotice(c.word[0], c.text[0], c.word[1], c.text[1]);
}
void OnAgentText(const CharMsgCall& c) {
    CharCliPostAgentText(c.word[0], c.text[0]);
}
// Preference data is opaque bytes here; its length is the sent element count times the element
// size, not the maximum size of the field.
void OnPrefDownload(const CharMsgCall& c) {
    CharCliPrefDownload(c.list[0].count * c.list[0].elemBytes, c.list[0].data);
}
// Registered for message 183; the number in the name is not its id. The same goes for OnNotice15b,
// which takes 191, and OnNotice53, which takes 212.
void OnNotice149(const CharMsgCall&) {
    CharCliPostNotice149();
}
void OnNotice15b(const CharMsgCall& c) {
    CharCliPostNotice15b(c.word, c.text[0], c.text[1]);
}
void OnMerchantValue(const CharMsgCall& c) {
    CharCliPostMerchantValue(c.word[0], c.word[1]);
}
void OnMerchantByte(const CharMsgCall& c) {
    CharCliPostMerchantByte(c.word[0]);
}
void OnMerchantPair(const CharMsgCall& c) {
    CharCliPostMerchantPair(c.word[0], c.word[1]);
}
void OnNotice53(const CharMsgCall&) {
    CharCliPostNotice53();
}
void OnTradeValue(const CharMsgCall& c) {
    CharCliPostTradeValue(c.word[0], c.word[1]);
}
void OnNamedValue(const CharMsgCall& c) {
    CharCliPostNamedValue(c.text[0], c.word[0]);
}
// The words are passed on as one block in wire order, so the receiver's layout and the message
// definition have to change together.
void OnStatSetAll(const CharMsgCall& c) {
    CharCliStatSetAll(c.word);
}
void OnFactionCounter0(const CharMsgCall& c) {
    CharCliFactionCounterSet0(c.word[0]);
}
void OnFactionCounter1(const CharMsgCall& c) {
    CharCliFactionCounterSet1(c.word[0]);
}
void OnFactionCounter2(const CharMsgCall& c) {
    CharCliFactionCounterSet2(c.word[0]);
}
void OnFactionCounter3(const CharMsgCall& c) {
    CharCliFactionCounterSet3(c.word[0]);
}
void OnStatAdd(const CharMsgCall& c) {
    CharCliStatAdd(c.word[0], c.word[1]);
}
void OnStatVis(const CharMsgCall& c) {
    CharCliStatVisSet(c.word[0], c.word[1]);
}
void OnLabelSet(const CharMsgCall& c) {
    CharCliLabelSet(c.word[0], c.word[1], c.word[2], c.text[0]);
}
void OnTitleValue(const CharMsgCall& c) {
    CharCliTitleSetValue(c.word[0], c.word[1]);
}
void OnTitleSet(const CharMsgCall& c) {
    CharCliTitleSet(c.word[0], c.word + 1, c.text[0], c.text[1]);
}
void OnServerValuePair(const CharMsgCall& c) {
    CharCliServerValuePairSet(c.word[0], c.word[1]);
}
// Registered for both 131 and 214, as OnIntList1Append is for 215 and 248. The two ids of a pair
// must keep the same layout.
void OnIntList0Append(const CharMsgCall& c) {
    CharCliIntList0Append(c.list[0].count, ListWords(c, 0));
}
void OnIntList1Append(const CharMsgCall& c) {
    CharCliIntList1Append(c.list[0].count, ListWords(c, 0));
}
void OnIntListAppend(const CharMsgCall& c) {
    CharCliIntListAppend(c.word[0], c.list[0].count, ListWords(c, 0));
}
void OnEntryListAppend(const CharMsgCall& c) {
    CharCliEntryListAppend(c.word[0], c.word[1], c.word[2], c.word[3]);
}
void OnScoreValuesAppend(const CharMsgCall& c) {
    CharCliScoreValuesAppend(c.list[0].count, ListWords(c, 0));
}
void OnMerchantSet(const CharMsgCall& c) {
    CharCliMerchantSet(c.word[0]);
}
void OnIntList0Deliver(const CharMsgCall& c) {
    CharCliIntList0Deliver(c.word[0]);
}
void OnIntListsDeliver(const CharMsgCall& c) {
    CharCliIntListsDeliver(c.word[0]);
}
void OnIntListsDeliverView(const CharMsgCall&) {
    CharCliIntListsDeliverView();
}
void OnIntListsDeliverUnlock(const CharMsgCall& c) {
    CharCliIntListsDeliverUnlock(c.word[0]);
}
void OnEntryListDeliver(const CharMsgCall& c) {
    CharCliEntryListDeliver(c.word[0], c.text[0]);
}
void OnScoreBatchA(const CharMsgCall& c) {
    CharCliScoreBatchA(c.word[0], c.word[1]);
}
void OnScoreBatchB(const CharMsgCall& c) {
    CharCliScoreBatchB(c.word[0], c.word[1]);
}
void OnMerchant194(const CharMsgCall& c) {
    CharCliMerchantResult194(c.word[0], c.word[1]);
}
void OnMerchant196(const CharMsgCall& c) {
    CharCliMerchantResult196(c.word[0], c.text[0]);
}
void OnMerchant198(const CharMsgCall& c) {
    CharCliMerchantResult198(c.word[0], c.word[1], c.list[0].count, ListWords(c, 0));
}
void OnMerchant199(const CharMsgCall& c) {
    CharCliMerchantResult199(c.word[0], c.word[1], c.word[2]);
}
void OnMerchant200(const CharMsgCall& c) {
    CharCliMerchantResult200(c.word[0], c.word[1]);
}
void OnMerchant201(const CharMsgCall& c) {
    CharCliMerchantResult201(c.word[0], c.word[1]);
}
void OnMerchantItemList(const CharMsgCall& c) {
    CharCliMerchantItemList(c.word[0]);
}
void OnMerchant204(const CharMsgCall& c) {
    CharCliMerchantResult204(c.word[0], c.word[1], c.word[2], c.word[3]);
}
void OnAgentViewByte(const CharMsgCall& c) {
    CharCliAgentViewByte(c.word[0], c.word[1]);
}
// Words 1 and 2 are float bits; the agent in word 0 is a plain integer.
void OnAgentPoolSecond(const CharMsgCall& c) {
    CharCliAgentPoolSecond(c.word[0], Float(c, 1), Float(c, 2));
}
void OnAgentSetProfessions(const CharMsgCall& c) {
    CharCliAgentSetProfessions(c.word[0], c.word[1], c.word[2]);
}
void OnAgentCallback(const CharMsgCall& c) {
    CharCliAgentCallback(c.word[0], c.word[1], c.word[2]);
}
void OnAgentStatusA(const CharMsgCall& c) {
    CharCliAgentStatusA(c.word[0], c.word[1]);
}
void OnAgentStatusB(const CharMsgCall& c) {
    CharCliAgentStatusB(c.word[0], c.word[1]);
}
void OnObserveAgent(const CharMsgCall& c) {
    CharCliObserveAgent(c.word[0], c.word[1]);
}
void OnObserveMarker(const CharMsgCall& c) {
    CharCliObserveMarker(c.word[0]);
}
void OnEquipmentSet2(const CharMsgCall& c) {
    CharCliEquipmentSet2(c.word[0], c.word + 1);
}
// The agent is word 0 and the equipment values follow from word 1 on, passed as a pointer into the
// call that ends with it.
void OnEquipmentSetAll(const CharMsgCall& c) {
    CharCliEquipmentSetAll(c.word[0], c.word + 1);
}
void OnEquipmentSetSlot(const CharMsgCall& c) {
    CharCliEquipmentSetSlot(c.word[0], c.word[1], c.word[2]);
}
void OnPlaySoundAt(const CharMsgCall& c) {
    CharCliPlaySoundAt(c.point[0], c.word[0]);
}
void OnAgentViewValues(const CharMsgCall& c) {
    CharCliAgentViewValues(c.word[0], Float(c, 1), Float(c, 2));
}
void OnAgentPlayFile(const CharMsgCall& c) {
    CharCliAgentPlayFile(c.word[0], c.word[1]);
}
void OnAgentSetPlayer(const CharMsgCall& c) {
    CharCliAgentSetPlayer(c.word[0]);
}
// Of the words after the agent, the first holds float bits and the next two are integers; the
// place comes from point[0].
void OnAgentEffectAt(const CharMsgCall& c) {
    CharCliAgentEffectAt(c.word[0], c.point[0], Float(c, 1), c.word[2], c.word[3]);
}

void OnAgentViewEvent160(const CharMsgCall& c) {
    CharCliAgentViewEvent160(c.word[0], c.point[0], c.word[1], c.word[2], c.word[3]);
}
// After three leading words come three arrays of CHAR_MANNEQUIN_ITEMS words each, back to back.
// The second starts at 3 + N and the third at 3 + 2N, so the wire definition must supply exactly N
// words per array.
void OnMannequinSet(const CharMsgCall& c) {
    const uint32_t* w = c.word;
    CharCliMannequinSet(w[0], w[1], w[2], w + 3, w + 3 + CHAR_MANNEQUIN_ITEMS, w + 3 + 2 * CHAR_MANNEQUIN_ITEMS);
}
void OnMannequinRemove(const CharMsgCall& c) {
    CharCliMannequinRemove(c.word[0]);
}
// Five float words: 1 to 3 are the position and 4 and 5 the facing. The position has three
// coordinates and so stays in the words instead of becoming a point.
void OnMannequinPlace(const CharMsgCall& c) {
    const float position[3] = {Float(c, 1), Float(c, 2), Float(c, 3)};
    const float facing[2] = {Float(c, 4), Float(c, 5)};
    CharCliMannequinPlace(c.word[0], position, facing);
}

// The built-in handler table, indexed by id - CHAR_MSG_FIRST. It is built once on the first call
// and then lives until the program ends, so the returned pointer stays valid. A new message needs
// a line here as well as a definition.
const CharMsgTarget* OwnTargets() {
    static const auto s_own = [] {
        // A plain array cannot be returned from a function, so it is wrapped in a struct to leave
        // the lambda by value.
        struct Table {
            CharMsgTarget t[CHAR_MSG_IDS];
        } table{};
        // Every entry starts as CharMsgDrop, so an id without a handler of its own, such as 78, 84
        // or 126, is ignored rather than called through a null pointer.
        for (CharMsgTarget& t : table.t)
            t = CharMsgDrop;
        // The id is not checked against the table, so it must lie in
        // CHAR_MSG_FIRST..CHAR_MSG_LAST. Setting the same id twice keeps the later handler.
        auto set = [&](uint32_t id, CharMsgTarget t) { table.t[id - CHAR_MSG_FIRST] = t; };
        set(62, OnBuffSourceAdd);
        set(134, OnMannequinSet);
        set(135, OnMannequinRemove);
        set(136, OnMannequinPlace);
        set(160, OnAgentViewEvent160);
        set(63, OnBuffSourceRemove);
        set(64, OnBuffTargetAdd);
        set(65, OnBuffTargetAddTimed);
        set(66, OnBuffTargetExtendTimed);
        set(67, OnBuffTargetRemove);
        set(247, OnAgentForget);
        set(48, OnAcctNameCreate);
        set(49, OnAcctNameSet);
        set(50, OnAcctNameValues);
        set(52, OnPartyCalledTarget);
        set(54, OnAttribAck);
        set(55, OnAttribCreate);
        set(56, OnAttribPoints);
        set(57, OnAttribPointTotal);
        set(58, OnAttribReplaceAll);
        set(59, OnAttribSetOne);
        set(61, OnAgentRemove);
        set(85, OnMonsterClassSet);
        set(86, OnMonsterClassComposites);
        set(87, OnPlayerSetName);
        set(88, OnPlayerSet);
        set(89, OnPlayerRemove);
        set(99, OnHotKeyFlag);
        set(100, OnHotKeyFlags);
        set(103, OnSkillActivate);
        set(104, OnSkillDeactivate);
        set(112, OnHenchmanAdd);
        set(153, OnAgentModelParams);
        set(154, OnAgentSetName);
        set(169, OnAgentDisplayAdd);
        set(173, OnAgentClassOverride);
        set(170, OnMapEnterReset);
        set(174, OnSetOwnName);
        set(176, OnPlayerGuildLink);
        set(155, OnMoraleSet);
        set(158, OnAgentEvent);
        set(159, OnAgentEvent);
        set(161, OnAgentFloatEvent);
        set(162, OnAgentFloatEvent);
        set(181, OnProfessionBits);
        set(182, OnProfessionSet);
        set(206, OnAdrenalineGain);
        set(207, OnAdrenalineClear);
        set(208, OnAdrenalineSet);
        set(209, OnAdrenalineSpend);
        set(210, OnSkillWords);
        set(213, OnSkillCopyConvert);
        set(216, OnHotKeySet);
        set(217, OnSkillBarSet);
        set(218, OnSkillBits);
        set(219, OnSkillOwnedAdd);
        set(220, OnSkillOwnedCount);
        set(221, OnSkillOwnedRemove);
        set(222, OnSkillDeckReset);
        set(225, OnSkillPendingRelease);
        set(226, OnSkillPendingRelease);
        set(227, OnSkillPendingAdd);
        set(228, OnRechargeStart);
        set(229, OnRechargeDone);
        set(230, OnRechargeNever);
        set(231, OnRechargeSet);
        set(241, OnSetTeamToken);
        set(243, OnPlayerTitle);
        set(72, OnQuestAddOrUpdate);
        set(73, OnQuestRemoveBit);
        set(74, OnQuestCompletionBits);
        set(75, OnQuestDescription);
        set(76, OnQuestMarkerFlagged);
        set(77, OnRewardNotice153);
        set(79, OnQuestCreate);
        set(80, OnQuestMarker);
        set(81, OnQuestRemove);
        set(82, OnQuestActivate);
        set(83, OnQuestDescriptionText);
        set(97, OnHeroAiMode);
        set(98, OnHeroTarget);
        set(101, OnHeroCommandPoint);
        set(102, OnCompassPoint);
        set(107, OnRewardNotice154);
        set(113, OnHeroActivate);
        set(114, OnHeroDataAdd);
        set(115, OnHeroDataAdd);
        set(116, OnHeroDeactivate);
        set(117, OnHeroDisable);
        set(118, OnHeroEnable);
        set(119, OnHeroOffer);
        set(120, OnHeroValue4);
        set(137, OnExploredChunk);
        set(138, OnExploredBegin);
        set(139, OnExploredMark);
        set(140, OnMarkerSet);
        set(141, OnMarkerRemove);
        set(142, OnMarkerValue5);
        set(143, OnMarkerValue7);
        set(147, OnProgressSetAll);
        set(148, OnProgressSetBit);
        set(149, OnRewardNotice156);
        set(152, OnProgressSetBit5);
        set(175, OnMemberOwner);
        set(177, OnPetAdd);
        set(178, OnPetRemove);
        set(179, OnPetRename);
        set(184, OnTaskLineAdd);
        set(185, OnTaskLinesClear);
        set(186, OnMissionGoalAdd);
        set(187, OnMissionGoalComplete);
        set(188, OnMissionGoalText);
        set(249, OnProgressSet5Bytes);
        set(250, OnRewardNotice157);
        set(51, OnTextNotice);
        set(60, OnTwoTexts);
        set(68, OnFloats70);
        set(69, OnFloats72);
        set(70, OnFloats73);
        set(90, OnClientFlags);
        set(91, OnOwnerEvent);
        set(92, OnChatAppend);
        set(93, OnChatFromPlayer);
        set(94, OnChatFromAgent);
        set(95, OnChatFromName);
        set(96, OnChatToPlayer);
        set(105, OnFileRequest);
        set(106, OnScaled);
        set(111, OnPartyFormation);
        set(121, OnHintShow);
        set(122, OnHintHide);
        set(123, OnServerValue123);
        set(124, OnServerValue124);
        set(125, OnNpcRecord);
        set(127, OnNoticeAppend);
        set(128, OnNoticeShow);
        set(129, OnFlagBit);
        set(130, OnAgentNotice);
        set(144, OnCompassDrawing);
        set(145, OnCompassPing);
        set(146, OnAgentValue);
        set(157, OnNamedNotice);
        set(164, OnAgentText);
        set(180, OnPrefDownload);
        set(183, OnNotice149);
        set(191, OnNotice15b);
        set(197, OnMerchantValue);
        set(203, OnMerchantByte);
        set(205, OnMerchantPair);
        set(212, OnNotice53);
        set(246, OnTradeValue);
        set(252, OnNamedValue);
        set(232, OnStatSetAll);
        set(233, OnFactionCounter0);
        set(234, OnFactionCounter1);
        set(235, OnFactionCounter2);
        set(236, OnFactionCounter3);
        set(237, OnStatAdd);
        set(238, OnStatVis);
        set(242, OnLabelSet);
        set(244, OnTitleValue);
        set(245, OnTitleSet);
        set(251, OnServerValuePair);
        set(131, OnIntList0Append);
        set(214, OnIntList0Append);
        set(215, OnIntList1Append);
        set(248, OnIntList1Append);
        set(223, OnIntListAppend);
        set(151, OnEntryListAppend);
        set(190, OnScoreValuesAppend);
        set(195, OnMerchantSet);
        set(132, OnIntList0Deliver);
        set(133, OnIntListsDeliver);
        set(211, OnIntListsDeliverView);
        set(224, OnIntListsDeliverUnlock);
        set(150, OnEntryListDeliver);
        set(192, OnScoreBatchA);
        set(193, OnScoreBatchB);
        set(194, OnMerchant194);
        set(196, OnMerchant196);
        set(198, OnMerchant198);
        set(199, OnMerchant199);
        set(200, OnMerchant200);
        set(201, OnMerchant201);
        set(202, OnMerchantItemList);
        set(204, OnMerchant204);
        set(71, OnAgentViewByte);
        set(156, OnAgentPoolSecond);
        set(165, OnAgentSetProfessions);
        set(166, OnAgentCallback);
        set(239, OnAgentStatusA);
        set(240, OnAgentStatusB);
        set(171, OnObserveAgent);
        set(172, OnObserveMarker);
        set(108, OnEquipmentSet2);
        set(109, OnEquipmentSetAll);
        set(110, OnEquipmentSetSlot);
        set(167, OnPlaySoundAt);
        set(53, OnAgentViewValues);
        set(168, OnAgentPlayFile);
        set(189, OnAgentSetPlayer);
        set(163, OnAgentEffectAt);
        return table;
    }();
    return s_own.t;
}

}  // namespace

// The do-nothing handler for messages that are parsed but not used; it can also fill the gaps of a
// table given to CharMsgSetTargets.
void CharMsgDrop(const CharMsgCall&) {}

// Replaces the handler table, or brings back the built-in one when targets is null. Just the
// pointer is kept: the table must stay alive while installed, hold CHAR_MSG_IDS entries in id
// order from CHAR_MSG_FIRST, and have a callable function in each.
void CharMsgSetTargets(const CharMsgTarget* targets) {
    s_targets = targets;
}

// The single entry point for the registered character messages, which finds out from the record
// which one it has. The order is fixed: Parse fills the call, Convert reshapes it, then the
// handler runs. It returns true for a refused record as well, so a bad agent id or a half finite
// position costs one message and is not reported to the caller.
bool CharMsgDispatch(const void* record, void*) {
    const auto* bytes = static_cast<const uint8_t*>(record);
    // Zeroed, so a word, list or text that the message does not carry reads as 0, an empty list or
    // null.
    CharMsgCall call{};
    call.msgId = Get32(bytes);
    const MsgSendDef* def = FindDef(call.msgId);
    ASSERTMSG(def, "a character message");
    if (!Parse(*def, bytes, &call))
        return true;
    Convert(&call);
    // Chosen anew for each message, so a table set between two messages takes effect with the next
    // one.
    const CharMsgTarget* targets = s_targets ? s_targets : OwnTargets();
    targets[call.msgId - CHAR_MSG_FIRST](call);
    return true;
}

// Registers CharMsgDispatch for each receivable id of the module. The local array has
// GAME_MSG_CHAR_RECV_COUNT places, which must not be smaller than the recvCount of the
// definitions.
void CharMsgRegister() {
    const GameMsgModuleDefs& defs = GAME_MSG_MODULE_DEFS[GAME_MSG_CHAR];
    GameMsgHandler handlers[GAME_MSG_CHAR_RECV_COUNT];
    for (uint32_t i = 0; i < defs.recvCount; ++i)
        handlers[i] = {defs.recv[i].cmds[0], CharMsgDispatch};
    GameMsgRegister(GAME_MSG_CHAR, handlers, defs.recvCount);
}

// ---- Requests ---------------------------------------------------------------------------

namespace {

// Puts the float's bits into a request word, the reverse of Float above. Passing the float
// directly would convert its value instead: 1.5 would be sent as 1.
uintptr_t F(float f) {
    return std::bit_cast<uint32_t>(f);
}

// Queues a request given as words (pointers for arrays and strings) on the game connection.
// False without a connection.
bool Send(std::initializer_list<uintptr_t> words) {
    MsgConnection* conn = AgentGetConnection();
    if (!conn)
        return false;
    MsgConnSendWords(conn, words.begin(), static_cast<uint32_t>(words.size()));
    return true;
}

// Holds a copy of a string in a buffer of N UTF-16 units, for requests whose text field has a
// fixed size. Word gives the address of that buffer, so the object must still exist when Send
// runs.
template <uint32_t N>
struct CutText {
    char16_t text[N];
    explicit CutText(const char16_t* source) { StrCopy(text, source, N); }
    uintptr_t Word() const { return reinterpret_cast<uintptr_t>(text); }
};

// Turns an array address into a request word. Where the length varies, the element count is sent
// as the word just before it.
uintptr_t P(const void* p) {
    return reinterpret_cast<uintptr_t>(p);
}

}  // namespace

// Request ids are numbered apart from received ones: request 72 asks for a move, while received
// message 72 updates a quest. Functions of type void ignore the result of Send, so without a
// connection their request is silently lost; those returning bool let the caller see it.
void CharMsgAttribLower(uint32_t agent, uint32_t sequence, uint32_t attrib) { Send({14, agent, sequence, attrib}); }
void CharMsgAttribRaise(uint32_t agent, uint32_t sequence, uint32_t attrib) { Send({15, agent, sequence, attrib}); }
// A count above the maximum is cut, not refused, so the surplus attributes are left out without
// notice. The count appears twice because each of the two parallel arrays has its own length
// field.
void CharMsgAttribSet(uint32_t agent, uint32_t count, const uint32_t* attribs, const uint32_t* ranks) {
    uint32_t n = count < CHAR_MAX_ATTRIB_SET_COUNT ? count : CHAR_MAX_ATTRIB_SET_COUNT;
    Send({16, agent, n, P(attribs), n, P(ranks)});
}
bool CharMsgQuestAbandon(uint32_t quest) { return Send({17, quest}); }
bool CharMsgQuestRequestDetails(uint32_t quest) { return Send({18, quest}); }
void CharMsgQuestSelectNone() { Send({19}); }
bool CharMsgQuestSetActive(uint32_t quest, uint32_t value) { return Send({20, quest, value}); }
void CharMsgCommanderSetAiMode(uint32_t agent, uint32_t mode) { Send({21, agent, mode}); }
void CharMsgCommanderSetTarget(uint32_t agent, uint32_t target) { Send({22, agent, target}); }
void CharMsgCommanderDropBundle(uint32_t agent) { Send({23, agent}); }
void CharMsgSkillCall(uint32_t agent, uint32_t value) { Send({25, agent, value}); }
void CharMsgCompassSendMarkFor(uint32_t agent, float x, float y, uint32_t value) { Send({26, agent, F(x), F(y), value}); }
void CharMsgCompassSendMark(float x, float y, uint32_t value) { Send({27, F(x), F(y), value}); }
void CharMsgSkillUseOnTarget(uint32_t agent, uint32_t a, uint32_t b, uint32_t target) { Send({28, agent, a, b, target}); }
void CharMsgSkillUse(uint32_t agent, uint32_t a, uint32_t b) { Send({29, agent, a, b}); }
void CharMsgHeroAdd(uint32_t hero) { Send({30, hero}); }
void CharMsgHeroKick(uint32_t hero) { Send({31, hero}); }
void CharMsgSendByte32(uint32_t value) { Send({32, value}); }
void CharMsgEffectRequest33(uint32_t agent, uint32_t value) { Send({33, agent, value}); }
void CharMsgEffectRequest34(uint32_t agent, uint32_t value) { Send({34, agent, value}); }
// The value goes before the agent here, the reverse of the neighbouring requests.
void CharMsgTargetCall(uint32_t value, uint32_t agent) { Send({35, value, agent}); }
void CharMsgSkillMonitorRequest(uint32_t agent, uint32_t value) { Send({36, agent, value}); }
void CharMsgEquipSetRequest(uint32_t agent, uint32_t a, uint32_t b) { Send({37, agent, a, b}); }
void CharMsgWorldAction38(uint32_t agent, uint32_t value) { Send({38, agent, value}); }
void CharMsgSend40() { Send({40}); }
void CharMsgEffectRequest41(uint32_t value) { Send({41, value}); }
// Packs each knot into one dword, y in the high and x in the low 16 bits, the form that Convert
// unpacks for message 144. Coordinates outside the signed 16-bit range lose their upper bits.
void CharMsgCompassDraw(uint32_t value, uint32_t knotCount, const CharKnot* knots) {
    uint32_t knotData[CHAR_MAX_DRAW_MINIMAP_KNOT_COUNT];
    // Must come before the loop, which writes to a local array of exactly this size.
    ASSERTMSG(knotCount <= CHAR_MAX_DRAW_MINIMAP_KNOT_COUNT, "knotCount <= arrsize(message.knotData)");
    // The casts to 16 bits stop a negative x from spreading its sign bits over y: x = -2, y = 3
    // gives 0x0003FFFE instead of 0xFFFFFFFE.
    for (uint32_t k = 0; k < knotCount; ++k)
        knotData[k] = static_cast<uint32_t>(static_cast<uint16_t>(knots[k].y)) << 16 | static_cast<uint16_t>(knots[k].x);
    Send({43, value, knotCount, P(knotData)});
}
void CharMsgItemRequest44(uint32_t item, uint32_t value) { Send({44, item, value}); }
void CharMsgRemoveAttached() { Send({46}); }
void CharMsgRequest47(uint32_t value) { Send({47, value}); }
void CharMsgItemUse(uint32_t item) { Send({48, item}); }
void CharMsgItemUseOnAgent(uint32_t agent, uint32_t value) { Send({49, agent, value}); }
void CharMsgEquipSetSwitch(uint32_t slot) { Send({50, slot}); }
void CharMsgWorldAction51(uint32_t agent) { Send({51, agent}); }
// Too many items is a caller's error and is asserted, unlike the attribute and skill bar requests,
// which shorten their count.
bool CharMsgGuildAddService(uint32_t value, uint32_t flag, uint32_t itemCount, const uint32_t* items) {
    ASSERTMSG(itemCount <= CHAR_MAX_GUILD_SERVICE_ITEMS, "itemCount <= arrsize(message.items)");
    return Send({52, value, flag, itemCount, P(items)});
}
bool CharMsgGuildAdjustFaction(uint32_t a, uint32_t b, uint32_t c) { return Send({53, a, b, c}); }
// Name and tag go through local buffers of 32 and 6 units that last until Send has returned.
bool CharMsgGuildRegister(uint32_t value, const char16_t* name, const char16_t* tag) {
    CutText<32> cutName(name);
    CutText<6> cutTag(tag);
    return Send({54, value, cutName.Word(), cutTag.Word()});
}
// The seven fields are sent as separate words, not as an array, so there is no count and the
// caller must supply exactly seven.
bool CharMsgGuildSetTabard(uint32_t value, const uint32_t fields[7]) {
    return Send({56, value, fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], fields[6]});
}
void CharMsgWorldAction57(uint32_t agent, uint32_t value) { Send({57, agent, value}); }
bool CharMsgInfoCall(uint32_t word) { return Send({59, word}); }
void CharMsgSkillUnequip(uint32_t value) { Send({60, value}); }
// A point takes three words, x and y as float bits and then the plane as an integer. The direction
// follows as two more floats and the facing mode comes last.
void CharMsgMoveDirection(const AgentPoint& position, const float direction[2], uint32_t facingMode) {
    Send({61, F(position.x), F(position.y), position.plane, F(direction[0]), F(direction[1]), facingMode});
}
void CharMsgMoveToward(const AgentPoint& point) { Send({62, F(point.x), F(point.y), point.plane}); }
void CharMsgWorldAction63(uint32_t agent, uint32_t value) { Send({63, agent, value}); }
void CharMsgTurn(float angle, float rate) { Send({64, F(angle), F(rate)}); }
void CharMsgProfessionRequest(uint32_t agent, uint32_t value) { Send({65, agent, value}); }
void CharMsgRequest66(uint32_t agent) { Send({66, agent}); }
bool CharMsgMarkerSelect(uint32_t value) { return Send({67, value}); }
void CharMsgRequest68(uint32_t value) { Send({68, value}); }
// The size is in bytes and stands before the pointer as its length field; it may not exceed
// CHAR_PREF_DATA_BYTES.
void CharMsgPrefUpload(uint32_t bytes, const void* data) {
    ASSERTMSG(bytes <= CHAR_PREF_DATA_BYTES, "bytes <= sizeof(message.data)");
    Send({69, bytes, P(data)});
}
void CharMsgSyncPosition(const AgentPoint& point) { Send({71, F(point.x), F(point.y), point.plane}); }
bool CharMsgMoveToPoint(const AgentPoint& point) { return Send({72, F(point.x), F(point.y), point.plane}); }
void CharMsgRequest73(uint32_t agent) { Send({73, agent}); }
bool CharMsgTradeRequest75(uint32_t value) { return Send({75, value}); }
// Sends what is given first, then what is received, each as gold, item count and items. The flag
// is normalised, so any nonzero value goes out as 1.
bool CharMsgTradeRequest76(uint32_t value, uint32_t flag, uint32_t giveGold, uint32_t giveItemCount,
                           const uint32_t* giveItems, uint32_t recvGold, uint32_t recvItemCount,
                           const uint32_t* recvItems) {
    ASSERTMSG(giveItemCount <= CHAR_MAX_TRANSACT_ITEM_COUNT, "giveItemCount <= CHAR_MAX_TRANSACT_ITEM_COUNT");
    ASSERTMSG(recvItemCount <= CHAR_MAX_TRANSACT_ITEM_COUNT, "recvItemCount <= CHAR_MAX_TRANSACT_ITEM_COUNT");
    return Send({76, value, flag ? 1u : 0u, giveGold, giveItemCount, P(giveItems), recvGold, recvItemCount, P(recvItems)});
}
// The same two sides as CharMsgTradeRequest76 under request id 74, but without the flag word. The
// field order differs from request 76 for that reason, so the two lists are not interchangeable.
bool CharMsgTransactPlain(uint32_t value, uint32_t giveGold, uint32_t giveItemCount, const uint32_t* giveItems,
                          uint32_t recvGold, uint32_t recvItemCount, const uint32_t* recvItems) {
    ASSERTMSG(giveItemCount <= CHAR_MAX_TRANSACT_ITEM_COUNT, "giveItemCount <= CHAR_MAX_TRANSACT_ITEM_COUNT");
    ASSERTMSG(recvItemCount <= CHAR_MAX_TRANSACT_ITEM_COUNT, "recvItemCount <= CHAR_MAX_TRANSACT_ITEM_COUNT");
    return Send({74, value, giveGold, giveItemCount, P(giveItems), recvGold, recvItemCount, P(recvItems)});
}
// The variant with quantities. Each side's item and quantity arrays run in parallel, entry i of
// one belonging to entry i of the other, so a single count serves both and is sent ahead of each.
bool CharMsgTransact(uint32_t value, uint32_t giveGold, uint32_t giveItemCount, const uint32_t* giveItems,
                     const uint8_t* giveQuantities, uint32_t recvGold, uint32_t recvItemCount,
                     const uint32_t* recvItems, const uint8_t* recvQuantities) {
    ASSERTMSG(giveItemCount <= CHAR_MAX_TRANSACT_ITEM_COUNT, "giveItemCount <= CHAR_MAX_TRANSACT_ITEM_COUNT");
    ASSERTMSG(recvItemCount <= CHAR_MAX_TRANSACT_ITEM_COUNT, "recvItemCount <= CHAR_MAX_TRANSACT_ITEM_COUNT");
    return Send({77, value, giveGold, giveItemCount, P(giveItems), giveItemCount, P(giveQuantities), recvGold, recvItemCount,
          P(recvItems), recvItemCount, P(recvQuantities)});
}
// The text is copied to a 122-unit buffer before sending, so the caller's string need not fit the
// request's field.
bool CharMsgAcctNameRequest(uint32_t value, const char16_t* text) {
    CutText<122> cut(text);
    return Send({78, value, cut.Word()});
}
void CharMsgItemMove(uint32_t a, uint32_t b, uint32_t c) { Send({79, a, b, c}); }
void CharMsgItemMoveAgent(uint32_t agent, uint32_t a, uint32_t b, uint32_t c) { Send({80, agent, a, b, c}); }
void CharMsgWorldAction81(uint32_t agent, uint32_t value) { Send({81, agent, value}); }
void CharMsgRequest82(uint32_t agent, uint32_t value) { Send({82, agent, value}); }
void CharMsgNpcAnswer(uint32_t value) { Send({83, value}); }
void CharMsgRequest85(uint32_t value) { Send({85, value}); }
void CharMsgMercenarySlot(uint32_t hero, uint32_t slot) { Send({86, hero, slot}); }
void CharMsgTitleDisplay(uint32_t a, uint32_t b) { Send({87, a, b}); }
void CharMsgTitleShow(uint32_t title) { Send({88, title}); }
void CharMsgTitleHide() { Send({89}); }
void CharMsgSkillCaptureCancel() { Send({90}); }
void CharMsgSkillCapture(uint32_t value) { Send({91, value}); }
void CharMsgHotKeySet(uint32_t agent, uint32_t a, uint32_t b, uint32_t c) { Send({92, agent, a, b, c}); }
// Skills past CHAR_MAX_SKILL_BAR_COUNT are left out without notice, as in CharMsgAttribSet; the
// pointer is passed on unchanged and just the count is reduced.
void CharMsgSkillBarSet(uint32_t agent, uint32_t count, const uint32_t* skills) {
    uint32_t n = count < CHAR_MAX_SKILL_BAR_COUNT ? count : CHAR_MAX_SKILL_BAR_COUNT;
    Send({93, agent, n, P(skills)});
}
void CharMsgHotKeySwap(uint32_t agent, uint32_t a, uint32_t b, uint32_t c, uint32_t d) { Send({94, agent, a, b, c, d}); }
void CharMsgHotKeyMove(uint32_t agent, uint32_t a, uint32_t b, uint32_t c) { Send({95, agent, a, b, c}); }
void CharMsgCharCreateRequest(uint32_t a, uint32_t b) { Send({96, a, b}); }
// The name goes first and the vote after it, the opposite of the parameter order in most text
// requests here, where a value leads.
void CharMsgVote(const char16_t* name, uint32_t vote) {
    CutText<32> cut(name);
    Send({192, cut.Word(), vote});
}
void CharMsgTargetSync(uint32_t agent, uint32_t target) { Send({193, agent, target}); }
