// Golden pictures of game windows that show game state: the golden fixture with the client
// modules (character, party, mission) in their slots, seeded as in the in-game tests by
// server records played over the test game connection (GmTestGame, the same step syntax),
// the interface's forms, the game-UI context, the character previews' stand-ins for the
// dolls' composites, and a stand-in of the game view that opens dialogs through their rows
// (their forms place them as in the game).
//
//   class DeckGoldenTest : public GmGoldenFixture {};
//   TEST_F(DeckGoldenTest, ...) {
//       SetMap(11, 1);
//       Enter(11, MISSION_MAP_OUTPOST, OwnCharacter(40) + ";msg 182 40 1 2 0");
//       const FrameId window = OpenDialog(10, nullptr);
//       Settle();
//       Check("Ui/DeckBuilder", SteadyPicture());
//   }
#pragma once

#include <cstdint>
#include <string>

#include "GmTestGame.h"
#include "UiGoldenFixture.h"
#include "Ui/Game/GmViewLoop.h"
#include "Ui/Game/GmViewOps.h"
#include "Ui/UiOps.h"

class GmGoldenFixture : public UiGoldenFixture {
protected:
    static constexpr uint32_t kPlayer = 77;

    void SetUp() override;
    void TearDown() override;

    // The mission table's kind word (word 3), flags (word 4) and region (word 1) of a map.
    void SetMap(uint32_t mapId, uint32_t kind, uint32_t flags = 0, uint32_t region = 0) {
        m_server.SetMap(mapId, kind, flags, region);
    }
    // Any other word of a map's mission record.
    void SetMapWord(uint32_t mapId, uint32_t word, uint32_t value) { m_server.SetMapWord(mapId, word, value); }
    // The picture's ground, the agent views when asked (so that the characters made next
    // get views: dolls and bars read them), the map entry of player kPlayer (408: map, map
    // kind 0 outpost / 1 game map) and the seed's records; the ground.
    FrameId Enter(uint32_t mapId, uint32_t mapKind, const std::string& seed, bool agentViews = false);
    // More server records (GmTestGame::Serve).
    void Serve(const std::string& steps) { m_server.Serve(steps); }
    // The own character of kPlayer (GmTestGame::OwnCharacter) at (100, 100).
    static std::string OwnCharacter(uint32_t agentId, const std::u16string& name = u"") {
        return GmTestGame::OwnCharacter(kPlayer, agentId, name, 100, 100);
    }
    // A game view's dialog opened as the view opens it, under a stand-in of the view that
    // carries the view's form (made at the first call over the whole picture).
    FrameId OpenDialog(uint32_t dialog, void* param);
    // For a real game frame and view: the game frame's recording neighbours (UiGameFake), the
    // services quiet (no chat, no event handlers, no game connection) with the feature toggles
    // featureOn answers, the view's neighbours viewOps and its loop over an empty world; until
    // the end of the test.
    void StartGameView(bool (*featureOn)(uint32_t feature), const GmViewOps& viewOps);
    // The game frame over the picture, then the entry of map (a game map of kind 2), the map
    // load it answers, the characters' records (the own one first) and the agent set-up: the
    // view stands. The game frame.
    FrameId EnterGameView(uint32_t mapId, const std::string& characters);

    GmTestGame m_server;

private:
    UiOps m_ops{};
    bool m_gameServices = false;
    GmViewOps m_viewOps{};
    GmViewLoopOps m_loopOps{};
    FrameId m_ground = 0;
    FrameId m_view = 0;
    void* m_own[4] = {};  // the random state and the modules' contexts this fixture made
};
