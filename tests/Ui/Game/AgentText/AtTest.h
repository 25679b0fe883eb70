// The fixture of the texts over agents: a game map entered with the own character (agent
// 40 of player 77 at (100, 100)) and a second player's (agent 41 of player 78 at (300, 100)) standing on
// the default map with their agent views, and a camera the test points by hand.
#pragma once

#include <string>
#include <vector>

#include "../../GmHudTest.h"
#include "../../UiTest.h"
#include "AgentView/AvApi.h"
#include "AgentView/AvView.h"
#include "Engine/Map/Map.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Game/AgentText/AtBase.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewLoop.h"

inline constexpr uint32_t AT_TEST_OWN = 40, AT_TEST_OTHER = 41;
// Both stand at z = -101 (up is -z) and are 72 units tall.
inline constexpr float AT_TEST_GROUND = -101.0f;

class AtTest : public GmHudTest {
protected:
    AtTest() { m_withContent = true; }
    void SetUp() override {
        GmUiTest::SetUp();
        // The interface's art (digits, bubble) and English texts, from the content archive.
        UiTestTextUseStringFiles();
        SetMap(GM_HUD_TEST_MAP, 2);
        ASSERT_TRUE(MapLoad(u"(null)", nullptr, nullptr));
        AvInitAll();
        EnterGame(GM_HUD_TEST_MAP, 1, 0, 0,
                  "msg 31 100000;msg 32 40 0x3000004d 1 1 100.0 100.0 0 1.0 0.0 0 200.0 0.5 20.0 0 10.0 0 0 100000 "
                  "0 0.0 0.0 0.0 0.0 0 0 0.0 0.0 0;words 88 77 40;msg 34 40 1;"
                  "msg 32 41 0x3000004e 1 1 300.0 100.0 0 1.0 0.0 0 200.0 0.5 20.0 0 10.0 0 0 100000 "
                  "0 0.0 0.0 0.0 0.0 0 0 0.0 0.0 0;words 88 78 41");
        Tick();
        m_name = TextEncode(8, TEXT_PARAM_LIT1, u"Ann", TEXT_PARAM_END);
    }
    void TearDown() override {
        if (m_game)
            FrameDestroy(m_game);
        m_game = 0;
        AvShutdownAll();
        MapUnload();
        UiIconShutdown();  // the skill icons' textures let their files go
        GmHudTest::TearDown();
    }
    // Points the camera; the view keeps it until the next tick moves the camera module's.
    void Look(const Coord3f& eye, const Coord3f& target) {
        GmViewLoopState* loop = GmViewLoopGet();
        loop->eye = eye;
        loop->target = target;
        loop->fov = 1.0f;
        GmViewSetFrustum(View(), eye, target, 1.0f);
    }
    // The camera 600 units in front of the agents' line, looking at agent 40's feet.
    void LookAtOwn() { Look({100, -500, AT_TEST_GROUND}, {100, 100, AT_TEST_GROUND}); }
    // The children of the view with an agent text's code, oldest first.
    std::vector<FrameId> Texts(int32_t range, uint32_t agent) const {
        std::vector<FrameId> texts;
        for (FrameId c = FrameGetRelative(View(), FRAME_RELATION_CHILD_FIRST, 0); c;
             c = FrameGetRelative(View(), FRAME_RELATION_CHILD_NEXT, c))
            if (!FrameIsDestroying(c) && FrameGetChildCode(c) == range + int32_t(agent))
                texts.push_back(c);
        return texts;
    }
    // The agent view's name message for an agent; the plate made (0: none).
    FrameId AddName(uint32_t agent, const void* name, const void* description = nullptr) {
        IAgentView::AvUiAgentText record{};
        record.agentId = agent;
        record.name = name;
        record.depth = -6;
        record.description = description;
        const size_t before = agent < GM_VIEW_AGENT_RANGE_SIZE ? Texts(GM_VIEW_AGENT_RANGE_TEXT_2, agent).size() : 0;
        FrameBroadcast(UI_MSG_AGENT_TEXT_ADD, &record, nullptr);
        if (agent >= GM_VIEW_AGENT_RANGE_SIZE)
            return 0;
        const auto after = Texts(GM_VIEW_AGENT_RANGE_TEXT_2, agent);
        return after.size() > before ? after.back() : 0;
    }
    static void* Word(uint32_t value) { return reinterpret_cast<void*>(uintptr_t{value}); }

    std::u16string m_name;
};
