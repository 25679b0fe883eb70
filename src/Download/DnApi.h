// The download flow: the only door to the file client for the game's modules. Modules
// ask for files by base id with DOWNLOAD_FLAG_* flags; the flags choose the file
// client's priority, batching collects requests while a download mode is set,
// cancelable requests are remembered so that they can be cancelled, suspended and
// issued again, and callbacks run when the downloads go idle. The module also owns
// the start-up flows that bring the program file and the start-up manifest up to date
// before the game starts (with the splash or setup window, or headless) and the
// shut-down of the download subsystem.
// Policies:
// - Requests and polls run on the interactive thread.
// - A program file runs only when its replacement accepts it (signed); a refusal ends
//   the start-up flows in their failure state.
#pragma once

#include <cstdint>

inline constexpr uint32_t DOWNLOAD_FLAG_CANCELABLE = 1;
inline constexpr uint32_t DOWNLOAD_FLAG_END_HOLD = 2;
inline constexpr uint32_t DOWNLOAD_FLAG_NO_DEPENDS = 4;
inline constexpr uint32_t DOWNLOAD_FLAG_LOW_PRIORITY = 8;
inline constexpr uint32_t DOWNLOAD_FLAG_HIGH_PRIORITY = 0x10;
inline constexpr uint32_t DOWNLOAD_FLAG_ALL_FILES = 0x20;
inline constexpr uint32_t DOWNLOAD_FLAG_CANCELABLE_EXTRA = 0x10000;

// The result of a refused request.
inline constexpr uint32_t DOWNLOAD_REFUSED = 0xFFFFFFFF;

// Patch states of the headless flow.
inline constexpr uint32_t DOWNLOAD_PATCH_MANIFEST = 0;
inline constexpr uint32_t DOWNLOAD_PATCH_PROGRAM = 1;
inline constexpr uint32_t DOWNLOAD_PATCH_CONTENT = 2;
inline constexpr uint32_t DOWNLOAD_PATCH_PATCHED = 3;
inline constexpr uint32_t DOWNLOAD_PATCH_READY = 4;
inline constexpr uint32_t DOWNLOAD_PATCH_FAILED = 5;

// A callback of DownloadWhenIdle.
using DownloadIdleProc = uint32_t (*)();

// ---- Requests -----------------------------------------------------------------------

// The file-client request id, DOWNLOAD_REFUSED, or 0 when nothing was asked; in a
// batching mode the flags themselves.
uint32_t DownloadRequestFiles(uint32_t count, const uint32_t* ids, uint32_t flags);
// Passes a request to the file client (also used to issue it again).
uint32_t DownloadIssue(uint32_t count, const uint32_t* ids, uint32_t flags);
// Passes the pending batch on.
void DownloadFlushPending();
// Downloading is enabled from start-up on unless the start-up turns it off.
void DownloadEnable(bool enable);
bool DownloadIsEnabled();
// Mode 0 issues at once; 1..4 batch requests and set the store's options.
void DownloadSetMode(uint32_t mode);
// Cancels the remembered requests (on) or issues them again (off).
void DownloadSuspend(bool on);
void DownloadCancelRequests();
// Cancels the extra requests and asks for the background manifests again.
void DownloadRestartExtras();
void DownloadRestartExtrasFirst();
// Calls procedure now when nothing is outstanding (its result is returned), else once
// when the downloads go idle (afterFinish: once they are complete); 0 when queued.
uint32_t DownloadWhenIdle(DownloadIdleProc procedure, bool afterFinish);
void DownloadForgetCallback(DownloadIdleProc procedure);
bool DownloadIsBusy();
bool DownloadIsLoadingScreenActive();
void DownloadFlushStore();
void DownloadFlushArchive();

// ---- Progress -----------------------------------------------------------------------

void DownloadTrackProgress(bool hold, bool loadingScreen);
void DownloadStopTracking();
// One poll with every output (may be null: none).
void DownloadUpdate(uint32_t* status, uint32_t* percent, uint32_t* phase, uint32_t* bytes, uint32_t* rate,
                    uint32_t* filesLeft);
// One poll giving only the bytes received since tracking began.
void DownloadGetTrackedBytes(uint32_t* bytes);

// ---- Start-up and shut-down ---------------------------------------------------------

// The splash or setup flow; true when the game may start. patchArgument (the image
// flag) goes to the replacement program.
bool DownloadBeginWithSplash(bool setupMode, bool image, bool discInstall, bool patchArgument, uint32_t fullNames);
// The headless flow: starts it; DownloadPollPatch then advances it.
void DownloadBeginHeadless(bool image, uint32_t fullNames);
// One step of the headless flow; its patch state (DOWNLOAD_PATCH_*).
uint32_t DownloadPollPatch();
void DownloadCloseSplash();
void DownloadShutdown();
