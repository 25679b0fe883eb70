// The hostile modes of the test file server.
#include "KsHostile.h"

#include <cstdlib>
#include <cstring>

#include "Net/FileCli/FcWire.h"

namespace {

int64_t s_trickleMs = 1000;

// A flood adds packets only while the output is this short, so that it goes on at the
// pace the client reads without the server's own memory growing.
constexpr size_t kFloodBelow = 16384;
constexpr uint32_t kFloodPacketBytes = 64;

}  // namespace

int HostileParse(int argc, char** argv, int i) {
    if (!strcmp(argv[i], "--trickle-ms") && i + 1 < argc) {
        s_trickleMs = strtoll(argv[i + 1], nullptr, 0);
        return 2;
    }
    return 0;
}

void HostileGreeting(const std::string& mode, std::vector<uint8_t>* out, size_t at) {
    if (mode == "half-greeting")
        out->resize(at + (out->size() - at) / 2);
}

void HostileFileHeader(const std::string& mode, uint8_t* payload) {
    if (mode == "huge-claim")
        FcPut32(payload + 4, 0xFFFFFFF0u);
}

void HostilePace(const std::string& mode, HostileConn* conn, int64_t nowMs, std::vector<uint8_t>* out) {
    if (mode != "trickle" || (out->empty() && conn->held.empty()))
        return;
    if (!conn->nextByteAt) {
        conn->nextByteAt = nowMs + s_trickleMs;  // the greeting goes out whole
        return;
    }
    conn->held.insert(conn->held.end(), out->begin(), out->end());
    out->clear();
    if (nowMs < conn->nextByteAt || conn->held.empty())
        return;
    conn->nextByteAt = nowMs + s_trickleMs;
    out->push_back(conn->held.front());
    conn->held.erase(conn->held.begin());
}

void HostileExtra(const std::string& mode, uint8_t id, std::vector<uint8_t>* out) {
    if (mode == "flood") {
        while (out->size() < kFloodBelow) {
            const size_t at = out->size();
            out->resize(at + kFloodPacketBytes);
            FcPutHeader(out->data() + at, id, FC_MSG_SERVER_9, kFloodPacketBytes);
        }
    }
}

void HostileFileSent(HostileConn* conn) {
    ++conn->filesSent;
}

bool HostileEnds(const std::string& mode, const HostileConn& conn, bool idle, uint64_t after) {
    return mode == "close-when-done" && idle && conn.filesSent >= (after ? after : 1);
}
