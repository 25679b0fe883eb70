#include "Pref/PrData.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Services/Profile.h"
#include "Const/ConstApi.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Event/EvtOs.h"
#include "Param/Param.h"
#include "Pref/PrApi.h"
#include "Pref/PrefTestSupport.h"
#include "Support/Fatal.h"
#include "Support/LogCapture.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace PrefDataTests_cpp {

namespace {

using Bytes = std::vector<uint8_t>;

// Blobs written byte by byte, as an older (or this) client would have.
struct Blob {
    Bytes b;
    explicit Blob(uint32_t version) { U16(version); }
    Blob& U8(uint32_t v) {
        b.push_back(uint8_t(v));
        return *this;
    }
    Blob& U16(uint32_t v) { return U8(v).U8(v >> 8); }
    Blob& Raw(const Bytes& bytes) {
        b.insert(b.end(), bytes.begin(), bytes.end());
        return *this;
    }
    // A section with its 16-bit length.
    Blob& Section(char tag, const Bytes& payload) { return U8(tag).U16(uint32_t(payload.size())).Raw(payload); }
};

// n bytes of a bit array with the given bits set.
Bytes Bits(uint32_t n, std::initializer_list<uint32_t> keys) {
    Bytes bits(n);
    for (uint32_t key : keys)
        bits[key / 8] |= uint8_t(1u << (key % 8));
    return bits;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Bits least significant first, as the value stream packs them.
struct BitPack {
    Bytes bytes;
    uint32_t bit = 0;
    void Put(uint32_t count, uint32_t value) {
        for (uint32_t i = 0; i < count; ++i, ++bit) {
            if (bit % 8 == 0)
                bytes.push_back(0);
            bytes.back() |= uint8_t(((value >> i) & 1) << (bit % 8));
        }
    }
};

// The sections of a current blob by tag (payloads).
std::map<char, Bytes> Sections(const Bytes& blob) {
    std::map<char, Bytes> out;
    for (size_t at = 2; at + 3 <= blob.size();) {
        size_t length = blob[at + 1] | blob[at + 2] << 8;
        out[char(blob[at])] = Bytes(blob.begin() + at + 3, blob.begin() + at + 3 + length);
        at += 3 + length;
    }
    return out;
}

// The account flag keys and those whose default is set, from the definition table.
const std::vector<uint32_t> kAcctFlagKeys = {72, 73, 17, 16, 31, 35, 18, 19, 20, 21, 22, 48, 76, 9,  5,  3,  47,
                                             38, 37, 63, 64, 65, 66, 67, 68, 69, 70, 71, 30, 79, 53, 54, 55, 56,
                                             57, 52, 4,  77, 43, 42, 50, 60, 75, 14, 78, 25, 26, 27, 28, 8,  41,
                                             74, 88, 94, 95, 96, 97, 98, 99, 100, 101};
const std::vector<uint32_t> kAcctFlagsOn = {76, 9, 3, 47, 4, 77, 60, 75, 14, 25, 26, 27, 28, 74, 88};
// Keys of the account windows hidden by default.
const std::vector<uint32_t> kHiddenAcctWindowKeys = {
    68, 69, 70, 31, 17, 39, 81, 32, 33, 93, 89, 34, 42, 35, 46, 36, 91, 51, 65, 85, 30, 16, 84, 86, 87,
    88, 79, 37, 64, 38, 92, 52, 83, 71, 72, 73, 74, 75, 40, 67, 43, 95, 96, 97, 98, 99, 100, 101, 102};

Bytes KeyBitsOf(uint32_t n, const std::vector<uint32_t>& keys) {
    Bytes bits(n);
    for (uint32_t key : keys)
        bits[key / 8] |= uint8_t(1u << (key % 8));
    return bits;
}

TEST_F(PrefTest, FreshAccountBlobIsExactAndReadsBack) {
    Initialize();
    Bytes blob = PrefAccountBlob();

    // Values of the account in key order: 24, 25, 26, 27 (coded), 29..32, 33, 40.
    BitPack values;
    for (auto [sizeClass, bits, value] : std::vector<std::tuple<uint32_t, uint32_t, uint32_t>>{
             {0, 4, 2}, {0, 4, 0}, {0, 4, 2}, {0, 4, 0}, {1, 8, 18}, {0, 4, 7}, {1, 8, 18}, {0, 4, 7}, {0, 4, 0},
             {0, 4, 0}}) {
        values.Put(2, sizeClass);
        values.Put(bits, value);
    }
    Bytes windows;
    for (size_t i = 0; i < kHiddenAcctWindowKeys.size(); ++i)
        windows.insert(windows.end(), {0x60, 0, 0, 0, 0});
    ASSERT_EQ(kHiddenAcctWindowKeys.size(), 49u);
    Blob expected(8);
    expected.Section('f', Cat({{16}, KeyBitsOf(16, kAcctFlagKeys), KeyBitsOf(16, kAcctFlagsOn)}))
        .Section('K', {0, 0})
        .Section('s', {1, 0, 0})
        .Section('v', Cat({{8}, Bits(8, {24, 25, 26, 27, 29, 30, 31, 32, 33, 40}), values.bytes}))
        .Section('w', Cat({{16}, KeyBitsOf(16, kHiddenAcctWindowKeys), windows}));
    EXPECT_EQ(blob, expected.b);

    // Read back, the hidden windows lose the placement flag, which is not stored.
    Run([&] { PrefSetAccountData(uint32_t(blob.size()), blob.data()); });
    PrefWindow window;
    PrefGetWindow(60, &window);
    EXPECT_EQ(window.flags, 0u);
    PrefGetWindow(0, &window);
    EXPECT_EQ(window.flags, 3u);
    EXPECT_TRUE(Sent().empty());  // loading schedules no save
}

TEST_F(PrefTest, OnlyKeyBindingsThatDifferFromTheDefaultAreWritten) {
    Initialize();
    uint32_t keys[KEYS];
    std::memcpy(keys, ConstKeyGetDefaultMap(), sizeof(keys));
    uint32_t original = keys[5];
    keys[5] = 300;
    Run([&] { PrefSetKeys(KEYS, keys); });
    EXPECT_EQ(Sections(PrefAccountBlob())['K'], (Bytes{1, 0, 5, 0, 0x2C, 0x01}));
    keys[5] = original;
    Run([&] { PrefSetKeys(KEYS, keys); });
    EXPECT_EQ(Sections(PrefAccountBlob())['K'], (Bytes{0, 0}));
    // A blob's binding is read back; an index past KEYS ends the parse, keeping the first.
    Run([] {
        PrefLoad(PREF_LOCATION_ACCT, Blob(8).Section('K', {2, 0, 7, 0, 200, 0, 117, 0, 1, 0}).b);
    });
    EXPECT_EQ(PrefGetKeys()[7], 200u);
    uint32_t remap[KEYS];
    FrameGetKeyRemapTable(KEYS, remap);
    EXPECT_EQ(remap[7], 200u);
    // A stored entry that is neither the key itself, 116 nor an action keeps the default.
    CLogCapture log;
    Run([] {
        PrefLoad(PREF_LOCATION_ACCT,
                 Blob(8).Section('K', {4, 0, 7, 0, 9, 0, 8, 0, 8, 0, 9, 0, 116, 0, 10, 0, 0x2A, 0x01}).b);
    });
    EXPECT_EQ(PrefGetKeys()[7], ConstKeyGetDefaultMap()[7]);
    EXPECT_EQ(PrefGetKeys()[8], 8u);
    EXPECT_EQ(PrefGetKeys()[9], 116u);
    EXPECT_EQ(PrefGetKeys()[10], ConstKeyGetDefaultMap()[10]);
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR),
              (std::vector<std::string>{"Pref: stored key 7 acts as 9, which is no key or action; default kept",
                                        "Pref: stored key 10 acts as 298, which is no key or action; default kept"}));
}

TEST_F(PrefTest, ValuesTakeTheSmallestSizeClassOfTheirStoredForm) {
    Initialize();
    Run([] {
        PrefSetValue(PREF_VALUE_SKILL_LIST_SORT_METHOD, 3);
        PrefSetValue(PREF_VALUE_VOTE, 200);
        PrefSetValue(PREF_VALUE_DISTRICT_LAST_VISITED_LANGUAGE, 40000);
    });
    Bytes v = Sections(PrefAccountBlob())['v'];
    BitPack expected;
    for (auto [sizeClass, bits, value] : std::vector<std::tuple<uint32_t, uint32_t, uint32_t>>{
             {0, 4, 2}, {0, 4, 7}, {0, 4, 2}, {0, 4, 0}, {3, 32, 40000}, {0, 4, 7}, {1, 8, 18}, {0, 4, 7},
             {2, 16, 200}, {0, 4, 0}}) {
        expected.Put(2, sizeClass);
        expected.Put(bits, value);
    }
    EXPECT_EQ(Bytes(v.begin() + 9, v.end()), expected.bytes);
    // Read back: code 7 is the value 3, an unknown code 9 the table's first value.
    Run([&] {
        PrefStoreValue(PREF_VALUE_SKILL_LIST_SORT_METHOD, 0, false);
        PrefStoreValue(PREF_VALUE_VOTE, 0, false);
        PrefLoad(PREF_LOCATION_ACCT, Blob(8).Section('v', v).b);
    });
    EXPECT_EQ(PrefGetValue(PREF_VALUE_SKILL_LIST_SORT_METHOD), 3u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_VOTE), 200u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_DISTRICT_LAST_VISITED_LANGUAGE), 40000u);
    BitPack nine;
    nine.Put(2, 0);
    nine.Put(4, 9);
    Run([&] { PrefLoad(PREF_LOCATION_ACCT, Blob(8).Section('v', Cat({{4}, Bits(4, {25}), nine.bytes})).b); });
    EXPECT_EQ(PrefGetValue(PREF_VALUE_SKILL_LIST_SORT_METHOD), 0u);
}

TEST_F(PrefTest, WindowsPackNarrowOrWideAndReadBack) {
    struct Case {
        const char* name;
        PrefWindow window;
        Bytes packed;
    };
    const Case cases[] = {
        {"left anchor, narrow", {PREF_WINDOW_SHOWN | PREF_WINDOW_ANCHOR_LEFT, 10, 0, 110, 0}, {0x63, 10, 100, 0, 0}},
        {"left anchor, wide", {PREF_WINDOW_SHOWN | PREF_WINDOW_ANCHOR_LEFT, 10, 0, 400, 0},
         {0x43, 10, 0, 0x86, 0x01, 0, 0}},
        {"right and top anchors, toggled",
         {PREF_WINDOW_ANCHOR_RIGHT | PREF_WINDOW_ANCHOR_TOP | PREF_WINDOW_TOGGLED, 300, 50, 100, 20},
         {0xF8, 100, 200, 20, 30}},
        {"wide start with a negative width stored as 0",
         {PREF_WINDOW_ANCHOR_RIGHT, 300, 0, 500, 0},
         {0x48, 0xF4, 0x01, 0, 0, 0, 0}},
        {"no anchor, negative sum stored as 0", {0, -5, 0, -10, 0}, {0x60, 0xFB, 0, 0, 0}},
    };
    Initialize();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Run([&] { PrefSetWindow(0, c.window); });
        Bytes w = Sections(PrefAccountBlob())['w'];
        // Window 0 has key 49: walk the records of the lower keys to reach its own.
        ASSERT_GE(w.size(), 17u);
        Bytes bitmap(w.begin() + 1, w.begin() + 17);
        size_t at = 17;
        for (uint32_t key = 0; key < 49; ++key)
            if (bitmap[key / 8] >> (key % 8) & 1)
                at += 1 + ((w[at] & 0x20) ? 2 : 4) + ((w[at] & 0x40) ? 2 : 4);
        ASSERT_TRUE(bitmap[49 / 8] >> (49 % 8) & 1);
        EXPECT_EQ(Bytes(w.begin() + at, w.begin() + at + c.packed.size()), c.packed);
        Run([&] {
            PrefResetWindow(0);
            PrefLoad(PREF_LOCATION_ACCT, Blob(8).Section('w', w).b);
        });
        PrefWindow back;
        PrefGetWindow(0, &back);
        if (std::string(c.name).find("negative") == std::string::npos) {  // those lose their width
            EXPECT_EQ(back.flags, c.window.flags);
            EXPECT_EQ((std::vector<float>{back.left, back.bottom, back.right, back.top}),
                      (std::vector<float>{c.window.left, c.window.bottom, c.window.right, c.window.top}));
        }
    }
}

TEST_F(PrefTest, BlobVersionsTagsAndWindowResets) {
    Initialize();
    struct Case {
        uint32_t version;
        bool window76Reset, window58Reset;
    };
    // Window 76 has key 16, window 58 key 17, window 0 key 49.
    for (Case c : {Case{6, true, true}, Case{7, false, true}, Case{8, false, false}}) {
        SCOPED_TRACE(c.version);
        Bytes blob = Blob(c.version).Section('w', Cat({{16}, Bits(16, {16, 17, 49}), {0x63, 5, 5, 0, 0},
                                                        {0x63, 5, 5, 0, 0}, {0x63, 5, 5, 0, 0}})).b;
        Run([&] { PrefLoad(PREF_LOCATION_ACCT, blob); });
        EXPECT_EQ(PrefIsWindowDefault(76), c.window76Reset);
        EXPECT_EQ(PrefIsWindowDefault(58), c.window58Reset);
        EXPECT_FALSE(PrefIsWindowDefault(0));
        Run([] { PrefResetAccount(); });
    }
    // An unknown tag with a right length is skipped; what follows is read.
    Run([] { PrefLoad(PREF_LOCATION_ACCT, Blob(8).Section('x', {1, 2, 3}).Section('f', Cat({{4}, Bits(4, {31}), Bits(4, {31})})).b); });
    EXPECT_EQ(PrefGetFlag(4), 1u);
    // Too new, too old and too short blobs are ignored whole.
    for (const Bytes& ignored : {Blob(9).Section('f', Cat({{16}, Bits(16, {72}), Bits(16, {72})})).b,
                                 Blob(0).Section('f', Cat({{16}, Bits(16, {72}), Bits(16, {72})})).b, Bytes{8}}) {
        Run([&] { PrefLoad(PREF_LOCATION_ACCT, ignored); });
        EXPECT_EQ(PrefGetFlag(0), 0u);
    }
    Run([] { PrefDataLoad(PREF_LOCATION_ACCT, 0, nullptr); });
    for (uint32_t version : {0u, 1u})
        Run([&] { PrefLoad(PREF_LOCATION_CHAR, Blob(version).U8(0x80).b); });
    EXPECT_EQ(PrefGetFlag(49), 0u);
    EXPECT_FATAL(PrefDataLoad(PREF_LOCATION_LOCAL, 2, "\x08"), "No valid case for switch variable 'location'");
    EXPECT_FATAL(PrefDataSave(PREF_LOCATION_LOCAL), "location == PREF_LOCATION_ACCT || location == PREF_LOCATION_CHAR");
}

// A stored text keeps at most 254 units so that its count, terminator included, fits a byte;
// a text whose units lack the terminator ends at its count.
TEST_F(PrefTest, StringsFitTheirCountByte) {
    Initialize();
    std::u16string longText(255, u'x');
    Run([&] { PrefSetString(PREF_STRING_SLOT_ORDER, longText.c_str()); });
    EXPECT_EQ(std::u16string(PrefGetString(PREF_STRING_SLOT_ORDER)), longText);
    Bytes s = Sections(PrefAccountBlob())['s'];
    ASSERT_EQ(s.size(), 1u + 2 * 255);
    EXPECT_EQ(s[0], 255u);
    EXPECT_EQ(s[1 + 2 * 253], 'x');
    EXPECT_EQ(s[1 + 2 * 254], 0u);
    Run([] { PrefLoad(PREF_LOCATION_ACCT, Blob(8).Section('s', {2, 'a', 0, 'b', 0}).b); });
    EXPECT_EQ(std::u16string(PrefGetString(PREF_STRING_SLOT_ORDER)), u"ab");
    Run([] { PrefLoad(PREF_LOCATION_ACCT, Blob(8).Section('s', {0}).b); });  // no text: kept
    EXPECT_EQ(std::u16string(PrefGetString(PREF_STRING_SLOT_ORDER)), u"ab");
}

// Account blobs of every older version convert and load.
TEST_F(PrefTest, OlderAccountBlobsConvertAndLoad) {
    Initialize();
    // Flag keys 3 (flag 23), 4 (flag 47) and 5 (flag 22); key binding 2 → 140.
    Bytes oldKeys = {1, 2, 140};
    struct Case {
        uint32_t version;
        Bytes blob;
    };
    // Version 1 stores the bits alone (all of keys 3..6 in play), version 2 mask and values.
    std::vector<Case> cases = {
        {1, Blob(1).U8('f').U16(0x28).U8('k').Raw(oldKeys).b},
        {2, Blob(2).U8('f').U16(0x38).U16(0x28).U8('k').Raw(oldKeys).b},
        {3, Blob(3).U8('f').U8(2).U16(0x38).U16(0x28).U8('k').Raw(oldKeys).U8('s').U8(2).U16('A').U16(0).b},
    };
    for (uint32_t v = 4; v <= 7; ++v)
        cases.push_back({v, Blob(v).Section('f', Cat({{2}, {0x38, 0}, {0x28, 0}})).Section('k', oldKeys).b});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        Run([] { PrefResetAccount(); });
        ASSERT_EQ(PrefGetFlag(23), 1u);
        ASSERT_EQ(PrefGetFlag(47), 1u);
        Run([&] { PrefLoad(PREF_LOCATION_ACCT, c.blob); });
        EXPECT_EQ(PrefGetFlag(23), 1u);
        EXPECT_EQ(PrefGetFlag(47), 0u);
        EXPECT_EQ(PrefGetFlag(22), 1u);
        EXPECT_EQ(PrefGetKeys()[2], 140u);
        if (c.version == 3) {
            EXPECT_EQ(std::u16string(PrefGetString(PREF_STRING_SLOT_ORDER)), u"A");
        }
        // Every older blob came from before the window changes of versions 4..7.
        EXPECT_TRUE(PrefIsWindowDefault(76));
    }
    // Version 3 windows: keys 44..72 lose their shown bit (window 0 has key 49, window 4 key 3).
    Bytes w3 = Cat({{16}, Bits(16, {3, 49}), {0x63, 5, 5, 0, 0}, {0x63, 6, 6, 0, 0}});
    Run([&] { PrefLoad(PREF_LOCATION_ACCT, Blob(3).U8('w').Raw(w3).b); });
    EXPECT_TRUE(PrefIsWindowVisible(4));
    EXPECT_FALSE(PrefIsWindowVisible(0));
    // A converter meeting a tag it does not know gives up: the blob is ignored.
    Run([] { PrefResetAccount(); });
    Run([] { PrefLoad(PREF_LOCATION_ACCT, Blob(2).U8('f').U16(0x38).U16(0).U8('z').b); });
    EXPECT_EQ(PrefGetFlag(23), 1u);
}

TEST_F(PrefTest, OlderCharacterBlobsConvertAndLoad) {
    Initialize();
    // Character flag keys 6 (flag 48, default 1) and 7 (flag 49, default 0).
    struct Case {
        uint32_t version;
        Bytes blob;
        bool observable;  // version 2 flags name keys 3..5, which no character flag has
    };
    const Case cases[] = {
        {2, Blob(2).U8(0x07).U8(1).U8(2).U8(3).b, false},
        {3, Blob(3).U8('f').U16(0x80).U8('k').Raw({1, 1, 2}).b, true},
        {4, Blob(4).U8('f').U16(0x80).U16(0x80).U8('k').Raw({1, 1, 2}).U8('w').Raw({1, 94, 0x60, 0, 0, 0, 0}).b,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        Run([] { PrefResetAccount(); });
        Run([&] { PrefLoad(PREF_LOCATION_CHAR, c.blob); });
        EXPECT_EQ(PrefGetFlag(49), c.observable ? 1u : 0u);
        EXPECT_EQ(PrefGetFlag(48), 1u);
        EXPECT_EQ(std::memcmp(PrefGetKeys(), ConstKeyGetDefaultMap(), KEYS * 4), 0);  // keys never from a character
    }
    // The character window is hidden when the character's data arrives.
    Run([] { PrefSetWindowVisible(96, true); });
    Run([] { PrefSetCharData(2, "\x05\x00"); });
    EXPECT_FALSE(PrefIsWindowVisible(96));
    Run([] { PrefDataSave(PREF_LOCATION_CHAR); });
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    auto sections = Sections(sent[0].blob);
    EXPECT_EQ(sections.count('K'), 0u);
    EXPECT_EQ(sections['f'][0], 8u);
    EXPECT_EQ(sections['s'], Bytes{});
    // Window 96 (key 94) is stored: it is hidden.
    EXPECT_EQ(sections['w'], Cat({{12}, Bits(12, {94}), {0x60, 0, 0, 0, 0}}));
}

// A blob cut at any byte keeps every entry stored before the cut.
TEST_F(PrefTest, TruncationKeepsWhatWasReadBeforeIt) {
    Initialize();
    BitPack v;
    v.Put(2, 1);
    v.Put(8, 77);  // Vote, key 33
    Blob full(8);
    full.Section('f', Cat({{4}, Bits(4, {31}), Bits(4, {31})}));        // flag 4 on
    size_t afterFlags = full.b.size();
    full.Section('K', {1, 0, 3, 0, 144, 0});                             // key 3 → 144
    size_t afterKeys = full.b.size();
    full.Section('s', {2, 'Z', 0, 0, 0});                                // SlotOrder "Z"
    size_t afterStrings = full.b.size();
    full.Section('v', Cat({{8}, Bits(8, {33}), v.bytes}));
    size_t afterValues = full.b.size();
    full.Section('w', Cat({{16}, Bits(16, {49}), {0x62, 7, 7, 0, 0}}));  // window 0 hidden, moved
    for (size_t cut = 0; cut <= full.b.size(); ++cut) {
        SCOPED_TRACE(cut);
        Run([] { PrefResetAccount(); });
        Bytes part(full.b.begin(), full.b.begin() + cut);
        Run([&] { PrefLoad(PREF_LOCATION_ACCT, part); });
        EXPECT_EQ(PrefGetFlag(4), cut >= afterFlags ? 1u : 0u);
        EXPECT_EQ(PrefGetKeys()[3] == 144u, cut >= afterKeys);
        EXPECT_EQ(std::u16string(PrefGetString(PREF_STRING_SLOT_ORDER)) == u"Z", cut >= afterStrings);
        EXPECT_EQ(PrefGetValue(PREF_VALUE_VOTE) == 77u, cut >= afterValues);
        EXPECT_EQ(PrefIsWindowVisible(0), cut < full.b.size());
    }
}

// ---- The local file --------------------------------------------------------------------

TEST_F(PrefTest, LocalPreferencesRoundTripThroughTheArchive) {
    Initialize();
    Run([] {
        PrefSetValue(PREF_VALUE_VOL_MUSIC, 10);
        PrefSetValue(PREF_VALUE_MOBILE_UI_SCALE, uint32_t(-1));
        PrefSetValue(PREF_VALUE_LAST_LOGIN_METHOD, 2);
        PrefSetEnum(PREF_ENUM_UI_SCALE, -1);
        PrefSetFlag(PREF_FLAG_WINDOWED, 0);
        PrefSetString(PREF_STRING_EMAIL, u"someone@example.org");
        PrefSetValue(PREF_VALUE_DISTRICT_LAST_VISITED_LANGUAGE, 3);  // an account value: not local
    });
    Advance(3000);  // the local save's timer
    ASSERT_TRUE(WaitFiles());
    char16_t path[FILE_ID_PATH_CHARS];
    FileMakeIdPath(PREF_LOCAL_FILE_ID, path);
    HProfile profile = ProfileCreate();
    ASSERT_TRUE(ProfileAddFile(profile, path));
    EXPECT_EQ(ProfileGetUnsigned(profile, u"Prefs", u"VolMusic", 0, 0), 10u);
    EXPECT_EQ(ProfileGetUnsigned(profile, u"Prefs", u"UiScale", 9, 0), 0u);  // the index
    EXPECT_EQ(ProfileGetUnsigned(profile, u"Prefs", u"DistrictLastVisitedLanguage", 99, 0), 99u);
    HandleClose(profile);

    PrefShutdown();
    Initialize();
    EXPECT_EQ(PrefGetValue(PREF_VALUE_VOL_MUSIC), 10u);
    EXPECT_EQ(int32_t(PrefGetValue(PREF_VALUE_MOBILE_UI_SCALE)), -1);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_LAST_LOGIN_METHOD), 2u);
    EXPECT_EQ(PrefGetEnum(PREF_ENUM_UI_SCALE), -1);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_WINDOWED), 0u);
    EXPECT_EQ(std::u16string(PrefGetString(PREF_STRING_EMAIL)), u"someone@example.org");
    EXPECT_EQ(PrefGetValue(PREF_VALUE_DISTRICT_LAST_VISITED_LANGUAGE), 18u);

    // prefresetlocal: the file is not read.
    PrefShutdown();
    ParamSetFlag(PARAM_FLAG_PREFRESETLOCAL, 1);
    Initialize();
    EXPECT_EQ(PrefGetValue(PREF_VALUE_VOL_MUSIC), 75u);
    EXPECT_EQ(PrefGetEnum(PREF_ENUM_UI_SCALE), 0);

    // uisizenormal: read, then both interface scales to normal.
    PrefShutdown();
    ParamReset();
    ParamSetFlag(PARAM_FLAG_UISIZENORMAL, 1);
    Initialize();
    EXPECT_EQ(PrefGetValue(PREF_VALUE_VOL_MUSIC), 10u);
    EXPECT_EQ(PrefGetEnum(PREF_ENUM_UI_SCALE), 0);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_MOBILE_UI_SCALE), 2u);
}

TEST_F(PrefTest, LocalFileValuesAreCheckedAndQuitFlushesAtOnce) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileMakeIdPath(PREF_LOCAL_FILE_ID, path);
    HProfile profile = ProfileCreate();
    ProfileSetUnsigned(profile, u"Prefs", u"UiScale", 40, 0);         // no such index: kept
    ProfileSetUnsigned(profile, u"Prefs", u"CameraFov", 101, 0);      // checked: 50
    ProfileSetUnsigned(profile, u"Prefs", u"MobileUiScale", 3, 0);    // checked: 2
    ProfileSetUnsigned(profile, u"Prefs", u"ShaderQuality", 2, 0);
    ASSERT_TRUE(ProfileSave(profile, path));
    HandleClose(profile);
    ASSERT_TRUE(WaitFiles());
    Initialize();
    EXPECT_EQ(PrefGetEnum(PREF_ENUM_UI_SCALE), 0);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_CAMERA_FOV), 50u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_MOBILE_UI_SCALE), 2u);
    EXPECT_EQ(PrefGetEnum(PREF_ENUM_SHADER_QUALITY), 2);

    Run([] { PrefSetValue(PREF_VALUE_VOL_UI, 5); });
    Run([] { PrefFlushLocal(); });  // at quit: written now, not in 3 s
    ASSERT_TRUE(WaitFiles());
    profile = ProfileCreate();
    ASSERT_TRUE(ProfileAddFile(profile, path));
    EXPECT_EQ(ProfileGetUnsigned(profile, u"Prefs", u"VolUi", 0, 0), 5u);
    HandleClose(profile);
}

// A write that fails is logged and leaves the file as it was; the next save writes again.
TEST_F(PrefTest, AFailedWriteOfTheLocalFileIsLoggedAndKeepsTheOldFile) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileMakeIdPath(PREF_LOCAL_FILE_ID, path);
    auto storedVolume = [&path] {
        HProfile profile = ProfileCreate();
        EXPECT_TRUE(ProfileAddFile(profile, path));
        const uint32_t volume = ProfileGetUnsigned(profile, u"Prefs", u"VolMusic", 999, 0);
        HandleClose(profile);
        return volume;
    };
    Initialize();
    Run([] { PrefSetValue(PREF_VALUE_VOL_MUSIC, 10); });
    Run([] { PrefFlushLocal(); });
    ASSERT_TRUE(WaitFiles());
    ASSERT_EQ(storedVolume(), 10u);

    static int s_saves = 0;
    s_saves = 0;
    const PrefFileOps failing = {[](HandleRec*, const char16_t*) {
        ++s_saves;
        return false;
    }};
    PrefSetFileOps(&failing);
    CLogCapture log;
    Run([] { PrefSetValue(PREF_VALUE_VOL_MUSIC, 20); });
    Advance(3000);  // the coalesced save
    ASSERT_TRUE(WaitFiles());
    EXPECT_EQ(s_saves, 1);
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR), std::vector<std::string>{"Failed to write preferences file to archive."});
    EXPECT_EQ(storedVolume(), 10u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_VOL_MUSIC), 20u);

    PrefSetFileOps(nullptr);
    Run([] {
        PrefSetValue(PREF_VALUE_VOL_MUSIC, 30);
        PrefFlushLocal();
    });
    ASSERT_TRUE(WaitFiles());
    EXPECT_EQ(storedVolume(), 30u);
    EXPECT_TRUE(log.Take(LOG_TYPE_ERROR).empty());
}

}  // namespace

}  // namespace PrefDataTests_cpp
