/*
 * Turns a command line into values stored by parameter id. A parse runs the command parser over
 * the switch table, then walks the same table and copies each result into the array of its kind;
 * the getters and setters index those arrays directly. Strings from the parser and from
 * ParamSetString meet in StoreString, where the password rule is applied. The arrays and the
 * parsed mark are plain globals without a lock.
 */
#include "Param/Param.h"

#include <cstring>

#include "Base/Crypt/SecretBuf.h"
#include "Base/Os/Assert.h"
#include "Base/Rtl/Cmd.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

namespace {

constexpr uint32_t FLAG = CMD_TYPE_FLAG;
constexpr uint32_t STRING = CMD_TYPE_STRING;
constexpr uint32_t VALUE = CMD_TYPE_UNSIGNED;

// Each row ties a switch name to its kind and id. Storage goes by id, not by row position, and the
// kind must match the range the id lies in, or the assertions in ParamParseText are fatal.
constexpr CmdDef s_switches[] = {
    {STRING, u"authsrv", PARAM_STRING_AUTHSRV},
    {FLAG, u"autologin", PARAM_FLAG_AUTOLOGIN},
    {FLAG, u"bmp", PARAM_FLAG_BMP},
    {STRING, u"character", PARAM_STRING_CHARACTER},
    {FLAG, u"diag", PARAM_FLAG_DIAG},
    {FLAG, u"dsound", PARAM_FLAG_DSOUND},
    {STRING, u"email", PARAM_STRING_EMAIL},
    {FLAG, u"exit", PARAM_FLAG_EXIT},
    {VALUE, u"fps", PARAM_VALUE_FPS},
    {FLAG, u"fqdn", PARAM_FLAG_FQDN},
    {FLAG, u"lodfull", PARAM_FLAG_LODFULL},
    {FLAG, u"image", PARAM_FLAG_IMAGE},
    {FLAG, u"log", PARAM_FLAG_LOG},
    {STRING, u"map", PARAM_STRING_MAP},
    {FLAG, u"mce", PARAM_FLAG_MCE},
    {FLAG, u"mute", PARAM_FLAG_MUTE},
    {FLAG, u"nofqdn", PARAM_FLAG_NOFQDN},
    {FLAG, u"nopatchui", PARAM_FLAG_NOPATCHUI},
    {FLAG, u"noshaders", PARAM_FLAG_NOSHADERS},
    {FLAG, u"nosound", PARAM_FLAG_NOSOUND},
    {FLAG, u"noui", PARAM_FLAG_NOUI},
    {FLAG, u"oldfov", PARAM_FLAG_OLDFOV},
    {FLAG, u"mixr", PARAM_FLAG_MIXR},
    {STRING, u"password", PARAM_STRING_PASSWORD},
    {FLAG, u"perf", PARAM_FLAG_PERF},
    {VALUE, u"port", PARAM_VALUE_PORT},
    {STRING, u"portal", PARAM_STRING_PORTAL},
    {STRING, u"portaldll", PARAM_STRING_PORTALDLL},
    {FLAG, u"prefresetlocal", PARAM_FLAG_PREFRESETLOCAL},
    {FLAG, u"repair", PARAM_FLAG_REPAIR},
    {FLAG, u"resetmap", PARAM_FLAG_RESETMAP},
    {FLAG, u"sndasio", PARAM_FLAG_SNDASIO},
    {FLAG, u"sndfastbuf", PARAM_FLAG_SNDFASTBUF},
    {FLAG, u"sndwinmm", PARAM_FLAG_SNDWINMM},
    {VALUE, u"sai", PARAM_VALUE_SAI},
    {VALUE, u"stress", PARAM_VALUE_STRESS},
    {FLAG, u"uisizenormal", PARAM_FLAG_UISIZENORMAL},
    {FLAG, u"uninstall", PARAM_FLAG_UNINSTALL},
    {FLAG, u"update", PARAM_FLAG_UPDATE},
    {FLAG, u"windowed", PARAM_FLAG_WINDOWED},
};
static_assert(sizeof(s_switches) / sizeof(s_switches[0]) == 40);

uint32_t s_flags[PARAM_FLAGS];
// Every id of the range has a slot, even one without a switch, so the id minus PARAM_STRING_FIRST
// is the index: id 54 uses slot 10.
char16_t s_strings[PARAM_STRINGS][PARAM_STRING_CHARS];
uint32_t s_values[PARAM_VALUES];
bool s_parsed;

#define arrsize(a) (sizeof(a) / sizeof((a)[0]))

// Only "-" (read the password from standard input) or nothing may be stored.
bool PasswordAllowed(const char16_t* text) {
    // An empty text passes, which lets ParamSetString clear the password without a log line.
    return !text[0] || (text[0] == PARAM_PASSWORD_FROM_STDIN[0] && !text[1]);
}

// The message leaves out the given text, so a refused password is not copied into the log.
void RefusePassword() {
    LogMsgAnsi(LOG_TYPE_ERROR, "Param: the password switch takes only '-' (the password is then read from "
                               "standard input); the value given is ignored");
}

// The index is not tested here: both callers check the id's range first.
void StoreString(uint32_t id, const char16_t* text) {
    char16_t* slot = s_strings[id - PARAM_STRING_FIRST];
    if (id == PARAM_STRING_PASSWORD && !PasswordAllowed(text)) {
        RefusePassword();
        // The slot is emptied rather than left alone, so a "-" stored earlier does not outlive a
        // refused value.
        slot[0] = 0;
        return;
    }
    StrCopy(slot, text, PARAM_STRING_CHARS);
}

}  // namespace

void ParamParse() {
    ParamParseText(nullptr);
}

void ParamParseText(const char16_t* text) {
    if (s_parsed)
        return;
    // Whichever parse comes first wins: a later text is ignored until ParamReset clears this mark.
    s_parsed = true;
    HCmdParser parser = CmdParserCreate(s_switches, arrsize(s_switches));
    CmdParse(parser, nullptr, nullptr, text, nullptr);
    // Walks every row, not just the switches given, so a value set by hand before the parse is
    // overwritten if its id has a row. PARAM_FLAG_OPENGL has no row and keeps its value.
    for (const CmdDef* ptr = s_switches; ptr != s_switches + arrsize(s_switches); ++ptr) {
        const CmdValue value = CmdGetValue(parser, ptr->id);
        switch (ptr->flags & CMD_TYPE_MASK) {
            case CMD_TYPE_FLAG:
                ASSERTMSG(ptr->id - PARAM_FLAG_FIRST < arrsize(s_flags), "ptr->id - PARAM_FLAG_FIRST < arrsize(s_flags)");
                s_flags[ptr->id - PARAM_FLAG_FIRST] = value.flag;
                break;
            case CMD_TYPE_STRING: {
                ASSERTMSG(ptr->id - PARAM_STRING_FIRST < arrsize(s_strings),
                          "ptr->id - PARAM_STRING_FIRST < arrsize(s_strings)");
                StoreString(ptr->id, value.str);
                // The parser's copy of a refused password goes before the parser does.
                const CmdArg* arg = CmdGetArg(parser, ptr->id);
                // Comes after StoreString has read the value. The test is on the id alone, so an
                // accepted "-" is wiped too; copy is null when there is nothing to wipe.
                if (ptr->id == PARAM_STRING_PASSWORD && arg->copy)
                    SecretWipe(arg->copy, StrLen(arg->copy) * sizeof(char16_t));
                break;
            }
            case CMD_TYPE_UNSIGNED:
                ASSERTMSG(ptr->id - PARAM_VALUE_FIRST < arrsize(s_values), "ptr->id - PARAM_VALUE_FIRST < arrsize(s_values)");
                s_values[ptr->id - PARAM_VALUE_FIRST] = value.u;
                break;
            default:
                FATAL_SWITCH(ptr->flags & CMD_TYPE_MASK);
        }
    }
    HandleClose(parser);
}

uint32_t ParamGetFlag(uint32_t flag) {
    ASSERTMSG(flag - PARAM_FLAG_FIRST < (sizeof(s_flags) / sizeof((s_flags)[0])),
              "flag - PARAM_FLAG_FIRST < (sizeof(s_flags) / sizeof((s_flags)[0]))");
    return s_flags[flag - PARAM_FLAG_FIRST];
}

// Returns the live slot, not a copy: a later ParamSetString or ParamReset changes the text behind
// the pointer.
const char16_t* ParamGetString(uint32_t string) {
    // The unsigned subtraction checks both ends at once: for id 43, 43 - 44 wraps to 4294967295,
    // which is not below 12.
    ASSERTMSG(string - PARAM_STRING_FIRST < (sizeof(s_strings) / sizeof((s_strings)[0])),
              "string - PARAM_STRING_FIRST < (sizeof(s_strings) / sizeof((s_strings)[0]))");
    return s_strings[string - PARAM_STRING_FIRST];
}

uint32_t ParamGetValue(uint32_t value) {
    ASSERTMSG(value - PARAM_VALUE_FIRST < (sizeof(s_values) / sizeof((s_values)[0])),
              "value - PARAM_VALUE_FIRST < (sizeof(s_values) / sizeof((s_values)[0]))");
    return s_values[value - PARAM_VALUE_FIRST];
}

void ParamSetFlag(uint32_t flag, uint32_t value) {
    ASSERTMSG(flag - PARAM_FLAG_FIRST < (sizeof(s_flags) / sizeof((s_flags)[0])),
              "flag - PARAM_FLAG_FIRST < (sizeof(s_flags) / sizeof((s_flags)[0]))");
    s_flags[flag - PARAM_FLAG_FIRST] = value;
}

void ParamSetString(uint32_t string, const char16_t* text) {
    ASSERTMSG(string - PARAM_STRING_FIRST < (sizeof(s_strings) / sizeof((s_strings)[0])),
              "string - PARAM_STRING_FIRST < (sizeof(s_strings) / sizeof((s_strings)[0]))");
    StoreString(string, text);
}

const CmdDef* ParamGetTable(uint32_t* count) {
    *count = arrsize(s_switches);
    return s_switches;
}

// Zeroed slots read as empty strings. Clearing the mark last lets the next ParamParse or
// ParamParseText fill the arrays again.
void ParamReset() {
    memset(s_flags, 0, sizeof(s_flags));
    memset(s_strings, 0, sizeof(s_strings));
    memset(s_values, 0, sizeof(s_values));
    s_parsed = false;
}

#undef arrsize
