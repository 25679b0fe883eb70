/*
 * Exercises sounds created with SOUND_MODE_NONBLOCKING, which a loader thread opens and fills
 * while the caller goes on. The bytes come from s_file through four callbacks, and its open can be
 * held at a gate so that a test can look at a sound in the middle of loading. Results travel back
 * in two steps: Completed records what the callback saw, then WakeDone, linked into the loader's
 * own calls, signals s_done. A test that inspects loading sets hold before it creates the sound,
 * waits on entered, checks, clears hold, signals gate and waits for the loader before it reads
 * s_completions. All of this is namespace-level state shared by the tests, so it is set up again
 * before each use.
 */
#include "External/Src/Mixr/src/SoundAsync.h"

#include "External/Src/Mixr/src/SoundApi.h"
#include "External/Src/Mixr/src/SoundCreate.h"
#include "External/Src/Mixr/src/SoundGroup.h"
#include "External/Src/Mixr/src/SoundHandle.h"
#include "External/Src/Mixr/src/SoundMemory.h"
#include "External/Src/Mixr/src/SoundOutput.h"
#include "External/Src/Mixr/src/SoundOutputSoftware.h"
#include "External/Src/Mixr/src/SoundPlugin.h"
#include "External/Src/Mixr/src/SoundSample.h"
#include "External/Src/Mixr/src/SoundSystem.h"
#include "External/Src/Mixr/src/SoundThread.h"

#include "SoundCodecFixture.h"
#include "SoundRecordingOutput.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace SoundAsyncTest_cpp {

namespace {

// A file served through the four file callbacks; while held, its open waits on the
// gate after signalling that it was entered.
struct GatedFile {
    Bytes bytes;
    // One read offset serves all opens, so two files may not be read at the same time; that holds
    // as long as one loader handles its requests one after another.
    uint32_t position = 0;
    // Atomic because the test thread writes it while the loader thread may be reading it in
    // GatedOpen.
    std::atomic<bool> hold{false};
    // Signalled by the loader, waited on by the test; gate goes the other way.
    SoundSemaphore* entered = nullptr;
    SoundSemaphore* gate = nullptr;
};
GatedFile s_file;

SoundResult GatedOpen(const void*, int32_t, uint32_t* fileSize, void** handle, void** userData) {
    // Checked once per open. Clearing hold before signalling gate lets later opens run straight
    // through, so a single signal is enough for two queued files.
    if (s_file.hold) {
        // Signalled before the wait: the test opens the gate only after it has seen this, so the
        // reverse order would block both threads.
        SoundSemaphoreSignal(s_file.entered);
        SoundSemaphoreWait(s_file.gate);
    }
    // Rewinding on each open lets several sounds be created from the same bytes.
    s_file.position = 0;
    *fileSize = static_cast<uint32_t>(s_file.bytes.size());
    *handle = &s_file;
    *userData = nullptr;
    return SOUND_OK;
}

// Nothing to free: the handle that GatedOpen gave out is the static s_file.
SoundResult GatedClose(void*, void*) { return SOUND_OK; }

// Clamps the position to the size before subtracting, so the unsigned difference cannot wrap. With
// 100 bytes and position 90, a request for 16 copies 10 and returns SOUND_ERR_FILE_EOF.
SoundResult GatedRead(void*, void* buffer, uint32_t bytes, uint32_t* bytesRead, void*) {
    const uint32_t size = static_cast<uint32_t>(s_file.bytes.size());
    *bytesRead = std::min(bytes, size - std::min(s_file.position, size));
    memcpy(buffer, s_file.bytes.data() + s_file.position, *bytesRead);
    s_file.position += *bytesRead;
    // A short read reports the end of the file together with the bytes it did deliver; a read that
    // stops exactly at the last byte still returns SOUND_OK.
    return *bytesRead < bytes ? SOUND_ERR_FILE_EOF : SOUND_OK;
}

// Takes any position unchecked; GatedRead does the clamping.
SoundResult GatedSeek(void*, uint32_t position, void*) {
    s_file.position = position;
    return SOUND_OK;
}

// What the non-blocking callback saw, in order; each completion signals s_done.
struct Completion {
    SoundClip* sound;
    SoundResult result;
    void* userData;
    bool intact;
};
// Guards the push made on the loader thread. Tests read the list without it, once they have waited
// for the loader to finish.
std::mutex s_lock;
std::vector<Completion> s_completions;
SoundSemaphore* s_done = nullptr;

// Runs on the loader thread and takes userData from the sound itself, so a match in a test shows
// that the pointer given at creation reached the sound. It signals nothing; that is left to
// WakeDone.
SoundResult Completed(SoundClip* sound, SoundResult result) {
    {
        std::lock_guard<std::mutex> hold(s_lock);
        // A sound released under the loader would be freed memory here.
        s_completions.push_back({sound, result, sound->m_userData, (sound->m_state & SOUND_CLIP_STATE_RELEASING) == 0});
    }
    return SOUND_OK;
}

// Installed on the loader: runs after every request is complete (busy bit cleared), so
// a test waiting on s_done sees the final state.
SoundResult WakeDone(void*) {
    SoundSemaphoreSignal(s_done);
    return SOUND_OK;
}

// Makes sure a loader exists and links the caller's call into it. The list holds the call itself,
// so the call must live until the loader is gone.
void WatchLoader(SoundAsyncCall* call) {
    ASSERT_EQ(SOUND_OK, SoundAsyncGetLoader(nullptr));
    SoundAsyncLoader* loader = SoundAsyncFirstLoader();
    // Set before linking, so the loader cannot come across a call without a function.
    call->function = WakeDone;
    // The loader walks this list on its own thread, so linking needs its lock. Adding before the
    // list head puts the call last, and calls run in the order they were added.
    CSoundCritLock hold(loader->lock);
    call->link.AddBefore(&loader->calls);
}

// Builds a wave file with one 16-bit value per frame. The fixed seed gives the same noise each
// time, so two sounds made from it can be compared sample by sample.
Bytes Wav(int frames) {
    Bytes data;
    uint32_t seed = 777;
    for (int i = 0; i < frames; ++i) {
        // Wraps modulo 2^32. The upper half is used below because the low bits of such a generator
        // repeat after short periods.
        seed = seed * 1103515245u + 12345u;
        Put16(data, static_cast<uint16_t>(seed >> 16));
    }
    return Riff({Chunk("fmt ", Fmt(1, 1, 16)), Chunk("data", data)});
}

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros need a function returning void.
SoundSystem* NewSystem() {
    SoundSystem* system = nullptr;
    EXPECT_EQ(SOUND_OK, SoundSystemCreate(&system));
    EXPECT_EQ(SOUND_OK, SoundSystemSetOutput(system, SOUND_OUTPUT_NOSOUND_NRT));
    EXPECT_EQ(SOUND_OK, SoundSystemInit(system, 8, SOUND_INIT_NO_STREAM_THREAD, nullptr));
    return system;
}

// Gives each test a fresh system whose loader is already running and already reports to s_done.
class SoundAsyncTest : public ::testing::Test {
protected:
    // The file bytes and semaphores are ready before the loader is watched, since WakeDone uses
    // s_done from the loader thread as soon as it is linked.
    void SetUp() override {
        s_file.hold = false;
        s_file.bytes = Wav(4000);
        ASSERT_EQ(SOUND_OK, SoundSemaphoreCreate(&s_file.entered));
        ASSERT_EQ(SOUND_OK, SoundSemaphoreCreate(&s_file.gate));
        ASSERT_EQ(SOUND_OK, SoundSemaphoreCreate(&s_done));
        s_completions.clear();
        m_system = NewSystem();
        WatchLoader(&m_watch);
    }
    // Closing the last system ends the loader, so the semaphores it could signal are freed only
    // afterwards.
    void TearDown() override {
        SoundSystemClose(m_system, true);
        SoundSystemRelease(m_system);
        SoundSemaphoreFree(s_file.entered);
        SoundSemaphoreFree(s_file.gate);
        SoundSemaphoreFree(s_done);
        s_done = nullptr;
    }
public:
    // Ex-info serving the gated file and reporting completion.
    static SoundExInfo Info(void* userData = nullptr) {
        SoundExInfo info = {};
        info.size = sizeof(SoundExInfo);
        info.fileOpen = reinterpret_cast<void*>(&GatedOpen);
        info.fileClose = reinterpret_cast<void*>(&GatedClose);
        info.fileRead = reinterpret_cast<void*>(&GatedRead);
        info.fileSeek = reinterpret_cast<void*>(&GatedSeek);
        info.nonBlockCallback = Completed;
        info.userData = userData;
        return info;
    }

protected:
    // Takes one signal per served request. There is no timeout, so a request that does not
    // complete shows up as a hang rather than a failure.
    static void WaitDone(int count) {
        for (int i = 0; i < count; ++i)
            SoundSemaphoreWait(s_done);
    }

    SoundSystem* m_system = nullptr;
    // A member rather than a local of SetUp, because the loader's list points at it until TearDown
    // closes the system.
    SoundAsyncCall m_watch;
};

// Stops the loader inside the first open and queues a second sound behind it, so that one sound
// being opened and one still waiting can be examined together.
TEST_F(SoundAsyncTest, TwoCreationsAreServedInOrderByOneLoaderWhileTheCallerGoesOn) {
    SoundGroup* group = nullptr;
    ASSERT_EQ(SOUND_OK, SoundSystemCreateSoundGroup(m_system, "queued", &group));
    int first = 1, second = 2;
    SoundExInfo infoA = Info(&first);
    infoA.initialSoundGroup = group;
    SoundExInfo infoB = Info(&second);
    // Set before the creation, or the loader could be through the open before the test looks.
    s_file.hold = true;
    SoundClip *a = nullptr, *b = nullptr;
    const uint32_t mode = SOUND_MODE_NONBLOCKING | SOUND_MODE_SOFTWARE | SOUND_MODE_2D;
    ASSERT_EQ(SOUND_OK, SoundSystemCreateSound(m_system, "a.wav", mode, &infoA, &a));
    SoundSemaphoreWait(s_file.entered);  // the loader is inside a's open
    // Measured while the loader is stopped at the gate, so the difference below counts only what
    // the caller's thread allocates for b.
    const int64_t before = SoundPoolGetCurrent();
    ASSERT_EQ(SOUND_OK, SoundSystemCreateSound(m_system, "b.wav", mode, &infoB, &b));
    // The placeholder holds what its creation allocated; the group applies at once.
    EXPECT_EQ(SoundPoolGetCurrent() - before, b->m_memoryUsed);
    EXPECT_GT(b->m_memoryUsed, 0);
    EXPECT_EQ(group, a->m_soundGroup);
    // Both records are looked at while the loader is held, so neither request can complete during
    // these checks.
    auto* recordA = static_cast<SoundAsyncRecord*>(a->m_asyncRecord);
    auto* recordB = static_cast<SoundAsyncRecord*>(b->m_asyncRecord);
    ASSERT_NE(nullptr, SoundAsyncFirstLoader());
    EXPECT_EQ(SoundAsyncFirstLoader(), recordB->loader);
    EXPECT_EQ(SoundAsyncFirstLoader(), recordA->loader);
    // b has not been opened yet, so the record has to hold its name until the loader gets to it.
    EXPECT_STREQ("b.wav", recordB->name);
    // A sound being opened and one merely queued look the same from outside: state LOADING, with
    // play and lock refused as not ready.
    for (SoundClip* loading : {a, b}) {
        int32_t state = -1;
        EXPECT_EQ(SOUND_OK, loading->GetLoadState(&state, nullptr, nullptr));
        EXPECT_EQ(SOUND_OPENSTATE_LOADING, state);
        uint32_t handle = 0;
        EXPECT_EQ(SOUND_ERR_NOT_READY, SoundSystemPlaySound(m_system, -1, loading, false, &handle));
        void *ptr1 = nullptr, *ptr2 = nullptr;
        uint32_t len1 = 0, len2 = 0;
        EXPECT_EQ(SOUND_ERR_NOT_READY, SoundLock(loading, 0, 16, &ptr1, &ptr2, &len1, &len2));
    }
    // Cleared before the signal: gate is signalled once, so b's open must not stop there as well.
    s_file.hold = false;
    SoundSemaphoreSignal(s_file.gate);
    WaitDone(2);
    ASSERT_EQ(2u, s_completions.size());
    EXPECT_EQ(a, s_completions[0].sound);
    EXPECT_EQ(&first, s_completions[0].userData);
    EXPECT_EQ(b, s_completions[1].sound);
    EXPECT_EQ(&second, s_completions[1].userData);
    for (SoundClip* loaded : {a, b}) {
        int32_t state = -1;
        EXPECT_EQ(SOUND_OK, loaded->GetLoadState(&state, nullptr, nullptr));
        EXPECT_EQ(SOUND_OPENSTATE_READY, state);
        // Counted in frames, matching the Wav(4000) made in SetUp.
        EXPECT_EQ(4000u, loaded->m_length);
    }
    EXPECT_EQ(SOUND_OK, s_completions[0].result);
    EXPECT_EQ(group, a->m_soundGroup);
    // The loader outlives every update: it was started to stay.
    SoundAsyncLoader* loader = SoundAsyncFirstLoader();
    EXPECT_EQ(SOUND_OK, SoundSystemUpdate(m_system));
    EXPECT_EQ(loader, SoundAsyncFirstLoader());
    EXPECT_EQ(SOUND_OK, SoundRelease(a));
    EXPECT_EQ(SOUND_OK, SoundRelease(b));
    EXPECT_EQ(SOUND_OK, SoundGroupRelease(group));
}

// No file callbacks are given, so the name goes to the real file system. The creation itself
// succeeds; the failure appears only once the loader has tried the open.
TEST_F(SoundAsyncTest, AFileThatCannotBeOpenedEndsInStateTwoWithTheOpensError) {
    CTempFolder temp;
    const std::string path = temp.SysSub("missing.wav");
    SoundExInfo info = {};
    info.size = sizeof(SoundExInfo);
    info.nonBlockCallback = Completed;
    SoundClip* sound = nullptr;
    ASSERT_EQ(SOUND_OK, SoundSystemCreateSound(m_system, path.c_str(), SOUND_MODE_NONBLOCKING, &info, &sound));
    ASSERT_NE(nullptr, sound);
    WaitDone(1);
    int32_t state = -1;
    // GetLoadState returns the open's error as its own result and still fills in the state.
    EXPECT_EQ(SOUND_ERR_FILE_NOT_FOUND, sound->GetLoadState(&state, nullptr, nullptr));
    EXPECT_EQ(SOUND_OPENSTATE_ERROR, state);
    EXPECT_EQ(SOUND_ERR_FILE_NOT_FOUND, s_completions[0].result);
    // A sound that failed to load remains the caller's to release.
    EXPECT_EQ(SOUND_OK, SoundRelease(sound));
}

int s_deviceCreates = 0;
// Counts the call and hands the work to the software output, so the "device" sample is an ordinary
// software one that needs no real hardware.
SoundResult CountingDeviceSample(SoundOutputState*, uint32_t, SoundCodecWaveFormat* format, SoundSample** sample) {
    ++s_deviceCreates;
    return SoundOutputSoftwareCreateSample(nullptr, 0, format, sample);
}

TEST_F(SoundAsyncTest, ASampleWithoutPlacementIsAskedOfTheHardware) {
    // Without hardware voices the placeholder comes from the software output. The open
    // is held so that the placeholder is seen before the loader fills it.
    SoundExInfo info = Info();
    SoundClip* sound = nullptr;
    s_file.hold = true;
    ASSERT_EQ(SOUND_OK, SoundSystemCreateSound(m_system, "x.wav", SOUND_MODE_NONBLOCKING, &info, &sound));
    SoundSemaphoreWait(s_file.entered);
    EXPECT_TRUE(sound->m_mode & SOUND_MODE_HARDWARE);
    s_file.hold = false;
    SoundSemaphoreSignal(s_file.gate);
    WaitDone(1);
    EXPECT_EQ(SOUND_OK, s_completions[0].result);
    EXPECT_TRUE(sound->m_mode & SOUND_MODE_SOFTWARE);  // the loader found no hardware voice
    EXPECT_EQ(SOUND_OK, SoundRelease(sound));

    // With hardware voices and a create-sample callback the output makes it (and the
    // loader fills it through the same callback).
    SoundRecordingOutput device(2);
    device.Attach(m_system);
    m_system->m_output->m_description.createSample = CountingDeviceSample;
    s_deviceCreates = 0;
    ASSERT_EQ(SOUND_OK, SoundSystemCreateSound(m_system, "x.wav", SOUND_MODE_NONBLOCKING, &info, &sound));
    WaitDone(1);
    // The list is cleared only in SetUp, so this second sound's completion is at index 1.
    EXPECT_EQ(SOUND_OK, s_completions[1].result);
    // One call for the placeholder and one for the loader's fill.
    EXPECT_EQ(2, s_deviceCreates);
    EXPECT_TRUE(sound->m_mode & SOUND_MODE_HARDWARE);
    EXPECT_EQ(SOUND_OK, SoundRelease(sound));
    // device is a local that dies before TearDown closes the system, so it has to be detached
    // here.
    device.Detach();
}

// Mixes blocks while sound plays on a fresh channel of system.
std::vector<int16_t> Mix(SoundSystem* system, SoundClip* sound) {
    uint32_t handle = 0;
    EXPECT_EQ(SOUND_OK, SoundSystemPlaySound(system, -1, sound, false, &handle));
    std::vector<int16_t> out, block(1024 * 2);
    // Collects 8 * 1024 = 8192 stereo frames, 16384 values in all.
    for (int b = 0; b < 8; ++b) {
        EXPECT_EQ(SOUND_OK, SoundOutputMix(system->m_output, block.data(), 1024));
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}

TEST_F(SoundAsyncTest, ALoadedSoundMixesAsTheSameSoundCreatedBlocking) {
    SoundExInfo info = Info();
    const uint32_t mode = SOUND_MODE_SOFTWARE | SOUND_MODE_2D | SOUND_MODE_LOOP_NORMAL;
    SoundClip* later = nullptr;
    ASSERT_EQ(SOUND_OK, SoundSystemCreateSound(m_system, "w.wav", mode | SOUND_MODE_NONBLOCKING, &info, &later));
    // The blocking creation below reads through the same s_file position, so the loader must be
    // finished first.
    WaitDone(1);
    // A second system, so that each sound is mixed from a fresh mixer state and the two outputs
    // can be equal.
    SoundSystem* other = NewSystem();
    SoundClip* now = nullptr;
    // This creation blocks, so it takes no completion callback.
    info.nonBlockCallback = nullptr;
    ASSERT_EQ(SOUND_OK, SoundSystemCreateSound(other, "w.wav", mode, &info, &now));
    const std::vector<int16_t> expected = Mix(other, now);
    EXPECT_EQ(expected, Mix(m_system, later));
    // Keeps the comparison from passing on silence: two empty mixes would be equal as well.
    EXPECT_GT(std::count_if(expected.begin(), expected.end(), [](int16_t v) { return v != 0; }), 4000);
    EXPECT_EQ(SOUND_OK, SoundRelease(now));
    SoundSystemClose(other, true);
    SoundSystemRelease(other);
    EXPECT_EQ(SOUND_OK, SoundRelease(later));
}

TEST_F(SoundAsyncTest, ReleaseOfASoundStillLoadingWaitsForTheLoader) {
    SoundExInfo info = Info();
    s_file.hold = true;
    SoundClip* sound = nullptr;
    ASSERT_EQ(SOUND_OK, SoundSystemCreateSound(m_system, "r.wav", SOUND_MODE_NONBLOCKING | SOUND_MODE_SOFTWARE, &info,
                                               &sound));
    SoundSemaphoreWait(s_file.entered);
    SoundResult released = SOUND_ERR_INTERNAL;
    // SoundRelease waits for the loader, which is itself waiting at the gate. On the test's own
    // thread the gate would stay shut and both would block.
    std::thread releaser([&] { released = SoundRelease(sound); });
    s_file.hold = false;
    SoundSemaphoreSignal(s_file.gate);
    releaser.join();
    EXPECT_EQ(SOUND_OK, released);
    // Release returned only after the callback had run, so the completion is already recorded.
    ASSERT_EQ(1u, s_completions.size());
    EXPECT_EQ(SOUND_OK, s_completions[0].result);
}

// A heap that refuses one allocation, counted from when it is armed.
int s_allocsLeft = -1;
// Armed with 3, successive calls see 3, 2 and 1 and succeed, the fourth sees 0 and fails, and
// later ones succeed again. At -1 the counter only moves further from zero, so nothing is refused.
void* FailingAlloc(uint32_t size, uint32_t) { return s_allocsLeft-- == 0 ? nullptr : malloc(size); }
void* PlainRealloc(void* block, uint32_t size, uint32_t) { return realloc(block, size); }
void PlainFree(void* block, uint32_t) { free(block); }

TEST_F(SoundAsyncTest, ALoaderThatCannotBeMadeReleasesThePlaceholder) {
    // SetUp already started a loader; it has to go so that the creation below must make one.
    ASSERT_EQ(SOUND_OK, SoundAsyncShutdown());
    ASSERT_EQ(SOUND_OK, SoundCritCreate(&SoundGetGlobals()->loaderCrit, false));  // as init leaves it
    ASSERT_EQ(nullptr, SoundAsyncFirstLoader());
    const int64_t before = SoundPoolGetCurrent();
    static const SoundPoolHeap heap = {FailingAlloc, PlainRealloc, PlainFree};
    s_allocsLeft = 3;  // the placeholder, its data, the record; then the loader fails
    // Installed only around the one creation, so that no other allocation uses up the count.
    SoundPoolSetHeap(&heap);
    SoundExInfo info = Info();
    // A non-null start value shows that the failed creation writes null itself.
    SoundClip* sound = reinterpret_cast<SoundClip*>(1);
    const SoundResult result =
        SoundSystemCreateSound(m_system, "f.wav", SOUND_MODE_NONBLOCKING | SOUND_MODE_SOFTWARE, &info, &sound);
    SoundPoolSetHeap(nullptr);
    s_allocsLeft = -1;
    EXPECT_EQ(SOUND_ERR_MEMORY, result);
    EXPECT_EQ(nullptr, sound);
    EXPECT_EQ(nullptr, SoundAsyncFirstLoader());
    // The three allocations that succeeded have been given back.
    EXPECT_EQ(before, SoundPoolGetCurrent());
}

// Calls made on every wake: the order they ran in, whether the loader's lock could be
// taken from another thread meanwhile.
std::vector<int> s_calls;
SoundAsyncLoader* s_callLoader = nullptr;
SoundResult Call(void* value) {
    // Uses a second thread because a lock already held by this thread might let it in again. If
    // the pass held the lock, the join would not return.
    std::thread other([] {
        SoundCritEnter(s_callLoader->lock);
        SoundCritLeave(s_callLoader->lock);
    });
    other.join();
    // userData carries a small number in the pointer itself.
    const int v = static_cast<int>(reinterpret_cast<intptr_t>(value));
    s_calls.push_back(v);
    return v == 2 ? SOUND_ERR_FILE_BAD : SOUND_OK;
}

TEST_F(SoundAsyncTest, ExtraCallsRunInOrderOutsideTheLockUntilTheFirstError) {
    ASSERT_EQ(SOUND_OK, SoundAsyncGetLoader(nullptr));
    s_callLoader = SoundAsyncFirstLoader();
    ASSERT_NE(nullptr, s_callLoader);
    // Locals linked into the loader's list, so they must be unlinked before the test returns.
    SoundAsyncCall calls[3];
    {
        CSoundCritLock hold(s_callLoader->lock);
        for (int i = 0; i < 3; ++i) {
            calls[i].function = Call;
            calls[i].userData = reinterpret_cast<void*>(static_cast<intptr_t>(i + 1));
            calls[i].link.AddBefore(&s_callLoader->calls);
        }
    }
    s_calls.clear();
    // Runs the pass on the test thread. The WakeDone linked in SetUp comes first and leaves no
    // mark in s_calls; call 2 then fails, so call 3 is not reached.
    EXPECT_EQ(SOUND_ERR_FILE_BAD, SoundAsyncLoaderPass(s_callLoader));
    EXPECT_EQ((std::vector<int>{1, 2}), s_calls);
    // Declared after calls and so destroyed before them: the lock is let go while the array still
    // exists, after the links are removed.
    CSoundCritLock hold(s_callLoader->lock);
    for (SoundAsyncCall& call : calls)
        call.link.Remove();
}

// Does not use the fixture, whose own system would keep the loader alive between cycles.
TEST(SoundAsyncCycles, TheLastCloseReleasesTheLoaderAndCyclesLeakNothing) {
    ASSERT_EQ(SOUND_OK, SoundSemaphoreCreate(&s_done));
    s_file.hold = false;
    s_file.bytes = Wav(500);
    // Taken after the semaphore is created and compared before it is freed, so the semaphore does
    // not count as a leak.
    const int64_t before = SoundPoolGetCurrent();
    for (int cycle = 0; cycle < 3; ++cycle) {
        SoundSystem* system = NewSystem();
        // Declared inside the cycle but outlives the close, which ends the loader that points at
        // it.
        SoundAsyncCall watch;
        WatchLoader(&watch);
        SoundExInfo info = SoundAsyncTest::Info();
        SoundClip* sound = nullptr;
        ASSERT_EQ(SOUND_OK, SoundSystemCreateSound(system, "c.wav", SOUND_MODE_NONBLOCKING, &info, &sound));
        SoundSemaphoreWait(s_done);
        EXPECT_EQ(SOUND_OK, SoundSystemUpdate(system));
        EXPECT_NE(nullptr, SoundAsyncFirstLoader());
        EXPECT_EQ(SOUND_OK, SoundRelease(sound));
        EXPECT_EQ(SOUND_OK, SoundSystemClose(system, true));
        EXPECT_EQ(nullptr, SoundAsyncFirstLoader());
        EXPECT_EQ(nullptr, SoundGetGlobals()->loaderCrit);
        SoundSystemRelease(system);
    }
    EXPECT_EQ(before, SoundPoolGetCurrent());
    SoundSemaphoreFree(s_done);
    s_done = nullptr;
}

TEST_F(SoundAsyncTest, CreationsFromTwoThreadsShareTheLoader) {
    SoundSystem* other = NewSystem();
    SoundClip* sounds[2] = {};
    SoundResult results[2] = {SOUND_ERR_INTERNAL, SOUND_ERR_INTERNAL};
    // Each thread has its own ex-info and writes only its own slot, so the two creations meet only
    // inside the library.
    auto create = [&](int k, SoundSystem* system) {
        SoundExInfo info = Info();
        results[k] = SoundSystemCreateSound(system, "t.wav", SOUND_MODE_NONBLOCKING | SOUND_MODE_SOFTWARE, &info,
                                            &sounds[k]);
    };
    std::thread one(create, 0, m_system), two(create, 1, other);
    one.join();
    two.join();
    EXPECT_EQ(SOUND_OK, results[0]);
    EXPECT_EQ(SOUND_OK, results[1]);
    // The single watch from SetUp covers both systems because both requests go through the same
    // loader.
    WaitDone(2);
    for (SoundClip* sound : sounds) {
        EXPECT_EQ(SOUND_OPENSTATE_READY, sound->m_loadState.load());
        EXPECT_EQ(SOUND_OK, SoundRelease(sound));
    }
    SoundSystemClose(other, true);
    SoundSystemRelease(other);
}

}  // namespace

}  // namespace SoundAsyncTest_cpp
