// libFuzzer target for the crash-report mail's reply matcher and dialogue: arbitrary
// server replies, cut into arbitrary receive sizes, must never read or write out of
// bounds, loop without end, or trip an assertion.
//
// Input: byte 0 the receive size (1..256), then the server's bytes.
#include "Base/Os/Exe/ErrDump/EdMail.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

struct Peer {
    const uint8_t* data;
    size_t left;
    size_t chunk;
};

bool Send(void*, const void*, uint32_t) { return true; }

int32_t Receive(void* context, void* out, uint32_t bytes) {
    auto* p = static_cast<Peer*>(context);
    size_t n = p->left < p->chunk ? p->left : p->chunk;
    if (n > bytes)
        n = bytes;
    memcpy(out, p->data, n);
    p->data += n;
    p->left -= n;
    return static_cast<int32_t>(n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    Peer peer{data + 1, size - 1, static_cast<size_t>(data[0]) + 1};
    ErrMailConfig config;
    config.recipients = "a@x.example;b@x.example";
    config.sender = "noreply@x.example";
    config.mailDomain = "x.example";
    ErrMailMessage message{"subject", "reply", "", "report\r\n.line\r\n"};
    ErrMailDialogue({&peer, Send, Receive}, config, message);

    // The matcher alone over the whole input, against each pattern the dialogue uses.
    for (const char* pattern : {"2?? ", "354 "}) {
        ErrMailBuffer buffer;
        size_t n = size < sizeof buffer.bytes ? size : sizeof buffer.bytes;
        memcpy(buffer.bytes, data, n);
        buffer.used = static_cast<uint32_t>(n);
        while (ErrMailMatchReply(&buffer, pattern)) {
        }
    }
    return 0;
}
