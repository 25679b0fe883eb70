/*
 * Reads a sound through a window of a file, buffering it in blocks and filling them through the
 * ReallyRead and ReallySeek that each kind of source supplies. An open file starts with at most
 * one block, filled on the reader's own thread. Enabling the double buffer makes it two halves,
 * and a file thread then fills one while the reader consumes the other. Reader and thread share
 * atomic positions and flags, and a semaphore that is held while a fill is pending. Closing waits
 * on that semaphore before anything the fill uses is torn down.
 */
#include "External/Src/Mixr/src/SoundFile.h"

#include "External/Src/Mixr/src/SoundMemory.h"
#include "External/Src/Mixr/src/SoundNet.h"
#include "External/Src/Mixr/src/SoundOs.h"
#include "External/Src/Mixr/src/SoundString.h"
#include "External/Src/Mixr/src/SoundSystem.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

namespace {

SoundListNode s_fileThreads;  // owners: SoundFileThread
// Made by SoundFileStartup and deleted by SoundFileShutdown; outside that span SoundFileDiskLock
// does nothing.
SoundCrit* s_diskLock = nullptr;
std::atomic<bool> s_diskBusy{false};

// These callbacks run beside the file's own operations, not in their place, and what they return
// is ignored. A file without a system has none.
const SoundFileCallbacks* Attached(const SoundFile* file) {
    return file->m_system ? &file->m_system->m_fileAttached : nullptr;
}

// Passes the bytes that were just read. The count pointer is null because the size is already
// known here.
void AttachedRead(SoundFile* file, void* buffer, uint32_t bytes) {
    const SoundFileCallbacks* a = Attached(file);
    if (a && a->read)
        a->read(file->m_handle, buffer, bytes, nullptr, file->m_userData);
}

void AttachedSeek(SoundFile* file, uint32_t position) {
    const SoundFileCallbacks* a = Attached(file);
    if (a && a->seek)
        a->seek(file->m_handle, position, file->m_userData);
}

// The sum is 64-bit because a 32-bit one could wrap: offset 0xFFFFFF00 with length 0x200 would
// appear to end at 0x100.
uint64_t WindowEnd(const SoundFile* file) {
    return static_cast<uint64_t>(file->m_startOffset) + file->m_length;
}

// Adds n to a counter that only one thread writes at a time (the reader its position,
// the running fill how far it got; the other side only reads): a load and a store, not
// a locked add, which would wait for the block just copied to reach the cache.
void Advance(std::atomic<uint32_t>& counter, uint32_t n) {
    counter.store(counter.load(std::memory_order_relaxed) + n, std::memory_order_release);
}

// SoundFileOpen makes the two sizes equal and SoundFileEnableDoubleBuffer makes the buffer two
// blocks. An unbuffered file has zero for both and so counts as not doubled.
bool DoubleBuffered(const SoundFile* file) {
    return file->m_bufferSize != file->m_blockSize;
}

// A zeroed block of size bytes whose use starts on a 32-byte boundary.
uint8_t* AllocAligned(uint32_t size, void** allocation) {
    *allocation = SOUND_ALLOC_ZERO(size + 32u);
    if (!*allocation)
        return nullptr;
    // Rounds up, so 0x1008 becomes 0x1020. The move is at most 31 bytes, which the 32 spare ones
    // cover. Free the pointer left in *allocation, not the one returned.
    return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(*allocation) + 31u) & ~uintptr_t{31});
}

// Waits for a fill that holds the semaphore and gives it straight back. The semaphore
// alone says whether a fill is pending: the file thread clears the filling flag before
// its last signal, and a close that trusted the flag freed the semaphore under it.
void WaitForFill(SoundFile* file) {
    // The semaphore exists only once double buffering has been enabled; before that, fills run on
    // the reader's thread and there is nothing to wait for.
    if (file->m_fillSemaphore) {
        SoundSemaphoreWait(file->m_fillSemaphore);
        SoundSemaphoreSignal(file->m_fillSemaphore);
    }
}

// How much of the buffer lies filled ahead of the reader: with fillPos 3072, position 1024 and a
// 4096-byte buffer it is 50. A reader that has moved past the filled bytes gives 0, not a negative
// figure.
int32_t Percent(const SoundFile* file) {
    int64_t ahead = static_cast<int64_t>(file->m_fillPos) - file->m_position;
    int32_t percent = static_cast<int32_t>(static_cast<double>(ahead) / file->m_bufferSize * 100.0);
    return std::max(percent, 0);
}

// Restarts buffering at the buffer-sized boundary below the position. With a 4096-byte buffer and
// position 7000, bufferPos becomes 2904 and filling resumes at 4096. The wait comes first because
// a running fill writes the same fields and moves the source's own position.
SoundResult Reseek(SoundFile* file) {
    WaitForFill(file);
    file->m_bufferPos = file->m_position % file->m_bufferSize;
    file->m_fillEnd = file->m_fillPos = file->m_position - file->m_bufferPos;
    file->m_fillOffset = 0;
    file->m_pendingSkip = 0;
    file->m_flags &= ~(SOUND_FILE_FLAG_FIRST_HALF_FILLED | SOUND_FILE_FLAG_SECOND_HALF_FILLED);
    SoundResult result = file->ReallySeek(file->m_fillEnd);
    AttachedSeek(file, file->m_fillEnd);
    return result;
}

// A synchronous fill of the block at fillEnd. fillPos counts from that block's start
// (plus what an earlier read left valid) so that it says where the bytes reached.
SoundResult FillAndAdvance(SoundFile* file) {
    file->m_fillPos = file->m_fillEnd + file->m_pendingSkip;
    SoundResult result = SoundFileFillBlock(file, true);
    if (result != SOUND_OK && result != SOUND_ERR_FILE_EOF)
        return result;
    // A fill that reached the end has already replaced the unknown length if any byte had arrived,
    // so the length is still unknown here only for a stream that gave nothing.
    if (!DoubleBuffered(file) && result == SOUND_ERR_FILE_EOF && file->m_length == SOUND_FILE_LENGTH_UNKNOWN)
        return SOUND_ERR_FILE_EOF;
    file->m_fillEnd += file->m_blockSize;
    return SOUND_OK;
}

// Makes sure the block under the read position is filled before SoundFileRead copies from it. It
// counts the blocks left up to fillEnd, then returns at once, hands the next half to the file
// thread, or fills on the calling thread, seeking first if the position left the buffered range.
SoundResult CheckBuffer(SoundFile* file) {
    SoundResult async = file->m_asyncResult;
    // The result of the last fill, perhaps one on the file thread, reaches the reader here.
    if (async != SOUND_OK && async != 21 && async != SOUND_ERR_FILE_EOF)
        return async;
    const bool twin = DoubleBuffered(file);
    const int64_t position = file->m_position, fillEnd = file->m_fillEnd, block = file->m_blockSize;
    int64_t ahead;
    if (fillEnd < position ||
        (twin && !(file->m_flags & (SOUND_FILE_FLAG_FILL_REQUESTED | SOUND_FILE_FLAG_SECOND_HALF_FILLED)) &&
         position < fillEnd - block)) {
        // Minus one means the buffer cannot serve this position, which leads to the reseek below
        // when the source can seek.
        ahead = -1;
    } else {
        file->m_percentBuffered.store(file->m_pendingSkip ? 0 : Percent(file), std::memory_order_release);
        // Rounds up to whole blocks. With 2048-byte blocks and fillEnd at 4096, position 2047
        // gives 2, position 2048 gives 1 and position 4096 gives 0.
        ahead = (fillEnd - position + block - 1) / block;
    }
    if (file->m_pendingSkip) {
        if (ahead > 2) {
            file->m_pendingSkip = 0;
        } else {
            // The buffer was just enlarged and its first pendingSkip bytes carried over. Minus one
            // forces a synchronous fill. A seekable source drops the carried bytes in Reseek and
            // reads them again; any other keeps them and fills only what follows, since it cannot
            // go back.
            ahead = -1;
            file->m_fillEnd = file->m_position - file->m_bufferPos;
            file->m_fillPos = file->m_pendingSkip.load();
        }
    }
    // Without a fill semaphore there is nothing to wait for (and no one to see the flag).
    if (ahead != 2 && file->m_fillSemaphore) {
        // The flag is up just while the reader is held back by a fill.
        file->m_flags |= SOUND_FILE_FLAG_WAITING;
        WaitForFill(file);
        file->m_flags &= ~SOUND_FILE_FLAG_WAITING;
    }
    if (twin && ahead == 1) {
        // The thread fills the other half while the reader consumes this one. Where the
        // fill starts is set before the request is seen: the fill counts on from there.
        SoundSemaphoreWait(file->m_fillSemaphore);
        // The semaphore taken above is not given back here: it now belongs to the request, and
        // SoundFileFillBlock signals it when the file thread has finished. Any WaitForFill in
        // between therefore blocks until the half is complete.
        file->m_fillPos = file->m_fillEnd;
        file->m_fillEnd += file->m_blockSize;
        file->m_flags |= SOUND_FILE_FLAG_FILL_REQUESTED | SOUND_FILE_FLAG_FILLING;
        if (file->m_fileThread)
            SoundThreadWake(&file->m_fileThread->m_thread);
        return SOUND_OK;
    }
    if ((twin && ahead == 2) || (!twin && ahead == 1))
        return SOUND_OK;
    // Zero means the reader stands exactly at fillEnd, where the source already is, so no seek is
    // needed. Other counts that get this far mean a jump: in a single 2048-byte buffer with
    // fillEnd 4096, position 100 gives 2.
    if (ahead != 0 && (file->m_flags & SOUND_FILE_FLAG_SEEKABLE)) {
        SoundResult result = Reseek(file);
        if (result != SOUND_OK)
            return result;
    }
    SoundResult result = FillAndAdvance(file);
    if (result != SOUND_OK)
        return result;
    // The fill above starts at the first half after a reseek. If the position falls in the second,
    // that half has to be filled too before the reader can copy from it: with 2048-byte blocks,
    // position 7000 has bufferPos 2904.
    if (file->m_bufferPos >= file->m_blockSize)
        return FillAndAdvance(file);
    return SOUND_OK;
}

// The list lock is needed because the file thread may be in the middle of a walk, and without the
// step past this node the walk would continue from one no longer in the list.
void Unregister(SoundFile* file) {
    SoundFileThread* t = file->m_fileThread;
    if (!t)
        return;
    SoundCritEnter(t->m_crit);
    // A walk about to visit this file goes on with the one after it.
    if (t->m_next == &file->m_threadNode)
        t->m_next = file->m_threadNode.next;
    file->m_threadNode.Remove();
    SoundCritLeave(t->m_crit);
    file->m_fileThread = nullptr;
}

// The thread is stopped before its lock is deleted, because each pass over the files enters that
// lock.
void ReleaseThread(SoundFileThread* t) {
    t->m_link.Remove();
    SoundThreadStop(&t->m_thread);
    if (t->m_crit)
        SoundCritDelete(t->m_crit);
    SOUND_DELETE(t);
}

SoundResult FindThread(SoundFile* file, SoundFileThread** out) {
    const bool network = SoundStrCaseCmpN(file->m_name, "http://", 7) == 0;
    if (!network) {
        for (SoundListNode* n = s_fileThreads.next; n != &s_fileThreads; n = n->next) {
            auto* t = static_cast<SoundFileThread*>(n->owner);
            if (t->m_kind == 5) {
                *out = t;
                return SOUND_OK;
            }
        }
    }
    SoundFileThread* t = SOUND_NEW(SoundFileThread);
    if (!t)
        return SOUND_ERR_MEMORY;
    t->m_link.owner = t;
    t->m_kind = network ? 3 : 5;
    t->m_owned = network;
    SoundResult result = SoundCritCreate(&t->m_crit, false);
    if (result == SOUND_OK)
        result = SoundThreadStart(&t->m_thread, "Mixr file thread", SoundFileThreadPass, t,
                                  SOUND_THREAD_PRIORITY_ABOVE_NORMAL, 8192, 0, true, 0);
    if (result != SOUND_OK) {
        if (t->m_crit)
            SoundCritDelete(t->m_crit);
        SOUND_DELETE(t);
        return result;
    }
    // The thread already exists by now, but its passes return at once until this is set.
    t->m_started = true;
    t->m_link.AddBefore(&s_fileThreads);
    *out = t;
    return SOUND_OK;
}

}  // namespace

// ---- The base -------------------------------------------------------------------------------

SoundFile::SoundFile() {
    // Lets the file thread get from a list node back to the file that holds it.
    m_threadNode.owner = this;
}

SoundFile::~SoundFile() = default;

SoundResult SoundFile::GetTagList(void**) {
    return SOUND_ERR_TAG_NOT_FOUND;
}

SoundResult SoundFile::GetSize(uint32_t* size) {
    *size = m_length;
    return SOUND_OK;
}

// SoundFileClose calls this before it waits for a pending fill, so an override has the chance to
// cut a slow read short.
SoundResult SoundFile::ReallyCancel() {
    return SOUND_OK;
}

// Resets the positions, window and key, then opens the source. Flags it does not clear, such as
// the seekable and keep-name ones, keep their value. A length of 0 means the whole file and is
// replaced by the size that the open reports.
SoundResult SoundFileOpen(SoundFile* file, const void* name, uint32_t length, bool unicode, const char* key) {
    file->m_flags &= ~(SOUND_FILE_FLAG_BIG_ENDIAN | SOUND_FILE_FLAG_WAITING | SOUND_FILE_FLAG_CANCEL |
                       SOUND_FILE_FLAG_UNICODE);
    if (unicode)
        file->m_flags |= SOUND_FILE_FLAG_UNICODE;
    file->m_percentBuffered = 0;
    file->m_fillOffset = file->m_pendingSkip = file->m_fillEnd = file->m_fillPos = 0;
    file->m_position = file->m_startOffset = file->m_bufferPos = 0;
    file->m_asyncResult = SOUND_OK;
    file->m_keyLength = file->m_keyIndex = 0;
    file->m_length = file->m_lengthAsGiven = length;
    if (key) {
        // A key longer than m_key is cut to fit, and an empty one leaves the length 0, which turns
        // decoding off in SoundFileRead.
        file->m_keyLength = std::min<uint32_t>(SoundStrLen(key), sizeof(file->m_key));
        memset(file->m_key, 0, sizeof(file->m_key));
        memcpy(file->m_key, key, file->m_keyLength);
    }
    file->m_bufferSize = file->m_blockSize;
    bool allocated = false;
    // A buffer the file already has is kept. The allocated flag makes a failed open free only a
    // buffer made by this call.
    if (file->m_blockSize && !file->m_buffer) {
        file->m_buffer = AllocAligned(file->m_blockSize, &file->m_bufferAllocation);
        if (!file->m_buffer)
            return SOUND_ERR_MEMORY;
        allocated = true;
    }
    SoundResult result = file->ReallyOpen(name, &file->m_fileSize);
    if (result != SOUND_OK) {
        if (allocated) {
            SOUND_FREE(file->m_bufferAllocation);
            file->m_bufferAllocation = nullptr;
            file->m_buffer = nullptr;
        }
        return result;
    }
    if (name && (file->m_flags & SOUND_FILE_FLAG_KEEP_NAME)) {
        if (unicode) {
            const auto* wide = static_cast<const char16_t*>(name);
            size_t chars = 0;
            // Stops one char16_t short of the array, so that the zeroes written after the copy
            // always end the name.
            while (chars < sizeof(file->m_name) / 2 - 1 && wide[chars])
                ++chars;
            memcpy(file->m_name, wide, chars * 2);
            memset(file->m_name + chars * 2, 0, sizeof(file->m_name) - chars * 2);
        } else {
            SoundFileSetName(file, static_cast<const char*>(name));
        }
    }
    const SoundFileCallbacks* a = Attached(file);
    if (a && a->open)
        a->open(name, unicode ? 1 : 0, &file->m_fileSize, &file->m_handle, &file->m_userData);
    if (file->m_length == 0)
        file->m_length = file->m_fileSize;
    file->m_lengthAsGiven = file->m_length;
    return SOUND_OK;
}

// The order matters. A requested fill is found through the thread's file list, so the file stays
// listed until the wait is over; unlisted earlier, the fill might not run and its semaphore would
// stay held. The source, semaphore and buffer go last because a fill uses all three.
SoundResult SoundFileClose(SoundFile* file) {
    file->m_flags |= SOUND_FILE_FLAG_CANCEL;
    file->ReallyCancel();
    WaitForFill(file);
    // Kept in a local because Unregister clears m_fileThread.
    SoundFileThread* t = file->m_fileThread;
    Unregister(file);
    if (t && t->m_owned)
        ReleaseThread(t);
    SoundResult result = file->ReallyClose();
    if (file->m_fillSemaphore) {
        SoundSemaphoreFree(file->m_fillSemaphore);
        file->m_fillSemaphore = nullptr;
    }
    const SoundFileCallbacks* a = Attached(file);
    if (a && a->close)
        a->close(file->m_handle, file->m_userData);
    if (file->m_bufferAllocation) {
        SOUND_FREE(file->m_bufferAllocation);
        file->m_bufferAllocation = nullptr;
        file->m_buffer = nullptr;
    }
    return result;
}

// Copies from the buffer, or reads straight into the destination when the request is large enough,
// then swaps and decodes the bytes in place. The count reported is in whole elements, and it is
// set even when an error or the end of the file cuts the read short.
SoundResult SoundFileRead(SoundFile* file, void* destination, int32_t elementSize, int32_t count,
                          uint32_t* elementsRead) {
    if (elementsRead)
        *elementsRead = 0;
    const int64_t asked = static_cast<int64_t>(elementSize) * count;
    if (!destination || asked < 0 || elementSize <= 0)
        return SOUND_ERR_INVALID_PARAM;
    uint64_t total = static_cast<uint64_t>(asked);
    const uint64_t end = WindowEnd(file);
    bool cut = false;
    if (file->m_position + total > end) {
        if (file->m_position > end)
            return SOUND_ERR_FILE_BAD;
        // A read across the window's end is shortened and still reports the end of the file: with
        // the end at 1000 and position 900, asking for 200 bytes delivers 100 and returns
        // SOUND_ERR_FILE_EOF.
        total = end - file->m_position;
        cut = true;
    }
    auto* out = static_cast<uint8_t*>(destination);
    uint32_t remaining = static_cast<uint32_t>(total), delivered = 0;
    SoundResult last = SOUND_OK;
    while (remaining) {
        // Reading past the buffer spares a copy. It needs a single buffer with the position on a
        // block boundary, and a seekable source because the source may stand elsewhere.
        const bool direct = file->m_blockSize == 0 ||
                            (file->m_blockSize == file->m_bufferSize && file->m_blockSize < remaining &&
                             file->m_bufferPos == 0 && (file->m_flags & SOUND_FILE_FLAG_SEEKABLE));
        uint32_t n = 0;
        if (direct) {
            uint32_t ask = remaining;
            if (file->m_blockSize) {
                // The source stands at fillEnd, not at the reader's position, so the two must
                // agree before it is read directly.
                if (file->m_position != file->m_fillEnd) {
                    SoundResult result = Reseek(file);
                    if (result != SOUND_OK) {
                        last = result;
                        break;
                    }
                }
                // Whole blocks only, which keeps the position on a block boundary: with 2048-byte
                // blocks, 5000 remaining bytes become 4096 read directly and 904 through the
                // buffer.
                ask = remaining / file->m_blockSize * file->m_blockSize;
            }
            SoundResult result = file->ReallyRead(out + delivered, ask, &n);
            // A single buffer has no fill running beside the reader: the flag is only
            // ever set here by a fill left unfinished, so the locked clear is skipped
            // when it is not set.
            if (file->m_flags.load(std::memory_order_relaxed) & SOUND_FILE_FLAG_FILLING)
                file->m_flags &= ~SOUND_FILE_FLAG_FILLING;
            n = std::min(n, ask);
            AttachedRead(file, out + delivered, n);
            if (result != SOUND_OK && result != SOUND_ERR_FILE_EOF) {
                last = result;
                break;
            }
            file->m_fillPos.store(file->m_fillEnd, std::memory_order_release);
            file->m_fillEnd += n;
            // A read that brings nothing counts as the end; otherwise the loop would repeat it
            // without progress.
            if (n == 0)
                result = SOUND_ERR_FILE_EOF;
            Advance(file->m_position, n);
            remaining -= n;
            delivered += n;
            if (result == SOUND_ERR_FILE_EOF) {
                last = result;
                break;
            }
            continue;
        }
        SoundResult result = CheckBuffer(file);
        if (result == SOUND_ERR_FILE_EOF) {
            if (!DoubleBuffered(file) && file->m_length == SOUND_FILE_LENGTH_UNKNOWN) {
                last = result;
                break;
            }
        } else if (result != SOUND_OK) {
            last = result;
            break;
        }
        // Stops at the end of the current block, as the next may not be filled yet. With 2048-byte
        // blocks and bufferPos 3000, at most 1096 bytes are copied before CheckBuffer runs again.
        n = std::min(remaining, file->m_blockSize - file->m_bufferPos % file->m_blockSize);
        memcpy(out + delivered, file->m_buffer + file->m_bufferPos, n);
        file->m_bufferPos += n;
        if (file->m_bufferPos >= file->m_bufferSize)
            file->m_bufferPos = 0;
        Advance(file->m_position, n);
        remaining -= n;
        delivered += n;
    }
    if (file->m_flags & SOUND_FILE_FLAG_BIG_ENDIAN) {
        if (elementSize == 2 && delivered >= 2) {
            // Swaps complete elements only, so a trailing odd byte stays as it is. The swap comes
            // before the key is applied, and changing that order would change the result.
            for (uint32_t i = 0; i + 1 < delivered; i += 2)
                std::swap(out[i], out[i + 1]);
        } else if (elementSize == 4 && delivered >= 4) {
            for (uint32_t i = 0; i + 3 < delivered; i += 4) {
                std::swap(out[i], out[i + 3]);
                std::swap(out[i + 1], out[i + 2]);
            }
        }
    }
    if (file->m_keyLength) {
        // Each byte is XORed with the next key byte and then has its bits reversed: nibbles, then
        // pairs, then single bits change places, so 0x01 goes through 0x10 and 0x40 to 0x80. The
        // key index carries over to the next read, and SoundFileSeek sets it anew.
        for (uint32_t i = 0; i < delivered; ++i) {
            uint8_t b = out[i] ^ file->m_key[file->m_keyIndex];
            b = static_cast<uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
            b = static_cast<uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
            b = static_cast<uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
            out[i] = b;
            if (++file->m_keyIndex >= file->m_keyLength)
                file->m_keyIndex = 0;
        }
    }
    if (elementsRead)
        *elementsRead = delivered / static_cast<uint32_t>(elementSize);
    if (last != SOUND_OK)
        return last;
    return cut ? SOUND_ERR_FILE_EOF : SOUND_OK;
}

// Origins 0, 1 and 2 count from the window's start, the current position and the window's end. For
// a buffered file only the position moves; the source itself is sought later by CheckBuffer or a
// direct read, if the new position needs it.
SoundResult SoundFileSeek(SoundFile* file, int32_t offset, int32_t origin) {
    int64_t target;
    switch (origin) {
        case 0: target = static_cast<int64_t>(file->m_startOffset) + offset; break;
        case 1: target = static_cast<int64_t>(file->m_position) + offset; break;
        case 2: target = static_cast<int64_t>(WindowEnd(file)) + offset; break;
        default: return SOUND_ERR_INVALID_PARAM;
    }
    const int64_t end = static_cast<int64_t>(WindowEnd(file));
    // Past the window: a wrapped negative offset lands at the window start, anything
    // else at its end.
    if (target < 0 || target > end)
        target = offset < 0 ? file->m_startOffset : end;
    if (!(file->m_flags & SOUND_FILE_FLAG_SEEKABLE)) {
        // Before the first fill, a source that cannot seek can only reach positions inside its
        // first block.
        if (file->m_fillEnd == 0 && target >= file->m_blockSize)
            return SOUND_ERR_FILE_COULD_NOT_SEEK;
        const int64_t fillEnd = file->m_fillEnd, size = file->m_bufferSize;
        // Such a source can go back within the block it holds, or forward into the one that the
        // next fill brings. With 2048-byte blocks and fillEnd 4096, targets from 2048 to 6143 are
        // accepted.
        if (file->m_bufferSize == file->m_blockSize && fillEnd >= size &&
            (target < fillEnd - size || target >= fillEnd + size))
            return SOUND_ERR_FILE_COULD_NOT_SEEK;
    }
    file->m_position = static_cast<uint32_t>(target);
    // The key repeats from the start of the file, not of the window, so the index follows the
    // absolute position.
    if (file->m_keyLength)
        file->m_keyIndex = file->m_position % file->m_keyLength;
    if (file->m_blockSize) {
        file->m_bufferPos = file->m_position % file->m_bufferSize;
        return SOUND_OK;
    }
    SoundResult result = file->ReallySeek(file->m_position);
    AttachedSeek(file, file->m_position);
    return result;
}

// Relative to the window's start, so the value can be given back to SoundFileSeek with origin 0.
SoundResult SoundFileTell(SoundFile* file, uint32_t* position) {
    if (!position)
        return SOUND_ERR_INVALID_PARAM;
    *position = file->m_position - file->m_startOffset;
    return SOUND_OK;
}

SoundResult SoundFileSetStartOffset(SoundFile* file, uint32_t offset) {
    file->m_startOffset = offset;
    // Starts again from the length first given, so repeated calls do not keep shrinking the
    // window: in a 1000-byte file opened whole, offset 200 leaves 800, and going back to 0
    // restores 1000. The read position is not moved.
    file->m_length = file->m_lengthAsGiven;
    if (static_cast<uint64_t>(offset) + file->m_length > file->m_fileSize)
        file->m_length = file->m_fileSize > offset ? file->m_fileSize - offset : 0;
    return SOUND_OK;
}

SoundResult SoundFileGetStartOffset(SoundFile* file, uint32_t* offset) {
    if (!offset)
        return SOUND_ERR_INVALID_PARAM;
    *offset = file->m_startOffset;
    return SOUND_OK;
}

SoundResult SoundFileSetName(SoundFile* file, const char* name) {
    if (!name)
        return SOUND_ERR_INVALID_PARAM;
    strncpy(file->m_name, name, sizeof(file->m_name) - 1);
    // strncpy writes no terminator when the name fills the space it is given.
    file->m_name[sizeof(file->m_name) - 1] = 0;
    return SOUND_OK;
}

// Fills one half, or the whole of a single buffer. With wait set it takes the semaphore itself;
// the file thread passes false because CheckBuffer took it when it made the request. Both ways end
// in the one signal that frees it.
SoundResult SoundFileFillBlock(SoundFile* file, bool wait) {
    if (wait && file->m_fillSemaphore)
        SoundSemaphoreWait(file->m_fillSemaphore);
    file->m_flags |= SOUND_FILE_FLAG_FILLING;
    uint8_t* target = file->m_buffer + file->m_fillOffset + file->m_pendingSkip;
    // Bytes carried over from the smaller buffer are not read again. The minimum keeps the
    // unsigned subtraction from wrapping if the skip exceeds a block.
    uint32_t left = file->m_blockSize - std::min(file->m_pendingSkip.load(), file->m_blockSize);
    SoundResult result = SOUND_OK;
    while (left) {
        uint32_t n = 0;
        result = file->ReallyRead(target, left, &n);
        AttachedRead(file, target, std::min(n, left));
        // A source that reports success but no bytes would otherwise keep this loop running for
        // ever.
        if (n == 0 || n > left)
            break;
        Advance(file->m_fillPos, n);
        file->m_percentBuffered.store(Percent(file), std::memory_order_release);
        target += n;
        left -= n;
        // Tested after the count is added, so that bytes arriving together with an end-of-file
        // result are still kept.
        if (result != SOUND_OK)
            break;
        if (file->m_flags & SOUND_FILE_FLAG_CANCEL)
            break;
    }
    // A stream of unknown length learns it from what arrived by its end.
    if (result == SOUND_ERR_FILE_EOF && file->m_length == SOUND_FILE_LENGTH_UNKNOWN && file->m_fillPos)
        file->m_length = file->m_lengthAsGiven = file->m_fileSize = file->m_fillPos;
    // The half marked filled and the fill's flags cleared in one step (one locked
    // instruction; each costs the wait for the block's stores).
    const uint32_t half =
        file->m_fillOffset == 0 ? SOUND_FILE_FLAG_FIRST_HALF_FILLED : SOUND_FILE_FLAG_SECOND_HALF_FILLED;
    // The next fill goes to the other half; in a single buffer the offset returns to 0 each time.
    file->m_fillOffset += file->m_blockSize;
    if (file->m_fillOffset >= file->m_bufferSize)
        file->m_fillOffset = 0;
    uint32_t flags = file->m_flags.load(std::memory_order_relaxed);
    // A failed exchange reloads flags, so a bit that another thread changes meanwhile, such as the
    // cancel flag, is not overwritten.
    while (!file->m_flags.compare_exchange_weak(
        flags, (flags | half) & ~(SOUND_FILE_FLAG_FILL_REQUESTED | SOUND_FILE_FLAG_FILLING))) {
    }
    // The semaphore's signal below publishes these to the reader.
    file->m_pendingSkip.store(0, std::memory_order_release);
    file->m_asyncResult.store(result, std::memory_order_release);
    if (file->m_fillSemaphore)
        SoundSemaphoreSignal(file->m_fillSemaphore);
    return result;
}

// Replaces the single block with two larger halves, keeps what was already read, and hands the
// file to a file thread. The first fill is made here, on the calling thread. An unbuffered file is
// left unchanged.
SoundResult SoundFileEnableDoubleBuffer(SoundFile* file, uint32_t size, const void* initialData) {
    if (!file->m_blockSize)
        return SOUND_OK;
    if (!file->m_fillSemaphore) {
        SoundResult result = SoundSemaphoreCreate(&file->m_fillSemaphore);
        if (result != SOUND_OK)
            return result;
        // Signalled once so that it starts out free; the first wait would otherwise block with no
        // fill to end it.
        SoundSemaphoreSignal(file->m_fillSemaphore);
    }
    const uint32_t oldBlock = file->m_blockSize, oldSize = file->m_bufferSize;
    size = std::max(size, SOUND_FILE_BLOCK_SIZE);
    file->m_pendingSkip = oldBlock;
    file->m_fillOffset = 0;
    // Rounds down to a multiple of the old block, but to at least one: 5000 with 2048-byte blocks
    // gives halves of 4096 and a buffer of 8192.
    file->m_blockSize = oldBlock * (std::max(size, oldBlock) / oldBlock);
    file->m_fillEnd = file->m_fillPos = file->m_blockSize;
    file->m_bufferSize = 2 * file->m_blockSize;
    void* allocation = nullptr;
    uint8_t* buffer = AllocAligned(file->m_bufferSize, &allocation);
    if (!buffer)
        return SOUND_ERR_MEMORY;
    const void* from = initialData ? initialData : file->m_buffer;
    // initialData has to hold as many bytes as the old buffer did, because that is how much is
    // copied from it.
    if (from)
        memcpy(buffer, from, std::min(oldSize, file->m_bufferSize));
    if (file->m_bufferAllocation)
        SOUND_FREE(file->m_bufferAllocation);
    file->m_bufferAllocation = allocation;
    file->m_buffer = buffer;
    SoundFileThread* t = nullptr;
    SoundResult result = FindThread(file, &t);
    if (result != SOUND_OK)
        return result;
    SoundCritEnter(t->m_crit);
    file->m_threadNode.AddBefore(&t->m_files);
    file->m_fileThread = t;
    SoundCritLeave(t->m_crit);
    result = CheckBuffer(file);
    // The end of the file is no failure here: a short sound may fit in the first fill.
    return result == SOUND_ERR_FILE_EOF ? SOUND_OK : result;
}

// Walks the thread's files and fills those with a request pending.
SoundResult SoundFileThreadPass(void* fileThread) {
    auto* t = static_cast<SoundFileThread*>(fileThread);
    if (!t->m_started)
        return SOUND_OK;
    SoundCritEnter(t->m_crit);
    for (SoundListNode* n = t->m_files.next; n != &t->m_files; n = t->m_next) {
        t->m_next = n->next;
        auto* file = static_cast<SoundFile*>(n->owner);
        if (file->m_flags & SOUND_FILE_FLAG_FILL_REQUESTED) {
            // The lock is dropped so that a slow read does not hold up files joining or leaving
            // the list. The file stays valid meanwhile, as its close waits for the semaphore that
            // this fill signals. Afterwards the walk uses only m_next, which Unregister keeps
            // correct, and does not touch the file again.
            SoundCritLeave(t->m_crit);
            SoundFileFillBlock(file, false);
            SoundCritEnter(t->m_crit);
        }
    }
    t->m_next = nullptr;
    SoundCritLeave(t->m_crit);
    return SOUND_OK;
}

SoundResult SoundFileStartup() {
    if (!s_diskLock)
        return SoundCritCreate(&s_diskLock, false);
    return SOUND_OK;
}

// Double-buffered files must be closed before this, since closing one enters the lock of its
// thread, which is deleted here.
SoundResult SoundFileShutdown() {
    // ReleaseThread unlinks the thread it is given, and that is what empties the list.
    while (!s_fileThreads.IsEmpty())
        ReleaseThread(static_cast<SoundFileThread*>(s_fileThreads.next->owner));
    SoundNetShutdown();
    if (s_diskLock) {
        SoundCritDelete(s_diskLock);
        s_diskLock = nullptr;
    }
    return SOUND_OK;
}

// Calls come in pairs from one thread. The busy mark changes only while the lock is held, so a
// leaving thread cannot clear the mark of the next one to enter.
void SoundFileDiskLock(bool on) {
    if (!s_diskLock)
        return;
    if (on) {
        SoundCritEnter(s_diskLock);
        s_diskBusy = true;
    } else {
        s_diskBusy = false;
        SoundCritLeave(s_diskLock);
    }
}

// Takes no lock, so the answer may be out of date by the time the caller uses it.
bool SoundFileDiskBusy() {
    return s_diskBusy;
}

// ---- User callbacks ---------------------------------------------------------------------

namespace {

const SoundFileCallbacks* SystemCallbacks(const SoundFile* file) {
    return file->m_system ? &file->m_system->m_fileCallbacks : nullptr;
}

// The file's own callback wins, then its system's. The choice is made for each callback
// separately, so a file can replace only its read and leave the rest to the system.
template <class F>
F Pick(F own, const SoundFile* file, F SoundFileCallbacks::*member) {
    if (own)
        return own;
    const SoundFileCallbacks* s = SystemCallbacks(file);
    return s ? s->*member : nullptr;
}

}  // namespace

// The handle and user data that the callback stores here are passed to every later close, read and
// seek. Without a callback the open succeeds and leaves the file size untouched.
SoundResult SoundFileUser::ReallyOpen(const void* name, uint32_t* fileSize) {
    auto open = Pick(m_callbacks.open, this, &SoundFileCallbacks::open);
    if (!open)
        return SOUND_OK;
    return open(name, (m_flags & SOUND_FILE_FLAG_UNICODE) ? 1 : 0, fileSize, &m_handle, &m_userData);
}

SoundResult SoundFileUser::ReallyClose() {
    auto close = Pick(m_callbacks.close, this, &SoundFileCallbacks::close);
    if (close)
        close(m_handle, m_userData);
    return SOUND_OK;
}

SoundResult SoundFileUser::ReallyRead(void* buffer, uint32_t bytes, uint32_t* bytesRead) {
    auto read = Pick(m_callbacks.read, this, &SoundFileCallbacks::read);
    // Without a callback bytesRead is not written. SoundFileRead and SoundFileFillBlock set their
    // count to 0 beforehand, so they see a read that brought nothing and stop.
    if (!read)
        return SOUND_OK;
    return read(m_handle, buffer, bytes, bytesRead, m_userData);
}

SoundResult SoundFileUser::ReallySeek(uint32_t position) {
    auto seek = Pick(m_callbacks.seek, this, &SoundFileCallbacks::seek);
    if (!seek)
        return SOUND_OK;
    return seek(m_handle, position, m_userData);
}
