/*
 * Connects the chat and friend clients to free functions that write what the clients do into one
 * journal and answer their questions from the static fields of ChatTest. SetUp resets that state,
 * installs both operation tables and only then resets the clients; TearDown undoes this. A test
 * sets the fields, posts an event with Whisper, Result, FriendUpdate or FriendStatus, or calls a
 * client directly, and then compares what Take and Sent return. The posting methods build a zeroed
 * record and pass it to Post, which hands it to both clients.
 */
#include "Mission/ChatTestSupport.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <utility>

#include "Base/Os/OsPath.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Time.h"
#include "Char/Cli/AcctCliContext.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Mission/Chat/CtFilter.h"
#include "Net/Cli/GcApi.h"
#include "Support/CodedText.h"
#include "Support/Journal.h"

// Static because the functions in the operation tables are free functions with no fixture object
// to reach. Values would outlive a test, so SetUp has to reset each of these fields.
std::map<uint32_t, uint32_t> ChatTest::s_prefFlags;
uint32_t ChatTest::s_filterLevel = 0;
bool ChatTest::s_archiveReady = false;
std::u16string ChatTest::s_dataPath;
std::u16string ChatTest::s_archivePath;
std::vector<std::u16string> ChatTest::s_partyNames;
std::u16string ChatTest::s_ownName;
std::u16string ChatTest::s_tradePartner;
void (*ChatTest::s_afterListing)() = nullptr;

namespace {

constexpr uint64_t kStartTime = 133000000000000000ull;
// Found by name but outside the party: PartyHasPlayer(50) is false as long as fewer than 50 party
// names are set.
constexpr uint32_t kStrangerId = 50;

std::vector<std::string> g_journal;
std::vector<std::vector<uint8_t>> g_sent;

void Line(const char* format, auto... args) {
    JournalLine(&g_journal, format, args...);
}

std::string Names(const UiMsgWhisperNames* msg) {
    std::string out;
    // The texts here are appended, not joined to a literal: gcc 12 at -O3 takes
    // `"," + std::string&&` for an overlapping copy (-Wrestrict, a false positive).
    for (uint32_t at = 0; at < msg->count; at += TextCodedWords(msg->units + at)) {
        if (!out.empty())
            out += ',';
        out += CodedText(msg->units + at);
    }
    return out;
}

void Broadcast(uint32_t msgId, void* data) {
    switch (msgId) {
        case UI_MSG_CHAT_LINE: {
            const auto* m = static_cast<const UiMsgChatLine*>(data);
            Line("line %u %s", m->commType, CodedText(m->codedText).c_str());
            break;
        }
        case UI_MSG_WHISPER_NAMES: Line("names %s", Names(static_cast<const UiMsgWhisperNames*>(data)).c_str()); break;
        case UI_MSG_ACCOUNT_PROMOTION_WARNING: {
            const auto* m = static_cast<const AcctUiPromotionWarning*>(data);
            Line("promotion %u %u %u", m->promotion, m->remaining, m->reserved);
            break;
        }
        case UI_MSG_FRIEND_ADDED: {
            const FriendEntry* e = static_cast<const UiMsgFriendAdded*>(data)->entry;
            Line("friend-added %u %u/%u %s", e->friendId, e->category, e->status, JournalAscii(e->friendName).c_str());
            break;
        }
        case UI_MSG_FRIEND_ERROR: Line("friend-error"); break;
        case UI_MSG_FRIEND_REMOVED: Line("friend-removed %u", static_cast<const UiMsgFriendRemoved*>(data)->friendId); break;
        case UI_MSG_FRIEND_NAME_RESULT: {
            const auto* m = static_cast<const UiMsgFriendNameResult*>(data);
            Line("friend-name %s %u", JournalAscii(m->name).c_str(), m->code);
            break;
        }
        case UI_MSG_FRIEND_CHANGED: {
            const auto* m = static_cast<const UiMsgFriendChanged*>(data);
            Line("friend-changed %u %u/%u from %u/%u", m->entry->friendId, m->entry->category, m->entry->status,
                 m->categoryBefore, m->statusBefore);
            break;
        }
        // Messages without a case of their own are still journaled, as a hex offset from
        // FRAME_UI_MSG, so an unexpected broadcast shows up in a test's comparison.
        default: Line("ui %X", msgId - FRAME_UI_MSG); break;
    }
}

void Send(uint32_t bytes, const void* record) {
    const auto* p = static_cast<const uint8_t*>(record);
    // The whole record is copied, so it stays readable after the caller's buffer is gone; the
    // journal gets only its id.
    g_sent.emplace_back(p, p + bytes);
    uint32_t id;
    // The id is the first four bytes, so a record must be at least that long. memcpy reads it
    // without assuming alignment.
    memcpy(&id, record, 4);
    Line("send %u", id);
}
void AccountChat(const char16_t* text) {
    Line("account %s", JournalAscii(text).c_str());
}
void Events(bool on) {
    Line("events %s", on ? "on" : "off");
}
uint32_t PrefFlag(uint32_t pref) {
    // A flag that was not set reads as 0, and find keeps the lookup from adding an entry to the
    // map.
    auto it = ChatTest::s_prefFlags.find(pref);
    return it == ChatTest::s_prefFlags.end() ? 0 : it->second;
}
uint32_t FilterLevel() {
    return ChatTest::s_filterLevel;
}
void Sound(uint32_t fileId, uint32_t flags) {
    Line("sound %u %u", fileId, flags);
}
void Portal() {
    Line("portal");
}
void DataPath(char16_t* out, uint32_t chars) {
    StrCopy(out, ChatTest::s_dataPath.c_str(), chars);
}
bool ArchiveReady() {
    return ChatTest::s_archiveReady;
}
void ArchivePath(char16_t* out, uint32_t chars) {
    StrCopy(out, ChatTest::s_archivePath.c_str(), chars);
}
// The display text: the readable coded text with its line breaks as line feeds.
void Decode(const char16_t* coded, TextResultFunc result, void* param) {
    std::string text = CodedText(coded, false);
    std::u16string wide;
    std::string lineBreak = "[";
    lineBreak += std::to_string(CHAT_TEXT_LINE_BREAK);
    lineBreak += ']';
    for (size_t at = 0; at < text.size();) {
        // A line break appears in the readable text as its code in brackets. If the code were 12,
        // "a[12]b" would become a, line feed, b.
        if (text.compare(at, lineBreak.size(), lineBreak) == 0) {
            wide += u'\n';
            at += lineBreak.size();
        } else {
            wide += static_cast<char16_t>(text[at++]);
        }
    }
    // The text is a local string, so the pointer is valid only until the callback returns.
    result(param, wide.c_str());
}
void FindFiles(const char16_t* pattern, void (*found)(const char16_t*, void*), void* param) {
    TArray<PathFindEntry> entries;
    PathFindFiles(&entries, pattern, PATH_FIND_FILES);
    // The entries are already collected here, so a file the hook creates is not reported in this
    // call.
    if (ChatTest::s_afterListing)
        ChatTest::s_afterListing();
    for (const PathFindEntry& entry : entries)
        found(entry.path, param);
}
// Party ids are positions counted from 1, leaving 0 for "not found". With the names A and B, "B"
// gives 2; of two equal names the first wins.
uint32_t PlayerFindByName(const char16_t* name) {
    for (size_t i = 0; i < ChatTest::s_partyNames.size(); ++i) {
        if (ChatTest::s_partyNames[i] == name)
            return static_cast<uint32_t>(i + 1);
    }
    return std::u16string(name) == u"Stranger" ? kStrangerId : 0;
}
const char16_t* PlayerCodedName(uint32_t playerId) {
    // Only the last decimal digit goes into the name: player 2 is P2, the stranger 50 is P0, and
    // player 12 would be P2 again.
    const std::u16string name = {u'P', static_cast<char16_t>(u'0' + playerId % 10)};
    return TextEncode(CHAT_TEXT_NAME, TEXT_PARAM_LIT1, name.c_str(), TEXT_PARAM_END);
}
bool PartyHasPlayer(uint32_t playerId) {
    return playerId >= 1 && playerId <= ChatTest::s_partyNames.size();
}
const char16_t* PartyPlayerName(uint32_t index) {
    // Counts from 0, unlike the player ids: index 0 is player 1. Past the last name it gives null.
    return index < ChatTest::s_partyNames.size() ? ChatTest::s_partyNames[index].c_str() : nullptr;
}
const char16_t* OwnName() {
    return ChatTest::s_ownName.empty() ? nullptr : ChatTest::s_ownName.c_str();
}
bool TradePartner(const char16_t* name) {
    // An empty field means there is no trade, so even an empty name does not match.
    return !ChatTest::s_tradePartner.empty() && ChatTest::s_tradePartner == name;
}
bool KeyName(const uint8_t key[16], char16_t* name, uint32_t chars) {
    // Only the first byte of the key decides; on a mismatch the name buffer is left untouched.
    if (key[0] != 7)
        return false;
    StrCopy(name, u"Keyed", chars);
    return true;
}

void ByName(const char16_t* characterName, const char16_t* friendName, uint32_t category) {
    Line("by-name %s %s %u", JournalAscii(characterName).c_str(), JournalAscii(friendName).c_str(), category);
}
void ByGuid(const uint8_t guid[16], const char16_t* friendName, uint32_t category) {
    // Byte 0 is enough to tell friends apart, since FriendUpdate and FriendStatus set only that
    // byte of the id.
    Line("by-guid %u %s %u", guid[0], JournalAscii(friendName).c_str(), category);
}
void Rename(const uint8_t guid[16], const char16_t* newName) {
    Line("rename %u %s", guid[0], JournalAscii(newName).c_str());
}
void Status(uint32_t status) {
    Line("status %u", status);
}

// The friend client's handler runs first, as its priority makes it.
void Post(uint32_t msgId, const void* record, uint32_t bytes) {
    FriendOnGcEvent(msgId, record, bytes);
    CtChatOnGcEvent(msgId, record, bytes);
}

void CopyName(char16_t* out, const std::u16string& name) {
    StrCopy(out, name.c_str(), GC_CHAR_NAME_CHARS);
}

}  // namespace

void ChatTest::SetUp() {
    g_journal.clear();
    g_sent.clear();
    s_prefFlags.clear();
    s_filterLevel = 0;
    s_archiveReady = false;
    s_dataPath = m_folder.Path();
    s_archivePath = m_folder.Sub(u"archive10.ini");
    s_partyNames.clear();
    s_ownName.clear();
    s_tradePartner.clear();
    s_afterListing = nullptr;
    // The entries are matched by position, so they must follow the member order of CtOps. DataPath
    // and ArchivePath have the same signature; swapping them would still compile.
    m_ops = {Broadcast,      Send,           AccountChat, Events,          PrefFlag,       FilterLevel,
             Sound,          Portal,         DataPath,    ArchiveReady,    ArchivePath,    Decode,
             FindFiles,      PlayerFindByName, PlayerCodedName, PartyHasPlayer, PartyPlayerName, OwnName,
             nullptr,        TradePartner,   KeyName};
    CtSetOps(&m_ops);
    // The last entry is the chat client's own function, so coded chat text from the friend client
    // goes through the real chat code. Broadcast and Events are shared by both tables and write to
    // the same journal.
    m_friendOps = {Broadcast, ByName, ByGuid, Rename, Status, Events, CommCliChatAddCoded};
    FriendSetOps(&m_friendOps);
    m_context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropContextSet(m_context);
    TimeSetRealTime(kStartTime, 1000);
    TimeUseContextClock();
    // These resets run with the tables, context and clock in place. The journal was cleared
    // earlier, so a line written by a reset would appear in the test's first Take.
    CtFilterReset();
    CommCliReset();
    FriendClear();
}

void ChatTest::TearDown() {
    // The clients shut down while their tables and the context are still installed; the tables go
    // last.
    CtChatShutdown();
    FriendClear();
    CommCliReset();
    CtFilterReset();
    TimeUseSystemClock();
    PropContextSet(nullptr);
    PropContextDestroy(m_context);
    FriendSetOps(nullptr);
    CtSetOps(nullptr);
}

std::vector<std::string> ChatTest::Take() {
    // The exchange leaves the journal empty, so a second call in a row returns nothing. Sent
    // drains its own list and does not affect this one.
    return std::exchange(g_journal, {});
}

std::vector<std::vector<uint8_t>> ChatTest::Sent() {
    return std::exchange(g_sent, {});
}

void ChatTest::Advance(uint32_t ms) {
    TimeAdvance(ms);
}

void ChatTest::WriteUtf16(const char16_t* name, const std::u16string& text) {
    // Binary mode keeps the bytes as written, without line-end translation, and an existing file
    // is replaced.
    std::ofstream out(m_folder.SysSub(U8(name)), std::ios::binary | std::ios::trunc);
    const std::u16string all = u"\uFEFF" + text;
    for (char16_t unit : all) {
        // Low byte first: the mark U+FEFF becomes FF FE, and "A" becomes 41 00.
        out.put(static_cast<char>(unit & 0xFF));
        out.put(static_cast<char>(unit >> 8));
    }
}

void ChatTest::Whisper(const std::u16string& name, const std::u16string& text) {
    // The layout is two units left zero, a name field of fixed width, then the text and its
    // terminator. The zero fill supplies the terminator, and the record's size grows with the
    // text: 5 letters take 2 + GC_CHAR_NAME_CHARS + 6 units, at two bytes each.
    std::vector<char16_t> units(2 + GC_CHAR_NAME_CHARS + text.size() + 1, 0);
    CopyName(units.data() + 2, name);
    std::copy(text.begin(), text.end(), units.begin() + 2 + GC_CHAR_NAME_CHARS);
    Post(CHAT_EVENT_WHISPER, units.data(), static_cast<uint32_t>(units.size() * 2));
}

void ChatTest::Result(uint32_t code, uint32_t value, const std::u16string& text1, const std::u16string& text2) {
    GcMessage46Record rec{};
    rec.a = code;
    rec.b = value;
    StrCopy(rec.text1, text1.c_str(), 512);
    StrCopy(rec.text2, text2.c_str(), 512);
    // The full record is posted however short the texts are, unlike the whisper's.
    Post(CHAT_EVENT_RESULT, &rec, sizeof(rec));
}

void ChatTest::FriendUpdate(uint32_t result, uint32_t category, uint8_t guidByte,
                            const std::u16string& characterName, const std::u16string& friendName) {
    GcFriendUpdateRecord rec{};
    rec.result = result;
    rec.state = category;
    rec.friendId[0] = guidByte;
    CopyName(rec.characterName, characterName);
    CopyName(rec.friendName, friendName);
    Post(FRIEND_EVENT_UPDATE, &rec, sizeof(rec));
}

void ChatTest::FriendStatus(uint8_t guidByte, const std::u16string& friendName, const std::u16string& characterName,
                            uint32_t status) {
    GcMessage44Record rec{};
    rec.id[0] = guidByte;
    // The friend name comes first here, while FriendUpdate takes the character name first. Both
    // are plain strings, so a swapped call still compiles.
    CopyName(rec.name1, friendName);
    CopyName(rec.name2, characterName);
    rec.value = status;
    Post(FRIEND_EVENT_STATUS, &rec, sizeof(rec));
}
