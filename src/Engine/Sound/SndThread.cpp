/*
 * Runs sound decoding, streaming and fade-outs as tasks on a decode thread. A queued task waits in
 * the pending list, where passes of SndThreadRunTasks call its Process until that returns false;
 * it then moves to the finished list, and SndThreadReapTasks deletes it once its handle is gone or
 * a callback is set. One lock guards both lists and is let go while a task works. Results cross
 * threads through the task's atomic ready flag, which SndDecodeTaskGetResult polls. A handle has
 * to be attached before its task is queued, because a stream without an owner ends after its first
 * pass.
 */
#include "Engine/Sound/SndThread.h"

#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ExeThread.h"
#include "Base/Os/Exe/ExeTime.h"
#include "Base/Os/OsCritSect.h"
#include "Base/Os/OsEvent.h"
#include "Base/Rtl/FourCC.h"
#include "Base/Rtl/Log.h"
#include "Engine/Sound/Artistry/Artistry.h"
#include "Engine/Sound/SndFilter.h"
#include "Engine/Sound/SndMain.h"
#include "Engine/Sound/SndThreadMp3.h"
#include "Engine/Sound/SndUtility.h"

#include <cstddef>
#include <cstring>

// The object behind an HDecodeTask. Either side may outlive the other: the record
// clears the task's owner reference when its last handle goes, the task clears the
// record's task pointer when it is destroyed first.
class CSndTaskRef final : public CRefObject {
public:
    ~CSndTaskRef() override {
        if (CSndTask* task = m_task)
            task->m_owner.store(nullptr, std::memory_order_release);
    }
    CSndTask* m_task = nullptr;  // touched on the interactive thread only
};

namespace {

constexpr uint32_t HANDLE_KEY = FourCC("sdec");
// The largest uint32_t, so the period of a task that stays pending replaces it as the minimum.
constexpr uint32_t PERIOD_IDLE = 0xFFFFFFFF;

// Fades a device sound to silence; ends at silence (the sound itself plays on).
class CSndFadeTask final : public CSndTask {
public:
    // The factor falls linearly with time before it becomes millibels: 250 ms into a fade of 1000
    // ms it is 0.75. The unsigned difference stays right when the tick counter wraps.
    bool Process() override {
        uint32_t elapsed = ExeTimeGetTickMs() - m_start;
        // A fade of no duration is at silence at once.
        float v = m_duration ? 1.0f - static_cast<float>(elapsed) / static_cast<float>(m_duration) : 0.0f;
        // A pass usually comes later than the exact end, and the clamp turns the negative factor
        // into the exact 0 that the return value tests for.
        if (v < 0.0f)
            v = 0.0f;
        SndCurrentDevice()->SetVolume(m_sound, SndDeviceVolume(SndVolumeToMillibels(v) + m_baseVolume));
        return v != 0.0f;
    }
    uint32_t GetPeriod() override { return SND_PERIOD_FADE; }

    uint32_t m_duration = 0;
    uint32_t m_start = 0;
    int32_t m_baseVolume = 0;
};

// A stream of the music plug-in's output: four seconds of buffer in 100 blocks.
class CSndPluginStreamTask final : public CSndStreamTask {
public:
    ~CSndPluginStreamTask() override { ArtistryStopStream(m_streamId); }
    bool OpenSource() override {
        if (!ArtistryGetStreamFormat(m_streamId, &m_format) || !m_format.blockAlign)
            return false;
        uint32_t align = m_format.blockAlign;
        // Both sizes are rounded down to whole sample blocks. At 176400 bytes per second with an
        // alignment of 4 the buffer has 705600 bytes and a block 7056. The 64-bit product keeps
        // high rates from overflowing.
        m_bufferBytes = static_cast<uint32_t>(uint64_t{m_format.avgBytesPerSec} * 4000 / 1000) / align * align;
        m_blockBytes = m_bufferBytes / 100 / align * align;
        return m_blockBytes != 0;
    }
    bool Read(void* dst, uint32_t bytes, uint32_t* got) override {
        ASSERTMSG(dst, "dest");
        *got = ArtistryReadStream(m_streamId, dst, bytes);
        if (*got)
            return true;
        // With no data the request is filled with silence and reported as fully read, so the write
        // position still advances while false tells the caller that the source gave nothing.
        std::memset(dst, 0, bytes);
        *got = bytes;
        return false;
    }

    uint32_t m_streamId = 0;
};

struct ThreadState {
    OsCritSect lock;
    OsEvent wake;
    TList<SndTaskNode> pending{offsetof(SndTaskNode, link)};
    TList<SndTaskNode> finished{offsetof(SndTaskNode, link)};
    ThreadState() {
        OsCritSectInit(&lock);
        OsEventInit(&wake, false, false);
    }
};

ThreadState& State() {
    static ThreadState state;
    return state;
}

}  // namespace

static HThread s_decodeThread = nullptr;
static std::atomic<bool> s_running{false};
static bool s_manual = false;
static uint32_t s_lastReap = 0;
static std::atomic<uint32_t> s_taskCount{0};
static std::atomic<uint32_t> s_decodeCount{0};

CSndTask::CSndTask() {
    m_node.task = this;
    ++s_taskCount;
}

// Drops the task's own reference to the buffer, so a caller that took the result needs its own.
// The callback is skipped once s_running is false, as it is during SndThreadStop. Unlinking the
// node here is what lets DestroyList reach the end of its list.
CSndTask::~CSndTask() {
    if (m_filter)
        SndFilterRelease(m_filter);
    if (m_sound)
        SndCurrentDevice()->ReleaseSound(m_sound);
    if (CSndTaskRef* owner = m_owner.load(std::memory_order_acquire))
        owner->m_task = nullptr;
    SndTaskCallback callback = m_callback.load(std::memory_order_acquire);
    if (s_running && callback)
        callback(m_callbackArg);
    m_node.link.Unlink();
    --s_taskCount;
}

// Decodes a limited number of frames per pass so that other tasks get their turn; with zero steps
// the task stays pending without progress. If nothing was decoded the task still becomes ready,
// with no sound.
bool CSndPcmDecodeTask::Process() {
    uint32_t steps = SndGetDecodeSteps();
    if (!steps)
        return true;
    bool more = true;
    for (uint32_t i = 0; i < steps && more; ++i)
        more = DecodeFrame();
    if (more)
        return true;
    m_bufferBytes = m_pcm.Count();
    if (m_bufferBytes) {
        m_sound = SndCurrentDevice()->CreateSound(m_flags, &m_format, m_bufferBytes, m_pcm.Ptr());
        if (m_filter)
            SndFilterProcess(m_filter, m_pcm.Ptr(), m_bufferBytes);
    }
    // The release store comes after the sound and its size are set, so a reader that sees the flag
    // also sees them.
    m_ready.store(true, std::memory_order_release);
    return false;
}

// The first pass opens the stream and later ones refill it. Ready is set even when opening fails,
// so that the waiting side gets a null sound instead of polling on. Closing the handle or setting
// a callback ends the stream at its next pass.
bool CSndStreamTask::Process() {
    bool keep;
    if (!m_sound) {
        keep = Open();
        m_ready.store(true, std::memory_order_release);
    } else {
        keep = Refill();
    }
    return keep && m_owner.load(std::memory_order_acquire) && !m_callback.load(std::memory_order_acquire);
}

bool CSndStreamTask::Open() {
    if (!OpenSource())
        return false;
    CSndDevice* device = SndCurrentDevice();
    HSndBuffer sound = device->CreateSound(m_flags, &m_format, m_bufferBytes, nullptr);
    if (!sound)
        return false;
    if (m_filter)
        m_filter->Start(&m_format, m_bufferBytes);
    void* dest = nullptr;
    uint32_t bytes = 0;
    if (!device->LockSound(sound, 0, m_bufferBytes, &dest, &bytes, nullptr, nullptr)) {
        device->ReleaseSound(sound);
        return false;
    }
    uint32_t got = 0;
    Read(dest, bytes, &got);
    if (m_filter)
        SndFilterProcess(m_filter, dest, got);
    // A source shorter than the buffer leaves a rest that has to be silenced, since the buffer's
    // initial content would otherwise be played.
    std::memset(static_cast<uint8_t*>(dest) + got, 0, bytes - got);
    device->UnlockSound(sound, dest, bytes, nullptr, 0, got);
    // Set only after the buffer is filled, since a non-null sound makes Process refill instead of
    // open. The write position is 0 because the whole buffer has just been written.
    m_sound = sound;
    m_writePos = 0;
    return true;
}

bool CSndStreamTask::Refill() {
    if (!m_sound)
        return false;
    CSndDevice* device = SndCurrentDevice();
    uint32_t pos = 0;
    if (!device->GetPosition(m_sound, &pos))
        return true;
    // The bytes already played since the last write, across the wrap if needed: position 1000,
    // write position 9000 and a buffer of 10000 give 2000. Equal positions count as nothing free.
    uint32_t free = pos >= m_writePos ? pos - m_writePos : m_bufferBytes - m_writePos + pos;
    if (free <= m_blockBytes + 32)
        return true;
    // Whole blocks only, leaving at least 32 free bytes so that the write position does not catch
    // up with the play position. With blocks of 1000, 2600 free bytes give 2000.
    uint32_t n = (free - 32) / m_blockBytes * m_blockBytes;
    if (!n || n > m_bufferBytes)
        return true;
    void* destA = nullptr;
    void* destB = nullptr;
    uint32_t bytesA = 0, bytesB = 0;
    if (!device->LockSound(m_sound, m_writePos, n, &destA, &bytesA, &destB, &bytesB))
        return false;
    uint32_t got1 = 0, got2 = 0;
    bool more = Read(destA, bytesA, &got1);
    if (m_filter)
        SndFilterProcess(m_filter, destA, got1);
    // The second part exists when the locked range runs past the buffer's end and goes on at its
    // start; it is not read once the source has ended.
    if (bytesB && more) {
        more = Read(destB, bytesB, &got2);
        if (m_filter)
            SndFilterProcess(m_filter, destB, got2);
    }
    device->UnlockSound(m_sound, destA, bytesA, destB, bytesB, got1 + got2);
    // After the source ends the buffer loops on until a refill reaches its end, and only then is
    // looping turned off.
    if (!more && m_writePos + n >= m_bufferBytes) {
        device->StopLooping(m_sound);
        OnEnd();
        return false;
    }
    // Advances by what was read, not by what was locked, so a short read is continued where it
    // stopped.
    m_writePos = (m_writePos + got1 + got2) % m_bufferBytes;
    return true;
}

// Sleeps until a task is queued or the shortest period of the last pass has run out. Ends when
// s_running is cleared or the device reports an error.
static uint32_t SndThreadProc(ThreadRec*) {
    uint32_t wait = OS_WAIT_INFINITE;
    for (;;) {
        OsEventWait(&State().wake, wait);
        if (!s_running)
            break;
        wait = SndThreadRunTasks();
        if (!s_running || SndCurrentDevice()->GetErrorFlag())
            break;
    }
    return 0;
}

bool SndThreadStart() {
    SndMp3Start();
    ArtistryLoad();
    // Has to be set before the thread starts, which leaves its loop when it finds this false. In
    // manual mode no thread exists and the caller runs SndThreadRunTasks itself.
    s_running = true;
    ASSERT(!s_decodeThread);
    if (!s_manual)
        s_decodeThread = ThreadCreate(SndThreadProc, nullptr, u"DsDecodeThread");
    return true;
}

static void DestroyList(TList<SndTaskNode>* list) {
    while (SndTaskNode* node = list->Head())
        delete node->task;
}

// The order matters: the flag ends the thread's loop, the event wakes it, and the wait guarantees
// that no task is in Process when the lists are destroyed without the lock. The plug-in is
// unloaded last because destroying its stream tasks still calls it.
void SndThreadStop() {
    s_running = false;
    ThreadState& state = State();
    if (s_decodeThread) {
        OsEventSet(&state.wake);
        ExeThreadWaitHandle(s_decodeThread);
        s_decodeThread = nullptr;
    }
    DestroyList(&state.pending);
    DestroyList(&state.finished);
    ArtistryUnload();
}

void SndThreadSetManualForTest(bool manual) {
    s_manual = manual;
}

// Hands the task over to the queue, which deletes it later. The event is set after the lock is
// released, so the woken thread does not block on it at once.
void SndThreadQueueTask(CSndTask* task) {
    ThreadState& state = State();
    {
        COsCritSectLock guard(&state.lock);
        state.pending.LinkTail(&task->m_node);
    }
    OsEventSet(&state.wake);
}

uint32_t SndThreadRunTasks() {
    ThreadState& state = State();
    uint32_t result = PERIOD_IDLE;
    SndTaskNode marker;
    COsCritSectLock guard(&state.lock);
    // The marker separates tasks already run from those still to run. From marker, A, B a kept A
    // gives A, marker, B, so a task runs once per pass, and one queued at the tail meanwhile is
    // still reached.
    state.pending.LinkHead(&marker);
    while (SndTaskNode* node = state.pending.Next(&marker)) {
        bool keep;
        {
            // Process may take long, so the lock is open for others to queue tasks. The node stays
            // valid, as reaping takes nodes from the finished list only.
            COsCritSectUnlock unlocked(&state.lock);
            keep = node->task->Process();
        }
        if (keep) {
            uint32_t period = node->task->GetPeriod();
            if (period < result)
                result = period;
            ASSERTMSG(node != &marker, "node != existingNode");
            state.pending.LinkNode(node, LIST_LINK_BEFORE, &marker);
        } else {
            state.finished.LinkTail(node);
        }
    }
    state.pending.UnlinkNode(&marker);
    return result;
}

void SndThreadReapTasks() {
    uint32_t now = SndGetTime();
    if (now - s_lastReap < SND_REAP_INTERVAL)
        return;
    s_lastReap = now;
    ThreadState& state = State();
    TList<SndTaskNode> reaped{offsetof(SndTaskNode, link)};
    {
        COsCritSectLock guard(&state.lock);
        while (SndTaskNode* node = state.finished.Head()) {
            CSndTask* task = node->task;
            // A task can go when no handle refers to it or a callback waits for its end. The first
            // one still owned moves to the tail and ends the walk, so the next reap starts with a
            // different task if there is one.
            if (!task->m_owner.load(std::memory_order_acquire) || task->m_callback.load(std::memory_order_acquire)) {
                reaped.LinkTail(node);
                continue;
            }
            state.finished.LinkTail(node);
            break;
        }
    }
    // Deleted outside the lock, because the destructors release buffers and run callbacks.
    DestroyList(&reaped);
}

uint32_t SndThreadCountTasks() {
    return s_taskCount;
}

uint32_t SndThreadCountDecodes() {
    return s_decodeCount;
}

void SndThreadCountDecode(int32_t change) {
    // A negative change works by unsigned wrap-around: adding -1 as 0xFFFFFFFF lowers the count by
    // one.
    s_decodeCount += static_cast<uint32_t>(change);
}

HDecodeTask SndDecodeTaskAttach(CSndTask* task) {
    auto* ref = new CSndTaskRef;
    ref->m_task = task;
    task->m_owner.store(ref, std::memory_order_release);
    return HandleCreate(ref, "HDecodeTask", HANDLE_KEY, nullptr, nullptr);
}

static CSndTaskRef* RefOf(HDecodeTask handle) {
    ASSERT(handle);
    return static_cast<CSndTaskRef*>(HandleGetObject(handle, HANDLE_KEY));
}

HDecodeTask SndDecodeTaskCreatePlugin(uint32_t streamId) {
    ASSERTMSG(streamId, "m_context");
    auto* task = new CSndPluginStreamTask;
    task->m_streamId = streamId;
    task->m_flags = SND_FLAG_STREAMING;
    HDecodeTask handle = SndDecodeTaskAttach(task);
    SndThreadQueueTask(task);
    return handle;
}

// False means the result is still pending; true with a null sound means there is none. The caller
// receives its own reference to the sound. The handle is closed and cleared except for an opened
// stream, which needs its owner to keep running.
bool SndDecodeTaskGetResult(HDecodeTask* handle, HSndBuffer* sound, uint32_t* bufferBytes, SndWaveFormat* wfx) {
    ASSERT(handle);
    CSndTaskRef* ref = RefOf(*handle);
    *sound = nullptr;
    *bufferBytes = 0;
    CSndTask* task = ref->m_task;
    if (!task) {
        HandleClose(*handle);
        *handle = nullptr;
        return true;
    }
    if (!task->m_ready.load(std::memory_order_acquire))
        return false;
    if (task->m_sound) {
        ASSERT(wfx);
        SndCurrentDevice()->AddRefSound(task->m_sound);
        *sound = task->m_sound;
        *bufferBytes = task->m_bufferBytes;
        *wfx = task->m_format;
    }
    if (!(task->m_flags & SND_FLAG_STREAMING) || !task->m_sound) {
        HandleClose(*handle);
        *handle = nullptr;
    }
    return true;
}

void SndDecodeTaskSetCallback(HDecodeTask handle, SndTaskCallback fn, void* arg) {
    CSndTaskRef* ref = RefOf(handle);
    CSndTask* task = ref->m_task;
    if (!task) {
        if (fn)
            fn(arg);
        return;
    }
    // The argument is stored before the function's release store, so whoever reads the function
    // also sees its argument. If the task is already gone, the callback runs at once instead.
    task->m_callbackArg = arg;
    task->m_callback.store(fn, std::memory_order_release);
}

// Two little-endian words follow the three-byte mark, so the bytes 10 02 00 00 in hex read as 528.
// Both trims are 0 when the header is absent or too short.
bool SndReadAmpHeader(const void* data, uint32_t bytes, uint32_t* startTrim, uint32_t* endTrim) {
    *startTrim = *endTrim = 0;
    const auto* p = static_cast<const uint8_t*>(data);
    if (bytes < SND_AMP_HEADER_BYTES || std::memcmp(p, "AMP", 3) != 0)
        return false;
    auto word = [](const uint8_t* w) {
        return uint32_t{w[0]} | uint32_t{w[1]} << 8 | uint32_t{w[2]} << 16 | uint32_t{w[3]} << 24;
    };
    *startTrim = word(p + 3);
    *endTrim = word(p + 7);
    return true;
}

// Trims count single samples, not bytes. With 16 bits, trims of 100 and 50 cut 300 bytes: of 1000
// bytes, 700 remain, moved down from offset 200. The ranges may overlap, hence memmove.
uint32_t SndApplyTrims(uint8_t* pcm, uint32_t count, uint32_t startTrim, uint32_t endTrim, uint32_t bitsPerSample) {
    uint64_t unit = bitsPerSample / 8;
    uint64_t cut = (uint64_t{startTrim} + endTrim) * unit;
    if (!cut)
        return count;
    if (cut >= count) {
        // Trims that reach the decoded length leave nothing to play.
        LogMsg(LOG_TYPE_ERROR, u"Sound: trims %u and %u reach the decoded length of %u bytes", startTrim, endTrim,
               count);
        return 0;
    }
    uint32_t left = count - static_cast<uint32_t>(cut);
    std::memmove(pcm, pcm + startTrim * unit, left);
    return left;
}

bool SndDecodeShouldStream(const void* data, uint32_t bytes, uint32_t flags) {
    if (bytes <= SND_STREAM_MIN_BYTES)
        return false;
    uint32_t startTrim, endTrim;
    // Trimmed data that loops or is timed is not streamed, whatever its size.
    if (SndReadAmpHeader(data, bytes, &startTrim, &endTrim) && (startTrim || endTrim))
        return !(flags & (SND_FLAG_LOOPING | SND_FLAG_TIMED));
    return true;
}

void SndThreadFadeOut(HSndBuffer sound, uint32_t durationMs, int32_t baseVolume) {
    ASSERTMSG(sound, "buffer");
    auto* task = new CSndFadeTask;
    task->m_duration = durationMs;
    task->m_start = ExeTimeGetTickMs();
    task->m_baseVolume = baseVolume;
    // The task's own reference keeps the buffer alive during the fade even if the sound is
    // destroyed; the task's destructor gives it back.
    SndCurrentDevice()->AddRefSound(sound);
    task->m_sound = sound;
    SndThreadQueueTask(task);
}
