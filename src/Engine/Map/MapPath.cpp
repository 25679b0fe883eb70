/*
 * Converts a list of dependency names between its chunk form and the packed list held in memory.
 * Reading checks the header first, then copies characters and judges each name when its terminator
 * arrives. Writing emits a fresh header and walks the list up to its closing empty string.
 */
#include "Engine/Map/MapPath.h"

#include "Base/Os/Assert.h"
#include "Engine/Map/MapData.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

namespace {

void LogInvalidName(const char16_t* name) {
    FileDisplayName display;
    FileDisplayNameInit(&display, name);
    LogMsg(2, u"MapPath: Invalid filename '%s'", display.text);
}

}  // namespace

bool MapPathRead(uint32_t dataLength, const void* data, TArray<char16_t>* filenames) {
    ASSERTMSG(dataLength, "dataLength");
    ASSERTMSG(data, "data");
    ASSERTMSG(filenames, "filenames");
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // Signature and version fill bytes 0 to 4, so this check has to come before either is read.
    if (dataLength < MAP_PATH_HEADER_BYTES) {
        LogMsg(2, u"MapPath: Invalid size");
        return false;
    }
    uint32_t signature = MapGetU32(bytes);
    if (signature != MAP_PATH_SIGNATURE && signature != MAP_PATH_SIGNATURE_OLD) {
        LogMsg(2, u"MapPath: Invalid signature (expected %x, found %x)", MAP_PATH_SIGNATURE, signature);
        return false;
    }
    if (bytes[4] != MAP_PATH_VERSION) {
        LogMsg(2, u"MapPath: Invalid version (found %u, expected %u)", uint32_t(bytes[4]),
               uint32_t(MAP_PATH_VERSION));
        return false;
    }

    // Names are read a character at a time: the data need not be aligned, and a tail
    // without its terminator ends the list.
    uint32_t before = filenames->Count();
    // Integer division leaves out an odd last byte.
    uint32_t chars = (dataLength - MAP_PATH_HEADER_BYTES) / 2;
    const uint8_t* text = bytes + MAP_PATH_HEADER_BYTES;
    uint32_t start = 0;
    for (uint32_t i = 0; i < chars; ++i) {
        char16_t ch = char16_t(text[2 * i] | text[2 * i + 1] << 8);
        filenames->Append(ch);
        if (ch)
            continue;
        uint32_t length = i - start;
        start = i + 1;
        // An empty name would read as the end of the packed list, so it is refused.
        if (length == 0 || length > MAP_PATH_NAME_MAX) {
            // Count already includes the terminator, so stepping back length + 1 lands on the
            // name's first character. The log comes before the cut, while the name is still in the
            // list.
            LogInvalidName(filenames->Ptr() + filenames->Count() - length - 1);
            filenames->SetCount(filenames->Alloc(), before);
            return false;
        }
    }
    // Drop the unterminated tail.
    filenames->SetCount(filenames->Alloc(), before + start);
    return true;
}

void MapPathWrite(const char16_t* filenames, TArray<uint8_t>* buffer) {
    ASSERTMSG(filenames, "filenames");
    ASSERTMSG(buffer, "buffer");
    uint8_t* header = buffer->AllocTail(MAP_PATH_HEADER_BYTES);
    // Low byte first: 0x29939830 becomes 30 98 93 29.
    for (uint32_t i = 0; i < 4; ++i)
        header[i] = uint8_t(MAP_PATH_SIGNATURE >> (8 * i));
    header[4] = MAP_PATH_VERSION;
    // The empty string that closes the list is not written, so an empty list gives a bare header.
    for (const char16_t* name = filenames; *name; name += StrLen(name) + 1) {
        uint32_t length = StrLen(name);
        if (length > MAP_PATH_NAME_MAX) {
            LogInvalidName(name);
            ASSERTMSG(false, "pathValid");
        }
        uint8_t* out = buffer->AllocTail(2 * (length + 1));
        // Runs up to and including length to store the terminator: a name of 3 characters takes 8
        // bytes.
        for (uint32_t i = 0; i <= length; ++i) {
            out[2 * i] = uint8_t(name[i]);
            out[2 * i + 1] = uint8_t(name[i] >> 8);
        }
    }
}
