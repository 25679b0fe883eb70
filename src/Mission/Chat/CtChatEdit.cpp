// The state of the chat input line: the history of sent lines, the recent whisper names,
// the half-typed texts kept while the input is closed, and the completion set.
#include <algorithm>
#include <string>
#include <vector>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Mission/Chat/CtContext.h"
#include "Mission/Friend/FriendApi.h"

namespace {

// Backs the chat input line with one static state that every function here reaches through Edit().
// Whisper names, party members, online friends and guild members are merged by Rebuild into a
// single run of coded texts, which is broadcast when it differs from the last one. Rebuild does
// nothing until CtChatEditSetReady has run, and CtChatEditClear takes that readiness away again.
// History and half-typed texts work without it. Pointers handed out point into the state, so they
// last until the part they came from changes.
constexpr uint32_t NAME_CHARS = 64;

// The cursor ranges from 0 to history.size(), so it must be tested against the size before it is
// used as an index.
struct EditState {
    bool ready = false;
    std::vector<std::u16string> history;
    uint32_t cursor = 0;  // history.size() is past the newest line
    std::vector<std::u16string> whisperNames;  // most recent last
    std::u16string fragmentMessage;
    uint32_t fragmentMessageFocus = 0;
    std::u16string fragmentWhisperName;
    uint32_t fragmentWhisperNameFocus = 0;
    std::vector<char16_t> completionSet;
};

EditState& Edit() {
    static EditState s_edit;
    return s_edit;
}

// The name is cleaned before both tests, so a name left with no usable units is skipped and the
// own name is matched in its cleaned form. A null own name turns that second test off.
void AddCandidate(std::vector<char16_t>* set, const char16_t* name, const char16_t* own) {
    char16_t literal[NAME_CHARS];
    CtCopyLiteral(literal, NAME_CHARS, name, NAME_CHARS);
    if (!literal[0] || (own && StrCmp(literal, own, UINT32_MAX) == 0))
        return;
    const char16_t* coded = TextEncode(CHAT_TEXT_NAME, TEXT_PARAM_LIT1, literal, TEXT_PARAM_END);
    set->insert(set->end(), coded, coded + TextCodedWords(coded));
}

void Rebuild() {
    EditState& edit = Edit();
    if (!edit.ready)
        return;
    const CtOps& ops = CtOpsGet();
    const char16_t* own = ops.ownName ? ops.ownName() : nullptr;
    std::vector<char16_t> set;
    for (const std::u16string& name : edit.whisperNames)
        AddCandidate(&set, name.c_str(), own);
    // Party names come with possible additions in brackets, so CtCopyPlayerName cuts them first:
    // "Ann Lee [x]" is offered as "Ann Lee".
    for (uint32_t i = 0; const char16_t* name = ops.partyPlayerName(i); ++i) {
        char16_t cut[NAME_CHARS];
        CtCopyPlayerName(cut, name, NAME_CHARS);
        AddCandidate(&set, cut, own);
    }
    uint32_t index = 0;
    while (const FriendEntry* entry = FriendIterate(&index)) {
        if (FriendIsOnline(entry))
            AddCandidate(&set, entry->characterName, own);
    }
    if (ops.guildOnlineName) {
        for (uint32_t i = 0; const char16_t* name = ops.guildOnlineName(i); ++i)
            AddCandidate(&set, name, own);
    }
    // Friend events can call this often without changing any name. Stopping here spares the
    // listeners a broadcast of the same set.
    if (set == edit.completionSet)
        return;
    // Stored before the broadcast, because the message points into the stored set and a listener
    // may also ask for it through CtChatEditGetCompletionSet.
    edit.completionSet = std::move(set);
    UiMsgWhisperNames msg{edit.completionSet.data(), static_cast<uint32_t>(edit.completionSet.size())};
    ops.broadcast(UI_MSG_WHISPER_NAMES, &msg);
}

}  // namespace

void CtChatEditClear() {
    Edit() = EditState{};
}

// Changes made while not ready were not collected, so the set is rebuilt at once.
void CtChatEditSetReady() {
    Edit().ready = true;
    Rebuild();
}

// The completion set stays as it was; it just stops being rebuilt.
void CtChatEditClearReady() {
    Edit().ready = false;
}

void CtChatEditAddHistory(const char16_t* text) {
    ASSERT(text && text[0]);
    EditState& edit = Edit();
    // Compares with the line under the cursor, not the newest one, so sending a recalled line
    // unchanged adds no copy and leaves the cursor there.
    if (edit.cursor < edit.history.size() && edit.history[edit.cursor] == text)
        return;
    if (edit.history.size() >= CHAT_HISTORY_LINES)
        edit.history.erase(edit.history.begin());
    edit.history.emplace_back(text);
    // The cursor lands on the new line, not past it. With lines a, b and a new c it is 2, so
    // Previous would give b; after CtChatEditHistoryReset it is 3 and Previous gives c.
    edit.cursor = static_cast<uint32_t>(edit.history.size()) - 1;
}

const char16_t* CtChatEditHistoryPrevious() {
    EditState& edit = Edit();
    if (edit.history.empty())
        return nullptr;
    // At the oldest line the cursor stays, so further calls return that line again.
    if (edit.cursor > 0)
        --edit.cursor;
    return edit.history[edit.cursor].c_str();
}

const char16_t* CtChatEditHistoryNext() {
    EditState& edit = Edit();
    // May step one past the newest line, where null is returned, but no further.
    if (edit.cursor < edit.history.size())
        ++edit.cursor;
    return edit.cursor < edit.history.size() ? edit.history[edit.cursor].c_str() : nullptr;
}

void CtChatEditHistoryReset() {
    Edit().cursor = static_cast<uint32_t>(Edit().history.size());
}

void CtChatEditGetFragments(CtChatFragments* out) {
    const EditState& edit = Edit();
    *out = {edit.fragmentMessage.c_str(), edit.fragmentMessageFocus, edit.fragmentWhisperName.c_str(),
            edit.fragmentWhisperNameFocus};
}

void CtChatEditSetFragment(const char16_t* message, uint32_t messageFocus, const char16_t* whisperName,
                           uint32_t whisperNameFocus) {
    EditState& edit = Edit();
    // Null is stored as empty text, since a string cannot be assigned from a null pointer.
    edit.fragmentMessage = message ? message : u"";
    edit.fragmentMessageFocus = messageFocus;
    edit.fragmentWhisperName = whisperName ? whisperName : u"";
    edit.fragmentWhisperNameFocus = whisperNameFocus;
}

void CtChatEditAddWhisperName(const char16_t* name) {
    EditState& edit = Edit();
    if (!edit.ready || !name)
        return;
    // A repeated name is taken out and added again at the end, which keeps the list in order of
    // last use. Dropping the front when the list is full therefore loses the name unused for
    // longest.
    auto found = std::find(edit.whisperNames.begin(), edit.whisperNames.end(), name);
    if (found != edit.whisperNames.end())
        edit.whisperNames.erase(found);
    else if (edit.whisperNames.size() >= CHAT_WHISPER_NAMES)
        edit.whisperNames.erase(edit.whisperNames.begin());
    edit.whisperNames.emplace_back(name);
    Rebuild();
}

uint32_t CtChatEditGetCompletionSet(CTextWords* out) {
    const std::vector<char16_t>& set = Edit().completionSet;
    out->Assign(set.data(), static_cast<uint32_t>(set.size()));
    return static_cast<uint32_t>(set.size());
}

const char16_t* CtChatEditGetLastWhisperName() {
    const EditState& edit = Edit();
    return edit.whisperNames.empty() ? nullptr : edit.whisperNames.back().c_str();
}

void CtChatEditRefresh() {
    Rebuild();
}
