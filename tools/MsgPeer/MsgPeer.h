// The server side of the message connection, for tests: a byte-in/byte-out peer that
// answers the client's public value with a key reply under the test key block
// (MsgTestKey.h) and then echoes every deciphered byte back, enciphered again. The
// loopback test server hosts it for connections that open with MSGPEER_PROTOCOL; tests
// also drive it in-process. Misbehaviour modes:
//   split    the key reply goes out in two pieces
//   refuse   a refusal (control type 2) with MSGPEER_REFUSE_CODE instead of a key reply
//   garbage  right after the key reply, a string message whose length is beyond its field
//   unknown  right after the key reply, a message with an id no definition has
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Base/Crypt/SecretBuf.h"
#include "Net/Msg/MsgCrypt.h"

enum MsgPeerMode : uint32_t {
    MSGPEER_ECHO,
    MSGPEER_SPLIT,
    MSGPEER_REFUSE,
    MSGPEER_GARBAGE,
    MSGPEER_UNKNOWN,
};

inline constexpr uint32_t MSGPEER_REFUSE_CODE = 0x0BADC0DE;
// The connect header the peer answers to: {0, protocol, u16 12, u32 type, u32 value},
// as the authentication connection opens, then a 32-bit word.
inline constexpr uint8_t MSGPEER_PROTOCOL = 4;
inline constexpr uint32_t MSGPEER_VALUE = 1;
inline constexpr uint32_t MSGPEER_CONNECT_BYTES = 16;
// An id that no definition of the test channel has.
inline constexpr uint16_t MSGPEER_UNKNOWN_ID = 0x7FFE;

// The mode named name ("echo", "split", ...); false for an unknown name.
bool MsgPeerModeFromName(const char* name, MsgPeerMode* mode);
// The connect data of a test client.
void MsgPeerMakeConnectData(uint8_t out[MSGPEER_CONNECT_BYTES]);
// The test key block, 136 bytes.
const uint8_t* MsgPeerKeyBlock();

// The server's half of the key agreement under the test key block: from the client's
// public-value packet, fresh key material (key) and the key reply packet to send.
// False for a packet that is not a valid public value.
bool MsgPeerKeyReply(const uint8_t* packet, uint32_t length, uint8_t key[MSG_KEY_BYTES],
                     std::vector<uint8_t>* reply);

class CMsgPeer {
public:
    explicit CMsgPeer(MsgPeerMode mode = MSGPEER_ECHO, bool keepPlain = true);
    // Takes bytes from the client; appends the pieces to send back, each to be written
    // on its own. False: the client broke the protocol and the connection should end.
    bool Receive(const uint8_t* data, size_t bytes, std::vector<std::vector<uint8_t>>* out);
    // Everything the client sent after the key reply, deciphered (when kept).
    const std::vector<uint8_t>& Plain() const { return m_plain; }
    // Enciphers plaintext as the next bytes to the client.
    std::vector<uint8_t> Encipher(const std::vector<uint8_t>& plain);
    bool Keyed() const { return m_keyed; }

private:
    bool TakePublic(const uint8_t* packet, uint32_t length, std::vector<std::vector<uint8_t>>* out);

    MsgPeerMode m_mode;
    bool m_keepPlain;
    bool m_keyed = false;
    std::vector<uint8_t> m_control;
    std::vector<uint8_t> m_plain;
    CSecretBuf m_states{2 * sizeof(MsgCipherState)};
};
