/*
 * Appends a whole file to the caller's buffer and hands back a pointer to it only when the header
 * checks pass.
 */
#include "Engine/Model/Amet/Amet.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Model/MdlFile.h"

bool AmetLoadFile(const char16_t* fileName, TArray<uint8_t>* buffer, const void** data) {
    ASSERTMSG(fileName, "filename");
    ASSERTMSG(buffer, "dataBuffer");
    ASSERTMSG(data, "data");
    *data = nullptr;
    HFile file = FileOpen(fileName, FILE_OPEN_READ | FILE_OPEN_READ_ONLY, nullptr);
    if (!file)
        return false;
    uint32_t bytes = 0;
    const void* contents = FileLock(file, &bytes);
    buffer->AppendRun(static_cast<const uint8_t*>(contents), bytes);
    FileUnlock(file, contents);
    HandleClose(file);
    // Taken after the append, which may move the storage; *data points into the buffer, so it goes
    // stale if the buffer grows again.
    const uint8_t* block = buffer->Ptr();
    if (buffer->Count() <= 12 || MdlLoad32(block) != AMET_SIGNATURE || MdlLoad32(block + 4) != 1 ||
        MdlLoad32(block + 8) >= buffer->Count())
        return false;
    *data = block;
    return true;
}
