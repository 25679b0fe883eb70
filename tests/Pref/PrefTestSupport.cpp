/*
 * Drives the preference store from a fake clock and records what it emits. Pass moves g_now on by
 * one step and runs the scheduler once; the update handler that OnStart registers then runs
 * whatever Run has parked in g_inPass. kOps routes outgoing blobs into g_sent, and a listening
 * frame puts the broadcasts into g_heard. All of this is file-level state, so SetUp must reset it
 * before a test body uses it.
 */
#include "Pref/PrefTestSupport.h"

#include "Base/Os/Exe/ExeIo.h"
#include "Base/Os/Exe/ExeTime.h"
#include "Base/Os/Exe/ExeTimer.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Event/EvtIds.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrApi.h"
#include "Param/Param.h"
#include "Pref/PrData.h"
#include "Base/Rtl/Time.h"
#include "Ui/UiApi.h"
#include "fakes/QuietEvents.h"
#include "Support/FilesIdle.h"

#include <utility>

namespace {

uint32_t g_now;
std::function<void()> g_inPass;
std::vector<PrefHeard> g_heard;
std::vector<PrefSent> g_sent;
// Points at the running fixture's m_region, so a test can change the region between passes and
// GetRegion sees it at once.
int32_t* g_region;

uint32_t FakeNow() {
    return g_now;
}

uintptr_t ListenProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case UI_MSG_PREF_ENUM_CHANGED:
        case UI_MSG_PREF_FLAG_CHANGED:
        case UI_MSG_PREF_VALUE_CHANGED: {
            const auto* msg = static_cast<const UiMsgPrefChanged*>(data);
            g_heard.push_back({hdr->msgId, msg->pref, msg->value});
            break;
        }
        case UI_MSG_PREF_WINDOW_CHANGED: {
            const auto* msg = static_cast<const UiMsgPrefWindowChanged*>(data);
            // Copies the flags now, so later changes to the window do not alter what was heard.
            g_heard.push_back({hdr->msgId, msg->pref, msg->window->flags});
            break;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

void OnUpdate(const EvtMsgHdr*, const void*) {
    // Empties the slot before the call, so a body runs once however many updates follow.
    if (auto run = std::exchange(g_inPass, nullptr))
        run();
}

void OnStart(const EvtMsgHdr*, const void*) {
    EvtRegisterHandler(EVENT_UPDATE, OnUpdate, 0);
}

void Pass() {
    g_now += PrefTest::kStepMs;
    EvtSchedulerIdle(g_now, 1);
}

bool SetAuthData(uint32_t bytes, const void* data) {
    auto* p = static_cast<const uint8_t*>(data);
    g_sent.push_back({PREF_LOCATION_ACCT, TimeGetMs(), {p, p + bytes}});
    return true;
}

void SendCharData(uint32_t bytes, const void* data) {
    auto* p = static_cast<const uint8_t*>(data);
    g_sent.push_back({PREF_LOCATION_CHAR, TimeGetMs(), {p, p + bytes}});
}

int32_t GetRegion() {
    return *g_region;
}

const PrefOwnerOps kOps = {UiPrefGetMapping, GetRegion, SetAuthData, SendCharData};

}  // namespace

void PrefTest::SetUp() {
    g_heard.clear();
    g_sent.clear();
    g_region = &m_region;
    QuietEventsInstall();
    // Set before FakeNow becomes the tick source; the first Pass at the end of SetUp then runs at
    // 1100.
    g_now = 1000;
    ExeTimeSetTickSourceForTest(FakeNow);
    EvtOsReset();
    ParamReset();
    FrameStartup();
    FrameId listener = FrameCreate(0, 0, 1, ListenProc, nullptr, nullptr);
    for (uint32_t id : {UI_MSG_PREF_ENUM_CHANGED, UI_MSG_PREF_FLAG_CHANGED, UI_MSG_PREF_VALUE_CHANGED,
                        UI_MSG_PREF_WINDOW_CHANGED})
        FrameRegisterBroadcast(listener, id);
    PrefSetOwnerOps(&kOps);
    m_archive = FileArchiveOpen(m_folder.Sub(u"Local.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
    ASSERT_NE(m_archive, nullptr);
    FileSetDefaultArchive(m_archive);
    EvtCreateContext(OnStart, 0, nullptr, nullptr);
    Pass();
}

void PrefTest::TearDown() {
    // A body left parked refers to locals of a Run that has returned, so it must go before the
    // passes below.
    g_inPass = nullptr;
    EvtRequestQuit();
    for (int i = 0; i < 5; ++i)
        Pass();
    EvtShutdown();
    PrefShutdown();
    PrefSetOwnerOps(nullptr);
    PrefSetFileOps(nullptr);
    if (FrameIsValid(FRAME_ID_ROOT))
        FrameShutdown();
    ParamReset();
    // Writes must have ended before the archive they go to is closed.
    EXPECT_TRUE(WaitFiles());
    if (m_archive)
        HandleClose(m_archive);
    // Then every file object is gone and the frame has closed the files.
    WaitFilesIdle();
    EXPECT_EQ(ExeFileGetOpenCount(), 0u);
    ExeTimeSetTickSourceForTest(nullptr);
    QuietEventsRemove();
}

void PrefTest::Run(const std::function<void()>& fn) {
    bool ran = false;
    g_inPass = [&] {
        fn();
        ran = true;
    };
    Pass();
    ASSERT_TRUE(ran) << "the pass did not run";
}

void PrefTest::Advance(uint32_t ms) {
    // Rounds up to whole steps: 250 takes three passes and moves the clock by 300, while 0 takes
    // none.
    for (uint32_t moved = 0; moved < ms; moved += kStepMs)
        Pass();
}

std::vector<PrefHeard> PrefTest::Heard() {
    return std::exchange(g_heard, {});
}

std::vector<PrefSent> PrefTest::Sent() {
    return std::exchange(g_sent, {});
}

void PrefTest::Initialize() {
    Run([] { PrefInitialize(); });
    Heard();
}

bool PrefTest::WaitFiles() {
    for (int i = 0; i < 5000; ++i) {
        if (!ExeFileGetBytesInFlight())
            return true;
        IoSleep(1);
    }
    return false;
}

bool PrefTest::RunToEnd() {
    for (int i = 0; i < 2000; ++i) {
        g_now += kStepMs;
        if (EvtSchedulerIdle(g_now, 1) == EXE_TIMER_WAIT_INFINITE)
            return true;
        // The first 21 turns only move the fake clock; later ones also give real time to the file
        // layer.
        if (i > 20)
            IoSleep(1);  // a quitting context waits for the file layer to write its log
    }
    return false;
}

uint32_t PrefTest::Now() const {
    return g_now;
}

// Forces a save and takes the last blob it sent, or an empty one if none came. Both clears drop
// recorded blobs of either location, so call Sent first to keep earlier ones.
std::vector<uint8_t> PrefAccountBlob() {
    g_sent.clear();
    PrefDataSave(PREF_LOCATION_ACCT);
    std::vector<uint8_t> blob;
    if (!g_sent.empty())
        blob = g_sent.back().blob;
    g_sent.clear();
    return blob;
}

void PrefLoad(uint32_t location, const std::vector<uint8_t>& blob) {
    PrefDataLoad(location, uint32_t(blob.size()), blob.data());
}
