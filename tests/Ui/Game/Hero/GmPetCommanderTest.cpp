// The pet commander over a game map: what its mode buttons send for the pet, when the
// aggressive button may be pressed, and its answers to the party window.
#include "GmCommanderTest.h"

#include "AgentView/AvSelect.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrNonclient.h"
#include "Support/LogCapture.h"
#include "Ui/Game/Hero/GmPetCommander.h"
#include "Ui/Game/Party/PtUtil.h"

namespace GmPetCommanderTest_cpp {

namespace {

constexpr uint32_t kPet = 44, kOtherPet = 45, kGmPetCommanderFoe = 300, kGmPetCommanderFriend = 301;
constexpr uint32_t kGmPetCommanderOwnAgent = GM_HUD_TEST_OWN;
constexpr uint32_t kGmPetCommanderSetAiMode = 21, kGmPetCommanderSetTarget = 22;
constexpr uint32_t kPetNumber = 4;

// The party window's answer to the pet number question.
uintptr_t NumberProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CREATE)
        FrameRegisterBroadcast(hdr->frameId, UI_MSG_PET_COMMANDER_NUMBER);
    if (hdr->msgId == UI_MSG_PET_COMMANDER_NUMBER) {
        const auto* ask = static_cast<const PtCommanderNumber*>(data);
        // For any other pet the asker's number is left untouched.
        if (ask->agentId == kPet)
            *ask->number = kPetNumber;
        return 0;
    }
    return FrameCallBaseProc(hdr, data, result);
}

class GmPetCommanderTest : public GmCommanderTest {
protected:
    void SetUp() override {
        GmCommanderTest::SetUp();
        // Made before a test opens a commander, so that a number question has a listener.
        m_party = Make(NumberProc, nullptr, 0, {0, 0}, {1, 1});
        // The own character's pet in mode 2, another pet, a foe and a friend.
        Serve(GmCommanderAgentRecord(kPet, 1) + ";" + GmCommanderAgentRecord(kOtherPet, 1) +
              ";words 177 44 40;words 177 45 40;words 97 44 2;" + GmCommanderAgentRecord(kGmPetCommanderFoe, 3) + ";" +
              GmCommanderAgentRecord(kGmPetCommanderFriend, 1));
    }
    void TearDown() override {
        FrameDestroy(m_party);
        GmCommanderTest::TearDown();
    }
    // The pet travels as the creation parameter, so a commander has its pet from the start. The
    // returned id can already be invalid after the tick if the pet does not exist.
    FrameId Open(uint32_t pet) {
        const FrameId c = Make(GmPetCommanderProc, reinterpret_cast<void*>(uintptr_t{pet}), 0, {100, 100}, {200, 70});
        Tick();
        return c;
    }
    // Mode 0 is the aggressive button, 1 guard and 2 avoid combat.
    static FrameId Mode(FrameId c, int32_t mode) { return FrameGetChild(c, PET_COMMANDER_CHILD_MODE_FIRST + mode); }
    // Agent 0 clears the selection.
    void Select(uint32_t agent) {
        AvSelectSetTarget(agent);
        Tick();
    }

    FrameId m_party = 0;
};

}  // namespace

TEST_F(GmPetCommanderTest, TheAggressiveButtonSendsThePetAtTheFoeOrDropsTheOrderAndResendsItsMode) {
    const FrameId c = Open(kPet);
    // Each press first clears the target and then sends a mode. Aggressive without a selection
    // sends 2, the mode SetUp gave the pet, and not its own number 0; the other two buttons send
    // their own number.
    struct Step {
        const char* what;
        uint32_t select;
        int32_t button;
        std::vector<std::vector<uint32_t>> sent;
    } steps[] = {
        {"aggressive with nothing selected", 0, 0, {{kGmPetCommanderSetTarget, kPet, 0}, {kGmPetCommanderSetAiMode, kPet, 2}}},
        {"guard", 0, 1, {{kGmPetCommanderSetTarget, kPet, 0}, {kGmPetCommanderSetAiMode, kPet, 1}}},
        {"avoid combat", 0, 2, {{kGmPetCommanderSetTarget, kPet, 0}, {kGmPetCommanderSetAiMode, kPet, 2}}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        Select(s.select);
        // Drops requests recorded so far, so that the comparison sees only what the press sends.
        Sent();
        // Sent straight to the button, because PressOn skips disabled frames and the aggressive
        // button is disabled while no foe is selected and the pet has no target.
        FrameSendMsg(Mode(c, s.button), PET_MODE_BUTTON_MSG_PRESS, nullptr, nullptr);
        EXPECT_EQ(Sent(), s.sent);
    }
    // The pet's mode is drawn as the current one; a mode the buttons do not know, none.
    EXPECT_EQ(GmPetModeButtonImage(Mode(c, 2)), 5u);
    Serve("words 97 44 1");
    // A button's image is twice its mode, plus one when it is current: guard gives 2 * 1 + 1 = 3,
    // avoid combat 2 * 2 + 1 = 5.
    EXPECT_EQ(GmPetModeButtonImage(Mode(c, 1)), 3u);
    // Capturing starts before the unknown mode arrives, so an error logged by the report or by the
    // later press is there for the last check.
    CLogCapture log;
    Serve("words 97 44 3");
    // Only a current button has an odd image, so a sum of 0 means that none of the three is
    // current.
    EXPECT_EQ(GmPetModeButtonImage(Mode(c, 0)) % 2 + GmPetModeButtonImage(Mode(c, 1)) % 2 +
                  GmPetModeButtonImage(Mode(c, 2)) % 2,
              0u);
    // Nor is it sent back: aggressive with nothing selected has no mode to re-send.
    Select(0);
    Sent();
    FrameSendMsg(Mode(c, 0), PET_MODE_BUTTON_MSG_PRESS, nullptr, nullptr);
    EXPECT_TRUE(Sent().empty());
    EXPECT_FALSE(log.Take(LOG_TYPE_ERROR).empty());
}

TEST_F(GmPetCommanderTest, TheAggressiveButtonWaitsForAFoeUnlessThePetAlreadyHasATarget) {
    // Nothing is selected in either step. SetUp makes no agent 302, so it is the reported target
    // alone that enables the button.
    struct Step {
        const char* what;
        const char* server;
        bool enabled;
    } steps[] = {
        {"no foe selected", "", false},
        {"the pet attacks on its own", "words 98 44 302", true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (*s.server)
            Serve(s.server);
        // Opened anew after the report, so each step checks the state a commander starts with
        // rather than how an open one updates.
        const FrameId c = Open(kPet);
        EXPECT_EQ(FrameIsEnabled(Mode(c, 0)), s.enabled);
        EXPECT_TRUE(FrameIsEnabled(Mode(c, 1)));
        FrameDestroy(c);
    }
}

TEST_F(GmPetCommanderTest, EachCommanderAnswersForItsOwnPetAndGoesWithIt) {
    // Discards earlier messages, since the next comparison expects exactly the two openings, in
    // order.
    Heard();
    const FrameId first = Open(kPet), second = Open(kOtherPet);
    EXPECT_EQ(Heard(), (std::vector<std::pair<uint32_t, uint32_t>>{{UI_MSG_PET_COMMANDER_OPENED, kPet},
                                                                    {UI_MSG_PET_COMMANDER_OPENED, kOtherPet}}));
    for (uint32_t pet : {kPet, kOtherPet, kGmPetCommanderOwnAgent}) {
        // Starts at 0 and stays so unless a commander answers; the own agent is no commander's
        // pet, so its query leaves 0 although two windows are open.
        uint32_t open = 0;
        PtCommanderQuery query{pet, &open};
        FrameBroadcast(UI_MSG_PET_COMMANDER_QUERY, &query, nullptr);
        EXPECT_EQ(open, pet == kGmPetCommanderOwnAgent ? 0u : 1u) << pet;
    }
    uint32_t shown = 0;
    // Asked of one window directly, with the answer written through the result pointer.
    FrameSendMsg(second, PET_COMMANDER_MSG_PET, nullptr, &shown);
    EXPECT_EQ(shown, kOtherPet);
    FrameClose(first);
    // Closing the first window reports its own pet only; the second commander is still open.
    EXPECT_EQ(Heard(), (std::vector<std::pair<uint32_t, uint32_t>>{{UI_MSG_PET_COMMANDER_CLOSED, kPet}}));
    // The pet leaves: its commander goes.
    Serve("words 178 45");
    // The window's removal is checked only after a tick has run.
    Tick();
    EXPECT_FALSE(FrameIsValid(second));
}

TEST_F(GmPetCommanderTest, ACommanderWhosePetIsGoneClosesItself) {
    CLogCapture log;
    // No agent 999 was served, so the commander opens for a pet that is not there, and it has to
    // log an error as well as close.
    const FrameId c = Open(999);
    Tick();
    EXPECT_FALSE(FrameIsValid(c));
    EXPECT_FALSE(log.Take(LOG_TYPE_ERROR).empty());
}

}  // namespace GmPetCommanderTest_cpp
