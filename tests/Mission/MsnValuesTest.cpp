// The mission clock, feats, progress bars, the notice text and the named values.
#include <string>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Mission/MsnTestSupport.h"
#include "Support/LogCapture.h"

namespace MsnValuesTest_cpp {

namespace {

using Strs = std::vector<std::string>;

// 383: a clock with a caption, flags, the elapsed and the limit.
MsgRec Clock(const std::u16string& caption, uint32_t flags, uint32_t elapsed, uint32_t limit) {
    // Times are in milliseconds. Of the flags, bit 0 and bit 1 come out as the two numbers of the
    // clock line, so a value of 2 reads "clock 0 1".
    return MsgRec(383).Text(caption, 122).Words({flags, elapsed, limit});
}

// 401: a feat entry of a group with its text and names.
MsgRec Feat(uint32_t group, uint32_t sub, uint32_t entry, const std::u16string& text,
            const std::vector<std::u16string>& names) {
    MsgRec rec(401);
    // The 7 and 0x12345678 come back as value8 and value32. The count of names goes before them,
    // and only as many names follow as were given.
    rec.Words({group, 7, sub, entry, 0x12345678}).Text(text, 64).U32(static_cast<uint32_t>(names.size()));
    for (const std::u16string& name : names)
        rec.Text(name, 20);
    return rec;
}

// 415 and 417: a bar's values; the rate and value as the bits of floats.
MsgRec Bar(uint32_t id, const std::u16string& first, const std::u16string& second, uint32_t flags, float rate,
           float value) {
    return MsgRec(415).U32(id).Text(first, 122).Text(second, 122).U32(flags).F32(rate).F32(value).Words({11, 22});
}

MsgRec Named(uint32_t id, const std::u16string& name, uint32_t value) {
    return MsgRec(id).Text(name, 128).U32(value);
}

uint32_t ClockMs() {
    // Starts from a value no test expects, so a getter that succeeds without writing is noticed.
    uint32_t ms = 12345;
    EXPECT_TRUE(MissionCliClockGet(&ms));
    return ms;
}

}  // namespace

TEST_F(MsnTest, TheClockShowsTheElapsedTimeOrTheTimeLeftNeverBelowZero) {
    struct Case {
        uint32_t limit, elapsed, advance, shown;
    };
    // With limit 0 the clock counts up: 5000 + 61000 = 66000. With a limit it shows what is left:
    // 60000 - 50000 = 10000, and 0 once the elapsed time reaches or passes the limit.
    const Case cases[] = {
        {0, 0, 0, 0},           {0, 5000, 61000, 66000},  {60000, 0, 59000, 1000},
        {60000, 0, 60000, 0},   {60000, 0, 90000, 0},     {60000, 50000, 0, 10000},
        {60000, 70000, 0, 0},
    };
    for (const Case& c : cases) {
        Play(Clock(u"Time", 2, c.elapsed, c.limit));
        Advance(c.advance);
        EXPECT_EQ(ClockMs(), c.shown) << c.limit << " " << c.elapsed << " " << c.advance;
    }
    // Each new clock takes the old one away first.
    const Strs lines = Lines();
    // Seven clocks give seven lines, and all but the first also remove the one before: 13 lines.
    ASSERT_EQ(lines.size(), 2 * std::size(cases) - 1);
    EXPECT_EQ(lines[0], "clock 0 1 Time");
    EXPECT_EQ(lines[1], "clock-removed");
    Play({381});
    EXPECT_EQ(Lines(), (std::vector<std::string>{"clock-removed"}));
    uint32_t ms = 7;
    EXPECT_FALSE(MissionCliClockGet(&ms));
    // Without a clock the getter still writes, so the 7 put in beforehand becomes 0.
    EXPECT_EQ(ms, 0u);
}

TEST_F(MsnTest, ARunningClockIsOnlySetBackAndAStoppedOneFreezesQuietly) {
    // Messages for a clock that is absent do nothing.
    for (uint32_t id : {382u, 384u})
        Play({id, 5});
    Play(MsgRec(385).Text(u"X", 122).U32(1));
    EXPECT_TRUE(Lines().empty());
    uint32_t ms = 0;
    EXPECT_FALSE(MissionCliClockGet(&ms));

    // The limit is 0, so the time shown is the elapsed time and can be compared directly with what
    // 382 and 384 carry.
    Play(Clock(u"Run", 0, 0, 0));
    Advance(10000);
    Lines();
    Play({382, 15000});  // more than the client counted: ignored
    EXPECT_TRUE(Lines().empty());
    EXPECT_EQ(ClockMs(), 10000u);
    Play({382, 4000});  // set back
    EXPECT_EQ(Lines(), (std::vector<std::string>{"clock 0 0 Run"}));
    EXPECT_EQ(ClockMs(), 4000u);

    // 384 stops the clock at the value given, here even ahead of the 4000 counted so far, and
    // tells the interface nothing. The 5000 ms after it change nothing.
    Play({384, 30000});
    EXPECT_TRUE(Lines().empty());
    Advance(5000);
    EXPECT_EQ(ClockMs(), 30000u);
    Play({382, 30000});  // unchanged
    EXPECT_TRUE(Lines().empty());
    Play({382, 20000});  // a stopped clock takes any other value
    EXPECT_EQ(Lines(), (std::vector<std::string>{"clock 0 0 Run"}));
    EXPECT_EQ(ClockMs(), 20000u);

    Play(MsgRec(385).Text(u"Caption", 122).U32(1));
    EXPECT_EQ(Lines(), (std::vector<std::string>{"clock 1 0 Caption"}));
    Play(MsgRec(385).Text(u"Off", 122).U32(0));
    EXPECT_EQ(Lines(), (std::vector<std::string>{"clock 0 0 Off"}));
}

TEST_F(MsnTest, AFeatGroupShownWithinTheMinuteIsNotAskedForAgain) {
    // Nothing is held for the group yet, so the request goes to the server.
    MissionCliFeatRequest(0x1234, 5);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"send 141 4660 5"}));
    Play(Feat(0x1234, 5, 2, u"Slayer", {u"Ann", u"Bob"}));
    Play(Feat(0x1234, 5, 0, u"First", {}));
    // Entries arrive silently and in any order, here 2 before 0. Only 402 declares the group
    // shown, tells the interface and starts the minute.
    Play({402, 0x1234, 5});
    EXPECT_EQ(Lines(), (std::vector<std::string>{"feat-ready 4660 5"}));

    const MsnFeat* feat = MissionCliFeatGet(0x1234, 5, 2);
    ASSERT_NE(feat, nullptr);
    EXPECT_EQ(std::u16string(feat->text), u"Slayer");
    EXPECT_EQ(feat->nameCount, 2u);
    EXPECT_EQ(std::u16string(feat->names[0]), u"Ann");
    EXPECT_EQ(std::u16string(feat->names[1]), u"Bob");
    EXPECT_EQ(feat->names[2], nullptr);
    EXPECT_EQ(feat->value8, 7u);
    EXPECT_EQ(feat->value32, 0x12345678u);
    EXPECT_EQ(MissionCliFeatGet(0x1234, 5, 1), nullptr);  // an empty slot
    EXPECT_EQ(MissionCliFeatGet(0x1234, 6, 0), nullptr);

    Advance(59999);
    // Within the minute the client answers from what it holds, with the same line a 402 gives; at
    // exactly 60000 ms it asks the server again.
    MissionCliFeatRequest(0x1234, 5);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"feat-ready 4660 5"}));
    Advance(1);
    MissionCliFeatRequest(0x1234, 5);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"send 141 4660 5"}));

    // A new entry for a shown group starts the group afresh.
    Play(Feat(0x1234, 5, 1, u"Again", {}));
    EXPECT_EQ(MissionCliFeatGet(0x1234, 5, 0), nullptr);
    EXPECT_EQ(MissionCliFeatGet(0x1234, 5, 2), nullptr);
    ASSERT_NE(MissionCliFeatGet(0x1234, 5, 1), nullptr);
    MissionCliFeatRequest(0x1234, 5);  // not shown any more
    EXPECT_EQ(Lines(), (std::vector<std::string>{"send 141 4660 5"}));

    Play({402, 0x999, 1});  // unknown group
    EXPECT_TRUE(Lines().empty());

    // The entry index is a byte on the wire: the last one is kept, a larger one dropped.
    CLogCapture log;
    Play(Feat(0x77, 1, 255, u"Last", {}));
    Play(Feat(0x77, 1, 0xC4C4C4C4, u"Far", {}));
    ASSERT_NE(MissionCliFeatGet(0x77, 1, 255), nullptr);
    EXPECT_EQ(MissionCliFeatGet(0x77, 1, 0xC4C4C4C4), nullptr);
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR), (Strs{"MissionCli: message 401 dropped: entryIndex <= 0xff"}));
}

TEST_F(MsnTest, ProgressBarsAdvanceWithinZeroToOne) {
    Play(Bar(3, u"Gate", u"", 0xFF, 0.5f, 0.9f));
    Play(Bar(4, u"", u"", 1, -2.0f, 0.25f));
    EXPECT_EQ(Lines(), (std::vector<std::string>{"bar-added 3 held", "bar-added 4 held"}));
    MsnProgress bar;
    ASSERT_TRUE(MissionCliProgressGet(3, &bar));
    // The flags are kept as a signed byte, so 0xFF reads as -1.
    EXPECT_EQ(bar.flags, -1);
    EXPECT_EQ(std::u16string(bar.text1), u"Gate");
    // An empty text is held as null, not as an empty string.
    EXPECT_EQ(bar.text2, nullptr);
    EXPECT_EQ(bar.valueA, 11u);
    EXPECT_EQ(bar.valueB, 22u);

    // Each step adds rate times the argument. Bar 3 gains 0.5 * 0.1 = 0.05 and goes from 0.9 to
    // 0.95, hence the tolerance; bar 4 loses 2 * 0.1 = 0.2 and goes from 0.25 to 0.05.
    MissionCliProgressAdvance(0.1f);
    MissionCliProgressGet(3, &bar);
    EXPECT_NEAR(bar.value, 0.95f, 1e-6f);
    MissionCliProgressAdvance(0.1f);
    MissionCliProgressGet(3, &bar);
    EXPECT_EQ(bar.value, 1.0f);
    // Without the upper bound this step would add 2.5 to bar 3. Both ends are exact, so plain
    // equality is enough below.
    MissionCliProgressAdvance(5.0f);
    MissionCliProgressGet(3, &bar);
    EXPECT_EQ(bar.value, 1.0f);
    MissionCliProgressGet(4, &bar);
    EXPECT_EQ(bar.value, 0.0f);

    // 417 replaces the numbers and 418 the texts. Each leaves the other part alone: the flags are
    // still 2 after the texts change.
    Play(MsgRec(417).Words({4, 2}).F32(0.0f).F32(0.5f).Words({5, 6}));
    Play(MsgRec(418).U32(4).Text(u"A", 122).Text(u"B", 122));
    MissionCliProgressGet(4, &bar);
    EXPECT_EQ(bar.value, 0.5f);
    EXPECT_EQ(bar.flags, 2);
    EXPECT_EQ(std::u16string(bar.text2), u"B");
    Play({416, 4});
    EXPECT_EQ(Lines(), (std::vector<std::string>{"bar-changed 4 held", "bar-changed 4 held", "bar-removed 4 held"}));
    EXPECT_FALSE(MissionCliProgressGet(4, &bar));
    // A failed lookup clears the record it was handed, so nothing of the bar read earlier stays in
    // it.
    EXPECT_EQ(bar.id, 0u);
    EXPECT_EQ(bar.text1, nullptr);

    // Messages outside what the client holds are dropped with a line each.
    CLogCapture log;
    Play(Bar(32, u"", u"", 0, 0, 0));
    // Bar 3 is already held, so the second one is refused and the first keeps its text, as the
    // last check shows. The ids 32, 9 and 40 name no bar the client holds, and 32 cannot be added
    // either.
    Play(Bar(3, u"", u"", 0, 0, 0));
    Play({416, 9});
    Play(MsgRec(417).Words({9, 0, 0, 0, 0, 0}));
    Play(MsgRec(418).U32(40).Text(u"", 122).Text(u"", 122));
    EXPECT_TRUE(Lines().empty());
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR).size(), 5u);
    MissionCliProgressGet(3, &bar);
    EXPECT_EQ(std::u16string(bar.text1), u"Gate");
}

TEST_F(MsnTest, TheRemovedBarIsStillHeldWhileTheInterfaceHearsOfIt) {
    // Id 0 is a bar like any other. A cleared record also has id 0, so only the return value tells
    // whether a bar is there.
    Play(Bar(0, u"X", u"Y", 0, 0, 0));
    Play(MsgRec(417).Words({0, 0}).F32(0).F32(0.5f).Words({0, 0}));
    Play({416, 0});
    EXPECT_EQ(Lines(), (std::vector<std::string>{"bar-added 0 held", "bar-changed 0 held", "bar-removed 0 held"}));
    MsnProgress bar;
    EXPECT_FALSE(MissionCliProgressGet(0, &bar));
}

TEST_F(MsnTest, NoticeTextsCollectUntilShown) {
    struct Case {
        uint32_t flag;
        const char* line;
    };
    // Any flag other than 0 picks the first colour: 0x80 gives the same line as 1.
    const Case cases[] = {{1, "line '' - 0 -1 ff00ff00"}, {0, "line '' - 0 -1 ffff0000"}, {0x80, "line '' - 0 -1 ff00ff00"}};
    for (const Case& c : cases) {
        Play({377, c.flag});
        EXPECT_EQ(Lines(), (std::vector<std::string>{c.line}));
    }
    Play(MsgRec(430).Text(u"Hold ", 122));
    Play(MsgRec(430).Text(u"the gate", 122));
    // Pieces are joined in order of arrival. Showing the text empties the buffer, so the second
    // 378 has nothing to show; 377 below draws on the same buffer.
    Play({378});
    Play({378});
    EXPECT_EQ(Lines(), (std::vector<std::string>{"notice-text 'Hold the gate'", "notice-text ''"}));
    Play(MsgRec(430).Text(u"Win", 122));
    Play({377, 0});
    EXPECT_EQ(Lines(), (std::vector<std::string>{"line 'Win' - 0 -1 ffff0000"}));

    // The buffer takes at most 65,536 units; the rest is dropped with a line.
    CLogCapture log;
    // 121 units and the ending zero fill the field of 122. After 541 chunks the buffer holds
    // 65,461 units, so the next one fits only in part: 75 units are kept and 46 dropped.
    const std::u16string chunk(121, u'a');
    for (uint32_t i = 0; i < 541; ++i)
        Play(MsgRec(430).Text(chunk, 122));
    EXPECT_TRUE(log.Take(LOG_TYPE_ERROR).empty());
    Play(MsgRec(430).Text(chunk, 122));
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR).size(), 1u);
    Play({378});
    const Strs lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    // The length without text already counts both quotes, and each unit adds one character, so
    // this proves that the buffer is filled to its last unit.
    EXPECT_EQ(lines[0].size(), std::string("notice-text ''").size() + MSN_NOTICE_MAX_UNITS);
}

TEST_F(MsnTest, NamedValuesAreReplacedByName) {
    // Before the server names a value, the caller's default comes back.
    EXPECT_EQ(MissionCliConfigGet("MsgQueueFlushMs", 16), 16u);
    EXPECT_TRUE(MissionCliConfigTest("CostumeRefreshFix", true));
    Play(Named(388, u"MsgQueueFlushMs", 40));
    Play(Named(388, u"CostumeRefreshFix", 0));
    EXPECT_EQ(MissionCliConfigGet("MsgQueueFlushMs", 16), 40u);
    EXPECT_FALSE(MissionCliConfigTest("CostumeRefreshFix", true));
    Play(Named(388, u"MsgQueueFlushMs", 25));
    EXPECT_EQ(MissionCliConfigGet("MsgQueueFlushMs", 16), 25u);
    EXPECT_EQ(MissionCliConfigGet("msgqueueflushms", 16), 16u);  // names compare exactly

    // The three tables are apart; names are narrowed to 8 bits.
    Play(Named(386, u"MsgQueueFlushMs", 7));
    // The first letter, U+0141, keeps only its low byte 0x41, which is A, so the value is found
    // under "Aock".
    Play(Named(386, u"\u0141ock", 9));
    EXPECT_EQ(MissionCliValueGet("MsgQueueFlushMs", -1), 7);
    EXPECT_EQ(MissionCliValueGet("Aock", -1), 9);
    EXPECT_EQ(MissionCliConfigGet("MsgQueueFlushMs", 16), 25u);

    // 255 units and the ending zero fill the field of 256, the longest text the record can carry.
    const std::u16string full(255, u'x');
    Play(MsgRec(387).Text(u"Motto", 128).Text(full, 256));
    EXPECT_EQ(std::u16string(MissionCliValueGetText("Motto")), full);
    Play(MsgRec(387).Text(u"Motto", 128).Text(u"short", 256));
    EXPECT_EQ(std::u16string(MissionCliValueGetText("Motto")), u"short");
    EXPECT_EQ(MissionCliValueGetText("Other"), nullptr);
    // Named values are stored without a broadcast; whoever wants one has to ask for it.
    EXPECT_TRUE(Lines().empty());

    // The server's values tune the client across games; without a mission client every
    // name answers its default.
    MissionCliReset();
    EXPECT_EQ(MissionCliConfigGet("MsgQueueFlushMs", 16), 25u);
    PropContextSet(nullptr);
    EXPECT_EQ(MissionCliConfigGet("MsgQueueFlushMs", 16), 16u);
    EXPECT_TRUE(MissionCliConfigTest("CostumeRefreshFix", true));
    // The fixture's own context goes back in, so that what runs after this finds its client again.
    PropContextSet(m_context);
}

}  // namespace MsnValuesTest_cpp
