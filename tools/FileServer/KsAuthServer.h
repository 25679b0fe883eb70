// The authentication service of the loopback test server: connections that open with
// the protocol-4 header speak the authentication channel (channel 3) when the server
// runs with --auth SCRIPT. The server does the key agreement under the test key block,
// greets with message 1, and answers sign-in, play, character, friend, store, district
// and account-data requests from one scripted account. Every client message is logged
// as "<id> <record bytes> <first u32> <second u32>".
//
// Script lines (numbers decimal or 0x hexadecimal, ids and bytes in hex digits):
//   session NONCE VALUE               message 1's fields
//   account TYPE REGION RIGHTS1 RIGHTS2 VALUE_A VALUE_B VALUE_C
//   key HEX32 / charid HEX32          account key, character id of the sign-in answer
//   feature ID COUNT                  one entry of the feature list
//   rights RIGHTS1 RIGHTS2            a rights update (24) without features, sent whenever
//                                     the client sets its own status (14)
//   email STATUS                      message 20 during sign-in
//   character NAME HEX32 VALUE [SUMMARY_HEX]   (NAME: a word, or words in double quotes)
//   friend HEX32 VALUE DATE NAME1 NAME2 TEXT   (sent after a sign-in, then 19 with 0)
//   status HEX32 VALUE NAME1 NAME2    a friend's status notice (11), sent whenever the
//                                     client sets its own status (14)
//   authdata HEX                      message 22 during sign-in
//   motd FILE                         sent compressed when the client's CRC differs
//   motd-raw HEX                      the message-of-the-day payload exactly as given
//   server A.B.C.D:PORT VALUE         the game server of answers 8 and 9 (port 0: this
//                                     server's own port, where its game mode answers)
//   item ID NAME                      a store item (message 35)
//   fault MSG error CODE | delay MS | silence | disconnect | unknown | long-string | big-group
//             | wrong-id              what the answer to client message MSG becomes
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <vector>

struct MsgConnection;

// Loads the script; false when it cannot be read.
bool AuthServerLoad(const char* path, FILE* log);
// The port the server listens on, for a script's game server without a port.
void AuthServerSetOwnPort(uint16_t port);
// True once a script was loaded.
bool AuthServerEnabled();

class CAuthConn {
public:
    CAuthConn();
    ~CAuthConn();
    CAuthConn(const CAuthConn&) = delete;
    CAuthConn& operator=(const CAuthConn&) = delete;
    // Takes the client's bytes (after the opening header); false ends the connection.
    bool Take(const uint8_t* data, size_t bytes, int64_t nowMs);
    // Moves what is due by nowMs to out; false ends the connection.
    bool Poll(int64_t nowMs, std::vector<uint8_t>* out);

    // Used by the message handlers.
    void Answer(uint32_t clientId, const std::vector<uint8_t>& record);
    void Handle(const uint8_t* record);
    std::vector<uint8_t> m_wire;  // enciphered bytes ready to send

private:
    struct Held {
        int64_t due;
        std::vector<uint8_t> record;
    };
    MsgConnection* m_mc = nullptr;
    std::vector<uint8_t> m_control;
    bool m_keyed = false;
    bool m_close = false;
    int64_t m_now = 0;
    std::deque<Held> m_held;
    std::vector<uint8_t> m_pending;  // answers of the message being handled
    std::vector<uint8_t> m_authData;
    uint32_t m_authDataTotal = 0;
};
