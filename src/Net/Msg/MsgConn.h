// Message connections: one socket as a stream of typed messages on one channel. The
// connection runs the key agreement in plain control packets, then enciphers all it
// sends and deciphers all it receives (MsgCrypt). Outgoing messages are encoded by
// their send definitions into a send buffer of one TCP segment, written when full, on
// request or by a flush queue; incoming bytes are decoded by the receive definitions,
// resumable at any byte, into a message record handed to the definition's handler.
//
// Policies:
// - A connection and a flush queue take no lock: one thread at a time uses them.
// - Input from the server is never trusted: a malformed control packet, an unknown id,
//   a length, string or group count beyond its field, or a handler's refusal fails the
//   receive, and a connection that failed takes no more input.
// - Sender mistakes (an undefined id, a record that does not match its definition, a
//   string too long) are programming errors and fatal.
// - Nothing is sent before the server's key reply; such messages are dropped.
// - Seed, key bytes and cipher states live in wiping storage and are never logged.
#pragma once

#include <cstdint>

struct MsgConnection;
struct MsgQueue;
struct NtSockConn;

inline constexpr uint32_t MSGCONN_MODE_KEY_AGREEMENT = 1;
inline constexpr uint32_t MSGCONN_MODE_ENCRYPTED = 2;
// The send buffer: one TCP segment.
inline constexpr uint32_t MSGCONN_SEND_BUFFER_BYTES = 1460;
// In the size of MsgConnSend or the count of MsgConnSendWords: start a new batch.
inline constexpr uint32_t MSGCONN_NEW_BATCH = 0x80000000u;
// The id bit of a message sent while the batch flag was set.
inline constexpr uint32_t MSGCONN_ID_BATCH_BIT = 0x8000;

// Control packets (before encryption): {type, total length, payload}.
inline constexpr uint8_t MSGCONN_CONTROL_PUBLIC = 0;   // client to server: the public value
inline constexpr uint8_t MSGCONN_CONTROL_KEY = 1;      // server to client: 20 bytes of key material
inline constexpr uint8_t MSGCONN_CONTROL_REFUSE = 2;   // server to client: a 32-bit code
inline constexpr uint32_t MSGCONN_CONTROL_KEY_BYTES = 22;
inline constexpr uint32_t MSGCONN_CONTROL_REFUSE_MIN_BYTES = 6;

// callback(param, code): code 0 when encryption starts (the result becomes the
// receive's), or the code of the server's refusal.
using MsgConnCallback = bool (*)(void* param, uint32_t code);

// What a connection does with its socket; the default is the socket layer's.
struct MsgSocketOps {
    bool (*write)(NtSockConn* socket, const void* data, uint32_t bytes);
    void (*setNagle)(NtSockConn* socket, bool on);
    void (*destroy)(NtSockConn* socket);
};
// Replaces the socket operations of every connection (null: the socket layer's again).
void MsgConnSetSocketOps(const MsgSocketOps* ops);
// The operations in force, so that a replacement can pass on the sockets it does not own.
const MsgSocketOps* MsgConnGetSocketOps();

// A connection on a registered channel (key 0), or null when the channel is not
// registered or the key block is not 136 bytes tagged 1 (logged). The seed is the first
// min(seedBytes, 20) bytes, or 20 random bytes when seedBytes is 0. With a socket the
// public value goes out at once. socket may be null: nothing is then written.
MsgConnection* MsgConnCreate(NtSockConn* socket, uint32_t channel, MsgConnCallback callback, uint32_t keyBlockBytes,
                             const void* keyBlock, uint32_t seedBytes, const void* seed);
// Releases the channel, deletes the socket when asked, clears the player's entry of the
// message property when playerId is non-zero, leaves its queue and frees the connection.
void MsgConnDestroy(MsgConnection* msgConn, bool deleteSocket, uint32_t playerId);
// Takes bytes from the server; true when all were taken, false when refused.
bool MsgConnReceive(MsgConnection* msgConn, const void* bytes, uint32_t size, void* param);
// Encodes one message given as a message record of bytes length (| MSGCONN_NEW_BATCH).
void MsgConnSend(MsgConnection* msgConn, uint32_t bytes, const void* record);
// Encodes one message given as count words (| MSGCONN_NEW_BATCH): the id, one word per
// field (two and three for MSG_FIELD_DWORD2 and _DWORD3), byte arrays, variable arrays
// and strings by pointer, a group's count followed by each item's words.
void MsgConnSendWords(MsgConnection* msgConn, const uintptr_t* words, uint32_t count);
// Flushes when the send buffer holds bytes.
void MsgConnFlushIfPending(MsgConnection* msgConn);
// Enciphers and writes the buffered bytes (encrypted mode only).
void MsgConnFlush(MsgConnection* msgConn);
// The flush queue that sending links the connection into (null: none).
void MsgConnSetQueue(MsgConnection* msgConn, MsgQueue* queue);
// Nagle's algorithm on or off for the connection's socket.
void MsgConnSetNagle(MsgConnection* msgConn, bool on);
// MSGCONN_MODE_KEY_AGREEMENT or MSGCONN_MODE_ENCRYPTED.
uint32_t MsgConnGetMode(const MsgConnection* msgConn);

// Flush queues: connections with unsent bytes, flushed together once the delay since
// the last flush has run out. Times are TimeGetMs milliseconds.
// A queue due at once.
MsgQueue* MsgQueueCreate(uint32_t delayMs);
// Takes every connection out of the queue and frees it.
void MsgQueueDestroy(MsgQueue* queue);
// Flushes each listed connection in order and empties the list.
void MsgQueueFlush(MsgQueue* queue);
// Seconds until the next flush is due (negative when overdue); infinity when empty.
float MsgQueueGetTimeout(const MsgQueue* queue);
void MsgQueueSetDelay(MsgQueue* queue, uint32_t delayMs);
