// The texts of failed requests: each case builds a result record, asks for the dialog text
// of its event (code suffix included) and compares it in the "[id|params]" form.
#include "UiTest.h"

#include "Engine/Text/TextApi.h"
#include "Net/Cli/GcApi.h"
#include "Pref/PrApi.h"
#include "Pref/PrIds.h"
#include "Support/Fatal.h"
#include "Ui/UiError.h"

#include <cstddef>
#include <cstring>
#include <functional>
#include <vector>

namespace UiErrorTextTests_cpp {

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the record's raw bytes, so T must be trivially copyable.
template <class T>
Bytes Of(const T& record) {
    Bytes bytes(sizeof record);
    std::memcpy(bytes.data(), &record, sizeof record);
    return bytes;
}

// Grows the record only as far as the word needs, and resize fills any gap with zeros. Copying by
// bytes lets the offset be unaligned.
void PutWord(Bytes* b, uint32_t offset, uint32_t value) {
    if (b->size() < offset + 4)
        b->resize(offset + 4);
    std::memcpy(b->data() + offset, &value, 4);
}

// Writes two bytes per unit and no terminator. "Bob" at offset 24 makes a record of 24 + 3 * 2 =
// 30 bytes, so when the name comes last, the reader has to stop at the record's end.
void PutName(Bytes* b, uint32_t offset, const char16_t* name) {
    for (uint32_t i = 0; name[i]; ++i) {
        if (b->size() < offset + 2 * i + 2)
            b->resize(offset + 2 * i + 2);
        std::memcpy(b->data() + offset + 2 * i, &name[i], 2);
    }
}

void PutAddress(Bytes* b, uint32_t offset, const NetAddress& addr) {
    if (b->size() < offset + sizeof addr)
        b->resize(offset + sizeof addr);
    std::memcpy(b->data() + offset, &addr, sizeof addr);
}

// The record starts zeroed and edit runs last, so a case names only the fields it cares about.
Bytes SignIn(uint32_t code, std::function<void(GcSignInRecord&)> edit = nullptr) {
    GcSignInRecord rec{};
    rec.result = code;
    if (edit)
        edit(rec);
    return Of(rec);
}

Bytes Words(std::initializer_list<uint32_t> words) {
    Bytes b;
    uint32_t at = 0;
    for (uint32_t w : words) {
        PutWord(&b, at, w);
        at += 4;
    }
    return b;
}

// A null expected text is a placeholder that Cases() replaces before the tests see it.
struct TextCase {
    const char* name;
    uint32_t event;
    Bytes record;
    const char* expected;  // the dialog text, code suffix included
    bool hideName = false;
    NetAddress rejoin{};
};

class UiErrorTextTest : public ::testing::TestWithParam<TextCase> {
protected:
    void SetUp() override {
        CtlTestTextStart(&m_text);
        UiTestStartServices();
    }
    // Stops in the reverse order of SetUp, so the text context outlasts the services that were
    // started after it.
    void TearDown() override {
        UiTestStopServices();
        CtlTestTextStop(&m_text);
    }
    // UiErrorGetText also reports the code to display, which the suffix step needs. The record's
    // real size is passed along, and that is what lets short records be tested.
    static std::string DialogText(uint32_t event, const Bytes& record) {
        uint32_t shown = 0;
        const char16_t* text = UiErrorGetText(event, record.data(), static_cast<uint32_t>(record.size()), &shown);
        return UiTestCoded(UiErrorAddCodeSuffix(text, shown));
    }
    CtlTestTextContext m_text;
};

const NetAddress kServer = UiTestAddress(10, 0, 0, 1);
const NetAddress kOther = UiTestAddress(5, 6, 7, 8);

// In the suspension rows valueX holds minutes and valueY the kind. Minutes round up to hours: 30
// gives 1, 61 gives 2, and 525540 gives 8759. One minute more, 525541, switches to a permanent
// text, which again depends on the kind. Zero minutes gives text 1271.
std::vector<TextCase> Cases() {
    // The suffix is the code padded to three digits, as in 008. Where a sub code counts, it is the
    // result times 10000 plus the sub code: 175 and 1050 give 1751050, 173 and 5 give 1730005.
    // Portal values print as signed 16-bit numbers, so 0xFFFD reads -3, and a first value of 0
    // drops all four.
    std::vector<TextCase> cases = {
        {"TerritoryWithAddress", 14,
         SignIn(8, [](GcSignInRecord& r) { r.region = 2, r.server = kServer; }),
         "[1240|[1296|[9002]|10.0.0.1|[17]]|008]"},
        {"TerritoryWithoutAddress", 14, SignIn(8, [](GcSignInRecord& r) { r.region = 2; }),
         "[1240|[1295|[9002]|[17]]|008]"},
        {"SuspensionNoMinutes", 14, SignIn(45), "[1240|[1271]|045]"},
        {"SuspensionHalfHourIsOneHour", 14, SignIn(45, [](GcSignInRecord& r) { r.valueX = 30, r.valueY = 1; }),
         "[1240|[1319|1]|045]"},
        {"SuspensionLastCountedHour", 14, SignIn(45, [](GcSignInRecord& r) { r.valueX = 525540, r.valueY = 2; }),
         "[1240|[1321|8759]|045]"},
        {"SuspensionPermanentByKind", 14, SignIn(45, [](GcSignInRecord& r) { r.valueX = 525541, r.valueY = 4; }),
         "[1240|[1315]|045]"},
        {"SuspensionPermanentOtherKind", 14,
         SignIn(45, [](GcSignInRecord& r) { r.valueX = 0xFFFFFFFF, r.valueY = 99; }), "[1240|[1310]|045]"},
        {"SuspensionKind25", 14, SignIn(45, [](GcSignInRecord& r) { r.valueX = 61, r.valueY = 25; }),
         "[1240|[79423|[81877]|2]|045]"},
        {"SuspensionOtherKind", 14, SignIn(45, [](GcSignInRecord& r) { r.valueX = 120, r.valueY = 3; }),
         "[1240|[1323|2]|045]"},
        {"SubCodeWithoutRow", 55, Words({175, 1050}), "[1240|[1272]|1751050]"},
        {"SubCodeSingle", 59, Words({179, 1072}), "[1240|[40463]|1791072]"},
        {"SubCodeRange", 55, Words({175, 1340}), "[1240|[81466]|1751340]"},
        {"SubCodeResult173", 55, Words({173, 5}), "[1240|[40825]|1730005]"},
        {"SubCodeOtherResult", 55, Words({7, 1001}), "[1240|[1257]|007]"},
        {"AccountName", 14, SignIn(21, [](GcSignInRecord& r) { std::memcpy(r.loginName, u"Ann", 6); }),
         "[1240|[1277|Ann]|021]"},
        {"HiddenAccountName21", 14, SignIn(21, [](GcSignInRecord& r) { std::memcpy(r.loginName, u"Ann", 6); }),
         "[1240|[1277|********]|021]", true},
        {"HiddenAccountName244", 14, SignIn(244, [](GcSignInRecord& r) { std::memcpy(r.loginName, u"Ann", 6); }),
         "[1240|[99708|********]|244]", true},
        {"Code14HasNoSuffix", 22, Words({14}), "[1272]"},
        {"Code104HasNoSuffix", 209, Words({104}), "[1246]"},
        {"RejoinAddressDiffers", 29,
         [] {
             // The record's address differs from the rejoin address, so the text names both, the
             // record's first. When they are equal, as in the next case, a single address is
             // shown.
             Bytes b = Words({7});
             PutAddress(&b, offsetof(GcRequestGameRecord, server), kServer);
             return b;
         }(),
         "[1240|[38864|[1257]|10.0.0.1|5.6.7.8]|007]", false, kOther},
        {"RejoinAddressSame", 29,
         [] {
             Bytes b = Words({7});
             PutAddress(&b, offsetof(GcRequestGameRecord, server), kServer);
             return b;
         }(),
         "[1240|[1241|[1257]|10.0.0.1]|007]", false, kServer},
        {"UnlistedCode", 22, Words({999}), "[1240|[1272]|999]"},
        {"PortalValuesWhenFirstIsSet", 14,
         SignIn(3, [](GcSignInRecord& r) { r.portalError = GcPortalError{0xFFFD, 2, 3, 0xFFFC}; }),
         "[1240|[1262][8|\n\n[-3:2:3:-4]]|003]"},
        {"PortalValuesWhenFirstIsZero", 14,
         SignIn(3, [](GcSignInRecord& r) { r.portalError = GcPortalError{0, 2, 3, 4}; }), "[1240|[1262]|003]"},
        {"LoginOtherCodeWithAddress", 14, SignIn(5, [](GcSignInRecord& r) { r.server = kServer; }),
         "[1240|[1241|[1258]|10.0.0.1]|005]"},
        {"CreateAccountName", 13,
         [] {
             Bytes b = Words({22});
             PutName(&b, 24, u"Bob");
             return b;
         }(),
         "[1240|[1270|Bob]|022]"},
        {"CreateAccountAddress", 13,
         [] {
             Bytes b = Words({12});
             PutAddress(&b, 152, kServer);
             return b;
         }(),
         "[1240|[1241|[1256]|10.0.0.1]|012]"},
        {"GameRequestSecondWord", 29, Words({19, 1}), "[1240|[1290]|019]"},
        {"GameRequestNoSecondWord", 29, Words({19, 0}), "[1240|[1289]|019]"},
        {"PlayTerritoryOfAccount", 35,
         [] {
             // This case puts no region in its record, so the text uses the account's region 3,
             // set in the test body, and gives 9000 + 3. The sign-in cases with region 2 give
             // 9002.
             Bytes b = Words({8});
             PutAddress(&b, offsetof(GcPlayCharacterRecord, server), kServer);
             return b;
         }(),
         "[1240|[1296|[9003]|10.0.0.1|[17]]|008]"},
        {"ConnectAddress", 30,
         [] {
             // Three words fill 12 bytes, so the address follows them directly.
             Bytes b = Words({5, 1, 2});
             PutAddress(&b, 12, kOther);
             return b;
         }(),
         "[1240|[1241|[1258]|5.6.7.8]|005]"},
        {"RenameName", 203,
         [] {
             Bytes b = Words({232});
             PutName(&b, 4, u"Cy");
             return b;
         }(),
         "[1240|[88054|Cy]|232]"},
        {"CodeWithSecondText", 22, Words({128}), "[1240|[81872|[81862]]|128]"},
        // Outside input: short records, unterminated and unprintable names.
        {"ShortSignIn", 14, Words({8}), "[1240|[1295|[9000]|[17]]|008]"},
        {"UnterminatedName", 14,
         SignIn(21,
                [](GcSignInRecord& r) {
                    // Fills the whole field and leaves no terminator, so the name must end at the
                    // field's size.
                    for (char16_t& c : r.loginName)
                        c = u'A';
                    // Marks the other name field with different letters, so text taken from there
                    // would show up in the result.
                    std::memcpy(r.characterName, u"ZZ", 4);
                }),
         nullptr},
        {"UnprintableUnitsDropped", 37,
         [] {
             Bytes b = Words({25});
             // The literal is split because a hex escape takes every hex digit that follows, and
             // the B would become part of \x09.
             PutName(&b, 4, u"A\x01\x09" u"B");
             return b;
         }(),
         "[1240|[1273|AB]|025]"},
        {"NameCutAtRecordEnd", 37,
         [] {
             // The record ends up 4 + 2 + 1 = 7 bytes long, and the single trailing byte must not
             // be read as a unit.
             Bytes b = Words({29});
             PutName(&b, 4, u"Q");
             b.push_back(0x41);  // half a unit
             return b;
         }(),
         "[1240|[1274|Q]|029]"},
    };
    // Static because the cases keep a bare pointer into this string and are used after the
    // function returns.
    static const std::string longName = "[1240|[1277|" + std::string(64, 'A') + "]|021]";
    for (TextCase& c : cases)
        if (!c.expected)
            c.expected = longName.c_str();
    return cases;
}

}  // namespace

TEST_P(UiErrorTextTest, BuildsTheDialogText) {
    const TextCase& c = GetParam();
    // All inputs from outside the record are set on each run, so no case depends on what another
    // one left behind.
    g_uiOps.rejoin = c.rejoin;
    g_uiOps.accountRegion = 3;
    PrefStoreFlag(PREF_FLAG_HIDE_ACCOUNT_NAME, c.hideName, false);
    EXPECT_EQ(DialogText(c.event, c.record), c.expected);
}

// The case names become part of the test names, so they have to be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, UiErrorTextTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<TextCase>& info) { return info.param.name; });


using UiErrorTextFatalTest = UiErrorTextTest;

// This suite borrows the parameterised fixture for its set-up but has no parameter, so its tests
// must not call GetParam().
TEST_F(UiErrorTextFatalTest, AMissingRecordIsFatal) {
    uint32_t shown = 0;
    EXPECT_FATAL(UiErrorGetText(14, nullptr, 0, &shown), "errorCode");
}

// Within a range the text id rises with the sub code: 1001 gives 39379 and 1008, seven further,
// gives 39386. Other sub codes share one text, as 1022 and 1131 do. The neighbours 1000 and 1347
// have none, which pins both outer ends.
TEST_F(UiErrorTextFatalTest, SubCodeRowsCoverTheirRangesExactly) {
    const struct {
        uint32_t subCode, text;
    } rows[] = {{1000, TEXT_ID_NONE}, {1001, 39379}, {1008, 39386}, {1022, 38529}, {1131, 38529},
                {1033, TEXT_ID_NONE}, {1050, TEXT_ID_NONE}, {1127, TEXT_ID_NONE}, {1346, 81472},
                {1347, TEXT_ID_NONE}};
    for (const auto& row : rows)
        EXPECT_EQ(UiErrorSubCodeText(row.subCode), row.text) << row.subCode;
}

TEST_F(UiErrorTextFatalTest, RandomRecordsGiveValidTextsWithinTheirBytes) {
    // Each record sits in a block of its own size, so a read past it stops the sanitizer.
    const uint32_t events[] = {13, 14, 16, 18, 22, 29, 30, 35, 37, 55, 59, 203, 209, 7777};
    // A fixed seed repeats the same records on every run, so the case number in a failure message
    // is enough to find the record again. The unsigned arithmetic wraps by definition.
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1664525 + 1013904223; };
    for (int i = 0; i < 3000; ++i) {
        const uint32_t event = events[next() % std::size(events)];
        // Sizes run from 4 to 403 bytes, so the leading code word is always complete, while later
        // fields may be cut off anywhere.
        Bytes record(4 + next() % 400);
        for (uint8_t& b : record)
            b = static_cast<uint8_t>(next() >> 24);
        // Often a code with a row of its own.
        if (next() % 2)
            PutWord(&record, 0, next() % 260);
        PrefStoreFlag(PREF_FLAG_HIDE_ACCOUNT_NAME, next() % 2, false);
        uint32_t shown = 0;
        const char16_t* text = UiErrorGetText(event, record.data(), static_cast<uint32_t>(record.size()), &shown);
        ASSERT_TRUE(TextValidateCoded(UiErrorAddCodeSuffix(text, shown))) << "event " << event << " case " << i;
        // Comes after the check, which is the last use of the text, and keeps buffers from piling
        // up over 3000 rounds.
        TextRecycleBuffers();
    }
}

}  // namespace UiErrorTextTests_cpp
