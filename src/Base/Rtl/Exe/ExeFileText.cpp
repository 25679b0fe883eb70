#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/Exe/ExeFileInt.h"

#include <cstring>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Str.h"

const char16_t* ExeFileTextToWide(const void* data, uint32_t bytes, uint32_t* bytesOut) {
    ASSERT(data);
    ASSERT(bytesOut);
    COsCritSectLock lock(IExeFile::Lock());
    const auto* in = static_cast<const uint8_t*>(data);
    IExeFile::ExeFileBuffer* source = IExeFile::BufferFromData(data);
    const bool littleEndian = bytes >= 2 && in[0] == 0xFF && in[1] == 0xFE;
    const bool bigEndian = bytes >= 2 && in[0] == 0xFE && in[1] == 0xFF;
    if (littleEndian && !(bytes & 1)) {
        *bytesOut = bytes;
        return reinterpret_cast<const char16_t*>(data);
    }
    IExeFile::ExeFileBuffer* wide;
    if (littleEndian || bigEndian) {
        // A stray last byte is half a character: it is dropped, so that the terminator
        // behind the data falls on a character boundary. The source bytes are shared
        // with other borrowers, so the text is a copy.
        const uint32_t evenBytes = bytes & ~1u;
        wide = IExeFile::ExeFileBufferCreate(evenBytes, 0);
        uint8_t* out = wide->Data();
        if (littleEndian) {
            memcpy(out, in, evenBytes);
        } else {
            for (uint32_t i = 0; i < evenBytes; i += 2) {
                out[i] = in[i + 1];
                out[i + 1] = in[i];
            }
        }
    } else {
        // Anything else is narrow text of the system code page (UTF-8 here).
        wide = IExeFile::ExeFileBufferCreate(2 * bytes + 2, 0);
        auto* out = reinterpret_cast<char16_t*>(wide->Data());
        out[0] = 0xFEFF;
        uint32_t chars = bytes ? StrFromUtf8Len(out + 1, reinterpret_cast<const char*>(in), bytes + 1, bytes) : 0;
        IExeFile::BufferSetSize(wide, 2 + 2 * chars, 0);
    }
    IExeFile::BufferLock(wide);
    IExeFile::BufferRelease(wide);
    IExeFile::BufferUnlock(source);
    *bytesOut = wide->m_totalBytes;
    return reinterpret_cast<const char16_t*>(wide->Data());
}
