// The automated tournaments window as the game view opens it, over the mission client's
// tournament tables seeded through server records (366-376) on the in-process game
// connection.
#pragma once

#include "../../GmUiTest.h"

#include <string>
#include <vector>

#include "Ui/Game/AutoTourn/AtnMain.h"

// A tournament of the table: id, kind (the type), period, stage count, current stage,
// instance count, elapsed seconds (start = now - elapsed), description text.
struct AtnTestTourn {
    uint32_t id, kind, period, stages, stage, instances, elapsed;
    uint32_t description = 100298;
};
// A party of a bracket.
struct AtnTestParty {
    std::u16string name;
    int32_t opponent;  // -1 none
    uint32_t status;
    uint32_t active = 1;
    uint32_t rating = 0;
};

class AtnWindowTest : public GmUiTest {
protected:
    AtnWindowTest() { m_withContent = true; }
    static constexpr uint32_t kAtnMap = 11;

    void SetUp() override;
    void TearDown() override;

    // The tables replaced by these tournaments (a batch), with the player's registrations
    // {id, instance}.
    void ServeTourns(const std::vector<AtnTestTourn>& tourns,
                     const std::vector<std::pair<uint32_t, uint32_t>>& registrations = {});
    // A bracket's parties.
    void ServeParties(uint32_t id, uint32_t instance, const std::vector<AtnTestParty>& parties);

    // Opens the window offered by agent (by the character's notice), placed at a known size.
    FrameId Open(uint32_t agent = 0);
    void Close();
    FrameId Window() const;
    FrameId Child(int32_t code) const { return FrameGetChild(Window(), code); }
    FrameId Page() const { return Child(ATN_CHILD_PAGE); }
    FrameId View() const { return Child(ATN_CHILD_VIEW); }
    FrameId ListPanel() const { return FrameGetChild(Page(), ATN_PAGE_CHILD_LIST); }
    FrameId List() const;
    FrameId PartyList() const { return FrameGetChild(View(), ATN_VIEW_CHILD_PARTIES); }
    // The tournament ids in list order and the selected one (0 none).
    std::vector<uint32_t> Listed() const;
    uint32_t Selected() const;
    // The categories shown: the group, then each entry's position and name.
    std::vector<std::string> Groups() const;
    std::string Coded(FrameId text) const;
    // Time passes for the mission client and the window's timers.
    void Wait(uint32_t ms);
    // The bracket requests (150) sent since the last call, as "tournament/instance".
    std::vector<std::string> Requests();
};
