// A message connection fed arbitrary bytes: the first byte picks whether they arrive
// before the key agreement (as control packets) or after it, enciphered under a fixed
// key so that the decoder sees them as they are; the second byte sets how many bytes
// each receive call takes, so decoding resumes at every kind of cut.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "MsgPeer/MsgPeer.h"
#include "MsgPeer/MsgTestChannel.h"
#include "Net/Msg/MsgConn.h"
#include "Net/Msg/MsgCrypt.h"

namespace {

NtSockConn* const FAKE_SOCKET = reinterpret_cast<NtSockConn*>(uintptr_t{0x5000});
const uint8_t SEED[MSG_KEY_BYTES] = {7, 1, 7, 1, 7, 1, 7, 1, 7, 1, 7, 1, 7, 1, 7, 1, 7, 1, 7, 1};
const uint8_t FIXED_KEY[MSG_KEY_BYTES] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 0x01, 0x23,
                                          0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x0F, 0x1E, 0x2D, 0x3C};
uint8_t s_keyBytes[MSG_KEY_BYTES];

bool Write(NtSockConn*, const void*, uint32_t) {
    return true;
}
void Nagle(NtSockConn*, bool) {}
void Delete(NtSockConn*) {}
const MsgSocketOps s_ops = {Write, Nagle, Delete};

// Refuses a variable message whose data starts with 0xFF, to reach the refusal path.
bool Handle(const void* record, void*) {
    const auto* r = static_cast<const uint8_t*>(record);
    return !(r[0] == MSG_TEST_VAR && r[4] && r[8] == 0xFF);
}

bool Callback(void*, uint32_t) {
    return true;
}

bool Init() {
    static MsgRecvDef recv[sizeof(MSG_TEST_DEFS) / sizeof(MSG_TEST_DEFS[0])];
    const uint32_t count = sizeof(MSG_TEST_DEFS) / sizeof(MSG_TEST_DEFS[0]);
    for (uint32_t i = 0; i < count; ++i)
        recv[i] = {MSG_TEST_DEFS[i].cmds, MSG_TEST_DEFS[i].count, Handle};
    MsgChannelRegister(MSG_TEST_CHANNEL, 0, MSG_TEST_DEFS, count, recv, count);
    MsgConnSetSocketOps(&s_ops);
    uint8_t publicValue[MSG_KEY_NUMBER_BYTES];
    uint32_t publicBytes;
    MsgKeyAgree(MsgPeerKeyBlock(), SEED, s_keyBytes, publicValue, &publicBytes);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool s_init = Init();
    (void)s_init;
    if (size < 2)
        return 0;
    const bool encrypted = data[0] & 1;
    const size_t piece = data[1] ? data[1] : size;
    std::vector<uint8_t> input(data + 2, data + size);
    MsgConnection* mc =
        MsgConnCreate(FAKE_SOCKET, MSG_TEST_CHANNEL, Callback, MSG_KEY_BLOCK_BYTES, MsgPeerKeyBlock(), sizeof(SEED), SEED);
    if (encrypted) {
        uint8_t reply[MSGCONN_CONTROL_KEY_BYTES] = {MSGCONN_CONTROL_KEY, MSGCONN_CONTROL_KEY_BYTES};
        for (uint32_t i = 0; i < MSG_KEY_BYTES; ++i)
            reply[2 + i] = FIXED_KEY[i] ^ s_keyBytes[i];
        MsgConnReceive(mc, reply, sizeof(reply), nullptr);
        MsgCipherState state;
        MsgCipherInit(&state, FIXED_KEY, MSG_KEY_BYTES);
        MsgCipherApply(&state, input.data(), input.data(), static_cast<uint32_t>(input.size()));
    }
    for (size_t at = 0; at < input.size(); at += piece) {
        const size_t n = input.size() - at < piece ? input.size() - at : piece;
        if (!MsgConnReceive(mc, input.data() + at, static_cast<uint32_t>(n), nullptr))
            break;
    }
    // Whatever state decoding left, the connection still sends and flushes.
    if (MsgConnGetMode(mc) == MSGCONN_MODE_ENCRYPTED) {
        const uintptr_t words[] = {MSG_TEST_EMPTY};
        MsgConnSendWords(mc, words, 1);
        MsgConnFlush(mc);
    }
    MsgConnDestroy(mc, false, 0);
    return 0;
}
