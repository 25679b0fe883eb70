// The fixture of the hero and pet commander tests: the game map entered with the own
// character (agent 40 of player 77) in party 5, the player's heroes joining and leaving
// through the test game server, and a probe that hears the commanders' UI messages.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "../../GmHudTest.h"

inline constexpr uint32_t kCommanderPlayer = 77;
// Party 5 made the player's own with the player in it.
inline const std::string kCommanderParty = "words 465 5;words 458 5 77 1;words 466 5;words 433 5 1";

// The test game server's records of a hero: in the pool (114) and active as an agent made
// in the map (32, a character of allegiance 1) with AI mode `mode` (113).
std::string GmCommanderHeroRecords(uint32_t hero, uint32_t agent, uint32_t mode = 1);
// A character agent of the given allegiance (2 and 3 are foes).
std::string GmCommanderAgentRecord(uint32_t agent, uint32_t allegiance);
// The hero joins or leaves party 5 for its owner.
std::string GmCommanderJoin(uint32_t hero, uint32_t agent, uint32_t owner = kCommanderPlayer);
std::string GmCommanderLeave(uint32_t agent, uint32_t owner = kCommanderPlayer);

class GmCommanderTest : public GmHudTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // The UI messages the probe heard since the last call: the id and the data as a word
    // (the agent id, for the messages that carry a pointer to it).
    std::vector<std::pair<uint32_t, uint32_t>> Heard();
    // A left click in the middle of a button.
    static void PressOn(FrameId button);

    FrameId m_probe = 0;
};
