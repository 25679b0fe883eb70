/*
 * Keeps loaded textures in two hash tables, one keyed by file id and resolution, the other by
 * monster class. An entry owns one reference and callers get duplicates, so an entry can be
 * dropped while a character still holds its texture. A texture request looks in the table first,
 * then builds or loads, and stores what it got.
 */
#include "Char/Composite/CpsCache.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Mem.h"
#include "Char/Composite/CpsTex.h"
#include "Engine/Gr/GrImage.h"

#include <cstddef>

namespace {

// Loaded textures are modifiable: composites copy and tint them.
constexpr uint32_t CACHE_TEXTURE_FLAGS = 0x40;
constexpr float SUBSTITUTE_SHARPNESS = 1.0f;

struct CpsCacheEntry {
    uint32_t key;
    uint32_t scaled;
    HGrTexture texture;
    HashLink link;
};

THashTable<CpsCacheEntry>& Cache() {
    static THashTable<CpsCacheEntry> s_cache{static_cast<uint32_t>(offsetof(CpsCacheEntry, link))};
    return s_cache;
}

THashTable<CpsCacheEntry>& MonsterSkins() {
    static THashTable<CpsCacheEntry> s_skins{static_cast<uint32_t>(offsetof(CpsCacheEntry, link))};
    return s_skins;
}

// Unlinks before deleting, so the table is not left pointing at freed memory, and closes only the
// cache's own reference.
void Remove(CpsCacheEntry* entry) {
    HashUnlinkNode(&entry->link);
    HandleClose(entry->texture);
    delete entry;
}

// The half-resolution file scaled up to full size, with the file's own levels below it.
HGrTexture BuildSubstitute(uint32_t halfFileId) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileMakeIdPath(halfFileId, path);
    void** sourceBits = nullptr;
    uint32_t format = 0;
    uint32_t levels = 0;
    Coord2u dims{};
    if (!GrImageReadFile(path, &sourceBits, nullptr, &format, &dims, &levels))
        return nullptr;
    ASSERTMSG(sourceBits, "srcBits");
    // A 128x64 file with 3 levels becomes 256x128 with 4: level 0 is scaled up and the file's own
    // 128x64 image lands at level 1.
    const Coord2u big = {dims.x * 2, dims.y * 2};
    void** imageBits = GrImageAlloc(format, big, levels + 1, nullptr);
    ASSERTMSG(imageBits, "imgBits");
    GrImageScale(imageBits, nullptr, format, big, sourceBits, nullptr, format, dims, SUBSTITUTE_SHARPNESS);
    GrImageBltAll(imageBits + 1, nullptr, format, sourceBits, nullptr, format, dims, levels, 0);
    HGrTexture texture = CpsTexGetOps().create(imageBits, format, big, levels + 1, CACHE_TEXTURE_FLAGS);
    ASSERTMSG(texture, "texture");
    GrImageFree(imageBits);
    GrImageFree(sourceBits);
    return texture;
}

}  // namespace

HGrTexture CpsCacheGetTexture(uint32_t fileId, uint32_t flags, bool* scaled) {
    ASSERTMSG(fileId, "fileId");
    const bool half = flags & CPS_CACHE_HALF;
    const uint32_t key = half ? fileId | CPS_CACHE_HALF_KEY : fileId;
    // CPS_CACHE_HALF alone loads the half-resolution file: id 0x1200 loads 0x1201 under key
    // 0x80001200. With CPS_CACHE_SUBSTITUTE added it loads 0x1200 under that same key, so
    // whichever request comes first fills the entry for both.
    const uint32_t loadId = (flags & 3) == CPS_CACHE_HALF ? fileId + 1 : fileId;
    char16_t path[FILE_ID_PATH_CHARS];
    FileMakeIdPath(loadId, path);
    const bool present = FileIdPathExists(nullptr, path);

    if (CpsCacheEntry* entry = Cache().FindDword(key)) {
        if (!(entry->scaled && !half && present)) {
            if (scaled)
                *scaled = entry->scaled;
            return HandleDuplicate(entry->texture);
        }
        // The full-resolution file has arrived: the substitute gives way.
        Remove(entry);
    }

    HGrTexture texture = nullptr;
    bool substitute = false;
    if ((flags & CPS_CACHE_SUBSTITUTE) && !half && !present) {
        // A null result falls through to the plain load below, and the entry is then not marked as
        // a substitute.
        texture = BuildSubstitute(fileId + 1);
        substitute = texture != nullptr;
    }
    if (!texture) {
        texture = CpsTexGetOps().createFromFile(path, CACHE_TEXTURE_FLAGS);
        ASSERTMSG(texture, "texture");
        // Half resolution from the full file: its top level goes.
        if (flags == (CPS_CACHE_HALF | CPS_CACHE_SUBSTITUTE))
            CpsTexGetOps().removeLevel(texture, false);
    }
    // The entry takes over the created reference; the caller gets the duplicate made at the end.
    auto* entry = new CpsCacheEntry{key, substitute, texture, {}};
    HashLinkInit(&entry->link);
    Cache().Add(entry, HashKeyDword(key));
    if (scaled)
        *scaled = substitute;
    return HandleDuplicate(texture);
}

HGrTexture CpsCacheGetMonsterSkin(uint32_t classId) {
    CpsCacheEntry* entry = MonsterSkins().FindDword(classId);
    return entry ? HandleDuplicate(entry->texture) : nullptr;
}

// The old entry goes first, so a class has one skin at most. The caller must hold its own
// reference, since texture may be the very one being removed.
void CpsCacheSetMonsterSkin(uint32_t classId, HGrTexture texture) {
    ASSERTMSG(texture, "texture");
    if (CpsCacheEntry* old = MonsterSkins().FindDword(classId))
        Remove(old);
    auto* entry = new CpsCacheEntry{classId, 0, HandleDuplicate(texture), {}};
    HashLinkInit(&entry->link);
    MonsterSkins().Add(entry, HashKeyDword(classId));
}

void CpsCacheClear() {
    // Remove unlinks the head, so each pass sees the next entry until the table is empty.
    for (THashTable<CpsCacheEntry>* table : {&Cache(), &MonsterSkins()})
        while (CpsCacheEntry* entry = table->Head())
            Remove(entry);
}

uint32_t CpsCacheGetCount() {
    uint32_t count = 0;
    for (THashTable<CpsCacheEntry>* table : {&Cache(), &MonsterSkins()})
        for (CpsCacheEntry* entry = table->Head(); entry; entry = table->Next(entry))
            ++count;
    return count;
}
