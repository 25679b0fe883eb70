// The game's answers to the character views about guilds, through the table the character
// client installs, fed by the guild channel's records.
#include <gtest/gtest.h>

#include <string>

#include "AgentView/AvCharQuery.h"
#include "Base/Rtl/Prop.h"
#include "Mission/Guild/GuCliApi.h"
#include "Support/MsgRecord.h"

namespace ChCliAvQueriesTest_cpp {

namespace {

void Quiet(uint32_t, void*) {}
void NoSend(uint32_t, const void*) {}
void NoChat(uint32_t, const char16_t*) {}
uint32_t Now() {
    return 1000;
}
const char16_t* Name() {
    return u"Ayla";
}

class ChCliAvQueriesTest : public ::testing::Test {
protected:
    void SetUp() override {
        GuCliSetOps(&m_ops);
        m_context = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropContextSet(m_context);
    }
    void TearDown() override {
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
        GuCliSetOps(nullptr);
    }
    // A guild record, short form: index, key, name, tag, level, emblem, faction, points and
    // the two bits the server sends.
    static void Guild(uint32_t index, uint32_t key, const std::u16string& tag, uint32_t sent) {
        MsgRec r(287);
        r.U32(index).Words({key, 0, 0, 0}).Text(u"Guild", 32).Text(tag, 6).U32(30).Words({1, 2, 3, 4, 5, 6, 7});
        r.Words({4, 0, sent});
        GuCliMsgHandle(r.bytes.data());
    }
    static void Ally(uint32_t index, uint32_t key) {
        MsgRec r(277);
        r.U32(index).Words({key, 0, 0, 0}).Words({2, 0});
        GuCliMsgHandle(r.bytes.data());
    }

    GuCliOps m_ops{Quiet, NoSend, NoChat, Now, Name};
    PropContext* m_context = nullptr;
};

// A tag shows as an ally's by the record's alliance flag, never by the bits the server sends.
TEST_F(ChCliAvQueriesTest, AGuildCountsAsAlliedByTheAllianceFlagOnly) {
    Guild(2, 12, u"AL", 0);
    Guild(3, 13, u"SB", 1);  // the server's first bit
    Ally(2, 12);
    ASSERT_TRUE(GuildCliIsAllied(2));
    ASSERT_TRUE(GuildCliIsFlagged(3));
    EXPECT_EQ(std::u16string(AvQueryGuildTag(2)), u"AL");
    EXPECT_TRUE(AvQueryGuildFlagged(2));
    EXPECT_FALSE(AvQueryGuildFlagged(3));
    EXPECT_FALSE(AvQueryGuildFlagged(9));  // no such guild
}

}  // namespace

}  // namespace ChCliAvQueriesTest_cpp
