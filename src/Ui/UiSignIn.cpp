#include "Ui/UiSignIn.h"

#include <cstdarg>
#include <cstring>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Sound/SndSound.h"
#include "Net/Cli/GcApi.h"
#include "Net/Cli/GcPortalWeb.h"
#include "Ui/Pregame/PgOps.h"
#include "Ui/UiGameOps.h"
#include "Ui/UiOps.h"
#include "Ui/UiPregame.h"

namespace {

enum SignInState : uint32_t {
    SIGN_IN_IDLE,
    SIGN_IN_PORTAL,   // waiting for event 14
    SIGN_IN_SELECT,   // waiting for the selection screen
    SIGN_IN_PLAY,     // waiting for event 35, or 29 and 30 (no request)
    SIGN_IN_JOIN,     // waiting for events 29 and 30
    SIGN_IN_PLAYING,
};

SignInState s_state = SIGN_IN_IDLE;
bool s_listening = false;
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
    UiGameGetOps()->prefResetLogin();
    UiGameGetOps()->prefLoadAccountData();
}

void PlaySignInSound() {
    LogMsgAnsi(LOG_TYPE_DEBUG, "Ui: sign-in sound");
    PgGetOps().sndPlayFile(UI_SOUND_SIGN_IN_FILE_ID, SND_TYPE_UI | SND_FLAG_NO_HANDLE | SND_FLAG_PRIORITY);
}

void PlayOnSelection() {
    if (s_state != SIGN_IN_SELECT || !UiPregamePlayCharacter(s_character))
        return;
    LogMsg(LOG_TYPE_DEBUG, u"Ui: playing '%s' on the selection screen", s_character);
    // A screen that refused (a rename due, a status that bars play) says why itself; its
    // answer to a play it sent arrives as event 35.
    s_state = SIGN_IN_PLAY;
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
    // The selection screen may stand already, or come with the sign-in screen's completion.
    s_state = SIGN_IN_SELECT;
    PlayOnSelection();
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
    // The selection screen hands the character on to the world entry, whose travel looks
    // the game server up and joins it.
    s_state = SIGN_IN_JOIN;
}

void OnLookedUp(const void* record, uint32_t bytes) {
    GcRequestGameRecord rec{};
    if (!Read(GC_EVENT_GAME_REQUEST, record, bytes, &rec) || !rec.result)
        return;
    s_state = SIGN_IN_IDLE;
    Status(u"Could not find a game server for %s: error %u", s_character, rec.result);
}

void OnJoined(const void* record, uint32_t bytes) {
    GcConnectGameRecord rec{};
    if (!Read(GC_EVENT_GAME_CONNECT, record, bytes, &rec))
        return;
    ExeAddrToString(&rec.server, s_server, 64, EXE_ADDR_FORMAT_WITH_PORT);
    if (rec.result) {
        s_state = SIGN_IN_IDLE;
        Status(u"Could not join the game server %s: error %u", s_server, rec.result);
        return;
    }
    s_state = SIGN_IN_PLAYING;
    Status(u"Playing %s on %s", s_character, s_server);
}

// The game client layer's events (EVENT_MESSAGE records).
void OnEventMessage(const EvtMsgHdr*, const void* data) {
    uint32_t msgId, bytes;
    const uint8_t* record;
    if (GcApiReadEvent(data, &msgId, &record, &bytes))
        UiSignInOnEvent(msgId, record, bytes);
}

void Listen(bool on) {
    if (on == s_listening)
        return;
    s_listening = on;
    if (on)
        UiGetOps()->eventRegister(EVENT_MESSAGE, OnEventMessage);
    else
        UiGetOps()->eventUnregister(EVENT_MESSAGE, OnEventMessage);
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
    Listen(true);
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
        // The account's current character plays without a request: its world entry's
        // answers come without event 35.
        case GC_EVENT_GAME_REQUEST:
            if (s_state == SIGN_IN_PLAY || s_state == SIGN_IN_JOIN)
                OnLookedUp(record, bytes);
            break;
        case GC_EVENT_GAME_CONNECT:
            if (s_state == SIGN_IN_PLAY || s_state == SIGN_IN_JOIN)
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

void UiSignInSelectionShown() {
    PlayOnSelection();
}

void UiSignInEnd() {
    Listen(false);
    s_state = SIGN_IN_IDLE;
    s_character[0] = 0;
    s_server[0] = 0;
}
