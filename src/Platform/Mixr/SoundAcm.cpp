/*
 * Picks a registered converter by the first two bytes of a WAV format, its tag, and forwards the
 * suggest, size and convert calls to it. The 16-slot table is shared by the whole process, and its
 * lock is held while the table is read or changed, not while a converter runs. A stream copies
 * both formats and keeps the converter's pointer, so later table changes do not reach an open
 * stream and the record must outlive it. Opening comes before sizing and converting, and closing
 * frees the stream.
 */
#include "Platform/Mixr/SoundAcm.h"

#include "External/Src/Mixr/src/SoundMemory.h"

#include <cstring>
#include <mutex>

struct SoundAcmStream {
    const SoundAcmConverter* converter;
    uint8_t source[SOUND_ACM_FORMAT_BYTES];
    uint8_t pcm[SOUND_ACM_FORMAT_BYTES];
};

namespace {

constexpr int kMaxConverters = 16;

struct Registry {
    std::mutex lock;
    const SoundAcmConverter* converters[kMaxConverters] = {};
};

Registry& Converters() {
    static Registry registry;
    return registry;
}

// The tag is little-endian: bytes 0x11, 0x00 give 0x0011. Unregistering leaves gaps in the table,
// hence the null test in the loop.
const SoundAcmConverter* Find(const uint8_t* source) {
    const uint16_t tag = static_cast<uint16_t>(source[0] | (source[1] << 8));
    Registry& r = Converters();
    std::lock_guard<std::mutex> hold(r.lock);
    for (const SoundAcmConverter* c : r.converters) {
        if (c && c->formatTag == tag)
            return c;
    }
    return nullptr;
}

}  // namespace

SoundResult SoundAcmRegister(const SoundAcmConverter* converter) {
    if (!converter || !converter->suggest || !converter->outputSize || !converter->convert)
        return SOUND_ERR_INVALID_PARAM;
    Registry& r = Converters();
    std::lock_guard<std::mutex> hold(r.lock);
    for (const SoundAcmConverter*& c : r.converters) {
        if (c && c->formatTag == converter->formatTag) {
            c = converter;
            return SOUND_OK;
        }
    }
    // Reached when no slot has this tag, so a tag is not entered twice; a 17th tag gets
    // SOUND_ERR_MEMORY.
    for (const SoundAcmConverter*& c : r.converters) {
        if (!c) {
            c = converter;
            return SOUND_OK;
        }
    }
    return SOUND_ERR_MEMORY;
}

SoundResult SoundAcmUnregister(const SoundAcmConverter* converter) {
    Registry& r = Converters();
    std::lock_guard<std::mutex> hold(r.lock);
    for (const SoundAcmConverter*& c : r.converters) {
        if (c == converter) {
            c = nullptr;
            return SOUND_OK;
        }
    }
    return SOUND_ERR_INVALID_PARAM;
}

SoundResult SoundAcmSuggest(const uint8_t* source, uint8_t* pcm) {
    if (!source || !pcm)
        return SOUND_ERR_INVALID_PARAM;
    const SoundAcmConverter* c = Find(source);
    if (!c)
        return SOUND_ERR_FORMAT;
    // Zeroed first so that whatever the converter leaves unwritten reads as 0.
    memset(pcm, 0, SOUND_ACM_FORMAT_BYTES);
    return c->suggest(source, pcm) ? SOUND_OK : SOUND_ERR_FORMAT;
}

SoundResult SoundAcmStreamOpen(const uint8_t* source, const uint8_t* pcm, SoundAcmStream** stream) {
    if (!source || !pcm || !stream)
        return SOUND_ERR_INVALID_PARAM;
    *stream = nullptr;
    const SoundAcmConverter* c = Find(source);
    if (!c)
        return SOUND_ERR_FORMAT;
    auto* s = SOUND_NEW(SoundAcmStream);
    if (!s)
        return SOUND_ERR_MEMORY;
    s->converter = c;
    memcpy(s->source, source, SOUND_ACM_FORMAT_BYTES);
    memcpy(s->pcm, pcm, SOUND_ACM_FORMAT_BYTES);
    *stream = s;
    return SOUND_OK;
}

SoundResult SoundAcmStreamSize(SoundAcmStream* stream, uint32_t sourceBytes, uint32_t* outputBytes) {
    if (!stream || !outputBytes)
        return SOUND_ERR_INVALID_PARAM;
    *outputBytes = stream->converter->outputSize(stream->source, stream->pcm, sourceBytes);
    return SOUND_OK;
}

SoundResult SoundAcmStreamConvert(SoundAcmStream* stream, const void* data, uint32_t dataBytes, void* destination,
                                  uint32_t destinationBytes, uint32_t* used) {
    if (!stream || !used)
        return SOUND_ERR_INVALID_PARAM;
    *used = 0;
    const bool ok =
        stream->converter->convert(stream->source, stream->pcm, data, dataBytes, destination, destinationBytes, used);
    // The count is capped at the destination's size, so a converter reporting 5000 for a 4096-byte
    // buffer yields 4096. It is passed on even when the conversion failed.
    if (*used > destinationBytes)
        *used = destinationBytes;
    return ok ? SOUND_OK : SOUND_ERR_FORMAT;
}

SoundResult SoundAcmStreamClose(SoundAcmStream* stream) {
    if (!stream)
        return SOUND_ERR_INVALID_PARAM;
    SOUND_DELETE(stream);
    return SOUND_OK;
}
