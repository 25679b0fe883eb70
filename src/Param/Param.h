// Command-line switches: the process command line parsed once into three small typed
// arrays that every module reads by parameter id: flags (ids 0-43), strings of at most
// 259 characters (ids 44-55) and unsigned values (ids 56-61). The syntax (prefixes,
// values, response files) is the command parser's (Base/Rtl/Cmd.h).
//
// Policies:
// - Ids that no switch sets read 0 or empty; an id outside its kind's range is fatal.
// - The password is never taken from the command line: `password` accepts only "-",
//   which asks start-up to read it from standard input; any other value is refused
//   with a log line and wiped.
#pragma once

#include <cstdint>

// Parameter ids: the one list of them.
enum : uint32_t {
    PARAM_FLAG_FIRST = 0,
    PARAM_FLAG_AUTOLOGIN = 1,
    PARAM_FLAG_BMP = 2,
    PARAM_FLAG_DIAG = 4,
    PARAM_FLAG_DSOUND = 5,
    PARAM_FLAG_IMAGE = 6,
    PARAM_FLAG_NOFQDN = 9,
    PARAM_FLAG_FQDN = 10,
    PARAM_FLAG_OPENGL = 11,  // never set from the command line
    PARAM_FLAG_LODFULL = 14,
    PARAM_FLAG_LOG = 15,
    PARAM_FLAG_MUTE = 18,
    PARAM_FLAG_NOPATCHUI = 21,
    PARAM_FLAG_NOSHADERS = 22,
    PARAM_FLAG_NOSOUND = 23,
    PARAM_FLAG_NOUI = 24,
    PARAM_FLAG_OLDFOV = 25,
    PARAM_FLAG_MIXR = 26,
    PARAM_FLAG_PERF = 27,
    PARAM_FLAG_MCE = 29,
    PARAM_FLAG_REPAIR = 30,
    PARAM_FLAG_RESETMAP = 31,
    PARAM_FLAG_SNDASIO = 32,
    PARAM_FLAG_SNDFASTBUF = 33,
    PARAM_FLAG_SNDWINMM = 34,
    PARAM_FLAG_UNINSTALL = 37,
    PARAM_FLAG_UPDATE = 38,
    PARAM_FLAG_WINDOWED = 40,
    PARAM_FLAG_PREFRESETLOCAL = 41,
    PARAM_FLAG_EXIT = 42,
    PARAM_FLAG_UISIZENORMAL = 43,
    PARAM_STRING_FIRST = 44,
    PARAM_STRING_AUTHSRV = 45,
    PARAM_STRING_CHARACTER = 46,
    PARAM_STRING_EMAIL = 47,
    PARAM_STRING_MAP = 48,
    PARAM_STRING_PASSWORD = 50,
    PARAM_STRING_PORTALDLL = 53,
    PARAM_STRING_PORTAL = 54,
    PARAM_VALUE_FIRST = 56,
    PARAM_VALUE_PORT = 56,
    PARAM_VALUE_FPS = 58,
    PARAM_VALUE_STRESS = 60,
    PARAM_VALUE_SAI = 61,
    PARAM_IDS = 62,
};

inline constexpr uint32_t PARAM_FLAGS = PARAM_STRING_FIRST - PARAM_FLAG_FIRST;
inline constexpr uint32_t PARAM_STRINGS = PARAM_VALUE_FIRST - PARAM_STRING_FIRST;
inline constexpr uint32_t PARAM_VALUES = PARAM_IDS - PARAM_VALUE_FIRST;
// A string's slot, terminator included.
inline constexpr uint32_t PARAM_STRING_CHARS = 260;
// The value of `password` that asks for the password on standard input.
inline constexpr char16_t PARAM_PASSWORD_FROM_STDIN[] = u"-";

struct CmdDef;

// Parses the process command line once; later calls return at once.
void ParamParse();
// As ParamParse over the given text instead of the process command line.
void ParamParseText(const char16_t* text);
// The flag word of id; fatal for id 44 or more.
uint32_t ParamGetFlag(uint32_t id);
// The stored text of id (never null); fatal outside 44 to 55.
const char16_t* ParamGetString(uint32_t id);
// The value of id; fatal outside 56 to 61.
uint32_t ParamGetValue(uint32_t id);
void ParamSetFlag(uint32_t id, uint32_t value);
// Stores text, cut to 259 characters (the password rule applies).
void ParamSetString(uint32_t id, const char16_t* text);
// The switch table and its row count.
const CmdDef* ParamGetTable(uint32_t* count);
// Forgets every switch and the parse, as at process start.
void ParamReset();
