#include "Mission/Chat/CtFilter.h"

#include <vector>

#include "Base/Os/Assert.h"
#include "Base/Os/OsAnsi.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Base/Services/Profile.h"
#include "Mission/Chat/CtContext.h"
#include "Net/Const/ConstFilterChat.h"

namespace {

// A word list: entries of a mode unit ('w' whole words, 'a' anywhere), the word and its
// zero, then one more zero.
using WordList = std::vector<char16_t>;

constexpr char16_t MODE_WORD = u'w';
constexpr char16_t MODE_ANYWHERE = u'a';
constexpr char16_t CENSOR_UNIT = u'-';
constexpr char16_t SECTION[] = u"ChatFilter";
constexpr char16_t USER_FILE[] = u"ChatFilter.ini";

struct ListPair {
    WordList censor;
    WordList suppress;
    bool loaded = false;
};

struct FilterState {
    ListPair user;
    ListPair archive;
    uint64_t userBytes = 0;
    uint32_t lastCheckMs = 0;
};

FilterState& State() {
    static FilterState s_state;
    return s_state;
}

void EndList(WordList* list) {
    list->push_back(0);
}

// Parses a filter file into the two lists; false when it cannot be read.
bool ApplyFile(const char16_t* path, WordList* censor, WordList* suppress) {
    HProfile profile = ProfileCreate();
    if (!ProfileAddFile(profile, path)) {
        HandleClose(profile);
        return false;
    }
    HProfKeyEnum keys = ProfileKeyEnumCreate(profile, SECTION);
    while (const char16_t* key = ProfileKeyEnumNext(keys)) {
        const char16_t* action = ProfileGetString(profile, SECTION, key, u"Censor", 0);
        const char16_t* kind = ProfileGetString(profile, SECTION, key, u"", 1);
        WordList* list = nullptr;
        if (StrCmpI(action, u"Censor", UINT32_MAX) == 0)
            list = censor;
        else if (StrCmpI(action, u"Suppress", UINT32_MAX) == 0)
            list = suppress;
        // An empty word would match every text.
        if (!list || !*key)
            continue;
        list->push_back(StrCmpI(kind, u"Word", UINT32_MAX) == 0 ? MODE_WORD : MODE_ANYWHERE);
        list->insert(list->end(), key, key + StrLen(key) + 1);
    }
    HandleClose(keys);
    HandleClose(profile);
    return true;
}

void LoadPair(ListPair* pair, const char16_t* path, bool logFailure) {
    pair->censor.clear();
    pair->suppress.clear();
    if (!ApplyFile(path, &pair->censor, &pair->suppress) && logFailure)
        LogMsg(LOG_TYPE_PERF, u"ChatFilter: the archive's word list could not be read");
    EndList(&pair->censor);
    EndList(&pair->suppress);
    pair->loaded = true;
}

bool IsSeparator(char16_t ch) {
    switch (ch) {
        case 0:
        case u' ':
        case u'"':
        case u',':
        case u'-':
        case u'.':
        case u':':
        case u';':
        case u'<':
        case u'>': return true;
        default: return false;
    }
}

// Applies one list; 1 when a suppress word matched (the text is then empty).
uint32_t Match(char16_t* text, const WordList& list, bool suppress) {
    for (const char16_t* entry = list.data(); *entry;) {
        const char16_t mode = *entry;
        const char16_t* word = entry + 1;
        const uint32_t length = StrLen(word);
        entry = word + length + 1;
        char16_t* found = StrStrI(text, word);
        if (!found)
            continue;
        if (mode == MODE_WORD && ((found != text && !IsSeparator(found[-1])) || !IsSeparator(found[length])))
            continue;
        if (suppress) {
            text[0] = 0;
            return 1;
        }
        for (uint32_t i = 0; i < length; ++i)
            found[i] = CENSOR_UNIT;
    }
    return 0;
}

uint32_t ApplyPair(char16_t* text, const ListPair& pair) {
    if (Match(text, pair.suppress, true))
        return 1;
    return Match(text, pair.censor, false);
}

void CheckUserFile(FilterState* state) {
    const uint32_t now = TimeGetMs();
    if (state->user.loaded && now - state->lastCheckMs < CHAT_FILTER_CHECK_MS)
        return;
    state->lastCheckMs = now;
    char16_t path[MAX_PATH];
    CtOpsGet().userDataPath(path, MAX_PATH);
    const uint32_t length = StrLen(path);
    if (length + 1 + StrLen(USER_FILE) >= MAX_PATH)
        return;
    path[length] = u'\\';
    StrCopy(path + length + 1, USER_FILE, MAX_PATH - length - 1);
    OsFindData found{};
    OsFindHandle* find = OsFindFirstFile(path, &found);
    if (!find)
        return;
    OsFindClose(find);
    if (found.attributes & OS_FILE_ATTR_DIRECTORY)
        return;
    if (state->user.loaded && found.size <= state->userBytes)
        return;
    state->userBytes = found.size;
    LoadPair(&state->user, path, false);
}

}  // namespace

uint32_t CtFilterText(char16_t* text, uint32_t level) {
    ASSERT(text);
    FilterState* state = &State();
    ConstFilterChat(text, level);
    CheckUserFile(state);
    uint32_t result = 0;
    if (state->user.loaded)
        result = ApplyPair(text, state->user);
    if (level == 0)
        return result;
    if (!state->archive.loaded && CtOpsGet().filterArchiveReady()) {
        char16_t path[MAX_PATH];
        CtOpsGet().filterArchivePath(path, MAX_PATH);
        LoadPair(&state->archive, path, true);
    }
    if (!state->archive.loaded)
        return result;
    return ApplyPair(text, state->archive);
}

void CtFilterReset() {
    State() = FilterState{};
}
