// The creation context: preview requests spaced by their waits on a test clock, readiness,
// dyes per creation slot and one appearance word per combination.
#include "Char/CharData.h"
#include "Support/Fatal.h"
#include "Ui/Game/CharCreate/CrContext.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

namespace CrContextTest_cpp {

namespace {

// Drives a real creation context through a table of fake operations and compares what it asks for
// with expected text. The operations append each request to a journal, while the clock, the random
// numbers and the professions' chapters come from a world that the fixture owns. A test moves the
// clock by hand and calls Update to let waiting requests out, and plays the answers itself through
// OnItemAdded, OnItemRemoved and OnProfessionConfirmed. Taking the journal empties it, so each
// comparison covers only what happened since the last take.
struct CrContextWorld {
    uint32_t now = 100000;
    std::deque<uint32_t> randoms;  // then 0
    std::vector<std::string> journal;
    // A profession not listed here counts as chapter 1; the lookup tests count first because
    // operator[] would insert a 0.
    std::map<uint32_t, uint32_t> chapters{{1, 1}, {2, 2}, {3, 0}};  // profession: its chapter
};
// The operations are lambdas without captures, so they reach the running test's world through this
// pointer, which must be set before any of them runs.
CrContextWorld* g_crContextWorld = nullptr;

void Line(const std::string& line) {
    g_crContextWorld->journal.push_back(line);
}

const CrContextOps kCrContextOps = {
    [] { return g_crContextWorld->now; },
    [] {
        // Both returns must have the type uint32_t, since the lambda's return type is deduced from
        // them.
        if (g_crContextWorld->randoms.empty())
            return 0u;
        const uint32_t r = g_crContextWorld->randoms.front();
        g_crContextWorld->randoms.pop_front();
        return r;
    },
    [](uint32_t pref, uint32_t value) { Line("pref " + std::to_string(pref) + "=" + std::to_string(value)); },
    [](uint32_t sex) { Line("sex " + std::to_string(sex)); },
    [](uint32_t msg, uintptr_t) {
        // Other broadcasts are dropped, so a new message does not disturb the expected journals.
        if (msg == CR_MSG_READY)
            Line("ready");
    },
    [](uint32_t chapter, uint32_t profession) {
        Line("profession " + std::to_string(chapter) + " " + std::to_string(profession));
    },
    [](uint32_t equipSlot, uint32_t dye) { Line("dye " + std::to_string(equipSlot) + " " + std::to_string(dye)); },
    [](uint32_t profession) { Line("music " + std::to_string(profession)); },
    [](uint32_t profession) { return g_crContextWorld->chapters.count(profession) ? g_crContextWorld->chapters[profession] : 1u; },
    [](uint32_t item) { return item % 100; },  // items 10x are equipped in slot x
    [](uint32_t) {},
    [](uint32_t field, uint32_t, uint32_t, uint32_t, std::vector<uint32_t>* out) {
        *out = {field * 10 + 1, field * 10 + 2, field * 10 + 3};
    },
};

class CrContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_crContextWorld = &m_world;
        CrContextSetOps(&kCrContextOps);
    }
    // The operations go first: they use the world pointer without a null check.
    void TearDown() override {
        CrContextSetOps(nullptr);
        g_crContextWorld = nullptr;
    }
    std::vector<std::string> Take() {
        std::vector<std::string> lines;
        lines.swap(m_world.journal);
        return lines;
    }
    // The journal without the readiness broadcasts.
    std::vector<std::string> Requests() {
        std::vector<std::string> lines;
        for (const std::string& line : Take()) {
            if (line != "ready")
                lines.push_back(line);
        }
        return lines;
    }
    // A context with its first profession request answered.
    CrContext Ready(bool pvp = false) {
        CrContext context(0);
        context.SetPvp(pvp);
        context.SetNameValid(true);
        Take();
        return context;
    }
    // The equipment slots stand in the order of the creation slots: slot 0 is equipment slot 4,
    // slot 1 is 2. The journals are compared as vectors, so this order is checked too.
    static std::vector<std::string> AllDyes(uint32_t dye) {
        std::vector<std::string> lines;
        for (uint32_t equip : {4, 2, 3, 6, 5, 0, 1})
            lines.push_back("dye " + std::to_string(equip) + " " + std::to_string(dye));
        return lines;
    }

    CrContextWorld m_world;
};

TEST_F(CrContextTest, ANewContextStartsTheEquipmentBoxesSexAndOneDyeForEverySlot) {
    m_world.randoms = {1};  // female; then every random 0: the first dye code, 9
    CrContext context(0);
    EXPECT_EQ(Take(), (std::vector<std::string>{"pref 13=1", "pref 15=0", "pref 16=0", "sex 1"}));
    EXPECT_EQ(context.Sex(), 1u);
    EXPECT_EQ(context.Step(), 6u);
    EXPECT_EQ(context.Profession(), 1u);
    for (uint32_t slot = 0; slot < CR_SLOTS; ++slot)
        EXPECT_EQ(context.Dye(slot), 9u);
    context.SetPvp(true);
    EXPECT_EQ(Take(), std::vector<std::string>{"pref 14=1"});
    EXPECT_EQ(context.Step(), 0u);
    // Valid slots run from 0 to CR_SLOTS - 1; the first index past them is fatal.
    EXPECT_FATAL(context.Dye(CR_SLOTS), "slot < EQUIPMENT_SLOTS");
}

TEST_F(CrContextTest, BodyScaleIsTheLowFourRandomBitsLessEight) {
    // The last value has bits above the low four: 0x1238 & 15 is 8, so its height is 0.
    for (uint32_t random : {0u, 15u, 7u, 0x1238u}) {
        SCOPED_TRACE(random);
        m_world.randoms = {0, 0, 0, 0, random};  // face, hair colour, hair style, skin, then height
        const uint32_t word = CrContext::RandomWord(1, 4, 0);
        // The height is a signed four-bit field, so its top bit is moved to bit 31 and shifted
        // back to extend the sign. Random 0 gives -8, stored as 8: 8 << 28 is 0x80000000, and >>
        // 28 brings back -8.
        const int32_t height = static_cast<int32_t>(CharDataAppearanceGet(CHAR_APPEARANCE_HEIGHT, word) << 28) >> 28;
        EXPECT_EQ(height, static_cast<int32_t>(random & 15) - 8);
        EXPECT_EQ(CharDataAppearanceGet(CHAR_APPEARANCE_RACE, word), 1u);
        EXPECT_EQ(CharDataAppearanceGet(CHAR_APPEARANCE_PROFESSION, word), 4u);
        EXPECT_EQ(CharDataAppearanceGet(0, word), 1u);  // the first face choice
    }
}

TEST_F(CrContextTest, AChapterRequestsTheProfessionOnlyWhereItBelongs) {
    // Only profession 2 in chapter 2 matches its chapter in the fake world and is kept. The other
    // rows request 1, even in chapter 3, where profession 1 does not belong by that table either.
    const struct {
        uint32_t profession, chapter, requested;
    } cases[] = {{3, 2, 1}, {2, 2, 2}, {2, 3, 1}, {1, 3, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.profession << " in " << c.chapter);
        CrContext context = Ready();
        context.OnProfessionConfirmed(c.profession);
        Take();
        context.SetChapter(c.chapter);
        std::vector<std::string> expected{"ready", "profession " + std::to_string(c.chapter) + " " +
                                                       std::to_string(c.requested)};
        // The constructor gave every slot the same dye, so slot 0's dye serves for all seven
        // lines.
        for (const std::string& line : AllDyes(context.Dye(0)))
            expected.push_back(line);
        EXPECT_EQ(Take(), expected);
        EXPECT_EQ(context.LookSet(), c.chapter - 1);
        // The profession just requested has not been confirmed.
        EXPECT_FALSE(context.Ready());
    }
}

TEST_F(CrContextTest, DyesWaitForTheThrottleAndTheStepSendsEachSlotOnceWithItsLastDye) {
    CrContext context = Ready();
    context.SetDye(0, 5);  // long after any request: at once
    EXPECT_EQ(Take(), (std::vector<std::string>{"ready", "dye 4 5"}));
    // Repeating the current dye sends nothing, not even a readiness broadcast.
    context.SetDye(0, 5);
    EXPECT_TRUE(Take().empty());
    // Item 104 maps to equipment slot 4, creation slot 0, and so answers the dye request.
    context.OnItemAdded(104);
    EXPECT_EQ(context.SlotItem(0), 104u);
    EXPECT_TRUE(context.Ready());
    Take();
    m_world.now += 300;
    context.SetDye(0, 6);  // within 500 ms: queued
    m_world.now += 400;
    // This is 700 ms after the dye was sent, yet it still queues: the change at 300 ms restarted
    // the wait, which now ends at 700 + 500 = 1200 ms.
    context.SetDye(0, 7);  // moves the wait
    EXPECT_TRUE(context.Queued(0));
    EXPECT_FALSE(context.Ready());
    m_world.now += 499;
    context.Update();
    EXPECT_EQ(Take(), std::vector<std::string>{"ready"});
    m_world.now += 1;
    // The wait ends at exactly 500 ms. The second call shows that the slot has left the queue, and
    // dye 6 is never sent.
    context.Update();
    context.Update();
    EXPECT_EQ(Requests(), std::vector<std::string>{"dye 4 7"});
    EXPECT_TRUE(context.Outstanding(0));
    EXPECT_FALSE(context.Queued(0));
}

TEST_F(CrContextTest, AnEmptySlotOfAPvpCharacterDropsItsDyeAndLeavesTheQueue) {
    CrContext context = Ready(true);
    context.OnItemAdded(102);  // slot 1 has an item
    context.SetDye(1, 4);
    EXPECT_EQ(Requests(), std::vector<std::string>{"dye 2 4"});
    // Answers the dye request, so the next change is held back by the throttle alone.
    context.OnItemAdded(102);
    m_world.now += 10;
    context.SetDye(1, 5);
    EXPECT_TRUE(context.Queued(1));
    context.OnItemRemoved(102);
    context.SetDye(1, 6);
    EXPECT_FALSE(context.Queued(1));
    context.SetDye(0, 3);  // never had an item
    EXPECT_FALSE(context.Queued(0));
    // Well past the 500 ms wait, so a dye left in the queue would be sent here.
    m_world.now += 1000;
    context.Update();
    EXPECT_TRUE(Requests().empty());
    EXPECT_TRUE(context.Ready());
}

TEST_F(CrContextTest, APendingProfessionKeepsTheContextNotReadyUntilTheStepSendsIt) {
    CrContext context = Ready();
    context.ChooseProfession(2);
    EXPECT_FALSE(context.Ready());  // the request is outstanding
    Take();
    context.OnProfessionConfirmed(2);
    EXPECT_TRUE(context.Ready());
    // The clock has not moved since profession 2 was requested, so the full 50 ms remain.
    context.ChooseProfession(4);  // within 50 ms of the last request: deferred
    EXPECT_FALSE(context.Ready());
    Take();
    m_world.now += 49;
    context.Update();
    EXPECT_TRUE(Take().empty());
    m_world.now += 1;
    context.Update();
    const std::vector<std::string> sent = Requests();
    // Stops the test before sent[0] would read an empty vector. Only the first request is
    // compared; whatever follows the profession is left open.
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0], "profession 0 4");
    EXPECT_FALSE(context.Ready());
}

TEST_F(CrContextTest, EachCombinationKeepsItsWordAndAForeignProfessionIsIgnored) {
    CrContext context = Ready();
    context.SetSex(0);
    // The fake offers 1, 2 and 3 for field 0. SetField takes the index into that list, while Field
    // returns the stored value.
    context.SetField(0, 2);  // face choice 2: stored 3
    context.SetField(CHAR_APPEARANCE_HAIR_COLOR, 1);
    const uint32_t word = context.Word();
    EXPECT_EQ(context.Field(0), 3u);
    context.SetSex(1);
    EXPECT_NE(context.Word(), word);
    context.SetSex(0);
    EXPECT_EQ(context.Word(), word);
    EXPECT_EQ(context.WordFor(0), word);
    // The sex selects which word is current, so it changes through SetSex and not as a field of
    // the word.
    EXPECT_FATAL(context.SetField(CHAR_APPEARANCE_SEX, 0), "property != CHAR_APPEARANCE_SEX");
    // Confirming zero or a number too large is not fatal; the context keeps profession 1.
    for (uint32_t bad : {0u, 11u, 0xFFFFFFFFu}) {
        context.OnProfessionConfirmed(bad);
        EXPECT_EQ(context.Profession(), 1u);
    }
}

}  // namespace

}  // namespace CrContextTest_cpp
