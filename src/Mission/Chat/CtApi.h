// The chat client: what the chat windows need beyond the lines on screen. The log keeps
// the last 512 lines (and dumps them into a numbered text file); incoming whispers pass
// the word filter and the known-sender rule and wait while no game runs; the notices of
// the connection layer become chat lines; the input line keeps its history, the recent
// whisper names, the half-typed texts and the names offered for completion. The comm
// module sends chat text (message 100), keeps the last 16 texts sent and forwards one to
// the account server when the game server asks (message 261).
//
// Policies:
// - Everything runs on the interactive thread. The log exists between CtChatInit and
//   CtChatShutdown; without it the log calls do nothing.
// - Message events come from the connection layer: a record too short for its fields is
//   dropped with a log line. Texts from outside lose the units a coded text cannot carry.
// - A dump file is made new, never over an existing name or through a link: a name that
//   appears between the listing and the write is left alone and the next free number is
//   taken.
// - What the module asks of its neighbours goes through one table of operations; a null
//   entry of a test's table skips its step (a sender it would vouch for is not known).
#pragma once

#include <cstdint>

#include "Engine/Text/TextApi.h"

// Chat channels; COMM_TYPES stands for none.
inline constexpr uint32_t COMM_TYPES = 15;
inline constexpr uint32_t COMM_TYPE_FRIEND = 7;  // never logged
inline constexpr uint32_t COMM_TYPE_NOTICE = 10;
inline constexpr uint32_t COMM_TYPE_ALERT = 13;
inline constexpr uint32_t COMM_TYPE_WHISPER = 14;

inline constexpr uint32_t CHAT_LOG_LINES = 512;
inline constexpr uint32_t CHAT_HISTORY_LINES = 50;
inline constexpr uint32_t CHAT_WHISPER_NAMES = 8;
// A whisper sender is forgotten this long after its last whisper.
inline constexpr uint32_t CHAT_SENDER_KEEP_MS = 180000;
// The flag preference that lets whispers through only from known senders.
inline constexpr uint32_t CHAT_PREF_FLAG_KNOWN_WHISPERS = 85;
// The new-whisper sound and its flags.
inline constexpr uint32_t CHAT_SOUND_WHISPER_FILE_ID = 152357;
inline constexpr uint32_t CHAT_SOUND_WHISPER_FLAGS = 64;

// Texts of the module.
inline constexpr uint32_t CHAT_TEXT_LINE_BREAK = 2;
inline constexpr uint32_t CHAT_TEXT_NAME = 8;
inline constexpr uint32_t CHAT_TEXT_WHISPER = 1645;
inline constexpr uint32_t CHAT_TEXT_WHISPER_REFUSED = 1917;
inline constexpr uint32_t CHAT_TEXT_ALERT = 1925;
inline constexpr uint32_t CHAT_TEXT_FRIEND_ADDED = 1891;
inline constexpr uint32_t CHAT_TEXT_NAMED = 1890;
inline constexpr uint32_t CHAT_TEXT_COUNT = 1892;
inline constexpr uint32_t CHAT_TEXT_COUNT_HIGH = 1926;
inline constexpr uint32_t CHAT_COUNT_HIGH = 30;
inline constexpr uint32_t CHAT_TEXT_DUMP_WRITTEN = 37650;
inline constexpr uint32_t CHAT_TEXT_DUMP_FULL = 37651;
// Chat result codes that act.
inline constexpr uint32_t CHAT_CODE_WHISPER_SENT = 2;
inline constexpr uint32_t CHAT_CODE_WHISPER_REFUSED = 118;
inline constexpr uint32_t CHAT_CODE_PORTAL_LOGIN = 123;
inline constexpr uint32_t CHAT_CODE_PROMOTION = 231;

// Message events of the connection layer read here.
inline constexpr uint32_t CHAT_EVENT_WHISPER = 45;
inline constexpr uint32_t CHAT_EVENT_RESULT = 46;
inline constexpr uint32_t CHAT_EVENT_ALERT = 47;
inline constexpr uint32_t CHAT_EVENT_FRIEND_ADDED = 48;
inline constexpr uint32_t CHAT_EVENT_NAMED = 49;
inline constexpr uint32_t CHAT_EVENT_COUNT = 50;

// The comm module's ring and messages.
inline constexpr uint32_t COMM_RING_SLOTS = 16;
inline constexpr uint32_t COMM_MSG_SAY = 100;
inline constexpr uint32_t COMM_MSG_FORWARD = 261;
inline constexpr uint32_t COMM_SAY_CHARS = 138;

// The record of message 100.
struct CommSayMsg {
    uint32_t id;
    uint32_t agent;
    char16_t text[COMM_SAY_CHARS];
};
static_assert(sizeof(CommSayMsg) == 284);

// ---- UI message records (valid only during the broadcast) ---------------------------

// UI_MSG_CHAT_LINE.
struct UiMsgChatLine {
    uint32_t commType;
    const char16_t* codedText;
};
// UI_MSG_WHISPER_NAMES: the completion set, zero-terminated coded texts one after another.
struct UiMsgWhisperNames {
    const char16_t* units;
    uint32_t count;
};

// ---- Operations taken from the neighbours --------------------------------------------

struct CtOps {
    void (*broadcast)(uint32_t msgId, void* data);
    // A request record on the game connection (dropped while there is none).
    void (*send)(uint32_t bytes, const void* record);
    // A text to the account server (nothing while that connection has an error).
    void (*sendAccountChat)(const char16_t* text);
    // Registration of the message-event handler (engine event 36).
    void (*eventRegister)(bool on);
    uint32_t (*prefFlag)(uint32_t pref);
    uint32_t (*filterLevel)();
    void (*playSound)(uint32_t fileId, uint32_t flags);
    // Signs in to the portal again with the stored sign-in.
    void (*portalLogin)();
    // The per-user data folder (no trailing separator).
    void (*userDataPath)(char16_t* out, uint32_t chars);
    // Whether the connection layer made the archive's word list available, and its path.
    bool (*filterArchiveReady)();
    void (*filterArchivePath)(char16_t* out, uint32_t chars);
    // The display text of a coded text, to the result function (at once or later).
    void (*decode)(const char16_t* coded, TextResultFunc result, void* param);
    // The files of a wildcard path (file names or paths).
    void (*findFiles)(const char16_t* pattern, void (*found)(const char16_t* path, void* param), void* param);
    // Players: the id of a name (0 none), a player's coded name, whether a player is in
    // the own party, and the plain name of the own party's n-th player (null past them).
    uint32_t (*playerFindByName)(const char16_t* name);
    const char16_t* (*playerCodedName)(uint32_t playerId);
    bool (*partyHasPlayer)(uint32_t playerId);
    const char16_t* (*partyPlayerName)(uint32_t index);
    // The own character's name (null none).
    const char16_t* (*ownName)();
    // The guild's n-th online member (null past them).
    const char16_t* (*guildOnlineName)(uint32_t index);
    // Whether the name is the trade partner's.
    bool (*tradeIsPartner)(const char16_t* name);
    // The name the connection layer knows for a player key; false when none.
    bool (*playerKeyName)(const uint8_t key[16], char16_t* name, uint32_t chars);
};

// The operations in use; the default table is the program's own.
const CtOps* CtGetOps();
// Replaces the table (null restores the default).
void CtSetOps(const CtOps* ops);

// ---- Names -----------------------------------------------------------------------------

// Copies the source word by word until it ends or a word begins with '(' or '[' (the
// white space before that point stays behind); at most destCharCount - 1 characters,
// always terminated.
void CtCopyPlayerName(char16_t* dest, const char16_t* source, uint32_t destCharCount);

// ---- The log and the incoming whispers ----------------------------------------------

// Makes the log (when none exists), clears the input state, registers for message events.
void CtChatInit();
// Frees the pending whispers, the log and the senders; clears the input state.
void CtChatShutdown();
// Whispers are shown at once (the pending ones first, in arrival order) / wait.
void CtChatLogEnable();
void CtChatLogDisable();
// Logs a coded chat line of a comm type (type COMM_TYPE_FRIEND is never logged).
void CtChatLogAdd(const char16_t* codedText, uint32_t commType);
// The first line at or after position in age order (position moves past it); at the end
// null with commType COMM_TYPES and time 0.
const char16_t* CtChatLogGetNext(uint32_t* position, uint32_t* commType, uint64_t* time);
// Whether the type's hiding flag is set / the flag's id (PREF_FLAGS when none).
bool CtChatLogChannelHidden(uint32_t commType);
uint32_t CtChatLogChannelFlag(uint32_t commType);
// Writes the log into the next numbered file of "ChatDumps" (when the text is decoded).
void CtChatLogDump();
// A message event of the connection layer (the record after the event's header).
void CtChatOnGcEvent(uint32_t msgId, const void* record, uint32_t bytes);

// ---- The input line ----------------------------------------------------------------

struct CtChatFragments {
    const char16_t* message;
    uint32_t messageFocus;
    const char16_t* whisperName;
    uint32_t whisperNameFocus;
};

void CtChatEditSetReady();
void CtChatEditClearReady();
// Adds a sent line (not empty) unless the line under the cursor is the same text.
void CtChatEditAddHistory(const char16_t* text);
// The line before / after the cursor (null past the newest); Reset puts the cursor past it.
const char16_t* CtChatEditHistoryPrevious();
const char16_t* CtChatEditHistoryNext();
void CtChatEditHistoryReset();
// The half-typed texts (valid until the next change).
void CtChatEditGetFragments(CtChatFragments* out);
void CtChatEditSetFragment(const char16_t* message, uint32_t messageFocus, const char16_t* whisperName,
                           uint32_t whisperNameFocus);
// Adds a whisper name (only while ready) and rebuilds the completion set.
void CtChatEditAddWhisperName(const char16_t* name);
// Copies the completion set; returns its units.
uint32_t CtChatEditGetCompletionSet(CTextWords* out);
// The most recent whisper name, null when none.
const char16_t* CtChatEditGetLastWhisperName();
void CtChatEditRefresh();

// ---- The comm module -------------------------------------------------------------------

// Registers the comm messages on the game channel (once per channel).
void CommCliMsgRegister();
// The handler of message 261 (a decoded record); returns true.
bool CommCliMsgDispatch(const void* record, void* param);
// Keeps the text in the ring and sends message 100 (the text cut to 137 characters).
void CommCliSendChat(const char16_t* text, uint32_t agent);
// Forwards a ring slot's text to the account server; a slot past the ring or empty is ignored.
void CommCliForward(uint32_t slot);
// Broadcasts a chat line: the coded text (which must be well formed) with its player
// parameters replaced by the players' names.
void CommCliChatAddCoded(uint32_t commType, const char16_t* codedText);
// Empties the ring; the next text goes where the index was.
void CommReset();
// Empties the ring; the next text goes into slot 0.
void CommCliReset();
