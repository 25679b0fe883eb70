// The download flow.
#include "Download/DnApi.h"

#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ExeIo.h"
#include "Base/Os/OsAnsi.h"
#include "Base/Os/OsPath.h"
#include "Base/Os/OsTime.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Product.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Const/ConstApi.h"
#include "Download/DnArchive.h"
#include "Download/DnInstall.h"
#include "Download/DnSplash.h"
#include "Download/DnTrack.h"
#include "Net/FileCli/FcArchive.h"

namespace {

// Keeps its own copy of the ids and flags so that the request can be sent again after a
// suspension. DOWNLOAD_REFUSED as the id means the file client does not have it at present.
struct DownloadRequestRec {
    TArray<uint32_t> ids{64};
    uint32_t flags = 0;
    uint32_t requestId = DOWNLOAD_REFUSED;
};
using RequestList = TArray<DownloadRequestRec*>;

constexpr uint32_t SPLASH_PASS_MS = 10;
// Manifest numbers as ConstManifestGet takes them.
constexpr uint32_t MANIFEST_STARTUP = 0, MANIFEST_EXTRA = 1, MANIFEST_EXTRA_LOW = 2;

bool s_disabled = false;
// Set whenever files are requested and cleared only by a poll that finds every file in, so without
// DownloadUpdate or DownloadGetTrackedBytes it stays set.
bool s_busy = false;
bool s_suspended = false;
// Tells DownloadShutdown whether there is a file client to stop.
bool s_started = false;
// Any mode but 0 gathers requests in s_pending instead of sending them at once.
uint32_t s_mode = 0;
// Everything gathered here shares the one flags word in s_pendingFlags.
TArray<uint32_t> s_pending{64};
uint32_t s_pendingFlags = 0;
// Both lists own their records; FreeList, CancelList and SuspendList delete them.
RequestList s_cancelable;
RequestList s_extra;
TArray<DownloadIdleProc> s_idleProcs;
TArray<DownloadIdleProc> s_finishProcs;
// The step of the headless flow, moved on by DownloadPollPatch. It starts as ready, so a program
// that never begins that flow has nothing to wait for.
uint32_t s_patchState = DOWNLOAD_PATCH_READY;
uint32_t s_patchRequest = 0;
bool s_headlessImage = false;
bool s_setupMode = false;
// Filled by DownloadSplashRun; the headless flow asks for the default folder itself.
char16_t s_installFolder[MAX_PATH] = {};
CDnStartWindow* s_window = nullptr;

// Forgets the records but does not cancel their requests; CancelList does both.
void FreeList(RequestList* list) {
    for (DownloadRequestRec* rec : *list)
        delete rec;
    list->SetCount(list->Alloc(), 0);
}

// Records only requests that may be cancelled; others can be neither cancelled nor suspended
// later. The extra flag wins when both are set. The ids are copied because the caller's array may
// be s_pending, which is emptied right after.
void Remember(uint32_t count, const uint32_t* ids, uint32_t flags, uint32_t requestId) {
    RequestList* list = flags & DOWNLOAD_FLAG_CANCELABLE_EXTRA ? &s_extra
                        : flags & DOWNLOAD_FLAG_CANCELABLE     ? &s_cancelable
                                                               : nullptr;
    if (!list)
        return;
    auto* rec = new DownloadRequestRec;
    rec->ids.SetCount(count, count);
    for (uint32_t i = 0; i < count; ++i)
        rec->ids[i] = ids[i];
    rec->flags = flags;
    rec->requestId = requestId;
    list->Append(rec);
}

// States below FILECLI_STATE_DONE are still under way and those above it are failures. The refused
// id is ruled out first, so it never reaches the file client.
bool Unfinished(const DownloadRequestRec* rec) {
    return rec->requestId != DOWNLOAD_REFUSED && FcApiGetRequestState(rec->requestId) < FILECLI_STATE_DONE;
}

// Cancels before freeing, since the record holds the request id needed for it.
void CancelList(RequestList* list) {
    for (DownloadRequestRec* rec : *list)
        if (Unfinished(rec))
            FcApiCancelRequest(rec->requestId);
    FreeList(list);
}

// Suspending keeps every record that is still wanted, cancelled in the file client.
void SuspendList(RequestList* list) {
    // The kept records are moved to the front of the same list. The write position never passes
    // the read position, so no record is overwritten before it is looked at.
    uint32_t kept = 0;
    for (DownloadRequestRec* rec : *list) {
        // Refused records were never sent and are still wanted. Finished or failed ones are
        // dropped.
        if (rec->requestId == DOWNLOAD_REFUSED || Unfinished(rec)) {
            if (rec->requestId != DOWNLOAD_REFUSED)
                FcApiCancelRequest(rec->requestId);
            (*list)[kept++] = rec;
        } else {
            delete rec;
        }
    }
    list->SetCount(list->Alloc(), kept);
}

// Uses DownloadIssue directly, because DownloadRequestFiles would add a second record for the same
// files. The suspended flag must be cleared first, or each request is refused again.
void ReissueList(RequestList* list) {
    for (DownloadRequestRec* rec : *list)
        rec->requestId = DownloadIssue(rec->ids.Count(), rec->ids.Ptr(), rec->flags);
}

// Calls and removes the procedures from the end of the list.
void RunProcs(TArray<DownloadIdleProc>* procs) {
    // Each procedure is taken off before it runs, so it can register itself or another without
    // being lost or run twice. One added to this list meanwhile runs in the same loop. Procedures
    // added as A, B, C run as C, B, A.
    while (procs->Count()) {
        DownloadIdleProc proc = (*procs)[procs->Count() - 1];
        procs->SetCount(procs->Alloc(), procs->Count() - 1);
        proc();
    }
}

// The remaining procedures keep their order.
void RemoveProc(TArray<DownloadIdleProc>* procs, DownloadIdleProc proc) {
    uint32_t kept = 0;
    for (DownloadIdleProc p : *procs)
        if (p != proc)
            (*procs)[kept++] = p;
    procs->SetCount(procs->Alloc(), kept);
}

bool Contains(const TArray<DownloadIdleProc>& procs, DownloadIdleProc proc) {
    for (DownloadIdleProc p : procs)
        if (p == proc)
            return true;
    return false;
}

// Goes through DownloadRequestFiles, so the manifest's files may be gathered first and are
// recorded according to the flags.
uint32_t RequestManifest(uint32_t manifest, uint32_t flags) {
    uint32_t count = 0;
    const uint32_t* ids = ConstManifestGet(manifest, &count);
    return DownloadRequestFiles(count, ids, flags);
}

// The state of a start-up request; read again when the progress already reports the
// end while the request does not yet.
uint32_t RequestState(uint32_t request) {
    FcArchiveFlush();
    uint32_t state = FcApiGetRequestState(request);
    FcProgress progress{};
    if (state < FILECLI_STATE_DONE && FcApiGetProgress(&progress) >= FILECLI_STATE_DONE)
        state = FcApiGetRequestState(request);
    return state;
}

// Reads the state twice for the same reason as RequestState; the second read also refreshes the
// program id.
uint32_t ManifestState(uint32_t* programId) {
    FcArchiveFlush();
    uint32_t state = FcApiGetManifestState(programId);
    FcProgress progress{};
    if (state < FILECLI_STATE_DONE && FcApiGetProgress(&progress) >= FILECLI_STATE_DONE)
        state = FcApiGetManifestState(programId);
    return state;
}

// 2 is the value DownloadIssue uses for high priority.
uint32_t StartupManifestFlags(bool image) {
    return image ? 2 | FCREQ_ALL_FILES : 2;
}

// Starts the file client for a start-up flow.
bool BeginFlow(uint32_t fullNames) {
    // Returns false without touching the file client when downloads are disabled; each caller then
    // treats the program as ready.
    ASSERT(!PropIsDefault());
    ASSERT(PropIsInteractive());
    if (!DownloadIsEnabled())
        return false;
    FcApiStart(DnArchiveGetStore(), DnArchiveGetSnapshotStore(), fullNames);
    s_started = true;
    // Requests gathered before the flow go out now, which is why the client has to be started
    // first.
    DownloadFlushPending();
    DownloadSetMode(0);
    FcApiSetOptions(1);
    return true;
}

// The program file's bytes from the archive; false when it is not there.
bool ReadProgramFile(uint32_t programId, TArray<uint8_t>* bytes) {
    uint32_t error = 0;
    HFile file = FileOpenById(programId, FILE_OPEN_READ, &error);
    if (!file) {
        LogMsgAnsi(LOG_TYPE_ERROR, "Program file %#x missing (%u)", programId, error);
        return false;
    }
    uint32_t count = 0;
    const void* data = FileLock(file, &count);
    // The bytes are copied so that the file can be unlocked and closed before the program is
    // installed. An empty file gives an empty array and still counts as read.
    bytes->SetCount(count, count);
    if (count)
        MemCopy(bytes->Ptr(), data, count);
    FileUnlock(file, data);
    HandleClose(file);
    return true;
}

void ProgramTarget(const char16_t* folder, char16_t* target) {
    PathCombine(target, folder, ProductGetShortName(), MAX_PATH);
}

// Installs (setup mode) or starts the replacement of the program; non-zero when the
// program must stop for the replacement (or the install succeeded).
uint32_t DownloadApplyProgramFile(uint32_t programId, bool argument) {
    // An unreadable program file gives 0, the same as a failed install or patch.
    TArray<uint8_t> bytes;
    if (!ReadProgramFile(programId, &bytes))
        return 0;
    char16_t target[MAX_PATH];
    ProgramTarget(s_installFolder, target);
    const DnInstallOps* ops = DnInstallGetOps();
    if (s_setupMode)
        return ops->installProgram(bytes.Ptr(), bytes.Count(), target, argument) ? 1 : 0;
    return ops->patchApply(bytes.Ptr(), bytes.Count(), target, argument) ? 1 : 0;
}

bool DnHeadlessApplyProgramFile(uint32_t programId) {
    TArray<uint8_t> bytes;
    if (!ReadProgramFile(programId, &bytes))
        return false;
    // s_installFolder is not filled in this flow, so the target is built from the default folder.
    char16_t folder[MAX_PATH], target[MAX_PATH];
    DnInstallGetOps()->getDefaultFolder(folder, MAX_PATH);
    ProgramTarget(folder, target);
    return DnInstallGetOps()->patchApply(bytes.Ptr(), bytes.Count(), target, s_headlessImage);
}

// Whether the program file can be replaced: a file beside it can be made. False only
// when writing is refused to a user without administrator rights.
bool CanReplaceProgram() {
    char16_t exe[MAX_PATH], probe[MAX_PATH];
    PathGetExePath(exe, MAX_PATH);
    // Tries .tmp first and then .000 to .999, moving on when a name can't be opened. The probe
    // file is deleted at once.
    for (uint32_t i = 0; i <= 1000; ++i) {
        char16_t extension[16];
        if (i == 0)
            StrCopy(extension, u".tmp", 16);
        else
            StrPrintf(extension, 16, u".%03u", i - 1);
        PathSetExtension(probe, exe, extension, MAX_PATH);
        uint32_t error = 0;
        if (ExeFilePlain* file = ExeFileOpen(probe, FILE_OPEN_WRITE, &error)) {
            ExeFileClose(file);
            OsFileAllowEveryone(probe);
            PathDeleteFile(probe);
            return true;
        }
        // Being refused access without administrator rights settles the answer, so no more names
        // are tried.
        if (error == FILE_ERR_ACCESS && !DnInstallGetOps()->isAdmin())
            return false;
    }
    // No name could be opened, but not for want of rights, so the replacement is still allowed to
    // go ahead.
    return true;
}

// The null pointer makes the start-up loop create a new window on its next pass.
void CloseWindow() {
    DnSplashDestroy(s_window);
    s_window = nullptr;
}

// The start-up loop of the splash and setup windows; true when the game may start.
bool DownloadSplashRun(bool setupMode, bool image, bool discInstall, bool patchArgument) {
    const DnInstallOps* ops = DnInstallGetOps();
    // With a snapshot store the flow never runs as a setup. This comes before the administrator
    // test, which then does not apply.
    if (DnArchiveGetSnapshotStore())
        setupMode = false;
    else if (setupMode && !ops->isAdmin())
        return false;
    // Stored after the adjustment above, as DownloadApplyProgramFile chooses between install and
    // patch by it.
    s_setupMode = setupMode;
    ops->getDefaultFolder(s_installFolder, MAX_PATH);
    char shown[4 * MAX_PATH];
    if (OsPathToSystem(s_installFolder, shown, sizeof shown))
        LogMsgAnsi(LOG_TYPE_DEBUG, "Install folder: %s", shown);
    // Steps: 0 waits for the manifest, 1 fetches the program file, 2 waits to apply it, 3 runs the
    // disc install, 4 fetches the start-up files, 5 is complete and 6 has failed. The state starts
    // as a value that no pass may leave in place.
    uint32_t step = 0, state = ~0u, programId = 0, request = 0;
    bool requested = false;
    for (;;) {
        switch (step) {
        case 0:
            state = ManifestState(&programId);
            if (state > FILECLI_STATE_DONE) {
                step = 6;
            } else if (state == FILECLI_STATE_DONE) {
                const bool same = programId == ConstManifestGetCheckValue();
                // Tested before the download, so that a user who can't replace the program does
                // not fetch it for nothing.
                if (!same && !CanReplaceProgram())
                    return false;
                // A setup fetches the program file even when the ids match, since it has to
                // install it.
                step = !setupMode && same ? 3 : 1;
            }
            break;
        case 1:
            // The loop comes by every few milliseconds, and the flag keeps it from sending the
            // request again on each pass.
            if (!requested) {
                request = FcApiRequestProgramFile();
                requested = true;
            }
            state = RequestState(request);
            if (state > FILECLI_STATE_DONE)
                step = 6;
            else if (state == FILECLI_STATE_DONE)
                step = 2;
            break;
        default: break;
        }
        // Steps 3 and 4 stand outside the switch so that a matching manifest leads to the start-up
        // request in the same pass.
        if (step == 3) {
            if (discInstall || setupMode) {
                // The splash is taken down for the disc install and created again further below.
                CloseWindow();
                if (!DnDiscInstall())
                    return false;
            }
            step = 4;
            // Cleared so that step 4 sends its own request.
            requested = false;
        }
        if (step == 4) {
            if (!requested) {
                uint32_t count = 0;
                const uint32_t* ids = ConstManifestGet(MANIFEST_STARTUP, &count);
                // Sent straight to the file client and not recorded, so DownloadCancelRequests
                // can't stop it. For the same reason the busy flag is set by hand.
                request = FcApiRequestFiles(ids, count, StartupManifestFlags(image));
                s_busy = true;
                requested = true;
            }
            state = RequestState(request);
            if (state > FILECLI_STATE_DONE)
                step = 6;
            else if (state == FILECLI_STATE_DONE)
                step = 5;
        }
        // Made only once the first state is known, and again after the disc install closed it.
        if (!s_window) {
            s_window = DnSplashCreate(setupMode, s_installFolder);
            if (!s_window)
                return false;
        }
        ASSERT(state != ~0u);
        FcProgress progress{};
        FcApiGetProgress(&progress);
        // Step 6 has no way out of the loop but this one: the window keeps showing the failure
        // until Update returns false.
        if (!s_window->Update(step == 6 ? FILECLI_STATE_CONNECT_FAILURE : state, progress)) {
            CloseWindow();
            return false;
        }
        if (step == 2 && s_window->ReadyForPatch()) {
            // Outside setup this ends the start whether the patch succeeded or not. In setup,
            // success ends it too, while a failure stays in the loop to be shown.
            if (DownloadApplyProgramFile(programId, patchArgument) || !setupMode)
                return false;
            s_window->ShowInstallFailure();
            step = 6;
        }
        if (step == 5) {
            OsDialogRedraw(s_window);
            // An image run only fetches the files, so the game does not start even when all are
            // in. The window is left open for DownloadCloseSplash.
            return !image;
        }
        IoSleep(SPLASH_PASS_MS);
    }
}

}  // namespace

// Sends a request without recording it; callers do that with Remember. Low priority is allowed
// only for cancelable requests, and not while a loading screen is being tracked.
uint32_t DownloadIssue(uint32_t count, const uint32_t* ids, uint32_t flags) {
    ASSERT(count && DownloadIsEnabled());
    ASSERT(!(flags & DOWNLOAD_FLAG_LOW_PRIORITY) ||
           (flags & (DOWNLOAD_FLAG_CANCELABLE | DOWNLOAD_FLAG_CANCELABLE_EXTRA)));
    ASSERT(!(flags & DOWNLOAD_FLAG_LOW_PRIORITY) || !ITrackIsLoadingScreenActive());
    // The refusal is not final: Remember keeps the record, and DownloadSuspend(false) sends it.
    if (s_suspended && (flags & (DOWNLOAD_FLAG_CANCELABLE | DOWNLOAD_FLAG_CANCELABLE_EXTRA)))
        return DOWNLOAD_REFUSED;
    // 2 is high, 1 normal and 0 low; high wins when both flags are set.
    uint32_t clientFlags = flags & DOWNLOAD_FLAG_HIGH_PRIORITY  ? 2
                           : flags & DOWNLOAD_FLAG_LOW_PRIORITY ? 0
                                                                : 1;
    if (flags & DOWNLOAD_FLAG_NO_DEPENDS)
        clientFlags |= FCREQ_NO_DEPENDS;
    if (flags & DOWNLOAD_FLAG_ALL_FILES)
        clientFlags |= FCREQ_ALL_FILES;
    const uint32_t request = FcApiRequestFiles(ids, count, clientFlags);
    s_busy = true;
    return request;
}

// The result is a request id only in mode 0. It is 0 when there is nothing to do or downloads are
// disabled, and in other modes it is just the flags, because no request exists yet.
uint32_t DownloadRequestFiles(uint32_t count, const uint32_t* ids, uint32_t flags) {
    if (!count || !DownloadIsEnabled())
        return 0;
    // A batch has one flags word, so other flags send off the old batch first. In mode 1, three
    // files and then two more with equal flags become one request of five.
    if (s_pending.Count() && (!s_mode || flags != s_pendingFlags))
        DownloadFlushPending();
    if (s_mode) {
        const uint32_t at = s_pending.Count();
        s_pending.SetCount(at + count, at + count);
        for (uint32_t i = 0; i < count; ++i)
            s_pending[at + i] = ids[i];
        s_pendingFlags = flags;
        return flags;
    }
    // Recorded before the hold ends, and even if the request was refused.
    const uint32_t request = DownloadIssue(count, ids, flags);
    Remember(count, ids, flags, request);
    if (flags & DOWNLOAD_FLAG_END_HOLD)
        ITrackEndHold();
    return request;
}

// Most public functions call this first, so that they act on gathered requests too. The batch is
// emptied only after it has been issued and recorded, since both steps read from it.
void DownloadFlushPending() {
    if (!s_pending.Count())
        return;
    const uint32_t flags = s_pendingFlags;
    const uint32_t request = DownloadIssue(s_pending.Count(), s_pending.Ptr(), flags);
    Remember(s_pending.Count(), s_pending.Ptr(), flags, request);
    s_pending.SetCount(s_pending.Alloc(), 0);
    if (flags & DOWNLOAD_FLAG_END_HOLD)
        ITrackEndHold();
}

// Disabling drops the records without cancelling what the file client already has.
void DownloadEnable(bool enable) {
    s_disabled = !enable;
    if (!enable) {
        FreeList(&s_cancelable);
        FreeList(&s_extra);
    }
}

bool DownloadIsEnabled() {
    return !s_disabled;
}

void DownloadSetMode(uint32_t mode) {
    // What was gathered under the old mode goes out before the options change.
    DownloadFlushPending();
    uint32_t options;
    switch (mode) {
    case 0:
    // Mode 3 has the same options as mode 0 but still gathers requests, as only mode 0 sends them
    // at once.
    case 3: options = 1; break;
    case 1:
    case 2: options = FCOPT_DEFER_EXPANSION | 2; break;
    case 4: options = FCOPT_THROTTLED | FCOPT_DEFER_EXPANSION | 2; break;
    default: FATAL_SWITCH(mode);
    }
    s_mode = mode;
    FcApiSetOptions(options);
}

void DownloadSuspend(bool on) {
    // A gathered batch must be recorded first, so that it is suspended or sent again with the
    // rest.
    DownloadFlushPending();
    if (on) {
        SuspendList(&s_cancelable);
        SuspendList(&s_extra);
        s_suspended = true;
        return;
    }
    // Cleared before the lists are sent again, because DownloadIssue checks it.
    s_suspended = false;
    ReissueList(&s_cancelable);
    ReissueList(&s_extra);
}

// Requests without a cancelable flag are not in these lists and carry on.
void DownloadCancelRequests() {
    DownloadFlushPending();
    CancelList(&s_cancelable);
    CancelList(&s_extra);
}

// Cancels the extras under way and asks for both extra manifests again, the second at low
// priority. The flags differ, so they are never joined into one batch.
void DownloadRestartExtras() {
    DownloadFlushPending();
    CancelList(&s_extra);
    RequestManifest(MANIFEST_EXTRA, DOWNLOAD_FLAG_CANCELABLE_EXTRA);
    RequestManifest(MANIFEST_EXTRA_LOW, DOWNLOAD_FLAG_CANCELABLE_EXTRA | DOWNLOAD_FLAG_LOW_PRIORITY);
}

void DownloadRestartExtrasFirst() {
    DownloadFlushPending();
    CancelList(&s_extra);
    // Without flags the request has normal priority and is not recorded, so later cancelling or
    // suspending leaves it alone.
    RequestManifest(MANIFEST_EXTRA, 0);
}

// When nothing is under way the procedure runs at once and its result is returned. Otherwise it is
// queued, once however often it is given, and 0 is returned. With afterFinish it also waits for
// the file client to report that it is done, not just for the file counts to match.
uint32_t DownloadWhenIdle(DownloadIdleProc procedure, bool afterFinish) {
    DownloadFlushPending();
    if (!s_busy)
        return procedure();
    TArray<DownloadIdleProc>* procs = afterFinish ? &s_finishProcs : &s_idleProcs;
    if (!Contains(*procs, procedure))
        procs->Append(procedure);
    return 0;
}

// The caller need not know which list holds the procedure.
void DownloadForgetCallback(DownloadIdleProc procedure) {
    RemoveProc(&s_idleProcs, procedure);
    RemoveProc(&s_finishProcs, procedure);
}

// The answer is as fresh as the last poll, but a batch sent here already counts as busy.
bool DownloadIsBusy() {
    DownloadFlushPending();
    return s_busy;
}

bool DownloadIsLoadingScreenActive() {
    DownloadFlushPending();
    return ITrackIsLoadingScreenActive();
}

void DownloadFlushStore() {
    DownloadFlushPending();
    FcArchiveFlush();
}

void DownloadFlushArchive() {
    ASSERT(PropIsInteractive());
    DownloadFlushPending();
    FcArchiveFlush();
}

void DownloadTrackProgress(bool hold, bool loadingScreen) {
    DownloadFlushPending();
    ITrackStart(hold, loadingScreen);
}

void DownloadStopTracking() {
    DownloadFlushPending();
    ITrackStop();
}

namespace {

// After a poll: idle and finish callbacks once every file is in.
void AfterPoll(uint32_t state, const FcProgress& progress) {
    // Equal counts mean that no file is outstanding, which can come before the state reaches done.
    if (progress.downloadIndex != progress.totalFileCount)
        return;
    // Cleared before the procedures run, so that a new request made by one of them marks the flow
    // busy again.
    s_busy = false;
    RunProcs(&s_idleProcs);
    if (state != FILECLI_STATE_DONE)
        return;
    // While suspended, the records are what DownloadSuspend(false) sends again, so they must
    // survive.
    if (!s_suspended) {
        FreeList(&s_cancelable);
        FreeList(&s_extra);
    }
    // These run after the lists are freed, so that records of requests they make are kept.
    RunProcs(&s_finishProcs);
}

}  // namespace

void DownloadUpdate(uint32_t* status, uint32_t* percent, uint32_t* phase, uint32_t* bytes, uint32_t* rate,
                    uint32_t* filesLeft) {
    // The batch goes out before the progress is read, so its files are not mistaken for a finished
    // download.
    DownloadFlushPending();
    FcArchiveFlush();
    FcProgress progress{};
    const uint32_t state = FcApiGetProgress(&progress);
    uint32_t s, ph, b, r, f;
    ITrackReport(state, progress, status ? status : &s, percent, nullptr, phase ? phase : &ph, bytes ? bytes : &b,
                 rate ? rate : &r, filesLeft ? filesLeft : &f);
    AfterPoll(state, progress);
}

void DownloadGetTrackedBytes(uint32_t* bytes) {
    DownloadFlushPending();
    FcArchiveFlush();
    FcProgress progress{};
    const uint32_t state = FcApiGetProgress(&progress);
    ITrackGetBytes(state, progress, bytes);
    // This is a full poll as well, so it may run the idle and finish procedures.
    AfterPoll(state, progress);
}

// True means that the game may start, which also holds when downloads are disabled.
bool DownloadBeginWithSplash(bool setupMode, bool image, bool discInstall, bool patchArgument, uint32_t fullNames) {
    if (!BeginFlow(fullNames))
        return true;
    return DownloadSplashRun(setupMode, image, discInstall, patchArgument);
}

// Only sets up the flow; DownloadPollPatch does the work. When downloads are disabled the state is
// left alone.
void DownloadBeginHeadless(bool image, uint32_t fullNames) {
    if (!BeginFlow(fullNames))
        return;
    s_headlessImage = image;
    s_patchState = DOWNLOAD_PATCH_MANIFEST;
}

// Takes at most one step per call and never waits, so it has to be called until the state is
// ready, patched or failed.
uint32_t DownloadPollPatch() {
    switch (s_patchState) {
    case DOWNLOAD_PATCH_MANIFEST: {
        uint32_t programId = 0;
        if (ManifestState(&programId) < FILECLI_STATE_DONE)
            break;
        // Without a program id there is nothing to compare or fetch, so this counts as a failure.
        if (!programId) {
            s_patchState = DOWNLOAD_PATCH_FAILED;
        } else if (programId != ConstManifestGetCheckValue()) {
            // A different program is fetched first; the start-up files are only requested when the
            // id matches this build.
            s_patchRequest = FcApiRequestProgramFile();
            s_patchState = DOWNLOAD_PATCH_PROGRAM;
        } else {
            uint32_t count = 0;
            const uint32_t* ids = ConstManifestGet(MANIFEST_STARTUP, &count);
            s_patchRequest = FcApiRequestFiles(ids, count, StartupManifestFlags(s_headlessImage));
            s_busy = true;
            s_patchState = DOWNLOAD_PATCH_CONTENT;
        }
        break;
    }
    case DOWNLOAD_PATCH_PROGRAM: {
        const uint32_t state = RequestState(s_patchRequest);
        if (state <= FILECLI_STATE_CONNECTED)
            break;
        // Asked for again because the id is not kept between calls. The program is applied only if
        // its request is done; other outcomes fail without trying.
        uint32_t programId = 0;
        FcApiGetManifestState(&programId);
        // A program file that is not accepted (unsigned, badly signed) is a failure.
        s_patchState = state == FILECLI_STATE_DONE && DnHeadlessApplyProgramFile(programId)
                           ? DOWNLOAD_PATCH_PATCHED
                           : DOWNLOAD_PATCH_FAILED;
        break;
    }
    case DOWNLOAD_PATCH_CONTENT: {
        const uint32_t state = RequestState(s_patchRequest);
        // A state below done changes nothing, and the next call looks again.
        if (state > FILECLI_STATE_DONE)
            s_patchState = DOWNLOAD_PATCH_FAILED;
        else if (state == FILECLI_STATE_DONE)
            s_patchState = DOWNLOAD_PATCH_READY;
        break;
    }
    // Ready, patched and failed are final and are simply returned.
    default: break;
    }
    return s_patchState;
}

void DownloadCloseSplash() {
    CloseWindow();
}

// The file client is stopped before DnArchiveRelease, because BeginFlow gave it the archive's
// stores. Queued procedures are dropped without being called, and the state is reset so that a
// later flow can begin afresh.
void DownloadShutdown() {
    ASSERT(PropIsDefault());
    CloseWindow();
    if (s_started)
        FcApiShutdown();
    s_started = false;
    DnArchiveRelease();
    FreeList(&s_cancelable);
    FreeList(&s_extra);
    s_pending.SetCount(s_pending.Alloc(), 0);
    s_idleProcs.SetCount(s_idleProcs.Alloc(), 0);
    s_finishProcs.SetCount(s_finishProcs.Alloc(), 0);
    s_mode = 0;
    s_suspended = false;
    s_busy = false;
    s_patchState = DOWNLOAD_PATCH_READY;
}
