// libFuzzer target for the chat and friend clients: sequences of message events (friend
// changes 38-40 and 44, whispers and notices 45-50) with arbitrary records of any length,
// message 261 with any slot, the player's calls (chat texts, history, whisper names,
// friends added, moved and removed), and the word filter over arbitrary filter files
// and texts at every level. Nothing may fail an assertion, read outside a record or a
// buffer, or leak; the friend table's counters always match its entries, and a
// suppressed text is empty.
#include "FuzzSupport.h"
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "FuzzGameRecord.h"
#include "FuzzText.h"
#include "Mission/Chat/CtApi.h"
#include "Mission/Chat/CtFilter.h"
#include "Mission/Friend/FriendApi.h"

namespace {

using fuzz_game_record::Input;

// Made once per process and reused by later inputs; an empty string means the folder does not
// exist yet.
std::string s_folder;        // the per-user data folder (system path)
std::u16string s_folderPath;  // as a program path
uint32_t s_flags = 0;
uint32_t s_level = 0;

void Broadcast(uint32_t, void* data) {
    // Reads what a receiver would, so that a record pointing at freed memory is caught.
    if (data) {
        // The volatile sink keeps the compiler from dropping the read, which only has to touch the
        // record's first byte.
        volatile uint8_t sink = *static_cast<const uint8_t*>(data);
        (void)sink;
    }
}
void Send(uint32_t, const void*) {}
void AccountChat(const char16_t* text) {
    // StrLen walks the text to its terminator, so a text without an end is read past its buffer
    // here.
    volatile uint32_t n = StrLen(text);
    (void)n;
}
void Events(bool) {}
uint32_t PrefFlag(uint32_t pref) {
    return (s_flags >> (pref % 32)) & 1;
}
uint32_t Level() {
    return s_level;
}
void Sound(uint32_t, uint32_t) {}
void Portal() {}
void DataPath(char16_t* out, uint32_t chars) {
    StrCopy(out, s_folderPath.c_str(), chars);
}
bool ArchiveReady() {
    return true;
}
void ArchivePath(char16_t* out, uint32_t chars) {
    StrCopy(out, (s_folderPath + u"\\archive.ini").c_str(), chars);
}
void Decode(const char16_t*, TextResultFunc, void*) {}
void FindFiles(const char16_t*, void (*)(const char16_t*, void*), void*) {}
// A name starting with P gives an id from 1 to 4 by its second unit: "Pb" gives 1 + (0x62 & 3) =
// 3, and "P" alone gives 1 from its terminator. An empty name fails the first test, so its second
// unit is not read.
uint32_t FindByName(const char16_t* name) {
    return name[0] == u'P' ? 1 + (name[1] & 3) : 0;
}
const char16_t* CodedName(uint32_t) {
    return TextEncode(8, TEXT_PARAM_LIT1, u"p", TEXT_PARAM_END);
}
bool PartyHas(uint32_t playerId) {
    return playerId & 1;
}
// The first two names carry a bracketed part and a leading space, and the third equals OwnName.
// From index 3 on the result is null.
const char16_t* PartyName(uint32_t index) {
    static const char16_t* const kNames[] = {u"Pa (x)", u" [g]", u"Pb"};
    return index < 3 ? kNames[index] : nullptr;
}
const char16_t* OwnName() {
    return u"Pb";
}
bool Partner(const char16_t* name) {
    return name[0] == u'T';
}
// An odd first key byte means the name is unknown. Otherwise up to 16 units are copied, with '?'
// for zero bytes so that the name does not end early. The terminator goes at index 16, or at the
// last unit of a shorter buffer: chars = 10 copies 9 units and ends at index 9. chars must be at
// least 1.
bool KeyName(const uint8_t key[16], char16_t* name, uint32_t chars) {
    if (key[0] & 1)
        return false;
    for (uint32_t i = 0; i + 1 < chars && i < 16; ++i)
        name[i] = key[i] ? key[i] : u'?';
    name[chars < 17 ? chars - 1 : 16] = 0;
    return true;
}

// Filled by position, so the order must follow the fields of CtOps; the entry between OwnName and
// Partner is left null.
const CtOps kOps = {
    Broadcast, Send, AccountChat, Events, PrefFlag, Level, Sound, Portal, DataPath, ArchiveReady, ArchivePath,
    Decode, FindFiles, FindByName, CodedName, PartyHas, PartyName, OwnName, nullptr, Partner, KeyName,
};

void ByName(const char16_t*, const char16_t*, uint32_t) {}
void ByGuid(const uint8_t*, const char16_t*, uint32_t) {}
void Rename(const uint8_t*, const char16_t*) {}
void Status(uint32_t) {}

// Broadcast and Events are shared with the chat table. CommCliChatAddCoded is not defined here, so
// the friend client's coded lines go to the program's own function.
const FriendOps kFriendOps = {Broadcast, ByName, ByGuid, Rename, Status, Events, CommCliChatAddCoded};

void MakeFolder() {
    if (!s_folder.empty())
        return;
    std::string pattern = FuzzTempPath("ks-chatfuzz-XXXXXX");
    // mkdtemp replaces the X's in place, so the pattern has to be a writable string and holds the
    // real path afterwards.
    if (!mkdtemp(pattern.data()))
        std::abort();
    s_folder = pattern;
    for (char c : s_folder)
        s_folderPath += c == '/' ? u'\\' : static_cast<char16_t>(c);
}

// A name from the input: a few short ones mostly, so that events meet the same entries.
std::u16string Name(Input* in) {
    const uint32_t b = in->Byte();
    // 6 is even, so b and b % 6 are both odd or both even, and just six names come out: A, Bx, C,
    // Dx, E and Fx. Names starting with P or T, which FindByName and Partner look for, need the
    // arbitrary branch below.
    if (b < 200)
        return std::u16string(1, static_cast<char16_t>(u'A' + b % 6)) + (b & 1 ? u"x" : u"");
    std::u16string name;
    for (uint32_t n = in->Count(24); n; --n)
        name += static_cast<char16_t>(in->Word16());
    return name;
}

// Copies at most 20 units, the 40 bytes of a name field, and writes no terminator. A shorter name
// ends at the zeros the record was filled with; a full one runs straight into the next field.
void PutName(uint8_t* at, const std::u16string& name) {
    memcpy(at, name.data(), std::min<size_t>(name.size(), 20) * 2);
}

// An event record: the fields of the known layouts biased toward the few names and
// small values, or arbitrary bytes of any length.
std::vector<uint8_t> Record(uint32_t msgId, Input* in) {
    const uint32_t mode = in->Byte();
    // 56 of the 256 mode values give raw bytes, from an empty record to one longer than the
    // largest layout below (2056 bytes).
    if (mode >= 200) {
        std::vector<uint8_t> bytes(in->Count(2100));
        for (uint8_t& b : bytes)
            b = static_cast<uint8_t>(in->Byte());
        return bytes;
    }
    auto word = [&](std::vector<uint8_t>* r, size_t at, uint32_t v) { memcpy(r->data() + at, &v, 4); };
    switch (msgId) {
        case FRIEND_EVENT_UPDATE: {  // result, category, guid, character name, friend name
            std::vector<uint8_t> r(104, 0);
            word(&r, 0, in->Byte() < 200 ? 0 : in->Byte());
            word(&r, 4, in->Byte() % 6);
            // Only the first guid byte varies, over four values, and the rename and status records
            // draw theirs the same way, so later events can hit an entry made earlier.
            r[8] = static_cast<uint8_t>(in->Byte() % 4);
            PutName(r.data() + 24, Name(in));
            PutName(r.data() + 64, Name(in));
            return r;
        }
        case FRIEND_EVENT_RENAME: {  // result, guid, name
            std::vector<uint8_t> r(60, 0);
            word(&r, 0, in->Byte() & 1);
            r[4] = static_cast<uint8_t>(in->Byte() % 4);
            PutName(r.data() + 20, Name(in));
            return r;
        }
        case FRIEND_EVENT_VALUE: {  // name, four values
            // 40 bytes of name and four words; only the first word comes from the input, the
            // others stay zero.
            std::vector<uint8_t> r(56, 0);
            PutName(r.data(), Name(in));
            word(&r, 40, in->Word());
            return r;
        }
        case FRIEND_EVENT_STATUS: {  // guid, friend name, character name, status
            std::vector<uint8_t> r(100, 0);
            r[0] = static_cast<uint8_t>(in->Byte() % 4);
            PutName(r.data() + 16, Name(in));
            PutName(r.data() + 56, Name(in));
            word(&r, 96, in->Byte() % 6);
            return r;
        }
        case 45: {  // u32, sender, text
            // The head is 4 bytes and a 40-byte sender; the text is appended behind it with no
            // terminator, so it is bounded by the record's length alone unless a zero unit was
            // drawn.
            std::vector<uint8_t> r(44, 0);
            PutName(r.data() + 4, Name(in));
            for (uint32_t n = in->Count(300); n; --n) {
                const uint32_t b = in->Byte();
                // One byte below 128 is a whole unit; a higher one is the low half and takes a
                // second byte: 0x90 then 0x21 gives 0x2190, stored as 90 21.
                const char16_t unit = b < 128 ? static_cast<char16_t>(b) : static_cast<char16_t>(b | in->Byte() << 8);
                r.push_back(static_cast<uint8_t>(unit));
                r.push_back(static_cast<uint8_t>(unit >> 8));
            }
            return r;
        }
        case 46: {  // code, value, two texts of 512 units
            // Two words and two texts of 1024 bytes make 2056. PutName fills at most 40 bytes of
            // each text, so the zeros behind it end it.
            std::vector<uint8_t> r(2056, 0);
            static const uint32_t kCodes[] = {2, 118, 123, 231, 36, 999};
            word(&r, 0, kCodes[in->Byte() % 6]);
            word(&r, 4, in->Word());
            PutName(r.data() + 8, Name(in));
            PutName(r.data() + 8 + 1024, Name(in));
            return r;
        }
        default: {
            std::vector<uint8_t> r(4 + in->Count(60), 0);
            word(&r, 0, in->Byte() % 40);
            for (size_t i = 4; i < r.size(); ++i)
                r[i] = static_cast<uint8_t>(in->Byte());
            return r;
        }
    }
}

void WriteFile(const char* name, Input* in) {
    std::vector<uint8_t> bytes;
    // Half of the files start with the UTF-16 little-endian byte order mark; the units below are
    // written low byte first to match.
    if (in->Byte() & 1) {
        bytes.push_back(0xFF);
        bytes.push_back(0xFE);
    }
    // Mostly lines of the filter's own shape, sometimes arbitrary units.
    static const char16_t* const kPieces[] = {u"[ChatFilter]\r\n", u"=", u",", u"Suppress", u"Censor", u"Word",
                                              u"\r\n", u"ab", u"b", u" ", u"[x]\r\n"};
    for (uint32_t n = in->Count(40); n; --n) {
        const uint32_t b = in->Byte();
        std::u16string piece = b < 220 ? std::u16string(kPieces[b % 11])
                                       : std::u16string(1, static_cast<char16_t>(in->Word16()));
        for (char16_t unit : piece) {
            bytes.push_back(static_cast<uint8_t>(unit));
            bytes.push_back(static_cast<uint8_t>(unit >> 8));
        }
    }
    const std::string path = s_folder + "/" + name;
    FILE* file = fopen(path.c_str(), "wb");
    if (!file)
        std::abort();
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
}

void Filter(Input* in) {
    // Mostly the letters and separators the files' words are made of.
    std::vector<uint8_t> raw(2 * in->Count(80));
    // The first draw picks the kind of unit: below 160 one of the seven listed characters, up to
    // 249 any unit below 256, and from 250 on any 16-bit unit.
    for (size_t i = 0; i < raw.size(); i += 2) {
        const uint32_t b = in->Byte();
        raw[i] = static_cast<uint8_t>(b < 160 ? "ab ,.!-"[b % 7] : in->Byte());
        raw[i + 1] = static_cast<uint8_t>(b < 250 ? 0 : in->Byte());
    }
    std::vector<char16_t> text = FuzzWideText(raw.data(), raw.size());
    const uint32_t result = CtFilterText(text.data(), in->Byte() % 5);
    // The filter works on the buffer in place, and a nonzero result must leave it empty. The
    // reverse is not required, since a text can be empty from the start.
    if (result && text[0])
        std::abort();
}

void Call(Input* in) {
    // Both names and a are drawn before the choice, even for calls that ignore them, so each
    // call's own bytes start after the same prefix.
    const std::u16string name = Name(in);
    const std::u16string other = Name(in);
    const uint32_t a = in->Byte();
    switch (in->Byte() % 14) {
        case 0: CommCliSendChat(name.c_str(), a); break;
        case 1: CommReset(); break;
        case 2: CommCliReset(); break;
        case 3:
            // Tests the first unit rather than the string's size: an arbitrary name may begin with
            // a zero unit, which makes it empty as a C string although its size is not zero.
            if (name.c_str()[0])
                CtChatEditAddHistory(name.c_str());
            CtChatEditHistoryPrevious();
            CtChatEditHistoryNext();
            break;
        case 4: CtChatEditAddWhisperName(name.c_str()); break;
        case 5: a & 1 ? CtChatEditSetReady() : CtChatEditClearReady(); break;
        case 6: a & 1 ? CtChatLogEnable() : CtChatLogDisable(); break;
        case 7:
            if (name.c_str()[0] && other.c_str()[0])
                FriendAdd(name.c_str(), other.c_str(), a % 7);
            break;
        // Ids stay in 0 to 7, so that calls often meet one of the first entries but may also name
        // one that does not exist.
        case 8: FriendSetCategory(a % 8, in->Byte() % 6); break;
        case 9: FriendRemove(a % 8); break;
        case 10: WriteFile(a & 1 ? "ChatFilter.ini" : "archive.ini", in); break;
        case 11: TimeAdvance(a * 16); break;
        case 12: CtChatLogAdd(TextEncode(100 + a, TEXT_PARAM_END), a % 16); break;
        default: {
            s_flags = in->Word();
            s_level = a % 5;
            CTextWords set;
            CtChatEditGetCompletionSet(&set);
            uint32_t position = a, type;
            uint64_t time;
            // The call moves position on by itself, so the empty body reads the log from entry a
            // until it reports no more.
            while (CtChatLogGetNext(&position, &type, &time)) {
            }
            break;
        }
    }
}

// The counters match the entries, and each entry is found again by its names.
void Check() {
    uint32_t counts[FRIEND_CATEGORIES] = {};
    uint32_t index = 0;
    while (const FriendEntry* entry = FriendIterate(&index)) {
        // The category is checked first because it indexes counts below. The id must lead back to
        // this very entry.
        if (entry->category >= FRIEND_CATEGORIES || FriendGetById(entry->friendId) != entry)
            std::abort();
        ++counts[entry->category];
        const FriendEntry* byName = FriendFindByFriendName(entry->friendName);
        const FriendEntry* byCharacter = FriendFindByCharacterName(entry->characterName);
        // Entries may share a name, so the lookup by friend name may return another entry as long
        // as its name is equal; the one by character name only has to find something.
        if (!byName || StrCmp(byName->friendName, entry->friendName, UINT32_MAX) != 0 || !byCharacter)
            std::abort();
    }
    for (uint32_t c = 0; c < FRIEND_CATEGORIES; ++c) {
        if (counts[c] != FriendCategoryCount(c))
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Must come before the unlinks, which would otherwise build paths in the root directory from
    // an empty s_folder. The unlinks remove what an earlier input wrote, so each input starts
    // without filter files; a missing file is no error.
    MakeFolder();
    unlink((s_folder + "/ChatFilter.ini").c_str());
    unlink((s_folder + "/archive.ini").c_str());
    CtSetOps(&kOps);
    FriendSetOps(&kFriendOps);
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropContextSet(context);
    // A fixed start time makes an input run the same way each time; it then moves by TimeAdvance
    // in Call.
    TimeSetRealTime(133000000000000000ull, 1000);
    TimeUseContextClock();
    CtFilterReset();
    CtChatInit();
    Input in{{data, size}};
    s_flags = in.Word();
    s_level = in.Byte() % 5;
    while (in.size) {
        // Each pass takes at least this byte, so the loop ends. Of its 256 values 100 give events,
        // 30 message 261, 40 the filter and 86 a call.
        const uint32_t pick = in.Byte();
        if (pick < 100) {
            static const uint32_t kEvents[] = {38, 39, 40, 44, 45, 46, 47, 48, 49, 50};
            const uint32_t msgId = kEvents[pick % 10];
            std::vector<uint8_t> record = Record(msgId, &in);
            // Both clients get every event, including ids meant for the other. The record is freed
            // at the end of this branch, so a client that kept a pointer into it is caught on a
            // later read. An empty record goes in as null with length 0.
            FriendOnGcEvent(msgId, record.empty() ? nullptr : record.data(), static_cast<uint32_t>(record.size()));
            CtChatOnGcEvent(msgId, record.empty() ? nullptr : record.data(), static_cast<uint32_t>(record.size()));
        } else if (pick < 130) {
            uint32_t record[2] = {261, in.Byte() < 200 ? in.Byte() % 20 : in.Word()};
            CommCliMsgDispatch(record, nullptr);
        } else if (pick < 170) {
            Filter(&in);
        } else {
            Call(&in);
        }
        // Checking after each step stops the run at the step that broke the table.
        Check();
        TextRecycleBuffers();
    }
    // The stores are emptied while their context and operations are still in place; the context is
    // destroyed only after the clock has left it, and the operation tables are withdrawn last.
    CtChatShutdown();
    FriendClear();
    CommCliReset();
    CtFilterReset();
    TimeUseSystemClock();
    PropContextSet(nullptr);
    PropContextDestroy(context);
    TextRecycleBuffers();
    FriendSetOps(nullptr);
    CtSetOps(nullptr);
    return 0;
}
