/*
 * Plays the server half of the message connection byte by byte. Receive gathers control packets
 * until one holds an acceptable public value, TakePublic turns that into a key reply and sets up
 * two cipher states, and from then on Receive deciphers what arrives and echoes it through
 * Encipher. Both cipher states move on with the bytes they process, so pieces must reach the
 * client in the order they were made.
 */
#include "MsgPeer/MsgPeer.h"

#include <cstring>

#include "Base/Crypt/RandomPool.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/BigNum.h"
#include "MsgPeer/MsgTestChannel.h"
#include "MsgPeer/MsgTestKey.h"
#include "Net/Msg/MsgConn.h"

namespace {

struct Keys {
    uint8_t block[MSG_KEY_BLOCK_BYTES];
    uint8_t serverPrivate[MSG_KEY_NUMBER_BYTES];
};

// Decodes the hex constants on the first call and hands out the same copy afterwards.
const Keys& TestKeys() {
    static const Keys s_keys = [] {
        Keys k{};
        const char* cursor = MSG_TEST_KEY_BLOCK_HEX;
        StrHexToBytes(&cursor, MSG_KEY_BLOCK_BYTES, k.block, nullptr);
        cursor = MSG_TEST_SERVER_PRIVATE_HEX;
        StrHexToBytes(&cursor, MSG_KEY_NUMBER_BYTES, k.serverPrivate, nullptr);
        return k;
    }();
    return s_keys;
}

// Appends the low byte first: 0x7FFE goes out as FE 7F.
void Put16(std::vector<uint8_t>* out, uint32_t v) {
    out->push_back(static_cast<uint8_t>(v));
    out->push_back(static_cast<uint8_t>(v >> 8));
}

}  // namespace

// The match is exact and case-sensitive; an unknown name leaves *mode untouched.
bool MsgPeerModeFromName(const char* name, MsgPeerMode* mode) {
    static const struct {
        const char* name;
        MsgPeerMode mode;
    } s_modes[] = {{"echo", MSGPEER_ECHO},
                   {"split", MSGPEER_SPLIT},
                   {"refuse", MSGPEER_REFUSE},
                   {"garbage", MSGPEER_GARBAGE},
                   {"unknown", MSGPEER_UNKNOWN}};
    for (const auto& m : s_modes) {
        if (strcmp(m.name, name) == 0) {
            *mode = m.mode;
            return true;
        }
    }
    return false;
}

void MsgPeerMakeConnectData(uint8_t out[MSGPEER_CONNECT_BYTES]) {
    const uint8_t data[MSGPEER_CONNECT_BYTES] = {0, MSGPEER_PROTOCOL, 12, 0, 0, 0, 0, 0, MSGPEER_VALUE, 0, 0, 0,
                                                 4, 0, 0, 0};
    memcpy(out, data, sizeof(data));
}

const uint8_t* MsgPeerKeyBlock() {
    return TestKeys().block;
}

// On false neither key nor reply has been written. The packet is a type byte, a length byte and 1
// to MSG_KEY_NUMBER_BYTES bytes of number.
bool MsgPeerKeyReply(const uint8_t* packet, uint32_t length, uint8_t key[MSG_KEY_BYTES],
                     std::vector<uint8_t>* reply) {
    if (packet[0] != MSGCONN_CONTROL_PUBLIC || length < 3 || length - 2 > MSG_KEY_NUMBER_BYTES)
        return false;
    const Keys& keys = TestKeys();
    CBigNum prime(MSG_KEY_NUMBER_BYTES, keys.block + MSG_KEY_BLOCK_PRIME_AT);
    CBigNum clientPublic(length - 2, packet + 2);
    CBigNum one(1);
    // Accepts 2 up to prime - 1. The values 0 and 1 stay the same under any power, so the private
    // value would play no part in the result.
    if (BigNumCompare(clientPublic, one) <= 0 || BigNumCompare(clientPublic, prime) >= 0)
        return false;
    CBigNum serverPrivate(MSG_KEY_NUMBER_BYTES, keys.serverPrivate);
    CBigNum shared;
    BigNumPowMod(&shared, clientPublic, serverPrivate, prime);
    uint32_t sharedBytes;
    const auto* sharedData = static_cast<const uint8_t*>(BigNumGetBytes(shared, &sharedBytes));
    RandomPoolGetBytes(MSG_KEY_BYTES, key);
    *reply = {MSGCONN_CONTROL_KEY, MSGCONN_CONTROL_KEY_BYTES};
    // The key travels XORed with the shared number, so the client gets it back with the same XOR.
    // A shared number shorter than the key counts as zero-padded, leaving the remaining key bytes
    // unchanged in the reply.
    for (uint32_t i = 0; i < MSG_KEY_BYTES; ++i)
        reply->push_back(key[i] ^ (i < sharedBytes ? sharedData[i] : 0));
    return true;
}

CMsgPeer::CMsgPeer(MsgPeerMode mode, bool keepPlain) : m_mode(mode), m_keepPlain(keepPlain) {}

bool CMsgPeer::TakePublic(const uint8_t* packet, uint32_t length, std::vector<std::vector<uint8_t>>* out) {
    if (m_mode == MSGPEER_REFUSE) {
        if (packet[0] != MSGCONN_CONTROL_PUBLIC || length < 3 || length - 2 > MSG_KEY_NUMBER_BYTES)
            return false;
        std::vector<uint8_t> refuse = {MSGCONN_CONTROL_REFUSE, MSGCONN_CONTROL_REFUSE_MIN_BYTES};
        // Low half first, so 0x0BADC0DE is sent as DE C0 AD 0B.
        Put16(&refuse, MSGPEER_REFUSE_CODE & 0xFFFF);
        Put16(&refuse, MSGPEER_REFUSE_CODE >> 16);
        out->push_back(refuse);
        return true;
    }
    CSecretBuf key(MSG_KEY_BYTES);
    std::vector<uint8_t> reply;
    if (!MsgPeerKeyReply(packet, length, key.Data(), &reply))
        return false;
    auto* states = reinterpret_cast<MsgCipherState*>(m_states.Data());
    MsgCipherInit(&states[0], key.Data(), MSG_KEY_BYTES);
    // State 0 deciphers input and state 1 enciphers output. The copy is taken before either is
    // used, so both directions start at the same point and then advance separately.
    states[1] = states[0];
    m_keyed = true;

    if (m_mode == MSGPEER_GARBAGE) {
        std::vector<uint8_t> plain;
        Put16(&plain, MSG_TEST_STRING);
        Put16(&plain, 0xFFFF);
        // Enciphering here advances the sending state, so later echoes continue after these bytes.
        // They join the key reply in one piece.
        const std::vector<uint8_t> bad = Encipher(plain);
        reply.insert(reply.end(), bad.begin(), bad.end());
    } else if (m_mode == MSGPEER_UNKNOWN) {
        std::vector<uint8_t> plain;
        Put16(&plain, MSGPEER_UNKNOWN_ID);
        const std::vector<uint8_t> bad = Encipher(plain);
        reply.insert(reply.end(), bad.begin(), bad.end());
    }
    if (m_mode == MSGPEER_SPLIT) {
        // Cuts after the two header bytes and three key bytes, so the first piece ends inside the
        // packet.
        out->emplace_back(reply.begin(), reply.begin() + 5);
        out->emplace_back(reply.begin() + 5, reply.end());
    } else {
        out->push_back(reply);
    }
    return true;
}

bool CMsgPeer::Receive(const uint8_t* data, size_t bytes, std::vector<std::vector<uint8_t>>* out) {
    while (!m_keyed && bytes) {
        m_control.push_back(*data++);
        --bytes;
        // The second byte is the length of the whole packet, header included, so a value below 2
        // could never be met.
        if (m_control.size() >= 2 && m_control[1] < 2)
            return false;
        if (m_control.size() >= 2 && m_control.size() == m_control[1]) {
            // Once this sets m_keyed the loop ends, and bytes left over from the same call are
            // handled as enciphered data below.
            if (!TakePublic(m_control.data(), m_control[1], out))
                return false;
            m_control.clear();
            if (m_mode == MSGPEER_REFUSE)
                return true;
        }
    }
    if (!bytes)
        return true;
    if (m_mode == MSGPEER_REFUSE)
        return false;
    auto* states = reinterpret_cast<MsgCipherState*>(m_states.Data());
    std::vector<uint8_t> plain(bytes);
    MsgCipherApply(&states[0], plain.data(), data, static_cast<uint32_t>(bytes));
    if (m_keepPlain)
        m_plain.insert(m_plain.end(), plain.begin(), plain.end());
    out->push_back(Encipher(plain));
    return true;
}

// Needs the states that TakePublic sets up, so call it only once Keyed() is true.
std::vector<uint8_t> CMsgPeer::Encipher(const std::vector<uint8_t>& plain) {
    auto* states = reinterpret_cast<MsgCipherState*>(m_states.Data());
    std::vector<uint8_t> wire(plain.size());
    MsgCipherApply(&states[1], wire.data(), plain.data(), static_cast<uint32_t>(plain.size()));
    return wire;
}
