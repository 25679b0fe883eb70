// Name plates: the second line, the distance fade and preference flag 60, the status
// marker, the click that selects the agent.
#include "AtTest.h"

#include "AgentView/AvChar.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Pref/PrApi.h"
#include "Support/LogCapture.h"
#include "Ui/Game/AgentText/AtName.h"
#include "Ui/Game/GmCam.h"
#include "Ui/Game/GmViewWorld.h"

namespace AtNameTest_cpp {

namespace {

using AtNameTest = AtTest;

TEST_F(AtNameTest, OpacityIsFullUpTo1000UnitsAndAFloorFrom3000) {
    struct Case {
        float distance, opacity;
    } cases[] = {{0, 1}, {1000, 1}, {2000, 0.83125f}, {3000, 0.55f}, {9000, 0.55f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(AtNameFadeOpacity(c.distance * c.distance), c.opacity) << c.distance;
}

TEST_F(AtNameTest, Flag60MakesPlatesOpaqueAtOnceAndClearedFadesThemAtOnce) {
    const FrameId plate = AddName(AT_TEST_OWN, m_name.c_str());
    float distanceSq = 0;
    ASSERT_TRUE(AtCameraDistanceSq(AT_TEST_OWN, &distanceSq));
    // The expected opacity is worked out from the camera's actual distance, so it holds wherever
    // the fixture leaves the camera.
    const float faded = AtNameFadeOpacity(distanceSq);
    EXPECT_FLOAT_EQ(FrameGetOpacity(plate), faded);

    // Only the message carries the new value: the stored flag is not touched, and no tick runs
    // before the check. The plate has to act on the broadcast itself, in both directions.
    UiMsgPrefChanged on{PREF_FLAG_NAME_PLATES_OPAQUE, 1};
    FrameBroadcast(UI_MSG_PREF_FLAG_CHANGED, &on, nullptr);
    EXPECT_FLOAT_EQ(FrameGetOpacity(plate), 1.0f);
    UiMsgPrefChanged off{PREF_FLAG_NAME_PLATES_OPAQUE, 0};
    FrameBroadcast(UI_MSG_PREF_FLAG_CHANGED, &off, nullptr);
    EXPECT_FLOAT_EQ(FrameGetOpacity(plate), faded);

    // A plate made while the flag is set starts opaque and does not follow the distance.
    g_gameWorld.flags[PREF_FLAG_NAME_PLATES_OPAQUE] = 1;
    const FrameId opaque = AddName(AT_TEST_OTHER, m_name.c_str());
    EXPECT_FLOAT_EQ(FrameGetOpacity(opaque), 1.0f);
    Tick();
    EXPECT_FLOAT_EQ(FrameGetOpacity(opaque), 1.0f);
}

TEST_F(AtNameTest, TheSecondLineShowsOnlyWithADescriptionAndUpdatesFollow) {
    const std::u16string title = TextEncode(8, TEXT_PARAM_LIT1, u"Warden", TEXT_PARAM_END);
    const std::u16string empty;
    // An empty description still makes the second line's frame, only hidden, so a later update has
    // something to show.
    const FrameId plate = AddName(AT_TEST_OWN, m_name.c_str(), empty.c_str());
    const FrameId description = FrameGetChild(plate, AT_NAME_CHILD_DESCRIPTION);
    ASSERT_NE(description, 0u);
    EXPECT_FALSE(FrameIsShown(description));

    // An update carries the whole record again, so the name and background are filled in even
    // where they do not change.
    IAgentView::AvUiAgentText record{};
    record.agentId = AT_TEST_OWN;
    record.name = m_name.c_str();
    record.description = title.c_str();
    record.background = 1;
    record.clickable = 1;
    record.depth = -4;
    FrameBroadcast(UI_MSG_AGENT_TEXT_UPDATE, &record, nullptr);
    EXPECT_TRUE(FrameIsShown(description));
    CAtBase* at = AtBaseGet(plate);
    EXPECT_EQ(at->m_flags & (AT_FLAG_BACKGROUND | AT_FLAG_CLICKABLE | AT_FLAG_BACKGROUND_DARK),
              AT_FLAG_BACKGROUND | AT_FLAG_CLICKABLE);
    // Depth picks the background's shade: -4 leaves the dark flag off, -2 sets it. The background
    // flag stays because the record still asks for it, while the zeroed clickable field takes its
    // flag away.
    record.depth = -2;
    record.clickable = 0;
    FrameBroadcast(UI_MSG_AGENT_TEXT_UPDATE, &record, nullptr);
    EXPECT_EQ(at->m_flags & (AT_FLAG_BACKGROUND | AT_FLAG_CLICKABLE | AT_FLAG_BACKGROUND_DARK),
              AT_FLAG_BACKGROUND | AT_FLAG_BACKGROUND_DARK);

}

TEST_F(AtNameTest, TheStatusMarkerFollowsBit31OfTheAgentsStatus) {
    const FrameId plate = AddName(AT_TEST_OWN, m_name.c_str());
    CAtBase* at = AtBaseGet(plate);
    EXPECT_FALSE(at->m_flags & AT_FLAG_CLASS);
    // The second word holds the status bits, the third the mask of bits that changed. The plate
    // looks at bit 31 of the status only if the mask names it.
    AvUiCharStatus status{AT_TEST_OWN, 0x80000000, 0x80000000};
    FrameBroadcast(UI_MSG_AV_CHAR_STATUS, &status, nullptr);
    EXPECT_TRUE(at->m_flags & AT_FLAG_CLASS);
    // Other bits changing leave the plate alone.
    status = {AT_TEST_OWN, 0, 0x10};
    // Bit 31 is 0 in this status, yet the marker stays, because the mask names only 0x10.
    FrameBroadcast(UI_MSG_AV_CHAR_STATUS, &status, nullptr);
    EXPECT_TRUE(at->m_flags & AT_FLAG_CLASS);
    // A status of another agent handed to the plate is refused.
    CLogCapture log;
    status = {AT_TEST_OTHER, 0, 0x80000000};
    // Sent straight to the plate, past the broadcast. Had the plate obeyed, the marker would be
    // cleared, as the same words do below under its own agent's number.
    FrameSendMsg(plate, UI_MSG_AV_CHAR_STATUS, &status, nullptr);
    EXPECT_TRUE(at->m_flags & AT_FLAG_CLASS);
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR),
              (std::vector<std::string>{"AtName: status of agent 41 for the plate of agent 40 ignored"}));
    status = {AT_TEST_OWN, 0, 0x80000000};
    FrameBroadcast(UI_MSG_AV_CHAR_STATUS, &status, nullptr);
    EXPECT_FALSE(at->m_flags & AT_FLAG_CLASS);
}

// Records the agent selections and hovers the plates broadcast.
std::vector<std::pair<uint32_t, uint32_t>> s_selected;
// The agent under the mouse at each hover message, 0 when the hover ends.
std::vector<uint32_t> s_hovered;
// A bare frame procedure that listens in: it registers for both broadcasts on its own creation and
// notes what arrives. A selection comes as a pointer to a record, but a hover's data is the agent
// number itself, cast to a pointer. The lists outlive a test, so the test empties them first.
uintptr_t SelectProbe(const FrameMsgHdr* hdr, void* data, void*) {
    if (hdr->msgId == FRAME_MSG_CREATE) {
        FrameRegisterBroadcast(hdr->frameId, UI_MSG_GAME_SELECT_AGENT);
        FrameRegisterBroadcast(hdr->frameId, UI_MSG_HOVER_FORCE);
    }
    if (hdr->msgId == UI_MSG_GAME_SELECT_AGENT) {
        const auto* select = static_cast<const UiMsgGameSelect*>(data);
        s_selected.push_back({select->selectFlags, select->id});
    }
    if (hdr->msgId == UI_MSG_HOVER_FORCE)
        s_hovered.push_back(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)));
    return 0;
}

TEST_F(AtNameTest, AClickablePlateSelectsAndHoversItsAgent) {
    s_selected.clear();
    s_hovered.clear();
    // The probe must exist before the first mouse message, or the broadcasts would pass
    // unrecorded.
    FrameCreate(0, 0, 0, SelectProbe, nullptr, nullptr);
    const FrameId plate = AddName(AT_TEST_OWN, m_name.c_str());
    // The plate's procedure as the mouse reaches it.
    void* instance = AtBaseGet(plate);
    // Calls the plate's procedure directly with a hand-made header, so no mouse position or hit
    // test is involved. The header holds the address of the instance variable, which must
    // therefore outlive the calls.
    auto send = [&](uint32_t msgId, void* data) {
        const FrameMsgHdr hdr{plate, msgId, &instance, 0, 0, 0};
        AtBaseProc(&hdr, data, nullptr);
    };
    FrameMouseMsg press{0, 0, 1, 1, 1, 0, 0};
    send(FRAME_MSG_MOUSE_DOWN, &press);  // not clickable: nothing
    send(FRAME_MSG_MOUSE_HOVER, Word(1));
    // Set directly on the object, so that the same press and hover that did nothing above now take
    // effect.
    AtBaseGet(plate)->m_flags |= AT_FLAG_CLICKABLE;
    send(FRAME_MSG_MOUSE_DOWN, &press);
    // Flag 1 on the press turns the selection flags from 2 into 3. The last press, with button 1,
    // selects nothing, so two of the four presses are recorded.
    press.flags = 1;
    send(FRAME_MSG_MOUSE_DOWN, &press);
    press.button = 1;
    send(FRAME_MSG_MOUSE_DOWN, &press);
    EXPECT_EQ(s_selected, (std::vector<std::pair<uint32_t, uint32_t>>{{2, AT_TEST_OWN}, {3, AT_TEST_OWN}}));
    send(FRAME_MSG_MOUSE_HOVER, Word(1));
    send(FRAME_MSG_MOUSE_HOVER, nullptr);
    EXPECT_EQ(s_hovered, (std::vector<uint32_t>{AT_TEST_OWN, 0}));
}

}  // namespace

}  // namespace AtNameTest_cpp
