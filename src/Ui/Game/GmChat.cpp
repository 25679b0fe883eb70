/*
 * Runs the in-game chat window: composes typed text for a channel, checks it against the
 * district's character rule, sends it or runs it as a slash command, and saves the chosen state
 * and tab. GmChatProc receives the window's messages and passes them to helpers working on one
 * ChatRecord, and changes of state or tab go through SetState. The inputs report keys and edits to
 * the window through GmChatEditProc, and ValidateInput sends marks and warnings back to them.
 * Create must build the children and the tab strip before its SetState call, which needs an
 * enabled tab page and the class slot.
 */
#include "Ui/Game/GmChat.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "AgentView/AvSelect.h"
#include "Base/Os/Assert.h"
#include "Base/Os/OsInput.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Url.h"
#include "Char/Cli/ChCliChat.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlEditAutoComplete.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrImgList.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Chat/CtApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Net/Cli/GcApi.h"
#include "Net/GameLib/GmChatText.h"
#include "Pref/PrApi.h"
#include "Pref/PrIds.h"
#include "Ui/Controls/UiCtlBullet.h"
#include "Ui/Controls/UiCtlEditBox.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Controls/UiCtlStdInt.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/Game/GmChatLog.h"
#include "Ui/UiArt.h"
#include "Ui/UiUrl.h"

namespace {

// Ties a tab number to its channel, the designator put in front of its text, its hot key and its
// look. The two flags say when BuildTabs disables the page: without a guild, or while observing.
struct TabRow {
    uint32_t tab;
    uint32_t channel;
    char16_t designator;
    uint32_t virtualKey;  // with Shift
    uint32_t label, observerLabel;
    bool needsGuild, notObserving;
    uint32_t inputColor;
};
// In the order of the strip.
constexpr TabRow kTabs[CHAT_TABS] = {
    {0, 3, u'!', '1', 722, 722, false, true, 0xFFFFFFFF},  {2, 9, u'@', '2', 723, 723, true, false, 0xFF00FF60},
    {3, 11, u'#', '3', 725, 724, false, false, 0xFF80C0FF}, {4, 12, u'$', '4', 726, 726, false, true, 0xFFFFC0C4},
    {1, 0, u'%', '5', 16194, 16194, true, false, 0xFFFFC060}, {5, 14, u'"', 0xDE, 727, 727, false, false, 0xFFE0E0E0},
};

// The two colors of one channel: its message text and the speaker's name.
struct ChannelColors {
    uint32_t text, name;
};
// Indexed by channel number, so the order of the rows must follow the channel numbers and there
// must be COMM_TYPES of them.
constexpr ChannelColors kColors[COMM_TYPES] = {
    {0xFFE0E0E0, 0xFFFFC060}, {0xFFE0E0E0, 0xFF60A0FF}, {0xFFC0D0FF, 0xFFC0D0FF}, {0xFFFFFFFF, 0xFFFFFF80},
    {0xFFB0B0B0, 0xFFCCCCCC}, {0xFF50FFDF, 0xFF50FFDF}, {0xFFFFFFFF, 0xFFFFFFFF}, {0xFFCCCCCC, 0xFFCCCCCC},
    {0xFF50FFDF, 0xFFCCCCCC}, {0xFFE0E0E0, 0xFF00FF60}, {0xFF80FF80, 0xFF80FF80}, {0xFFE0E0E0, 0xFF80C0FF},
    {0xFFFFC4C0, 0xFFFFC0C4}, {0xFFFF9020, 0xFFFF9020}, {0xFFE0E0E0, 0xFF80C0FF},
};
constexpr uint32_t COLOR_OTHER = 0xFFCCCCCC;
// A text that begins with one of these already names its channel, or is a slash command, and gets
// no designator from the tab.
constexpr char16_t kOwnDesignators[] = u"!\"#$%/@";

// Searches by tab number because kTabs stands in strip order: tab 1, for example, is the fifth
// row. Gives null for a number that has no row.
const TabRow* RowOfTab(uint32_t tab) {
    for (const TabRow& row : kTabs)
        if (row.tab == tab)
            return &row;
    return nullptr;
}

// Only codes 9 to 13 and 32 count as blank; wider Unicode spaces are treated as content.
bool IsSpace(char16_t c) {
    return (c >= 9 && c <= 13) || c == 32;
}

}  // namespace

// Channels from COMM_TYPES upward get COLOR_OTHER instead of reading past the table.
uint32_t GmChatGetMessageColor(uint32_t channel) {
    return channel < COMM_TYPES ? kColors[channel].text : COLOR_OTHER;
}

// Uses the same bound as GmChatGetMessageColor, but takes the color of the speaker's name.
uint32_t GmChatGetNameColor(uint32_t channel) {
    return channel < COMM_TYPES ? kColors[channel].name : COLOR_OTHER;
}

// Languages 1, 6, 7 and 8 get a spacing of 6, the others 2.
uint32_t GmChatGetLineSpacing(uint32_t language) {
    return language == 1 || (language >= 6 && language <= 8) ? 6 : 2;
}

// COMM_TYPES, one past the last channel, stands for a tab without a row; GmChatComposeText asserts
// against it.
uint32_t GmChatTabToCommType(uint32_t tab) {
    const TabRow* row = RowOfTab(tab);
    return row ? row->channel : COMM_TYPES;
}

// Translates each row's virtual key into a frame key before comparing. Shift is not tested here,
// so callers must check the modifier themselves, as OnHotkey and EmptyInputKey do.
uint32_t GmChatKeyToTab(uint32_t key) {
    for (const TabRow& row : kTabs)
        if (OsKeyFromVirtualKey(row.virtualKey) == key)
            return row.tab;
    return CHAT_TAB_NONE;
}

// Builds the text that is checked and sent. On tab 3, "hi" becomes "#hi"; on the whisper tab the
// designator is followed by the name, a comma and the text. Null for typed or name counts as
// empty, so an empty message still yields a prefix.
std::u16string GmChatComposeText(uint32_t tab, const char16_t* typed, const char16_t* name) {
    ASSERTMSG(tab < CHAT_TABS, "tab < CHAT_TABS");
    const std::u16string text = typed ? typed : u"";
    // A designator typed by hand wins over the tab: "$hi" on tab 3 stays "$hi" and goes to tab 4's
    // channel, not out as "#$hi".
    if (!text.empty() && std::u16string_view(kOwnDesignators).find(text[0]) != std::u16string_view::npos)
        return text;
    const TabRow* row = RowOfTab(tab);
    ASSERTMSG(row && row->channel != COMM_TYPES, "COMM_TYPES != commType");
    std::u16string composed(1, row->designator);
    if (tab == CHAT_TAB_WHISPER) {
        composed += name ? name : u"";
        composed += u',';
    }
    return composed + text;
}

// Looks for a character that is not blank after the first one, which is the designator. "!  " and
// a lone "/" are refused, while "!a" passes.
bool GmChatIsSendable(const char16_t* typed, const std::u16string& composed) {
    if (!typed || !*typed)
        return false;
    for (size_t i = 1; i < composed.size(); ++i)
        if (!IsSpace(composed[i]))
            return true;
    return false;
}

// On the whisper tab the name and its comma share the room with the message, so a name of 10
// characters leaves 11 fewer. The comparison comes before the subtraction because the values are
// unsigned and would wrap; a very long name still leaves room for 1.
uint32_t GmChatInputMaxChars(uint32_t tab, uint32_t nameLength) {
    if (tab != CHAT_TAB_WHISPER)
        return CHAT_INPUT_CHARS;
    return nameLength < CHAT_INPUT_CHARS - 1 ? CHAT_INPUT_CHARS - 1 - nameLength : 1;
}

// CHAT_STATE_INITIAL marks a window that has no state yet and must not come out of the
// preferences, so that value and anything above it read as closed.
uint32_t GmChatStoredState(uint32_t pref) {
    return pref < CHAT_STATE_INITIAL ? pref : CHAT_STATE_CLOSED;
}

// ---- The window --------------------------------------------------------------------------

uintptr_t GmChatOpenProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t GmChatClosedProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t GmChatEditProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t GmChatWarningProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t GmChatFiltersProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t GmChatPageBodyProc(const FrameMsgHdr* hdr, void* data, void* result);

namespace {

constexpr uint32_t BTN_STYLES = 0x20000, MESSAGE_STYLES = 0x2020000, NAME_STYLES = 0x492E000;
constexpr uint32_t FILTER_BTN_STYLES = 0x10000;
constexpr int32_t LOG_DEPTH = -1, TABS_DEPTH = -1;
constexpr uint32_t TEXT_HINT_NAME = 730, TEXT_HINT_WHISPER = 729, TEXT_NO_WARNING = 100298;
constexpr uint32_t TEXT_WARN_INVALID = 715, TEXT_WARN_4 = 713, TEXT_WARN_SCRIPT = 714;
constexpr uint32_t TEXT_INSERT_TOO_LONG = 63457;
// Size of the buffers for an input's text and for the checked text.
constexpr uint32_t CHECK_CHARS = 122;
// The most characters the message may hold after InsertText has added to it.
constexpr uint32_t INSERT_LIMIT = 120;
constexpr uint32_t CHANNEL_SAY = 3, CHANNEL_TEAM = 11, CHANNEL_TRADE = 12;
constexpr uint32_t KEY_ACTION_CHAT_MODIFIER = 148, KEY_ACTION_CHAT_COMMAND = 192;
constexpr uint32_t KEYPAD_ENTER = 105;
constexpr uint32_t MODIFIER_SHIFT = 4;
constexpr uint32_t URL_WIKI = 20, URL_CHARS = 256;
constexpr uint32_t PANEL_CLASS_FLAGS = 4;
// The chat window's own notifications from its inputs.
constexpr uint32_t NOTIFY_KEY = 14, NOTIFY_COLOR = 13, NOTIFY_DESTROYING = 3;
// GmChatEditProc answers the redraw and warning messages itself; the marks message has no case
// there and passes to the edit control beneath.
constexpr uint32_t EDIT_MSG_REDRAW = 98, EDIT_MSG_WARNING = 99, EDIT_MSG_MARKS = 87;
// State button and tab strip messages.
constexpr uint32_t BTN_MSG_SET_STATE = 95, TABS_MSG_SET_STATE = 93;
// The warning label beside an input: its child code of the input, styles and widest size.
constexpr int32_t WARNING_CHILD = 0x1000000;
constexpr uint32_t WARNING_STYLES = 0x120;
constexpr float WARNING_MAX_WIDTH = 400.0f, WARNING_MAX_HEIGHT = 10000.0f;

// The default table writes straight to the preferences. The chat's preference writes go through
// Ops(), so GmChatSetOps can divert them.
const GmChatOps kOwnOps{PrefSetValue, PrefSetFlag};
const GmChatOps* s_gmChatOps = &kOwnOps;

const GmChatOps& Ops() {
    return *s_gmChatOps;
}

// One filter button. A row's place in kFilters is also the button's child code and its column, so
// reordering the rows moves the buttons. The flag hides the channel when set, the reverse of the
// button's check mark.
struct FilterRow {
    uint32_t channel, label, observerLabel, flag;
};
constexpr FilterRow kFilters[6] = {
    {3, 718, 718, PREF_FLAG_CHAT_HIDE_CHANNEL_3},       {9, 717, 717, PREF_FLAG_CHAT_HIDE_CHANNEL_9},
    {11, 720, 719, PREF_FLAG_CHAT_HIDE_CHANNELS_1_11}, {12, 721, 721, PREF_FLAG_CHAT_HIDE_CHANNEL_12},
    {0, 27504, 27504, PREF_FLAG_CHAT_HIDE_CHANNEL_0},  {6, 716, 716, PREF_FLAG_CHAT_HIDE_CHANNEL_6},
};

// Each of these after a slash opens the help. RunCommand compares the whole word without regard to
// case.
const char16_t* const kHelpWords[] = {u"help",  u"도움",  u"도움줘", u"aide", u"hilfe", u"aiuto",
                                      u"ayuda", u"幫助", u"帮助",   u"ヘルプ", u"pomoc"};

// The window's state, allocated by Create, kept in the frame's parameter slot and deleted on
// FRAME_MSG_DESTROY.
struct ChatRecord {
    FrameId frame = 0;
    // Set by the first message sent, which saves the current tab; SetState does not save the first
    // tab it is given.
    bool tabPrefWritten = false;
    uint32_t state = CHAT_STATE_INITIAL;
    // CHAT_TAB_NONE until the first SetState, which is how SetState recognizes the opening choice.
    uint32_t tab = CHAT_TAB_NONE;
    // The class slot in which SetState swaps GmChatOpenProc and GmChatClosedProc.
    uint32_t slot = 0;
    // Result of the last text check. While it is not zero, Enter does not send and the input loses
    // its tab color.
    uint32_t failureFlags = 0;
    // Starts true, so the guild tabs stay enabled until UI_MSG_GUILD_CLEARED arrives.
    bool inGuild = true;
};

// Asserts that the record exists, so it may be called only between Create and FRAME_MSG_DESTROY.
ChatRecord* Record(const FrameMsgHdr* hdr) {
    auto* record = static_cast<ChatRecord*>(*hdr->param);
    ASSERTMSG(record, "ptr");
    return record;
}

FrameId Child(const ChatRecord& r, int32_t code) {
    return FrameGetChild(r.frame, code);
}

// The buffer starts zeroed, so a missing input reads as an empty text. The result is a copy and
// stays valid when the input changes.
std::u16string EditText(FrameId edit) {
    char16_t buffer[CHECK_CHARS] = {};
    if (edit)
        CtlEditGetText(edit, CHECK_CHARS, buffer);
    return buffer;
}

// Does nothing when the child does not exist.
void Focus(const ChatRecord& r, int32_t code) {
    if (const FrameId child = Child(r, code))
        FrameSetFocus(child);
}

// First asks whether the page exists and only then whether it is enabled, so a tab not yet added,
// or a missing strip, counts as disabled. The tab number travels as the pointer's value, not as an
// address.
bool PageEnabled(const ChatRecord& r, uint32_t tab) {
    const FrameId tabs = Child(r, GM_CHAT_CHILD_TABS);
    if (!tabs)
        return false;
    uintptr_t frame = 0, enabled = 0;
    FrameSendMsg(tabs, CTL_PAGE_MSG_GET_PAGE_FRAME, reinterpret_cast<void*>(uintptr_t{tab}), &frame);
    if (!frame)
        return false;
    FrameSendMsg(tabs, CTL_PAGE_MSG_IS_PAGE_ENABLED, reinterpret_cast<void*>(uintptr_t{tab}), &enabled);
    return enabled != 0;
}

// Keeps the wanted tab if it is enabled, otherwise takes the lowest enabled tab number, which is
// not strip order. An observer without a guild who wants tab 0 finds 0, 1 and 2 disabled and gets
// 3. Tabs 3 and 5 have neither disabling condition, so the search ends once the strip is built.
uint32_t PickTab(const ChatRecord& r, uint32_t tab) {
    if (tab < CHAT_TABS && PageEnabled(r, tab))
        return tab;
    uint32_t chosen = 0;
    while (chosen < CHAT_TABS && !PageEnabled(r, chosen))
        ++chosen;
    ASSERTMSG(chosen != CHAT_TABS, "chosenTab != CHAT_TABS");
    return chosen;
}

// Checks the text as it would be sent, marks the characters the check altered, and shows or clears
// the warning. The tab is a parameter because SetState gets here before it has stored the new one.
void ValidateInput(ChatRecord* r, uint32_t tab) {
    if (tab >= CHAT_TABS)
        return;
    const FrameId message = Child(*r, GM_CHAT_CHILD_MESSAGE);
    const std::u16string composed =
        GmChatComposeText(tab, EditText(message).c_str(), EditText(Child(*r, GM_CHAT_CHILD_NAME)).c_str());
    const uint32_t channel = GmChatTabToCommType(tab);
    // The district's character rule holds on the public channels unless the player observes
    // or the mission client says the map and district lift it.
    const bool ruled =
        (channel == CHANNEL_SAY || channel == CHANNEL_TEAM || channel == CHANNEL_TRADE) && !MissionCliIsObserver();
    // True when the character rule does not apply: on the other channels, for an observer, or when
    // MissionCliTestMapRule says so.
    const bool unrestricted = !ruled || MissionCliTestMapRule();
    char16_t checked[CHECK_CHARS] = {};
    uint32_t failures = 0;
    GmChatTextCheck(checked, composed.c_str(), CHECK_CHARS, static_cast<uint32_t>(GcApiGetDistrictRegion()),
                    unrestricted, &failures);
    // One mark for each character of the composed text. If "!abc" comes back from the check as
    // "!ab", the marks are 0, 0, 0, 1.
    std::vector<uint32_t> marks(composed.size(), 0);
    bool any = false;
    const size_t checkedLength = std::char_traits<char16_t>::length(checked);
    for (size_t i = 0; i < composed.size(); ++i) {
        // The length test must come first: the composed text can be longer than the buffer, and
        // the comparison then stops before reading past its end.
        marks[i] = i >= checkedLength || checked[i] != composed[i];
        any |= marks[i] != 0;
    }
    if (message) {
        // Count and address of the marks, both zero when nothing is marked, which clears earlier
        // marks. They point into a local vector, so the receiver may use them only during the
        // call.
        const uintptr_t record[2] = {any ? marks.size() : 0, any ? reinterpret_cast<uintptr_t>(marks.data()) : 0};
        FrameSendMsg(message, EDIT_MSG_MARKS, const_cast<uintptr_t*>(record), nullptr);
    }
    // The warning is sent only when the set of failures changes, so typing on with the same
    // failure does not set the label again.
    if (failures != r->failureFlags) {
        r->failureFlags = failures;
        uint32_t warning = TEXT_NO_WARNING;
        // With several failures one warning shows, in the order invalid, 0x4, script. A failure
        // outside these three shows no label but still keeps Enter from sending.
        if (failures & CHAT_TEXT_FAIL_INVALID)
            warning = TEXT_WARN_INVALID;
        else if (failures & 0x4)
            warning = TEXT_WARN_4;
        else if (failures & CHAT_TEXT_FAIL_SCRIPT)
            warning = TEXT_WARN_SCRIPT;
        if (message)
            FrameSendMsg(message, EDIT_MSG_WARNING, reinterpret_cast<void*>(uintptr_t{warning}), nullptr);
    }
}

// Sets how much the message input accepts, then checks the text again, since the name is part of
// the composed whisper.
void UpdateMaxChars(ChatRecord* r, uint32_t tab) {
    const uint32_t nameLength = static_cast<uint32_t>(EditText(Child(*r, GM_CHAT_CHILD_NAME)).size());
    if (const FrameId message = Child(*r, GM_CHAT_CHILD_MESSAGE))
        CtlEditSetMaxChars(message, GmChatInputMaxChars(tab, nameLength));
    ValidateInput(r, tab);
}

// Brings children, form, class, limits and preferences in line with a state and tab. The record
// keeps its old values until the end, because the steps before compare against them.
void SetState(ChatRecord* r, uint32_t state, uint32_t tab) {
    if (state == r->state && tab == r->tab)
        return;
    ASSERTMSG(state <= CHAT_STATE_QUICK, "No valid case for switch variable 'state'");
    ASSERTMSG(tab < CHAT_TABS, "No valid case for switch variable 'tab'");
    const bool closed = state == CHAT_STATE_CLOSED;
    // Passes over children that do not exist.
    auto show = [&](int32_t code, bool shown) {
        if (const FrameId child = Child(*r, code))
            FrameShow(child, shown);
    };
    show(GM_CHAT_CHILD_TABS, !closed);
    show(GM_CHAT_CHILD_MESSAGE, !closed);
    show(GM_CHAT_CHILD_NAME, !closed && tab == CHAT_TAB_WHISPER);
    show(GM_CHAT_CHILD_FILTERS, state == CHAT_STATE_OPEN);
    show(GM_CHAT_CHILD_LOG, true);
    // The log is shown in every state but is interactive only in the open one.
    if (const FrameId log = Child(*r, GM_CHAT_CHILD_LOG))
        FrameSendMsg(log, GMCHATLOG_MSG_SET_INTERACTIVE, reinterpret_cast<void*>(uintptr_t{state == CHAT_STATE_OPEN}),
                     nullptr);
    FrameApplyForm(r->frame, closed ? u"" : tab == CHAT_TAB_WHISPER ? u"GmChat-NameAndMessage" : u"GmChat-MessageOnly");
    // The quick state takes GmChatClosedProc too: its inputs are shown, but the window itself
    // neither paints nor catches the mouse.
    FrameSetClass(r->frame, r->slot, state == CHAT_STATE_OPEN ? GmChatOpenProc : GmChatClosedProc, 0);
    FrameInvalidate(r->frame);
    FrameInvalidateLayout(r->frame);
    // The button and the tab strip each keep their own copy of the state and repaint on this
    // message.
    if (const FrameId button = Child(*r, GM_CHAT_CHILD_STATE_BUTTON))
        FrameSendMsg(button, BTN_MSG_SET_STATE, reinterpret_cast<void*>(uintptr_t{state}), nullptr);
    if (const FrameId tabs = Child(*r, GM_CHAT_CHILD_TABS))
        FrameSendMsg(tabs, TABS_MSG_SET_STATE, reinterpret_cast<void*>(uintptr_t{state}), nullptr);
    if (const FrameId message = Child(*r, GM_CHAT_CHILD_MESSAGE)) {
        // Only the whisper tab has a hint in the message input; null is passed for the other tabs.
        CtlEditSetHint(message, tab == CHAT_TAB_WHISPER ? TextEncodeId(TEXT_HINT_WHISPER) : nullptr);
        FrameSendMsg(message, EDIT_MSG_REDRAW, nullptr, nullptr);
    }
    // Must be given the new tab, since the record still holds the old one here.
    UpdateMaxChars(r, tab);
    if (tab != r->tab)
        if (const FrameId tabs = Child(*r, GM_CHAT_CHILD_TABS))
            FrameSendMsg(tabs, CTL_PAGE_MSG_SELECT_PAGE, reinterpret_cast<void*>(uintptr_t{tab}), nullptr);
    if (state != CHAT_STATE_INITIAL && state != r->state)
        Ops().prefSetValue(PREF_VALUE_CHAT_STATE, state);
    // The first tab after creation is not saved, so a fallback picked because the stored tab was
    // disabled does not replace the player's choice.
    if (r->tab != CHAT_TAB_NONE && tab != r->tab)
        Ops().prefSetValue(PREF_VALUE_CHAT_TAB, tab);
    // Stored last: the tests above need the previous state and tab.
    r->state = state;
    r->tab = tab;
}

// Replaces the whole strip, because labels and disabled pages depend on observing and on the
// guild. Runs at creation, when the guild changes and when certain filter flags change.
void BuildTabs(ChatRecord* r) {
    uintptr_t page = CHAT_TAB_NONE;
    bool shown = true;
    if (const FrameId old = Child(*r, GM_CHAT_CHILD_TABS)) {
        // Remembers the selected page and whether the strip was shown before destroying it. On the
        // first build the page stays CHAT_TAB_NONE, and nothing is selected below.
        FrameSendMsg(old, CTL_PAGE_MSG_GET_PAGE, nullptr, &page);
        shown = FrameIsShown(old);
        FrameDestroy(old);
    }
    const FrameId tabs = FrameCreate(r->frame, 0, GM_CHAT_CHILD_TABS, GmChatPageProc, nullptr, u"Tabs");
    FrameSetDepth(tabs, TABS_DEPTH);
    FrameApplyForm(r->frame, u"GmChat");
    const bool observing = MissionCliIsObserver();
    for (const TabRow& row : kTabs) {
        const std::u16string title = TextEncodeId(observing ? row.observerLabel : row.label);
        // The tab number serves as the page code, so later page messages and notifications carry
        // tab numbers whatever the order of the strip.
        const CtlPageItem item{title.c_str(), 0, static_cast<int32_t>(row.tab), GmChatPageBodyProc, nullptr};
        FrameSendMsg(tabs, CTL_PAGE_MSG_ADD_PAGE, const_cast<CtlPageItem*>(&item), nullptr);
        // Disabled pages stay in the strip; PageEnabled and PickTab steer around them.
        if ((row.notObserving && observing) || (row.needsGuild && !r->inGuild))
            FrameSendMsg(tabs, CTL_PAGE_MSG_DISABLE_PAGE, reinterpret_cast<void*>(uintptr_t{row.tab}), nullptr);
    }
    // The old page is selected again only if it is still enabled after the rebuild.
    if (page < CHAT_TABS && PageEnabled(*r, static_cast<uint32_t>(page)))
        FrameSendMsg(tabs, CTL_PAGE_MSG_SELECT_PAGE, reinterpret_cast<void*>(page), nullptr);
    FrameShow(tabs, shown);
    // Moves to another tab if the rebuild disabled the current one. During Create the state is
    // still CHAT_STATE_INITIAL, and Create makes this call itself once the stored state is read.
    if (r->state != CHAT_STATE_INITIAL)
        SetState(r, r->state, PickTab(*r, r->tab));
}

// The client's own slash commands; true when the text was one of them.
bool RunCommand(ChatRecord* r, const std::u16string& typed) {
    if (typed.empty() || typed[0] != u'/')
        return false;
    // Splits at the first space: "/wiki  fire" gives the word "wiki" and, with the extra spaces
    // skipped, the rest "fire".
    const size_t end = typed.find(u' ', 1);
    const std::u16string word = typed.substr(1, end == std::u16string::npos ? std::u16string::npos : end - 1);
    size_t rest = end == std::u16string::npos ? typed.size() : end;
    while (rest < typed.size() && typed[rest] == u' ')
        ++rest;
    const std::u16string after = typed.substr(rest);
    auto is = [&](const char16_t* w) {
        const uint32_t n = StrLen(w);
        // Requiring equal lengths keeps "helper" from matching "help".
        return word.size() == n && StrCmpI(word.c_str(), w, n) == 0;
    };
    // These words carry a dot of their own, typed as "/.chatDump". For other players they match
    // nothing here, and the text goes on to be sent as chat.
    if (MissionCliIsGameMaster()) {
        if (is(u".chatDump")) {
            CtChatLogDump();
            return true;
        }
        // With text after the word or without a manual target this is not taken as a command, and
        // the function ends up returning false.
        if (is(u".examine") && after.empty() && AvSelectGetManualTarget()) {
            FrameBroadcast(UI_MSG_GM_EXAMINE, nullptr, nullptr);
            return true;
        }
        if (is(u".toggleexamine")) {
            FrameBroadcast(UI_MSG_GM_TOGGLE_EXAMINE, nullptr, nullptr);
            return true;
        }
    }
    // "/wiki" alone opens the address stored under URL_WIKI; with words after it, a search for
    // them.
    if (is(u"wiki")) {
        char url[URL_CHARS * 4] = {};
        if (after.empty())
            UrlGet(URL_WIKI, sizeof(url), url);
        else
            UrlBuildSearch(after.c_str(), URL_CHARS, url);
        UiOpenUrlString(url);
        return true;
    }
    if (is(u"report")) {
        const std::u16string name = EditText(Child(*r, GM_CHAT_CHILD_NAME));
        // Reporting needs the whisper tab, a name in the name input and nothing after the word.
        // Otherwise the text is treated as ordinary chat.
        if (!after.empty() || r->tab != CHAT_TAB_WHISPER || name.empty())
            return false;
        // Points into the local name, so receivers of the broadcast may use it only during the
        // call.
        CharUiNamedValue open{name.c_str(), 0};
        FrameBroadcast(UI_MSG_VOTE_OPEN, &open, nullptr);
        return true;
    }
    // Text after the help word is ignored: "/help me" opens the help as well.
    for (const char16_t* help : kHelpWords)
        if (is(help)) {
            FrameBroadcast(UI_MSG_HELP_OPEN, nullptr, nullptr);
            return true;
        }
    return false;
}

// Sends the message input's text or runs it as a command. It leaves the input as it is;
// OnMessageKey clears it afterwards through Escape.
void Send(ChatRecord* r) {
    const std::u16string typed = EditText(Child(*r, GM_CHAT_CHILD_MESSAGE));
    const std::u16string composed =
        GmChatComposeText(r->tab, typed.c_str(), EditText(Child(*r, GM_CHAT_CHILD_NAME)).c_str());
    if (typed.empty())
        return;
    // What was typed enters the history even when there is nothing to send.
    CtChatEditAddHistory(typed.c_str());
    // A lone "/" is not sendable, so it never reaches RunCommand. A slash word RunCommand does not
    // know falls through and is sent.
    if (!GmChatIsSendable(typed.c_str(), composed) || RunCommand(r, typed))
        return;
    // A target goes along only with slash text and only when the player picked one by hand;
    // otherwise it is 0.
    const uint32_t target = typed[0] == u'/' && AvSelectGetManualTarget() ? AvSelectGetTarget() : 0;
    // The first message sent confirms the tab, so it is saved now even if SetState held it back as
    // the opening choice.
    if (!r->tabPrefWritten) {
        Ops().prefSetValue(PREF_VALUE_CHAT_TAB, r->tab);
        r->tabPrefWritten = true;
    }
    CommCliSendChat(composed.c_str(), target);
}

// Replaces the text and puts the caret at its end by means of an empty selection, so typing
// continues after it.
void SetMessage(ChatRecord* r, const char16_t* text) {
    if (const FrameId message = Child(*r, GM_CHAT_CHILD_MESSAGE)) {
        CtlEditSetText(message, text);
        const uint32_t length = StrLen(text);
        CtlEditSetSelection(message, length, length);
    }
}

// Leaves the input: clears the message, ends browsing in the history and gives up the focus. Runs
// after each Enter that passes the check as well, and closes the window only if it was in the
// quick state.
void Escape(ChatRecord* r) {
    SetMessage(r, u"");
    CtChatEditHistoryReset();
    FrameSetFocus(0);
    if (r->state == CHAT_STATE_QUICK)
        SetState(r, CHAT_STATE_CLOSED, r->tab);
}

// From closed, the window opens as quick, so that sending or Escape closes it again; a window
// already open keeps its state.
uint32_t OpenState(const ChatRecord& r) {
    return r.state == CHAT_STATE_CLOSED ? CHAT_STATE_QUICK : r.state;
}

// Opens the whisper tab and fills in the name. A null or empty name keeps what the input holds, or
// takes the last whispered name if it holds nothing. Any message being typed is cleared.
void OpenWhisper(ChatRecord* r, const char16_t* name) {
    if (!PageEnabled(*r, CHAT_TAB_WHISPER))
        return;
    SetState(r, OpenState(*r), CHAT_TAB_WHISPER);
    SetMessage(r, u"");
    const FrameId edit = Child(*r, GM_CHAT_CHILD_NAME);
    if (name && *name) {
        // The name is cut to fit CHAT_NAME_CHARS before it enters the input.
        char16_t cut[CHAT_NAME_CHARS];
        CtCopyPlayerName(cut, name, CHAT_NAME_CHARS);
        CtlEditSetText(edit, cut);
    } else if (EditText(edit).empty()) {
        if (const char16_t* last = CtChatEditGetLastWhisperName())
            CtlEditSetText(edit, last);
    }
    // SetState worked out the limit with the old name, so it is worked out again now that the name
    // may have changed.
    UpdateMaxChars(r, CHAT_TAB_WHISPER);
    // The name input gets the focus only if there is still no name; otherwise the player can type
    // the message at once.
    Focus(*r, EditText(edit).empty() ? GM_CHAT_CHILD_NAME : GM_CHAT_CHILD_MESSAGE);
}

// Does nothing for a disabled tab. The whisper tab takes its own path because it also needs a
// name.
void OpenTab(ChatRecord* r, uint32_t tab) {
    if (!PageEnabled(*r, tab))
        return;
    if (tab == CHAT_TAB_WHISPER) {
        OpenWhisper(r, nullptr);
        return;
    }
    SetState(r, OpenState(*r), tab);
    SetMessage(r, u"");
    Focus(*r, GM_CHAT_CHILD_MESSAGE);
}

// A key in an empty input: Shift with a tab key opens that tab, and the character the key
// makes is swallowed.
void EmptyInputKey(ChatRecord* r, const FrameKeyMsg& key, FrameId edit) {
    // With text already there, Shift and the key must type their character: "hi" followed by Shift
    // and 1 has to become "hi!".
    if (!EditText(edit).empty() || !(key.modifiers & MODIFIER_SHIFT))
        return;
    const uint32_t tab = GmChatKeyToTab(key.key);
    if (tab == CHAT_TAB_NONE)
        return;
    OpenTab(r, tab);
    // OpenTab moves the focus to an input, where the key's character would otherwise land. The
    // window catches it instead, and the FRAME_MSG_CHAR case of GmChatProc ends the capture.
    FrameRegisterAnyKey(r->frame, 5);
}

// Handles keys pressed in the message input, before the edit control sees them.
void OnMessageKey(ChatRecord* r, const FrameKeyMsg& key) {
    const FrameId message = Child(*r, GM_CHAT_CHILD_MESSAGE);
    switch (key.key) {
        case OS_KEY_ESCAPE: Escape(r); return;
        case OS_KEY_ENTER:
        case KEYPAD_ENTER:
            // A text that failed the check stays in the input, so the player can correct it.
            if (r->failureFlags)
                return;
            Send(r);
            Escape(r);
            return;
        case OS_KEY_TAB: Focus(*r, GM_CHAT_CHILD_NAME); return;
        case OS_KEY_UP:
        case OS_KEY_DOWN:
            // Null means the history has no line to offer in that direction, and the input keeps
            // its text.
            if (const char16_t* line = key.key == OS_KEY_UP ? CtChatEditHistoryPrevious() : CtChatEditHistoryNext()) {
                SetMessage(r, line);
                // Checks the recalled line, so that the marks and failure flags belong to it
                // before Enter tests them.
                ValidateInput(r, r->tab);
            }
            return;
        default: EmptyInputKey(r, key, message); return;
    }
}

// Handles keys pressed in the name input. Unlike Escape in the message input, leaving here keeps
// the name and the message text.
void OnNameKey(ChatRecord* r, const FrameKeyMsg& key) {
    const FrameId name = Child(*r, GM_CHAT_CHILD_NAME);
    switch (key.key) {
        case OS_KEY_ESCAPE:
            FrameSetFocus(0);
            if (r->state == CHAT_STATE_QUICK)
                SetState(r, CHAT_STATE_CLOSED, r->tab);
            return;
        case OS_KEY_ENTER:
        case KEYPAD_ENTER:
            // Enter moves on to the message when there is a name; with none it gives up the input,
            // just as Escape does.
            if (!EditText(name).empty()) {
                Focus(*r, GM_CHAT_CHILD_MESSAGE);
            } else {
                FrameSetFocus(0);
                if (r->state == CHAT_STATE_QUICK)
                    SetState(r, CHAT_STATE_CLOSED, r->tab);
            }
            return;
        case OS_KEY_TAB: Focus(*r, GM_CHAT_CHILD_MESSAGE); return;
        default: EmptyInputKey(r, key, name); return;
    }
}

// Gives white for a text that failed the check, for slash text and on tab 0; otherwise the tab's
// own color. The input asks for it through NOTIFY_COLOR.
uint32_t InputColor(const ChatRecord& r, FrameId message) {
    ASSERTMSG(r.tab < CHAT_TABS, "No valid case for switch variable 'm_tab'");
    const std::u16string text = EditText(message);
    if (r.failureFlags || (!text.empty() && text[0] == u'/') || r.tab == 0)
        return 0xFFFFFFFF;
    return RowOfTab(r.tab)->inputColor;
}

void OnChildNotify(ChatRecord* r, const FrameNotifyMsg& n, void* result) {
    switch (n.childCode) {
        case GM_CHAT_CHILD_STATE_BUTTON:
            if (n.notifyId == CTL_BTN_NOTIFY_CLICKED) {
                ASSERTMSG(r->state <= CHAT_STATE_QUICK, "No valid case for switch variable 'm_state'");
                // The button only switches between closed and open: a quick window closes on a
                // click rather than becoming open.
                SetState(r, r->state == CHAT_STATE_CLOSED ? CHAT_STATE_OPEN : CHAT_STATE_CLOSED, r->tab);
            }
            break;
        case GM_CHAT_CHILD_MESSAGE:
            // Keeps unsent text beyond the life of the window: Create reads the fragments back.
            // Each input stores its own half and passes the other's along unchanged, so the order
            // in which the two are destroyed does not matter.
            if (n.notifyId == NOTIFY_DESTROYING) {
                CtChatFragments fragments{};
                CtChatEditGetFragments(&fragments);
                const std::u16string text = EditText(n.frameId);
                CtChatEditSetFragment(text.c_str(), FrameHasFocus(n.frameId), fragments.whisperName,
                                      fragments.whisperNameFocus);
            } else if (n.notifyId == CTL_EDIT_NOTIFY_CHANGED) {
                ValidateInput(r, r->tab);
            } else if (n.notifyId == NOTIFY_COLOR && result) {
                *static_cast<uint32_t*>(result) = InputColor(*r, n.frameId);
            } else if (n.notifyId == NOTIFY_KEY) {
                OnMessageKey(r, *static_cast<const FrameKeyMsg*>(n.data));
            }
            break;
        case GM_CHAT_CHILD_NAME:
            if (n.notifyId == NOTIFY_DESTROYING) {
                CtChatFragments fragments{};
                CtChatEditGetFragments(&fragments);
                // Copied into a string, so that a missing message is stored as an empty one.
                const std::u16string message = fragments.message ? fragments.message : u"";
                const std::u16string text = EditText(n.frameId);
                CtChatEditSetFragment(message.c_str(), fragments.messageFocus, text.c_str(),
                                      FrameHasFocus(n.frameId));
            } else if (n.notifyId == CTL_EDIT_NOTIFY_CHANGED) {
                // A longer name leaves less room for the message, so the limit changes with each
                // edit of the name.
                UpdateMaxChars(r, r->tab);
            } else if (n.notifyId == NOTIFY_KEY) {
                OnNameKey(r, *static_cast<const FrameKeyMsg*>(n.data));
            }
            break;
        case GM_CHAT_CHILD_LOG:
            // A name chosen in the log starts a whisper to that player.
            if (n.notifyId == GMCHATLOG_NOTIFY_NAME)
                OpenWhisper(r, static_cast<const char16_t*>(n.data));
            break;
        case GM_CHAT_CHILD_TABS:
            if (n.notifyId == CTL_PAGE_NOTIFY_SELECTED) {
                // The data is the page code itself, which BuildTabs made equal to the tab number.
                const auto tab = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(n.data));
                ASSERTMSG(tab < CHAT_TABS, "pageCode < CHAT_TABS");
                SetState(r, r->state, tab);
                // On the whisper tab the name has to come first, so an empty name input gets the
                // focus before the message.
                Focus(*r, tab == CHAT_TAB_WHISPER && EditText(Child(*r, GM_CHAT_CHILD_NAME)).empty()
                              ? GM_CHAT_CHILD_NAME
                              : GM_CHAT_CHILD_MESSAGE);
            }
            break;
        default: break;
    }
}

// Appends text to the message being typed, opening a closed window fully rather than as quick.
void InsertText(ChatRecord* r, const char16_t* text) {
    if (!text)
        return;
    if (r->state == CHAT_STATE_CLOSED)
        SetState(r, CHAT_STATE_OPEN, r->tab);
    const std::u16string current = EditText(Child(*r, GM_CHAT_CHILD_MESSAGE));
    // Text that does not fit is refused whole, not cut: with 100 characters typed, 20 more are
    // accepted and 21 are not. The player gets a chat line about it instead.
    if (current.size() + StrLen(text) > INSERT_LIMIT) {
        CommCliChatAddCoded(COMM_TYPE_FRIEND, TextEncodeId(TEXT_INSERT_TOO_LONG));
        return;
    }
    SetMessage(r, (current + text).c_str());
    UpdateMaxChars(r, r->tab);
}

// Builds the window. The order matters: the inputs get their text before the stored tab is judged,
// and the strip and class slot exist before SetState uses them.
void Create(FrameId frame, void** param) {
    ASSERTMSG(!*param, "!obj");
    // Stored in the parameter slot before any child is created, so that a notification arriving
    // during creation finds its record.
    auto* r = new ChatRecord{};
    r->frame = frame;
    *param = r;
    FrameCreate(frame, BTN_STYLES, GM_CHAT_CHILD_STATE_BUTTON, GmChatBtnProc, nullptr, u"BtnStateSwitch");
    const FrameId message = FrameCreate(frame, MESSAGE_STYLES, GM_CHAT_CHILD_MESSAGE, UiCtlEditProc, nullptr,
                                        u"EditMessage");
    const FrameId name = FrameCreate(frame, NAME_STYLES, GM_CHAT_CHILD_NAME, UiCtlAutoCompleteEditProc, nullptr,
                                     u"EditName");
    FrameCreate(frame, 0, GM_CHAT_CHILD_FILTERS, GmChatFiltersProc, nullptr, u"Filters");
    const FrameId log = FrameCreate(frame, 0, GM_CHAT_CHILD_LOG, GmChatLogProc, nullptr, u"Log");
    FrameSetDepth(log, LOG_DEPTH);
    // Hidden for now; SetState shows it.
    FrameShow(log, 0);
    // Added on top of the edit controls, so that GmChatEditProc sees keys first and can answer the
    // window's own messages.
    FrameAddClass(message, GmChatEditProc, 0);
    FrameAddClass(name, GmChatEditProc, 0);
    CtlEditSetMaxChars(name, CHAT_NAME_CHARS);
    CtlEditSetHint(name, TextEncodeId(TEXT_HINT_NAME));
    FrameApplyForm(frame, u"GmChat");

    CtChatFragments fragments{};
    CtChatEditGetFragments(&fragments);
    // Copied into strings, with null read as empty, before the inputs are filled.
    const std::u16string fragmentMessage = fragments.message ? fragments.message : u"";
    const std::u16string fragmentName = fragments.whisperName ? fragments.whisperName : u"";
    if (!fragmentMessage.empty()) {
        SetMessage(r, fragmentMessage.c_str());
        if (fragments.messageFocus)
            FrameSetFocus(message);
    }
    if (!fragmentName.empty()) {
        CtlEditSetText(name, fragmentName.c_str());
        if (fragments.whisperNameFocus)
            FrameSetFocus(name);
    } else if (const char16_t* last = CtChatEditGetLastWhisperName()) {
        CtlEditSetText(name, last);
    }
    // The state is still CHAT_STATE_INITIAL, so this only builds the strip and leaves the choice
    // of tab to the code below.
    BuildTabs(r);
    FrameAddClass(frame, UiCtlPanelProc, PANEL_CLASS_FLAGS);
    // Kept because SetState later replaces the class in this slot, on top of the panel class added
    // before it.
    r->slot = FrameAddClass(frame, GmChatOpenProc, 0);

    const uint32_t state = GmChatStoredState(PrefGetValue(PREF_VALUE_CHAT_STATE));
    uint32_t tab = PrefGetValue(PREF_VALUE_CHAT_TAB);
    // A stored whisper tab is of no use without somebody to whisper to, so tab 0 is wanted
    // instead; PickTab may still move on if that is disabled.
    if (tab == CHAT_TAB_WHISPER && EditText(name).empty())
        tab = 0;
    SetState(r, state, PickTab(*r, tab));

    CTextWords names;
    // The candidates point into a local word list, so the input must take what it needs during the
    // call.
    if (const uint32_t units = CtChatEditGetCompletionSet(&names)) {
        const CtlEditAutoCandidates candidates{names.Ptr(), 0, units};
        FrameSendMsg(name, CTL_EDIT_AUTO_MSG_SET_CANDIDATES, const_cast<CtlEditAutoCandidates*>(&candidates), nullptr);
    }
    for (const TabRow& row : kTabs)
        FrameRegisterHotkey(frame, OsKeyFromVirtualKey(row.virtualKey), FRAME_HOTKEY_SHIFT);
    FrameRegisterHotkey(frame, KEY_ACTION_CHAT_COMMAND, FRAME_HOTKEY_ANY_MODIFIERS);
    // Each of these has a case in GmChatProc; another broadcast needs both an entry here and a
    // case there.
    const uint32_t msgIds[] = {uint32_t{UI_MSG_WHISPER_NAMES}, uint32_t{UI_MSG_GUILD_JOINED},
                               uint32_t{UI_MSG_GUILD_CLEARED}, uint32_t{UI_MSG_PREF_FLAG_CHANGED},
                               uint32_t{UI_MSG_CHAT_INSERT_TEXT}};
    for (uint32_t msgId : msgIds)
        FrameRegisterBroadcast(frame, msgId);
}

// Hot keys that reach the window itself. Keys pressed inside an input come through OnMessageKey
// and OnNameKey instead.
void OnHotkey(ChatRecord* r, const FrameKeyMsg& key) {
    if (key.key == KEY_ACTION_CHAT_COMMAND) {
        SetState(r, OpenState(*r), r->tab);
        // Starts the message with a slash and the caret behind it, ready for a command word.
        SetMessage(r, u"/");
        Focus(*r, GM_CHAT_CHILD_MESSAGE);
        ValidateInput(r, r->tab);
        return;
    }
    const uint32_t tab = GmChatKeyToTab(key.key);
    if (tab != CHAT_TAB_NONE && (key.modifiers & MODIFIER_SHIFT))
        OpenTab(r, tab);
}

}  // namespace

// Adds nothing of its own: in the open state the classes beneath paint the window and answer the
// mouse.
uintptr_t GmChatOpenProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameCallBaseProc(hdr, data, result);
}

// Takes the slot of GmChatOpenProc while the window is closed or quick. Painting stops here and
// hit tests answer 0, so the panel beneath neither shows nor takes the mouse; everything else
// passes on.
uintptr_t GmChatClosedProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_PAINT: return 0;
        case FRAME_MSG_HIT_TEST:
        case FRAME_MSG_HIT_TEST_DETAIL:
            if (result)
                *static_cast<uintptr_t*>(result) = 0;
            return 0;
        default: return FrameCallBaseProc(hdr, data, result);
    }
}

namespace {

// The warning label goes beside the input on the side toward the middle of the screen: to
// its right in the left half, to its left in the right half; below it in the upper half,
// above it in the lower half.
void PlaceWarning(FrameId box, const FrameLayoutMsg& layout) {
    // Runs at each layout of an input, and most of the time there is no label to place.
    const FrameId label = FrameGetChild(box, WARNING_CHILD);
    if (!label)
        return;
    Coord2f size{};
    FrameMeasure(&size, label, Coord2f{WARNING_MAX_WIDTH, WARNING_MAX_HEIGHT});
    FrameRect outer{};
    FrameGetOuterRect(box, &outer);
    const Coord2f screen = FrameGetScreenSize();
    const FrameRect& edge = layout.outer;  // the box's outer edges, from its inside's corner
    // Compares the box's center with the screen's. On a screen 1000 wide, a box from 100 to 300
    // has its center at 200 and gets the label at its right edge; one from 700 to 900 gets it on
    // the left, shifted by the label's width. A center exactly in the middle counts as the right
    // half.
    const float x = (outer.x0 + outer.x1) / 2 < screen.x / 2 ? edge.x1 : edge.x0 - size.x;
    // Heights grow upward here, so subtracting the label's height from the lower edge puts it
    // below the box.
    const float y = (outer.y0 + outer.y1) / 2 > screen.y / 2 ? edge.y0 - size.y : edge.y1;
    FrameSetRect(label, Coord2f{x, y}, size);
}

// Creates, updates or removes the label. TEXT_NO_WARNING removes it, and an existing label is
// reused for a new text.
void SetWarning(FrameId box, uint32_t textId) {
    FrameId label = FrameGetChild(box, WARNING_CHILD);
    if (textId == TEXT_NO_WARNING) {
        if (label)
            FrameDestroy(label);
        return;
    }
    if (!label)
        label = FrameCreate(box, WARNING_STYLES, WARNING_CHILD, GmChatWarningProc, nullptr, nullptr);
    CtlTextMlSetCodedText(label, TextEncodeId(textId));
    // A new text can have another size, and the layout that follows calls PlaceWarning to measure
    // and place the label again.
    FrameInvalidateLayout(box);
}

}  // namespace

// Sits on top of both inputs: tells the window about keys, carries the warning label and passes
// the rest to the edit control.
uintptr_t GmChatEditProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_KEY_DOWN:
            FrameNotifyParent(hdr->frameId, NOTIFY_KEY, data, nullptr);
            // The window's handling of the key may have destroyed this input, and the base
            // procedure must not be called for a frame that is gone.
            if (!FrameIsValid(hdr->frameId))
                return 0;
            break;
        case FRAME_MSG_LAYOUT: {
            // The edit control lays itself out first, then the label is placed beside it.
            const uintptr_t handled = FrameCallBaseProc(hdr, data, result);
            PlaceWarning(hdr->frameId, *static_cast<const FrameLayoutMsg*>(data));
            return handled;
        }
        case EDIT_MSG_REDRAW: FrameInvalidate(hdr->frameId); return 0;
        case EDIT_MSG_WARNING:
            SetWarning(hdr->frameId, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)));
            return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

// The warning label: a mark-up text with a tooltip's look, at most WARNING_MAX_WIDTH wide.
uintptr_t GmChatWarningProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlTextMlProc;
            return 0;
        case FRAME_MSG_CREATE: {
            // The text control must be created before the tooltip class is added over it.
            const uintptr_t handled = FrameCallBaseProc(hdr, data, result);
            FrameAddClass(hdr->frameId, UiCtlTipProc, 0);
            return handled;
        }
        case FRAME_MSG_MEASURE: {
            const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
            // Narrows the offered width so that long text wraps. The size pointer is the caller's
            // own, so the base procedure writes its answer straight there.
            FrameMeasureMsg narrowed{std::min(measure.width, WARNING_MAX_WIDTH), measure.height, measure.size};
            const uintptr_t handled = FrameCallBaseProc(hdr, &narrowed, result);
            // Caps the answer too, in case the text came out wider than it was offered.
            measure.size->x = std::min(measure.size->x, WARNING_MAX_WIDTH);
            return handled;
        }
        default: return FrameCallBaseProc(hdr, data, result);
    }
}

// The row of six filter buttons. A checked button means its channel is shown, so checks and hide
// flags are inverted in both directions.
uintptr_t GmChatFiltersProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const bool observing = MissionCliIsObserver();
            // Buttons are created from the last to the first, but the layout goes by child code,
            // so button 0 still stands leftmost.
            for (int32_t code = 5; code >= 0; --code) {
                const FilterRow& row = kFilters[code];
                const FrameId button =
                    FrameCreate(hdr->frameId, FILTER_BTN_STYLES, code, UiCtlBtnProc,
                                const_cast<char16_t*>(TextEncodeId(observing ? row.observerLabel : row.label)),
                                nullptr);
                FrameSendMsg(button, CTL_BTN_MSG_SET_CHECKED,
                             reinterpret_cast<void*>(uintptr_t{!CtChatLogChannelHidden(row.channel)}), nullptr);
            }
            return 0;
        }
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& n = *static_cast<const FrameNotifyMsg*>(data);
            // The child code indexes kFilters below, so it is held to 0 through 5 here.
            if ((n.notifyId == CTL_BTN_NOTIFY_CHECKED || n.notifyId == CTL_BTN_NOTIFY_UNCHECKED) && n.childCode >= 0 &&
                n.childCode < 6)
                Ops().prefSetFlag(kFilters[n.childCode].flag, n.notifyId == CTL_BTN_NOTIFY_UNCHECKED);
            return 0;
        }
        case FRAME_MSG_LAYOUT: {
            const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
            // Six equal columns: a width of 300 gives 50 each, and button 2 starts at 100.
            const float w = layout.width / 6;
            for (int32_t code = 0; code < 6; ++code)
                if (const FrameId button = FrameGetChild(hdr->frameId, code))
                    FrameSetRect(button, Coord2f{w * static_cast<float>(code), 0}, Coord2f{w, layout.height});
            return 0;
        }
        default: return FrameCallBaseProc(hdr, data, result);
    }
}

// The window's own procedure: finds the record and hands each message to the helper for it. Cases
// that break, and messages without a case, go on to the base procedure.
uintptr_t GmChatProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CHAR:
            // The character of a tab hot key typed into an empty input.
            FrameUnregisterAnyKey(hdr->frameId);
            return 0;
        case FRAME_MSG_CREATE: Create(hdr->frameId, hdr->param); return 0;
        case FRAME_MSG_DESTROY:
            // With the slot cleared, Record asserts if a later message still asks for the deleted
            // record.
            delete static_cast<ChatRecord*>(*hdr->param);
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_KEY_DOWN: OnHotkey(Record(hdr), *static_cast<const FrameKeyMsg*>(data)); return 0;
        case FRAME_MSG_CHILD_NOTIFY:
            OnChildNotify(Record(hdr), *static_cast<const FrameNotifyMsg*>(data), result);
            return 0;
        // Takes all the room it is offered.
        case FRAME_MSG_MEASURE: {
            const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
            *measure.size = Coord2f{measure.width, measure.height};
            return 0;
        }
        case GM_CHAT_MSG_CLOSE: SetState(Record(hdr), CHAT_STATE_CLOSED, Record(hdr)->tab); return 0;
        case GM_CHAT_MSG_FOCUS: {
            ChatRecord* r = Record(hdr);
            const FrameId name = Child(*r, GM_CHAT_CHILD_NAME);
            // Prefers an empty name input, then the message input. Hidden inputs are passed over,
            // so nothing gets the focus while the window is closed.
            if (name && FrameIsShown(name) && EditText(name).empty())
                FrameSetFocus(name);
            else if (const FrameId message = Child(*r, GM_CHAT_CHILD_MESSAGE); message && FrameIsShown(message))
                FrameSetFocus(message);
            return 0;
        }
        case GM_CHAT_MSG_IS_CLOSED:
            if (result)
                *static_cast<uintptr_t*>(result) = Record(hdr)->state == CHAT_STATE_CLOSED;
            return 0;
        case GM_CHAT_MSG_OPEN:
        case GM_CHAT_MSG_OPEN_QUICK:
            // Acts only on a closed window, so a request for the quick state does not shrink an
            // open one.
            if (Record(hdr)->state == CHAT_STATE_CLOSED)
                SetState(Record(hdr), hdr->msgId == GM_CHAT_MSG_OPEN ? CHAT_STATE_OPEN : CHAT_STATE_QUICK,
                         Record(hdr)->tab);
            return 0;
        case GM_CHAT_MSG_WHISPER: OpenWhisper(Record(hdr), static_cast<const char16_t*>(data)); return 0;
        case UI_MSG_WHISPER_NAMES:
            if (const auto* names = static_cast<const UiMsgWhisperNames*>(data)) {
                const CtlEditAutoCandidates candidates{names->units, 0, names->count};
                FrameSendMsg(Child(*Record(hdr), GM_CHAT_CHILD_NAME), CTL_EDIT_AUTO_MSG_SET_CANDIDATES,
                             const_cast<CtlEditAutoCandidates*>(&candidates), nullptr);
            }
            return 0;
        case UI_MSG_GUILD_JOINED:
        case UI_MSG_GUILD_CLEARED:
            // Must be set before BuildTabs, which reads it to disable the guild tabs.
            Record(hdr)->inGuild = hdr->msgId == UI_MSG_GUILD_JOINED;
            BuildTabs(Record(hdr));
            return 0;
        case UI_MSG_PREF_FLAG_CHANGED: {
            // The range test relies on the order of the preference numbers: flags numbered between
            // those of channels 9 and 12 rebuild the strip too.
            const uint32_t pref = static_cast<const UiMsgPrefChanged*>(data)->pref;
            if (pref == PREF_FLAG_CHAT_HIDE_CHANNEL_0 || (pref >= PREF_FLAG_CHAT_HIDE_CHANNEL_9 &&
                                                          pref <= PREF_FLAG_CHAT_HIDE_CHANNEL_12))
                BuildTabs(Record(hdr));
            return 0;
        }
        case UI_MSG_CHAT_INSERT_TEXT: InsertText(Record(hdr), static_cast<const char16_t*>(data)); return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

const GmChatOps* GmChatGetOps() {
    return s_gmChatOps;
}

// Null brings back the default table. Only the pointer is kept, so the caller's table must outlive
// its use here.
void GmChatSetOps(const GmChatOps* ops) {
    s_gmChatOps = ops ? ops : &kOwnOps;
}

// True when at least one key bound to the chat modifier action is down; false for observers
// whatever is held.
bool GmChatIsModifierHeld() {
    if (MissionCliIsObserver())
        return false;
    uint32_t index = 0, key = 0;
    while (FrameEnumRemappedKeys(KEY_ACTION_CHAT_MODIFIER, &index, &key)) {
        if (FrameIsKeyDown(key))
            return true;
        // Steps past the binding just tested to the next one.
        ++index;
    }
    return false;
}

// ---- State button and tab strip ------------------------------------------------------------

namespace {

constexpr uint32_t ART_STATE_BUTTON = 143014, ART_TAB_BODY = 134756;
constexpr uint32_t PAINT_FLAG_CONTENT = 0x20, PAINT_FLAG_BODY = 1;
constexpr uint32_t CONTENT_LAYER_IMAGE = 5;

// The state button's own data: the last state SetState sent and the images, which it owns and
// releases on FRAME_MSG_DESTROY.
struct ButtonRecord {
    uint32_t state = CHAT_STATE_INITIAL;
    HFrameImageList images = nullptr;
};

}  // namespace

uintptr_t GmChatBtnProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // Null until FRAME_MSG_CREATE has stored the record, which is why the cases below test it.
    auto* record = hdr->param ? static_cast<ButtonRecord*>(*hdr->param) : nullptr;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: UiCtlSetBase(data, UiCtlBtnProc); return 0;
        case FRAME_MSG_CREATE:
            ASSERTMSG(!record, "!*hdr.param");
            record = new ButtonRecord{};
            record->images = FrameImageListCreateFromArt(17, 7, 18, Coord2u{40, 32}, Coord2u{64, 64},
                                                         UiArtName(ART_STATE_BUTTON), 2);
            *hdr->param = record;
            break;
        case FRAME_MSG_DESTROY:
            if (record)
                HandleCloseSafe(record->images);
            delete record;
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_PAINT: {
            // The standard button is painted first, then the image goes over it: image 0 while
            // closed, image 1 while open or quick, and none until a state has arrived.
            const uintptr_t answer = FrameCallBaseProc(hdr, data, result);
            const auto& paint = *static_cast<const FramePaintMsg*>(data);
            if (record && record->images && (paint.layerMask & PAINT_FLAG_CONTENT) &&
                record->state != CHAT_STATE_INITIAL)
                FrameAddContentImage(hdr->frameId, paint.inner, record->images,
                                     record->state == CHAT_STATE_CLOSED ? 0 : 1, CONTENT_LAYER_IMAGE, nullptr);
            return answer;
        }
        case BTN_MSG_SET_STATE:
            if (record)
                record->state = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
            FrameInvalidate(hdr->frameId);
            return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

// The body of a tab page: only a background, with no insets. It is the procedure of each page
// BuildTabs adds and also the strip's page body.
uintptr_t GmChatPageBodyProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_PAINT: {
            const auto& paint = *static_cast<const FramePaintMsg*>(data);
            if (paint.layerMask & PAINT_FLAG_BODY)
                FrameAddContentNineGridThirds(hdr->frameId, paint.inner, UiArtName(ART_TAB_BODY), Coord2f{32, 32}, 7,
                                              0, 0, nullptr);
            return 0;
        }
        case FRAME_MSG_GET_INSETS: UiCtlSetInsets(result, 0, 0, 0, 0); return 0;
        default: return FrameCallBaseProc(hdr, data, result);
    }
}

// The tab strip: the game's standard page control with the body's look replaced.
uintptr_t GmChatPageProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: UiCtlSetBase(data, UiCtlPageProc); return 0;
        case FRAME_MSG_CREATE:
            FrameSetMouseFlags(hdr->frameId, 0, 0xFFFFFFFF);
            break;
        case CTL_PAGE_MSG_GET_METRICS: {
            // The tabs keep the game's tab buttons; the body takes the chat's own look (the
            // game's page body would stand over the strip and hide every tab but the shown one).
            const uintptr_t answer = FrameCallBaseProc(hdr, data, result);
            // Set after the base call, which fills in the metrics and would otherwise overwrite
            // this choice.
            static_cast<CtlPageMetrics*>(result)->pageProc = GmChatPageBodyProc;
            return answer;
        }
        // The state value itself goes into the parameter slot, not a pointer to a record, so there
        // is nothing to free on destruction.
        case TABS_MSG_SET_STATE:
            *hdr->param = data;
            FrameInvalidate(hdr->frameId);
            return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
