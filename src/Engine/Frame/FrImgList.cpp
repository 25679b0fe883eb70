/*
 * Hands out image indices, maps each to a cell in a grid laid over page textures, and builds the
 * materials that draw those cells. Locate turns an index into a page number and a texel position,
 * and the page number then selects entries in both m_pages and m_materials. Writers reach a
 * texture through MakePage, which creates a missing page and drops that page's cached material.
 * FrameImageListGetImage builds the material again when it is next asked for. Either array may be
 * shorter than the page number or hold null there, which means that nothing has been made yet.
 */
#include "Engine/Frame/FrImgList.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTexFile.h"
#include "Engine/Gr/GrTexMod.h"
#include "Engine/Gr/Img/ImgFmt.h"

namespace {

constexpr uint32_t LAYERS = FRAME_IMAGE_LIST_LAYERS;
// Pages are modified in place, have one level and keep it.
constexpr uint32_t PAGE_TEXTURE_FLAGS = 0x70;
constexpr uint32_t LAYER_FLAGS_ADDED = 0x180;
constexpr uint32_t MATERIAL_FLAGS_ADDED = 0x20003E0;

// A power of two stays as it is and other sizes go up to the next one: for 48 the highest set bit
// is 5, so the result is 1 << 6 = 64. Callers pass image sides, which are not zero.
uint32_t RoundUpPow2(uint32_t v) {
    return MathIsPow2(v) ? v : 1u << (MathHighBitPos(v) + 1);
}

class CFrameImageList : public CRefObject {
public:
    ~CFrameImageList() override {
        for (uint32_t layer = 0; layer < m_layerCount; ++layer)
            for (HGrTexture texture : m_pages[layer])
                HandleCloseSafe(texture);
        for (HGrMaterial material : m_materials)
            HandleCloseSafe(material);
    }

    // An index is live when it is below m_nextIndex and absent from the free list.
    // FrameImageListFreeIndex runs this check too, so freeing an index twice is caught. The scan
    // is linear in the number of freed indices.
    void CheckIndex(uint32_t index) const {
        ASSERTMSG(index < m_nextIndex, "index < m_nextIndex");
        for (const uint32_t* ptr = m_freeIndices.begin(); ptr != m_freeIndices.end(); ++ptr)
            ASSERTMSG(index != *ptr, "index != *ptr");
    }
    // The page of an index and the texel position of its cell.
    uint32_t Locate(uint32_t index, Coord2u* pos) const {
        ASSERTMSG(pos, "pos");
        // Integer division ignores a partial cell at the right or bottom edge. With 32x32 images
        // on a 128x64 page there are 4 cells per row and 8 per page, so index 13 is cell 5 of page
        // 1, at texel (32, 32).
        uint32_t perRow = m_pageDims.x / m_imgDims.x;
        uint32_t perPage = perRow * (m_pageDims.y / m_imgDims.y);
        uint32_t cell = index % perPage;
        pos->x = cell % perRow * m_imgDims.x;
        pos->y = cell / perRow * m_imgDims.y;
        ASSERTMSG(pos->x < m_pageDims.x, "pos->x < m_pageDims.x");
        ASSERTMSG(pos->y < m_pageDims.y, "pos->y < m_pageDims.y");
        return index / perPage;
    }
    // Grows the array to at least count entries and leaves a longer one alone. The new entries
    // must be set to null because null is how Page and FrameImageListGetImage recognise something
    // not made yet.
    static void GrowNull(TArray<HandleRec*>* array, uint32_t count) {
        uint32_t old = array->Count();
        if (old >= count)
            return;
        HandleRec** tail = array->AllocTail(count - old);
        for (uint32_t i = 0; i < count - old; ++i)
            tail[i] = nullptr;
    }
    HGrTexture Page(uint32_t layer, uint32_t page) const {
        return page < m_pages[layer].Count() ? m_pages[layer][page] : nullptr;
    }
    // Returns the page's texture, creating it if needed. The handle stays the list's own, so
    // callers here use it without closing it. An existing page returns early and keeps its
    // material, since changed pixels do not alter which textures the material combines.
    HGrTexture MakePage(uint32_t layer, uint32_t page) {
        if (HGrTexture texture = Page(layer, page))
            return texture;
        GrowNull(&m_pages[layer], page + 1);
        HGrTexture texture = GrTextureCreateEmpty(m_format[layer], m_pageDims, 0, PAGE_TEXTURE_FLAGS);
        m_pages[layer][page] = texture;
        // The material must be rebuilt to take in the new layer.
        if (page < m_materials.Count() && m_materials[page]) {
            HandleClose(m_materials[page]);
            m_materials[page] = nullptr;
        }
        return texture;
    }

    uint32_t m_layerCount = 1;
    uint32_t m_format[LAYERS] = {};
    uint32_t m_textureOp[LAYERS] = {};
    uint32_t m_layerFlags[LAYERS] = {};
    // Indexed by layer, then by page number. The layers fill independently, so one can have a page
    // that the other lacks.
    TArray<HGrTexture> m_pages[LAYERS];
    TArray<HGrMaterial> m_materials;
    Coord2u m_imgDims = {};
    Coord2u m_pageDims = {};
    // One past the highest index in use so far. Every index below it is either live or listed in
    // m_freeIndices.
    uint32_t m_nextIndex = 0;
    TArray<uint32_t> m_freeIndices;
    uint32_t m_materialFlags = 0;
    uint32_t m_sortOrder = 0;
};

CFrameImageList* ListOf(HFrameImageList list) {
    ASSERTMSG(list, "list");
    return static_cast<CFrameImageList*>(HandleGetObject(list, 0));
}

// The list starts with layer 0 alone. A nonzero nextIndex makes that many images count as
// allocated from the start, so CheckIndex accepts them.
HFrameImageList MakeList(uint32_t format, uint32_t textureOp, uint32_t layerFlags, const Coord2u& imgDims,
                         const Coord2u& pageDims, uint32_t nextIndex) {
    auto* list = new CFrameImageList;
    list->m_format[0] = format;
    list->m_textureOp[0] = textureOp;
    list->m_layerFlags[0] = layerFlags | LAYER_FLAGS_ADDED;
    list->m_imgDims = imgDims;
    list->m_pageDims = pageDims;
    list->m_nextIndex = nextIndex;
    return HandleCreate(list, "HFrameImageList", 0, nullptr, nullptr);
}

}  // namespace

HFrameImageList FrameImageListCreate(uint32_t format, uint32_t textureOp, uint32_t layerFlags,
                                     const Coord2u& imgDims) {
    ASSERTMSG(imgDims.x && imgDims.y, "imgDims.x && imgDims.y");
    // One image per page; a page larger than the limit would hold no cell at all.
    if (imgDims.x > FRAME_IMAGE_LIST_MAX_PAGE || imgDims.y > FRAME_IMAGE_LIST_MAX_PAGE) {
        LogMsgAnsi(LOG_TYPE_ERROR, "Frame: image list images of %ux%u do not fit a page of %u", imgDims.x, imgDims.y,
                   FRAME_IMAGE_LIST_MAX_PAGE);
        return nullptr;
    }
    // Rounding keeps a side within the limit, as 512 stays 512, and gives less than twice the
    // image side. Locate therefore finds exactly one cell per page, and the index equals the page
    // number.
    Coord2u pageDims = {RoundUpPow2(imgDims.x), RoundUpPow2(imgDims.y)};
    return MakeList(format, textureOp, layerFlags, imgDims, pageDims, 0);
}

HFrameImageList FrameImageListCreateFromArt(uint32_t format, uint32_t textureOp, uint32_t layerFlags,
                                            const Coord2u& imgDims, const Coord2u& artDims,
                                            const char16_t* artFilename, uint32_t imageCount) {
    ASSERTMSG(imgDims.x && imgDims.y, "imgDims.x && imgDims.y");
    ASSERTMSG(artDims.x >= imgDims.x && artDims.y >= imgDims.y, "artDims >= imgDims");
    ASSERTMSG(artFilename, "artFilename");
    if (!MathIsPow2(artDims.x) || !MathIsPow2(artDims.y)) {
        LogMsgAnsi(LOG_TYPE_ERROR, "Frame: image list art of %ux%u is not a power of two", artDims.x, artDims.y);
        return nullptr;
    }
    // The art's size becomes the page size for the whole list. With imageCount 5 on art of 8
    // cells, the first new index is 5 and still falls on the art page, while index 8 would open
    // page 1.
    HFrameImageList handle = MakeList(format, textureOp, layerFlags, imgDims, artDims, imageCount);
    CFrameImageList* list = ListOf(handle);
    // The array is empty here, so the art lands at position 0. MakePage then finds it and does not
    // create an empty page in its place.
    list->m_pages[0].Append(GrTextureCreateFromFile(artFilename, PAGE_TEXTURE_FLAGS));
    return handle;
}

// The new layer starts without pages. Materials leave it out until a write with
// FRAME_IMAGE_LIST_LAYER_1 makes a page for it, and MakePage then discards the material built
// without it.
void FrameImageListAddLayer(HFrameImageList handle, uint32_t format, uint32_t textureOp, uint32_t layerFlags) {
    CFrameImageList* list = ListOf(handle);
    uint32_t layer = list->m_layerCount;
    ASSERTMSG(layer < LAYERS, "layer < LAYERS");
    list->m_format[layer] = format;
    list->m_textureOp[layer] = textureOp;
    list->m_layerFlags[layer] = layerFlags | LAYER_FLAGS_ADDED;
    list->m_layerCount = layer + 1;
}

// Freed indices come back last in, first out: after freeing 3 and then 7, the next two calls
// return 7 and 3. A reused index still shows its old pixels until they are overwritten, and a new
// one may lie on a page that does not exist yet.
uint32_t FrameImageListAllocIndex(HFrameImageList handle) {
    CFrameImageList* list = ListOf(handle);
    if (uint32_t count = list->m_freeIndices.Count()) {
        uint32_t index = list->m_freeIndices[count - 1];
        list->m_freeIndices.SetCount(list->m_freeIndices.Alloc(), count - 1);
        return index;
    }
    return list->m_nextIndex++;
}

void FrameImageListFreeIndex(HFrameImageList handle, uint32_t index) {
    CFrameImageList* list = ListOf(handle);
    list->CheckIndex(index);
    list->m_freeIndices.Append(index);
}

Coord2f FrameImageListGetImageDims(HFrameImageList handle) {
    CFrameImageList* list = ListOf(handle);
    return {static_cast<float>(list->m_imgDims.x), static_cast<float>(list->m_imgDims.y)};
}

// The values are read when a page's material is built, so materials already cached keep the old
// ones. Call this before the first FrameImageListGetImage if all pages are to agree.
void FrameImageListSetValues(HFrameImageList handle, uint32_t materialFlags, uint32_t sortOrder) {
    CFrameImageList* list = ListOf(handle);
    list->m_materialFlags = materialFlags;
    list->m_sortOrder = sortOrder;
}

HGrMaterial FrameImageListGetImage(HFrameImageList handle, uint32_t index, Coord2f* texDims, Coord2f* texPos) {
    CFrameImageList* list = ListOf(handle);
    list->CheckIndex(index);
    ASSERTMSG(texDims, "imgDims");
    ASSERTMSG(texPos, "imgPos");
    Coord2u cell;
    uint32_t page = list->Locate(index, &cell);
    float pageX = static_cast<float>(list->m_pageDims.x);
    float pageY = static_cast<float>(list->m_pageDims.y);
    // Half a texel is taken off every side so that interpolated samples stay inside the cell and
    // do not pick up its neighbours. For a 32 texel image at x = 32 on a 128 texel page, texPos.x
    // is 32/128 + 1/256 and texDims.x is 31/128.
    float hx = 0.5f / pageX;
    float hy = 0.5f / pageY;
    *texDims = {static_cast<float>(list->m_imgDims.x) / pageX - 2 * hx,
                static_cast<float>(list->m_imgDims.y) / pageY - 2 * hy};
    *texPos = {static_cast<float>(cell.x) / pageX + hx, static_cast<float>(cell.y) / pageY + hy};

    CFrameImageList::GrowNull(&list->m_materials, page + 1);
    // All images of a page share this one material and differ just in texPos. The list keeps its
    // own handle and gives the caller a duplicate, so closing that one leaves the cache intact.
    if (!list->m_materials[page]) {
        HGrTexture textures[LAYERS];
        uint32_t count = 0;
        for (uint32_t layer = 0; layer < list->m_layerCount; ++layer)
            if (HGrTexture texture = list->Page(layer, page))
                textures[count++] = texture;
        list->m_materials[page] =
            GrMaterialCreate(count, textures, list->m_textureOp, list->m_layerFlags, nullptr, nullptr,
                             list->m_materialFlags | MATERIAL_FLAGS_ADDED, list->m_sortOrder);
    }
    return HandleDuplicate(list->m_materials[page]);
}

HGrTexture FrameImageListCreateImageTexture(HFrameImageList handle, uint32_t index, Coord2f* texDims,
                                            Coord2f* texPos) {
    CFrameImageList* list = ListOf(handle);
    list->CheckIndex(index);
    ASSERTMSG(texDims, "imgDims");
    ASSERTMSG(texPos, "imgPos");
    Coord2u cell;
    uint32_t page = list->Locate(index, &cell);
    // The result has its own size, unrelated to the page's, so the texture rectangle is worked out
    // afresh. A 48 texel image gets a 64 texel texture, with texPos at 0.5/64 and texDims 47/64,
    // again between texel centres.
    Coord2u dims = {RoundUpPow2(list->m_imgDims.x), RoundUpPow2(list->m_imgDims.y)};
    float w = static_cast<float>(dims.x);
    float h = static_cast<float>(dims.y);
    *texPos = {0.5f / w, 0.5f / h};
    *texDims = {static_cast<float>(list->m_imgDims.x - 1) / w, static_cast<float>(list->m_imgDims.y - 1) / h};

    HGrTexture result = GrTextureCreateEmpty(GR_FORMAT_ARGB8888, dims, 0, PAGE_TEXTURE_FLAGS);
    HGrTexture scratch = GrTextureCreateEmpty(GR_FORMAT_ARGB8888, dims, 0, PAGE_TEXTURE_FLAGS);
    const uint32_t origin[2] = {0, 0};
    const uint32_t rect[4] = {cell.x, cell.y, cell.x + list->m_imgDims.x, cell.y + list->m_imgDims.y};
    for (uint32_t layer = 0; layer < list->m_layerCount; ++layer) {
        HGrTexture texture = list->Page(layer, page);
        if (!texture)
            continue;
        // Each layer's cell is first moved to the origin of scratch, in the result's format and
        // size, and then put on the result. Scratch can serve both layers because each copy covers
        // the same image-sized area. A layer without this page is skipped.
        GrTextureBlt(scratch, origin, texture, rect, 0, 0);
        GrTextureBltWhole(result, origin, scratch, layer ? 1 : 0);
    }
    HandleClose(scratch);
    return result;
}

void FrameImageListSetImage(HFrameImageList handle, uint32_t index, HGrTexture sourceTexture,
                            const Coord2u& sourcePos, uint32_t sourceLevel, uint32_t flags) {
    CFrameImageList* list = ListOf(handle);
    list->CheckIndex(index);
    Coord2u cell;
    uint32_t page = list->Locate(index, &cell);
    // Writing is what brings a page into being. The layer bit means something to this module
    // alone, so the copy below receives nothing but the blend bit.
    HGrTexture texture = list->MakePage((flags & FRAME_IMAGE_LIST_LAYER_1) ? 1 : 0, page);
    const uint32_t dest[2] = {cell.x, cell.y};
    const uint32_t rect[4] = {sourcePos.x, sourcePos.y, sourcePos.x + list->m_imgDims.x,
                              sourcePos.y + list->m_imgDims.y};
    GrTextureBlt(texture, dest, sourceTexture, rect, sourceLevel, flags & FRAME_IMAGE_LIST_BLEND);
}

void FrameImageListBlit(HFrameImageList handle, uint32_t index, const Coord2u& offset, HGrTexture sourceTexture,
                        const uint32_t sourceRect[4], uint32_t sourceLevel, uint32_t flags) {
    CFrameImageList* list = ListOf(handle);
    list->CheckIndex(index);
    Coord2u cell;
    uint32_t page = list->Locate(index, &cell);
    HGrTexture texture = list->MakePage((flags & FRAME_IMAGE_LIST_LAYER_1) ? 1 : 0, page);
    // Nothing here clips to the cell. The offset plus the size of sourceRect must stay within the
    // image size, or the copy reaches into neighbouring images of the same page.
    const uint32_t dest[2] = {cell.x + offset.x, cell.y + offset.y};
    GrTextureBlt(texture, dest, sourceTexture, sourceRect, sourceLevel, flags & FRAME_IMAGE_LIST_BLEND);
}

void FrameImageListCopyImage(HFrameImageList dstHandle, uint32_t dstIndex, HFrameImageList srcHandle,
                             uint32_t srcIndex, uint32_t flags) {
    CFrameImageList* dst = ListOf(dstHandle);
    CFrameImageList* src = ListOf(srcHandle);
    // One rectangle size serves both sides of the copy, so the images must match. The page sizes
    // may differ, which is why each list locates its own cell.
    ASSERTMSG(dst->m_imgDims.x == src->m_imgDims.x && dst->m_imgDims.y == src->m_imgDims.y,
              "m_imgDims == srcList.m_imgDims");
    src->CheckIndex(srcIndex);
    Coord2u srcCell;
    // The layer flag applies to the destination; the source is read from layer 0. MakePage creates
    // the source page if nothing was ever written to it, so the copy has a texture to read.
    HGrTexture source = src->MakePage(0, src->Locate(srcIndex, &srcCell));
    dst->CheckIndex(dstIndex);
    Coord2u dstCell;
    uint32_t dstPage = dst->Locate(dstIndex, &dstCell);
    HGrTexture dest = dst->MakePage((flags & FRAME_IMAGE_LIST_LAYER_1) ? 1 : 0, dstPage);
    const uint32_t destPos[2] = {dstCell.x, dstCell.y};
    const uint32_t rect[4] = {srcCell.x, srcCell.y, srcCell.x + src->m_imgDims.x, srcCell.y + src->m_imgDims.y};
    GrTextureBlt(dest, destPos, source, rect, 0, flags & FRAME_IMAGE_LIST_BLEND);
}
