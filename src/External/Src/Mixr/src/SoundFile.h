// The engine's one file abstraction. A SoundFile reads a back end's bytes through a
// block buffer inside a window (start offset and length), swaps byte order and undoes
// a key filter on request, and calls the system's attached file callbacks. Back ends
// supply seven virtual operations: disk, memory and null (SoundFileBackends), the user
// callbacks (here) and the network. Streams switch to two blocks that a "Mixr file
// thread" fills ahead of the reader; the reader hands a block over through the file's
// fill semaphore and the request bit of its flag word (the flags and the progress
// counters both sides look at are atomic), and each thread's lock guards its list of
// files.
// Files from outside are bounded: nothing is read or copied past the window or the
// buffer, whatever the data says.
#pragma once

#include "External/Src/Mixr/src/SoundList.h"
#include "External/Src/Mixr/src/SoundResult.h"
#include "External/Src/Mixr/src/SoundThread.h"

#include <atomic>
#include <cstdint>

class SoundSystem;
struct SoundCrit;
struct SoundSemaphore;

// File callbacks, set on a system (for every file) or on a sound (user-callback files).
using SoundFileOpenCallback = SoundResult (*)(const void* name, int32_t unicode, uint32_t* fileSize, void** handle,
                                              void** userData);
using SoundFileCloseCallback = SoundResult (*)(void* handle, void* userData);
using SoundFileReadCallback = SoundResult (*)(void* handle, void* buffer, uint32_t bytes, uint32_t* bytesRead,
                                              void* userData);
using SoundFileSeekCallback = SoundResult (*)(void* handle, uint32_t position, void* userData);

struct SoundFileCallbacks {
    SoundFileOpenCallback open = nullptr;
    SoundFileCloseCallback close = nullptr;
    SoundFileReadCallback read = nullptr;
    SoundFileSeekCallback seek = nullptr;
};

enum SoundFileFlag : uint32_t {
    SOUND_FILE_FLAG_SEEKABLE = 0x1,
    SOUND_FILE_FLAG_KEEP_NAME = 0x2,
    SOUND_FILE_FLAG_UNICODE = 0x4,
    SOUND_FILE_FLAG_BIG_ENDIAN = 0x8,
    SOUND_FILE_FLAG_FILLING = 0x10,
    SOUND_FILE_FLAG_WAITING = 0x20,
    SOUND_FILE_FLAG_CANCEL = 0x40,
    SOUND_FILE_FLAG_FILL_REQUESTED = 0x80,
    SOUND_FILE_FLAG_FIRST_HALF_FILLED = 0x100,
    SOUND_FILE_FLAG_SECOND_HALF_FILLED = 0x200,
};

// The engine's default block size in bytes.
inline constexpr uint32_t SOUND_FILE_BLOCK_SIZE = 2048;
// A length that is not known yet (network streams).
inline constexpr uint32_t SOUND_FILE_LENGTH_UNKNOWN = 0xFFFFFFFF;

class SoundFileThread;

class SoundFile {
public:
    SoundFile();
    virtual ~SoundFile();
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;

    // The back end's operations, in slot order.
    virtual SoundResult GetTagList(void** tags);  // none here: TAG_NOT_FOUND
    virtual SoundResult GetSize(uint32_t* size);  // the window length
    virtual SoundResult ReallyOpen(const void* name, uint32_t* fileSize) = 0;
    virtual SoundResult ReallyClose() = 0;
    // SOUND_ERR_FILE_EOF at the end of the data.
    virtual SoundResult ReallyRead(void* buffer, uint32_t bytes, uint32_t* bytesRead) = 0;
    virtual SoundResult ReallySeek(uint32_t position) = 0;
    virtual SoundResult ReallyCancel();

    SoundListNode m_threadNode;  // in the file thread's list
    uint32_t m_length = 0;
    uint32_t m_lengthAsGiven = 0;
    uint32_t m_fileSize = 0;
    void* m_userData = nullptr;
    void* m_handle = nullptr;
    char m_name[256] = {};
    uint8_t m_key[32] = {};
    uint32_t m_keyLength = 0;
    uint32_t m_keyIndex = 0;
    uint32_t m_bufferPos = 0;
    uint32_t m_bufferSize = 0;
    std::atomic<uint32_t> m_pendingSkip{0};  // shared with the fill, as m_fillPos
    uint32_t m_blockSize = SOUND_FILE_BLOCK_SIZE;
    uint32_t m_fillOffset = 0;
    // The reader's position, and how far the running fill has got, what it leaves to
    // skip and its result: the reader and the file thread read these while the other
    // writes them (progress and the buffered percent), so they are atomic.
    std::atomic<uint32_t> m_position{0};
    uint32_t m_fillEnd = 0;
    std::atomic<uint32_t> m_fillPos{0};
    uint32_t m_startOffset = 0;
    std::atomic<int32_t> m_percentBuffered{0};
    std::atomic<SoundResult> m_asyncResult{SOUND_OK};
    SoundFileThread* m_fileThread = nullptr;
    SoundSemaphore* m_fillSemaphore = nullptr;
    // Shared with the file thread (fill requested, filling, halves filled) while the
    // reader sets its own bits: each change is one atomic read-modify-write.
    std::atomic<uint32_t> m_flags{SOUND_FILE_FLAG_SEEKABLE | SOUND_FILE_FLAG_KEEP_NAME};
    SoundSystem* m_system = nullptr;
    uint8_t* m_buffer = nullptr;  // 32-byte aligned; may be lent by the caller before open
    void* m_bufferAllocation = nullptr;
};

// A file thread: fills the blocks its files ask for, each time it is woken.
class SoundFileThread {
public:
    SoundListNode m_link;  // in the global list
    SoundThread m_thread;
    bool m_started = false;
    SoundListNode m_files;  // owners: SoundFile
    SoundListNode* m_next = nullptr;  // the walk's saved next node
    SoundCrit* m_crit = nullptr;
    int32_t m_kind = 0;  // 3: a network file's own, 5: shared
    bool m_owned = false;
};

// The user-callback back end: the sound's callbacks, else the system's.
class SoundFileUser : public SoundFile {
public:
    SoundResult ReallyOpen(const void* name, uint32_t* fileSize) override;
    SoundResult ReallyClose() override;
    SoundResult ReallyRead(void* buffer, uint32_t bytes, uint32_t* bytesRead) override;
    SoundResult ReallySeek(uint32_t position) override;

    SoundFileCallbacks m_callbacks;
};

// length 0 means the whole file; key may be null.
SoundResult SoundFileOpen(SoundFile* file, const void* name, uint32_t length, bool unicode, const char* key);
SoundResult SoundFileClose(SoundFile* file);
SoundResult SoundFileRead(SoundFile* file, void* destination, int32_t elementSize, int32_t count,
                          uint32_t* elementsRead);
// origin 0 from the window start, 1 from the position, 2 from the window end.
SoundResult SoundFileSeek(SoundFile* file, int32_t offset, int32_t origin);
SoundResult SoundFileTell(SoundFile* file, uint32_t* position);
SoundResult SoundFileSetStartOffset(SoundFile* file, uint32_t offset);
SoundResult SoundFileGetStartOffset(SoundFile* file, uint32_t* offset);
// Two blocks of at least size bytes, filled ahead by a file thread; initialData is the
// caller's buffer the first block was read into (may be null).
SoundResult SoundFileEnableDoubleBuffer(SoundFile* file, uint32_t size, const void* initialData);
SoundResult SoundFileSetName(SoundFile* file, const char* name);
// One block into the buffer at the fill offset; wait takes the fill semaphore first.
SoundResult SoundFileFillBlock(SoundFile* file, bool wait);
// One pass of a file thread over its files (what the thread runs when woken).
SoundResult SoundFileThreadPass(void* fileThread);
// Creates the global disk-read lock (done by system init; again is harmless).
SoundResult SoundFileStartup();
// Releases every file thread and the disk-read lock; called when the last system closes.
SoundResult SoundFileShutdown();
// Enters (on) or leaves the global disk-read lock around a disk read off the system's thread.
void SoundFileDiskLock(bool on);
// Whether a disk read holds the lock (the process-wide disk-busy flag).
bool SoundFileDiskBusy();
