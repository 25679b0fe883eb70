// The core-action menu: filled with the offered actions in order when it opens, the chosen
// one run on the target, and the target record it keeps.
#include "UiTest.h"

#include <string>
#include <vector>

#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Frame/FrFrame.h"
#include "Support/Fatal.h"
#include "Ui/Controls/UiCtlDropMenu.h"
#include "Ui/Game/GmCoreAction.h"

namespace GmCoreActionMenuTest_cpp {

namespace {

// Two agents make up the whole world of these tests: 1 is the controlled one and 2 has allegiance
// 3. An id outside the pair, such as the 9 sent further down, fails agentValid.
constexpr uint32_t kOwn = 1, kFoe = 2;
// The fake operations capture nothing, so they reach the running test's record through this
// pointer. It is set only between SetUp and TearDown, and the recording operations dereference it
// without a check.
std::vector<std::string>* s_calls;

// The queries answer with fixed values, so which actions are offered depends only on the target
// agent. Three of the operations that act append a line to the record.
GmCoreActionOps FakeOps() {
    GmCoreActionOps ops{};
    ops.agentValid = [](uint32_t agent) { return agent == kOwn || agent == kFoe; };
    ops.agentType = [](uint32_t) { return GM_AGENT_TYPE_CHAR; };
    ops.charStatus = [](uint32_t) { return 0u; };
    ops.charAllegiance = [](uint32_t agent) { return agent == kFoe ? 3u : 1u; };
    ops.charPlayerId = [](uint32_t) { return 0u; };
    ops.agentPosition = [](uint32_t, AgentPoint* out) { *out = {}; };
    ops.autoTarget = [] { return 0u; };
    ops.setManualTarget = [](uint32_t) {};
    ops.classFlags = [](uint32_t) { return 0u; };
    ops.controlledAgent = [] { return kOwn; };
    ops.observing = [] { return false; };
    ops.inOutpost = [] { return false; };
    ops.inGameMap = [] { return true; };
    ops.weaponWord = [](uint32_t* word) {
        *word = 1u << 25;
        return true;
    };
    ops.ownAttachedId = [] { return 0u; };
    ops.chatModifierHeld = [] { return false; };
    ops.request38 = [](uint32_t agent, uint32_t) { s_calls->push_back("38 " + std::to_string(agent)); };
    ops.request51 = [](uint32_t agent) { s_calls->push_back("51 " + std::to_string(agent)); };
    // These three leave no trace, so a test cannot tell from the record whether they were called.
    ops.request57 = ops.request63 = ops.request81 = [](uint32_t, uint32_t) {};
    ops.targetCall = [](uint32_t kind, uint32_t agent) {
        s_calls->push_back("call " + std::to_string(kind) + " " + std::to_string(agent));
    };
    ops.walkTo = [](const AgentPoint&) {};
    ops.broadcastPlayerAction = [](uint32_t) {};
    return ops;
}

class GmCoreActionMenuTest : public UiFrameTest {
protected:
    void SetUp() override {
        UiFrameTest::SetUp();
        s_calls = &calls;
        m_ops = FakeOps();
        // The operations are handed over by address, so they live in a member that lasts as long
        // as the fixture, and they are in place before the menu is made.
        GmCoreActionSetOps(&m_ops);
        m_menu = Make(GmCoreActionProc, &m_button, 0, {100, 300}, {120, 28});
        Tick();
    }
    void TearDown() override {
        // The base teardown comes first so that whatever it still runs finds the operations and
        // the record in place.
        UiFrameTest::TearDown();
        GmCoreActionSetOps(nullptr);
        s_calls = nullptr;
    }
    FrameId DropMenu() const { return FrameGetChild(m_menu, GM_CORE_ACTION_CHILD_MENU); }
    // Opens the list (a click on the menu's button) and reads the entry ids in order.
    std::vector<uint32_t> Open() {
        // The list is opened through the mouse path, with a click in the middle of the button's
        // outer rectangle, and not by a message to the menu.
        const FrameId button = FrameGetChild(DropMenu(), UI_DROP_MENU_CHILD_BUTTON);
        FrameRect r{};
        FrameGetOuterRect(button, &r);
        Click((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
        std::vector<uint32_t> ids;
        const FrameId list = FrameGetChild(DropMenu(), UI_DROP_MENU_CHILD_LIST);
        // Reading stops at the first index without an item frame. If the click opened no list, the
        // result is empty and not a failure here.
        for (int32_t i = 0; list && CtlFrameListGetItemFrameId(list, i); ++i)
            ids.push_back(FrameGetUserData(CtlFrameListGetItemFrameId(list, i)));
        return ids;
    }
    std::vector<std::string> calls;
    GmCoreActionOps m_ops{};
    FrameProc m_button = UiTestMenuButtonProc;
    FrameId m_menu = 0;
};

TEST_F(GmCoreActionMenuTest, TheMenuListsTheTargetsActionsAndRunsTheChosenOne) {
    // Without a target only the no-action entry shows.
    EXPECT_EQ(Open(), (std::vector<uint32_t>{CORE_ACTION_NONE_ENTRY}));
    // The agent id travels in the data pointer itself; nothing is dereferenced.
    FrameSendMsg(m_menu, GM_CORE_ACTION_MSG_SET_AGENT, reinterpret_cast<void*>(uintptr_t{kFoe}), nullptr);
    // The open list follows the new target at once: attack first, then interact, then call.
    const FrameId list = FrameGetChild(DropMenu(), UI_DROP_MENU_CHILD_LIST);
    ASSERT_NE(list, 0u);
    EXPECT_EQ(FrameGetUserData(CtlFrameListGetItemFrameId(list, 0)), 24u);
    EXPECT_EQ(FrameGetUserData(CtlFrameListGetItemFrameId(list, 1)), 25u);
    EXPECT_EQ(FrameGetUserData(CtlFrameListGetItemFrameId(list, 2)), 3u);
    // Choosing "attack" runs it on the target.
    FrameNotifyMsg chosen{DropMenu(), GM_CORE_ACTION_CHILD_MENU, UI_DROP_MENU_NOTIFY_CHOSEN,
                          reinterpret_cast<void*>(uintptr_t{24}), nullptr, 0};
    // This is the notification the drop menu would send its parent, with the entry id 24 as its
    // data, so no second click is needed.
    FrMsgSend(FrameFromId(m_menu), FRAME_MSG_CHILD_NOTIFY, &chosen, nullptr);
    // The comparison covers the whole record: one request 38 on agent 2, and neither a request 51
    // nor a target call beside it.
    EXPECT_EQ(calls, (std::vector<std::string>{"38 2"}));
    EXPECT_FATAL(FrameSendMsg(m_menu, GM_CORE_ACTION_MSG_SET_AGENT, reinterpret_cast<void*>(uintptr_t{9}), nullptr),
                 "AvValidate(agentId)");
}

TEST_F(GmCoreActionMenuTest, ANameLongerThanTheMenuKeepsIsCutAndSettingItClearsTheAgent) {
    FrameSendMsg(m_menu, GM_CORE_ACTION_MSG_SET_AGENT, reinterpret_cast<void*>(uintptr_t{kFoe}), nullptr);
    const std::u16string longName = u"Abcdefghijklmnopqrstuvwxyz";  // 26 characters from a server
    FrameSendMsg(m_menu, GM_CORE_ACTION_MSG_SET_NAME, const_cast<char16_t*>(longName.c_str()), nullptr);
    // The record is fetched once and read again after the guild message, so the menu has to keep
    // it at the same address.
    const GmCoreActionTarget* target = GmCoreActionGetTarget(m_menu);
    EXPECT_EQ(std::u16string(target->decodedName), longName.substr(0, GM_CORE_ACTION_NAME_CHARS));
    EXPECT_EQ(target->agentId, 0u);
    // A guild replaces the name just as the name replaced the agent: the record keeps one kind of
    // target at a time.
    FrameSendMsg(m_menu, GM_CORE_ACTION_MSG_SET_GUILD, reinterpret_cast<void*>(uintptr_t{12}), nullptr);
    EXPECT_EQ(target->guildId, 12u);
    EXPECT_EQ(target->decodedName[0], u'\0');
}

}  // namespace

// Asks the menu for each element kind while its first layer is painted, as a drawing base
// does.
uintptr_t GmCoreActionMenuElementProbe(const FrameMsgHdr* hdr, void* data, void* result) {
    // The mask has one bit for each layer, so bit 0 limits the probe to the painting of layer 0,
    // the layer whose models the test reads.
    if (hdr->msgId == FRAME_MSG_PAINT && (static_cast<const FramePaintMsg*>(data)->layerMask & 1)) {
        for (uint32_t kind = 1; kind <= 6; ++kind) {
            FrameAddElementMsg add{kind, 0, FrameRect{0, 0, 10, 10}, 0, nullptr};
            FrMsgSend(FrameFromId(hdr->frameId), FRAME_MSG_ADD_ELEMENT, &add, nullptr);
        }
    }
    // The message goes on to the menu's own procedure after the probe, so the normal painting
    // still takes place.
    return FrameCallBaseProc(hdr, data, result);
}

TEST_F(GmCoreActionMenuTest, ElementsOfKindsOneToFiveAreSolidQuadsOfTheirColours) {
    // The probe is added on top of the existing menu, and invalidating mask 1 makes the next tick
    // paint layer 0 again with the probe in the chain.
    FrameAddClass(m_menu, GmCoreActionMenuElementProbe, 0);
    FrameInvalidateLayers(m_menu, 1);
    Tick();
    // Kind 6 is not the menu's: five quads, in kind order.
    const uint32_t colors[] = {0xFF404040, 0xFF808080, 0x80FFFFFF, 0x808080FF, 0x8080FF80};
    const std::vector<HGrModel>& models = Models(m_menu, 0);
    // Six kinds were asked for, so a count of five also proves that kind 6 added nothing.
    ASSERT_EQ(models.size(), std::size(colors));
    for (size_t i = 0; i < std::size(colors); ++i)
        EXPECT_TRUE(IsSolid(models[i], colors[i])) << i + 1;
}

}  // namespace GmCoreActionMenuTest_cpp
