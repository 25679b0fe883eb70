/*
 * Builds the server records that the commander tests feed to the game, and keeps a list of the UI
 * messages the commanders broadcast. The record builders only return text, which a test joins with
 * semicolons and serves. SetUp makes a tiny frame whose procedure adds what it hears to one shared
 * list, Heard hands that list over and empties it, and TearDown detaches the procedure again.
 */
#include "GmCommanderTest.h"

#include <initializer_list>

#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Ui/Game/Hero/GmAgentCommander.h"
#include "Ui/Game/Party/PtUtil.h"

namespace {

// Null outside a running test; the probe then passes UI messages to the base procedure instead of
// recording them.
std::vector<std::pair<uint32_t, uint32_t>>* g_heard = nullptr;

// The messages that carry a pointer to the agent id; the others carry the word itself.
bool CarriesPointer(uint32_t msgId) {
    // A message missing here would be recorded as a truncated address, and one listed wrongly
    // would have its word dereferenced.
    return msgId == UI_MSG_AGENT_COMMANDER_CLOSED || msgId == UI_MSG_AGENT_COMMANDER_AGENT_SET ||
           msgId == UI_MSG_PET_COMMANDER_OPENED || msgId == UI_MSG_PET_COMMANDER_CLOSED;
}

uintptr_t ProbeProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CREATE) {
        for (uint32_t id : std::initializer_list<uint32_t>{UI_MSG_HERO_COMMANDER_OPEN, UI_MSG_AGENT_COMMANDER_REFRESH_TITLE,
                            UI_MSG_AGENT_COMMANDER_CLOSED, UI_MSG_AGENT_COMMANDER_AGENT_SET,
                            UI_MSG_PET_COMMANDER_OPENED, UI_MSG_PET_COMMANDER_CLOSED})
            FrameRegisterBroadcast(hdr->frameId, id);
    } else if (hdr->msgId >= FRAME_UI_MSG && g_heard) {
        // The id is copied out during the broadcast, so the list holds no pointer into the
        // sender's data.
        const uint32_t word = CarriesPointer(hdr->msgId) ? *static_cast<const uint32_t*>(data)
                                                         : static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
        g_heard->emplace_back(hdr->msgId, word);
        return 0;
    }
    return FrameCallBaseProc(hdr, data, result);
}

std::vector<std::pair<uint32_t, uint32_t>> s_heard;

}  // namespace

std::string GmCommanderAgentRecord(uint32_t agent, uint32_t allegiance) {
    // A character of monster class 1 (class bits 0x20000000).
    return "msg 32 " + std::to_string(agent) + " " + std::to_string(0x20000001u) + " 1 " +
           std::to_string(allegiance) +
           " 100.0 100.0 0 1.0 0.0 0 200.0 0.5 20.0 0 10.0 0 0 100000 0 0.0 0.0 0.0 0.0 0 0 0.0 0.0 0";
}

std::string GmCommanderHeroRecords(uint32_t hero, uint32_t agent, uint32_t mode) {
    // The agent's own record stands ahead of the 113 record that names it. Hero 1 as agent 201 in
    // mode 1 ends in "words 114 1 1;words 113 1 201 0 1".
    return GmCommanderAgentRecord(agent, 1) + ";words 114 " + std::to_string(hero) + " 1;words 113 " +
           std::to_string(hero) + " " + std::to_string(agent) + " 0 " + std::to_string(mode);
}

std::string GmCommanderJoin(uint32_t hero, uint32_t agent, uint32_t owner) {
    // The record puts the agent before the hero, the reverse of the parameters: hero 1, agent 201
    // and the default owner give "words 449 5 77 201 1 0".
    return "words 449 5 " + std::to_string(owner) + " " + std::to_string(agent) + " " + std::to_string(hero) + " 0";
}

std::string GmCommanderLeave(uint32_t agent, uint32_t owner) {
    return "words 450 5 " + std::to_string(owner) + " " + std::to_string(agent);
}

void GmCommanderTest::SetUp() {
    GmHudTest::SetUp();
    s_heard.clear();
    g_heard = &s_heard;
    m_probe = Make(ProbeProc, nullptr, 0, {0, 0}, {1, 1});
}

void GmCommanderTest::TearDown() {
    FrameDestroy(m_probe);
    g_heard = nullptr;
    GmHudTest::TearDown();
}

std::vector<std::pair<uint32_t, uint32_t>> GmCommanderTest::Heard() {
    auto heard = std::move(s_heard);
    // A moved-from vector has no guaranteed content, so it is cleared explicitly.
    s_heard.clear();
    return heard;
}

void GmCommanderTest::PressOn(FrameId button) {
    // Delivered as the mouse dispatch delivers it to the frame under the pointer, which
    // skips disabled frames.
    if (!FrameIsEnabled(button))
        return;
    FrameMouseMsg mouse{0, 0, 16, 16, 1, 1, 0};
    FrMsgSend(FrameFromId(button), FRAME_MSG_MOUSE_DOWN, &mouse, nullptr);
}
