// The file back ends a sound is created over: the disk (a full path of at most 2047
// characters, read through the OS layer), a block of memory the creator hands over,
// and the null file of sounds whose codec makes their data (reads only move the
// position). Each implements the file base's virtual operations.
#pragma once

#include "External/Src/Mixr/src/SoundFile.h"
#include "External/Src/Mixr/src/SoundOs.h"

class SoundFileDisk : public SoundFile {
public:
    SoundResult ReallyOpen(const void* name, uint32_t* fileSize) override;
    SoundResult ReallyClose() override;
    SoundResult ReallyRead(void* buffer, uint32_t bytes, uint32_t* bytesRead) override;
    SoundResult ReallySeek(uint32_t position) override;

    HSoundFile m_os = SOUND_FILE_INVALID;
};

// The creator sets m_data and the size (m_fileSize, or the open's length) before open.
class SoundFileMemory : public SoundFile {
public:
    SoundResult ReallyOpen(const void* name, uint32_t* fileSize) override;
    SoundResult ReallyClose() override;
    SoundResult ReallyRead(void* buffer, uint32_t bytes, uint32_t* bytesRead) override;
    SoundResult ReallySeek(uint32_t position) override;

    const uint8_t* m_data = nullptr;
    uint32_t m_readPos = 0;
};

class SoundFileNull : public SoundFile {
public:
    SoundResult ReallyOpen(const void* name, uint32_t* fileSize) override;
    SoundResult ReallyClose() override;
    SoundResult ReallyRead(void* buffer, uint32_t bytes, uint32_t* bytesRead) override;
    SoundResult ReallySeek(uint32_t position) override;

    uint32_t m_readPos = 0;
};
