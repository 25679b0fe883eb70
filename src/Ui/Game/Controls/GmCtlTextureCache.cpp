/*
 * Keeps one texture record per file id in a hash table whose full list doubles as the use order.
 * AddRef and Preload look a record up and fall back to CreateRecord, while Release merely lowers a
 * count and GetTexture expects the record to be there already. Textures leave as duplicated
 * handles, and handing one out moves its record to the tail. Records go away through FreeRecord,
 * called by Trim and the destructor; it and CreateRecord keep m_textureCount equal to the number
 * of records in the table.
 */
#include "Ui/Game/Controls/GmCtlTextureCache.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTexFile.h"
#include "Engine/Gr/GrTexMod.h"

#include <cstddef>

namespace {
// One level without mipmaps.
constexpr uint32_t ICON_TEXTURE_FLAGS = 0x30;
constexpr GmCtlTextureCacheOps RENDERER_OPS = {GrTextureCreateFromFile};
}  // namespace

struct GmCtlTextureCache::Record {
    uint32_t fileId;  // first: the table finds records by their leading word
    HashLink link;
    HGrTexture texture = nullptr;
    uint32_t m_referenceCount = 0;
};

// The table gets the byte offset of link within Record, which is how it finds its own chaining
// data from a record pointer.
GmCtlTextureCache::GmCtlTextureCache(const GmCtlTextureCacheOps* ops)
    : m_ops(ops ? ops : &RENDERER_OPS), m_textureTable(static_cast<uint32_t>(offsetof(Record, link))) {}

GmCtlTextureCache::~GmCtlTextureCache() {
    // Ends because FreeRecord unlinks the head it is given, so the next record becomes the head.
    while (Record* record = m_textureTable.Head()) {
        ASSERTMSG(!record->m_referenceCount, "!imageRecord->GetReferenceCount()");
        FreeRecord(record);
    }
    ASSERTMSG(!m_textureCount, "!m_textureCount");
    delete m_convertFormat;
    HashTableDestroy(&m_textureTable);
}

GmCtlTextureCache::Record* GmCtlTextureCache::CreateRecord(uint32_t fileId) {
    auto* record = new Record{fileId, {}, nullptr, 0};
    HashLinkInit(&record->link);
    char16_t path[FILE_ID_PATH_STREAM_CHARS];
    FileMakeIdPathStream(fileId, 0, path);
    record->texture = m_ops->createFromFile(path, ICON_TEXTURE_FLAGS);
    // The loaded texture is just the source of a copy into one with the wanted format and size;
    // its handle is closed so the record owns the converted texture alone. Records made earlier
    // keep the format they had.
    if (m_convertFormat) {
        HGrTexture converted = GrTextureCreateEmpty(
            m_convertFormat->format, Coord2u{m_convertFormat->width, m_convertFormat->height}, 0, ICON_TEXTURE_FLAGS);
        const uint32_t origin[2] = {0, 0};
        GrTextureBltWhole(converted, origin, record->texture, 0);
        HandleClose(record->texture);
        record->texture = converted;
    }
    m_textureTable.Add(record, HashKeyDword(fileId));
    ++m_textureCount;
    return record;
}

void GmCtlTextureCache::FreeRecord(Record* record) {
    ASSERTMSG(m_textureCount, "m_textureCount");
    HandleClose(record->texture);
    // Unlinking has to come before the delete, as the link lives inside the record.
    m_textureTable.Unlink(record);
    delete record;
    --m_textureCount;
}

void GmCtlTextureCache::MoveToTail(Record* record) {
    TLink* link = &m_textureTable.Rec(record)->m_fullLink;
    ListUnlink(link);
    ListLink(&m_textureTable.m_fullList, record, LIST_LINK_BEFORE, nullptr);
}

void GmCtlTextureCache::AddRef(uint32_t fileId, HGrTexture* texture) {
    Record* record = m_textureTable.FindDword(fileId);
    if (!record)
        record = CreateRecord(fileId);
    ++record->m_referenceCount;
    // Without an output the use order of a record already loaded stays as it was.
    if (texture) {
        *texture = HandleDuplicate(record->texture);
        MoveToTail(record);
    }
}

void GmCtlTextureCache::GetTexture(uint32_t fileId, HGrTexture* texture) {
    ASSERTMSG(texture, "texture");
    Record* record = m_textureTable.FindDword(fileId);
    ASSERTMSG(record, "textureRecord");
    ASSERTMSG(record->m_referenceCount, "textureRecord->GetReferenceCount()");
    *texture = HandleDuplicate(record->texture);
    MoveToTail(record);
}

void GmCtlTextureCache::Release(uint32_t fileId) {
    Record* record = m_textureTable.FindDword(fileId);
    ASSERTMSG(record, "textureRecord");
    ASSERTMSG(record->m_referenceCount, "m_referenceCount");
    --record->m_referenceCount;
}

void GmCtlTextureCache::Preload(uint32_t fileId) {
    if (!m_textureTable.FindDword(fileId))
        CreateRecord(fileId);
}

void GmCtlTextureCache::SetConvertFormat(const GmCtlTextureFormat* format) {
    if (!format) {
        delete m_convertFormat;
        m_convertFormat = nullptr;
        return;
    }
    if (!m_convertFormat)
        m_convertFormat = new GmCtlTextureFormat;
    *m_convertFormat = *format;
}

void GmCtlTextureCache::Trim(uint32_t maxCount) {
    if (m_textureCount <= maxCount)
        return;
    // With 10 records and maxCount 6, toFree is 4; if just 3 records are unreferenced, the walk
    // ends at the tail with 7 left.
    uint32_t toFree = m_textureCount - maxCount;
    for (Record* record = m_textureTable.Head(); record && toFree;) {
        // Fetched first, because FreeRecord may delete the record that leads to it.
        Record* next = m_textureTable.Next(record);
        if (!record->m_referenceCount) {
            FreeRecord(record);
            --toFree;
        }
        record = next;
    }
}

uint32_t GmCtlTextureCache::GetReferenceCount(uint32_t fileId) const {
    const Record* record = m_textureTable.FindDword(fileId);
    return record ? record->m_referenceCount : 0;
}

bool GmCtlTextureCache::Has(uint32_t fileId) const {
    return m_textureTable.FindDword(fileId) != nullptr;
}

std::vector<uint32_t> GmCtlTextureCache::GetUseOrder() const {
    std::vector<uint32_t> order;
    for (const Record* record = m_textureTable.Head(); record; record = m_textureTable.Next(record))
        order.push_back(record->fileId);
    return order;
}
