// What the tests of the mission client's game state share: the mission fixture with a
// journal of short lines for every broadcast and request of this state (coded texts made
// readable), answers of the party client the test sets, and maps of the kind words the
// tournament and team notices look at.
#pragma once

#include <string>
#include <vector>

#include "Mission/MsCliTestSupport.h"
#include "Mission/Msn/MsnApi.h"
#include "Support/MsgRecord.h"

// Maps of the test's mission table by their kind word (besides MsCliTestSupport.h's).
inline constexpr uint32_t kMapKind4 = 30;
inline constexpr uint32_t kMapKind15 = 31;
inline constexpr uint32_t kMapKind16 = 32;
inline constexpr uint32_t kMapKind0 = 33;

class MsnTest : public MsCliTest {
public:
    // What the party client answers.
    static uint32_t s_ownParty;
    static bool s_modeOrState;
    static bool s_modeOn;
    static bool s_leader;

protected:
    void SetUp() override;

    // The lines since the last call.
    std::vector<std::string> Lines();
    // Plays a decoded server record.
    void Play(const MsgRec& record);
    void Play(std::initializer_list<uint32_t> words);
    // 408 onto a map of a kind, observing or not; the lines are emptied.
    void OnMap(uint32_t mapId, uint32_t kind, bool observer = false);
};
