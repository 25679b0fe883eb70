/*
 * Carries one game-server link from connect to close, with its state in the file-level variables
 * below. GcGameCmdConnect stores the transaction id and opens the connection, GcGameCmdOnSocket
 * builds the message connection once the socket is up, and GcGameCmdOnKeyAgreed completes the
 * transaction and marks the link usable. Received bytes go through MsgConnReceive, and the
 * handlers registered at start-up answer or forward the messages. The closed code resets the link
 * but leaves the error and the report GUID, so the reason can still be asked for afterwards.
 */
#include "Net/Cli/GcGameCmd.h"

#include <cstring>

#include "Base/Crypt/SecretBuf.h"
#include "Base/Os/Assert.h"
#include "Base/Os/OsInputGamepad.h"
#include "Base/Os/OsSysInfo.h"
#include "Base/Os/OsTime.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Product.h"
#include "Base/Rtl/Str.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Agent/AgMsg.h"
#include "Engine/Event/EvtDispatch.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Gr/GrPerf.h"
#include "Net/Cli/GcApi.h"
#include "Net/Cli/GcConn.h"
#include "Net/Cli/GcPlatform.h"
#include "Net/Cli/GcSrv.h"
#include "Net/Cli/GcTrans.h"
#include "Net/Msg/GameMsgCat.h"
#include "Net/Msg/MsgConn.h"
#include "Net/Msg/MsgCrypt.h"

namespace {

MsgConnection* s_gameConn;
// Zero while no reason is known. Writers test for zero first, so a later consequence cannot
// replace the first cause.
uint32_t s_gameError;
uint32_t s_gameTransId;
uint32_t s_gameConnId;
bool s_linked;
// True from the key agreement until a disconnect is asked for, so one link sends at most one leave
// message.
bool s_leavePending;
bool s_leaveTimer;
uint8_t s_reportGuid[16];

// The frame-rate counter the probe answer reads, over its period.
constexpr uint32_t FRAME_RATE_COUNTER = 4;
constexpr uint32_t FRAME_RATE_PERIOD = 3;
constexpr uint32_t FRAME_MS_UNKNOWN = 40;
constexpr uint32_t LEAVE_TIMER_KEY = 1;
constexpr uint32_t GAMEPADS = 4;

#pragma pack(push, 1)
struct SystemReport {
    uint32_t id;
    uint8_t guid[16];
    uint32_t osMajor, osMinor, osBuild;
    char vendor[12];
    uint32_t signature, processors, memoryMb, directXLevel;
    uint32_t adapterSecondId, adapterFirstId, videoMemoryMb;
    char16_t adapterDescription[64];
    char16_t adapterSecondText[20];
};
struct ClientReport {
    uint32_t id;
    uint8_t guid[16];
    uint32_t handheld, gamepads, memoryMb, processors;
    char16_t platform[16];
    char16_t version[128];
};
struct ErrorMsg {
    uint32_t id, error;
};
struct TransCompleteMsg {
    uint32_t id, transId, error;
};
struct TextsMsg {
    uint32_t id, a, b;
    char16_t text1[256], text2[256];
};
#pragma pack(pop)
// Both structs go out as raw bytes, so their sizes are part of the message format: a changed field
// or text length must fail here.
static_assert(sizeof(SystemReport) == 240 && sizeof(ClientReport) == 324);

void SendReports() {
    OsSystemInfo info{};
    OsGetSystemInfo(&info);
    SystemReport sys{};
    sys.id = GAME_CMD_SEND_SYSTEM_REPORT;
    memcpy(sys.guid, s_reportGuid, 16);
    sys.osMajor = info.osMajor;
    sys.osMinor = info.osMinor;
    sys.osBuild = info.osBuild;
    memcpy(sys.vendor, info.vendor, sizeof(sys.vendor));
    sys.signature = info.signature;
    sys.processors = info.processors;
    sys.memoryMb = info.memoryMb;
    sys.directXLevel = info.directXLevel;
    sys.adapterSecondId = info.adapterSecondId;
    sys.adapterFirstId = info.adapterFirstId;
    sys.videoMemoryMb = info.videoMemoryMb;
    // Cut to the fields: a long adapter name must not stop the program.
    StrFromUtf8Len(sys.adapterDescription, info.adapterDescription, 64, sizeof(info.adapterDescription));
    StrFromUtf8Len(sys.adapterSecondText, info.adapterSecondText, 20, sizeof(info.adapterSecondText));
    MsgConnSend(s_gameConn, sizeof(sys), &sys);

    ClientReport client{};
    client.id = GAME_CMD_SEND_CLIENT_REPORT;
    memcpy(client.guid, s_reportGuid, 16);
    client.handheld = GcPlatformIsHandheld() ? 1 : 0;
    for (uint32_t pad = 0; pad < GAMEPADS; ++pad) {
        OsInputGamepadState state{};
        client.gamepads += OsInputGamepadRead(pad, &state) ? 1 : 0;
    }
    GcClientInfo platform;
    GcPlatformGetClientInfo(&platform);
    client.memoryMb = platform.memoryMb;
    client.processors = platform.processors;
    StrCopy(client.platform, platform.platform, 16);
    StrCopy(client.version, platform.version, 128);
    MsgConnSend(s_gameConn, sizeof(client), &client);
}

// Runs when the key agreement ends. A transaction that does not complete returns false before any
// link state changes, so no lost event or leave message follows for it.
bool GcGameCmdOnKeyAgreed(void*, uint32_t code) {
    if (!GcTransComplete(s_gameTransId, code))
        return false;
    MsgConnSetNagle(s_gameConn, false);
    MsgConnSetQueue(s_gameConn, GcApiGetMsgQueue());
    s_linked = true;
    s_leavePending = true;
    AgSetGameConnection(s_gameConn);
    static const uint8_t zero[16] = {};
    // The GUID doubles as the sent mark and must exist before SendReports copies it into both
    // messages. Later links find it non-zero and skip the reports.
    if (memcmp(s_reportGuid, zero, 16) == 0) {
        OsCreateGuid(s_reportGuid);
        SendReports();
    }
    return true;
}

void OnLeaveTimer(const EvtMsgHdr*, const void*) {
    GcConnCloseProtocol(GC_PROTOCOL_GAME);
    s_leaveTimer = false;
}

// Word 0 is the message id, so data starts at index 1; index 2 reads bytes 8 to 11. The memcpy
// spares the record any alignment requirement.
uint32_t Word(const void* record, uint32_t index) {
    uint32_t v;
    memcpy(&v, static_cast<const uint8_t*>(record) + 4 * index, 4);
    return v;
}

bool OnTransComplete(const void* record, void*) {
    GcTransComplete(Word(record, 1), Word(record, 2));
    return true;
}

bool OnError(const void* record, void*) {
    if (!s_gameError)
        s_gameError = Word(record, 1);
    return true;
}

bool OnFrameProbe(const void*, void*) {
    // Whole milliseconds per frame: 60 frames per second give 16. A counter at zero cannot be
    // divided by, so it answers 40 instead.
    const uint32_t fps = GrPerfGetCounter(FRAME_RATE_COUNTER, FRAME_RATE_PERIOD);
    const uint32_t answer[] = {GAME_CMD_SEND_FRAME_TIME, fps ? 1000 / fps : FRAME_MS_UNKNOWN,
                               FrameIsGamepadActive() ? 1u : 0u};
    MsgConnSend(s_gameConn, sizeof(answer), answer);
    return true;
}

bool OnLatency(const void* record, void*) {
    GcApiAddLatencySample(Word(record, 1));
    return true;
}

bool OnTexts(const void* record, void*) {
    TextsMsg msg;
    memcpy(&msg, record, sizeof(msg));
    GcMessage46Record event{};
    event.a = msg.a;
    event.b = msg.b;
    StrCopy(event.text1, msg.text1, 256);
    StrCopy(event.text2, msg.text2, 256);
    GcApiPostEvent(GC_EVENT_MESSAGE_46, &event, sizeof(event));
    return true;
}

}  // namespace

void GcGameCmdRegister() {
    static const GameMsgHandler s_handlers[] = {
        {GAME_CMD_RECV_TRANS_COMPLETE, OnTransComplete}, {GAME_CMD_RECV_ERROR, OnError},
        {GAME_CMD_RECV_FRAME_PROBE, OnFrameProbe},       {GAME_CMD_RECV_LATENCY, OnLatency},
        {GAME_CMD_RECV_TEXTS, OnTexts},
    };
    GameMsgRegister(GAME_MSG_GAME_CMD, s_handlers, sizeof(s_handlers) / sizeof(s_handlers[0]));
    // The agent module sits below this layer: its handlers and its sends come through here.
    uint32_t agentCount = 0;
    const AgMsgHandler* agent = AgMsgGetHandlers(&agentCount);
    GameMsgHandler agentHandlers[GAME_MSG_AGENT_RECV_COUNT];
    ASSERTMSG(agentCount == GAME_MSG_AGENT_RECV_COUNT, "agentCount == GAME_MSG_AGENT_RECV_COUNT");
    for (uint32_t i = 0; i < agentCount; ++i)
        agentHandlers[i] = {agent[i].id, agent[i].handler};
    GameMsgRegister(GAME_MSG_AGENT, agentHandlers, agentCount);
    AgMsgSetSendFunc(MsgConnSend);
    s_gameError = 0;  // a layer started again has no reason yet
}

void GcGameCmdUnregister() {
    GameMsgUnregister();
}

void GcGameCmdMakeConnectBlock(uint32_t value1, uint32_t value2, uint32_t value3, uint32_t value4, uint32_t value5,
                               uint8_t block[GC_GAME_CONNECT_BYTES]) {
    // Six words fill bytes 0 to 23, then come the key at 24, the character at 40 and the last two
    // values at 56 and 60, 64 bytes in all.
    const uint32_t head[] = {GC_GAME_CONNECT_HEADER, ProductGetBuildId(), ProductGetProgramId(), value1, value2,
                             value3};
    memcpy(block, head, sizeof(head));
    memcpy(block + 24, GcAcct().accountKey, 16);
    memcpy(block + 40, GcAcct().characterId, 16);
    memcpy(block + 56, &value4, 4);
    memcpy(block + 60, &value5, 4);
}

void GcGameCmdConnect(uint32_t transId, const NetAddress* server, uint32_t bytes, const void* connectBlock) {
    ASSERTMSG(!s_gameTransId, "!s_transId");
    // Zero means no connect, so transId must not be zero. The id and the cleared error have to be
    // in place before the open, because the connected case refuses a socket while an error is set.
    s_gameTransId = transId;
    s_gameError = 0;
    GcConnOpen(GC_PROTOCOL_GAME, server, connectBlock, bytes);
}

MsgConnection* GcGameCmdGetConn() {
    return s_gameConn;
}

uint32_t GcGameCmdGetError() {
    return s_gameError;
}

int GcGameCmdQueryServerError() {
    return static_cast<int>(GcGameCmdGetError());
}

// Stays true for the whole life of a link, not just while it is being made, since completing the
// transaction does not clear the id.
bool GcGameCmdIsConnecting() {
    return s_gameTransId != 0;
}

int GcGameCmdOnSocket(uint32_t code, NtSockConn* socket, uint32_t bytes, const void* data, uintptr_t*) {
    switch (code) {
        case GC_SOCKET_CONNECT_FAILED:
            if (!s_gameError)
                s_gameError = GC_GAME_ERROR_CONNECT_FAILED;
            s_gameTransId = 0;
            return 0;
        case GC_SOCKET_CONNECTED: {
            // A disconnect asked for while the connect was under way has set the error, so the
            // late socket is refused here.
            if (s_gameError || s_gameConn || bytes != sizeof(GcConnectRecord))
                return 0;
            GcConnectRecord connect;
            memcpy(&connect, data, sizeof(connect));
            s_gameConnId = connect.connId;
            // Every module's definitions are on the channel before it is acquired.
            GameMsgRegisterRest();
            uint32_t keyBytes = 0;
            const uint8_t* keyBlock = MsgGetKeyBlock(&keyBytes);
            s_gameConn = MsgConnCreate(socket, GAME_MSG_CHANNEL, GcGameCmdOnKeyAgreed, keyBytes, keyBlock,
                                       sizeof(connect.seed), connect.seed);
            // The seed feeds the key agreement; the local copy is wiped whether or not the
            // creation succeeded.
            SecretWipe(connect.seed, sizeof(connect.seed));
            return s_gameConn ? 1 : 0;
        }
        case GC_SOCKET_DISCONNECTED:
            if (!s_gameError)
                s_gameError = GC_GAME_ERROR_LOST;
            // Before the key agreement there was no link to lose, so no event is posted. The event
            // carries the first reason: after a leave that is 1, not 7.
            if (s_linked)
                GcApiPostEvent(GC_EVENT_GAME_LOST, &s_gameError, sizeof(s_gameError));
            return 0;
        case GC_SOCKET_CLOSED:
            if (s_gameConn)
                MsgConnDestroy(s_gameConn, false, 0);
            s_gameConn = nullptr;
            s_gameConnId = 0;
            s_gameTransId = 0;
            s_linked = false;
            s_leavePending = false;
            // A timer left running would close the next connection: if the server closes one
            // second into the grace, a quick reconnect would be cut off three seconds later.
            if (s_leaveTimer)
                EvtTimerDestroy(OnLeaveTimer, LEAVE_TIMER_KEY);
            s_leaveTimer = false;
            AgSetGameConnection(nullptr);
            return 0;
        case GC_SOCKET_DATA:
            if (!s_gameConn)
                return 0;
            if (MsgConnReceive(s_gameConn, data, bytes, nullptr))
                return 1;
            LogMsg(LOG_TYPE_ERROR, u"Game connection %u ended: bad data from the server", s_gameConnId);
            return 0;
        default:
            FATAL_SWITCH(code);
    }
}

void GcGameCmdDisconnect(uint32_t immediate) {
    if (!s_gameError)
        s_gameError = immediate ? GC_GAME_ERROR_LOST : GC_GAME_ERROR_LEFT;
    // The leave message goes out only on a link that finished its key agreement, and is flushed so
    // that it does not sit unsent during the grace.
    if (s_leavePending) {
        s_leavePending = false;
        if (!immediate) {
            const uint32_t leave = GAME_CMD_SEND_LEAVE;
            MsgConnSend(s_gameConn, sizeof(leave), &leave);
            MsgConnFlushIfPending(s_gameConn);
        }
    }
    // With nothing to wait for, closes now. An immediate call during the grace also lands here,
    // while a second graceful call leaves the running timer alone.
    if (!s_gameConn || immediate) {
        GcConnCloseProtocol(GC_PROTOCOL_GAME);
    } else if (!s_leaveTimer) {
        EvtTimerCreate(GC_GAME_LEAVE_SECONDS, OnLeaveTimer, LEAVE_TIMER_KEY);
        s_leaveTimer = true;
    }
}

void GcGameCmdResetReportsForTest() {
    memset(s_reportGuid, 0, sizeof(s_reportGuid));
}
