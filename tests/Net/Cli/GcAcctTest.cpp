// The account mirror's writers and queries, on the Gc event context without a server.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "Engine/Event/EvtApi.h"
#include "Net/Cli/GcApi.h"
#include "Net/Cli/GcConn.h"
#include "Net/Cli/GcTestSupport.h"
#include "Net/Cli/GcTrans.h"

namespace GcAcctTest_cpp {

namespace {

// Checks what the client layer keeps about an account, and which events it raises, while no
// authentication server answers. The tests call the Gc functions inside Run, on the Gc event
// context, and check directly returned values there; posted events are awaited afterwards with
// Passes. The fixture brings the layer up through Initialize before each test body. The event log
// test at the end uses the plain GcTest fixture instead, because it has to hand Start a log path.
class GcAcctTest : public GcTest {
protected:
    void SetUp() override {
        GcTest::SetUp();
        Initialize(1);  // no server: nothing is found
    }
};

// A sample of exactly 5000 still enters the history; a larger one leaves latest and average as
// they were. After 100, 200 and 5001 the average is 300 / 2 = 150. Adding 5000 gives 5300 / 3,
// which whole-number division makes 1766.
TEST_F(GcAcctTest, ALatencySampleOver5000KeepsTheHistoryButIsAnnounced) {
    Run([] {
        uint32_t latest = 1, average = 1;
        GcApiGetLatency(&latest, &average);
        EXPECT_EQ(latest, 0u);
        EXPECT_EQ(average, 0u);
        GcApiAddLatencySample(100);
        GcApiAddLatencySample(200);
        GcApiAddLatencySample(5001);
        GcApiGetLatency(&latest, &average);
        EXPECT_EQ(latest, 200u);
        EXPECT_EQ(average, 150u);
        GcApiAddLatencySample(5000);
        GcApiGetLatency(&latest, &average);
        EXPECT_EQ(latest, 5000u);
        EXPECT_EQ(average, (5000u + 200 + 100) / 3);
    });
    ASSERT_TRUE(Passes([this] { return Events(GC_EVENT_LATENCY).size() == 4; }));
}

TEST_F(GcAcctTest, TheAccountTypeAddsRightsOnlyWithBit62) {
    struct Case {
        uint32_t type;
        uint64_t rights1, rights2;
        uint64_t effective1, effective2;
    };
    constexpr uint64_t B62 = uint64_t{1} << 62;
    // With bit 62 set, type 12 adds 0x2D to the first word, and type 3 adds 0x3F there plus bits
    // 17 and 32 of the second. The last case is type 3 again without bit 62, and both words come
    // back as given.
    const Case cases[] = {
        {12, B62, 0x10, B62 | 0x2D, 0x10},
        {10, B62 | 0x2, 0, B62 | 0x2F, 0},
        {3, B62, 0, B62 | 0x3F, 0x20000 | (uint64_t{1} << 32)},
        {3, 0x1, 0x2, 0x1, 0x2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        Run([&] {
            GcAcct().accountType = c.type;
            // An entry packs the feature id in the low 16 bits and its count in the high 16: 7 |
            // 3u << 16 is feature 7 with count 3. Id 4 is not listed and must count 0.
            const uint32_t features[] = {7 | 3u << 16, 2 | 5u << 16, 0xFFFF | 1u << 16};
            GcApiSetRights(c.rights1, c.rights2, 3, features);
            EXPECT_EQ(GcApiGetAccountRights(true), c.effective1);
            EXPECT_EQ(GcApiGetAccountRightsEx(true), c.effective2);
            EXPECT_EQ(GcApiGetAccountRights(false), c.rights1);
            EXPECT_EQ(GcApiGetAccountRightsEx(false), c.rights2);
            EXPECT_EQ(GcApiGetAccountFeatureCount(2), 5u);
            EXPECT_EQ(GcApiGetAccountFeatureCount(7), 3u);
            EXPECT_EQ(GcApiGetAccountFeatureCount(0xFFFF), 1u);
            EXPECT_EQ(GcApiGetAccountFeatureCount(4), 0u);
        });
    }
    // Events pile up over the loop, one per GcApiSetRights call.
    ASSERT_TRUE(Passes([this] { return Events(GC_EVENT_RIGHTS_UPDATED).size() == 4; }));
}

TEST_F(GcAcctTest, WithoutAServerRequestsEndWithNoServerFound) {
    ASSERT_TRUE(Passes([] { return GcConnGetError() != -1; }));  // the lookup found nothing
    Run([] {
        // Starts at 0 so that the -1 below shows the failing call wrote it.
        int32_t value = 0;
        EXPECT_EQ(GcApiGetAuthStatus(&value), GC_ERROR_NO_AUTH_SERVER);
        EXPECT_EQ(value, -1);
        EXPECT_EQ(GcApiCheckServer(), static_cast<int>(GC_ERROR_NO_AUTH_SERVER));
        EXPECT_FALSE(GcApiSetAuthData(1, "x"));  // the account data is not known yet
        GcApiResendEmail();
    });
    ASSERT_TRUE(Passes([this] { return Has(GC_EVENT_EMAIL_RESENT); }));
    EXPECT_EQ(Events(GC_EVENT_EMAIL_RESENT)[0].As<uint32_t>(), GC_ERROR_NO_AUTH_SERVER);
}

TEST_F(GcAcctTest, CharactersAreFoundByExactNameAndFriendsById) {
    Run([] {
        GcApiCharacterFindOrAdd(u"Alpha", true)->value = 4;
        EXPECT_EQ(GcApiCharacterFindOrAdd(u"alpha", false), nullptr);
        GcCharacterEntry entry;
        GcApiGetCharacterInfo(u"Alpha", &entry);
        EXPECT_EQ(entry.value, 4u);
        // The entry still holds Alpha's data, so a miss has to blank it, not just leave it alone.
        GcApiGetCharacterInfo(u"Nobody", &entry);
        EXPECT_EQ(entry.value, 0u);
        EXPECT_EQ(entry.name[0], 0);
        const uint8_t id[16] = {9, 8, 7};
        GcApiFriendAdd(id, 3, 0, u"One", u"Two", u"Hi");
        GcFriendEntry f;
        ASSERT_TRUE(GcApiGetFriendInfo(id, &f));
        EXPECT_EQ(f.value, 3u);
        // Differs from id only in the third byte, 0 against 7.
        const uint8_t other[16] = {9, 8};
        EXPECT_FALSE(GcApiGetFriendInfo(other, &f));
        GcApiSetDistrictRegion(4);
        GcApiSetDistrictRegion(-3);  // "the current one": no change
        EXPECT_EQ(GcApiGetDistrictRegion(), 4);
    });
}

}  // namespace

namespace {

TEST_F(GcTest, RecordedEventLogsBlankTheConnectSeedAndSavedPassword) {
    // Set before Start so that recording begins with it, and cleared after Stop so that it does
    // not carry over to other tests.
    EvtSetStartRedaction(GcApiRedactEvent);
    const std::u16string path = home_.Path(u"gc.rtve");
    Start([] {}, path.c_str());
    GcConnectRecord connect{};
    connect.connId = 0x0C0FFEE0;
    memset(connect.seed, 0xA5, sizeof(connect.seed));
    std::vector<uint8_t> credentials(336, 0);
    credentials[4] = 0x71;  // the user name's first unit
    memset(credentials.data() + 132, 0xB6, 202);
    Run([&] {
        EvtPost(EventContextGetActive(), 0, GC_EVENT_CONNECTED, &connect, sizeof(connect));
        EvtPost(EventContextGetActive(), 0, GC_EVENT_SAVED_CREDENTIALS, credentials.data(), 336);
    });
    ASSERT_TRUE(Passes([this] { return Has(GC_EVENT_SAVED_CREDENTIALS); }));
    Stop();
    EvtSetStartRedaction(nullptr);
    std::ifstream in(home_.Sys("gc.rtve"), std::ios::binary);
    const std::string log{std::istreambuf_iterator<char>(in), {}};
    const uint32_t id = connect.connId;
    // Finding the connection id proves the log holds the connect record; without that, the two
    // searches below would pass on an empty file too. They look for four equal bytes in a row
    // because a single one could turn up by chance.
    EXPECT_NE(log.find(std::string(reinterpret_cast<const char*>(&id), 4)), std::string::npos);
    EXPECT_EQ(log.find(std::string(4, '\xA5')), std::string::npos);
    EXPECT_EQ(log.find(std::string(4, '\xB6')), std::string::npos);
    // The live context saw them whole.
    ASSERT_EQ(Events(GC_EVENT_CONNECTED).size(), 1u);
    EXPECT_EQ(Events(GC_EVENT_CONNECTED)[0].As<GcConnectRecord>().seed[0], 0xA5);
}

}  // namespace

}  // namespace GcAcctTest_cpp
