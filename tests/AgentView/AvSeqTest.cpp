#include <map>
#include <set>
#include <string>
#include <vector>

#include "AgentView/AvCharAnim.h"
#include "AgentView/AvSeq.h"
#include "AvModelWorld.h"
#include "Engine/Model/MdlLoad.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Text/TextApi.h"
#include "Engine/Text/textint.h"
#include "Support/Fatal.h"
#include "Support/LogCapture.h"
namespace AvTest {
namespace AvSeqTest_cpp {
namespace {

class AvSeqTest : public AvModelWorld {
public:
    // A model whose sequences are the base id with each of the letters (one sequence each).
    HModel Lettered(uint32_t fileId, uint32_t base, const std::string& letters) {
        std::vector<uint32_t> ids;
        for (char letter : letters)
            ids.push_back(SeqCode(base, letter));
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        return Create(File(fileId, ids));
    }
    // The code a fresh set of the model answers for the row in the slot.
    static uint32_t Answer(HModel model, uint32_t slot, uint32_t row) {
        CAnimSet* set = AnimSetGet(model, 0);
        uint32_t code = 0, index = 0;
        AnimSetGetSequence(set, slot, row, &code, &index);
        AnimSetRelease(set);
        return code;
    }
    void TearDown() override {
        AnimSetCacheShutdown();
        AvModelWorld::TearDown();
    }
};

constexpr uint32_t kRow0Base = 0x33E48DF5;
constexpr uint32_t kRow44Base = 0x34D2901F;
constexpr uint32_t kRow44Fallback = 0x337C96C1;

TEST_F(AvSeqTest, CodesAndFallbacksOfTheTable) {
    EXPECT_EQ(SeqCode(kRow0Base, 'u'), 0x8988C116u);
    for (auto [a, b] : {std::pair{'j', 'k'}, {'q', 'v'}, {'x', 'z'}})
        EXPECT_EQ(SeqCode(kRow0Base, a), SeqCode(kRow0Base, b)) << a;
    EXPECT_NE(SeqCode(kRow0Base, 'w'), SeqCode(kRow0Base, 'x'));
    const struct {
        uint32_t id, attempt, answer;
    } cases[] = {{0x365BD0E4, 0, 0x365BD0E4}, {0x365BD0E4, 1, 0x365BEA51}, {0x365BD0E4, 2, 0x365BE353},
                 {0x33E47BF0, 1, SEQ_NONE},   {0x12345678, 0, 0x12345678}, {0x12345678, 1, SEQ_NONE},
                 {0x365BE353, 2, 0x337428C9}};
    for (const auto& c : cases)
        EXPECT_EQ(SeqFallback(c.id, c.attempt), c.answer) << std::hex << c.id << " " << c.attempt;
    EXPECT_FATAL(SeqFallback(0x365BD0E4, 3), "attempt <= SEQ_FALLBACKS");
}

TEST_F(AvSeqTest, RowsResolveThroughTheirIdsFallbacksAndSlotPreferences) {
    const struct {
        uint32_t base;
        std::string letters;
        uint32_t slot, row;
        uint32_t answer;  // SEQ_NONE: nothing
    } cases[] = {
        // Row 44 plays only its own slot on the first attempt, though another letter exists.
        {kRow44Base, "s", 0, 44, SEQ_NONE},
        {kRow44Base, "s", 1, 44, SeqCode(kRow44Base, 's')},
        // Its fallback tries the eight preferred slots, then the others in slot order.
        {kRow44Fallback, "sy", 0, 44, SeqCode(kRow44Fallback, 's')},
        {kRow44Fallback, "yw", 0, 44, SeqCode(kRow44Fallback, 'w')},
        {kRow44Fallback, "y", 0, 44, SeqCode(kRow44Fallback, 'y')},
        // Row 5 falls back to an id with no fallback entry of its own.
        {0x33E3FEA7, "d", 9, 5, SeqCode(0x33E3FEA7, 'd')},
        // Rows whose sequences the character view supplies at run time answer nothing.
        {kRow0Base, "uswhbtprcdya", 4, 59, SEQ_NONE},
    };
    uint32_t fileId = 0x3000;
    for (const auto& c : cases) {
        HModel model = Lettered(++fileId, c.base, c.letters);
        CAnimSet* set = AnimSetGet(model, 0);
        uint32_t code = 1, index = 1;
        for (int again = 0; again < 2; ++again) {
            EXPECT_EQ(AnimSetGetSequence(set, c.slot, c.row, &code, &index), c.answer != SEQ_NONE ? 1 : 0)
                << c.letters << " slot " << c.slot << " row " << c.row;
            EXPECT_EQ(code, c.answer) << c.letters << " slot " << c.slot << " row " << c.row;
            if (c.answer == SEQ_NONE) {
                EXPECT_EQ(index, 0u);
            }
        }
        AnimSetRelease(set);
    }
}

TEST_F(AvSeqTest, SlotYFallsBackAlongItsPreferencesThenTheRemainingSlots) {
    const std::string order = "hcwsurdbtpa";
    uint32_t fileId = 0x3100;
    for (size_t k = 0; k < order.size(); ++k) {
        HModel model = Lettered(++fileId, kRow0Base, order.substr(k));
        EXPECT_EQ(Answer(model, 10, 0), SeqCode(kRow0Base, order[k])) << order.substr(k);
    }
    EXPECT_EQ(Answer(Lettered(++fileId, kRow0Base, "yh"), 10, 0), SeqCode(kRow0Base, 'y'));
}

TEST_F(AvSeqTest, VariantsOfOneCodeAndTheOneOffList) {
    const uint32_t code = SeqCode(kRow0Base, 'u');
    // 0x3036F616 is a one-off code; 0x30000004 has the residue but is not one.
    HModel model = Create(File(0x3200, {0x3036F616, 0x30000004, code, code, code}));
    const uint32_t first = 2;
    EXPECT_EQ(AvSeqFind(model, code, 5), int32_t(first + 1));
    EXPECT_EQ(AvSeqFind(model, code, 1), int32_t(first));
    EXPECT_EQ(AvSeqFind(model, 0x3036F616, 0), 1);
    EXPECT_EQ(AvSeqFind(model, 0x7777, 0), -1);
    std::set<int32_t> seen;
    for (int i = 0; i < 40; ++i)
        seen.insert(AvSeqFind(model, code, 0));
    EXPECT_EQ(seen, (std::set<int32_t>{2, 3, 4}));

    EXPECT_FLOAT_EQ(AvSeqGetDuration(model, 2), 1.0f);
    EXPECT_EQ(AvSeqGetDuration(model, -1), 1.0f);
    EXPECT_EQ(AvSeqGetEventTime(model, -1, 5), std::numeric_limits<float>::infinity());
    EXPECT_EQ(AvSeqGetEventTime(model, 2, 5), std::numeric_limits<float>::infinity());

    CAnimSet* single = AnimSetGet(model, 1);
    EXPECT_EQ(AnimSetRandomOneOff(single), 0x3036F616u);
    uint32_t answer = 0, index = 0;
    std::set<uint32_t> indices;
    for (int i = 0; i < 40; ++i) {
        ASSERT_EQ(AnimSetGetSequence(single, 0, 0, &answer, &index), 1);
        indices.insert(index);
    }
    EXPECT_EQ(answer, code);
    EXPECT_EQ(indices, (std::set<uint32_t>{2, 3, 4}));
    EXPECT_EQ(AnimSetFindSlotSequence(single, 10, kRow0Base, &index), 1);  // y, h, c, then u
    EXPECT_EQ(index, first);
    EXPECT_EQ(AnimSetFindSlotSequence(single, 10, 0x1234, &index), 0);
    EXPECT_EQ(index, 0u);
    AnimSetRelease(single);
    AnimSetCacheShutdown();
    CAnimSet* plain = AnimSetGet(model, 0);
    EXPECT_EQ(AnimSetRandomOneOff(plain), SEQ_NONE);
    AnimSetRelease(plain);
}

TEST_F(AvSeqTest, SetsAreSharedPerFileKeptIdleSixtySecondsAndThenPurged) {
    const std::u16string name = File(0x3300, {1, 2}, 1.0f, {9, 4});
    HModel a = Create(name);
    HModel b = Create(name);
    CAnimSet* set = AnimSetGet(a, 0);
    EXPECT_EQ(AnimSetGet(b, 0), set);
    EXPECT_EQ(AnimSetHasPoint(set, 4), 1);
    EXPECT_EQ(AnimSetHasPoint(set, 5), 0);
    AnimSetRelease(set);
    AnimSetRelease(set);
    EXPECT_EQ(AnimSetCacheCount(), 1u);

    AdvanceMs(59000);
    EXPECT_EQ(AnimSetGet(a, 0), set);  // idle, not rebuilt
    AnimSetRelease(set);
    AdvanceMs(60001);
    EXPECT_EQ(AnimSetCacheCount(), 1u);  // purges wait for a get or a release
    HModel other = Create(File(0x3301, {1}));
    CAnimSet* otherSet = AnimSetGet(other, 0);
    EXPECT_EQ(AnimSetCacheCount(), 1u);
    AnimSetRelease(otherSet);
    // The next purge comes 15 s after this one, whatever has fallen idle since.
    AdvanceMs(14000);
    CAnimSet* rebuilt = AnimSetGet(a, 0);
    EXPECT_NE(rebuilt, otherSet);
    EXPECT_EQ(AnimSetCacheCount(), 2u);
    AnimSetRelease(rebuilt);
}

TEST_F(AvSeqTest, RowBitsAndTheAliasesHandedToTheModelsOnce) {
    const struct {
        uint32_t current, next, bits, keep;
    } cases[] = {{CHAR_ANIMATIONS, 0, 0, 0x20}, {36, 3, 0, 0x1}, {3, 35, 0x20, 0x20}, {55, 12, 0x2, 0x430}};
    for (const auto& c : cases) {
        uint32_t bits = 9, keep = 9;
        AnimRowBits(c.current, c.next, &bits, &keep);
        EXPECT_EQ(bits, c.bits) << c.current << " -> " << c.next;
        EXPECT_EQ(keep, c.keep) << c.current << " -> " << c.next;
    }

    ModelSeqShutdown();
    AvSeqRegisterFallbacks();
    HModel model = Create(File(0x3400, {5, 0x9F04883F}));
    ModelPlaySequence(model, SeqCode(0x337C96C1, 'd'), MODEL_PLAY_CUT);
    EXPECT_EQ(ModelFromHandle(model)->m_curSequence->id, 0x9F04883Fu);
    ModelPlaySequence(model, SeqCode(0x337C96C1, 'a'), MODEL_PLAY_CUT);  // not an aliased letter
    EXPECT_EQ(ModelFromHandle(model)->m_curSequence->id, 5u);
    ModelPlaySequence(model, SeqCode(0x33E47BF0, 'd'), MODEL_PLAY_CUT);  // an entry without alias
    EXPECT_EQ(ModelFromHandle(model)->m_curSequence->id, 5u);
    EXPECT_FATAL(AvSeqRegisterFallbacks(), "!s_fallback");
}

}  // namespace
}  // namespace AvSeqTest_cpp
}  // namespace AvTest

namespace AvTest {
namespace AvSeqTest_cpp {
namespace {

// One string file of 1024 UTF-16 records, record i holding string first + i.
std::string StringFile(uint32_t first, const std::map<uint32_t, std::u16string>& strings) {
    std::string file;
    for (uint32_t id = first; id < first + 1024; ++id) {
        const auto it = strings.find(id);
        const std::u16string text = it == strings.end() ? u"" : it->second;
        const uint32_t bytes = 6 + 2 * static_cast<uint32_t>(text.size());
        file += {static_cast<char>(bytes & 0xFF), static_cast<char>(bytes >> 8), 0, 0, 16, 0};
        for (char16_t ch : text)
            file += {static_cast<char>(ch & 0xFF), static_cast<char>(ch >> 8)};
    }
    return file;
}

// A named line waits for its name's strings, then logs text 1864 with the decoded name and
// the formatted text, at its severity.
TEST(AvLog, ANamedLineLogsOnceItsNameHasDecoded) {
    PropContext* saved = PropContextGet();
    PropContext* own = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropContextSet(own);
    TextInitCache([](uint32_t) {}, 1024);
    const char16_t* paths[2] = {u"/nx/0", u"/nx/1"};
    TextSetLanguageFiles(0, 2, paths);
    TextSetLanguage(0);

    CLogCapture log;
    AvLogNamed(LOG_TYPE_ERROR, TextEncodeId(1025), "sequence %d of %s missing", 7, "walk");
    TextUpdate(0);
    EXPECT_TRUE(log.TakeAll().empty());  // the strings have not arrived
    const std::string file = StringFile(1024, {{1025, u"Ghost"}, {1864, u"%arg7%: %arg8%"}});
    TextCacheStoreFile(TextContextGetCurrent(), 0, 1, file.data(), static_cast<uint32_t>(file.size()));
    TextUpdate(0);
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR), std::vector<std::string>{"Ghost: sequence 7 of walk missing"});

    PropContextSet(saved);
    PropContextDestroy(own);
}

}  // namespace
}  // namespace AvSeqTest_cpp
}  // namespace AvTest
