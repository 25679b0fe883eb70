// The friend client over the loopback authentication server: a name added comes back as the
// server's friend with its account id, a friend moved to the ignored players comes back
// there, a rename asked for comes back under the new name, and the own status reaches the
// server, which answers with its friends' status notices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/Frame/FrMsgIds.h"
#include "Mission/Friend/FriendApi.h"
#include "Net/Cli/GcApi.h"
#include "Net/Cli/GcAuthMsg.h"
#include "Net/Cli/GcTestSupport.h"

namespace FriendLoopbackTest_cpp {

namespace {

const std::vector<std::string> kAccount = {
    "session 0x1234 77",
    "account 12 3 0x100 0x200 5 6 9",
    "character Alpha 0a0000000000000000000000000000aa 41",
    // Bea is a friend of the account's with an id of its own; two notices on a status change.
    "friend 0b0000000000000000000000000000bb 1 0 Bea BeaChar hi",
    "status 0b0000000000000000000000000000bb 0 Bea BeaChar",
    "status 0c0000000000000000000000000000cc 2 Nobody NobodyChar",
};

std::vector<uint32_t> s_broadcasts;

class FriendLoopbackTest : public GcTest {
protected:
    void SetUp() override {
        GcTest::SetUp();
        FriendSetOps(nullptr);
        m_ops = *FriendGetOps();  // the requests go out through the connection layer
        m_ops.broadcast = [](uint32_t msgId, void*) { s_broadcasts.push_back(msgId); };
        m_ops.eventRegister = [](bool) {};
        m_ops.chatLine = [](uint32_t, const char16_t*) {};
        FriendSetOps(&m_ops);
        FriendClear();
        s_broadcasts.clear();
        Forward([](const GcEvent& e) {
            FriendOnGcEvent(e.msgId, e.data.data(), static_cast<uint32_t>(e.data.size()));
        });
        ASSERT_NO_FATAL_FAILURE(ServeAuth(kAccount));
        Run([] { GcTestSignIn(u"Alpha"); });
        ASSERT_TRUE(Passes([this] { return Has(GC_EVENT_SIGN_IN); }));
    }
    void TearDown() override {
        Forward(nullptr);
        Stop();
        FriendClear();
        FriendSetOps(nullptr);
        GcTest::TearDown();
    }
    static const FriendEntry* Find(const char16_t* name) { return FriendFindByFriendName(name); }
    size_t SentCount(uint32_t id, uint32_t first) const {
        size_t n = 0;
        for (const auto& entry : Sent())
            n += entry[0] == id && entry[2] == first;
        return n;
    }

    FriendOps m_ops{};
};

TEST_F(FriendLoopbackTest, AnAddedNameComesBackAsTheServersFriendAndMovesWhereTheServerPutsIt) {
    Run([] { FriendAdd(u"Cal Char", u"Cal", FRIEND_CATEGORY_FRIEND); });
    EXPECT_EQ(Find(u"Cal"), nullptr) << "nothing changes before the server answers";
    ASSERT_TRUE(Passes([] { return Find(u"Cal") != nullptr; }));
    const FriendEntry* cal = Find(u"Cal");
    EXPECT_EQ(cal->category, FRIEND_CATEGORY_FRIEND);
    uint8_t expected[16] = {};
    std::memcpy(expected, u"Cal", 6);
    EXPECT_EQ(std::memcmp(cal->userGuid, expected, 16), 0) << "the account id the server gave";
    EXPECT_EQ(std::u16string(cal->characterName), u"Cal Char");
    // A scripted friend added by name keeps the account's own id.
    Run([] { FriendAdd(u"BeaChar", u"Bea", FRIEND_CATEGORY_FRIEND); });
    ASSERT_TRUE(Passes([] { return Find(u"Bea") != nullptr; }));
    EXPECT_EQ(Find(u"Bea")->userGuid[0], 0x0B);
    EXPECT_EQ(Find(u"Bea")->userGuid[15], 0xBB);

    // Ignoring goes by the account id and comes back in the ignored players.
    const uint32_t id = cal->friendId;
    Run([id] { FriendSetCategory(id, FRIEND_CATEGORY_IGNORED); });
    ASSERT_TRUE(Passes([] { return Find(u"Cal")->category == FRIEND_CATEGORY_IGNORED; }));
    EXPECT_EQ(FriendCategoryCount(FRIEND_CATEGORY_FRIEND), 1u);
    EXPECT_EQ(FriendCategoryCount(FRIEND_CATEGORY_IGNORED), 1u);
}

TEST_F(FriendLoopbackTest, ARenameComesBackUnderTheNewName) {
    Run([] { FriendAdd(u"BeaChar", u"Bea", FRIEND_CATEGORY_FRIEND); });
    ASSERT_TRUE(Passes([] { return Find(u"Bea") != nullptr; }));
    const uint32_t id = Find(u"Bea")->friendId;
    Run([id] { FriendRename(id, u"Beatrix"); });
    ASSERT_TRUE(Passes([] { return Find(u"Beatrix") != nullptr; }));
    EXPECT_EQ(Find(u"Beatrix")->friendId, id);
    EXPECT_EQ(Find(u"Bea"), nullptr);
    EXPECT_NE(std::find(s_broadcasts.begin(), s_broadcasts.end(), UI_MSG_FRIEND_NAME_RESULT), s_broadcasts.end());
}

TEST_F(FriendLoopbackTest, TheOwnStatusReachesTheServerWhoseNoticesSetTheFriendsStatus) {
    Run([] { FriendAdd(u"BeaChar", u"Bea", FRIEND_CATEGORY_FRIEND); });
    ASSERT_TRUE(Passes([] { return Find(u"Bea") != nullptr; }));
    EXPECT_EQ(Find(u"Bea")->status, FRIEND_STATUSES) << "no status received yet";
    Run([] { FriendSetStatus(2); });
    ASSERT_TRUE(Passes([&] { return SentCount(AUTH_CLI_FRIEND_STATUS, 2) == 1; }));
    EXPECT_EQ(FriendGetStatus(), 2u);
    // The server's notices: Bea is offline; a name that is no friend changes nothing.
    ASSERT_TRUE(Passes([] { return Find(u"Bea")->status == 0; }));
    EXPECT_FALSE(FriendIsOnline(Find(u"Bea")));
    EXPECT_EQ(Find(u"Nobody"), nullptr);
}

}  // namespace

}  // namespace FriendLoopbackTest_cpp
