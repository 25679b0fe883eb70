// District counts over the loopback authentication server: the interface's query goes out
// once and the server's counts come back through the connection layer's events to the
// query's record and its announcement.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Frame/FrMsgIds.h"
#include "Net/Cli/GcApi.h"
#include "Net/Cli/GcAuthMsg.h"
#include "Net/Cli/GcTestSupport.h"
#include "Support/TestServer.h"
#include "Ui/UiDistrict.h"
#include "Ui/UiOps.h"

namespace UiDistrictLoopbackTest_cpp {

namespace {

const std::vector<std::string> kAccount = {
    "session 0x1234 77",
    "account 12 3 0x100 0x200 5 6 9",
    "character Alpha 0a0000000000000000000000000000aa 41",
};
constexpr uint32_t kGameType = 3;

std::vector<UiMsgDistrictCounts> s_announced;

class UiDistrictLoopbackTest : public GcTest {
protected:
    void SetUp() override {
        GcTest::SetUp();
        s_announced.clear();
        m_ops = *UiGetOps();
        m_ops.broadcast = [](uint32_t msgId, void* data) {
            if (msgId == UI_MSG_DISTRICT_COUNTS)
                s_announced.push_back(*static_cast<const UiMsgDistrictCounts*>(data));
        };
        m_ops.gameTypeOfMap = [](uint32_t) { return kGameType; };
        m_ops.portalRelogin = [] {};
        UiSetOps(&m_ops);
        ASSERT_NO_FATAL_FAILURE(ServeAuth(kAccount));
        Run([] { GcTestSignIn(u"Alpha"); });
        ASSERT_TRUE(Passes([this] { return Has(GC_EVENT_SIGN_IN); }));
        Run([] { UiDistrictCountsCreate(); });
        m_created = true;
    }
    void TearDown() override {
        if (m_created)
            Run([] { UiDistrictCountsDestroy(); });
        Stop();
        UiSetOps(nullptr);
        GcTest::TearDown();
    }

    UiOps m_ops{};
    bool m_created = false;
};

TEST_F(UiDistrictLoopbackTest, TheServersCountsAnswerTheQueryWhichIsAskedOnce) {
    Run([] {
        UiDistrictCountsRequest(11, 2);
        UiDistrictCountsRequest(11, 2);  // pending: not asked again
    });
    ASSERT_TRUE(Passes([] { return !s_announced.empty(); }));
    EXPECT_EQ(server_->Count(AUTH_CLI_DISTRICT_COUNTS), 1u);
    ASSERT_EQ(s_announced.size(), 1u);
    EXPECT_EQ(s_announced[0].key, 11);
    EXPECT_EQ(s_announced[0].key2, 2);
    Run([] {
        // The test server's two pairs: language 0 holds 5, language 3 holds 7.
        EXPECT_EQ(UiDistrictCountsGetCount(11, 2, 0), 5u);
        EXPECT_EQ(UiDistrictCountsGetCount(11, 2, 3), 7u);
        EXPECT_EQ(UiDistrictCountsGetCount(11, 2, 1), 0u);
        EXPECT_EQ(UiDistrictCountsGetState(11, 2), UI_DISTRICT_FRESH);
        UiDistrictCountsRequest(11, 2);  // a fresh answer: not asked again
    });
    for (int i = 0; i < 5; ++i)
        Pass();
    EXPECT_EQ(server_->Count(AUTH_CLI_DISTRICT_COUNTS), 1u);
}

}  // namespace

}  // namespace UiDistrictLoopbackTest_cpp
