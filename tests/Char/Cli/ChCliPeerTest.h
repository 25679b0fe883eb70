// A test context whose game connection leads to a test game server peer: what the
// character module sends is read back there as decoded records (the message id, then the
// fields as the catalogue lays them out, in 32-bit words), and what the server sends is
// played to the character channel. Also installs the scripted game client. Stands on the
// test context, or on another world that makes its own context (the agent views').
#pragma once

#include "AgentView/AvApi.h"
#include "AgentView/AvChar.h"
#include "Char/CharMsg.h"
#include "Char/Cli/ChCliBase.h"
#include "Engine/Agent/AgAgent.h"
#include "Engine/Agent/AgApi.h"
#include "ChCliTestContext.h"
#include "GamePeer/GamePeer.h"
#include "Item/Cli/ItCliApi.h"
#include "Mission/Cinematic/CiCliApi.h"
#include "Mission/Cli/MsCliContext.h"
#include "Net/Msg/GameMsgCat.h"
#include "Net/Msg/MsgChannel.h"
#include "Net/Msg/MsgConn.h"
#include "Support/MsgRecord.h"
#include "fakes/FakeGameClient.h"
#include "fakes/FakeMap.h"

#include <cstring>
#include <string>
#include <vector>

template <class World>
class ChCliPeerOver : public World {
protected:
    void SetUp() override {
        World::SetUp();
        s_sent.clear();
        m_fake = &FakeGameClientInstall();
        MsgChannelShutdown();
        CharMsgRegister();
        if (m_agentChannel)
            GamePeerRegisterAgentChannel();
        if (m_itemChannel)
            ItCliMsgRegister();
        if (m_missionChannel)
            MsCliRegisterChannel();
        if (m_cinematicChannel)
            CiCliMsgRegister();
        GameMsgRegisterRest();
        GamePeerRegisterMirror(OnServer);
        static const uint8_t KEY[MSG_KEY_BYTES] = {2, 7, 1, 8, 2, 8, 1, 8, 2, 8, 4, 5, 9, 0, 4, 5, 2, 3, 5, 3};
        ASSERT_TRUE(m_loop.Open(KEY));
        m_client = m_loop.client;
        m_server = m_loop.server;
        AgentSetConnection(m_client);
        if (m_fakeMap) {
            FakeMapInstall();
            AgentSetWorldBounds(-5000, -5000, 5000, 5000);
        }
    }
    void TearDown() override {
        World::TearDown();
        AgentSetConnection(nullptr);
        m_loop.Close();
        GamePeerUnregisterMirror();
        MsgChannelShutdown();
        FakeGameClientRemove();
        s_sent.clear();
        if (m_fakeMap)
            FakeMapRemove();
    }

    // Sends a record (the id, then the fields as the catalogue lays them out) from the
    // server's side and lets the client take it.
    void Play(const std::vector<uint8_t>& record) { EXPECT_TRUE(m_loop.Play(record)); }

    // The server sends a message of 32-bit fields, the id first.
    void Server(std::initializer_list<uint32_t> words) {
        MsgRec record(*words.begin());
        for (auto it = words.begin() + 1; it != words.end(); ++it)
            record.U32(*it);
        Play(record.bytes);
    }
    // Over a world of agent views: a player's character standing at (x, 0), and its view.
    IAgentView::CViewChar* PlayerView(uint32_t agent, uint32_t player, float x) {
        AgentCreateParams params = World::Standing(agent, x, 0.0f);
        params.agentClass = CHAR_CLASS_PLAYER_BASE + player;
        EXPECT_TRUE(AgAgentCreate(params));
        AgentUpdate(0);
        return static_cast<IAgentView::CViewChar*>(AvCharFind(agent));
    }

    // The records the server received since the last call.
    std::vector<std::vector<uint32_t>> Sent() {
        EXPECT_TRUE(m_loop.Deliver());
        std::vector<std::vector<uint32_t>> sent;
        sent.swap(s_sent);
        return sent;
    }
    // The records the server received since the last call, each as the test game server's
    // log writes it ("fields ID ...").
    std::vector<std::string> SentLines() {
        std::vector<std::string> lines;
        for (const std::vector<uint32_t>& record : Sent())
            lines.push_back(GamePeerFormatFields(*GamePeerFindDef(true, record[0]),
                                                 reinterpret_cast<const uint8_t*>(record.data())));
        return lines;
    }
    // The ids of the records the server received since the last call.
    std::vector<uint32_t> SentIds() {
        std::vector<uint32_t> ids;
        for (const std::vector<uint32_t>& record : Sent())
            ids.push_back(record[0]);
        return ids;
    }

    bool m_agentChannel = false;  // set before SetUp: the agent messages reach the agent module
    bool m_itemChannel = false;   // and the item messages the item module
    bool m_missionChannel = false;  // and the mission messages the mission client
    bool m_cinematicChannel = false;  // and the cinematic messages the cinematic client
    bool m_fakeMap = false;       // and the agents stand on a fake map, 10,000 units square
    FakeGameClient* m_fake = nullptr;
    GamePeerLoopback m_loop;
    MsgConnection* m_client = nullptr;
    MsgConnection* m_server = nullptr;

private:
    static bool OnServer(const void* record, void*) {
        uint32_t id;
        memcpy(&id, record, 4);
        const MsgSendDef* def = GamePeerFindDef(true, id);
        uint32_t bytes = def ? MsgDefValidate(def->cmds, def->count, MSG_MAX_FIELD_BYTES_LARGE) : 4;
        std::vector<uint32_t> words(bytes / 4);
        memcpy(words.data(), record, words.size() * 4);
        s_sent.push_back(words);
        return true;
    }
    static inline std::vector<std::vector<uint32_t>> s_sent;
};

using ChCliPeerTest = ChCliPeerOver<ChCliTestContext>;
