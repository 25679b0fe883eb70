// The fixture of the in-game windows' tests: the frame system headless (the shell's screens
// on the recording neighbours, real preferences, the game-UI context), the client modules
// as the program has them, seeded through their own message handlers by server records
// played over an in-process game connection, and every request the client sends read back
// at that connection's server end.
//
//   class GmSkBarTest : public GmUiTest {};
//   TEST_F(GmSkBarTest, ...) {
//       SetMap(11, 2);                               // map 11 is a kind-2 map in the table
//       EnterGame(11, MISSION_MAP_OUTPOST);          // 408 and 170: the game view stands
//       Serve("msg 32 40 ...; msg 34 40 1");         // more server records in the test game
//                                                    // server's step syntax (here an agent
//                                                    // made and declared the own character)
//       ... drive the window (Click, Key, Tick) ...
//       EXPECT_EQ(SentIds(), (std::vector<uint32_t>{92}));  // what went to the server
//   }
//
// What the view asks of neighbours with effects of their own (camera, walking, sounds, chat
// lines, the agent views' settings) is recorded in order (ViewCalls) instead of done; a test
// may install answers through m_viewOps before EnterGame.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "GmTestGame.h"
#include "UiGameFake.h"
#include "Ui/Game/GmViewOps.h"

class GmUiTest : public UiShellTest {
public:
    // Runs at each recorded call, as it is made (for looking at the frames at that moment).
    std::function<void(const std::string& call)> m_onViewCall;
    // The agents the view's enumeration of agent views answers.
    std::vector<uint32_t> m_agents;
    // Whether the view's reopening of remembered dialogs is done as the program does it
    // (it is recorded either way).
    bool m_reopenDialogs = false;
    // Whether the view's hot keys are registered as the program does it (recorded either way).
    bool m_registerHotkeys = false;
    // A line of the test's own into the view's journal (a probe's view of the order).
    static void RecordCall(const std::string& line);

protected:
    void SetUp() override;
    void TearDown() override;

    // The interface's content (unless the archive started with it: m_withContent) and forms,
    // as the program loads them at start-up, so that the windows stand where the forms place
    // them (unloaded at the end of the test).
    void LoadForms();
    // The mission table's kind word (word 3), flags (word 4) and region (word 1) of a map.
    void SetMap(uint32_t mapId, uint32_t kind, uint32_t flags = 0, uint32_t region = 0);
    // Any other word of a map's mission record (word 0: the map type, 5 for reduced-deck maps;
    // party sizes, name text).
    void SetMapWord(uint32_t mapId, uint32_t word, uint32_t value);
    // Server records in the test game server's step syntax, ';' between steps:
    // "words ID W..." (full size, zero but for the words given) or "msg ID V..." (each
    // field one word). Each is taken by the client's handlers before the next is played.
    void Serve(const std::string& steps);
    // The records the client sent since the last call: the id, then the fields as 32-bit
    // words (as the catalogue lays them out); SentIds only the ids.
    std::vector<std::vector<uint32_t>> Sent();
    std::vector<uint32_t> SentIds();

    // The game frame under the test's parent, the map entry (408: player, map, map kind 0
    // outpost / 1 game map, district, language, observer), the steps of seed (Serve) and the
    // agent set-up (170): the game view stands afterwards. The view's recorded calls are
    // emptied.
    void EnterGame(uint32_t mapId, uint32_t mapKind = 0, uint32_t observer = 0, uint32_t connectFlags = 0,
                   const std::string& seed = "");
    // The leave as the mission client reports a closed game connection: the game frame
    // destroys the view.
    void LeaveGame();
    // ---- Agent views ----
    // The agent views as entering a map starts them (an empty map and the views over it), so
    // that the characters the server makes afterwards get views: they can be selected and
    // targeted (AvSelectSetTarget) and the windows read them. The views' questions to the
    // character client get its no-client answers (test programs do not link its answer
    // table): no own agent, and no target notice to the server. Call before EnterGame; the
    // end of the test stops them and unloads the map.
    void StartAgentViews();
    // The views' question for the own agent answered as the character client answers it (its
    // controlled character: OwnCharacter's), the other questions keeping their no-client
    // answers; until the end of the test.
    void AnswerOwnAgent() { m_server.AnswerOwnAgent(); }
    // Every question of the views answered by the character client as in the program (a
    // player's looks from its player record among them); until the end of the test.
    void AnswerAsTheCharacterClient() { m_server.AnswerAsTheCharacterClient(); }
    void AnswerPartyCount() { m_server.AnswerPartyCount(); }
    // Server records (Serve's steps) making characters. The own one: the agent clock's start,
    // the character of player m_playerId with its player record (named when a name is given),
    // declared the controlled character; it comes first.
    std::string OwnCharacter(uint32_t agentId = 40, const std::u16string& name = u"", float x = 100,
                             float y = 100) const;
    // Another player's character with its player record (named when a name is given).
    static std::string PlayerCharacter(uint32_t agentId, uint32_t playerId, const std::u16string& name = u"",
                                       float x = 300, float y = 100);
    // A non-player character of a monster class (its record set with CharCliMonsterClassSet).
    static std::string NpcCharacter(uint32_t agentId, uint32_t classIndex, float x = 500, float y = 100);

    FrameId Game() const { return m_game; }
    FrameId View() const;
    FrameId ViewChild(int32_t code) const { return View() ? FrameGetChild(View(), code) : 0; }

    // The view's calls of its neighbours since the last call, one line each
    // ("cam reset", "sound 0x40d9a 0x41", ...).
    std::vector<std::string> ViewCalls();

    bool m_formsLoaded = false;
    GmTestGame m_server;
    FrameId m_game = 0;
    uint32_t m_playerId = 77;
};
