// The file-server wire protocol: packets of {u8 sequence id, u8 type, u16 length
// (header included), payload}, all little-endian. Shared by the client's connection
// layer and the loopback test server, so both speak from one definition.
#pragma once

#include <cstdint>

inline constexpr uint32_t FC_PACKET_HEADER_BYTES = 4;
inline constexpr uint32_t FC_PACKET_MAX_BYTES = 32772;
// Longer packets than one socket read holds are assembled in a buffer of their own.
inline constexpr uint32_t FC_PACKET_SHORT_MAX_BYTES = 1460;
inline constexpr uint32_t FC_PACKET_MAX_TYPE = 15;

// The protocol byte the connect data starts with.
inline constexpr uint8_t FC_PROTOCOL_BYTE = 1;
// The sequence id both sides start from.
inline constexpr uint8_t FC_FIRST_ID = 0xF1;

// Client to server.
inline constexpr uint8_t FC_MSG_OPENING = 0;       // u32 program id, u32 0, u32 0
inline constexpr uint8_t FC_MSG_REQUEST = 3;       // n x {u32 file id, u32 delta file id}, n 1..16
inline constexpr uint8_t FC_MSG_ACK = 7;           // u32 data bytes received since the last one
inline constexpr uint8_t FC_MSG_KEEP_ALIVE = 8;    // nothing
inline constexpr uint8_t FC_MSG_CANCEL = 15;       // nothing (client), u32 file id (server's answer)
inline constexpr uint8_t FC_MSG_WINDOW = 16;       // u32 4, u32 window bytes
// Server to client.
inline constexpr uint8_t FC_MSG_SERVER_1 = 1;      // at least 8 bytes, not read
inline constexpr uint8_t FC_MSG_GREETING = 2;      // see FC_GREETING_*
inline constexpr uint8_t FC_MSG_FILE_HEADER = 5;   // u32 file id, output bytes, compressed bytes, crc
inline constexpr uint8_t FC_MSG_FILE_DATA = 6;     // the next compressed bytes
inline constexpr uint8_t FC_MSG_SERVER_9 = 9;      // at least 4 bytes, not read

inline constexpr uint32_t FC_OPENING_PACKET_BYTES = 16;
inline constexpr uint32_t FC_CONNECT_DATA_BYTES = 1 + 4 + FC_OPENING_PACKET_BYTES;
inline constexpr uint32_t FC_REQUEST_MAX_ENTRIES = 16;
inline constexpr uint32_t FC_ACK_BYTES = 8;
inline constexpr uint32_t FC_WINDOW_BYTES = 12;
inline constexpr uint32_t FC_WINDOW_TAG = 4;

// Greeting: u32 at 4 a value passed on, at 8 the dependency-table file id, at 12 the
// program file id, at 28 a program file id that replaces it when not 0.
inline constexpr uint32_t FC_GREETING_BYTES = 32;
inline constexpr uint32_t FC_GREETING_VALUE_AT = 4;
inline constexpr uint32_t FC_GREETING_DEPEND_AT = 8;
inline constexpr uint32_t FC_GREETING_PROGRAM_AT = 12;
inline constexpr uint32_t FC_GREETING_PROGRAM2_AT = 28;
inline constexpr uint32_t FC_FILE_HEADER_BYTES = 20;
// Announced sizes of a file, compressed and not, lie in 1..FC_FILE_MAX_BYTES.
inline constexpr uint32_t FC_FILE_MAX_BYTES = 0x3F00000;

struct FcRequestEntry {
    uint32_t fileId;
    uint32_t deltaFileId;  // the previous version the client holds, 0 = none
};
static_assert(sizeof(FcRequestEntry) == 8);

inline void FcPut32(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
    at[2] = static_cast<uint8_t>(value >> 16);
    at[3] = static_cast<uint8_t>(value >> 24);
}
inline uint32_t FcGet32(const uint8_t* at) {
    return at[0] | at[1] << 8 | at[2] << 16 | static_cast<uint32_t>(at[3]) << 24;
}
// Writes a packet header; returns the payload's start.
inline uint8_t* FcPutHeader(uint8_t* at, uint8_t id, uint8_t type, uint32_t length) {
    at[0] = id;
    at[1] = type;
    at[2] = static_cast<uint8_t>(length);
    at[3] = static_cast<uint8_t>(length >> 8);
    return at + FC_PACKET_HEADER_BYTES;
}
// The connect data of a file-server connection: the protocol byte, a u32 0 and the
// opening packet.
inline void FcMakeConnectData(uint8_t out[FC_CONNECT_DATA_BYTES], uint32_t programId) {
    out[0] = FC_PROTOCOL_BYTE;
    FcPut32(out + 1, 0);
    uint8_t* payload = FcPutHeader(out + 5, FC_FIRST_ID, FC_MSG_OPENING, FC_OPENING_PACKET_BYTES);
    FcPut32(payload, programId);
    FcPut32(payload + 4, 0);
    FcPut32(payload + 8, 0);
}
