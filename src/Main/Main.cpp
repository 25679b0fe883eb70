// The client program's entry point: start the client, run the process frame until
// something asks it to exit, shut the client down. The frame itself is torn down at
// process exit. Linux timers already have millisecond resolution and offer no
// period setting to raise, so the entry has no timer-resolution step.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Base/Os/Exe/ErrDump/EdError.h"
#include "Base/Os/Exe/ExeIo.h"
#include "Base/Os/Install/Install.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Product.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Log.h"
#include "Const/ConstApi.h"
#include "Base/Services/Settings.h"
#include "Download/DnApi.h"
#include "Download/DnArchive.h"
#include "Download/DnCrashDlg.h"
#include "Download/DnTrack.h"
#include "Engine/Event/EvtDispatch.h"
#include "Engine/Event/EvtIds.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Gr/GrDev.h"
#include "Base/Rtl/Handle.h"

namespace {

// ---- Start-up and shutdown of what exists so far ----------------------------------------
// The client start-up proper (installation check, preferences, login) comes with the
// client layer. Until then the program starts the base layer, opens the data archive and
// runs a live event context whose create handler brings the start-up content up to date
// when the deployment names file servers (the splash window, or headless under
// -nopatchui or without a display) and then ends; with no file servers named it reports
// the frame running and opens the game window when there is a display (else quits), so
// that start-up, the scheduler's passes, the context's end and teardown are exercised
// end to end. The game window runs the frame system's update and render ticks and shows
// its root frame (the interface's own frames come with the client layer).

uint32_t s_logFile;
bool s_noPatchUi, s_image, s_downloads, s_archiveOpen;
uint32_t s_lastStatus = ~0u;

// Whether the deployment names file servers to download from.
bool FileServersNamed() {
    char16_t value[256];
    return SettingsGetString(SETTINGS_SECTION_SERVERS, u"FileServer", 0, value, 256) ||
           SettingsGetString(SETTINGS_SECTION_SERVERS, u"DnsBase", 0, value, 256);
}

void MainGameMayStart() {
    LogMsgAnsi(LOG_TYPE_DEBUG, "Download complete, the game may start");
    DownloadCloseSplash();
    EvtContextQuit();
}

// The headless flow, one poll per pass (10 ms).
void MainHeadlessUpdate(const EvtMsgHdr*, const void*) {
    const uint32_t state = DownloadPollPatch();
    switch (state) {
    case DOWNLOAD_PATCH_PATCHED:
        LogMsgAnsi(LOG_TYPE_DEBUG, "Executable patched, shutting down.");
        EvtContextQuit();
        return;
    case DOWNLOAD_PATCH_FAILED:
        LogMsgAnsi(LOG_TYPE_ERROR, "Download failed, shutting down.");
        EvtContextQuit();
        return;
    case DOWNLOAD_PATCH_READY: MainGameMayStart(); return;
    default: break;
    }
    uint32_t status = 0, percent = 0, phase, bytes, rate, filesLeft = 0;
    DownloadUpdate(&status, &percent, &phase, &bytes, &rate, &filesLeft);
    if (status == s_lastStatus && percent != 100)
        return;
    s_lastStatus = status;
    if (state == DOWNLOAD_PATCH_PROGRAM)
        LogMsgAnsi(LOG_TYPE_DEBUG, "Download executable progress: %u%%", percent);
    else if (filesLeft != ~0u)
        LogMsgAnsi(LOG_TYPE_DEBUG, "Download manifest progress: %u files remaining (%u%%)", filesLeft, percent);
    else  // the file table has not loaded yet: no count to give
        LogMsgAnsi(LOG_TYPE_DEBUG, "Download manifest progress: %s (%u%%)",
                   phase == TRACK_PHASE_CONNECTING ? "connecting" : "counting files", percent);
}

// The frame system ends with the context, before the event layer lets the device go.
void MainQuitHandler(const EvtMsgHdr*, const void*) {
    FrameShutdownTicks();
}

void MainCreateHandler(const EvtMsgHdr*, const void*) {
    LogMsgAnsi(LOG_TYPE_DEBUG, "Process frame running");
    if (s_downloads) {
        if (s_noPatchUi || !getenv("DISPLAY")) {
            DownloadBeginHeadless(s_image, 0);
            DownloadTrackProgress(false, false);
            LogMsgAnsi(LOG_TYPE_DEBUG, "Download progress: connecting");
            EvtSetFrameRateLimit(100);
            EvtRegisterHandler(EVENT_UPDATE, MainHeadlessUpdate, 0);
            return;
        }
        if (DownloadBeginWithSplash(false, s_image, false, s_image, 0))
            MainGameMayStart();
        else
            EvtContextQuit();
        return;
    }
    EvtSetFrameRateLimit(60);
    // With a display the game window opens on the default interface and the run lasts
    // until it is closed (the window's end posts the quit message). Without one the
    // device is refused and the run ends at once. The last context to end asks the
    // frame to exit.
    if (HGrDevice device = GrDeviceCreate(GR_INTERFACE_DEFAULT, 0, nullptr)) {
        GrDeviceSetMode(device, GR_MODE_WINDOWED);
        FrameStartup(device);
        HandleClose(device);
        EvtRegisterHandler(EVENT_QUIT, MainQuitHandler, 0);
        return;
    }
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

// Everything the program writes (its log, crash reports) goes to the per-user data
// folder, whatever folder the program was started from; the folder is created here.
void MainUseUserDataFolder(char16_t* folder, uint32_t chars) {
    InstallGetUserDataPath(folder, chars);
    ErrSetDumpFolder(folder);
    OsSetLogFolder(folder);
}

bool Switch(const char* arg, const char* name) {
    return (arg[0] == '-' || arg[0] == '/') && !strcmp(arg + 1, name);
}

void MainStartupBase(int argc, char** argv) {
    // Relative paths (the data archive beside the program) are the program's own.
    OsSetCurrentDirToProgram();
    // The crash dialog speaks the language the embedded texts are shown in.
    for (uint32_t i = 0; i < ERR_DIALOG_TEXTS; ++i)
        ErrSetDialogText(i, ConstTxtEmbGet(TEXTEMB_CRASH_DIALOG_FIRST + i));
    bool log = false;
    for (int i = 1; i < argc; ++i) {
        log |= Switch(argv[i], "log");
        s_noPatchUi |= Switch(argv[i], "nopatchui");
        s_image |= Switch(argv[i], "image");
    }
    MainInstallTexts();
    char16_t userData[MAX_PATH];
    MainUseUserDataFolder(userData, MAX_PATH);
    if (log && userData[0]) {
        char16_t name[64], path[MAX_PATH];
        StrPrintf(name, 64, u"%s.log", ProductGetShortName());
        PathCombine(path, userData, name, MAX_PATH);
        s_logFile = LogFileOpen(path);
    }
    s_downloads = FileServersNamed();
    DownloadEnable(s_downloads);
    if (s_downloads) {
        s_archiveOpen = true;
        if (!DownloadOpenArchive()) {
            IoRequestExit();
            return;
        }
    }
    // The context's scheduler is an idle procedure: registering it starts the frame.
    EvtCreateContext(MainCreateHandler, 0, nullptr, nullptr);
}

void MainShutdownBase() {
    if (s_archiveOpen)
        DownloadShutdown();
    if (s_logFile)
        LogFileClose(s_logFile);
    s_logFile = 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Started by a crashed copy of the program to show its crash dialog.
    if (argc > 1 && !strcmp(argv[1], ERR_DIALOG_SWITCH))
        return ErrDialogMain(argc, argv);
    MainStartupBase(argc, argv);
    IoRun();
    MainShutdownBase();
    return 0;
}
