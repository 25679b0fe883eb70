// Command-line parser: reads a command line against a caller's table of switch
// definitions into typed values looked up by id. The parser knows nothing of
// the program's own switches.
//
// Syntax:
// - Tokens are separated by blanks, tabs, line breaks and 0x1A; double quotes
//   group a token.
// - A switch token starts with '-' or '/'. Each name is the longest switch name
//   that begins the text, ignoring ASCII case unless the row asks otherwise.
//   A value follows after '=' or ':', directly after the name, or in the next
//   token. A flag takes '+' (on) or '-' (off) after its name, or flips its
//   default when given alone; several flags may run together ("-ab").
// - Other tokens fill the positional rows, required ones first; tokens beyond
//   them go to the extra-argument callback.
// - "@name" reads more of the command line from a plain file on disk, read as
//   text by the file layer: UTF-16 with its byte-order mark (either byte order),
//   anything else as UTF-8.
//
// Policies:
// - Mistakes in the command line and in response files are the user's: they
//   are reported through the error callback and fail the parse as described
//   at CmdParse, never stop the program. Response files nest at most
//   CMD_MAX_RESPONSE_DEPTH deep, so a file that names itself fails cleanly, and one
//   parse reads at most CMD_MAX_RESPONSE_FILES of them, so files that name one
//   another many times fail too instead of fanning out.
// - Mistakes in the definition table and unknown ids are programming errors
//   and fatal.
// - A parser is used by one thread.
#pragma once

#include <cstdint>

struct HandleRec;

// A parser; closed with HandleClose, which frees its values.
using HCmdParser = HandleRec*;

// Definition flags, bits 0-7: the row's role.
inline constexpr uint32_t CMD_ARG_ROLE_MASK = 0xFF;
inline constexpr uint32_t CMD_ARG_SWITCH = 0;
inline constexpr uint32_t CMD_ARG_REQUIRED = 2;  // a required positional argument
inline constexpr uint32_t CMD_ARG_OPTIONAL = 1;  // any other non-zero role is optional too
// Bits 8-15: the kind of value.
inline constexpr uint32_t CMD_TYPE_MASK = 0xFF00;
inline constexpr uint32_t CMD_TYPE_FLAG = 0x000;
inline constexpr uint32_t CMD_TYPE_FLOAT = 0x100;
inline constexpr uint32_t CMD_TYPE_INT = 0x200;
inline constexpr uint32_t CMD_TYPE_STRING = 0x300;
inline constexpr uint32_t CMD_TYPE_UNSIGNED = 0x400;
// A flag that is on unless the command line turns it off.
inline constexpr uint32_t CMD_FLAG_DEFAULT_ON = 1u << 17;
// The name is matched with its case.
inline constexpr uint32_t CMD_FLAG_CASE_SENSITIVE = 1u << 24;

// Error codes of the error callback.
inline constexpr uint32_t CMD_ERROR_INVALID_ARG = 0;    // "Invalid argument: %s" (switch text)
inline constexpr uint32_t CMD_ERROR_INVALID_FILE = 1;   // "Invalid file: %s" (response file name)
inline constexpr uint32_t CMD_ERROR_INVALID_VALUE = 2;  // "Argument %s invalid value: %s" (name, value)
inline constexpr uint32_t CMD_ERROR_TOO_FEW = 3;        // "Too few arguments"
inline constexpr uint32_t CMD_ERROR_TOO_MANY = 4;       // "Too many arguments: %s" (token)

inline constexpr uint32_t CMD_MAX_RESPONSE_DEPTH = 8;
inline constexpr uint32_t CMD_MAX_RESPONSE_FILES = 64;

// One row of the caller's definition table.
struct CmdDef {
    uint32_t flags;
    const char16_t* name;  // null for positional rows
    uint32_t id;
};

// The value of an argument, by its kind.
union CmdValue {
    uint32_t flag;  // 0 or 1
    float f;
    int32_t i;
    uint32_t u;
    const char16_t* str;  // never null
};

// The parser's record of one definition row.
struct CmdArg {
    uint32_t flags;
    const char16_t* name;
    uint32_t id;
    CmdValue value;
    char16_t* copy;    // the string value's own copy, or null
    uint32_t nameLen;  // 0 without a name
    bool seen;         // given on the command line
};

// (message, code, text 1, text 2, user data); the texts may be null.
using CmdErrorCallback = void (*)(const char16_t* message, uint32_t code, const char16_t* text1,
                                  const char16_t* text2, void* param);
// A positional token beyond the rows; false stops the parse.
using CmdExtraArgCallback = bool (*)(const char16_t* token, void* param);

// A parser for a definition table, which must outlive it.
HCmdParser CmdParserCreate(const CmdDef* defs, uint32_t count);
// Parses text (null: the process's command line without the program path); false
// when the parse failed or required positional arguments are missing.
bool CmdParse(HCmdParser parser, CmdExtraArgCallback extraArg, CmdErrorCallback error, const char16_t* text,
              void* param);
// The record of an id; fatal when no row has it.
const CmdArg* CmdGetArg(HCmdParser parser, uint32_t id);
// The value of an id.
CmdValue CmdGetValue(HCmdParser parser, uint32_t id);
