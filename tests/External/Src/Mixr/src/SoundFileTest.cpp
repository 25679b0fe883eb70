/*
 * Exercises SoundFile seeking, buffered and double-buffered reading, the key filter, byte swapping
 * and filling by a file thread, then the back ends and the wide-string helpers. The fixture's
 * tests open memory files over a byte vector and typically compare what a read delivers with the
 * vector at the expected offset. The vector is borrowed, so it has to outlive the file, and each
 * test closes its files before the fixture's shutdown runs. The back-end tests partly go through
 * SoundFileOpen and partly call the Really... methods directly. The user callbacks share one
 * global log, which their test resets first.
 */
#include "External/Src/Mixr/src/SoundFile.h"
#include "External/Src/Mixr/src/SoundFileBackends.h"
#include "External/Src/Mixr/src/SoundOs.h"
#include "External/Src/Mixr/src/SoundString.h"
#include "External/Src/Mixr/src/SoundThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace SoundFileTest_cpp {

namespace {

// Builds test bytes whose value depends on more than the low eight bits of the index. With i * 7
// alone the bytes would repeat every 256; the second term shifts each 256-byte run by 13, so byte
// 0 is 0 and byte 256 is 13. Data taken from the wrong block therefore fails a comparison.
std::vector<uint8_t> Pattern(size_t size) {
    std::vector<uint8_t> v(size);
    for (size_t i = 0; i < size; ++i)
        v[i] = static_cast<uint8_t>(i * 7 + (i >> 8) * 13);
    return v;
}

// A memory file that can run a hook inside its back-end reads.
class HookedFile : public SoundFileMemory {
public:
    SoundResult ReallyRead(void* buffer, uint32_t bytes, uint32_t* bytesRead) override {
        // The hook runs before the bytes are copied and on whichever thread does the read. An
        // empty hook is skipped, since calling an empty std::function throws.
        if (onRead)
            onRead();
        return SoundFileMemory::ReallyRead(buffer, bytes, bytesRead);
    }
    std::function<void()> onRead;
};

class SoundFileTest : public ::testing::Test {
protected:
    // GoogleTest runs this even when an ASSERT has ended the test body early, so the shutdown
    // happens between tests either way.
    void TearDown() override { SoundFileShutdown(); }
    // Points the file at the caller's vector without copying it, then opens it. A length of 0
    // takes the whole data. A failing ASSERT here leaves just this helper, not the calling test.
    void Open(SoundFileMemory* file, const std::vector<uint8_t>& data, uint32_t length = 0,
              const char* key = nullptr) {
        file->m_data = data.data();
        file->m_fileSize = static_cast<uint32_t>(data.size());
        ASSERT_EQ(SOUND_OK, SoundFileOpen(file, nullptr, length, false, key));
    }
};

TEST_F(SoundFileTest, SeeksStopAtTheWindow) {
    std::vector<uint8_t> data = Pattern(10000);
    SoundFileMemory file;
    Open(&file, data);
    // Moves the window's start, so positions now count from byte 1000 of the data and 10000 - 1000
    // = 9000 bytes remain.
    SoundFileSetStartOffset(&file, 1000);
    EXPECT_EQ(9000u, file.m_length);
    // Origin 0 counts from the window's start, 1 from the current position and 2 from its end. The
    // rows build on each other: -10 from the end gives 8990, -50000 from there is held at 0, and
    // 100 from there gives 100.
    struct {
        int32_t offset, origin;
        uint32_t tell;
    } rows[] = {{500, 0, 500}, {20000, 0, 9000}, {-10, 2, 8990}, {-50000, 1, 0}, {100, 1, 100},
                {5, 2, 9000},  {-2000, 0, 0},   {0, 2, 9000}};
    for (const auto& row : rows) {
        ASSERT_EQ(SOUND_OK, SoundFileSeek(&file, row.offset, row.origin));
        // Starts at 1, a value no row expects, so a tell that writes nothing cannot pass.
        uint32_t tell = 1;
        SoundFileTell(&file, &tell);
        EXPECT_EQ(row.tell, tell) << row.offset << " from " << row.origin;
    }
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, SoundFileSeek(&file, 0, 3));
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, SoundFileTell(&file, nullptr));
    // A read after a seek delivers the window's bytes from there.
    SoundFileSeek(&file, 123, 0);
    uint8_t out[300];
    uint32_t got = 0;
    ASSERT_EQ(SOUND_OK, SoundFileRead(&file, out, 1, 300, &got));
    // Window position 123 lies at data byte 1000 + 123 = 1123.
    EXPECT_EQ(0, memcmp(out, &data[1123], 300));
    SoundFileClose(&file);
}

TEST_F(SoundFileTest, ReadsPastTheEndDeliverTheRestOrNothing) {
    std::vector<uint8_t> data = Pattern(5000);
    // Both block sizes, including 0, have to give the same results, each with a fresh file.
    for (uint32_t block : {2048u, 0u}) {
        SoundFileMemory* file = new SoundFileMemory;
        file->m_blockSize = block;
        Open(file, data);
        std::vector<uint8_t> out(4000, 0xEE);
        uint32_t got = 0;
        SoundFileSeek(file, 3000, 0);
        // Asks for 2000 elements of 2 bytes, 4000 bytes, where 5000 - 3000 = 2000 remain. The
        // count comes back in elements, hence 1000, while the comparison covers 2000 bytes.
        EXPECT_EQ(SOUND_ERR_FILE_EOF, SoundFileRead(file, out.data(), 2, 2000, &got)) << block;
        EXPECT_EQ(1000u, got);
        EXPECT_EQ(0, memcmp(out.data(), &data[3000], 2000));
        // Set directly because SoundFileSeek stops at the window's end and could not put the
        // position there.
        file->m_position = 5001;  // past the window end
        std::fill(out.begin(), out.end(), 0xEE);
        EXPECT_EQ(SOUND_ERR_FILE_BAD, SoundFileRead(file, out.data(), 1, 10, &got));
        EXPECT_EQ(0u, got);
        // The filler byte is still there, so a refused read leaves the caller's buffer alone.
        EXPECT_EQ(0xEE, out[0]);
        EXPECT_EQ(SOUND_ERR_INVALID_PARAM, SoundFileRead(file, nullptr, 1, 10, &got));
        EXPECT_EQ(SOUND_ERR_INVALID_PARAM, SoundFileRead(file, out.data(), 1, -1, &got));
        SoundFileClose(file);
        delete file;
    }
}

TEST_F(SoundFileTest, NonSeekableFilesSeekInsideTheirBufferedWindow) {
    std::vector<uint8_t> data = Pattern(20000);
    SoundFileMemory file;
    // Cleared before the open, so the file is already non-seekable when SoundFileOpen sees it.
    file.m_flags &= ~SOUND_FILE_FLAG_SEEKABLE;
    Open(&file, data);
    // Nothing has been read yet, so position 2048 is one past what can be reached, while 100 is
    // within reach.
    EXPECT_EQ(SOUND_ERR_FILE_COULD_NOT_SEEK, SoundFileSeek(&file, 2048, 0));
    EXPECT_EQ(SOUND_OK, SoundFileSeek(&file, 100, 0));
    uint8_t out[3000];
    uint32_t got = 0;
    ASSERT_EQ(SOUND_OK, SoundFileRead(&file, out, 1, 3000, &got));
    EXPECT_EQ(0, memcmp(out, &data[100], 3000));
    // The read covered 100 to 3099, which takes two blocks of 2048 and leaves the fill end at
    // 4096.
    EXPECT_EQ(4096u, file.m_fillEnd);
    // Accepted targets run from 4096 - 2048 = 2048 up to, but not including, 4096 + 2048 = 6144.
    // The last row goes back to 3500 after a seek to 6143, so a seek ahead must not discard the
    // block already held.
    struct {
        int32_t to;
        SoundResult result;
    } rows[] = {{2048, SOUND_OK}, {2047, SOUND_ERR_FILE_COULD_NOT_SEEK}, {6143, SOUND_OK},
                {6144, SOUND_ERR_FILE_COULD_NOT_SEEK}, {3500, SOUND_OK}};
    for (const auto& row : rows)
        EXPECT_EQ(row.result, SoundFileSeek(&file, row.to, 0)) << row.to;
    // Reads 3500 to 4499, crossing the fill end at 4096, so it joins held bytes with a newly read
    // block.
    ASSERT_EQ(SOUND_OK, SoundFileRead(&file, out, 1, 1000, &got));
    EXPECT_EQ(0, memcmp(out, &data[3500], 1000));
    SoundFileClose(&file);
}

TEST_F(SoundFileTest, KeyFilterUsesThirtyTwoBytesAndFollowsSeeks) {
    std::vector<uint8_t> data = Pattern(3000);
    const std::string key = "0123456789abcdefghijklmnopqrstuvwxyzABCD";  // 40
    SoundFileMemory file;
    Open(&file, data, 0, key.c_str());
    // The key has 40 characters, of which the first 32 take part; the rest must not affect the
    // output.
    EXPECT_EQ(32u, file.m_keyLength);
    // Computes the expected byte independently: XOR with the key byte for that position, then
    // reverse the bit order. At position 0 the data byte is 0 and the key byte is 0x30, so the XOR
    // gives 0x30 and the reversal 0x0C.
    auto expect = [&](uint32_t at) {
        uint8_t b = data[at] ^ static_cast<uint8_t>(key[at % 32]);
        uint8_t r = 0;
        for (int bit = 0; bit < 8; ++bit)
            r = static_cast<uint8_t>(r | (((b >> bit) & 1) << (7 - bit)));
        return r;
    };
    uint8_t out[100];
    uint32_t got = 0;
    // The jumps go both ways, so the key index has to be derived from the position: 45 gives 13,
    // 1000 gives 8 and 2950 gives 6. Starting at 31 uses the last key byte once and then wraps to
    // the first.
    for (int32_t at : {0, 45, 1000, 31, 2950}) {
        SoundFileSeek(&file, at, 0);
        EXPECT_EQ(static_cast<uint32_t>(at) % 32, file.m_keyIndex);
        SoundFileRead(&file, out, 1, 50, &got);
        for (uint32_t i = 0; i < got; ++i)
            ASSERT_EQ(expect(at + i), out[i]) << at << "+" << i;
    }
    SoundFileClose(&file);
}

TEST_F(SoundFileTest, BigEndianElementsAreSwapped) {
    std::vector<uint8_t> data = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    SoundFileMemory file;
    Open(&file, data);
    // The swap works per element, so its effect depends on the element size given to each read:
    // pairs turn 1 2 3 4 into 2 1 4 3, a group of four turns 5 6 7 8 into 8 7 6 5, and a single
    // byte stays as it is.
    file.m_flags |= SOUND_FILE_FLAG_BIG_ENDIAN;
    uint8_t out[8];
    uint32_t got = 0;
    SoundFileRead(&file, out, 2, 2, &got);
    EXPECT_EQ((std::vector<uint8_t>{2, 1, 4, 3}), std::vector<uint8_t>(out, out + 4));
    SoundFileRead(&file, out, 4, 1, &got);
    EXPECT_EQ((std::vector<uint8_t>{8, 7, 6, 5}), std::vector<uint8_t>(out, out + 4));
    SoundFileRead(&file, out, 1, 1, &got);
    EXPECT_EQ(9, out[0]);
    SoundFileClose(&file);
}

TEST_F(SoundFileTest, AStreamOfUnknownLengthLearnsItsLength) {
    std::vector<uint8_t> data = Pattern(5000);
    SoundFileMemory file;
    Open(&file, data, SOUND_FILE_LENGTH_UNKNOWN);
    std::vector<uint8_t> out(1000);
    uint32_t got = 0;
    SoundResult result = SOUND_OK;
    uint32_t total = 0;
    // The limit of 10 passes ends the loop even if no end of file is ever reported; 5000 bytes
    // need about half of them.
    for (int i = 0; i < 10 && result == SOUND_OK; ++i) {
        result = SoundFileRead(&file, out.data(), 1, 1000, &got);
        total += got;
    }
    EXPECT_EQ(SOUND_ERR_FILE_EOF, result);
    // Reaching the end replaces the unknown length with the number of bytes actually found.
    EXPECT_EQ(5000u, file.m_length);
    EXPECT_EQ(5000u, file.m_fileSize);
    // Four full reads give 4000 bytes before the end comes into play. The bound leaves open how
    // many bytes the read that meets the end reports.
    EXPECT_GE(total, 4000u);
    SoundFileClose(&file);
}

TEST_F(SoundFileTest, DoubleBufferedReadsEqualPlainReads) {
    std::vector<uint8_t> data = Pattern(300000);
    struct Step {
        int32_t seek;  // -1: no seek
        int32_t bytes;
    };
    // Mixes small and large sequential reads with jumps both ways. The step at 299000 asks for
    // 5000 bytes where 1000 remain, so the end-of-file result and the short count must match too;
    // the next step jumps back to 10.
    const std::vector<Step> steps = {{-1, 100},   {-1, 5000}, {-1, 3},     {70000, 20000}, {-1, 40000},
                                     {1234, 17},  {-1, 8192}, {299000, 5000}, {10, 1},    {-1, 65536}};
    for (uint32_t size : {0u, 4096u, 10000u, 32768u}) {
        SCOPED_TRACE(size);
        SoundFileMemory plain, twin;
        Open(&plain, data);
        Open(&twin, data);
        // The first block is read before double buffering starts, as a stream's creation does.
        uint8_t first[64];
        uint32_t got = 0;
        SoundFileRead(&twin, first, 1, 64, &got);
        // Rewinds so that both files start the steps from position 0.
        SoundFileSeek(&twin, 0, 0);
        ASSERT_EQ(SOUND_OK, SoundFileEnableDoubleBuffer(&twin, size, nullptr));
        // Compares with the block size the file ended up with, not the requested one, so the check
        // also holds for a request of 0.
        EXPECT_EQ(2 * twin.m_blockSize, twin.m_bufferSize);
        EXPECT_NE(nullptr, twin.m_fileThread);
        for (const Step& s : steps) {
            if (s.seek >= 0) {
                ASSERT_EQ(SOUND_OK, SoundFileSeek(&plain, s.seek, 0));
                ASSERT_EQ(SOUND_OK, SoundFileSeek(&twin, s.seek, 0));
            }
            // Different fillers make a byte that neither read wrote show up as a mismatch.
            std::vector<uint8_t> a(s.bytes, 1), b(s.bytes, 2);
            uint32_t na = 0, nb = 0;
            SoundResult ra = SoundFileRead(&plain, a.data(), 1, s.bytes, &na);
            SoundResult rb = SoundFileRead(&twin, b.data(), 1, s.bytes, &nb);
            ASSERT_EQ(ra, rb) << s.seek << " " << s.bytes;
            ASSERT_EQ(na, nb);
            a.resize(na);
            b.resize(nb);
            ASSERT_EQ(a, b) << s.seek << " " << s.bytes;
        }
        SoundFileClose(&plain);
        SoundFileClose(&twin);
    }
}

TEST_F(SoundFileTest, ClosingAFileTheThreadIsAboutToVisitKeepsTheWalk) {
    std::vector<uint8_t> data = Pattern(10000);
    HookedFile a, b, c;
    for (HookedFile* f : {&a, &b, &c})
        Open(f, data);
    // A local thread object whose pass is called directly below, so the walk runs on the test's
    // own thread in a repeatable order.
    SoundFileThread thread;
    ASSERT_EQ(SOUND_OK, SoundCritCreate(&thread.m_crit, false));
    thread.m_started = true;
    thread.m_kind = 5;
    for (HookedFile* f : {&a, &b, &c}) {
        // Adding before the list head appends, so the walk meets a, then b, then c.
        f->m_threadNode.AddBefore(&thread.m_files);
        f->m_fileThread = &thread;
        f->m_flags |= SOUND_FILE_FLAG_FILL_REQUESTED;
    }
    bool closed = false;
    // Set after the opens, so it fires during the pass. Filling a closes b, the very next node,
    // which breaks a walk that saved its next pointer beforehand. The flag keeps b from being
    // closed twice if a is read more than once.
    a.onRead = [&] {
        if (!closed) {
            closed = true;
            SoundFileClose(&b);
        }
    };
    ASSERT_EQ(SOUND_OK, SoundFileThreadPass(&thread));
    EXPECT_TRUE(closed);
    EXPECT_FALSE(a.m_flags & SOUND_FILE_FLAG_FILL_REQUESTED);
    EXPECT_FALSE(c.m_flags & SOUND_FILE_FLAG_FILL_REQUESTED);
    EXPECT_TRUE(b.m_flags & SOUND_FILE_FLAG_FILL_REQUESTED);  // never visited
    EXPECT_EQ(nullptr, b.m_fileThread);
    // c was still reached and filled from the start of the data after b left the list.
    EXPECT_EQ(0, memcmp(c.m_buffer, data.data(), 2048));
    EXPECT_EQ(&c.m_threadNode, a.m_threadNode.next);
    // These files still refer to the local thread object, so they are closed before its critical
    // section is deleted.
    for (HookedFile* f : {&a, &c})
        SoundFileClose(f);
    SoundCritDelete(thread.m_crit);
}

// A fill on the file thread clears its flags before it gives the semaphore back: a close
// in between must still wait for that signal, or it frees the semaphore under the fill.
TEST_F(SoundFileTest, ClosingWaitsForTheFillThatHoldsTheSemaphore) {
    std::vector<uint8_t> data = Pattern(100000);
    SoundFileMemory file;
    Open(&file, data);
    ASSERT_EQ(SOUND_OK, SoundFileEnableDoubleBuffer(&file, 4096, nullptr));
    // Kept in a local because the filler uses it while SoundFileClose is at work on the file.
    SoundSemaphore* fill = file.m_fillSemaphore;
    ASSERT_NE(nullptr, fill);
    // Taken as a fill's request takes it (after any fill already running); the fill has
    // done its work and cleared its flags, but not signalled yet.
    ASSERT_EQ(SOUND_OK, SoundSemaphoreWait(fill));
    // With both flags clear, the close cannot learn from them that a fill is pending; the
    // semaphore is the remaining sign.
    ASSERT_FALSE(file.m_flags & (SOUND_FILE_FLAG_FILLING | SOUND_FILE_FLAG_FILL_REQUESTED));
    std::atomic<bool> signalled{false};
    std::thread filler([&] {
        // Holds the signal back until something waits on the semaphore, which here is the close.
        while (SoundMeteredWaiters(fill) == 0)
            std::this_thread::yield();
        // Stored before the signal; the other way round, the close could return and the check
        // could still read false.
        signalled = true;
        SoundSemaphoreSignal(fill);
    });
    SoundFileClose(&file);
    EXPECT_TRUE(signalled);
    filler.join();
}

// ---- Back ends -------------------------------------------------------------------------------

TEST(SoundFileBackends, MemoryAndNullReadsAndSeeks) {
    std::vector<uint8_t> data = Pattern(100);
    SoundFileMemory memory;
    memory.m_data = data.data();
    memory.m_fileSize = 100;
    ASSERT_EQ(SOUND_OK, memory.ReallyOpen(nullptr, &memory.m_fileSize));
    EXPECT_FALSE(memory.m_flags & SOUND_FILE_FLAG_KEEP_NAME);
    uint8_t out[10];
    uint32_t n = 0;
    // Leaves 5 of the 100 bytes, so a request for 10 delivers 5 and reports the end of the file.
    // Seeking beyond the end stops at 100.
    memory.ReallySeek(95);
    EXPECT_EQ(SOUND_ERR_FILE_EOF, memory.ReallyRead(out, 10, &n));
    EXPECT_EQ(5u, n);
    EXPECT_EQ(0, memcmp(out, &data[95], 5));
    memory.ReallySeek(500);
    EXPECT_EQ(100u, memory.m_readPos);

    SoundFileNull null;
    uint32_t size = 7;
    ASSERT_EQ(SOUND_OK, null.ReallyOpen("x", &size));
    EXPECT_EQ(0u, size);
    // The open reported a size of 0, so a size is set by hand to give the seek and the read
    // something to run against.
    null.m_fileSize = 100;
    null.ReallySeek(95);
    // A short read gives a different error here than from the memory file above.
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, null.ReallyRead(out, 10, &n));
    EXPECT_EQ(5u, n);
    null.ReallySeek(101);
    EXPECT_EQ(100u, null.m_readPos);
}

TEST(SoundFileBackends, DiskFilesOpenAFullPathThatFits) {
    char path[] = "mixr_disk_file.bin";
    std::vector<uint8_t> data = Pattern(3000);
    FILE* f = fopen(path, "wb");
    ASSERT_NE(nullptr, f);
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
    SoundFileDisk disk;
    ASSERT_EQ(SOUND_OK, SoundFileOpen(&disk, path, 0, false, nullptr));
    EXPECT_EQ(3000u, disk.m_length);
    EXPECT_STREQ(path, disk.m_name);
    std::vector<uint8_t> out(3000);
    uint32_t got = 0;
    EXPECT_EQ(SOUND_OK, SoundFileRead(&disk, out.data(), 1, 3000, &got));
    EXPECT_EQ(data, out);
    SoundFileClose(&disk);
    EXPECT_EQ(SOUND_FILE_INVALID, disk.m_os);
    remove(path);

    SoundFileDisk other;
    EXPECT_EQ(SOUND_ERR_FILE_NOT_FOUND, SoundFileOpen(&other, "", 0, false, nullptr));
    EXPECT_EQ(nullptr, other.m_buffer);  // the open's buffer is given back
    // 2048 characters are refused as a parameter error, while 2047 pass the length check and fail
    // later because no such file exists.
    std::string longName(2048, 'a');
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, SoundFileOpen(&other, longName.c_str(), 0, false, nullptr));
    EXPECT_EQ(SOUND_ERR_FILE_NOT_FOUND, SoundFileOpen(&other, std::string(2047, 'a').c_str(), 0, false, nullptr));
    // The true argument tells the open that the name is made of char16_t characters.
    std::u16string wide = u"mixr_no_such_file.wav";
    EXPECT_EQ(SOUND_ERR_FILE_NOT_FOUND, SoundFileOpen(&other, wide.c_str(), 0, true, nullptr));
}

// State shared by the four callbacks. Reads are not logged, so calls shows just the opens, seeks
// and closes in order.
struct UserLog {
    std::vector<std::string> calls;
    const std::vector<uint8_t>* data = nullptr;
    uint32_t pos = 0;
};
UserLog s_log;

SoundResult UserOpen(const void*, int32_t unicode, uint32_t* size, void** handle, void**) {
    s_log.calls.push_back("open " + std::to_string(unicode));
    *size = static_cast<uint32_t>(s_log.data->size());
    *handle = &s_log;
    return SOUND_OK;
}
SoundResult UserClose(void* handle, void*) {
    // Checks that the handle given out by the open comes back; any other is logged as "close?" and
    // fails the comparison of calls.
    s_log.calls.push_back(handle == &s_log ? "close" : "close?");
    return SOUND_ERR_FILE_BAD;  // ignored
}
SoundResult UserRead(void*, void* buffer, uint32_t bytes, uint32_t* read, void*) {
    // The position must not exceed the data's size, since the subtraction is unsigned and would
    // wrap.
    uint32_t n = std::min<uint32_t>(bytes, static_cast<uint32_t>(s_log.data->size()) - s_log.pos);
    memcpy(buffer, s_log.data->data() + s_log.pos, n);
    s_log.pos += n;
    *read = n;
    return n < bytes ? SOUND_ERR_FILE_EOF : SOUND_OK;
}
SoundResult UserSeek(void*, uint32_t position, void*) {
    s_log.calls.push_back("seek " + std::to_string(position));
    s_log.pos = position;
    return SOUND_OK;
}

TEST(SoundFileBackends, UserCallbacksWithoutAnyDoNothing) {
    std::vector<uint8_t> data = Pattern(4000);
    s_log = {};
    // Needed before the open, because the open callback takes the file size from this vector.
    s_log.data = &data;
    SoundFileUser user;
    user.m_callbacks = {UserOpen, UserClose, UserRead, UserSeek};
    ASSERT_EQ(SOUND_OK, SoundFileOpen(&user, u"name", 0, true, nullptr));
    EXPECT_EQ(4000u, user.m_length);
    // Position 2500 lies in the block that starts at 2048, so the back end is asked to seek there
    // rather than to 2500. The read then skips the first 452 bytes of that block.
    SoundFileSeek(&user, 2500, 0);
    std::vector<uint8_t> out(3000);
    uint32_t got = 0;
    EXPECT_EQ(SOUND_ERR_FILE_EOF, SoundFileRead(&user, out.data(), 1, 3000, &got));
    EXPECT_EQ(1500u, got);
    EXPECT_EQ(0, memcmp(out.data(), &data[2500], 1500));
    // Succeeds although the close callback returned an error.
    EXPECT_EQ(SOUND_OK, SoundFileClose(&user));
    EXPECT_EQ((std::vector<std::string>{"open 1", "seek 2048", "close"}), s_log.calls);

    // With no callbacks set, each call still reports success and the open leaves the size as it
    // was.
    SoundFileUser none;
    uint32_t size = 5, n = 9;
    EXPECT_EQ(SOUND_OK, none.ReallyOpen("x", &size));
    EXPECT_EQ(5u, size);
    EXPECT_EQ(SOUND_OK, none.ReallyRead(out.data(), 10, &n));
    EXPECT_EQ(SOUND_OK, none.ReallySeek(3));
    EXPECT_EQ(SOUND_OK, none.ReallyClose());
}

TEST(SoundWideString, Routines) {
    EXPECT_EQ(3u, SoundWideStrLen(u"abc"));
    EXPECT_EQ(0u, SoundWideStrLen(u""));
    char16_t buffer[8] = {u'x', u'x', u'x', u'x', u'x', u'x', u'x', u'x'};
    SoundWideStrCopyN(buffer, u"ab", 8);
    EXPECT_EQ(std::u16string(u"ab"), std::u16string(buffer));
    EXPECT_EQ(u'x', buffer[3]);  // stops after the terminator
    SoundWideStrCopyN(buffer, u"hello", 2);
    EXPECT_EQ(u'h', buffer[0]);
    EXPECT_EQ(u'e', buffer[1]);
    EXPECT_EQ(0, buffer[2]);
    EXPECT_EQ(u'a', SoundWideToLower(u'A'));
    // The character right after Z, so it catches a range check that goes one too far. The next
    // line shows that letters outside ASCII stay unchanged.
    EXPECT_EQ(u'[', SoundWideToLower(u'['));
    EXPECT_EQ(u'\u00C4', SoundWideToLower(u'\u00C4'));
    // The result is the difference of the first lowered characters that differ: c against d gives
    // -1, and the end of "ab" against c gives 0 - 'c'. A limit of 2 stops before that c and d,
    // while a limit of 0 still compares x with y and gives -1. Equal strings end at their
    // terminator even when the limit is larger.
    struct {
        const char16_t* a;
        const char16_t* b;
        uint32_t n;
        int32_t result;
    } rows[] = {{u"ABC", u"abd", 2, 0}, {u"ABC", u"abd", 3, -1}, {u"x", u"Y", 0, -1},
                {u"abc", u"ABC", 10, 0}, {u"ab", u"abc", 5, -'c'}};
    for (const auto& r : rows)
        EXPECT_EQ(r.result, SoundWideStrCmpNoCase(r.a, r.b, r.n));
}

}  // namespace

}  // namespace SoundFileTest_cpp
