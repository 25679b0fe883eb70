// The in-game chat window: six chat tabs, the message input, the whisper-name input, the
// channel filter buttons, the state button and the chat log. What the player types becomes
// one outgoing chat text (the tab's channel designator, for whispers the name and a comma,
// then the text), a few slash commands run here, and everything else goes to the chat
// module, which sends it to the server.
// Policies:
// - The window record lives in the frame's param slot from creation to destruction; the
//   unsent texts outlive it in the chat edit module, state and tab in preferences.
// - A tab whose channel the player cannot use (observing, not in a guild) is disabled and
//   never chosen; tabs 3 and 5 are always there.
#pragma once

#include <cstdint>
#include <string>

#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrMsgIds.h"

// Ids of the chat's UI messages and preference flags that the registries do not name yet
// (to move into FrMsgIds.h and PrIds.h at the next change of those headers, which
// rebuilds nearly everything).
enum : uint32_t {
    UI_MSG_CHAT_FILTER_LEVEL_CHANGED = FRAME_UI_MSG + 0x13D,
    UI_MSG_CHAT_INSERT_TEXT = FRAME_UI_MSG + 0x18C,  // data: the text
    // The vote dialog's request (CharUiNamedValue: the name, the kind).
    UI_MSG_VOTE_OPEN = UI_MSG_CHAR_NAMED_VALUE,
};
// Flag preferences of the chat: the channel filters (set hides), the time before each line.
enum : uint32_t {
    PREF_FLAG_CHAT_HIDE_CHANNEL_0 = 4,
    PREF_FLAG_CHAT_HIDE_CHANNEL_6 = 6,
    PREF_FLAG_CHAT_HIDE_CHANNEL_9 = 7,
    PREF_FLAG_CHAT_HIDE_CHANNEL_3 = 8,
    PREF_FLAG_CHAT_HIDE_CHANNELS_1_11 = 9,
    PREF_FLAG_CHAT_HIDE_CHANNEL_12 = 10,
    PREF_FLAG_CHAT_TIMESTAMPS = 86,
};

// Window states.
enum : uint32_t {
    CHAT_STATE_CLOSED = 0,
    CHAT_STATE_OPEN = 1,
    CHAT_STATE_QUICK = 2,
    CHAT_STATE_INITIAL = 3,
};
inline constexpr uint32_t CHAT_TABS = 6;
inline constexpr uint32_t CHAT_TAB_WHISPER = 5;
inline constexpr uint32_t CHAT_TAB_NONE = 6;
// Characters of the input including the terminator, and of the whisper name.
inline constexpr uint32_t CHAT_INPUT_CHARS = 121;
inline constexpr uint32_t CHAT_NAME_CHARS = 20;

// Children of the window.
enum : int32_t {
    GM_CHAT_CHILD_STATE_BUTTON = 0,
    GM_CHAT_CHILD_MESSAGE = 1,
    GM_CHAT_CHILD_NAME = 2,
    GM_CHAT_CHILD_FILTERS = 3,
    GM_CHAT_CHILD_LOG = 4,
    GM_CHAT_CHILD_TABS = 5,
};

// Control messages of the window.
enum : uint32_t {
    GM_CHAT_MSG_CLOSE = 84,
    GM_CHAT_MSG_FOCUS = 85,
    GM_CHAT_MSG_IS_CLOSED = 86,  // result: uintptr_t
    GM_CHAT_MSG_OPEN = 87,
    GM_CHAT_MSG_OPEN_QUICK = 88,
    GM_CHAT_MSG_WHISPER = 89,  // data: the name (may be null)
};

// What the chat window takes from its neighbours: the preference writes (state, tab,
// channel filters), which schedule a save in the event context.
struct GmChatOps {
    void (*prefSetValue)(uint32_t pref, uint32_t value);
    void (*prefSetFlag)(uint32_t pref, uint32_t value);
};
// The table in use; null restores the program's own.
const GmChatOps* GmChatGetOps();
void GmChatSetOps(const GmChatOps* ops);

uintptr_t GmChatProc(const FrameMsgHdr* hdr, void* data, void* result);
// The state button and the tab strip of the window.
uintptr_t GmChatBtnProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t GmChatPageProc(const FrameMsgHdr* hdr, void* data, void* result);

// Whether a click should announce in chat instead of acting: never while observing,
// otherwise while a key bound to the chat modifier action is held.
bool GmChatIsModifierHeld();
// Text and name-link colours of a channel.
uint32_t GmChatGetMessageColor(uint32_t channel);
uint32_t GmChatGetNameColor(uint32_t channel);
// Space under each log line for a text language.
uint32_t GmChatGetLineSpacing(uint32_t language);
// The channel of a tab (COMM_TYPES for none) and the tab of a program key (CHAT_TAB_NONE).
uint32_t GmChatTabToCommType(uint32_t tab);
uint32_t GmChatKeyToTab(uint32_t key);
// The outgoing text of what was typed on a tab (with the whisper name on tab 5).
std::u16string GmChatComposeText(uint32_t tab, const char16_t* typed, const char16_t* name);
// Whether a composed text goes out: something typed, and a non-space after its first
// character.
bool GmChatIsSendable(const char16_t* typed, const std::u16string& composed);
// The input's maximum count (with the terminator) on a tab with a whisper name of that
// length.
uint32_t GmChatInputMaxChars(uint32_t tab, uint32_t nameLength);
// The state the window starts in for the stored state preference.
uint32_t GmChatStoredState(uint32_t pref);
