// An authentication session fed arbitrary bytes from the server, with transactions of
// every kind that answers fill waiting. The session is keyed under a fixed key and has
// received its welcome, so the bytes reach the channel's handlers as they are. The first
// byte picks the mode: the bytes as a stream of messages, or as message-of-the-day
// chunks ending in an end chunk; the second sets how many bytes each receive takes.
#include "FuzzSupport.h"
#include <stdlib.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Base/Os/Exe/ExeTime.h"
#include "Base/Os/Exe/ExeTimer.h"
#include "Base/Os/Exe/ExeIo.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Settings.h"
#include "Engine/Event/EvtApi.h"
#include "FuzzEvents.h"
#include "MsgPeer/MsgPeer.h"
#include "MsgPeer/MsgTestKey.h"
#include "Net/Cli/GcApi.h"
#include "Net/Cli/GcAuthCmd.h"
#include "Net/Cli/GcAuthMsg.h"
#include "Net/Cli/GcConn.h"
#include "Net/Cli/GcSrv.h"
#include "Net/Msg/MsgConn.h"
#include "Net/Msg/MsgCrypt.h"
#include "Support/FilesIdle.h"

namespace {

NtSockConn* const FAKE_SOCKET = reinterpret_cast<NtSockConn*>(uintptr_t{0x5000});
const uint8_t FIXED_KEY[MSG_KEY_BYTES] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 0x01, 0x23,
                                          0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x0F, 0x1E, 0x2D, 0x3C};

bool Write(NtSockConn*, const void*, uint32_t) {
    return true;
}
void Nagle(NtSockConn*, bool) {}
void Delete(NtSockConn*) {}
const MsgSocketOps s_ops = {Write, Nagle, Delete};


const uint8_t* g_data;
size_t g_size;

void Put16(std::vector<uint8_t>* out, uint32_t v) {
    out->push_back(static_cast<uint8_t>(v));
    out->push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>* out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// Runs one input on the context: a session, waiting transactions, the server's bytes.
void RunInput(const EvtMsgHdr*, const void*) {
    GcConnInitialize(GC_DEFAULT_PORT);
    const NetAddress none{};
    GcConnLookupAuth(0, &none);  // the sign-in's index already: its connect keeps the session
    GcAuthCmdRegister();
    GcConnectRecord connect{};
    connect.protocol = GC_PROTOCOL_AUTH;
    connect.connId = 7;
    uintptr_t state = 0;
    if (!GcAuthCmdOnSocket(GC_SOCKET_CONNECTED, FAKE_SOCKET, sizeof(connect), &connect, &state))
        abort();
    uint8_t keyBytes[MSG_KEY_BYTES], publicValue[MSG_KEY_NUMBER_BYTES];
    uint32_t publicBytes;
    MsgKeyAgree(MsgPeerKeyBlock(), connect.seed, keyBytes, publicValue, &publicBytes);
    uint8_t reply[MSGCONN_CONTROL_KEY_BYTES] = {MSGCONN_CONTROL_KEY, MSGCONN_CONTROL_KEY_BYTES};
    for (uint32_t i = 0; i < MSG_KEY_BYTES; ++i)
        reply[2 + i] = FIXED_KEY[i] ^ keyBytes[i];
    GcAuthCmdOnSocket(GC_SOCKET_DATA, FAKE_SOCKET, sizeof(reply), reply, &state);

    // The welcome, then the server's bytes.
    std::vector<uint8_t> plain;
    Put16(&plain, AUTH_SRV_SESSION);
    Put32(&plain, 0x1234);
    Put32(&plain, 1);
    const bool motd = g_data[0] & 1;
    const size_t piece = g_data[1] ? g_data[1] : g_size;
    if (motd) {
        for (size_t at = 2; at < g_size; at += 4096) {
            const size_t n = std::min<size_t>(4096, g_size - at);
            Put16(&plain, AUTH_SRV_MOTD_CHUNK);
            Put16(&plain, static_cast<uint32_t>(n));
            plain.insert(plain.end(), g_data + at, g_data + at + n);
        }
        Put16(&plain, AUTH_SRV_MOTD_CHUNK);
        Put16(&plain, 0);
    } else {
        plain.insert(plain.end(), g_data + 2, g_data + g_size);
    }
    const size_t welcome = 10;
    MsgCipherState cipher;
    MsgCipherInit(&cipher, FIXED_KEY, MSG_KEY_BYTES);
    MsgCipherApply(&cipher, plain.data(), plain.data(), static_cast<uint32_t>(plain.size()));
    bool alive = GcAuthCmdOnSocket(GC_SOCKET_DATA, FAKE_SOCKET, welcome, plain.data(), &state);

    // Requests of every kind that answers fill, all waiting on the session.
    const uint8_t id[16] = {1, 2, 3};
    GcApiLoginWithToken(id, id, u"Portal", u"login", u"", true);
    uint32_t round = 0;
    for (size_t at = welcome; alive && at < plain.size(); at += piece, ++round) {
        const size_t n = std::min(piece, plain.size() - at);
        alive = GcAuthCmdOnSocket(GC_SOCKET_DATA, FAKE_SOCKET, static_cast<uint32_t>(n), plain.data() + at, &state);
        GcTransPump();
        if (round >= 8)
            continue;
        // Keep requests waiting behind the head as answers end it.
        NetGameClientShopCatalog();
        GcApiRequestDistrictCounts(1, 2, 3);
        GcApiPlayCharacter(u"Someone");
        GcApiUpdateFriendByName(u"a", u"b", 1);
    }
    GcAuthCmdOnSocket(GC_SOCKET_DISCONNECTED, FAKE_SOCKET, 0, nullptr, &state);
    GcTransPump();
    GcAuthCmdOnSocket(GC_SOCKET_CLOSED, FAKE_SOCKET, 0, nullptr, &state);
    GcApiShutdown();
    EvtContextQuit();
}

bool Init() {
    std::string folder = FuzzTempPath("ks-gcfuzz-XXXXXX");
    if (!mkdtemp(folder.data()))
        abort();
    const std::string home = folder;
    setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    mkdir((home + "/Kesterun").c_str(), 0700);
    std::ofstream(home + "/Kesterun/Settings.ini") << "[Servers]\nKeyBlock=" << MSG_TEST_KEY_BLOCK_HEX << "\n";
    SettingsReload();
    std::u16string path(home.begin(), home.end());
    path += u"/fuzz.dat";
    uint32_t error = 0;
    HArchive archive = FileArchiveOpen(path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    if (!archive)
        abort();
    FileSetDefaultArchive(archive);
    // Closed, and the folder removed, before the frame's own teardown at exit.
    static HArchive s_archive = archive;
    static std::string s_home = home;
    std::atexit([] {
        HandleClose(s_archive);
        WaitFilesIdle();
        std::filesystem::remove_all(s_home);
    });
    MsgConnSetSocketOps(&s_ops);
    FuzzEventsInstall(0xFFFF0000u);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool s_init = Init();
    (void)s_init;
    if (size < 2)
        return 0;
    g_data = data;
    g_size = size;
    FuzzEventsRun(RunInput);
    return 0;
}
