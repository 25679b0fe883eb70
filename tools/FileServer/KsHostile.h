// Hostile modes of the test file server: servers that greet by halves, trickle, flood,
// claim files of 4 GB or vanish once they sent everything, so that tests can check that
// the client still ends its downloads. Each mode changes the server's normal bytes or
// pacing at one point; the server calls these hooks there.
//
//   --mode half-greeting    sends the first half of the greeting and nothing more
//   --mode trickle          greets, then lets out one byte per --trickle-ms (1000)
//   --mode flood            greets, then floods packets nobody asked for (type 9)
//   --mode huge-claim       file headers claim 4 GB of output
//   --mode close-when-done  closes the connection once --after files (1) went out whole
//                           and nothing else was asked
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Per-connection state of the hostile modes.
struct HostileConn {
    int64_t nextByteAt = 0;      // trickle: when the next byte may go (0: not greeted yet)
    std::vector<uint8_t> held;  // trickle: bytes not let out yet
    uint32_t filesSent = 0;  // files sent whole
};

// Takes an option of the hostile modes at argv[i]; returns the arguments used (0: not one).
int HostileParse(int argc, char** argv, int i);
// The greeting packet was appended to out at offset at: the mode may cut it.
void HostileGreeting(const std::string& mode, std::vector<uint8_t>* out, size_t at);
// The 16-byte payload of a file header about to go out: the mode may change its claim.
void HostileFileHeader(const std::string& mode, uint8_t* payload);
// Before the output goes out: the mode may hold bytes of out back (kept out of out, so
// that the server does not wait for a writable socket meanwhile).
void HostilePace(const std::string& mode, HostileConn* conn, int64_t nowMs, std::vector<uint8_t>* out);
// After the normal output of a pass: the mode may add packets nobody asked for (id is
// the id the server answers with).
void HostileExtra(const std::string& mode, uint8_t id, std::vector<uint8_t>* out);
// A file went out whole.
void HostileFileSent(HostileConn* conn);
// Whether the connection ends now (the output is flushed and nothing is queued).
bool HostileEnds(const std::string& mode, const HostileConn& conn, bool idle, uint64_t after);
