// Server texts and notices for the interface. The server cuts coded strings into pieces of
// at most 121 characters; two accumulators join them (chat lines and notices) until the
// message that uses them. Chat lines are validated, their player references resolved to
// names, lines of ignored players dropped, and the result broadcast for the chat log and
// the game view. The many small notices are relayed as UI messages, a few keeping a value
// (party formation, server values, agent-value pairs, requested file ids).
// Policies: a coded string from the server that fails validation is logged and dropped;
// every chat message empties the chat accumulator, also after an error. Accumulations are
// bounded (CHAR_ACCUM_TEXT_MAX units, CHAR_REQUESTED_FILES_MAX ids): an overflow drops
// that accumulation with a log line. Values a server sends against the client's own rules
// (a hint id with the client bit, a player id with class bits) are logged and refused.
// Records broadcast are valid only during the broadcast.
#pragma once

#include "Engine/Agent/AgApi.h"

#include <cstdint>

inline constexpr uint32_t CHAR_ACCUM_TEXT_MAX = 8192;  // units with the terminator
inline constexpr uint32_t CHAR_REQUESTED_FILES_MAX = 4096;
inline constexpr uint32_t CHAR_DOWNLOAD_FLAGS_SERVER = 20;
inline constexpr uint32_t CHAR_HINT_ID_BIT_CLIENT = 0x10000000;

// ---- UI records -------------------------------------------------------------------------

// UI_MSG_CHAT_LINE (from message 93).
struct CharUiChatLine {
    uint32_t channel;
    const char16_t* codedText;  // null for an empty line
    uint32_t zero;
};
// UI_MSG_CHAT_NAMED_LINE: a line an agent says.
struct CharUiChatNamedLine {
    uint32_t channel;
    const char16_t* codedText;
    const char16_t* name;  // the message's short text
    uint32_t agent;
    uint32_t flag;  // 0
};
// UI_MSG_CHAT_TITLED_LINE: a line from a sender by name.
struct CharUiChatTitledLine {
    uint32_t channel;
    const char16_t* codedText;
    const char16_t* sender;
    const char16_t* suffix;
};
// UI_MSG_CHAT_PLAYER_LINE.
struct CharUiChatPlayerLine {
    uint32_t channel;
    const char16_t* codedText;
    uint32_t playerId;
};
// UI_MSG_CHAR_NOTICE_SHOW.
struct CharUiNoticeShow {
    uint32_t one;
    uint32_t agent;
    const char16_t* codedText;  // null when empty
};
// UI_MSG_AV_CHAR_PULSE from message 69 (begins as the pulse record does).
struct CharUiFloatsAgent {
    float f[2];
    uint32_t agent;
};
// UI_MSG_CHAR_PULSE_AT.
struct CharUiFloatsAt {
    float f[2];
    float x;
    float y;
    uint32_t plane;
    uint32_t zero;
};
// UI_MSG_CHAR_SCALED.
struct CharUiScaled {
    float scaled;  // a / 5
    uint32_t value;
};
// UI_MSG_HINT_SHOW.
struct CharUiHint {
    uint32_t hintId;
    const char16_t* text[3];
    uint32_t value[4];  // the message's second to fifth values
    uint32_t durationMs;  // the first value (seconds) x 1000 + 500
};
// UI_MSG_CHAR_NPC_RECORD.
struct CharUiNpcRecord {
    uint32_t value;
    const char16_t* text;
    uint32_t a;
    uint32_t b;
};
// UI_MSG_CHAR_FLAG_BIT.
struct CharUiFlagBit {
    uint32_t value;
    uint32_t bit;
    uint32_t set;
};
// UI_MSG_CHAR_AGENT_NOTICE_0 ({agent, flags & 1, flags & 2}), _1 ({agent}), _2 ({agent, flags}).
struct CharUiAgentNotice {
    uint32_t agent;
    uint32_t a;
    uint32_t b;
};
// UI_MSG_COMPASS_DRAWING.
struct CharUiCompassDrawing {
    uint32_t a;
    uint32_t b;
    uint32_t knotCount;
    const int32_t* knots;  // {x, y} pairs
};
// UI_MSG_COMPASS_PING.
struct CharUiCompassPing {
    int32_t x;
    int32_t y;
    uint32_t value;
};
// UI_MSG_AGENT_COUNTER {agent, counter}, UI_MSG_MAP_COUNTERS {first, second}.
struct CharUiPair {
    uint32_t a;
    uint32_t b;
};
// UI_MSG_CHAR_NAMED_NOTICE.
struct CharUiNamedNotice {
    uint32_t agent;
    const char16_t* name;
    const char16_t* text;
    uint32_t value;
};
// UI_MSG_CHAR_AGENT_TEXT: what an agent says, shown in a speech bubble.
struct CharUiAgentText {
    uint32_t agent;
    const char16_t* text;
    uint32_t duration = 0;  // milliseconds; 0: the text's reading time
    uint32_t cut = 0;       // non-zero: a long text is cut short
};
// UI_MSG_CHAR_NOTICE_15B.
struct CharUiNotice15b {
    uint32_t value[3];
    const char16_t* text[2];
};
// UI_MSG_CHAR_NAMED_VALUE.
struct CharUiNamedValue {
    const char16_t* name;
    uint32_t value;
};

// ---- Operations taken from the neighbours ----------------------------------------------

// One table for the chat, notice and statistics stores.
struct CharChatOps {
    // The download module's request for files.
    uint32_t (*requestFiles)(uint32_t count, const uint32_t* ids, uint32_t flags);
    // The friend list's ignore check of a character name.
    bool (*isIgnored)(const char16_t* characterName);
    // The chat client's line.
    void (*chatAddCoded)(uint32_t channel, const char16_t* codedText);
    // The agent views: gains over a character, and a call once the queued actions are done.
    void (*showGain)(uint32_t agent, uint32_t n);
    void (*showStatGain)(uint32_t agent, uint32_t kind, uint32_t n);
    void (*callAfterActions)(uint32_t agent, void (*callback)(void* argument), void* argument);
};

// Replaces the table (null restores the program's own).
void CharCliChatSetOps(const CharChatOps* ops);
const CharChatOps* CharCliChatGetOps();

// ---- Getters ----------------------------------------------------------------------------

// An agent's counter: the value of the first pair with that key; 0 when none.
uint32_t CharCliAgentGetCounter(uint32_t key);
uint32_t CharCliGetServerValue123();
uint32_t CharCliGetPartyFormation();
// Whether the server offers the party's mission modes (the party formation value is set).
bool CharCliIsPartyModeAvailable();
// The preview character of character creation: the agent of the last agent value of type 64.
uint32_t CharCliGetPreviewAgent();

// ---- Server messages: coded text and chat lines -----------------------------------------

void CharCliChatAppendCoded(const char16_t* text);
void CharCliChatFromPlayer(uint32_t playerId, uint32_t channel);
void CharCliChatFromAgent(uint32_t agent, uint32_t channel, const char16_t* text);
void CharCliChatFromName(uint32_t channel, const char16_t* sender, const char16_t* suffix);
void CharCliChatToPlayer(uint32_t playerId, uint32_t channel);
void CharCliNoticeAppend(const char16_t* text);
void CharCliNoticeShow(uint32_t agent);

// ---- Server messages: relayed notices ---------------------------------------------------

void CharCliPostTextNotice(const char16_t* text);
void CharCliPostTwoTexts(const char16_t* first, const char16_t* second, uint32_t value8, uint32_t value);
void CharCliPostFloats70(float f1, float f2);
void CharCliPostFloats72(float f1, float f2, uint32_t agent);
void CharCliPostFloats73(float f1, float f2, const AgentPoint& point);
void CharCliSetClientFlags(uint32_t flags);
void CharCliOwnerEvent(uint32_t agent, uint32_t other, uint32_t value);
void CharCliFileRequest(uint32_t fileId);
void CharCliPostScaled(uint32_t a, uint32_t value);
void CharCliPartyFormationSet(uint32_t value);
void CharCliHintShow(uint32_t hintId, const char16_t* const text[3], const uint32_t value[5]);
void CharCliHintHide(uint32_t hintId);
void CharCliSetServerValue123(uint32_t value);
void CharCliSetServerValue124(uint32_t value);
void CharCliPostNpcRecord(const CharUiNpcRecord& record);
void CharCliPostFlagBit(uint32_t value, uint32_t bit);
void CharCliPostAgentNotice(uint32_t agent, uint32_t type, uint32_t flags);
// knots: knotCount {x, y} pairs.
void CharCliPostCompassDrawing(uint32_t a, uint32_t b, uint32_t knotCount, const int32_t* knots);
// The point travels as two 16-bit halves (x low, y high), signed.
void CharCliPostCompassPing(uint32_t point, uint32_t value);
void CharCliAgentValueSet(uint32_t key, uint32_t value);
void CharCliPostNamedNotice(uint32_t agent, const char16_t* name, uint32_t value, const char16_t* text);
void CharCliPostAgentText(uint32_t agent, const char16_t* text);
void CharCliPrefDownload(uint32_t bytes, const void* data);
void CharCliPostNotice149();
void CharCliPostNotice15b(const uint32_t value[3], const char16_t* first, const char16_t* second);
void CharCliPostMerchantValue(uint32_t a, uint32_t b);
void CharCliPostMerchantByte(uint32_t value);
void CharCliPostMerchantPair(uint32_t a, uint32_t b);
void CharCliPostNotice53();
void CharCliPostTradeValue(uint32_t a, uint32_t b);
void CharCliPostNamedValue(const char16_t* name, uint32_t value);
