// libFuzzer target for sound files: arbitrary bytes stored in a temporary archive and
// played through the sound cache on the silent device with the MP3 decoder, the decode
// passes run in turn with the sound updates until the sound ends. The first byte picks
// the flags, an "AMP" trim header in front and padding past the streaming threshold.
// Nothing may read out of bounds nor trip an assertion: bad data plays empty or shorter.
#include "Base/Os/Exe/ExeTime.h"
#include "Base/Os/OsAnsi.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Sound/SndMain.h"
#include "Engine/Sound/SndSound.h"
#include "Engine/Sound/SndThread.h"
#include "FuzzArchive.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

HArchive s_archive = nullptr;

// The sound clock moves 200 ms per update, so sounds play out within the run.
uint32_t s_tick = 0xFFFF0000u;
uint32_t SteppedTick() {
    return s_tick;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size || size > 0x100000)
        return 0;
    if (!s_archive)
        s_archive = FuzzArchive();
    static uint32_t s_fileId = 0x1000;
    uint8_t choice = data[0];
    std::string bytes;
    if (choice & 1) {
        bytes = "AMP";
        for (int i = 0; i < 8; ++i)
            bytes.push_back(static_cast<char>(i < static_cast<int>(size) - 1 ? data[1 + i] : 0));
    }
    bytes.append(reinterpret_cast<const char*>(data + 1), size - 1);
    if ((choice & 2) && bytes.size() <= SND_STREAM_MIN_BYTES)
        bytes.resize(SND_STREAM_MIN_BYTES + 1, '\0');
    uint32_t flags = SND_TYPE_MUSIC;
    if (choice & 4)
        flags |= SND_FLAG_LOOPING;
    if (choice & 8)
        flags |= SND_FLAG_FILTER;

    uint32_t fileId = ++s_fileId;
    uint32_t error = 0;
    HFile file = FileOpenArchiveId(s_archive, fileId, 0, FILE_OPEN_WRITE, &error);
    FileWrite(file, bytes.data(), static_cast<uint32_t>(bytes.size()));
    HandleClose(file);
    // Load it before the cache asks, so every input reaches the decoder.
    HFile reader = FileOpenArchiveId(s_archive, fileId, 0, FILE_OPEN_READ, &error);
    uint32_t loaded = 0;
    FileUnlock(reader, FileLock(reader, &loaded));
    char16_t path[FILE_ID_PATH_CHARS];
    FileMakeIdPath(fileId, path);

    ExeTimeSetTickSourceForTest(SteppedTick);
    SndThreadSetManualForTest(true);
    SndSetDevice(SND_DEVICE_MUTE);
    SndInitialize(1);
    HSound handle = SndPlay(path, flags);
    for (int i = 0; i < 400 && SndIsPlaying(handle); ++i) {
        SndThreadRunTasks();
        s_tick += 200;
        SndUpdate();
    }
    HandleClose(handle);
    SndShutdown();
    HandleClose(reader);
    FileDeleteId(s_archive, fileId);
    return 0;
}
