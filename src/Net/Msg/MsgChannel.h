// Message channels: every message a server connection exchanges is described by a
// definition, a list of 32-bit field codes, that drives its encoder, its decoder, the
// size of the decode buffer and the checks at registration. Definitions are grouped by
// channel (number and key); modules register theirs before the first connection, and
// connections then acquire the channel and look definitions up by message id.
//
// Policies:
// - Definitions and their code arrays are the registering module's static data; the
//   channel keeps pointers to them, never copies.
// - A definition that breaks a rule, a second definition for an id, or a registration
//   on a channel a connection holds is a programming error and fatal.
// - The registry list and the definition arrays change under one lock; once a
//   connection holds the channel the arrays are read without it.
#pragma once

#include <cstdint>

// Field code: type in bits 0-3, log2 of the element size in bits 4-7, count in bits 8-31.
enum MsgField : uint32_t {
    MSG_FIELD_DWORD = 0,
    MSG_FIELD_DWORD_B = 1,
    MSG_FIELD_DWORD2 = 2,
    MSG_FIELD_DWORD3 = 3,
    MSG_FIELD_INT = 4,
    MSG_FIELD_BYTES = 5,
    MSG_FIELD_VAR_BYTES = 6,
    MSG_FIELD_WSTRING = 7,
    MSG_FIELD_INT_B = 8,
    MSG_FIELD_BYTES_B = 9,
    MSG_FIELD_VAR_BYTES_B = 10,
    MSG_FIELD_VAR_LENGTH = 11,
    MSG_FIELD_GROUP = 12,
};

constexpr uint32_t MSG_FIELD_TYPE_GET(uint32_t code) {
    return code & 15;
}
constexpr uint32_t MSG_FIELD_INDEX_GET(uint32_t code) {
    return (code >> 4) & 15;
}
constexpr uint32_t MSG_FIELD_COUNT_GET(uint32_t code) {
    return code >> 8;
}
constexpr uint32_t MsgFieldCode(uint32_t type, uint32_t index, uint32_t count) {
    return type | index << 4 | count << 8;
}

// Largest decoded size of a definition.
inline constexpr uint32_t MSG_MAX_BUFFER_SIZE = 8192;
// Largest item count of a group.
inline constexpr uint32_t MSG_FIELD_MAX_STRUCT_COUNT = 128;
// Largest field by channel and direction (see MsgChannelRegister).
inline constexpr uint32_t MSG_MAX_FIELD_BYTES_SMALL = 512;
inline constexpr uint32_t MSG_MAX_FIELD_BYTES_LARGE = 4096;

// A handler gets the decoded message record (the 32-bit id, then each field's record
// form, packed) and the connection's dispatch parameter; false refuses the message.
using MsgHandler = bool (*)(const void* record, void* param);

// cmds[0] is the message id, cmds[1..count-1] the fields. An empty slot has count 0.
struct MsgSendDef {
    const uint32_t* cmds;
    uint32_t count;
};
struct MsgRecvDef {
    const uint32_t* cmds;
    uint32_t count;
    MsgHandler dispatch;
};

struct MsgChannelInfo;

// Adds definitions to the channel (channel, key), creating it. Receive definitions may
// have fields of 512 bytes when the key is non-zero and bit 7 of the channel is clear,
// else 4096; send definitions 512 when the key is zero and bit 7 is clear, else 4096.
void MsgChannelRegister(uint32_t channel, uintptr_t key, const MsgSendDef* sendDefs, uint32_t sendCount,
                        const MsgRecvDef* recvDefs, uint32_t recvCount);
// Takes the channel out of the registry and drops the registry's reference.
void MsgChannelUnregister(uint32_t channel, uintptr_t key);
// A reference to the channel and its largest decoded size; null and 0 when absent.
MsgChannelInfo* MsgChannelAcquire(uint32_t channel, uintptr_t key, uint32_t* decodedSize);
// Drops a reference; the last one destroys the channel.
void MsgChannelRelease(MsgChannelInfo* channel);
// The receive definition of id, or null when there is none.
const MsgRecvDef* MsgChannelGetRecvDef(const MsgChannelInfo* channel, uint32_t id);
// The send definition of id; fatal when there is none.
const MsgSendDef* MsgChannelGetSendDef(const MsgChannelInfo* channel, uint32_t id);
// The channel with that number and key, or null; the caller holds the registry lock
// (MsgChannelLock).
MsgChannelInfo* MsgChannelFind(uint32_t channel, uintptr_t key);
void MsgChannelLock();
void MsgChannelUnlock();
// Checks one definition and returns its decoded size in bytes.
uint32_t MsgDefValidate(const uint32_t* cmds, uint32_t count, uint32_t maxFieldBytes);
// Empties the registry as at process exit (tests call it between cases).
void MsgChannelShutdown();
