/*
 * Three sources of bytes stand behind the same open, read, seek and close calls: an operating
 * system file, a caller's memory block and a source with no bytes at all. The disk versions pass
 * each call to the OS layer through one handle, which close resets. The memory and null versions
 * keep only a read position, which open sets to zero and which reads and seeks hold within the
 * file size.
 */
#include "External/Src/Mixr/src/SoundFileBackends.h"

#include "External/Src/Mixr/src/SoundString.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace {

// Characters of the name, or more than the limit when it does not fit.
uint32_t NameLength(const void* name, bool wide, uint32_t limit) {
    // The count stops one past the limit, so a long name is never scanned to its end: limit 0
    // gives 0 or 1, which is enough to test for an empty name.
    uint32_t n = 0;
    if (wide) {
        const auto* w = static_cast<const char16_t*>(name);
        while (n <= limit && w[n])
            ++n;
    } else {
        const auto* c = static_cast<const char*>(name);
        while (n <= limit && c[n])
            ++n;
    }
    return n;
}

// Whether the caller is the file thread that serves this file.
bool OnFileThread(const SoundFile* file) {
    // A file without a file thread has no thread to compare, so the answer is false.
    return file->m_fileThread && file->m_fileThread->m_thread.m_handle.get_id() == std::this_thread::get_id();
}

}  // namespace

// ---- Disk ---------------------------------------------------------------------------------

SoundResult SoundFileDisk::ReallyOpen(const void* name, uint32_t* fileSize) {
    const bool wide = m_flags & SOUND_FILE_FLAG_UNICODE;
    if (!name || NameLength(name, wide, 0) == 0)
        return SOUND_ERR_FILE_NOT_FOUND;
    // The full path must fit 2047 characters; no folder is refused beyond that.
    if (NameLength(name, wide, 2047) > 2047)
        return SOUND_ERR_INVALID_PARAM;
    return SoundFileOsOpen(name, 0, wide, fileSize, &m_os);
}

SoundResult SoundFileDisk::ReallyClose() {
    // The handle is reset below, so a second close does nothing.
    if (m_os != SOUND_FILE_INVALID)
        SoundFileOsClose(m_os);
    m_os = SOUND_FILE_INVALID;
    return SOUND_OK;
}

SoundResult SoundFileDisk::ReallyRead(void* buffer, uint32_t bytes, uint32_t* bytesRead) {
    // Only reads made on the file thread take the disk lock; reads from other threads go straight
    // to the OS layer.
    const bool foreign = OnFileThread(this);
    if (foreign)
        SoundFileDiskLock(true);
    SoundResult result = SoundFileOsRead(m_os, buffer, bytes, bytesRead);
    if (foreign)
        SoundFileDiskLock(false);
    return result;
}

SoundResult SoundFileDisk::ReallySeek(uint32_t position) {
    return SoundFileOsSeek(m_os, position);
}

// ---- Memory --------------------------------------------------------------------------------

SoundResult SoundFileMemory::ReallyOpen(const void*, uint32_t*) {
    m_readPos = 0;
    // The size output is left untouched, since the creator supplies the size.
    m_flags &= ~SOUND_FILE_FLAG_KEEP_NAME;
    return SOUND_OK;
}

SoundResult SoundFileMemory::ReallyClose() {
    return SOUND_OK;
}

SoundResult SoundFileMemory::ReallyRead(void* buffer, uint32_t bytes, uint32_t* bytesRead) {
    // The inner minimum keeps the subtraction from wrapping. With 100 bytes and position 90, a
    // read of 20 copies 10 and reports the end of the file.
    uint32_t n = std::min(bytes, m_fileSize - std::min(m_readPos, m_fileSize));
    if (n)
        memcpy(buffer, m_data + m_readPos, n);
    m_readPos += n;
    if (bytesRead)
        *bytesRead = n;
    return n < bytes ? SOUND_ERR_FILE_EOF : SOUND_OK;
}

SoundResult SoundFileMemory::ReallySeek(uint32_t position) {
    m_readPos = std::min(position, m_fileSize);
    return SOUND_OK;
}

// ---- Null ------------------------------------------------------------------------------------

SoundResult SoundFileNull::ReallyOpen(const void*, uint32_t* fileSize) {
    m_readPos = 0;
    *fileSize = 0;
    return SOUND_OK;
}

SoundResult SoundFileNull::ReallyClose() {
    return SOUND_OK;
}

SoundResult SoundFileNull::ReallyRead(void*, uint32_t bytes, uint32_t* bytesRead) {
    // The count is clamped as for memory, but the buffer is never written.
    uint32_t n = std::min(bytes, m_fileSize - std::min(m_readPos, m_fileSize));
    m_readPos += n;
    if (bytesRead)
        *bytesRead = n;
    return n < bytes ? SOUND_ERR_INVALID_PARAM : SOUND_OK;
}

SoundResult SoundFileNull::ReallySeek(uint32_t position) {
    // A seek past the end stops at the end.
    m_readPos = std::min(position, m_fileSize);
    return SOUND_OK;
}
