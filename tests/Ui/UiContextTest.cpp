// The interface context across sign-ins and the district population counts.
#include <cstring>

#include "Net/Cli/GcApi.h"
#include "Support/Fatal.h"
#include "Ui/Game/GmContext.h"
#include "Ui/UiContext.h"
#include "Ui/UiDistrict.h"
#include "Ui/UiTestSupport.h"

namespace UiContextTest_cpp {

namespace {

// Checks that the interface context exists once at a time, keeps its times and district counts for
// the same account and resets them for another, and that a count record goes from requested to
// answered, stale and pruned. SetUp creates the context after the base fixture is up, and TearDown
// destroys it before the base goes down. Requests and broadcasts are collected as text lines,
// which Take hands over and clears, so a test takes old lines before it looks for new ones.
// Advance moves the clock and Answer plays the server.
class UiContextTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        UiContextCreate();
    }
    void TearDown() override {
        UiContextDestroy();
        UiTest::TearDown();
    }
    // The server's answer for {key, key 2} with counts 100 + language.
    static void Answer(int32_t key, int32_t key2, uint32_t result = 0, uint32_t msgId = GC_EVENT_DISTRICT_COUNTS) {
        GcDistrictCountsRecord record{};
        record.result = result;
        // The first request word is the key plus 1000, as in the line "request counts 1007 7 1"
        // that a request for key 7 leaves.
        record.request[0] = static_cast<uint32_t>(key) + 1000;
        record.request[1] = static_cast<uint32_t>(key);
        record.request[2] = static_cast<uint32_t>(key2);
        // Each language gets its own number, so a count read from the wrong slot shows: language
        // 10 must read 110.
        for (uint32_t i = 0; i < UI_DISTRICT_LANGUAGES; ++i)
            record.counts[i] = 100 + i;
        UiDistrictCountsOnAnswer(msgId, &record, sizeof(record));
    }
};

const uint8_t kAccountA[16] = {1};
const uint8_t kAccountB[16] = {2};

TEST_F(UiContextTest, SameAccountKeepsPlayStartAndCountsAnotherResetsThem) {
    UiContextSetAccount(kAccountA);
    UiDistrictCountsRequest(7, 1);
    Answer(7, 1);
    const uint32_t start = UiContextGet()->playStart;
    Advance(5 * 60 * 1000);
    UiContextSetAccount(kAccountA);
    EXPECT_EQ(UiContextGet()->playStart, start);
    // Five minutes are far beyond the 31,000 ms after which an answer is stale, yet the old count
    // can still be read.
    EXPECT_EQ(UiDistrictCountsGetState(7, 1), UI_DISTRICT_STALE);
    EXPECT_EQ(UiDistrictCountsGetCount(7, 1, 10), 110u);

    UiContextSetAccount(kAccountB);
    // The play start is counted in minutes: 5 * 60 * 1000 ms later it is 5 higher.
    EXPECT_EQ(UiContextGet()->playStart, start + 5);
    EXPECT_EQ(UiContextGet()->lastReminder, start + 5);
    EXPECT_EQ(memcmp(UiContextGet()->accountId, kAccountB, 16), 0);
    EXPECT_EQ(UiDistrictCountsGetState(7, 1), UI_DISTRICT_NONE);
    EXPECT_TRUE(GmContextExists());
}

TEST_F(UiContextTest, LifetimeMisuseIsFatal) {
    EXPECT_FATAL(UiContextCreate(), "!s_context");
    UiContextDestroy();
    EXPECT_FALSE(GmContextExists());
    EXPECT_FATAL(UiContextGet(), "s_context");
    EXPECT_FATAL(UiContextSetAccount(kAccountA), "s_context");
    UiContextDestroy();  // absent: nothing
    UiContextCreate();
}

TEST_F(UiContextTest, OneRequestUntilTheAnswerIsStale) {
    UiDistrictCountsRequest(7, 1);
    EXPECT_EQ(Take(), (std::vector<std::string>{"request counts 1007 7 1"}));
    // Pending: nothing more, however long it waits.
    Advance(100000);
    UiDistrictCountsRequest(7, 1);
    EXPECT_TRUE(Take().empty());
    Answer(7, 1);
    EXPECT_EQ(Take(), (std::vector<std::string>{"broadcast 0x10000171"}));
    Advance(30999);
    UiDistrictCountsRequest(7, 1);
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(UiDistrictCountsGetState(7, 1), UI_DISTRICT_FRESH);
    // This makes 31,000 ms since the answer, where fresh turns to stale; one millisecond earlier a
    // request was still held back.
    Advance(1);
    EXPECT_EQ(UiDistrictCountsGetState(7, 1), UI_DISTRICT_STALE);
    // A stale record may be asked for again, and without a login the portal relogin goes out ahead
    // of the request.
    s_world.loggedIn = false;
    UiDistrictCountsRequest(7, 1);
    EXPECT_EQ(Take(), (std::vector<std::string>{"portal relogin", "request counts 1007 7 1"}));
}

TEST_F(UiContextTest, AnswersWithoutTheirQueryOrWithAFailureChangeNothing) {
    struct Case {
        const char* name;
        int32_t key, key2;
        uint32_t result, msgId;
    };
    const Case cases[] = {
        {"another query", 8, 1, 0, GC_EVENT_DISTRICT_COUNTS},
        {"another second key", 7, 2, 0, GC_EVENT_DISTRICT_COUNTS},
        {"a failed answer", 7, 1, 5, GC_EVENT_DISTRICT_COUNTS},
        {"another message", 7, 1, 0, GC_EVENT_DISTRICT_COUNTS + 1},
    };
    UiDistrictCountsRequest(7, 1);
    Take();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Answer(c.key, c.key2, c.result, c.msgId);
        EXPECT_TRUE(Take().empty());
        // An accepted answer would have put 100 here, the count of language 0.
        EXPECT_EQ(UiDistrictCountsGetCount(7, 1, 0), 0u);
    }
    // A short record is refused.
    UiDistrictCountsOnAnswer(GC_EVENT_DISTRICT_COUNTS, "", 1);
    EXPECT_TRUE(Take().empty());
}

TEST_F(UiContextTest, PruneDropsOldAndUnansweredRecordsAndTheirLateAnswers) {
    UiDistrictCountsRequest(1, 0);  // answered at once
    UiDistrictCountsRequest(2, 0);  // never answered
    Answer(1, 0);
    Advance(200000);
    UiDistrictCountsRequest(3, 0);
    Answer(3, 0);
    Take();
    // The clock started at 1000 ms: the unanswered record goes once it passes 300,998.
    Advance(99998);  // now 300,998; record 1 is 299,998 ms old
    UiDistrictCountsPrune();
    // A record still waiting for its answer reports fresh, which is why a repeated request sends
    // nothing.
    EXPECT_EQ(UiDistrictCountsGetState(2, 0), UI_DISTRICT_FRESH);
    Advance(1002);  // now 302,000; record 1 is 301,000 ms old
    UiDistrictCountsPrune();
    EXPECT_EQ(UiDistrictCountsGetState(1, 0), UI_DISTRICT_NONE);
    EXPECT_EQ(UiDistrictCountsGetState(2, 0), UI_DISTRICT_NONE);
    // Answered at 201,000 ms, record 3 is 101,000 ms old: stale, but too young to be pruned.
    EXPECT_EQ(UiDistrictCountsGetState(3, 0), UI_DISTRICT_STALE);
    // The answer finds no record to fill, so it neither broadcasts nor brings record 2 back.
    Answer(2, 0);
    EXPECT_TRUE(Take().empty());
    EXPECT_FATAL(UiDistrictCountsGetCount(2, 0, 0), "queryRecord");
    // Languages run from 0 to 10, so 11 is the first one refused.
    EXPECT_FATAL(UiDistrictCountsGetCount(3, 0, 11),
                 "language < marrsize(DistrictCounts::QueryRecord, districtCounts)");
}

}  // namespace

}  // namespace UiContextTest_cpp
