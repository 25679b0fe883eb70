// The world entry in one process against the loopback test server: the game frame on the
// recording neighbours, but the mission client and the map as the program has them, a
// mission table in which the asked map and the one the test server's lookup answers are
// outposts, and a writer-made map file the game server's map entry names.
#pragma once

#include "UiGameFake.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Net/Cli/GcTestSupport.h"

namespace UiGameLoopback {

inline constexpr uint32_t kMapFileId = 0x2345;
inline constexpr float kRect[4] = {-6144.0f, -3072.0f, 6144.0f, 3072.0f};  // not the default map's 6144 square
// The test server's lookup answers map 11 whatever was asked; its kind word is 2 in the
// test's mission table, as for the map asked.
inline constexpr uint32_t kAsked = 10;
inline constexpr uint32_t kMap = 11;

}  // namespace UiGameLoopback

class UiGameLoopbackTest : public UiShellTest, public CGcLoopback {
protected:
    using CGcLoopback::Run;
    void SetUp() override;
    void TearDown() override;
    FrameId Screen(int32_t code) const { return FrameGetChild(m_game, code); }
    // Inside the event context, as the program ticks its frames: text decodes asked there
    // are served and cancelled in that context's text module.
    void Tick(uint32_t ms = 16) override;
    // Passes until the game frame's map load asked the download layer for its in-game mode
    // (false when it never did); calls gets the recorded neighbours' journal meanwhile.
    bool PassesUntilTheMapLoads(std::vector<std::string>* calls);
    // Plays "Alpha" at the authentication server; the game frame make gives (in the event
    // context) enters the world, whose travel to kAsked loads the server's map behind the
    // loading screen; calls gets the recorded neighbours' journal meanwhile.
    void PlayAndEnterTheWorld(const std::function<FrameId()>& make, std::vector<std::string>* calls);

    FrameId m_game = 0;
    bool m_started = false;
};
