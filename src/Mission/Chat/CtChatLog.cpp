// The chat log, the incoming whispers and their senders, the notices of the connection
// layer, and the dump of the log into a numbered file.
#include <cerrno>
#include <cstring>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Base/Os/Assert.h"
#include "Base/Os/OsAnsi.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Char/Cli/AcctCliContext.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Mission/Chat/CtContext.h"
#include "Mission/Chat/CtFilter.h"
#include "Mission/Friend/FriendApi.h"
#include "Net/Cli/GcApi.h"
#include "Pref/PrIds.h"

namespace {

// Turns message events into chat lines and holds the log that the dump reads. CtChatOnGcEvent
// checks a record's size before any handler reads it, and the handlers rely on that check. A
// whisper is filtered, then either delivered or queued until CtChatLogEnable. Finished lines go
// out through CommCliChatAddCoded, while storage in the log is the separate call CtChatLogAdd. A
// dump walks the log with CtChatLogGetNext, has the joined text decoded and writes it in
// WriteDump, which may run later than the request.
constexpr uint32_t NAME_CHARS = GC_CHAR_NAME_CHARS;
// The largest whisper text kept (the connection layer's field).
constexpr uint32_t WHISPER_CHARS = 256;
constexpr uint32_t RESULT_CHARS = 512;

struct LogLine {
    uint32_t commType;
    uint64_t time;
    std::u16string text;
};

struct Whisper {
    std::u16string name;
    std::u16string text;
};

struct Sender {
    std::u16string name;
    uint32_t lastMs;
};

// The map holds iterators into senderOrder, so an entry must leave both together. A list is needed
// because its iterators survive when other entries move or go.
struct ChatLog {
    // The slot written next. Once the ring is full it is also the oldest line.
    uint32_t head = 0;
    uint32_t deliverWhispers = 0;
    std::unique_ptr<LogLine> lines[CHAT_LOG_LINES];
    // Senders by name, and in order of last use (oldest first).
    std::list<Sender> senderOrder;
    std::unordered_map<std::u16string, std::list<Sender>::iterator> senders;
    std::vector<Whisper> pending;
};

std::unique_ptr<ChatLog> s_log;

// Hiding flags of the comm types, PREF_FLAGS for none.
constexpr uint32_t kHidingFlags[COMM_TYPES] = {
    4, 9, PREF_FLAGS, 8, PREF_FLAGS, PREF_FLAGS, 6, PREF_FLAGS, PREF_FLAGS, 7, PREF_FLAGS, 9, 10, PREF_FLAGS, PREF_FLAGS,
};

void Line(uint32_t commType, const char16_t* coded) {
    CommCliChatAddCoded(commType, coded);
}

// A notice naming a path.
void PathLine(uint32_t textId, const char16_t* path) {
    char16_t literal[MAX_PATH];
    CtCopyLiteral(literal, MAX_PATH, path, MAX_PATH);
    Line(COMM_TYPE_NOTICE, TextEncode(textId, TEXT_PARAM_LIT1, literal, TEXT_PARAM_END));
}

// ---- Whispers ------------------------------------------------------------------------

bool KnownSender(const std::u16string& name) {
    const CtOps& ops = CtOpsGet();
    const uint32_t playerId = ops.playerFindByName(name.c_str());
    if (playerId && ops.partyHasPlayer(playerId))
        return true;
    const FriendEntry* entry = FriendFindByCharacterName(name.c_str());
    if (!entry)
        return false;
    if (entry->category == FRIEND_CATEGORY_FRIEND || entry->category == FRIEND_CATEGORY_KNOWN)
        return true;
    return entry->category == FRIEND_CATEGORY_TRADE && ops.tradeIsPartner && ops.tradeIsPartner(name.c_str());
}

void DropStaleSenders(ChatLog* log, uint32_t now) {
    // The list is ordered by last use, so the first sender still fresh ends the search.
    while (!log->senderOrder.empty()) {
        const Sender& oldest = log->senderOrder.front();
        // The signed difference stays right when the millisecond clock wraps: a last whisper at
        // 4294967000 and a now of 500 give 796 ms. An age of exactly 180000 already counts as
        // stale.
        if (static_cast<int32_t>(now - oldest.lastMs) < static_cast<int32_t>(CHAT_SENDER_KEEP_MS))
            break;
        // The map entry goes first, as its key is looked up through the list node that the next
        // line destroys.
        log->senders.erase(oldest.name);
        log->senderOrder.pop_front();
    }
}

void Deliver(ChatLog* log, const Whisper& whisper) {
    const CtOps& ops = CtOpsGet();
    // Tested at delivery, so a queued whisper is judged by the preference in force when it is
    // finally shown. A refused one makes no sound and adds no name for completion.
    if (ops.prefFlag(CHAT_PREF_FLAG_KNOWN_WHISPERS) && !KnownSender(whisper.name))
        return;
    const uint32_t now = TimeGetMs();
    DropStaleSenders(log, now);
    auto found = log->senders.find(whisper.name);
    // The sound plays for a sender not heard from lately; further whispers within the keep time
    // arrive silently.
    if (found == log->senders.end()) {
        log->senderOrder.push_back({whisper.name, now});
        found = log->senders.emplace(whisper.name, std::prev(log->senderOrder.end())).first;
        ops.playSound(CHAT_SOUND_WHISPER_FILE_ID, CHAT_SOUND_WHISPER_FLAGS);
    }
    found->second->lastMs = now;
    // Moves the node to the end without copying it, so the iterator held in the map stays valid
    // and the order by last use is kept.
    log->senderOrder.splice(log->senderOrder.end(), log->senderOrder, found->second);
    CtChatEditAddWhisperName(whisper.name.c_str());
    Line(COMM_TYPE_WHISPER, TextEncode(CHAT_TEXT_WHISPER, TEXT_PARAM_LIT1, whisper.name.c_str(), TEXT_PARAM_LIT2,
                                       whisper.text.c_str(), TEXT_PARAM_END));
}

void OnWhisper(const uint8_t* record, uint32_t bytes) {
    if (!s_log)
        return;
    char16_t name[NAME_CHARS + 1];
    char16_t text[WHISPER_CHARS + 1];
    // The record is a 4-byte word, NAME_CHARS units of name, then the text. The extra zero unit
    // ends a text that has no terminator, and an odd last byte is left out: 501 bytes after the
    // word give 251 units, of which 250 are copied. The size check in MinBytes keeps these
    // subtractions from going below zero.
    std::vector<char16_t> units((bytes - 4) / 2 + 1, 0);
    memcpy(units.data(), record + 4, bytes - 4 - (bytes - 4) % 2);
    CtCopyLiteral(name, NAME_CHARS + 1, units.data(), NAME_CHARS);
    CtCopyLiteral(text, WHISPER_CHARS + 1, units.data() + NAME_CHARS, static_cast<uint32_t>(units.size()) - NAME_CHARS);
    // The name is only tested: the whisper keeps it unfiltered.
    char16_t filteredName[NAME_CHARS + 1];
    StrCopy(filteredName, name, NAME_CHARS + 1);
    const uint32_t level = CtOpsGet().filterLevel();
    CtFilterText(filteredName, level);
    CtFilterText(text, level);
    // A record of the smallest size passes the size check with no text at all and ends here, as
    // does a whisper whose name or text is empty after filtering.
    if (!filteredName[0] || !text[0])
        return;
    Whisper whisper{name, text};
    if (s_log->deliverWhispers)
        Deliver(s_log.get(), whisper);
    else
        s_log->pending.push_back(std::move(whisper));
}

// ---- Notices -------------------------------------------------------------------------

void OnResult(const uint8_t* record) {
    GcMessage46Record rec;
    // Copied out because the record is a plain byte pointer with no promise of alignment.
    memcpy(&rec, record, sizeof(rec));
    char16_t text1[RESULT_CHARS];
    char16_t text2[RESULT_CHARS];
    CtCopyLiteral(text1, RESULT_CHARS, rec.text1, RESULT_CHARS);
    CtCopyLiteral(text2, RESULT_CHARS, rec.text2, RESULT_CHARS);
    uint32_t code = rec.a;
    if (code == CHAT_CODE_WHISPER_REFUSED) {
        Line(COMM_TYPE_NOTICE, TextEncode(CHAT_TEXT_WHISPER_REFUSED, TEXT_PARAM_LIT1, text1, TEXT_PARAM_END));
        // A refusal gives two notices: the refusal with the name, then the line of the sent
        // result. Code 118 becomes 2, so the name also joins the recent whisper names.
        code = CHAT_CODE_WHISPER_SENT;
    }
    switch (code) {
        case CHAT_CODE_WHISPER_SENT: CtChatEditAddWhisperName(text1); break;
        // Returns instead of breaking, so this code shows no notice; the promotion code below does
        // both.
        case CHAT_CODE_PORTAL_LOGIN: CtOpsGet().portalLogin(); return;
        case CHAT_CODE_PROMOTION: {
            AcctUiPromotionWarning msg{0, 0, 1};
            CtOpsGet().broadcast(UI_MSG_ACCOUNT_PROMOTION_WARNING, &msg);
            break;
        }
        default: break;
    }
    Line(COMM_TYPE_NOTICE, TextEncode(CtResultText(code), TEXT_PARAM_NUM1, rec.b, TEXT_PARAM_LIT1, text1,
                                      TEXT_PARAM_LIT2, text2, TEXT_PARAM_END));
}

void OnNamed(const uint8_t* record, uint32_t bytes) {
    uint32_t code;
    memcpy(&code, record, 4);
    char16_t units[NAME_CHARS];
    // The name is taken from the end of the record, so bytes between the code and the name are
    // ignored. The smallest size allowed keeps the two from overlapping.
    memcpy(units, record + bytes - sizeof(units), sizeof(units));
    char16_t name[NAME_CHARS + 1];
    CtCopyLiteral(name, NAME_CHARS + 1, units, NAME_CHARS);
    const uint32_t textId = code == 0 ? CHAT_TEXT_NAMED : CtResultText(code);
    Line(COMM_TYPE_NOTICE, TextEncode(textId, TEXT_PARAM_LIT1, name, TEXT_PARAM_END));
}

// The smallest record of each event this module reads.
uint32_t MinBytes(uint32_t msgId) {
    switch (msgId) {
        case CHAT_EVENT_WHISPER: return 4 + 2 * NAME_CHARS;
        case CHAT_EVENT_RESULT: return sizeof(GcMessage46Record);
        case CHAT_EVENT_FRIEND_ADDED: return 16;
        case CHAT_EVENT_NAMED: return 4 + 2 * NAME_CHARS;
        case CHAT_EVENT_ALERT:
        case CHAT_EVENT_COUNT: return 4;
        // Zero means no size check, so a handler for such an event must not touch the record.
        default: return 0;
    }
}

// ---- Dumps ---------------------------------------------------------------------------

constexpr uint32_t DUMP_NUMBERS = 1000;
constexpr char16_t DUMP_FOLDER[] = u"\\ChatDumps";

struct DumpNumbers {
    // Number 0 starts out used and is therefore never given to a file. It also absorbs names whose
    // three characters hold no leading digit.
    bool used[DUMP_NUMBERS] = {true};
    uint32_t largest = 0;
};

void MarkDump(const char16_t* path, void* param) {
    auto* numbers = static_cast<DumpNumbers*>(param);
    const char16_t* name = PathFindFileName(path);
    const char16_t* extension = PathFindExtension(name);
    // Without three characters before the extension the loop below would read ahead of the name.
    if (extension - name < 3)
        return;
    uint32_t number = 0;
    // Reads the three characters before the extension and stops at the first that is no digit:
    // "ks042.txt" gives 42, "ks12a.txt" gives 12. Three digits reach at most 999, which stays
    // inside the array.
    for (const char16_t* at = extension - 3; at < extension && *at >= u'0' && *at <= u'9'; ++at)
        number = number * 10 + (*at - u'0');
    numbers->used[number] = true;
    if (number > numbers->largest)
        numbers->largest = number;
}

// The number of the next dump, DUMP_NUMBERS when none is free.
uint32_t NextNumber(const DumpNumbers& numbers) {
    // New dumps go after the highest number, so gaps left by deleted files are used once 999 is
    // taken. Files 1, 2 and 5 lead to 6; with 999 present and 3 free, the result is 3.
    if (numbers.largest + 1 < DUMP_NUMBERS)
        return numbers.largest + 1;
    for (uint32_t n = 1; n < DUMP_NUMBERS; ++n) {
        if (!numbers.used[n])
            return n;
    }
    return DUMP_NUMBERS;
}

// Has the shape of a text result function, so the folder is asked for here and not when the dump
// was requested.
void WriteDump(void*, const char16_t* text) {
    char16_t folder[MAX_PATH];
    CtOpsGet().userDataPath(folder, MAX_PATH);
    const uint32_t length = StrLen(folder);
    // Room for the folder, '\', "ksNNN.txt" and the wildcard's terminator.
    if (length + StrLen(DUMP_FOLDER) + 11 >= MAX_PATH)
        return;
    StrCopy(folder + length, DUMP_FOLDER, MAX_PATH - length);
    if (PathCreateDirectoryTree(folder, PATH_TREE_ALL))
        return;
    char16_t path[MAX_PATH];
    StrPrintf(path, MAX_PATH, u"%s\\ks???.txt", folder);
    DumpNumbers numbers;
    CtOpsGet().findFiles(path, MarkDump, &numbers);

    std::vector<char16_t> units;
    units.reserve(1000);
    // Each line feed gets a carriage return before it, and the closing zero is copied as well:
    // "a", line feed, "b" becomes 5 units, or 10 bytes in the file.
    for (const char16_t* at = text;; ++at) {
        if (*at == u'\n')
            units.push_back(u'\r');
        units.push_back(*at);
        if (!*at)
            break;
    }
    // Each failed try marks its number as used, so the search moves on and ends at DUMP_NUMBERS at
    // the latest.
    for (;;) {
        const uint32_t number = NextNumber(numbers);
        if (number >= DUMP_NUMBERS) {
            PathLine(CHAT_TEXT_DUMP_FULL, folder);
            return;
        }
        StrPrintf(path, MAX_PATH, u"%s\\ks%03u.txt", folder, number);
        std::vector<uint8_t> bytes(units.size() * 2);
        // Written low byte first by hand, so the file's byte order does not depend on the machine.
        for (size_t i = 0; i < units.size(); ++i) {
            bytes[2 * i] = static_cast<uint8_t>(units[i]);
            bytes[2 * i + 1] = static_cast<uint8_t>(units[i] >> 8);
        }
        // Made new, never over a name that appeared since the listing.
        if (OsWriteFileWhole(path, bytes.data(), bytes.size(), false))
            break;
        // Just an existing file is worth another number. Any other error would likely meet the
        // next name too, so it ends the dump.
        if (errno != EEXIST) {
            LogMsg(LOG_TYPE_ERROR, u"ChatLog: the dump '%s' could not be written", path);
            return;
        }
        numbers.used[number] = true;
        if (number > numbers.largest)
            numbers.largest = number;
    }
    PathLine(CHAT_TEXT_DUMP_WRITTEN, path);
}

void ClearLog() {
    s_log.reset();
}

}  // namespace

void CtChatInit() {
    // One registration while the log lives: a second start must not show every event twice.
    if (!s_log) {
        s_log = std::make_unique<ChatLog>();
        CtOpsGet().eventRegister(true);
    }
    CtChatEditClear();
    CtChatEditSetFragment(u"", 0, u"", 0);
}

void CtChatShutdown() {
    // Unregisters only when a log exists, which pairs it with the registration in CtChatInit and
    // makes a second shutdown harmless.
    if (s_log)
        CtOpsGet().eventRegister(false);
    ClearLog();
    CtChatEditClear();
}

void CtChatLogEnable() {
    if (!s_log)
        return;
    s_log->deliverWhispers = 1;
    // The queue is moved out first, so the loop walks a local list that stays intact if a listener
    // reached by Deliver leads to new whispers being queued.
    std::vector<Whisper> pending = std::move(s_log->pending);
    s_log->pending.clear();
    for (const Whisper& whisper : pending)
        Deliver(s_log.get(), whisper);
}

void CtChatLogDisable() {
    if (s_log)
        s_log->deliverWhispers = 0;
}

void CtChatLogAdd(const char16_t* codedText, uint32_t commType) {
    if (!s_log || commType == COMM_TYPE_FRIEND)
        return;
    // Replaces whatever the slot held, which frees the oldest line when the ring is full. Text
    // pointers returned by CtChatLogGetNext for that line end with it.
    s_log->lines[s_log->head].reset(new LogLine{commType, TimeGetFileTime(), codedText ? codedText : u""});
    s_log->head = (s_log->head + 1) % CHAT_LOG_LINES;
}

// Start with position 0. Positions count from the oldest slot, so an add between two calls shifts
// them by one and the walk would skip a line; finish it before the log grows.
const char16_t* CtChatLogGetNext(uint32_t* position, uint32_t* commType, uint64_t* time) {
    if (s_log) {
        for (uint32_t p = *position; p < CHAT_LOG_LINES; ++p) {
            // Slots never written are passed over. With three lines in slots 0 to 2 and head 3,
            // the first hit is p = 509, slot (3 + 509) % 512 = 0, and position becomes 510.
            const LogLine* line = s_log->lines[(s_log->head + p) % CHAT_LOG_LINES].get();
            if (!line)
                continue;
            *position = p + 1;
            *commType = line->commType;
            *time = line->time;
            return line->text.c_str();
        }
        *position = CHAT_LOG_LINES;
    }
    *commType = COMM_TYPES;
    *time = 0;
    return nullptr;
}

uint32_t CtChatLogChannelFlag(uint32_t commType) {
    ASSERT(commType < COMM_TYPES);
    return kHidingFlags[commType];
}

bool CtChatLogChannelHidden(uint32_t commType) {
    const uint32_t flag = CtChatLogChannelFlag(commType);
    // Types without a flag, such as notices, alerts and whispers, can never be hidden. Types 1 and
    // 11 share flag 9 and are hidden together.
    return flag != PREF_FLAGS && CtOpsGet().prefFlag(flag) != 0;
}

void CtChatLogDump() {
    if (!s_log)
        return;
    CTextWords buffer;
    uint32_t position = 0, commType;
    uint64_t time;
    while (const char16_t* text = CtChatLogGetNext(&position, &commType, &time)) {
        // CtChatLogAdd stores any type it is given, so the range is tested before the flag lookup,
        // which asserts on it. Text that is not well formed is left out, so it cannot spoil the
        // joined text.
        if ((commType < COMM_TYPES && CtChatLogChannelHidden(commType)) || !TextValidateCoded(text))
            continue;
        TextAppendCodedInto(&buffer, text);
        TextAppendIdInto(&buffer, CHAT_TEXT_LINE_BREAK);
        TextAppendIdInto(&buffer, CHAT_TEXT_LINE_BREAK);
    }
    // When every line was skipped there is nothing to decode, and no file is made.
    if (buffer.Count())
        CtOpsGet().decode(buffer.Ptr(), WriteDump, nullptr);
}

void CtChatOnGcEvent(uint32_t msgId, const void* data, uint32_t bytes) {
    const auto* record = static_cast<const uint8_t*>(data);
    const uint32_t min = MinBytes(msgId);
    if (min && (!record || bytes < min)) {
        LogMsgAnsi(LOG_TYPE_ERROR, "ChatLog: message event %u dropped: %u bytes", msgId, bytes);
        return;
    }
    // Stays 0 for events without a size check, whose record may be null.
    uint32_t word = 0;
    if (min >= 4)
        memcpy(&word, record, 4);
    switch (msgId) {
        case FRIEND_EVENT_UPDATE:
        case FRIEND_EVENT_STATUS: CtChatEditRefresh(); break;
        case CHAT_EVENT_WHISPER: OnWhisper(record, bytes); break;
        case CHAT_EVENT_RESULT: OnResult(record); break;
        case CHAT_EVENT_ALERT:
            if (word)
                Line(COMM_TYPE_ALERT, TextEncodeId(CHAT_TEXT_ALERT));
            break;
        case CHAT_EVENT_FRIEND_ADDED: {
            char16_t name[NAME_CHARS + 1] = {};
            char16_t units[NAME_CHARS + 1] = {};
            // When the key has no known name, no notice is shown.
            if (CtOpsGet().playerKeyName(record, units, NAME_CHARS + 1)) {
                CtCopyLiteral(name, NAME_CHARS + 1, units, NAME_CHARS);
                Line(COMM_TYPE_NOTICE, TextEncode(CHAT_TEXT_FRIEND_ADDED, TEXT_PARAM_LIT1, name, TEXT_PARAM_END));
            }
            break;
        }
        case CHAT_EVENT_NAMED: OnNamed(record, bytes); break;
        case CHAT_EVENT_COUNT:
            Line(COMM_TYPE_NOTICE, TextEncode(CHAT_TEXT_COUNT, TEXT_PARAM_NUM1, word, TEXT_PARAM_END));
            // The high count adds a second line after the first: 29 gives one notice, 30 gives
            // two.
            if (word >= CHAT_COUNT_HIGH)
                Line(COMM_TYPE_NOTICE, TextEncodeId(CHAT_TEXT_COUNT_HIGH));
            break;
        default: break;
    }
}
