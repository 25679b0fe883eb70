// The game channel's catalogue: every definition validates under its direction's limits
// and registers module by module; ids without a definition fail decoding; the wire and
// record forms of the messages whose sizes matter; handlers by id, with the messages
// the catalogue ignores; and every definition's round trip between a client connection
// and the mirrored server channel (record -> wire -> record).
#include "Net/Msg/GameMsgCat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "GamePeer/GamePeer.h"
#include "Net/Msg/MsgConn.h"
#include "Support/Fatal.h"

namespace GameMsgCatTest_cpp {

namespace {

struct Got {
    bool server;  // received on the server's side
    std::vector<uint8_t> record;
};
std::vector<Got> g_got;

bool Record(bool server, const void* record) {
    const auto* r = static_cast<const uint8_t*>(record);
    uint32_t id;
    memcpy(&id, r, 4);
    const MsgSendDef* def = GamePeerFindDef(server, id);
    const uint32_t bytes = def ? MsgDefValidate(def->cmds, def->count, MSG_MAX_FIELD_BYTES_LARGE) : 4;
    g_got.push_back({server, std::vector<uint8_t>(r, r + bytes)});
    return true;
}
bool OnClient(const void* record, void*) {
    return Record(false, record);
}
bool OnServer(const void* record, void*) {
    return Record(true, record);
}
bool Accept(void*, uint32_t) {
    return true;
}

const uint8_t KEY[MSG_KEY_BYTES] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100};

// A client connection on the game channel and a server connection on the mirror, under
// one key; what one writes the other can be fed.
class GameMsgCatTest : public ::testing::Test {
protected:
    void SetUp() override {
        MsgChannelShutdown();
        MsgConnSetSocketOps(GamePeerPipeOps());
        g_got.clear();
    }
    void TearDown() override {
        if (client_)
            MsgConnDestroy(client_, false, 0);
        if (server_)
            MsgConnDestroy(server_, false, 0);
        MsgConnSetSocketOps(nullptr);
        MsgChannelShutdown();
    }
    void Pair() {
        GamePeerRegisterMirror(OnServer);
        client_ = GamePeerConnect(&toServer_, GAME_MSG_CHANNEL, Accept, KEY, nullptr);
        server_ = GamePeerConnect(&toClient_, GAME_PEER_CHANNEL, Accept, KEY, nullptr);
        ASSERT_TRUE(client_ && server_);
        ASSERT_EQ(MsgConnGetMode(client_), MSGCONN_MODE_ENCRYPTED);
    }
    // Flushes the sender and feeds its bytes to the other side.
    bool Deliver(bool fromServer) {
        MsgConnection* from = fromServer ? server_ : client_;
        GamePeerPipe& pipe = fromServer ? toClient_ : toServer_;
        MsgConnFlushIfPending(from);
        std::vector<uint8_t> bytes;
        bytes.swap(pipe.bytes);
        lastWire_ = bytes.size();
        return MsgConnReceive(fromServer ? client_ : server_, bytes.data(), static_cast<uint32_t>(bytes.size()),
                              nullptr);
    }

    MsgConnection* client_ = nullptr;
    MsgConnection* server_ = nullptr;
    GamePeerPipe toServer_;
    GamePeerPipe toClient_;
    size_t lastWire_ = 0;
};

TEST_F(GameMsgCatTest, EveryDefinitionValidatesAndEveryModuleRegistersOnce) {
    struct Counts {
        GameMsgModule module;
        uint32_t send, recv;
    };
    const Counts counts[] = {
        {GAME_MSG_GAME_CMD, 2, 5}, {GAME_MSG_SYS_REPORT, 2, 0}, {GAME_MSG_TRADE, 8, 10},
        {GAME_MSG_ACCOUNT, 0, 15}, {GAME_MSG_AGENT, 2, 18},     {GAME_MSG_CINEMATIC, 1, 8},
        {GAME_MSG_COMM, 1, 1},     {GAME_MSG_GADGET, 0, 15},    {GAME_MSG_CHAR, 86, 202},
        {GAME_MSG_ITEM, 34, 56},   {GAME_MSG_GUILD, 13, 31},    {GAME_MSG_MISSION, 15, 68},
        {GAME_MSG_PARTY, 27, 52},
    };
    for (const Counts& c : counts) {
        const GameMsgModuleDefs& defs = GAME_MSG_MODULE_DEFS[c.module];
        SCOPED_TRACE(defs.name);
        EXPECT_EQ(defs.sendCount, c.send);
        EXPECT_EQ(defs.recvCount, c.recv);
        for (uint32_t i = 0; i < defs.sendCount; ++i)
            EXPECT_LE(MsgDefValidate(defs.send[i].cmds, defs.send[i].count, MSG_MAX_FIELD_BYTES_SMALL),
                      MSG_MAX_BUFFER_SIZE);
        for (uint32_t i = 0; i < defs.recvCount; ++i)
            EXPECT_LE(MsgDefValidate(defs.recv[i].cmds, defs.recv[i].count, MSG_MAX_FIELD_BYTES_LARGE),
                      MSG_MAX_BUFFER_SIZE);
    }
    // One numbering per direction: every id up to the last is defined but the gaps.
    const std::vector<uint32_t> sendGaps = {45, 118, 151}, recvGaps = {78, 84, 126, 329};
    for (uint32_t id = 0; id <= 193; ++id)
        EXPECT_EQ(GamePeerFindDef(true, id) == nullptr, std::count(sendGaps.begin(), sendGaps.end(), id) == 1) << id;
    for (uint32_t id = 0; id <= 484; ++id)
        EXPECT_EQ(GamePeerFindDef(false, id) == nullptr, std::count(recvGaps.begin(), recvGaps.end(), id) == 1) << id;
    EXPECT_EQ(GamePeerFindDef(true, 194), nullptr);
    EXPECT_EQ(GamePeerFindDef(false, 485), nullptr);

    // A module first, the rest after; a second registration is fatal, and an emptied
    // registry takes every module with it.
    GameMsgRegister(GAME_MSG_TRADE, nullptr, 0);
    EXPECT_TRUE(GameMsgIsRegistered(GAME_MSG_TRADE));
    EXPECT_FALSE(GameMsgIsRegistered(GAME_MSG_CHAR));
    GameMsgRegisterRest();
    for (uint32_t m = 0; m < GAME_MSG_MODULES; ++m)
        EXPECT_TRUE(GameMsgIsRegistered(static_cast<GameMsgModule>(m)));
    GameMsgRegisterRest();  // nothing left to do
    EXPECT_FATAL(GameMsgRegister(GAME_MSG_TRADE, nullptr, 0), "!s_registered[module]");
    uint32_t decoded = 0;
    MsgChannelInfo* channel = MsgChannelAcquire(GAME_MSG_CHANNEL, 0, &decoded);
    ASSERT_NE(channel, nullptr);
    EXPECT_LE(decoded, MSG_MAX_BUFFER_SIZE);
    EXPECT_EQ(MsgChannelGetRecvDef(channel, 78), nullptr);
    EXPECT_EQ(MsgChannelGetRecvDef(channel, 329), nullptr);
    EXPECT_NE(MsgChannelGetRecvDef(channel, 484), nullptr);
    MsgChannelRelease(channel);
    GameMsgUnregister();
    EXPECT_FALSE(GameMsgIsRegistered(GAME_MSG_TRADE));
    GameMsgRegisterRest();
    MsgChannelShutdown();
    EXPECT_FALSE(GameMsgIsRegistered(GAME_MSG_PARTY));
    GameMsgRegister(GAME_MSG_PARTY, nullptr, 0);  // a fresh channel
    EXPECT_TRUE(GameMsgIsRegistered(GAME_MSG_PARTY));
}

TEST_F(GameMsgCatTest, HandlersByIdAndTheMessagesAlwaysIgnored) {
    const GameMsgHandler item[] = {{316, OnClient}, {317, OnClient}};
    const GameMsgHandler mission[] = {{396, OnClient}, {395, OnClient}};
    GameMsgRegister(GAME_MSG_ITEM, item, 2);
    GameMsgRegister(GAME_MSG_MISSION, mission, 2);
    const GameMsgHandler stray[] = {{30, OnClient}};  // an agent message
    EXPECT_FATAL(GameMsgRegister(GAME_MSG_TRADE, stray, 1), "handler of a message the module receives");
    GameMsgRegisterRest();
    Pair();
    for (uint32_t id : {316u, 317u, 396u, 395u, 30u}) {
        const std::vector<uint8_t> record = GamePeerFillRecord(*GamePeerFindDef(false, id), id);
        MsgConnSend(server_, static_cast<uint32_t>(record.size()), record.data());
    }
    ASSERT_TRUE(Deliver(true));
    // 316 and 396 were accepted without effect; 30 has no handler yet and was dropped.
    ASSERT_EQ(g_got.size(), 2u);
    EXPECT_EQ(g_got[0].record[0] | g_got[0].record[1] << 8, 317);
    EXPECT_EQ(g_got[1].record[0] | g_got[1].record[1] << 8, 395);
}

TEST_F(GameMsgCatTest, WireAndRecordFormsThatMatter) {
    const GameMsgHandler agent[] = {{32, OnClient}};
    GameMsgRegister(GAME_MSG_AGENT, agent, 1);
    GameMsgRegisterRest();
    Pair();
    // Ids alone: game command 12 and trade 6 to 9 take 2 bytes each.
    for (uint32_t id : {12u, 6u, 7u, 8u, 9u}) {
        SCOPED_TRACE(id);
        const uint32_t record = id;
        MsgConnSend(server_, 4, &record);
        ASSERT_TRUE(Deliver(true));
        EXPECT_EQ(lastWire_, 2u);
    }
    // Agent message 32: 4 + 23 record fields; its DWORD2 fields (0x2 and 0x12) take 8
    // bytes on the wire and two words in the record.
    const MsgSendDef* def = GamePeerFindDef(false, 32);
    ASSERT_EQ(def->count, 24u);
    EXPECT_EQ(MsgDefValidate(def->cmds, def->count, MSG_MAX_FIELD_BYTES_LARGE), 4u + 16 * 4 + 5 * 8 + 2 * 4);
    const std::vector<uint8_t> record = GamePeerFillRecord(*def, 32);
    ASSERT_EQ(record.size(), 116u);
    MsgConnSend(server_, static_cast<uint32_t>(record.size()), record.data());
    ASSERT_TRUE(Deliver(true));
    // 2 (id) + 10 x 4 + 3 x 1 + 3 x 2 + 5 x 8 + 2 x 4.
    EXPECT_EQ(lastWire_, 2u + 40 + 3 + 6 + 40 + 8);
    ASSERT_EQ(g_got.size(), 1u);
    EXPECT_EQ(g_got[0].record, record);
    // The reports fit the 512-byte field limit of what the client sends; the client
    // report's last field, a string of 128 units, is the largest at 256 bytes.
    for (uint32_t id : {GAME_CMD_SEND_SYSTEM_REPORT, GAME_CMD_SEND_CLIENT_REPORT}) {
        const MsgSendDef* report = GamePeerFindDef(true, id);
        EXPECT_GT(MsgDefValidate(report->cmds, report->count, MSG_MAX_FIELD_BYTES_SMALL), 4u);
    }
    EXPECT_EQ(MSG_FIELD_COUNT_GET(GamePeerFindDef(true, GAME_CMD_SEND_CLIENT_REPORT)->cmds[7]) * 2, 256u);
}

TEST_F(GameMsgCatTest, IdsWithoutADefinitionEndTheConnection) {
    GameMsgRegisterRest();
    for (uint16_t id : {78, 84, 126, 329}) {
        SCOPED_TRACE(id);
        Pair();
        // The server's side writes the bare id as if it were defined: a valid message
        // first, then the unknown id in its place.
        const uint32_t probe = 12;
        MsgConnSend(server_, 4, &probe);
        MsgConnFlush(server_);
        std::vector<uint8_t> wire;
        wire.swap(toClient_.bytes);
        // The plaintext {12, 0x80} (batch bit set) becomes the same for id: the cipher
        // has no integrity check, so XOR the difference into the ciphertext.
        ASSERT_EQ(wire.size(), 2u);
        wire[0] ^= static_cast<uint8_t>(12 ^ (id & 0xFF));
        wire[1] ^= static_cast<uint8_t>(id >> 8);
        EXPECT_FALSE(MsgConnReceive(client_, wire.data(), static_cast<uint32_t>(wire.size()), nullptr));
        // Refused for good.
        MsgConnSend(server_, 4, &probe);
        EXPECT_FALSE(Deliver(true));
        MsgConnDestroy(client_, false, 0);
        MsgConnDestroy(server_, false, 0);
        client_ = server_ = nullptr;
        GamePeerUnregisterMirror();
    }
}

TEST_F(GameMsgCatTest, EveryDefinitionMakesTheRoundTrip) {
    GameMsgHandler handlers[GAME_MSG_MODULES][GAME_MSG_RECV_MAX_COUNT];
    for (uint32_t m = 0; m < GAME_MSG_MODULES; ++m) {
        const GameMsgModuleDefs& defs = GAME_MSG_MODULE_DEFS[m];
        uint32_t n = 0;
        for (uint32_t i = 0; i < defs.recvCount; ++i)
            handlers[m][n++] = {defs.recv[i].cmds[0], OnClient};
        GameMsgRegister(static_cast<GameMsgModule>(m), handlers[m], n);
    }
    Pair();
    for (bool fromServer : {true, false}) {
        for (const GameMsgModuleDefs& defs : GAME_MSG_MODULE_DEFS) {
            const MsgSendDef* list = fromServer ? defs.recv : defs.send;
            const uint32_t count = fromServer ? defs.recvCount : defs.sendCount;
            for (uint32_t i = 0; i < count; ++i) {
                const uint32_t id = list[i].cmds[0];
                SCOPED_TRACE(::testing::Message() << defs.name << (fromServer ? " recv " : " send ") << id);
                const bool ignored = std::count(defs.ignored, defs.ignored + defs.ignoredCount, id) != 0;
                for (uint32_t seed : {1u, 0xC0FFEEu}) {
                    g_got.clear();
                    const std::vector<uint8_t> record = GamePeerFillRecord(list[i], seed ^ id);
                    MsgConnSend(fromServer ? server_ : client_, static_cast<uint32_t>(record.size()), record.data());
                    ASSERT_TRUE(Deliver(fromServer));
                    if (ignored) {
                        EXPECT_TRUE(g_got.empty());
                        continue;
                    }
                    ASSERT_EQ(g_got.size(), 1u);
                    EXPECT_EQ(g_got[0].server, !fromServer);
                    // A group's decoded size reserves one item more than a record holds.
                    ASSERT_GE(g_got[0].record.size(), record.size());
                    EXPECT_EQ(std::vector<uint8_t>(g_got[0].record.begin(), g_got[0].record.begin() + record.size()),
                              record);
                }
            }
        }
    }
}

}  // namespace

}  // namespace GameMsgCatTest_cpp
