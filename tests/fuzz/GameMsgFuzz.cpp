// The game channel's whole catalogue fed arbitrary bytes after the key agreement: the
// bytes are enciphered under the connection's key so that the decoder sees them as they
// are; the first byte sets how many bytes each receive call takes, so decoding resumes
// at every kind of cut. Whatever arrives, nothing reaches a fatal assertion.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "GamePeer/GamePeer.h"
#include "Net/Msg/GameMsgCat.h"
#include "Net/Msg/MsgConn.h"
#include "Net/Msg/MsgCrypt.h"

namespace {

const uint8_t KEY[MSG_KEY_BYTES] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 0x01, 0x23,
                                    0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x0F, 0x1E, 0x2D, 0x3C};

bool Callback(void*, uint32_t) {
    return true;
}

bool Init() {
    GameMsgRegisterRest();
    MsgConnSetSocketOps(GamePeerPipeOps());
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool s_init = Init();
    (void)s_init;
    if (size < 1)
        return 0;
    const size_t piece = data[0] ? data[0] : size;
    std::vector<uint8_t> input(data + 1, data + size);
    GamePeerPipe pipe;
    MsgConnection* mc = GamePeerConnect(&pipe, GAME_MSG_CHANNEL, Callback, KEY, nullptr);
    MsgCipherState state;
    MsgCipherInit(&state, KEY, MSG_KEY_BYTES);
    MsgCipherApply(&state, input.data(), input.data(), static_cast<uint32_t>(input.size()));
    for (size_t at = 0; at < input.size(); at += piece) {
        const size_t n = input.size() - at < piece ? input.size() - at : piece;
        if (!MsgConnReceive(mc, input.data() + at, static_cast<uint32_t>(n), nullptr))
            break;
    }
    // Whatever decoding left, the connection still sends its leave and flushes.
    const uint32_t leave = GAME_CMD_SEND_LEAVE;
    MsgConnSend(mc, sizeof(leave), &leave);
    MsgConnFlush(mc);
    MsgConnDestroy(mc, false, 0);
    return 0;
}
