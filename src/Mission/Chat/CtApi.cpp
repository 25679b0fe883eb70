/*
 * Connects the chat code to the rest of the program through a replaceable table of function
 * pointers, and supplies its small text helpers. Callers go through CtOpsGet, which reads the one
 * piece of shared state, the current table pointer; CtSetOps swaps that pointer, so calls made
 * afterwards reach the new table. The default table mixes direct pointers to other modules'
 * functions with thin adapters that reshape arguments or results. The helpers turn result codes
 * into text ids and copy text into bounded buffers, and do not use the table.
 */
#include <cstring>

#include "Base/Os/Assert.h"
#include "Base/Os/Install/Install.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Char/Cli/ChCliRoster.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Event/EvtIds.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Sound/SndSound.h"
#include "Mission/Chat/CtContext.h"
#include "Mission/Cli/CliModule.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Guild/GuCliApi.h"
#include "Mission/Party/PyCliApi.h"
#include "Mission/Trade/TrdCliApi.h"
#include "Net/Cli/GcApi.h"
#include "Net/Cli/GcAuthCmd.h"
#include "Net/Cli/GcGameCmd.h"
#include "Net/Cli/GcPortalWeb.h"
#include "Net/Msg/MsgConn.h"
#include "Pref/PrApi.h"

namespace {

// ---- The program's own operations ---------------------------------------------------

// The module's own event 36 records are untargeted.
void OnEventMessage(const EvtMsgHdr*, const void* data) {
    uint32_t msgId, bytes;
    const uint8_t* record;
    // The three outputs start uninitialised, so they are used only when the read succeeds.
    if (GcApiReadEvent(data, &msgId, &record, &bytes))
        CtChatOnGcEvent(msgId, record, bytes);
}
void OpEventRegister(bool on) {
    if (on)
        EvtRegisterHandler(EVENT_MESSAGE, OnEventMessage, 0);
    else
        EvtUnregisterHandler(EVENT_MESSAGE, OnEventMessage);
}
void OpPlaySound(uint32_t fileId, uint32_t flags) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileMakeIdPath(fileId, path);
    // The handle is closed at once, so nothing here can stop or adjust the sound later.
    HandleCloseSafe(SndPlay(path, flags));
}
void OpPortalLogin() {
    NetGameClientPortalLogin(nullptr, nullptr, nullptr);
}
bool OpArchiveReady() {
    return GcApiGetMotdState() == 0;
}
void OpArchivePath(char16_t* out, uint32_t chars) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileMakeIdPath(GC_MOTD_FILE_ID, path);
    StrCopy(out, path, chars);
}
void OpFindFiles(const char16_t* pattern, void (*found)(const char16_t*, void*), void* param) {
    TArray<PathFindEntry> entries;
    PathFindFiles(&entries, pattern, PATH_FIND_FILES);
    // The entries live only until this function returns, so a callback that needs a path later
    // must copy it.
    for (const PathFindEntry& entry : entries)
        found(entry.path, param);
}
bool OpPartyHasPlayer(uint32_t playerId) {
    uint32_t position;
    return PartyCliGetPlayerParty() != 0 && PartyCliFindPlayer(0, playerId, &position);
}
// Null means no party or no player at this index; an empty string means the player is there but
// has no name to give. A caller stepping through indexes can tell the two apart.
const char16_t* OpPartyPlayerName(uint32_t index) {
    if (!PartyCliGetPlayerParty())
        return nullptr;
    const PartyCliPlayer* player = PartyCliGetPlayer(0, index);
    if (!player)
        return nullptr;
    const char16_t* name = CharCliPlayerGetSecondName(player->playerId);
    return name ? name : u"";
}
// The character name of the index-th guild member who is online (a non-zero status).
const char16_t* OpGuildOnlineName(uint32_t index) {
    for (uint32_t slot = 0; GuildCliMemberNext(&slot);) {
        const GuildCliMember* member = GuildCliMemberGet(slot);
        // The decrement comes last, so only online members with a name use up the index. With
        // index 1, the first such member lowers it to 0 and the second is returned.
        if (member && member->valueH && member->secondName[0] && index-- == 0)
            return member->secondName;
    }
    return nullptr;
}

// On failure the name buffer is left untouched, so callers must check the result before reading
// it.
bool OpPlayerKeyName(const uint8_t key[16], char16_t* name, uint32_t chars) {
    GcFriendEntry entry{};
    if (!GcApiGetFriendInfo(key, &entry))
        return false;
    StrCopy(name, entry.name1, chars);
    return true;
}

// The guild client does not tell which members are online: that completion step is skipped.
const CtOps kDefaultOps = {
    .broadcast = CliModuleBroadcast,
    .send = CliModuleSend,
    .sendAccountChat = GcApiSendChatText,
    .eventRegister = OpEventRegister,
    .prefFlag = PrefGetFlag,
    .filterLevel = PrefGetChatFilterLevel,
    .playSound = OpPlaySound,
    .portalLogin = OpPortalLogin,
    .userDataPath = InstallGetUserDataPath,
    .filterArchiveReady = OpArchiveReady,
    .filterArchivePath = OpArchivePath,
    .decode = TextDecode,
    .findFiles = OpFindFiles,
    .playerFindByName = CharCliPlayerFindByName,
    .playerCodedName = CharCliPlayerGetName,
    .partyHasPlayer = OpPartyHasPlayer,
    .partyPlayerName = OpPartyPlayerName,
    .ownName = GuildCliGetCharacterName,
    .guildOnlineName = OpGuildOnlineName,
    .tradeIsPartner = TrdCliIsPartner,
    .playerKeyName = OpPlayerKeyName,
};
// Never null: it starts at the default table, and CtSetOps turns null back into that table.
const CtOps* s_ops = &kDefaultOps;

struct CodeText {
    uint32_t code;
    uint32_t textId;
};
constexpr CodeText kResultTexts[] = {
    {2, 1646},  {118, 1646}, {21, 501},  {23, 501},  {28, 715},  {31, 1275},  {36, 499},
    {37, 500},  {44, 1268},  {52, 1922}, {53, 1920}, {54, 1921}, {55, 1918},  {65, 1924},
    {91, 502},  {117, 1919}, {123, 1294}, {231, 83574},
};
constexpr uint32_t CHAT_TEXT_UNKNOWN_CODE = 1272;

bool IsSpace(char16_t ch) {
    return ch == u' ' || (ch >= u'\t' && ch <= u'\r');
}

}  // namespace

const CtOps* CtGetOps() {
    return s_ops;
}

// Keeps the pointer, not a copy, so the table must outlive its use here. Null restores the default
// operations.
void CtSetOps(const CtOps* ops) {
    s_ops = ops ? ops : &kDefaultOps;
}

const CtOps& CtOpsGet() {
    return *s_ops;
}

// Several codes may share a text: 21 and 23 both give 501. A code not in the table, such as 22,
// gives 1272.
uint32_t CtResultText(uint32_t code) {
    for (const CodeText& entry : kResultTexts) {
        if (entry.code == code)
            return entry.textId;
    }
    return CHAT_TEXT_UNKNOWN_CODE;
}

// The limit counts characters read, including those skipped, while chars bounds the output with
// its terminator. The terminator is written even for null text, so chars must be at least 1.
void CtCopyLiteral(char16_t* out, uint32_t chars, const char16_t* text, uint32_t limit) {
    uint32_t n = 0;
    for (uint32_t i = 0; text && i < limit && text[i] && n + 1 < chars; ++i) {
        if (text[i] >= STRING_CHAR_FIRST)
            out[n++] = text[i];
    }
    out[n] = 0;
}

// Copies word by word and stops at the first word that begins with a bracket: "Ann Lee (2)" gives
// "Ann Lee", but "Ann(2)" stays whole because its bracket is inside a word.
void CtCopyPlayerName(char16_t* dest, const char16_t* source, uint32_t destCharCount) {
    ASSERT(dest);
    ASSERT(source);
    ASSERT(destCharCount);
    uint32_t n = 0;
    const char16_t* at = source;
    while (n + 1 < destCharCount) {
        // Looks ahead while the copy position stays before the white space, so stopping here also
        // drops the spaces in front of a bracket or at the end.
        const char16_t* word = at;
        while (IsSpace(*word))
            ++word;
        if (!*word || *word == u'(' || *word == u'[')
            break;
        // The white space before the word goes with it.
        while (at != word && n + 1 < destCharCount)
            dest[n++] = *at++;
        while (*at && !IsSpace(*at) && n + 1 < destCharCount)
            dest[n++] = *at++;
    }
    dest[n] = 0;
}
