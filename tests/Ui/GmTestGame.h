// The game connection of the tests that seed the client modules with game state: the game
// channel registered as the program registers it, an in-process connection whose server
// end plays records to the client and reads back what the client sends, every module's
// requests sent on it, the test's own mission table and, when asked, the agent views over
// an empty map. The in-game fixture (GmUiTest) and the golden pictures of windows that show
// game state (GmGoldenFixture) both seed their windows through it, in the test game
// server's step syntax.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "GamePeer/GamePeer.h"

struct AvCharQueries;

// A request the client sent, as the test game server decodes it: the id, then the fields as
// 32-bit words.
std::vector<uint32_t> GmUiTestRecordWords(const void* record);

class GmTestGame {
public:
    // Registers the channel, opens the connection and installs the modules' operations.
    void Open();
    // Puts everything back (the agent views stopped and their map unloaded).
    void Close();

    // The mission table's kind word (word 3), flags (word 4) and region (word 1) of a map.
    void SetMap(uint32_t mapId, uint32_t kind, uint32_t flags = 0, uint32_t region = 0);
    // Any other word of a map's mission record.
    void SetMapWord(uint32_t mapId, uint32_t word, uint32_t value);
    // Server records in the test game server's step syntax, ';' between steps:
    // "words ID W..." (full size, zero but for the words given) or "msg ID V..." (each
    // field one word). Each is taken by the client's handlers before the next is played.
    void Serve(const std::string& steps);
    // The records the client sent since the last call (see GmUiTestRecordWords).
    std::vector<std::vector<uint32_t>> Sent();
    // The agent views as entering a map starts them (an empty map and the views over it), so
    // that the characters the server makes afterwards get views.
    void StartAgentViews();
    // The views' question for the own agent answered as the character client answers it (its
    // controlled character), the other questions keeping their no-client answers; until Close.
    void AnswerOwnAgent();
    // Every question of the views answered by the character client as in the program (the
    // looks of a player's character from its player record among them); until Close.
    void AnswerAsTheCharacterClient();
    // The views' questions of party membership and of the map's kind answered as the
    // character and mission clients answer them, the others keeping theirs; until Close.
    void AnswerPartyCount();

    // Server records (Serve's steps) making characters. The own one: the agent clock's start,
    // the character of the player with its player record (named when a name is given),
    // declared the controlled character; it comes first.
    static std::string OwnCharacter(uint32_t playerId, uint32_t agentId, const std::u16string& name, float x,
                                    float y);
    // Another player's character with its player record (named when a name is given).
    static std::string PlayerCharacter(uint32_t agentId, uint32_t playerId, const std::u16string& name, float x,
                                       float y);
    // A non-player character of a monster class (its record set with CharCliMonsterClassSet).
    static std::string NpcCharacter(uint32_t agentId, uint32_t classIndex, float x, float y);

    GamePeerLoopback loop;

private:
    bool m_agentViews = false;
    const AvCharQueries* m_charQueries = nullptr;  // the answers in place before Open
};
