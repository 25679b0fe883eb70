// One cache entry, shared by the cache and the sounds modules only.
#pragma once

#include "Base/Rtl/File.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Engine/Sound/SndDevice.h"
#include "Engine/Sound/SndScript.h"
#include "Engine/Sound/SndThread.h"

#include <cstdint>

class CSndFilter;
class CSoundImp;

inline constexpr uint32_t SND_NAME_CHARS = 260;

class CSndCacheImp {
public:
    CSndCacheImp();
    ~CSndCacheImp();
    // The entry's sounds: adding one takes the entry out of the LRU list, removing the
    // last one puts it at the LRU list's tail.
    void AddSound(CSoundImp* sound);
    void RemoveSound(CSoundImp* sound);
    // A duplicate of the cached buffer for one sound; null when there is none.
    HSndBuffer CreateInstanceBuffer();
    // A stream task on the entry's data for one sound.
    HDecodeTask CreateStreamTask();
    // The stream's result; its buffer bytes and format become the entry's.
    bool PollStreamTask(HDecodeTask* task, HSndBuffer* buffer);
    void MarkUnusable() { m_usable = false; }
    void AddStreamBytes();
    void ReleaseStreamBytes();
    void StepFilter(uint32_t ms);
    float GetLevel() const { return m_level; }
    bool IsScript() const { return m_code != nullptr; }
    const SndWaveFormat* GetFormat() const { return &m_format; }
    uint32_t GetFlags() const { return m_flags; }
    // Loads the data as far as it can and starts the sounds that can start.
    void Load();

    TLink m_pendingLink;
    TLink m_lruLink;
    TList<CSoundImp> m_sounds;
    HashLink m_hashLink;
    HFile m_file = nullptr;
    bool m_usable = true;
    SndWaveFormat m_format{};
    uint32_t m_flags = 0;
    HSndBuffer m_buffer = nullptr;
    uint32_t m_cacheBytes = 0;
    HSndScriptCode m_code = nullptr;
    const void* m_data = nullptr;
    uint32_t m_dataBytes = 0;
    uint32_t m_bufferBytes = 0;
    HDecodeTask m_task = nullptr;
    CSndFilter* m_filter = nullptr;
    float m_level = 0.0f;
    char16_t m_name[SND_NAME_CHARS] = {};
};
