#include "Engine/Sound/SndThreadMp3.h"

#include "Base/Os/Assert.h"
#include "Engine/Sound/SndFilter.h"
#include "Engine/Sound/SndThread.h"

namespace {

// Until the MP3 decoder is built in, MP3 data decodes to nothing: the whole-file task
// ends empty (ready, no sound) and the stream finds no frame.
class CSndMp3DecodeTask final : public CSndPcmDecodeTask {
public:
    CSndMp3DecodeTask() { SndThreadCountDecode(1); }
    ~CSndMp3DecodeTask() override {
        HandleCloseSafe(m_file);
        SndThreadCountDecode(-1);
    }
    bool DecodeFrame() override { return false; }
    HFile m_file = nullptr;
};

class CSndMp3StreamTask final : public CSndStreamTask {
public:
    ~CSndMp3StreamTask() override { HandleCloseSafe(m_file); }
    bool OpenSource() override { return false; }
    bool Read(void*, uint32_t, uint32_t* got) override {
        *got = 0;
        return false;
    }
    HFile m_file = nullptr;
};

}  // namespace

void SndMp3Start() {}

HDecodeTask SndDecodeTaskCreate(HFile file, const void* data, uint32_t bytes, uint32_t flags, CSndFilter* filter) {
    ASSERTMSG(data, "fileDataPtr");
    (void)bytes;
    CSndTask* task;
    if (flags & SND_FLAG_STREAMING) {
        auto* stream = new CSndMp3StreamTask;
        stream->m_file = file ? HandleDuplicate(file) : nullptr;
        task = stream;
    } else {
        auto* decode = new CSndMp3DecodeTask;
        decode->m_file = file ? HandleDuplicate(file) : nullptr;
        task = decode;
    }
    task->m_flags = flags;
    if (filter) {
        SndFilterAddRef(filter);
        task->m_filter = filter;
    }
    HDecodeTask handle = SndDecodeTaskAttach(task);
    SndThreadQueueTask(task);
    return handle;
}
