/*
 * Ties each 2D texture read from an image file to an entry that is shared through a cache and,
 * until its file is read, linked in a pending list. GrTextureCreateFromFile finds or makes the
 * entry and tries Load once without waiting; IGrTextureFrameUpdate retries from the head of the
 * list, while IGrTextureFileLoad and IGrTextureFileReload wait for the read. Load opens and
 * decodes the file and gives its pixels, or the placeholder, to the texture. Entry and texture
 * point at each other without counting, so code that frees one must also deal with the other's
 * pointer.
 */
#include "Engine/Gr/GrTexFile.h"

#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/FourCC.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTex2dInt.h"
#include "Engine/Gr/GrTexMod.h"

#include <unordered_map>

namespace {

constexpr uint32_t TEXTURE_TAG = FourCC("grtx");
constexpr uint32_t POLL_FRAMES = 10;
constexpr uint32_t FRAME_BYTES = 0x10000;

// One DXT1 block is 8 bytes and covers 4 x 4 pixels, so this is a complete single level.
const uint8_t s_placeholderBlock[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Compared only by unsigned difference, so wrapping does no harm: a last poll at 0xFFFFFFFC and a
// counter of 6 are 10 frames apart.
uint32_t s_frameCounter;

}  // namespace

class CIGrTextureFile {
public:
    char16_t* m_name = nullptr;
    uint32_t m_mipKey = 0;
    uint32_t m_lastPoll = 0;
    CIGrTexture2dData* m_texture = nullptr;  // not a counted reference
    HFile m_file = nullptr;
    uint32_t m_hash = 0;
    bool m_cached = false;
    // True exactly while the entry is linked in the pending list; Load ignores an entry without
    // it.
    bool m_pending = false;
    CIGrTextureFile* m_prev = nullptr;  // pending-load list
    CIGrTextureFile* m_next = nullptr;
};

namespace {

// Entries by hash of (name ignoring case, mip key); only looked up, never walked.
std::unordered_multimap<uint32_t, CIGrTextureFile*> s_cache;
CIGrTextureFile* s_pendingHead;
CIGrTextureFile* s_pendingTail;

void PendingUnlink(CIGrTextureFile* entry) {
    if (!entry->m_pending)
        return;
    (entry->m_prev ? entry->m_prev->m_next : s_pendingHead) = entry->m_next;
    (entry->m_next ? entry->m_next->m_prev : s_pendingTail) = entry->m_prev;
    entry->m_prev = entry->m_next = nullptr;
    entry->m_pending = false;
}

// An entry already in the list moves to the tail, because it is unlinked first.
void PendingAppend(CIGrTextureFile* entry) {
    PendingUnlink(entry);
    entry->m_prev = s_pendingTail;
    (s_pendingTail ? s_pendingTail->m_next : s_pendingHead) = entry;
    s_pendingTail = entry;
    entry->m_pending = true;
}

uint32_t CacheKey(const char16_t* name, uint32_t mipKey) {
    // Case folded, so that requests in another letter case meet the same entry.
    return StrHashI(name, 0xFFFFFFFF) ^ mipKey;
}

void CacheRemove(CIGrTextureFile* entry) {
    if (!entry->m_cached)
        return;
    // Different entries can share a hash, so the one to erase is picked by its pointer.
    auto range = s_cache.equal_range(entry->m_hash);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == entry) {
            s_cache.erase(it);
            break;
        }
    }
    entry->m_cached = false;
}

CIGrTextureFile* CacheFind(const char16_t* name, uint32_t mipKey) {
    auto range = s_cache.equal_range(CacheKey(name, mipKey));
    for (auto it = range.first; it != range.second; ++it) {
        CIGrTextureFile* entry = it->second;
        if (entry->m_mipKey == mipKey && !StrCmpI(entry->m_name, name, 0xFFFFFFFF))
            return entry;
    }
    return nullptr;
}

// The 4 x 4 placeholder for a file that could not be read; message (null: already logged)
// takes the file's name.
void Placeholder(CIGrTextureFile* entry, const char* message) {
    uint8_t stream;
    // An archive name carries a coded id, so the log shows the number instead: id 0x1234 prints as
    // 0x001234.
    uint32_t fileId = ExtractArchiveFileId(entry->m_name, &stream);
    char name[512];
    if (fileId)
        StrPrintfAnsi(name, sizeof(name), "%#08x", fileId);
    else
        StrToUtf8(name, entry->m_name, sizeof(name));
    if (message)
        LogMsgAnsi(LOG_TYPE_ERROR, message, name);
    CIGrTexture2dData* texture = entry->m_texture;
    texture->m_dataValid = false;
    const void* const levels[1] = {s_placeholderBlock};
    bool rejected = false;
    texture->SetBits(levels, GR_FORMAT_DXT1, {4, 4}, 1, 1, false, &rejected);
    ASSERT(!rejected);
}

void CloseFile(CIGrTextureFile* entry) {
    if (entry->m_file)
        HandleClose(entry->m_file);
    entry->m_file = nullptr;
}

// Reads the entry's file into its texture when it is there (block: wait for a read in
// flight). 0 only for a plain path that does not exist.
bool Load(CIGrTextureFile* entry, bool block, uint32_t* byteCounter) {
    if (!entry->m_pending)
        return true;
    if (!entry->m_file) {
        entry->m_file = FileOpen(entry->m_name, FILE_OPEN_READ, nullptr);
        if (!entry->m_file) {
            uint8_t stream;
            // An archive file that has not arrived yet stays pending.
            if (ExtractArchiveFileId(entry->m_name, &stream))
                return true;
            PendingUnlink(entry);
            Placeholder(entry, "Texture '%s' file not found");
            return false;
        }
        PendingAppend(entry);
    }
    // A poll stops here while the read is in flight; a blocking call goes on to FileLock and waits
    // there.
    if (!block && !FileIsLoaded(entry->m_file))
        return true;
    uint32_t bytes = 0;
    const void* data = FileLock(entry->m_file, &bytes);
    // Counts the raw file size, whether or not the decoding below succeeds.
    if (byteCounter)
        *byteCounter += bytes;
    void** bits = nullptr;
    uint32_t format = GR_FORMATS, levels = 0;
    Coord2u dims{};
    bool result = GrImageReadMemory(bytes, data, &bits, nullptr, &format, &dims, &levels);
    ASSERTMSG(result == (bits != nullptr), "result == (bits != NULL)");
    FileUnlock(entry->m_file, data);
    CloseFile(entry);
    PendingUnlink(entry);
    CIGrTexture2dData* texture = entry->m_texture;
    if (bits) {
        char name[512];
        StrToUtf8(name, entry->m_name, sizeof(name));
        // The texture has not taken the bits at this point, so they are freed here; in the other
        // branch SetBits takes them over.
        if (CIGrTexture2dData::CheckDimsError(dims, name)) {
            MemFree(bits);
            Placeholder(entry, nullptr);
        } else {
            bool rejected = false;
            texture->SetBits(bits, format, dims, levels, levels, true, &rejected);
            ASSERTMSG(!rejected, "!transferRejected");
        }
    } else {
        Placeholder(entry, "Texture '%s' format unrecognized");
    }
    return true;
}

}  // namespace

// Tests the open handle, not m_pending: an archive file that has not arrived is in the pending
// list but has no read to wait for.
bool IGrTextureFilePending(const CIGrTextureFile* file) {
    return file->m_file != nullptr;
}

void IGrTextureFileLoad(CIGrTextureFile* file) {
    Load(file, true, nullptr);
}

// The texture must have an entry. A loading entry leaves only the cache and stays linked, so its
// pixels still reach this texture while new requests for the name start a fresh entry.
void IGrTextureFileDetach(CIGrTexture2dData* texture) {
    CIGrTextureFile* entry = texture->m_file;
    // The modified texture is no longer what the file holds; a loading one finishes its read.
    if (entry->m_pending) {
        CacheRemove(entry);
        return;
    }
    texture->m_file = nullptr;
    IGrTextureFileDestroy(entry);
}

// Leaves the texture's m_file as it is; a caller whose texture lives on must clear that pointer,
// as IGrTextureFileDetach does.
void IGrTextureFileDestroy(CIGrTextureFile* file) {
    CloseFile(file);
    CacheRemove(file);
    PendingUnlink(file);
    MemFree(file->m_name);
    delete file;
}

void IGrTextureFileReload(CIGrTexture2dData* texture) {
    CIGrTextureFile* entry = texture->m_file;
    ASSERTMSG(entry, "m_file");
    texture->m_ready = false;
    // Load skips entries that are not pending, so a file already read has to be queued again
    // first.
    PendingAppend(entry);
    Load(entry, true, nullptr);
}

HGrTexture GrTextureCreateFromFile(const char16_t* filename, uint32_t flags) {
    ASSERT(filename);
    ASSERT(!(flags & GR_TEXTURE_TRANSFER_OWNERSHIP));
    uint32_t mipKey = flags & GR_TEXTURE_NO_MIPS ? 0 : 1;
    CIGrTextureFile* entry = CacheFind(filename, mipKey);
    CIGrTexture2dData* texture;
    bool found = entry != nullptr;
    if (found) {
        texture = entry->m_texture;
        if ((texture->m_flags & DDI_TEXTURE_TRANSFER_DEVICE) &&
            (flags & (GR_TEXTURE_ENABLE_MODIFICATION | GR_TEXTURE_BLIT_SOURCE))) {
            // The data is valid but no pixels are held in memory, and modifying or blitting needs
            // them, so the file is read again.
            if (texture->m_dataValid && !texture->m_bits) {
                texture->m_ready = false;
                PendingAppend(entry);
                Load(entry, false, nullptr);
            }
            texture->m_flags &= ~DDI_TEXTURE_TRANSFER_DEVICE;
        }
        texture->m_flags |= flags;
    } else {
        texture = new CIGrTexture2dData(flags);
        entry = new CIGrTextureFile;
        entry->m_name = StrDup(filename);
        entry->m_mipKey = mipKey;
        // The Load below is the first attempt, so the first poll is due POLL_FRAMES later.
        entry->m_lastPoll = s_frameCounter;
        entry->m_texture = texture;
        entry->m_hash = CacheKey(filename, mipKey);
        s_cache.emplace(entry->m_hash, entry);
        entry->m_cached = true;
        PendingAppend(entry);
    }
    CIGrTexture* object;
    if (!(flags & GR_TEXTURE_ENABLE_MODIFICATION) && texture->m_readOnlyTexture)
        object = texture->m_readOnlyTexture;
    else
        object = IGrTextureCreateHandleObject(texture, !(flags & GR_TEXTURE_ENABLE_MODIFICATION));
    ASSERT(PropIsInteractive());
    HGrTexture handle = HandleCreate(object, "HGrTexture", TEXTURE_TAG, nullptr, nullptr);
    if (!found) {
        // A missing plain file still yields a usable handle that shows the placeholder. Its entry
        // is destroyed and so leaves the cache, which makes the next request for that name try the
        // disk again.
        if (Load(entry, false, nullptr)) {
            ASSERT(!texture->m_file);
            texture->m_file = entry;
        } else {
            IGrTextureFileDestroy(entry);
        }
    }
    return handle;
}

void IGrTextureFrameUpdate() {
    ++s_frameCounter;
    uint32_t bytes = 0;
    while (CIGrTextureFile* entry = s_pendingHead) {
        if (s_frameCounter - entry->m_lastPoll < POLL_FRAMES)
            break;
        // Stamping the entry and moving it to the tail ends the loop: when it comes round to the
        // head again its age is 0 and the test above breaks.
        entry->m_lastPoll = s_frameCounter;
        PendingAppend(entry);
        bool result = Load(entry, false, &bytes);
        // A plain path still in the list already has its file open, and an archive name never
        // makes Load return false.
        ASSERT(result);
        // Tested after each load, so the last file may overshoot: with files of 40 KiB, two are
        // decoded (80 KiB) and the third waits.
        if (bytes >= FRAME_BYTES)
            break;
    }
    // Runs after the polling, so records waiting for a file that was just read can be applied in
    // the same frame.
    IGrTextureModifyPass();
}

uint32_t IGrTextureFileGetPendingCount() {
    uint32_t count = 0;
    for (CIGrTextureFile* entry = s_pendingHead; entry; entry = entry->m_next)
        ++count;
    return count;
}
