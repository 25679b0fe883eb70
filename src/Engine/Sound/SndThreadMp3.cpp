/*
 * Turns MP3 data into PCM through a swappable table of decoder operations, using one of two tasks
 * that run on the decode thread. SndDecodeTaskCreate picks the task by the streaming flag, hands
 * it a duplicate file handle and a filter reference, and queues it last. The whole-file task
 * appends to a PCM array with each DecodeFrame and cuts the trims once the data ends. The stream
 * task opens its source later and decodes straight into the piece of the ring that Read is given.
 */
#include "Engine/Sound/SndThreadMp3.h"

#include "Base/Os/Assert.h"
#include "Engine/Sound/SndFilter.h"
#include "Engine/Sound/SndMain.h"
#include "Engine/Sound/SndThread.h"

#include <algorithm>
#include <cstring>

namespace {

// The largest frame's PCM: 1152 samples x 2 channels x 2 bytes.
constexpr uint32_t FRAME_BYTES_MAX = 4608;
// The PCM array starts at this many times the data's size.
constexpr uint32_t PCM_RESERVE_FACTOR = 16;
// Stream buffers hold this many frames.
constexpr uint32_t STREAM_FRAMES = 152;

constexpr SndMp3Decoder BUILT_IN = {Mp3ApiStart, Mp3ApiOpen, Mp3ApiDecode, Mp3ApiFrameBytes};

const SndMp3Decoder* s_decoder = &BUILT_IN;

// A whole MP3 file decoded into one device sound.
class CSndMp3DecodeTask final : public CSndPcmDecodeTask {
public:
    CSndMp3DecodeTask(HFile file, const void* data, uint32_t bytes) : m_file(file) {
        s_decoder->open(&m_mp3, data, bytes, &m_format);
        // Reserves space only, the count stays 0: 100000 bytes of MP3 reserve 1600000 bytes of
        // PCM.
        m_pcm.Grow(bytes * PCM_RESERVE_FACTOR, 0);
        m_source = static_cast<const uint8_t*>(data);
        m_sourceBytes = bytes;
        if (SndReadAmpHeader(data, bytes, &m_startTrim, &m_endTrim)) {
            m_source += SND_AMP_HEADER_BYTES;
            m_sourceBytes -= SND_AMP_HEADER_BYTES;
        }
        SndThreadCountDecode(1);
    }
    ~CSndMp3DecodeTask() override {
        HandleCloseSafe(m_file);
        SndThreadCountDecode(-1);
    }
    void StartFilter() {
        if (m_filter)
            m_filter->Start(&m_format, m_sourceBytes);
    }
    bool DecodeFrame() override {
        uint32_t count = m_pcm.Count();
        // Data that decodes to more than the reserve grows by doubling, not frame by frame.
        if (count + FRAME_BYTES_MAX > m_pcm.Alloc())
            m_pcm.Grow(std::max(count + FRAME_BYTES_MAX, m_pcm.Alloc() * 2), count);
        // The count covers a full frame up front so the decoder writes in place; the pointer is
        // taken after growing, which may move the array.
        m_pcm.Grow(0, count + FRAME_BYTES_MAX);
        uint8_t* dst = m_pcm.Ptr() + count;
        uint32_t room = FRAME_BYTES_MAX;
        int result = s_decoder->decode(&m_mp3, &dst, &room);
        // Gives back what the decoder left unused: 2304 bytes written at count 9216 leave 9216 +
        // 4608 - 2304 = 11520.
        m_pcm.Grow(0, count + FRAME_BYTES_MAX - room);
        if (result > 0)
            return true;
        // A decode error ends up here just like the end of the data. The end trim needs the final
        // length, so the trims wait until now.
        uint32_t kept = SndApplyTrims(m_pcm.Ptr(), m_pcm.Count(), m_startTrim, m_endTrim, m_format.bitsPerSample);
        m_pcm.Grow(0, kept);
        return false;
    }

    HFile m_file;
    Mp3State m_mp3;
    const uint8_t* m_source = nullptr;
    uint32_t m_sourceBytes = 0;
    uint32_t m_startTrim = 0;
    uint32_t m_endTrim = 0;
};

// An MP3 file streamed into a ring of 152 frames; a looping or timed one rewinds at its end.
class CSndMp3StreamTask final : public CSndStreamTask {
public:
    CSndMp3StreamTask(HFile file, const void* data, uint32_t bytes)
        : m_file(file), m_source(data), m_sourceBytes(bytes) {}
    ~CSndMp3StreamTask() override { HandleCloseSafe(m_file); }
    bool OpenSource() override {
        if (!s_decoder->open(&m_mp3, m_source, m_sourceBytes, &m_format))
            return false;
        m_flags |= SND_FLAG_STREAMING;
        m_blockBytes = s_decoder->frameBytes(m_format.samplesPerSec, m_format.channels, m_format.bitsPerSample / 8);
        m_bufferBytes = STREAM_FRAMES * m_blockBytes;
        return true;
    }
    // Reports the full request in *got even at the end, because the unfilled tail is zeroed; only
    // the false result tells that the data is over.
    bool Read(void* dst, uint32_t bytes, uint32_t* got) override {
        ASSERTMSG(dst, "dest");
        *got = bytes;
        if (!bytes)
            return true;
        auto* at = static_cast<uint8_t*>(dst);
        uint32_t room = bytes;
        bool rewound = false;
        for (;;) {
            int result = s_decoder->decode(&m_mp3, &at, &room);
            if (result == MP3_DECODE_END && (m_flags & (SND_FLAG_LOOPING | SND_FLAG_TIMED)) && !rewound) {
                // The null format leaves m_format as the first open set it.
                s_decoder->open(&m_mp3, m_source, m_sourceBytes, nullptr);
                rewound = true;  // data without a single frame must not spin here
                continue;
            }
            if (result <= 0)
                break;
            // A decoded frame allows the next rewind, so a short loop can repeat several times
            // within one Read.
            rewound = false;
            if (!room)
                return true;
        }
        std::memset(at, 0, room);
        return false;
    }

    HFile m_file;
    Mp3State m_mp3;
    const void* m_source;
    uint32_t m_sourceBytes;
};

}  // namespace


void SndThreadSetDecoder(const SndMp3Decoder* decoder) {
    s_decoder = decoder ? decoder : &BUILT_IN;
}

void SndMp3Start() {
    s_decoder->start();
}

HDecodeTask SndDecodeTaskCreate(HFile file, const void* data, uint32_t bytes, uint32_t flags, CSndFilter* filter) {
    ASSERTMSG(data, "fileDataPtr");
    HFile copy = file ? HandleDuplicate(file) : nullptr;
    CSndTask* task;
    if (flags & SND_FLAG_STREAMING) {
        task = new CSndMp3StreamTask(copy, data, bytes);
    } else {
        task = new CSndMp3DecodeTask(copy, data, bytes);
    }
    task->m_flags = flags;
    if (filter) {
        SndFilterAddRef(filter);
        task->m_filter = filter;
        if (!(flags & SND_FLAG_STREAMING))
            static_cast<CSndMp3DecodeTask*>(task)->StartFilter();
    }
    // The owner is attached before queueing, since the thread may run the task as soon as it is
    // listed and the reap destroys finished tasks without an owner.
    HDecodeTask handle = SndDecodeTaskAttach(task);
    SndThreadQueueTask(task);
    return handle;
}
