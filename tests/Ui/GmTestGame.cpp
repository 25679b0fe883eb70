#include "GmTestGame.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <iterator>
#include <sstream>

#include "AgentView/AvApi.h"
#include "Char/Cli/ChCliBase.h"
#include "Char/Cli/ChCliRoster.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Map/Map.h"
#include "Item/Cli/ItCliApi.h"
#include "Mission/Chat/CtApi.h"
#include "Mission/Cinematic/CiCliApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Cli/MsCliContext.h"
#include "Mission/Guild/GuCliApi.h"
#include "Mission/Party/PyCliApi.h"
#include "Mission/Trade/TrdCliApi.h"
#include "Net/Msg/GameMsgCat.h"
#include "Net/Msg/MsgChannel.h"
#include "Net/Msg/MsgConn.h"

namespace {

constexpr float kWorld = 10000.0f;
std::array<ConstMissionRec, MISSIONS> s_maps;
MsgConnection* s_client;
std::vector<std::vector<uint32_t>> s_sent;

// ---- The client's side: every module's requests go on the loopback connection ---------

void SendToServer(uint32_t bytes, const void* record) {
    if (s_client)
        MsgConnSend(s_client, bytes, record);
}
void SendWordsToServer(const uintptr_t* words, uint32_t count) {
    if (s_client)
        MsgConnSendWords(s_client, words, count);
}
const ConstMissionRec* MapRecord(uint32_t mapId) {
    return mapId < MISSIONS ? &s_maps[mapId] : nullptr;
}
uint32_t NoPref(uint32_t) {
    return 0;
}

// ---- The server's side: what arrives is kept as words ----------------------------------

bool OnServer(const void* record, void*) {
    s_sent.push_back(GmUiTestRecordWords(record));
    return true;
}

MsCliOps s_msOps;
PyCliOps s_pyOps;
TrdCliOps s_trdOps;
CtOps s_ctOps;
GuCliOps s_guOps;
CiCliOps s_ciOps;

// Agent record 32: an agent of a class word standing at (x, y), facing +x, on team 0.
std::string CharacterMade(uint32_t agentId, uint32_t classWord, float x, float y) {
    std::ostringstream step;
    step << "msg 32 " << agentId << " " << classWord << " 1 1 " << std::showpoint << x << " " << y
         << " 0 1.0 0.0 0 200.0 0.5 20.0 0 10.0 0 0 100000 0 0.0 0.0 0.0 0.0 0 0 0.0 0.0 0";
    return step.str();
}

// Player record 88 binding a player to its agent; the name in its text field, two
// characters a word.
std::string PlayerRecord(uint32_t playerId, uint32_t agentId, const std::u16string& name) {
    std::string step = "words 88 " + std::to_string(playerId) + " " + std::to_string(agentId) + " 0 0 0 0";
    for (size_t i = 0; i < name.size(); i += 2) {
        const uint32_t low = name[i], high = i + 1 < name.size() ? name[i + 1] : 0;
        // Appended piece by piece: gcc 12 at -O3 takes a join of temporaries
        // for an overlapping copy (-Wrestrict, a false positive).
        step += ' ';
        step += std::to_string(low | high << 16);
    }
    return step;
}

}  // namespace

std::vector<uint32_t> GmUiTestRecordWords(const void* record) {
    uint32_t id;
    memcpy(&id, record, 4);
    const MsgSendDef* def = GamePeerFindDef(true, id);
    const uint32_t bytes = def ? MsgDefValidate(def->cmds, def->count, MSG_MAX_FIELD_BYTES_LARGE) : 4;
    std::vector<uint32_t> words(bytes / 4);
    memcpy(words.data(), record, words.size() * 4);
    return words;
}

void GmTestGame::Open() {
    s_sent.clear();
    s_maps = {};
    // The game channel as the program registers it, mirrored on the server's side.
    MsgChannelShutdown();
    GamePeerRegisterAgentChannel();
    MissionCliRegisterModules();
    MsCliRegisterChannel();
    GameMsgRegisterRest();
    GamePeerRegisterMirror(OnServer);
    static const uint8_t KEY[MSG_KEY_BYTES] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3, 2, 3, 8, 4};
    ASSERT_TRUE(loop.Open(KEY));
    s_client = loop.client;
    AgentSetConnection(s_client);
    AgentSetWorldBounds(-kWorld, -kWorld, kWorld, kWorld);
    // Each module's requests leave on that connection; the mission table is the test's.
    s_msOps = *MsCliDefaultOps();
    s_msOps.send = SendToServer;
    s_msOps.sendWords = SendWordsToServer;
    s_msOps.mapRecord = MapRecord;
    s_msOps.prefValue = NoPref;
    MsCliSetOps(&s_msOps);
    s_pyOps = *PyCliGetOps();
    s_pyOps.send = SendToServer;
    PyCliSetOps(&s_pyOps);
    s_trdOps = *TrdCliGetOps();
    s_trdOps.send = SendToServer;
    TrdCliSetOps(&s_trdOps);
    s_ctOps = *CtGetOps();
    s_ctOps.send = SendToServer;
    CtSetOps(&s_ctOps);
    s_guOps = *GuCliGetOps();
    s_guOps.send = SendToServer;
    GuCliSetOps(&s_guOps);
    s_ciOps = *CiCliGetOps();
    s_ciOps.send = SendToServer;
    CiCliSetOps(&s_ciOps);
    // The agent views start with the no-client answers (the character client, linked as in
    // the program, answers from contexts a test makes only in part); a test asks for the
    // character client's answer to the own agent (AnswerOwnAgent).
    m_charQueries = &AvGetCharQueries();
    AvSetCharQueries(nullptr);
}

void GmTestGame::Close() {
    AvShutdownAll();  // the agents and the agent views' records, so that no test sees the last one's
    if (m_charQueries)
        AvSetCharQueries(m_charQueries);
    m_charQueries = nullptr;
    if (m_agentViews)
        MapUnload();
    m_agentViews = false;
    CiCliSetOps(nullptr);
    GuCliSetOps(nullptr);
    CtSetOps(nullptr);
    TrdCliSetOps(nullptr);
    PyCliSetOps(nullptr);
    MsCliSetOps(nullptr);
    AgentSetConnection(nullptr);
    s_client = nullptr;
    loop.Close();
    GamePeerUnregisterMirror();
    MsgChannelShutdown();
}

void GmTestGame::SetMap(uint32_t mapId, uint32_t kind, uint32_t flags, uint32_t region) {
    ASSERT_LT(mapId, MISSIONS);
    s_maps[mapId].word[1] = region;
    s_maps[mapId].word[3] = kind;
    s_maps[mapId].word[4] = flags;
}

void GmTestGame::SetMapWord(uint32_t mapId, uint32_t word, uint32_t value) {
    ASSERT_LT(mapId, MISSIONS);
    ASSERT_LT(word, std::size(s_maps[mapId].word));
    s_maps[mapId].word[word] = value;
}

void GmTestGame::Serve(const std::string& steps) {
    std::istringstream all(steps);
    for (std::string step; std::getline(all, step, ';');) {
        std::istringstream in(step);
        std::string what;
        uint32_t id = 0;
        if (!(in >> what >> id))
            continue;
        const MsgSendDef* def = GamePeerFindDef(false, id);
        ASSERT_NE(def, nullptr) << step;
        std::vector<uint8_t> record;
        if (what == "words")
            record = GamePeerFullRecord(*def, in);
        else if (what == "msg")
            record = GamePeerWordRecord(*def, in);
        ASSERT_FALSE(record.empty()) << step;
        EXPECT_TRUE(loop.Play(record)) << step;
    }
}

std::vector<std::vector<uint32_t>> GmTestGame::Sent() {
    EXPECT_TRUE(loop.Deliver());
    std::vector<std::vector<uint32_t>> sent;
    sent.swap(s_sent);
    return sent;
}

void GmTestGame::StartAgentViews() {
    ASSERT_TRUE(MapLoad(u"(null)", nullptr, nullptr));
    m_agentViews = true;
    AvInitAll();
}

void GmTestGame::AnswerOwnAgent() {
    static AvCharQueries s_queries{};
    s_queries = AvGetCharQueries();
    s_queries.ownAgent = CharCliAgentGetControlled;
    AvSetCharQueries(&s_queries);
}

void GmTestGame::AnswerAsTheCharacterClient() {
    AvSetCharQueries(m_charQueries);
}

void GmTestGame::AnswerPartyCount() {
    static AvCharQueries s_queries{};
    s_queries = AvGetCharQueries();
    s_queries.isCounted = m_charQueries->isCounted;
    s_queries.mapMode = m_charQueries->mapMode;
    AvSetCharQueries(&s_queries);
}

std::string GmTestGame::OwnCharacter(uint32_t playerId, uint32_t agentId, const std::u16string& name, float x,
                                     float y) {
    return "msg 31 100000;" + PlayerCharacter(agentId, playerId, name, x, y) + ";msg 34 " +
           std::to_string(agentId) + " 1";
}

std::string GmTestGame::PlayerCharacter(uint32_t agentId, uint32_t playerId, const std::u16string& name, float x,
                                        float y) {
    return CharacterMade(agentId, CHAR_CLASS_PLAYER_BASE + playerId, x, y) + ";" +
           PlayerRecord(playerId, agentId, name);
}

std::string GmTestGame::NpcCharacter(uint32_t agentId, uint32_t classIndex, float x, float y) {
    return CharacterMade(agentId, CHAR_CLASS_MONSTER_BASE + classIndex, x, y);
}
