// Ground items as the program sets them up: the test game server announces an item and then
// an agent of the item definition over the loopback, and the item client, as it comes,
// shows the agent through a real item view that learns the item from the client.
#include "AgentView/AvItem.h"
#include "AgentView/AvManager.h"
#include "AgentView/AvModelWorld.h"
#include "Base/Rtl/Array.h"
#include "Char/Composite/CpsApi.h"
#include "Char/Composite/Data/CpsData.h"
#include "CompositeWriter/CpsSampleWriter.h"
#include "ChCliPeerTest.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Agent/AgMsg.h"
#include "GamePeer/GamePeerScript.h"
#include "Item/Cli/ItCliApi.h"
#include "Item/Cli/ItCliItem.h"
#include "Engine/Model/ModelApi.h"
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

// The same with the composites' data: the writer's sample character in the archive, loaded
// as the game's start loads it; the download layer's requests are recorded.
class ChCliItemCompositeTest : public ChCliItemViewTest {
protected:
    void SetUp() override {
        ChCliItemViewTest::SetUp();
        const CpsSampleFiles sample = CpsWriterSampleCharacter(1, false);
        Put(CPS_DATA_FILE_ID, CpsWriterBuild(sample.data));
        for (const auto& [fileId, bytes] : sample.files)
            Put(fileId, bytes);
        CpsInitialize();
        s_requests.clear();
        m_ops = *ItCliGetOps();
        m_ops.requestFiles = [](uint32_t count, const uint32_t* ids, uint32_t flags) {
            s_requests.push_back({flags});
            s_requests.back().insert(s_requests.back().end(), ids, ids + count);
            return 1u;
        };
        ItCliSetOps(&m_ops);
    }
    void TearDown() override {
        ItCliSetOps(nullptr);
        CpsReleaseAll();
        ChCliItemViewTest::TearDown();
        CpsDataReset();
    }
    void Put(uint32_t fileId, const std::vector<uint8_t>& bytes) {
        HFile file = FileOpenArchiveId(m_archive, fileId, 0, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(file, nullptr);
        FileWrite(file, bytes.data(), static_cast<uint32_t>(bytes.size()));
        HandleClose(file);
    }
    // Item message 350 {id, file, type, model value, dye, formula, count, flags, value} of a
    // composite chest piece (file: its composite id).
    static std::string Chest(uint32_t itemId, uint32_t dye) {
        return "msg 350 " + std::to_string(itemId) + " " + std::to_string(CPS_SAMPLE_CHEST) + " 0 0 " +
               std::to_string(dye) + " 0 1 " + std::to_string(ITEM_FLAG_COMPOSITE) + " 0\n";
    }

    static inline std::vector<std::vector<uint32_t>> s_requests;  // flags, then the files
    ItCliOps m_ops{};
};

}  // namespace

// Dropped armour lies on the ground as the composites make it: the item view's model is the
// chest piece on the sample's skeleton.
TEST_F(ChCliItemCompositeTest, AGroundCompositeItemIsShownByTheCompositesModel) {
    Script(Chest(kItem, 0) + "msg 32 " + std::to_string(kAgent) + " " + std::to_string(kItem) + " " +
           std::to_string(KS_AGENTDEF_ITEM) + " 0 235.0 -200.0 0 1.0 0.0 1 0.0 0.0 10.0 0 5.0 0 0 0 0 0 0 0 0 0 0 0 0 0\n");
    IAgentView::CItemView* view = View(kAgent);
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->m_model, nullptr);
    char16_t name[64];
    ModelGetFileName(view->m_model, 64, name);
    char16_t skeleton[FILE_ID_PATH_CHARS];
    FileMakeIdPath(CPS_SAMPLE_SKELETON_FILE, skeleton);
    EXPECT_EQ(std::u16string(name), std::u16string(skeleton));
}

// Item message 317 puts a composite item into a bag: the composites name its part files and
// they are asked for.
TEST_F(ChCliItemCompositeTest, PuttingACompositeItemIntoABagAsksForItsPartFiles) {
    Script("words 323 7 0\nwords 318 7 1 0 51 4 0\n" + Chest(kItem, 0));
    s_requests.clear();
    Script("words 317 7 " + std::to_string(kItem) + " 51 1\n");
    const uint32_t chest = CPS_SAMPLE_PART_FILE + 4;
    EXPECT_EQ(s_requests, (std::vector<std::vector<uint32_t>>{{0x10, chest, chest}}));
}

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
