// The client program's entry point: MainStartup prepares the process, parses the
// switches, decides whether this copy may run and creates the interactive event context;
// that context's creation handler brings the content up to date (splash, or headless
// under -nopatchui or without a display) and starts the game; the quit event shuts the
// game modules down in order; MainShutdown runs after the process frame has ended.
// SIGINT and SIGTERM ask for the same ordered quit. Linux timers already have
// millisecond resolution and offer no period setting to raise, so the entry has no
// timer-resolution step.
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Base/Crypt/SecretBuf.h"
#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ErrDump/EdError.h"
#include "Base/Os/Exe/ExeIo.h"
#include "Base/Os/Exe/ExeThread.h"
#include "Base/Os/Install/Install.h"
#include "Base/Os/OsInput.h"
#include "Base/Os/OsPath.h"
#include "Base/Os/OsSysInfo.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Product.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Base/Services/Settings.h"
#include "Base/Services/Url.h"
#include "AgentView/AvSeq.h"
#include "Char/Cli/ChCliApi.h"
#include "Const/ConstApi.h"
#include "Download/DnApi.h"
#include "Download/DnArchive.h"
#include "Download/DnCrashDlg.h"
#include "Download/DnTrack.h"
#include "Char/Composite/CpsApi.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Event/EvtDispatch.h"
#include "Engine/Event/EvtIds.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Sound/SndCategory.h"
#include "Engine/Sound/SndDevMixr.h"
#include "Engine/Sound/SndEnv.h"
#include "Engine/Sound/SndMain.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Net/Cli/GcApi.h"
#include "Net/DiagLib/DiagLib.h"
#include "Net/FileCli/FcApi.h"
#include "Param/Param.h"
#include "Pref/PrApi.h"
#include "Pref/PrConst.h"
#include "Pref/PrIds.h"
#include "Ui/UiApi.h"
#include "Ui/UiGame.h"
#include "Ui/UiStartup.h"

namespace {

// ---- Module state ---------------------------------------------------------------------------
LogQueue* s_logQueue;
uint32_t s_logFile;
bool s_downloads, s_archiveOpen;
LoginRecord s_login;
bool s_active;
uint32_t s_lastStatus = ~0u;
uint32_t s_patchPasses, s_patchLines;  // the headless download check's polls and progress lines
bool s_placed;  // set by MainInstCheck: this copy runs from where it was placed
// The password read from standard input (-password=-), handed once to the sign-in.
CSecretBuf s_password;
// A quit asked for by a signal, carried out on the interactive context's next pass.
volatile sig_atomic_t s_quitSignal;

bool Flag(uint32_t id) {
    return ParamGetFlag(id) != 0;
}

// Whether the deployment names file servers to download from. Without them there is
// nothing to bring up to date and the game starts at once.
bool FileServersNamed() {
    char16_t value[256];
    return SettingsGetString(SETTINGS_SECTION_SERVERS, u"FileServer", 0, value, 256) ||
           SettingsGetString(SETTINGS_SECTION_SERVERS, u"DnsBase", 0, value, 256);
}

void CopyText(char16_t* dst, uint32_t chars, const char16_t* src) {
    StrCopy(dst, src, chars);
}

// ---- The login record -----------------------------------------------------------------------
uint32_t MainCliGetLoginParams(LoginRecord* record) {
    memset(record, 0, sizeof(*record));
    const char16_t* email = ParamGetString(PARAM_STRING_EMAIL);
    if (!email[0])
        email = PrefGetString(PREF_STRING_EMAIL);
    ASSERTMSG(email, "email");
    CopyText(record->email, 256, email);
    // The password never travels in the record (see s_password).
    const char16_t* character = ParamGetString(PARAM_STRING_CHARACTER);
    if (!character[0])
        character = PrefGetString(PREF_STRING_SECURITY_CHARACTER_NAME);
    ASSERTMSG(character, "securityCharacterName");
    CopyText(record->securityCharacterName, 20, character);
    record->soundEax = PrefGetFlag(PREF_FLAG_SOUND_EAX);
    record->soundOptimizeStereo = PrefGetFlag(PREF_FLAG_SOUND_OPTIMIZE_STEREO);
    record->resetDisplayMode = 0;  // no keyboard state is read before the window exists
    record->postProcess = PrefGetFlag(PREF_FLAG_POST_PROCESS);
    record->soundGlobalFocus = PrefGetFlag(PREF_FLAG_SOUND_GLOBAL_FOCUS);
    record->soundHardware3d = PrefGetFlag(PREF_FLAG_SOUND_HARDWARE3D);
    record->soundSoftware3d = !Flag(PARAM_FLAG_MIXR) && PrefGetFlag(PREF_FLAG_SOUND_SOFTWARE3D);
    record->reflections = static_cast<uint32_t>(PrefGetEnum(PREF_ENUM_REFLECTIONS));
    record->shadowQuality = static_cast<uint32_t>(PrefGetEnum(PREF_ENUM_SHADOW_QUALITY));
    record->terrainQuality = static_cast<uint32_t>(PrefGetEnum(PREF_ENUM_TERRAIN_QUALITY));
    record->textureLod = PrefGetValue(PREF_VALUE_TEXTURE_LOD);
    record->noLod = PrefGetFlag(PREF_FLAG_NO_LOD);
    record->volMaster = PrefGetValue(PREF_VALUE_VOL_MASTER);
    record->volMusic = PrefGetValue(PREF_VALUE_VOL_MUSIC);
    record->volBackground = PrefGetValue(PREF_VALUE_VOL_BACKGROUND);
    record->volDialog = PrefGetValue(PREF_VALUE_VOL_DIALOG);
    record->volEffect = PrefGetValue(PREF_VALUE_VOL_EFFECT);
    record->volUi = PrefGetValue(PREF_VALUE_VOL_UI);
    record->soundQuality = PrefGetValue(PREF_VALUE_SOUND_QUALITY);
    return 0;
}

// -password=- : one line from standard input, kept only in the wiping buffer.
void MainReadPassword() {
    if (StrCmp(ParamGetString(PARAM_STRING_PASSWORD), PARAM_PASSWORD_FROM_STDIN, PARAM_STRING_CHARS) != 0)
        return;
    CSecretBuf line(512);
    char* text = reinterpret_cast<char*>(line.Data());
    if (!fgets(text, static_cast<int>(line.Bytes()), stdin)) {
        LogMsgAnsi(LOG_TYPE_ERROR, "Main: no password on standard input");
        return;
    }
    text[strcspn(text, "\r\n")] = 0;
    s_password = std::move(line);
    LogMsgAnsi(LOG_TYPE_DEBUG, "Main: password read from standard input");
}

// ---- Active state ---------------------------------------------------------------------------
// Each change is logged with what caused it, so a log shows which events move the state.
void MainSetActive(bool active, const char* cause) {
    if (active == s_active)
        return;
    s_active = active;
    LogMsgAnsi(LOG_TYPE_DEBUG, "Main: %s (%s)", active ? "active" : "inactive", cause);
    SndSetActive(active);
    UiSetFrameRateLimit(active ? 0 : 60);
}

void MainOnActiveChange(const EvtMsgHdr*, const void* data) {
    if (!data)
        return;
    uint32_t value;
    memcpy(&value, data, 4);
    // Only the full-screen mode follows the application's activation; in the other modes
    // the game window's own focus events decide.
    const uint32_t mode = UiGetDeviceMode();
    if (mode != GR_MODE_FULLSCREEN) {
        LogMsgAnsi(LOG_TYPE_DEBUG, "Main: application %s ignored in display mode %u",
                   value ? "activation" : "deactivation", mode);
        return;
    }
    MainSetActive(value != 0, value ? "application activation" : "application deactivation");
}

void MainOnActivate(const EvtMsgHdr*, const void*) {
    MainSetActive(true, "focus gained");
}

void MainOnDeactivate(const EvtMsgHdr*, const void*) {
    MainSetActive(false, "focus lost");
}

void MainOnFrame(const EvtMsgHdr*, const void* data) {
    if (s_quitSignal) {
        s_quitSignal = 0;
        LogMsgAnsi(LOG_TYPE_DEBUG, "Main: quit requested by a signal");
        EvtContextQuit();
        return;
    }
    UiSetFrameRateLimit(s_active ? 0 : 60);
    uint32_t elapsed = 0;
    if (data)
        memcpy(&elapsed, data, 4);
    AgentUpdate(elapsed);
}

// ---- Quit -----------------------------------------------------------------------------------
bool s_gcStarted, s_uiStarted;

// Each step of the ordered quit is logged, so a log shows how far a quit came.
void MainQuitStep(const char* step) {
    LogMsgAnsi(LOG_TYPE_DEBUG, "Main: quit: %s", step);
}

void MainOnQuit(const EvtMsgHdr*, const void*) {
    LogMsgAnsi(LOG_TYPE_DEBUG, "Main: quitting");
    MainQuitStep("preferences");
    PrefFlushLocal();
    MainQuitStep("interface");
    if (s_uiStarted)
        UiShutdown();
    MainQuitStep("agents");
    AgentShutdown(1);
    MainQuitStep("connections");
    if (s_gcStarted)
        GcApiShutdown();
    MainQuitStep("composites");
    CpsReleaseAll();
    MainQuitStep("models");
    ModelShutdown();
    MainQuitStep("sound");
    SndShutdown();
    s_password.Clear();
    LogMsgAnsi(LOG_TYPE_DEBUG, "Main: game modules shut down");
}

// ---- The game's start -----------------------------------------------------------------------
// The sound system's category and environment files in the archive.
constexpr uint32_t SND_CATEGORY_FILE_ID = 175192;
constexpr uint32_t SND_EAX_FILE_ID = 175191;

void MainStartGame() {
    if (s_downloads)
        LogMsgAnsi(LOG_TYPE_DEBUG, "Download complete, the game may start");
    CpsInitialize();
    AvSeqRegisterFallbacks();
    // Game servers answer on the port that reaches the file servers.
    if (!GcApiInitialize(FcApiGetClientPort())) {
        LogMsgAnsi(LOG_TYPE_ERROR, "Main: the connection layer did not start");
        EvtContextQuit();
        return;
    }
    s_gcStarted = true;
    // The character and account channels' handlers join the game channel before its
    // connection exists.
    MissionCliRegisterModules();
    if (!UiStartup(s_logQueue, &s_login))
        return;
    s_uiStarted = true;
    UiSetPassword(std::move(s_password));
    if (Flag(PARAM_FLAG_NOSOUND)) {
        SndSetDevice(4);
    } else if (Flag(PARAM_FLAG_MUTE)) {
        SndSetDevice(3);
    } else if (Flag(PARAM_FLAG_DSOUND)) {
        SndSetDevice(2);
    } else if (Flag(PARAM_FLAG_SNDASIO)) {
        SndSetValue(0x30027BEA, 1);
        SndSetDevice(1);
    } else if (Flag(PARAM_FLAG_SNDWINMM)) {
        SndSetValue(0x30311CD0, 1);
        SndSetDevice(1);
    } else if (Flag(PARAM_FLAG_SNDFASTBUF)) {
        SndSetValue(SND_VALUE_SNDFASTBUF, 1);
    } else if (Flag(PARAM_FLAG_MIXR)) {
        SndSetDevice(1);
    }
    LogMsgAnsi(LOG_TYPE_DEBUG, "Main: sound device %u, fast buffers %d", SndGetDevice(),
               SndGetValue(SND_VALUE_SNDFASTBUF));
    char16_t categories[FILE_ID_PATH_CHARS], environments[FILE_ID_PATH_CHARS];
    FileMakeIdPath(SND_CATEGORY_FILE_ID, categories);
    FileMakeIdPath(SND_EAX_FILE_ID, environments);
    SndLoadCategories(categories);
    SndLoadEaxFile(environments);
    SndInitialize(0);
    // A machine without a sound device is common (servers, containers, remote desktops):
    // said once, in the log and to whoever started the program, and the game goes on.
    if (SndIsOff() && !Flag(PARAM_FLAG_NOSOUND)) {
        LogMsgAnsi(LOG_TYPE_DEBUG, "Main: running without sound");
        std::fprintf(stderr, "Kesterun runs without sound: no sound device could be opened.\n");
    }
    UiCreateRootFrame();
    if (Flag(PARAM_FLAG_LODFULL)) {
        ModelSuppressLod(1);
        ModelSuppressImpostors(1);
    }
    if (s_downloads)
        DownloadCloseSplash();
}

// The headless download check, one pass per 10 ms.
void MainPatchLoop(const EvtMsgHdr*, const void*) {
    const uint32_t state = DownloadPollPatch();
    ++s_patchPasses;
    if (state == DOWNLOAD_PATCH_FAILED || state == DOWNLOAD_PATCH_PATCHED || state == DOWNLOAD_PATCH_READY)
        LogMsgAnsi(LOG_TYPE_DEBUG, "Main: download check ended after %u polls, %u progress lines", s_patchPasses,
                   s_patchLines);
    switch (state) {
    case DOWNLOAD_PATCH_FAILED:
        LogMsgAnsi(LOG_TYPE_ERROR, "Download failed, shutting down.");
        EvtContextQuit();
        return;
    case DOWNLOAD_PATCH_PATCHED:
        LogMsgAnsi(LOG_TYPE_ERROR, "Executable patched, shutting down.");
        EvtContextQuit();
        return;
    case DOWNLOAD_PATCH_READY: MainStartGame(); return;
    case 0: break;
    default: {
        uint32_t status = 0, percent = 0, phase = 0, bytes, rate, filesLeft = 0;
        DownloadUpdate(&status, &percent, &phase, &bytes, &rate, &filesLeft);
        if (status != s_lastStatus || percent == 100) {
            s_lastStatus = status;
            ++s_patchLines;
            if (state == DOWNLOAD_PATCH_PROGRAM)
                LogMsgAnsi(LOG_TYPE_DEBUG, "Download executable progress: %u%%", percent);
            else if (filesLeft != ~0u)
                LogMsgAnsi(LOG_TYPE_DEBUG, "Download manifest progress: %u files remaining (%u%%)", filesLeft,
                           percent);
            else  // the file table has not loaded yet: no count to give
                LogMsgAnsi(LOG_TYPE_DEBUG, "Download manifest progress: %s (%u%%)",
                           phase == TRACK_PHASE_CONNECTING ? "connecting" : "counting files", percent);
        }
        break;
    }
    }
    EvtTimerCreate(0.01f, MainPatchLoop, 0);
}

void MainOnContextCreate(const EvtMsgHdr* hdr, const void* data) {
    constexpr uint32_t START_HEADER = 16;  // file time, ms, parameter bytes
    if (data && hdr->bytes >= START_HEADER + sizeof(LoginRecord))
        memcpy(&s_login, static_cast<const uint8_t*>(data) + START_HEADER, sizeof(LoginRecord));
    EvtRegisterHandler(EVENT_QUIT, MainOnQuit, 0);
    EvtRegisterHandler(EVENT_APP_ACTIVE, MainOnActiveChange, 0);
    EvtRegisterHandler(EVENT_FOCUS_GAINED, MainOnActivate, 0);
    EvtRegisterHandler(EVENT_FOCUS_LOST, MainOnDeactivate, 0);
    EvtRegisterHandler(EVENT_UPDATE, MainOnFrame, 1);
    EvtSetFrameRateLimit(60);
    LogMsgAnsi(LOG_TYPE_DEBUG, "Process frame running");

    const uint64_t fileTime = TimeGetFileTime();
    const uint32_t lo = static_cast<uint32_t>(fileTime), hi = static_cast<uint32_t>(fileTime >> 32);
    const uint32_t a = ((hi << 22) | (lo >> 10)) ^ ~lo, b = ~hi ^ lo;
    RandSeed(HashBytes(&a, 4), HashBytes(&b, 4));
    TextSetEncryptedMask(100298, ConstTextGetEncryptedMask());
    ModelSetKeepUnused(1);
    if (EvtIsPlayback())
        ModelSuppressImpostors(1);
    const int32_t territory = InstallGetTerritory();
    if (territory < 0 || territory > 6)
        InstallSetTerritory(PrefGetValue(PREF_VALUE_TERRITORY));

    if (!s_downloads) {
        MainStartGame();
        return;
    }
    const bool image = Flag(PARAM_FLAG_IMAGE);
    if (Flag(PARAM_FLAG_NOPATCHUI) || !getenv("DISPLAY")) {
        DownloadBeginHeadless(image, 0);
        DownloadTrackProgress(false, false);
        LogMsgAnsi(LOG_TYPE_DEBUG, "Download progress: connecting");
        MainPatchLoop(hdr, nullptr);
        return;
    }
    // The splash's set-up and disc modes belong to an install choice that never applies
    // here (see MainInstCheck); the copy always updates in place.
    if (DownloadBeginWithSplash(false, image, false, image, 0))
        MainStartGame();
    else
        EvtContextQuit();
}

// The program's identifier handed to the install helper (it names the system's game
// records, which this system does not keep; the value is ours).
constexpr uint8_t PROGRAM_GUID[16] = {0x4b, 0x65, 0x73, 0x74, 0x65, 0x72, 0x75, 0x6e,
                                      0x9c, 0x21, 0x4d, 0x0e, 0xa7, 0x53, 0x18, 0x6f};

// The install helper takes its fifteen texts in the current language, before anything
// asks it for the default install folder or the per-user data folder. They are the
// embedded texts from this one on, in its order.
constexpr uint32_t TEXTEMB_INSTALL_FIRST = 27;
static_assert(TEXTEMB_INSTALL_FIRST + INSTALL_STRING_COUNT <= TEXTEMB_CRASH_DIALOG_FIRST);
void MainInstallTexts() {
    static const char* s_strings[INSTALL_STRING_COUNT];
    for (uint32_t i = 0; i < INSTALL_STRING_COUNT; ++i)
        s_strings[i] = ConstTxtEmbGet(TEXTEMB_INSTALL_FIRST + i);
    InstallInitialize(s_strings, PROGRAM_GUID);
}

// Where this copy runs. The program file here never ends in ".exe", so the install
// choice (copying over, uninstalling) never applies: a copy with an install folder on
// record runs where it is, placed when its snapshot file is beside it.
bool MainInstCheck() {
    char16_t installed[MAX_PATH];
    if (!InstallGetPath(MAX_PATH, installed) || !installed[0])
        return true;
    char16_t folder[MAX_PATH], name[64], snapshot[MAX_PATH];
    PathGetProgramDirectory(folder, MAX_PATH);
    StrPrintf(name, 64, u"%s.snapshot", ProductGetShortName());
    PathCombine(snapshot, folder, name, MAX_PATH);
    if (PathFileExists(snapshot))
        s_placed = true;
    return true;
}

// What the event log must not record: the login record's password field in the start
// event (kept empty, blanked all the same), and the game client's secrets in its events.
void MainRedactEvent(uint32_t id, void* data, uint32_t bytes) {
    if (id == EVENT_START) {
        if (bytes >= sizeof(LoginRecord))
            SecretWipe(static_cast<uint8_t*>(data) + offsetof(LoginRecord, password), sizeof(LoginRecord::password));
        return;
    }
    GcApiRedactEvent(id, data, bytes);
}

// The account's region for the preferences (0 until a sign-in tells it).
int32_t MainAccountRegion() {
    return static_cast<int32_t>(GcApiGetAccountRegion());
}

void MainOnSignal(int) {
    s_quitSignal = 1;
}

void MainStartup() {
    OsSetCurrentDirToProgram();
    UrlSetLanguage(static_cast<int32_t>(OsGetDefaultLanguage()));
    for (uint32_t i = 0; i < ERR_DIALOG_TEXTS; ++i)
        ErrSetDialogText(i, ConstTxtEmbGet(TEXTEMB_CRASH_DIALOG_FIRST + i));
    ExeThreadWatchdogStart(1, 0);
    ParamParse();
    s_logQueue = LogQueueCreate(0);
    // Everything the program writes (its log, crash reports) goes to the per-user data
    // folder, whatever folder the program was started from; the install helper needs its
    // texts before it names that folder.
    MainInstallTexts();
    char16_t userData[MAX_PATH];
    InstallGetUserDataPath(userData, MAX_PATH);
    ErrSetDumpFolder(userData);
    OsSetLogFolder(userData);
    if (Flag(PARAM_FLAG_LOG) && userData[0]) {
        char16_t name[64], path[MAX_PATH];
        StrPrintf(name, 64, u"%s.log", ProductGetShortName());
        PathCombine(path, userData, name, MAX_PATH);
        s_logFile = LogFileOpen(path);
    }
    if (Flag(PARAM_FLAG_EXIT)) {
        LogMsgAnsi(LOG_TYPE_DEBUG, "Main: exit requested");
        IoRequestExit();
        return;
    }
    if (Flag(PARAM_FLAG_DIAG)) {
        char16_t path[MAX_PATH];
        PathCombine(path, userData, u"NetworkDiag.log", MAX_PATH);
        DiagRun(path);
        IoRequestExit();
        return;
    }
    if (!MainInstCheck()) {
        IoRequestExit();
        return;
    }
    // The authentication server named by `authsrv` is taken by GcApiInitialize.
    // The archive holds the local preferences too, so it opens even when there is no
    // file server to bring it up to date from.
    s_downloads = FileServersNamed();
    DownloadEnable(s_downloads);
    s_archiveOpen = true;
    if (!DownloadOpenArchive()) {
        IoRequestExit();
        return;
    }
    MainReadPassword();
    static const PrefOwnerOps s_prefOps = {UiPrefGetMapping, MainAccountRegion, GcApiSetAuthData,
                                           CharCliSendPrefData};
    PrefSetOwnerOps(&s_prefOps);
    PrefInitialize();
    LoginRecord record;
    MainCliGetLoginParams(&record);
    LogMsg(LOG_TYPE_DEBUG, u"Main: character '%s'", record.securityCharacterName);
    EvtSetStartRedaction(MainRedactEvent);
    std::signal(SIGINT, MainOnSignal);
    std::signal(SIGTERM, MainOnSignal);
    // The context's scheduler is an idle procedure: registering it starts the frame.
    EvtCreateContext(MainOnContextCreate, sizeof(record), &record, nullptr);
}

void MainShutdown() {
    if (s_archiveOpen) {
        s_archiveOpen = false;
        DownloadShutdown();
    }
    if (s_logQueue)
        LogQueueDestroy(s_logQueue);
    s_logQueue = nullptr;
    if (s_logFile)
        LogFileClose(s_logFile);
    s_logFile = 0;
    if (Flag(PARAM_FLAG_MCE))
        OsLaunchMediaCenter();
    // No install program is ever deferred here: installing never needs a restart.
}

}  // namespace

int main(int argc, char** argv) {
    // Started by a crashed copy of the program to show its crash dialog.
    if (argc > 1 && !strcmp(argv[1], ERR_DIALOG_SWITCH))
        return ErrDialogMain(argc, argv);
    MainStartup();
    IoRun();
    MainShutdown();
    return 0;
}
