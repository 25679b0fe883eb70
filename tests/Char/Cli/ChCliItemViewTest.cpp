// Ground items as the program sets them up: the test game server announces an item and then
// an agent of the item definition over the loopback, and the item client, as it comes,
// shows the agent through a real item view that learns the item from the client.
#include "AgentView/AvItem.h"
#include "AgentView/AvManager.h"
#include "AgentView/AvModelWorld.h"
#include "ChCliPeerTest.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Agent/AgMsg.h"
#include "GamePeer/GamePeerScript.h"
#include "Item/Cli/ItCliApi.h"
#include "Item/Cli/ItCliItem.h"
#include "Support/MsgRecord.h"
#include "fakes/FakeAgentView.h"

#include <sstream>
#include <string>
#include <vector>

namespace ChCliItemViewTest_cpp {

namespace {

constexpr uint32_t kItem = 7, kAgent = 60;
constexpr uint32_t kFile = 0x6100, kType = 3, kDye = 0x1234, kFlags = 0x2000;

class ChCliItemViewTest : public ChCliPeerOver<AvTest::AvModelWorld> {
protected:
    ChCliItemViewTest() {
        m_contextFlags = PROP_FLAG_INTERACTIVE;  // the client's modules are made as the program makes them
        m_agentChannel = true;
        m_itemChannel = true;
    }
    void SetUp() override {
        ChCliPeerOver::SetUp();
        FakeAgentViewRemoveMakers();  // the real item views
    }
    void TearDown() override {
        AgentClearAll(1);
        ChCliPeerOver::TearDown();
    }
    // Plays script lines over the loopback and lets the agents take them.
    void Script(const std::string& text) {
        std::istringstream in(text);
        std::vector<GamePeerTimedRecord> records;
        std::string error;
        ASSERT_TRUE(GamePeerReadTimedScript(in, &records, &error)) << error;
        for (const GamePeerTimedRecord& record : records)
            Play(record.record);
        AgentUpdate(0);
    }
    static IAgentView::CItemView* View(uint32_t agent) {
        return dynamic_cast<IAgentView::CItemView*>(ManagerFindItem(agent));
    }
};

}  // namespace

TEST_F(ChCliItemViewTest, AnItemAgentFromTheServerIsShownByAnItemViewThatKnowsTheItem) {
    File(kFile, {AV_ITEM_SEQ_GROUND});
    const std::string item = std::to_string(kItem), agent = std::to_string(kAgent);
    // The item (id file type model dye formula count flags value), then its agent: the item
    // in its class word, of the item definition, on the ground at (235, -200).
    Script("msg 350 " + item + " " + std::to_string(kFile) + " " + std::to_string(kType) + " 0 " +
           std::to_string(kDye) + " 0 1 " + std::to_string(kFlags) + " 0\n" + "msg 32 " + agent + " " + item + " " +
           std::to_string(KS_AGENTDEF_ITEM) +
           " 0 235.0 -200.0 0 1.0 0.0 1 0.0 0.0 10.0 0 5.0 0 0 0 0 0 0 0 0 0 0 0 0 0\n");
    ASSERT_EQ(ItemCliGetAgentItem(kAgent), kItem);
    IAgentView::CItemView* view = View(kAgent);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->m_item, kItem);
    // The view asked the client: the item's model stands there, and its flags keep the marker away.
    EXPECT_NE(view->m_model, nullptr);
    EXPECT_EQ(view->m_marker, nullptr);
    EXPECT_TRUE(view->m_flags & AV_ITEM_SHOWN) << "no drop was announced: shown at once";
    AvItemRecord record{};
    ASSERT_TRUE(AvItemGetQueries().record(kItem, &record));
    EXPECT_EQ(record.type, kType);
    EXPECT_EQ(record.flags, kFlags);
    EXPECT_EQ(record.modelFile, kFile);
    EXPECT_EQ(record.dye, kDye);
    // An item known in low detail has no name to give.
    EXPECT_EQ(AvItemGetQueries().name(kItem, 255), nullptr);

    // The agent leaves: its view goes with it.
    MsgRec leave(SRV_MSG_AGENT_DESTROY);
    leave.U32(kAgent);
    Play(leave.bytes);
    AgentUpdate(0);
    EXPECT_EQ(ManagerFindItem(kAgent), nullptr);
    EXPECT_FALSE(AvItemGetQueries().record(kItem + 1, &record)) << "an item the client never heard of";

    // The item client goes with its context: the views are left without one.
    void* items = PropGet(PROP_ID_ITEM);
    PropSet(PROP_ID_ITEM, nullptr);
    ItCliDestroy(items);
    EXPECT_FALSE(AvItemGetQueries().record(kItem, &record));
}

}  // namespace ChCliItemViewTest_cpp
