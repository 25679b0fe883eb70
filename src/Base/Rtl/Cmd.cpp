#include "Base/Rtl/Cmd.h"

#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Base/Os/OsAnsi.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/FourCC.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"

namespace {

constexpr uint32_t kCmdKey = FourCC("cmd");
constexpr char16_t kBom = 0xFEFF;
constexpr char16_t kTokenSeparators[] = u" \"\t\r\n\x1A";
constexpr char16_t kPartSeparators[] = u" \"\t\r\n\x1A-/=:+";

bool IsSwitch(const CmdArg& arg) {
    return (arg.flags & CMD_ARG_ROLE_MASK) == CMD_ARG_SWITCH;
}

bool IsFlag(const CmdArg& arg) {
    return (arg.flags & CMD_TYPE_MASK) == CMD_TYPE_FLAG;
}

class CCmdParser : public CRefObject {
public:
    CCmdParser(const CmdDef* defs, uint32_t count);
    ~CCmdParser() override {
        for (CmdArg& arg : m_args)
            MEMFREE(arg.copy);
    }

    CmdArg* Find(uint32_t id);

    TArray<CmdArg> m_args;
    TArray<uint32_t> m_idIndex;     // id -> record index, for small ids
    TArray<uint32_t> m_positional;  // record indices: required rows, then optional ones
    uint32_t m_required = 0;
};

CCmdParser::CCmdParser(const CmdDef* defs, uint32_t count) {
    uint32_t maxId = 0;
    for (uint32_t loop = 0; loop < count; ++loop) {
        const CmdDef& def = defs[loop];
        bool flagged = (def.flags & CMD_ARG_ROLE_MASK) == CMD_ARG_SWITCH;
        ASSERTMSG(flagged || !def.name, "flagged || !def[loop].name");
        CmdArg arg{def.flags, def.name, def.id, {}, nullptr, def.name ? StrLen(def.name) : 0, false};
        uint32_t argType = def.flags & CMD_TYPE_MASK;
        switch (argType) {
            case CMD_TYPE_FLAG:
                arg.value.flag = (def.flags & CMD_FLAG_DEFAULT_ON) ? 1 : 0;
                break;
            case CMD_TYPE_FLOAT:
                arg.value.f = 0;
                break;
            case CMD_TYPE_INT:
            case CMD_TYPE_UNSIGNED:
                arg.value.u = 0;
                break;
            case CMD_TYPE_STRING:
                arg.value.str = u"";
                break;
            default:
                FATAL_SWITCH(argType);
        }
        m_args.Append(arg);
        if (def.id > maxId)
            maxId = def.id;
    }

    uint32_t indexSize = maxId < 2 * count ? maxId + 1 : 2 * count;
    m_idIndex.Grow(indexSize, indexSize);
    for (uint32_t& entry : m_idIndex)
        entry = 0;
    for (uint32_t loop = 0; loop < count; ++loop)
        if (defs[loop].id < indexSize)
            m_idIndex[defs[loop].id] = loop;

    for (uint32_t loop = 0; loop < count; ++loop)
        if ((defs[loop].flags & CMD_ARG_ROLE_MASK) == CMD_ARG_REQUIRED)
            m_positional.Append(loop);
    m_required = m_positional.Count();
    for (uint32_t loop = 0; loop < count; ++loop) {
        uint32_t role = defs[loop].flags & CMD_ARG_ROLE_MASK;
        if (role != CMD_ARG_SWITCH && role != CMD_ARG_REQUIRED)
            m_positional.Append(loop);
    }
}

CmdArg* CCmdParser::Find(uint32_t id) {
    // The index holds record 0 for ids no row has, so the hit is checked.
    if (id < m_idIndex.Count() && m_args[m_idIndex[id]].id == id)
        return &m_args[m_idIndex[id]];
    for (CmdArg& arg : m_args)
        if (arg.id == id)
            return &arg;
    return nullptr;
}

CCmdParser* Resolve(HCmdParser handle) {
    CCmdParser* ptr = dynamic_cast<CCmdParser*>(HandleGetObject(handle, kCmdKey));
    ASSERT(ptr);
    return ptr;
}

// Reads a response file through the file layer as UTF-16 text, terminated; narrow
// (UTF-8) and big-endian files arrive converted, starting with the mark.
bool LoadResponseFile(const char16_t* name, TArray<char16_t>* text) {
    // The name is the user's, so it is always a file on disk: made absolute first,
    // it cannot be misread as a coded archive path (two letters of a non-Latin
    // script would be) and so never reaches the archives, which may not be open.
    char16_t full[MAX_PATH];
    if (!PathFromString(full, name, MAX_PATH))
        return false;
    // Only a plain file is opened: opening a pipe or device could wait for a
    // writer forever or have side effects of its own.
    if (!OsIsPlainFile(full))
        return false;
    HFile file = FileOpen(full, FILE_OPEN_READ, nullptr);
    if (!file)
        return false;
    uint32_t chars = 0;
    const char16_t* data = FileLockText(file, &chars);
    // A copy, cut at chars: the locked text need not be terminated right there.
    char16_t* dst = text->AllocTail(chars + 1);
    for (uint32_t i = 0; i < chars; ++i)
        dst[i] = data[i];
    dst[chars] = 0;
    FileUnlock(file, data);
    HandleClose(file);
    return true;
}

class CParse {
public:
    CParse(CCmdParser* parser, CmdExtraArgCallback extraArg, CmdErrorCallback error, void* param)
        : m_parser(parser), m_extraArg(extraArg), m_error(error), m_param(param) {}

    bool Text(const char16_t* text, uint32_t depth);
    uint32_t Positional() const { return m_positional; }
    void Error(uint32_t code, const char16_t* text1, const char16_t* text2);

private:
    bool Token(const char16_t* token, uint32_t depth);
    // The switch part of a token; false when a part matched no switch.
    bool SwitchToken(const char16_t* token);
    bool OtherToken(const char16_t* token, uint32_t depth);
    bool MatchSwitch(const char16_t** text, int32_t* index);
    void SetValue(CmdArg* arg, const char16_t* text);

    CCmdParser* m_parser;
    CmdExtraArgCallback m_extraArg;
    CmdErrorCallback m_error;
    void* m_param;
    int32_t m_waiting = -1;  // a valued switch waiting for its value
    uint32_t m_positional = 0;
    uint32_t m_filesRead = 0;  // response files read by this parse
};

void CParse::Error(uint32_t code, const char16_t* text1, const char16_t* text2) {
    if (!m_error)
        return;
    static const char16_t* const kMessages[] = {u"Invalid argument: %s", u"Invalid file: %s",
                                                u"Argument %s invalid value: %s", u"Too few arguments",
                                                u"Too many arguments: %s"};
    TArray<char16_t> message(256);
    StrArrayPrintf(&message, kMessages[code], text1 ? text1 : u"", text2 ? text2 : u"");
    m_error(message.Ptr(), code, text1, text2, m_param);
}

bool CParse::Text(const char16_t* text, uint32_t depth) {
    TArray<char16_t> token(64);
    for (;;) {
        token.SetCount(token.Alloc(), 0);
        if (!StrGetTokenArray(&text, &token, kTokenSeparators))
            return true;
        if (!Token(token.Ptr(), depth))
            return false;
    }
}

bool CParse::Token(const char16_t* token, uint32_t depth) {
    if (m_waiting >= 0) {
        CmdArg* arg = &m_parser->m_args[static_cast<uint32_t>(m_waiting)];
        m_waiting = -1;
        SetValue(arg, token);
        return true;
    }
    if ((*token == u'-' || *token == u'/') && SwitchToken(token))
        return true;
    return OtherToken(token, depth);
}

bool CParse::SwitchToken(const char16_t* token) {
    const char16_t* cursor = token;
    TArray<char16_t> part(32);
    for (;;) {
        part.SetCount(part.Alloc(), 0);
        if (!StrGetTokenArray(&cursor, &part, kPartSeparators))
            return true;
        // cursor now rests on the character that ended the part.
        const char16_t* rest = part.Ptr();
        int32_t index = -1;
        for (;;) {
            if (!*rest)
                break;  // an empty part
            if (!MatchSwitch(&rest, &index)) {
                Error(CMD_ERROR_INVALID_ARG, rest, nullptr);
                return false;
            }
            CmdArg* arg = &m_parser->m_args[static_cast<uint32_t>(index)];
            if (*rest && IsFlag(*arg)) {
                SetValue(arg, u"");
                continue;  // more flags run together
            }
            if (*cursor == u'=' || *cursor == u':') {
                SetValue(arg, cursor + 1);
                return true;
            }
            if (!IsFlag(*arg)) {
                if (*rest)
                    SetValue(arg, rest);
                else
                    m_waiting = index;
                return true;
            }
            if (*cursor == u'+' || *cursor == u'-') {
                char16_t sign[2] = {*cursor++, 0};
                SetValue(arg, sign);
            } else {
                SetValue(arg, u"");
            }
            break;
        }
    }
}

bool CParse::OtherToken(const char16_t* token, uint32_t depth) {
    if (*token == u'@') {
        const char16_t* name = token + 1;
        TArray<char16_t> text(1024);
        // The file is the user's: one that cannot be read, lacks the mark or nests
        // too deep is reported, never fatal.
        // Files that name one another several times would fan out without end: the
        // files read in one parse are counted too.
        if (depth >= CMD_MAX_RESPONSE_DEPTH || m_filesRead >= CMD_MAX_RESPONSE_FILES ||
            (++m_filesRead, !LoadResponseFile(name, &text)) || text.Ptr()[0] != kBom) {
            Error(CMD_ERROR_INVALID_FILE, name, nullptr);
            return false;
        }
        return Text(text.Ptr() + 1, depth + 1);
    }
    if (m_positional < m_parser->m_positional.Count()) {
        SetValue(&m_parser->m_args[m_parser->m_positional[m_positional++]], token);
        return true;
    }
    if (m_extraArg && m_extraArg(token, m_param))
        return true;
    Error(CMD_ERROR_TOO_MANY, token, nullptr);
    return false;
}

bool CParse::MatchSwitch(const char16_t** text, int32_t* index) {
    const char16_t* prevName = *index >= 0 ? m_parser->m_args[static_cast<uint32_t>(*index)].name : nullptr;
    uint32_t prevLen = *index >= 0 ? m_parser->m_args[static_cast<uint32_t>(*index)].nameLen : 0;
    // Names are compared only as far as their own length reaches, so a long run of
    // flag letters costs the same for every letter (no measuring of what is left).
    for (int32_t i = static_cast<int32_t>(prevLen); i >= 0; --i) {
        uint32_t shared = static_cast<uint32_t>(i);
        int32_t best = -1;
        uint32_t bestLen = 0;
        for (uint32_t r = 0; r < m_parser->m_args.Count(); ++r) {
            const CmdArg& arg = m_parser->m_args[r];
            if (!IsSwitch(arg) || arg.nameLen <= shared)
                continue;
            if (shared && StrCmp(arg.name, prevName, shared))
                continue;
            const char16_t* restName = arg.name + shared;
            uint32_t restLen = arg.nameLen - shared;
            int diff = (arg.flags & CMD_FLAG_CASE_SENSITIVE) ? StrCmp(restName, *text, restLen)
                                                              : StrCmpI(restName, *text, restLen);
            if (diff)
                continue;
            if (restLen > bestLen) {
                best = static_cast<int32_t>(r);
                bestLen = restLen;
            }
            if (!(*text)[restLen])
                break;  // the whole text: no longer match exists
        }
        if (best >= 0) {
            *text += bestLen;
            *index = best;
            return true;
        }
    }
    return false;
}

void CParse::SetValue(CmdArg* arg, const char16_t* text) {
    arg->seen = true;
    const char16_t* name = arg->name ? arg->name : u"";
    uint32_t argType = arg->flags & CMD_TYPE_MASK;
    const char16_t* end = text;
    switch (argType) {
        case CMD_TYPE_FLAG:
            if (!StrCmp(text, u"+", STR_COUNT_ALL))
                arg->value.flag = 1;
            else if (!StrCmp(text, u"-", STR_COUNT_ALL))
                arg->value.flag = 0;
            else if (!*text)
                arg->value.flag = (arg->flags & CMD_FLAG_DEFAULT_ON) ? 0 : 1;
            else
                Error(CMD_ERROR_INVALID_VALUE, name, text);
            return;
        case CMD_TYPE_FLOAT:
            arg->value.f = StrToFloat(text, &end);
            break;
        case CMD_TYPE_INT:
            arg->value.i = StrToInt(text, &end, 0);
            break;
        case CMD_TYPE_UNSIGNED:
            arg->value.u = StrToUnsigned(text, &end, 0);
            break;
        case CMD_TYPE_STRING:
            MEMFREE(arg->copy);
            arg->copy = StrDup(text);
            arg->value.str = arg->copy;
            return;
        default:
            FATAL_SWITCH(argType);
    }
    if (*end)
        Error(CMD_ERROR_INVALID_VALUE, name, text);
}

}  // namespace

HCmdParser CmdParserCreate(const CmdDef* defs, uint32_t count) {
    ASSERT(defs || !count);
    return HandleCreate(new CCmdParser(defs, count), "HCmdParser", kCmdKey, nullptr, nullptr);
}

bool CmdParse(HCmdParser handle, CmdExtraArgCallback extraArg, CmdErrorCallback error, const char16_t* text,
              void* param) {
    CCmdParser* parser = Resolve(handle);
    TArray<char16_t> program(64);
    if (!text) {
        // The process's own command line, less the program path in front.
        text = OsGetCommandLine();
        StrGetTokenArray(&text, &program, kTokenSeparators);
    }
    CParse parse(parser, extraArg, error, param);
    if (!parse.Text(text, 0))
        return false;
    if (parse.Positional() < parser->m_required) {
        parse.Error(CMD_ERROR_TOO_FEW, nullptr, nullptr);
        return false;
    }
    return true;
}

const CmdArg* CmdGetArg(HCmdParser handle, uint32_t id) {
    CmdArg* arg = Resolve(handle)->Find(id);
    ASSERT(arg);
    return arg;
}

CmdValue CmdGetValue(HCmdParser handle, uint32_t id) {
    return CmdGetArg(handle, id)->value;
}
