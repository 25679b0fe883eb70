// libFuzzer target for the downloaded data of sound scripts and environments. With the
// first byte even, the rest becomes a sound script (bit 1 set: the bytes are the
// container as they stand; else a two-byte length, that many bytes of file list and the
// code, packed into a container of type 8), stored in a temporary archive and played on
// the silent device with the sound updates run until the script ends. With it odd, the
// rest is the text of an EAX init file loaded into the environment table. Nothing may
// read out of bounds, trip an assertion or hang: bad scripts end, bad values are
// clamped.
#include "Base/Os/Exe/ExeTime.h"
#include "Base/Os/OsAnsi.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Services/Riff.h"
#include "Engine/Sound/SndEnv.h"
#include "Engine/Sound/SndMain.h"
#include "Engine/Sound/SndSound.h"
#include "Engine/Sound/SndThread.h"
#include "FuzzArchive.h"
#include "FuzzText.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

HArchive s_archive = nullptr;

// The sound clock moves a second per update: the longest wait passes in 300 updates.
uint32_t s_tick = 0xFFFF0000u;
uint32_t SteppedTick() {
    return s_tick;
}

std::string Container(const uint8_t* data, size_t size) {
    size_t listBytes = size >= 2 ? (data[0] | data[1] << 8) : 0;
    data += std::min<size_t>(size, 2);
    size -= std::min<size_t>(size, 2);
    listBytes = std::min(listBytes, size);
    HRiff riff = RiffCreate(8);
    TArray<uint8_t>* list = RiffChunkLockWrite(riff, 1);
    for (size_t i = 0; i < listBytes; ++i)
        list->Append(data[i]);
    RiffChunkUnlockWrite(riff, 1);
    TArray<uint8_t>* code = RiffChunkLockWrite(riff, 2);
    for (size_t i = listBytes; i < size; ++i)
        code->Append(data[i]);
    RiffChunkUnlockWrite(riff, 2);
    TArray<uint8_t> out;
    RiffWrite(riff, &out);
    HandleClose(riff);
    return std::string(reinterpret_cast<const char*>(out.Ptr()), out.Count());
}

// Stores bytes as a new file of the archive, loaded; its coded path in path.
HFile Store(const std::string& bytes, char16_t (&path)[FILE_ID_PATH_CHARS], uint32_t* fileId) {
    static uint32_t s_fileId = 0x1000;
    *fileId = ++s_fileId;
    uint32_t error = 0;
    HFile file = FileOpenArchiveId(s_archive, *fileId, 0, FILE_OPEN_WRITE, &error);
    FileWrite(file, bytes.data(), static_cast<uint32_t>(bytes.size()));
    HandleClose(file);
    HFile reader = FileOpenArchiveId(s_archive, *fileId, 0, FILE_OPEN_READ, &error);
    uint32_t loaded = 0;
    FileUnlock(reader, FileLock(reader, &loaded));
    FileMakeIdPath(*fileId, path);
    return reader;
}

void RunScript(const uint8_t* data, size_t size, bool raw) {
    std::string bytes = raw ? std::string(reinterpret_cast<const char*>(data), size) : Container(data, size);
    char16_t path[FILE_ID_PATH_CHARS];
    uint32_t fileId = 0;
    HFile reader = Store(bytes, path, &fileId);
    ExeTimeSetTickSourceForTest(SteppedTick);
    SndThreadSetManualForTest(true);
    SndSetDevice(SND_DEVICE_MUTE);
    SndInitialize(1);
    HSound handle = SndPlay3d(path, SND_TYPE_EFFECT, {100.0f, 0.0f, 0.0f}, 0.0f);
    for (int i = 0; i < 400 && SndIsPlaying(handle); ++i) {
        SndThreadRunTasks();
        s_tick += 1000;
        SndUpdate();
    }
    HandleClose(handle);
    SndShutdown();
    HandleClose(reader);
    FileDeleteId(s_archive, fileId);
}

void LoadEnvironments(const uint8_t* data, size_t size) {
    std::vector<char16_t> text = FuzzWideText(data, size);
    std::string bytes = "\xFF\xFE";
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        bytes.push_back(static_cast<char>(text[i] & 0xFF));
        bytes.push_back(static_cast<char>(text[i] >> 8));
    }
    char16_t path[FILE_ID_PATH_CHARS];
    uint32_t fileId = 0;
    HFile reader = Store(bytes, path, &fileId);
    SndLoadEaxFile(path);
    SndEnvFreeTable();
    HandleClose(reader);
    FileDeleteId(s_archive, fileId);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size || size > 0x10000)
        return 0;
    if (!s_archive)
        s_archive = FuzzArchive();
    if (data[0] & 1)
        LoadEnvironments(data + 1, size - 1);
    else
        RunScript(data + 1, size - 1, (data[0] & 2) != 0);
    return 0;
}
