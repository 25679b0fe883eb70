// The skill icon texture cache: one texture per icon file id, loaded from the archive on
// first use, counted by the skill images that show it and kept loaded after its last user
// is gone, so that windows rebuilt full of skill images find their icons loaded. The use
// order is the table's full list (head least, tail most recently used); a trim frees
// unreferenced records from the head. Interface thread only; misuse is fatal.
#pragma once

#include "Base/Rtl/Hash.h"

#include <cstdint>
#include <vector>

struct HandleRec;
using HGrTexture = HandleRec*;

// The format icons are converted into when they load (a renderer pixel format and dims).
struct GmCtlTextureFormat {
    uint32_t format;
    uint32_t width, height;
};

// How the cache makes textures; the default is the renderer's.
struct GmCtlTextureCacheOps {
    HGrTexture (*createFromFile)(const char16_t* path, uint32_t flags);
};

class GmCtlTextureCache {
public:
    // ops: null for the renderer's (the caller keeps the table).
    explicit GmCtlTextureCache(const GmCtlTextureCacheOps* ops = nullptr);
    // Every record must be without references.
    ~GmCtlTextureCache();
    GmCtlTextureCache(const GmCtlTextureCache&) = delete;
    GmCtlTextureCache& operator=(const GmCtlTextureCache&) = delete;

    // Finds or loads the file's record and adds a reference; with texture, writes a new
    // handle to it and makes the record the most recently used.
    void AddRef(uint32_t fileId, HGrTexture* texture = nullptr);
    // A new handle to a referenced record's texture; the record becomes the most recent.
    void GetTexture(uint32_t fileId, HGrTexture* texture);
    // Drops a reference; the texture stays cached.
    void Release(uint32_t fileId);
    // Finds or loads the record without a reference and without changing the use order.
    void Preload(uint32_t fileId);
    // Textures loaded from now on are converted to format (null: as loaded).
    void SetConvertFormat(const GmCtlTextureFormat* format);
    // Frees unreferenced records, least recently used first, until at most maxCount remain.
    void Trim(uint32_t maxCount);

    // Diagnostics: the record count, a record's references (0 also when absent), whether
    // the file has a record, and the file ids from the least to the most recently used.
    uint32_t GetCount() const { return m_textureCount; }
    uint32_t GetReferenceCount(uint32_t fileId) const;
    bool Has(uint32_t fileId) const;
    std::vector<uint32_t> GetUseOrder() const;

private:
    struct Record;
    Record* CreateRecord(uint32_t fileId);
    void FreeRecord(Record* record);
    void MoveToTail(Record* record);

    const GmCtlTextureCacheOps* m_ops;
    THashTable<Record> m_textureTable;
    uint32_t m_textureCount = 0;
    GmCtlTextureFormat* m_convertFormat = nullptr;
};
