// The test channel that the message-connection tests register on both directions with
// the same definitions, so that the test peer's echo decodes as it was sent. Between
// them the messages use every field type.
#pragma once

#include <cstdint>

#include "Net/Msg/MsgChannel.h"

inline constexpr uint32_t MSG_TEST_CHANNEL = 5;

enum : uint32_t {
    MSG_TEST_EMPTY = 1,
    MSG_TEST_SCALARS = 2,
    MSG_TEST_ARRAYS = 3,
    MSG_TEST_STRING = 4,
    MSG_TEST_GROUP = 5,
    MSG_TEST_BLOCK = 6,
    MSG_TEST_VAR = 7,
};

// An id alone.
inline constexpr uint32_t MSG_TEST_EMPTY_CODES[] = {MSG_TEST_EMPTY};
// Words, integers of 1 to 4 bytes, fixed bytes (both forms of each).
inline constexpr uint32_t MSG_TEST_SCALARS_CODES[] = {
    MSG_TEST_SCALARS,
    MsgFieldCode(MSG_FIELD_DWORD, 0, 0),
    MsgFieldCode(MSG_FIELD_DWORD_B, 2, 0),
    MsgFieldCode(MSG_FIELD_DWORD2, 1, 0),
    MsgFieldCode(MSG_FIELD_DWORD3, 0, 0),
    MsgFieldCode(MSG_FIELD_INT, 0, 1),
    MsgFieldCode(MSG_FIELD_INT, 0, 2),
    MsgFieldCode(MSG_FIELD_INT_B, 0, 3),
    MsgFieldCode(MSG_FIELD_INT, 0, 4),
    MsgFieldCode(MSG_FIELD_BYTES, 0, 5),
    MsgFieldCode(MSG_FIELD_BYTES_B, 0, 3),
};
// A byte array of at most 16 and an array of at most 4 two-byte elements.
inline constexpr uint32_t MSG_TEST_ARRAYS_CODES[] = {
    MSG_TEST_ARRAYS,
    MsgFieldCode(MSG_FIELD_VAR_LENGTH, 0, 16),
    MsgFieldCode(MSG_FIELD_VAR_BYTES, 0, 0),
    MsgFieldCode(MSG_FIELD_VAR_LENGTH, 1, 4),
    MsgFieldCode(MSG_FIELD_VAR_BYTES_B, 0, 0),
};
// A string slot of 32 units (at most 31 characters).
inline constexpr uint32_t MSG_TEST_STRING_CODES[] = {
    MSG_TEST_STRING,
    MsgFieldCode(MSG_FIELD_WSTRING, 1, 32),
};
// A word, then a group of at most 4 items {word, 2-byte integer, string of 8, 2 bytes}.
inline constexpr uint32_t MSG_TEST_GROUP_CODES[] = {
    MSG_TEST_GROUP,
    MsgFieldCode(MSG_FIELD_DWORD, 0, 0),
    MsgFieldCode(MSG_FIELD_GROUP, 0, 4),
    MsgFieldCode(MSG_FIELD_DWORD, 0, 0),
    MsgFieldCode(MSG_FIELD_INT, 0, 2),
    MsgFieldCode(MSG_FIELD_WSTRING, 1, 8),
    MsgFieldCode(MSG_FIELD_BYTES, 0, 2),
};
// 512 fixed bytes: 514 on the wire.
inline constexpr uint32_t MSG_TEST_BLOCK_CODES[] = {
    MSG_TEST_BLOCK,
    MsgFieldCode(MSG_FIELD_BYTES, 0, 512),
};
// Up to 512 bytes: 4 + length on the wire.
inline constexpr uint32_t MSG_TEST_VAR_CODES[] = {
    MSG_TEST_VAR,
    MsgFieldCode(MSG_FIELD_VAR_LENGTH, 0, 512),
    MsgFieldCode(MSG_FIELD_VAR_BYTES, 0, 0),
};

// The test channel's definitions in id order, as send definitions.
inline constexpr MsgSendDef MSG_TEST_DEFS[] = {
    {MSG_TEST_EMPTY_CODES, sizeof(MSG_TEST_EMPTY_CODES) / 4},
    {MSG_TEST_SCALARS_CODES, sizeof(MSG_TEST_SCALARS_CODES) / 4},
    {MSG_TEST_ARRAYS_CODES, sizeof(MSG_TEST_ARRAYS_CODES) / 4},
    {MSG_TEST_STRING_CODES, sizeof(MSG_TEST_STRING_CODES) / 4},
    {MSG_TEST_GROUP_CODES, sizeof(MSG_TEST_GROUP_CODES) / 4},
    {MSG_TEST_BLOCK_CODES, sizeof(MSG_TEST_BLOCK_CODES) / 4},
    {MSG_TEST_VAR_CODES, sizeof(MSG_TEST_VAR_CODES) / 4},
};
