#include "Ui/UiSignIn.h"

#include <cstdarg>
#include <cstring>
#include <vector>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Sound/SndSound.h"
#include "Net/Cli/GcApi.h"
#include "Net/Cli/GcPortalWeb.h"
#include "Pref/PrApi.h"
#include "Ui/UiPregame.h"

namespace {

enum SignInState : uint32_t {
    SIGN_IN_IDLE,
    SIGN_IN_PORTAL,   // waiting for event 14
    SIGN_IN_PLAY,     // waiting for event 35
    SIGN_IN_JOIN,     // waiting for event 30
    SIGN_IN_PLAYING,
};

SignInState s_state = SIGN_IN_IDLE;
char16_t s_character[GC_CHAR_NAME_CHARS];
char16_t s_server[64];

// A status line built like a log line.
void Status(const char16_t* format, ...) {
    char16_t text[512];
    va_list args;
    va_start(args, format);
    StrVPrintf(text, 512, format, args);
    va_end(args);
    UiAddStatusLine(text);
}

// The record of an event; every one begins with its result, which is logged.
template <class T>
bool Read(uint32_t msgId, const void* record, uint32_t bytes, T* out) {
    if (bytes < sizeof(T)) {
        LogMsgAnsi(LOG_TYPE_ERROR, "Ui: event %u of %u bytes, too short", msgId, bytes);
        return false;
    }
    memcpy(out, record, sizeof(T));
    uint32_t result;
    memcpy(&result, record, 4);
    LogMsgAnsi(LOG_TYPE_DEBUG, "Ui: event %u (%u)", msgId, result);
    return true;
}

// The account's preferences travel with the sign-in: the account's own replace the
// defaults of the previous one.
void LoadAccountPrefs() {
    PrefResetAccount();
    if (!GcApiHasAuthData()) {
        LogMsgAnsi(LOG_TYPE_DEBUG, "Ui: the account has no preference data");
        return;
    }
    std::vector<uint8_t> data;
    GcApiGetAuthData(&data);
    PrefSetAccountData(static_cast<uint32_t>(data.size()), data.empty() ? nullptr : data.data());
}

void PlaySignInSound() {
    char16_t path[FILE_ID_PATH_CHARS];
    FileMakeIdPath(UI_SOUND_SIGN_IN_FILE_ID, path);
    LogMsgAnsi(LOG_TYPE_DEBUG, "Ui: sign-in sound");
    SndPlay(path, SND_TYPE_UI | SND_FLAG_NO_HANDLE | SND_FLAG_PRIORITY);
}

void OnSignedIn(const void* record, uint32_t bytes) {
    GcSignInRecord rec{};
    if (!Read(GC_EVENT_SIGN_IN, record, bytes, &rec))
        return;
    if (rec.result) {
        s_state = SIGN_IN_IDLE;
        if (rec.portalError.code)
            Status(u"Sign-in failed: error %u (portal error %u, server %u, module %u, line %u)", rec.result,
                   rec.portalError.code, rec.portalError.server, rec.portalError.module, rec.portalError.line);
        else
            Status(u"Sign-in failed: error %u", rec.result);
        return;
    }
    LoadAccountPrefs();
    rec.loginName[GC_ACCOUNT_NAME_CHARS - 1] = 0;
    Status(u"Signed in as %s", rec.loginName);
    PlaySignInSound();
    char16_t names[512] = {};
    GcCharacterEntry entry;
    for (uint32_t i = 0; NetGameClientGetCharacter(i, &entry); ++i) {
        entry.name[GC_CHAR_NAME_CHARS - 1] = 0;
        if (i)
            StrAppend(names, u", ", 512);
        StrAppend(names, entry.name, 512);
    }
    Status(u"Characters: %s", names[0] ? names : u"none");
    if (!s_character[0]) {
        s_state = SIGN_IN_IDLE;
        return;
    }
    s_state = SIGN_IN_PLAY;
    LogMsg(LOG_TYPE_DEBUG, u"Ui: playing '%s'", s_character);
    GcApiPlayCharacter(s_character);
}

void OnPlayed(const void* record, uint32_t bytes) {
    GcPlayCharacterRecord rec{};
    if (!Read(GC_EVENT_CHARACTER_PLAY, record, bytes, &rec))
        return;
    if (rec.result) {
        s_state = SIGN_IN_IDLE;
        Status(u"Could not play %s: error %u", s_character, rec.result);
        return;
    }
    ExeAddrToString(&rec.server, s_server, 64, EXE_ADDR_FORMAT_WITH_PORT);
    LogMsg(LOG_TYPE_DEBUG, u"Ui: joining the game server %s", s_server);
    s_state = SIGN_IN_JOIN;
    // The play answer's value goes with the join; the travel values (map, district) are
    // the mission client's, which has not chosen any.
    GcApiConnectGame(0, 0, &rec.server, rec.value, 0, 0);
}

void OnJoined(const void* record, uint32_t bytes) {
    uint32_t result;
    if (!Read(GC_EVENT_GAME_CONNECT, record, bytes, &result))
        return;
    if (result) {
        s_state = SIGN_IN_IDLE;
        Status(u"Could not join the game server %s: error %u", s_server, result);
        return;
    }
    s_state = SIGN_IN_PLAYING;
    Status(u"Playing %s on %s", s_character, s_server);
}

}  // namespace

void UiSignInBegin(const char16_t* email, CSecretBuf* password, const char16_t* character,
                   UiSignInSubmitFunc submit, void* param) {
    StrCopy(s_character, character, GC_CHAR_NAME_CHARS);
    s_server[0] = 0;
    if (!email[0]) {
        password->Clear();
        Status(u"Not signed in: no e-mail address (-email)");
        return;
    }
    if (!password->Bytes()) {
        Status(u"Not signed in: no password (-password=- reads it from standard input)");
        return;
    }
    // The portal takes at most 202 bytes of password; a longer one is cut, not overrun.
    CSecretBuf wide(2 * (password->Bytes() + 1));
    StrFromUtf8Len(reinterpret_cast<char16_t*>(wide.Data()), reinterpret_cast<const char*>(password->Data()),
                   static_cast<uint32_t>(wide.Bytes() / 2), static_cast<uint32_t>(password->Bytes()));
    password->Clear();
    Status(u"Signing in as %s", email);
    s_state = SIGN_IN_PORTAL;
    const char16_t* play = s_character[0] ? s_character : nullptr;
    if (submit)
        submit(email, reinterpret_cast<const char16_t*>(wide.Data()), play, param);
    else
        NetGameClientPortalLogin(email, reinterpret_cast<const char16_t*>(wide.Data()), play);
}

void UiSignInOnEvent(uint32_t msgId, const void* record, uint32_t bytes) {
    switch (msgId) {
        case GC_EVENT_SIGN_IN:
            if (s_state == SIGN_IN_PORTAL)
                OnSignedIn(record, bytes);
            break;
        case GC_EVENT_SECOND_FACTOR:
            if (s_state == SIGN_IN_PORTAL) {
                // Nobody is there to type the code.
                s_state = SIGN_IN_IDLE;
                Status(u"Sign-in failed: the portal asks for a second factor");
                NetGameClientCancel(GC_KIND_SIGN_IN);
            }
            break;
        case GC_EVENT_CHARACTER_PLAY:
            if (s_state == SIGN_IN_PLAY)
                OnPlayed(record, bytes);
            break;
        case GC_EVENT_GAME_CONNECT:
            if (s_state == SIGN_IN_JOIN)
                OnJoined(record, bytes);
            break;
        case GC_EVENT_GAME_LOST:
            if (s_state == SIGN_IN_PLAYING) {
                uint32_t error = 0;
                Read(GC_EVENT_GAME_LOST, record, bytes, &error);
                s_state = SIGN_IN_IDLE;
                Status(u"Game server connection lost: error %u", error);
            }
            break;
        default: break;
    }
}

void UiSignInEnd() {
    s_state = SIGN_IN_IDLE;
    s_character[0] = 0;
    s_server[0] = 0;
}
