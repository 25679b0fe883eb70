#include "External/Src/Mixr/src/SoundSample.h"

#include "External/Src/Mixr/src/SoundFormat.h"
#include "External/Src/Mixr/src/SoundMemory.h"

#include <cstring>

SoundSampleSoftware::~SoundSampleSoftware() {
    if (m_rawData)
        SOUND_FREE(m_rawData);
    if (m_save != m_saveArea)
        SOUND_FREE(m_save);
}

uint32_t SoundSampleSoftware::GuardBytes() const {
    uint32_t bytes = 0;
    SoundSamplesToBytes(SOUND_SAMPLE_GUARD_FRAMES, &bytes, static_cast<uint32_t>(m_channels), m_format);
    return bytes;
}

uint32_t SoundSampleSoftware::LoopEndBytes() const {
    uint32_t bytes = 0;
    SoundSamplesToBytes(m_loopStart + m_loopLength, &bytes, static_cast<uint32_t>(m_channels), m_format);
    return bytes;
}

bool SoundSampleSoftware::SaveArea(uint32_t bytes) {
    if (bytes <= sizeof(m_saveArea) || m_save != m_saveArea)
        return true;
    auto* area = static_cast<uint8_t*>(SOUND_ALLOC(bytes));
    if (!area)
        return false;
    m_save = area;
    return true;
}

void SoundSampleSoftware::RestoreGuard() {
    if (!m_guardWritten || !m_data)
        return;
    memcpy(m_data + LoopEndBytes(), m_save, GuardBytes());
    m_guardWritten = false;
}

void SoundSampleSoftware::WriteGuard() {
    if (!m_data || m_format < SOUND_FORMAT_PCM8 || m_format > SOUND_FORMAT_PCMFLOAT)
        return;
    const uint32_t guard = GuardBytes();
    if (!(m_mode & (SOUND_MODE_LOOP_NORMAL | SOUND_MODE_LOOP_PINGPONG))) {
        RestoreGuard();
        return;
    }
    if (!SaveArea(guard))
        return;
    RestoreGuard();
    uint8_t* end = m_data + LoopEndBytes();
    memcpy(m_save, end, guard);
    if (m_mode & SOUND_MODE_LOOP_NORMAL) {
        uint32_t start = 0;
        SoundSamplesToBytes(m_loopStart, &start, static_cast<uint32_t>(m_channels), m_format);
        memmove(end, m_data + start, guard);
    } else {
        uint32_t bits = 0;
        SoundFormatGetBits(m_format, &bits);
        const uint32_t size = bits / 8;
        const int64_t ends = static_cast<int64_t>(m_loopStart + m_loopLength) * m_channels;
        for (int64_t k = 0; k < static_cast<int64_t>(SOUND_SAMPLE_GUARD_FRAMES) * m_channels; ++k) {
            int64_t from = ends - m_channels - k;
            if (from < 0)
                from = 0;
            memcpy(m_data + (ends + k) * size, m_data + from * size, size);
        }
    }
    m_guardWritten = true;
}

SoundResult SoundSampleSoftware::LockRaw(uint32_t offset, uint32_t length, void** ptr1, void** ptr2, uint32_t* len1,
                                         uint32_t* len2) {
    uint32_t bytes = 0;
    SoundSamplesToBytes(m_length, &bytes, static_cast<uint32_t>(m_channels), m_format);
    auto clear = [&] {
        if (ptr1)
            *ptr1 = nullptr;
        if (ptr2)
            *ptr2 = nullptr;
        if (len1)
            *len1 = 0;
        if (len2)
            *len2 = 0;
    };
    if (!ptr1 || !len1 || !m_data || offset >= bytes || length > bytes) {
        clear();
        return SOUND_ERR_INVALID_PARAM;
    }
    const uint32_t loopEnd = LoopEndBytes();
    if (m_guardWritten && offset >= loopEnd && offset < loopEnd + GuardBytes())
        RestoreGuard();
    *ptr1 = m_data + offset;
    *len1 = offset + length > bytes ? bytes - offset : length;
    if (ptr2)
        *ptr2 = *len1 < length ? m_data : nullptr;
    if (len2)
        *len2 = length - *len1;
    return SOUND_OK;
}

SoundResult SoundSampleSoftware::UnlockRaw(void*, void*, uint32_t, uint32_t) {
    WriteGuard();
    return SOUND_OK;
}

SoundResult SoundSampleSoftware::SetBufferData(void* data) {
    m_data = static_cast<uint8_t*>(data);
    return SOUND_OK;
}
