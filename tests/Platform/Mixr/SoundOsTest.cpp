/*
 * Runs the sound library's system layer against the real file system, threads, a forked process
 * and the dynamic loader, while clocks and wave devices are replaced by values the tests set. File
 * tests work in a temporary directory made afresh for each of them. The clock sources, the device
 * configuration and the static critical section are shared by the whole process, so the tests that
 * change them put them back or make them again before they end.
 */
#include "External/Src/Mixr/src/SoundOs.h"

#include "Base/Os/Exe/ExeTime.h"
#include "External/Src/Mixr/src/SoundMemory.h"

#include "Platform/WinMm/WinMm.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace SoundOsTest_cpp {

namespace {

// Gives each test its own directory with a file of ten known bytes and an empty folder, and
// removes it with all it holds afterwards.
class SoundOsFiles : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/ks-sound-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        // The temporary stream closes at the end of the statement, so the ten bytes are in the
        // file before a test opens it.
        std::ofstream(m_dir + "/ten.bin", std::ios::binary) << "0123456789";
        std::filesystem::create_directory(m_dir + "/folder");
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }
    std::string m_dir;
};

}  // namespace

TEST_F(SoundOsFiles, OpenReadSeekClose) {
    uint32_t size = 0;
    HSoundFile file;
    std::string name = m_dir + "/ten.bin";
    ASSERT_EQ(SoundFileOsOpen(name.c_str(), 0, false, &size, &file), SOUND_OK);
    EXPECT_EQ(size, 10u);
    char buffer[16] = {};
    uint32_t read = 0;
    EXPECT_EQ(SoundFileOsRead(file, buffer, 6, &read), SOUND_OK);
    EXPECT_EQ(read, 6u);
    // Only 4 of the 10 bytes asked for are left after the first 6. A short read reports the end of
    // the file and still delivers what it got, so a caller must look at the count as well as the
    // result.
    EXPECT_EQ(SoundFileOsRead(file, buffer, 10, &read), SOUND_ERR_FILE_EOF);
    EXPECT_EQ(read, 4u);
    EXPECT_EQ(std::string(buffer, 4), "6789");
    // The position counts from the start of the file, and seeking must work again after a read has
    // hit the end.
    EXPECT_EQ(SoundFileOsSeek(file, 2), SOUND_OK);
    EXPECT_EQ(SoundFileOsRead(file, buffer, 3, &read), SOUND_OK);
    EXPECT_EQ(std::string(buffer, 3), "234");
    EXPECT_EQ(SoundFileOsClose(file), SOUND_OK);
    EXPECT_EQ(SoundFileOsClose(SOUND_FILE_INVALID), SOUND_ERR_FILE_BAD);

    // Wide names, with either separator.
    std::u16string wide;
    // Widening one char at a time is right only for ASCII, which this path is.
    for (char ch : m_dir + "\\ten.bin")
        wide += static_cast<char16_t>(ch);
    ASSERT_EQ(SoundFileOsOpen(wide.c_str(), 0, true, &size, &file), SOUND_OK);
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(SoundFileOsClose(file), SOUND_OK);
}

TEST_F(SoundOsFiles, OpenFailures) {
    struct Case {
        std::string name;
        SoundResult result;
    };
    // Different system errors must come out as the same result: the 5000-letter name is too long
    // for a file name, and a path through ten.bin fails because that is no directory. The folder
    // differs, since the system can open it for reading.
    const Case cases[] = {
        {m_dir + "/missing.bin", SOUND_ERR_FILE_NOT_FOUND},
        {m_dir + "/nofolder/x.bin", SOUND_ERR_FILE_NOT_FOUND},
        {m_dir + "/ten.bin/x", SOUND_ERR_FILE_NOT_FOUND},  // a file used as a folder
        {m_dir + "/" + std::string(5000, 'a'), SOUND_ERR_FILE_NOT_FOUND},
        {"", SOUND_ERR_FILE_NOT_FOUND},
        {m_dir + "/folder", SOUND_ERR_FILE_BAD},  // opens, but is no file to read
    };
    for (const Case& c : cases) {
        uint32_t size = 77;
        // A handle value other than the invalid one, so that the check below proves the failed
        // open wrote it.
        HSoundFile file = 5;
        EXPECT_EQ(SoundFileOsOpen(c.name.c_str(), 0, false, &size, &file), c.result) << c.name.substr(0, 80);
        EXPECT_EQ(file, SOUND_FILE_INVALID);
    }
    // An unpaired surrogate is an invalid name.
    std::u16string wide;
    for (char ch : m_dir + "/x")
        wide += static_cast<char16_t>(ch);
    // A high surrogate with no low one after it has no valid UTF-8 form.
    wide += u'\xD800';
    HSoundFile file;
    uint32_t size;
    EXPECT_EQ(SoundFileOsOpen(wide.c_str(), 0, true, &size, &file), SOUND_ERR_FILE_NOT_FOUND);
    uint32_t read = 9;
    char byte;
    EXPECT_EQ(SoundFileOsRead(-1, &byte, 1, &read), SOUND_ERR_FILE_BAD);
    EXPECT_EQ(SoundFileOsSeek(-1, 0), SOUND_ERR_FILE_BAD);
}

// The clock sources below are lambdas without captures, so the values they return live at file
// scope.
static uint64_t s_counterNs;
static uint32_t s_tickMs;

TEST(SoundOs, ClocksComeFromTheRuntime) {
    // Dividing by 1000 drops the 999 ns and leaves 0x123456789ABC microseconds, of which the
    // 32-bit result keeps the low half, 0x56789ABC. The tick value is just below its wrap and must
    // pass unchanged.
    s_counterNs = 0x123456789ABCull * 1000 + 999;
    s_tickMs = 0xFFFFFFF0u;
    ExeTimeSetCounterSourceForTest([] { return s_counterNs; });
    ExeTimeSetTickSourceForTest([] { return s_tickMs; });
    uint32_t us = 0, ms = 0;
    EXPECT_EQ(SoundTimeGetUs(&us), SOUND_OK);
    EXPECT_EQ(SoundTimeGetMs(&ms), SOUND_OK);
    // The sources are process-wide, so they are taken out before anything else reads a clock.
    ExeTimeSetCounterSourceForTest(nullptr);
    ExeTimeSetTickSourceForTest(nullptr);
    EXPECT_EQ(us, 0x56789ABCu);
    EXPECT_EQ(ms, 0xFFFFFFF0u);

    uint32_t id = 0, other = 0;
    EXPECT_EQ(SoundThreadGetCurrentId(&id), SOUND_OK);
    std::thread([&] { SoundThreadGetCurrentId(&other); }).join();
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, other);
}

// The id is kept per thread after the first ask; a forked child's thread is another
// thread and must not report its parent's.
TEST(SoundOs, AForkedChildHasItsOwnThreadId) {
    uint32_t parent = 0;
    // Asking before the fork fills the kept id, which the child then inherits. Without this the
    // child would have no stale value to report.
    ASSERT_EQ(SoundThreadGetCurrentId(&parent), SOUND_OK);
    ASSERT_EQ(parent, static_cast<uint32_t>(gettid()));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        uint32_t id = 0;
        SoundThreadGetCurrentId(&id);
        // The child answers through its exit code, because a failed expectation in its copy of the
        // test would not reach the parent. _exit also keeps it from running the parent's exit
        // handlers.
        _exit(id == static_cast<uint32_t>(gettid()) && id != parent ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(SoundOs, CriticalSections) {
    SoundCrit* crit = nullptr;
    EXPECT_EQ(SoundCritCreate(nullptr, false), SOUND_ERR_INVALID_PARAM);
    // The pool's total is taken before the section is made, so that the later checks show its
    // memory coming from the pool and going back there.
    int64_t before = SoundPoolGetCurrent();
    ASSERT_EQ(SoundCritCreate(&crit, false), SOUND_OK);
    EXPECT_GT(SoundPoolGetCurrent(), before);
    // Recursive: the owner enters twice; another thread waits until both leaves.
    EXPECT_EQ(SoundCritEnter(crit), SOUND_OK);
    EXPECT_EQ(SoundCritEnter(crit), SOUND_OK);
    int shared = 0;
    std::thread other([&] {
        CSoundCritLock lock(crit);
        shared = 2;
    });
    // Written while this thread holds the section, so the other thread's 2 can only come later,
    // whenever that thread starts.
    shared = 1;
    EXPECT_EQ(SoundCritLeave(crit), SOUND_OK);
    // One leave undoes one of the two enters, so the section is still held and the other thread
    // cannot have written yet.
    EXPECT_EQ(shared, 1);
    EXPECT_EQ(SoundCritLeave(crit), SOUND_OK);
    other.join();
    EXPECT_EQ(shared, 2);
    EXPECT_EQ(SoundCritDelete(crit), SOUND_OK);
    EXPECT_EQ(SoundPoolGetCurrent(), before);

    EXPECT_EQ(SoundCritEnter(nullptr), SOUND_ERR_INVALID_PARAM);
    EXPECT_EQ(SoundCritLeave(nullptr), SOUND_ERR_INVALID_PARAM);
    EXPECT_EQ(SoundCritDelete(nullptr), SOUND_ERR_INVALID_PARAM);
}

TEST(SoundOs, TheStaticCriticalSectionIsNeverFreed) {
    // The static record is the pool's own lock: it is made again at once.
    int64_t before = SoundPoolGetCurrent();
    SoundCrit* crit = nullptr;
    ASSERT_EQ(SoundCritCreate(&crit, true), SOUND_OK);
    EXPECT_EQ(SoundCritDelete(crit), SOUND_OK);  // freeing static storage would stop the sanitizer here
    SoundCrit* again = nullptr;
    // The test makes no pool call between the delete and this create, as the pool would be without
    // its lock.
    ASSERT_EQ(SoundCritCreate(&again, true), SOUND_OK);
    EXPECT_EQ(again, crit);
    EXPECT_EQ(SoundPoolGetCurrent(), before);
}

TEST(SoundOs, Libraries) {
    HSoundLibrary library = nullptr;
    EXPECT_EQ(SoundLibraryLoad(nullptr, &library), SOUND_ERR_INVALID_PARAM);
    EXPECT_EQ(SoundLibraryLoad("libm.so.6", nullptr), SOUND_ERR_INVALID_PARAM);
    EXPECT_EQ(SoundLibraryLoad("libno-such-library.so", &library), SOUND_ERR_FILE_NOT_FOUND);
    ASSERT_EQ(SoundLibraryLoad("libm.so.6", &library), SOUND_OK);
    void* address = nullptr;
    EXPECT_EQ(SoundLibraryGetSymbol(library, "cos", &address), SOUND_OK);
    ASSERT_NE(address, nullptr);
    // Calling through the address shows that it really is the function: the cosine of 0 is 1.
    EXPECT_EQ(reinterpret_cast<double (*)(double)>(address)(0.0), 1.0);
    // Starts as a non-null value so that the failed lookup is seen to clear it.
    address = reinterpret_cast<void*>(1);
    EXPECT_EQ(SoundLibraryGetSymbol(library, "no_such_symbol_here", &address), SOUND_ERR_FORMAT);
    EXPECT_EQ(address, nullptr);
    EXPECT_EQ(SoundLibraryGetSymbol(nullptr, "cos", &address), SOUND_ERR_INVALID_PARAM);
    EXPECT_EQ(SoundLibraryGetSymbol(library, "cos", nullptr), SOUND_ERR_INVALID_PARAM);
    EXPECT_EQ(SoundLibraryFree(library), SOUND_OK);
    EXPECT_EQ(SoundLibraryFree(nullptr), SOUND_ERR_INVALID_PARAM);
}

// The counts come from the wave devices: a device plugged in or taken away between two
// looks is a change, the same total is not.
TEST(SoundOs, DevicesChanged) {
    auto devices = [](size_t outputs, size_t inputs) {
        WinMmConfig config;
        config.outputs.resize(outputs);
        config.inputs.resize(inputs);
        WinMmConfigure(config);
    };
    // Forgets the total an earlier test may have left, so that the next look is a first one.
    SoundDevicesReset();
    bool changed = true;
    devices(3, 1);
    EXPECT_EQ(SoundDevicesChanged(&changed), SOUND_OK);
    EXPECT_FALSE(changed);  // nothing to compare with yet
    EXPECT_EQ(SoundDevicesChanged(&changed), SOUND_OK);
    EXPECT_FALSE(changed);
    // 3 + 1 and 2 + 2 are both 4, so this swap goes unnoticed, while 2 + 0 below is a change.
    devices(2, 2);  // same total
    SoundDevicesChanged(&changed);
    EXPECT_FALSE(changed);
    devices(2, 0);
    SoundDevicesChanged(&changed);
    EXPECT_TRUE(changed);
    // The look before has stored the new total, so a change is reported once.
    SoundDevicesChanged(&changed);
    EXPECT_FALSE(changed);
    WinMmReset();
    SoundDevicesReset();
}

}  // namespace SoundOsTest_cpp
