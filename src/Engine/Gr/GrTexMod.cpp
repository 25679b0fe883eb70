/*
 * Changes the pixels of 2D textures by adjusting, blitting, copying, unpacking or dropping the
 * largest level. An operation runs at once if its textures are ready, have nothing queued and,
 * except for level removal, the budget allows; otherwise Queue stores it as a record. A record is
 * linked into its target's queue and, if it reads another texture, into the source's queue too,
 * and it is applied only at the head of both, which keeps reads and writes in the order requested.
 * IGrTextureModifyPass works through the textures in s_pending until the budget is spent, while a
 * forced IGrTextureProcessQueue ignores the budget and first completes what a record waits for.
 */
#include "Engine/Gr/GrTexMod.h"

#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrTex2dInt.h"
#include "Engine/Gr/Img/ImgAdj.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Gr/Img/ImgMip.h"
#include "Engine/Gr/Img/ImgUnpack.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t LARGE_BLEND_SOURCE = 64;
constexpr uint32_t LARGE_BLEND_COST = 10;

uint32_t s_modifyBudget = GR_TEXTURE_MODIFY_BUDGET;
// Cost spent since the last IGrTextureResetModifyCount, by immediate and queued operations alike.
uint32_t s_modifyCount;

// Textures with queued records, in the order in which they last received one.
}  // namespace

// A list threaded through the textures' own m_pendingPrev and m_pendingNext, so a texture can be
// in one list at a time; its m_pendingList says which.
struct GrTexPendingList {
    CIGrTexture2dData* head = nullptr;
    CIGrTexture2dData* tail = nullptr;
    uint32_t count = 0;
};

namespace {

using PendingList = GrTexPendingList;
PendingList s_pending;

// Takes a texture out of whichever list holds it (the pending list or a pass's side list).
void PendingUnlink(CIGrTexture2dData* texture) {
    PendingList* listPtr = texture->m_pendingList;
    if (!listPtr)
        return;
    PendingList& list = *listPtr;
    (texture->m_pendingPrev ? texture->m_pendingPrev->m_pendingNext : list.head) = texture->m_pendingNext;
    (texture->m_pendingNext ? texture->m_pendingNext->m_pendingPrev : list.tail) = texture->m_pendingPrev;
    texture->m_pendingPrev = texture->m_pendingNext = nullptr;
    texture->m_pendingList = nullptr;
    --list.count;
}

// The texture must not be in a list already: its old neighbours would keep pointing at it. Callers
// unlink it first.
void PendingAppend(PendingList& list, CIGrTexture2dData* texture) {
    texture->m_pendingPrev = list.tail;
    texture->m_pendingNext = nullptr;
    (list.tail ? list.tail->m_pendingNext : list.head) = texture;
    list.tail = texture;
    texture->m_pendingList = &list;
    ++list.count;
}

CIGrTexture2dData* WritableData(HGrTexture texture, const char* typeText) {
    CIGrTexture* texturePtr = IGrTextureFromHandle(texture);
    ASSERTMSG(IGrTextureGetType(texturePtr) == DDI_TEXTURE_2D, typeText);
    // Done before the data is fetched, so that the caller changes the data this handle's object
    // holds afterwards and not data it shared before.
    IGrTextureMakeUnique(texturePtr);
    return IGrTexture2dData(texturePtr);
}

// Asked before an operation and never during one, so the operation that crosses the limit still
// completes.
bool UnderBudget() {
    return s_modifyCount < s_modifyBudget;
}

// Only blends cost anything, by the size of the source's top level and not of the rectangle: a 64
// x 64 source costs 1, a 65 x 8 source costs 10.
uint32_t BlitCost(const CIGrTexture2dData* source, uint32_t mode) {
    if (!(mode & GR_BLT_BLEND))
        return 0;
    return source->m_dims.x > LARGE_BLEND_SOURCE || source->m_dims.y > LARGE_BLEND_SOURCE ? LARGE_BLEND_COST : 1;
}

// ---- Queue links ----

void Append(CIGrTextureMod* mod, CIGrTexture2dData* data, GrTexModLink& link) {
    link.data = data;
    link.prev = data->m_modTail;
    link.next = nullptr;
    if (CIGrTextureMod* prev = data->m_modTail) {
        if (prev->m_linkSource.data != data)
            ASSERTMSG(prev->m_linkTarget.data == data, "prev->m_linkTarget.data == data");
        prev->LinkOf(data).next = mod;
    } else {
        ASSERTMSG(!data->m_modHead, "!data->m_modHead");
        data->m_modHead = mod;
    }
    data->m_modTail = mod;
    // Moves the texture to the end of s_pending, also out of a pass's side list if it was there.
    PendingUnlink(data);
    PendingAppend(s_pending, data);
}

// Takes a record out of one queue. A link without a texture, as in a record with no source, is
// left alone, so Drop can call this for both links.
void Unlink(GrTexModLink& link) {
    CIGrTexture2dData* data = link.data;
    if (!data) {
        ASSERTMSG(!link.prev, "!prev");
        ASSERTMSG(!link.next, "!next");
        return;
    }
    CIGrTextureMod* prev = link.prev;
    CIGrTextureMod* next = link.next;
    if (prev) {
        if (prev->m_linkSource.data != data)
            ASSERTMSG(prev->m_linkTarget.data == data, "prev->m_linkTarget.data == data");
        prev->LinkOf(data).next = next;
    } else {
        data->m_modHead = next;
    }
    if (next) {
        if (next->m_linkSource.data != data)
            ASSERTMSG(next->m_linkTarget.data == data, "next->m_linkTarget.data == data");
        next->LinkOf(data).prev = prev;
    } else {
        data->m_modTail = prev;
    }
    ASSERTMSG(!data->m_modHead || data->m_modTail, "!data->m_modHead || data->m_modTail");
    // A texture stays in a pending list only while it has records.
    if (!data->m_modHead)
        PendingUnlink(data);
    link = {};
}

// Takes a record out of both queues and frees it.
void Drop(CIGrTextureMod* mod) {
    Unlink(mod->m_linkTarget);
    Unlink(mod->m_linkSource);
    // Must follow both unlinks: this may be the last reference, and m_linkSource pointed at that
    // texture.
    if (mod->source)
        RefObjectRelease(mod->source);
    delete mod;
}

// Creates a record and links it at the tail of both queues. The caller fills in the parameters
// afterwards, which is possible because nothing is applied here.
CIGrTextureMod* Queue(CIGrTexture2dData* target, CIGrTexture2dData* source, uint32_t type) {
    auto* mod = new CIGrTextureMod;
    mod->m_modType = type;
    if (source) {
        mod->source = source;
        // Keeps the source alive until Drop, even if its last handle is closed meanwhile. The
        // target gets no such reference.
        RefObjectAddRef(source);
        Append(mod, source, mod->m_linkSource);
    }
    Append(mod, target, mod->m_linkTarget);
    // The two links are told apart by their texture, so a record cannot read and write the same
    // one.
    ASSERT(target != source);
    ASSERT(!target->IsRenderTarget());
    ASSERT(!source || !source->IsRenderTarget());
    target->MarkReleased();
    return mod;
}

// ---- Operations ----

// What every operation checks on its target.
void CheckTarget(const CIGrTexture2dData* data) {
    ASSERTMSG(data->m_flags & GR_TEXTURE_ENABLE_MODIFICATION, "m_flags & GR_TEXTURE_ENABLE_MODIFICATION");
    ASSERTMSG(!(data->m_flags & DDI_TEXTURE_RENDER_TARGET), "!(m_flags & DDI_TEXTURE_RENDER_TARGET)");
}

void ProcessAdjust(CIGrTexture2dData* data, const float* p) {
    if (!data->m_dataValid)
        return;
    CheckTarget(data);
    ImgAdjMatrix matrix;
    ImgAdjMatrixIdentity(&matrix);
    // The neutral settings are brightness 0, contrast 1, hue 0, saturation 1 and value 1; a group
    // that is wholly neutral adds nothing to the matrix.
    if (p[0] != 0 || p[1] != 1)
        ImgAdjMatrixBrightnessContrastUniform(p[0], p[1], &matrix);
    if (p[2] != 0 || p[3] != 1 || p[4] != 1)
        ImgAdjMatrixHueSatVal(p[2], p[3], p[4], &matrix);
    if (data->m_bits)
        ImgAdjust(data->m_bits, data->m_format, data->m_dims, data->m_levels, &matrix);
    data->AddDirtyWhole();
    ++s_modifyCount;
}

// Blits a rectangle of the source's level k to position x, y of the target's level 0, and fills
// the target's smaller levels too. Refused blits are logged and cost no budget.
void ProcessBlt(CIGrTexture2dData* dest, CIGrTexture2dData* source, uint32_t x, uint32_t y, const uint32_t* rect,
                uint32_t k, uint32_t mode) {
    ASSERTMSG(dest->m_ready, "m_ready");
    bool fresh = false;
    // The target can have a format and size but no pixels yet, for instance after a copy from a
    // source without bits.
    if (!dest->m_bits && dest->m_levels && dest->m_format < GR_FORMATS) {
        dest->m_bits = ImgMemAlloc(dest->m_format, dest->m_dims, dest->m_levels, nullptr);
        fresh = true;
    }
    if (!dest->m_dataValid)
        return;
    CheckTarget(dest);
    dest->EnsureBits();
    source->EnsureBits();
    ASSERTMSG(source->m_bits, "source.m_bits");
    ASSERTMSG(source->m_ready, "source.m_ready");
    if (!source->m_dataValid)
        return;
    if (!dest->m_levels || k >= source->m_levels) {
        LogMsgAnsi(LOG_TYPE_ERROR, "ProcessBlt(): Level offset beyond available level data");
        return;
    }
    Coord2u destDims = dest->LevelDims(0);
    Coord2u sourceDims = source->LevelDims(k);
    uint32_t l = rect[0], t = rect[1];
    // A position past the edge is clamped to it, which leaves no width or height and is caught by
    // the empty-rectangle test below.
    x = std::min(x, destDims.x);
    y = std::min(y, destDims.y);
    uint32_t r = std::min(rect[2], sourceDims.x);
    uint32_t b = std::min(rect[3], sourceDims.y);
    // Clips to the room left in the target. With a target 256 wide, x = 200, l = 16 and r = 128,
    // the limit is 256 - 200 + 16 = 72, so 56 columns are copied. The sum is done in 64 bits
    // because a large l could overflow 32.
    r = std::min<uint64_t>(r, uint64_t{destDims.x} - x + l);
    b = std::min<uint64_t>(b, uint64_t{destDims.y} - y + t);
    bool whole = sourceDims.x == destDims.x && sourceDims.y == destDims.y && l == 0 && t == 0 &&
                 r == sourceDims.x && b == sourceDims.y;
    // New bits are zeroed unless a plain copy overwrites every level entirely: a clipped copy
    // would otherwise upload what the heap held before, and a blend would mix it in.
    if (fresh && !(whole && !mode)) {
        for (uint32_t level = 0; level < dest->m_levels; ++level)
            std::memset(dest->m_bits[level], 0, ImgCalcFormatLevelSize(dest->m_format, dest->m_dims, level));
    }
    if (l >= r || t >= b) {
        LogMsgAnsi(LOG_TYPE_ERROR, "ProcessBlt(): Rectangle entirely outside bounds");
        if (fresh)
            dest->MarkReleased();
        return;
    }
    // The source's format comes from its file: one the blitter cannot convert is refused.
    if (!ImgBltHasPath(dest->m_format, source->m_format, mode, true)) {
        LogMsgAnsi(LOG_TYPE_ERROR, "ProcessBlt(): No conversion from format %u to format %u with mode %u",
                   source->m_format, dest->m_format, mode);
        if (fresh)
            dest->MarkReleased();
        return;
    }
    // Levels available from k on, at most what the target has: a source of 5 levels with k = 2 and
    // a target of 4 give 3, and the fourth is generated. The check on k above keeps the
    // subtraction from wrapping and n at 1 or more.
    uint32_t n = std::min(source->m_levels - k, dest->m_levels);
    if (whole) {
        ImgBlt(dest->m_bits, nullptr, dest->m_format, nullptr, source->m_bits + k, nullptr, source->m_format, nullptr,
               sourceDims, n, mode, nullptr);
        if (n < dest->m_levels)
            ImgMipGenerate(dest->m_bits, dest->m_format, dest->m_dims, nullptr, n, dest->m_levels);
    } else {
        // Only the levels the source has are copied; the target's smaller ones are made from them.
        ImgBltRect(dest->m_bits, nullptr, dest->m_format, {x, y}, destDims, nullptr, source->m_bits + k, nullptr,
                   source->m_format, {l, t, r, b}, sourceDims, nullptr, n, mode, nullptr);
        if (n < dest->m_levels)
            ImgMipGenerate(dest->m_bits, dest->m_format, dest->m_dims, nullptr, n, dest->m_levels);
    }
    if (fresh) {
        dest->MarkReleased();
    } else if (k) {
        dest->AddDirtyWhole();
    } else {
        // The rectangle in target coordinates: in the clipping example the right edge is 200 + 72
        // - 16 = 256.
        const uint32_t dirty[4] = {x, y, x + r - l, y + b - t};
        dest->AddDirtyRect(dirty);
    }
    s_modifyCount += BlitCost(source, mode);
}

// Drops the largest level, so the next one becomes the top: 256 x 128 with 9 levels turns into 128
// x 64 with 8. It costs no budget.
void ProcessRemoveLevel(CIGrTexture2dData* data, bool release) {
    if (!data->m_dataValid)
        return;
    CheckTarget(data);
    Coord2u block;
    ImgFmtGetBlockDims(&block, data->m_format);
    // Also refused when either side is already one format block, since halving would go below the
    // block size.
    if (data->m_levels <= 1 || data->m_dims.x == block.x || data->m_dims.y == block.y) {
        LogMsgAnsi(LOG_TYPE_ERROR, "ProcessRemoveLevel(): Attempted to remove last level");
        return;
    }
    --data->m_levels;
    data->m_dims = data->LevelDims(1);
    if (data->m_bits)
        data->m_bits = ImgMemResizeLevels(data->m_bits, data->m_format, data->m_dims, data->m_levels);
    if (release)
        data->MarkReleased();
}

void ProcessUnpack(CIGrTexture2dData* data, uint32_t key) {
    if (!data->m_dataValid)
        return;
    CheckTarget(data);
    if (data->m_bits)
        ImgUnpack(data->m_bits, data->m_format, data->m_dims, data->m_levels, key);
    data->AddDirtyWhole();
    ++s_modifyCount;
}

// Runs one record, which must be at the head of every queue it is in. The record stays linked; the
// caller drops it afterwards.
void Apply(CIGrTextureMod* mod) {
    ASSERTMSG(mod->m_linkTarget.data->m_modHead == mod, "m_linkTarget.data->m_modHead == this");
    ASSERTMSG(!mod->m_linkSource.data || mod->m_linkSource.data->m_modHead == mod,
              "!m_linkSource.data || (m_linkSource.data->m_modHead == this)");
    CIGrTexture2dData* target = mod->m_linkTarget.data;
    switch (mod->m_modType) {
    case GR_MOD_ADJUST:
        ProcessAdjust(target, mod->adjust);
        break;
    case GR_MOD_BLT:
        ProcessBlt(target, mod->source, mod->destX, mod->destY, mod->rect, mod->levelOffset, mod->mode);
        break;
    case GR_MOD_COPY:
        IGrTextureApplyCopy(target, mod->source);
        break;
    case GR_MOD_REMOVE_LEVEL:
        ProcessRemoveLevel(target, mod->flag);
        break;
    case GR_MOD_UNPACK:
        ProcessUnpack(target, mod->flag);
        break;
    default:
        ErrAssertFail("No valid case for switch variable 'm_modType'", __FILE__, __LINE__);
    }
}

}  // namespace

// Makes the target a copy of the source in format and size, replacing its old pixels. The level
// count follows the target's own no-mips flag and not the source, so levels the source lacks are
// generated. If the source has no pixels, the target is only described and left without bits.
void IGrTextureApplyCopy(CIGrTexture2dData* target, CIGrTexture2dData* source) {
    CheckTarget(target);
    if (target->m_bits)
        MemFree(target->m_bits);
    target->m_bits = nullptr;
    target->m_format = source->m_format;
    target->m_dims = source->m_dims;
    target->m_levels = target->m_flags & GR_TEXTURE_NO_MIPS ? 1 : ImgCalcLevelCount(source->m_dims);
    target->m_dataValid = source->m_dataValid;
    source->EnsureBits();
    if (source->m_bits) {
        target->m_bits = ImgMemAlloc(target->m_format, target->m_dims, target->m_levels, nullptr);
        ImgBlt(target->m_bits, nullptr, target->m_format, nullptr, source->m_bits, nullptr, source->m_format, nullptr,
               source->m_dims, std::min(target->m_levels, source->m_levels), 0, nullptr);
        if (source->m_levels < target->m_levels)
            ImgMipGenerate(target->m_bits, target->m_format, target->m_dims, nullptr, source->m_levels,
                           target->m_levels);
    }
    // The copy itself makes the target ready, which is why IGrTextureProcessQueue lets a copy into
    // an unready texture through.
    target->m_ready = true;
    target->MarkReleased();
}

void IGrTextureQueueCopy(CIGrTexture2dData* target, CIGrTexture2dData* source) {
    Queue(target, source, GR_MOD_COPY);
}

// Applies records from the head of the texture's queue until it is empty, a record is blocked or,
// unless forced, the budget is spent. What it cannot apply stays queued for a later call.
void IGrTextureProcessQueue(CIGrTexture2dData* texture, bool forced) {
    CIGrTextureMod* head = texture->m_modHead;
    if (!head)
        return;
    if (!texture->m_ready && !(head->m_modType == GR_MOD_COPY && head->m_linkTarget.data == texture))
        return;
    if (!forced && !UnderBudget())
        return;
    // Dropping a record releases its source, which may be this texture, so it is held until the
    // loop is done.
    RefObjectAddRef(texture);
    while (CIGrTextureMod* mod = texture->m_modHead) {
        if (!forced && !UnderBudget())
            break;
        CIGrTexture2dData* other =
            mod->m_linkTarget.data == texture ? mod->m_linkSource.data : mod->m_linkTarget.data;
        if (other) {
            // A copy's target may be unready, since the copy supplies its content; any other
            // partner must be ready.
            bool copyInto = mod->m_modType == GR_MOD_COPY && mod->m_linkTarget.data == other;
            bool blocked = other->m_modHead != mod || (!other->m_ready && !copyInto);
            if (blocked) {
                if (!forced)
                    break;
                // Needed now: what the record waits for is completed first, the other
                // texture's file read and then the records queued ahead of it there (a
                // temporary still waiting for its own source), whatever order they came in.
                if (!other->m_ready && other->m_file && IGrTextureFilePending(other->m_file)) {
                    IGrTextureFileLoad(other->m_file);
                    continue;
                }
                // The record already heads the other queue, so only readiness is missing and there
                // is no open file to load: waiting longer here would not help.
                if (other->m_modHead == mod)
                    break;
                // Remembered to detect progress. If the forced run leaves the same record at the
                // head, the loop gives up instead of asking again forever.
                CIGrTextureMod* ahead = other->m_modHead;
                RefObjectAddRef(other);
                IGrTextureProcessQueue(other, true);
                const bool moved = other->m_modHead != ahead;
                RefObjectRelease(other);
                if (moved)
                    continue;  // mod may be applied and gone: read the head again
                break;
            }
            // Drop may release the last reference to the other texture, yet its queue is still
            // processed below.
            RefObjectAddRef(other);
        }
        Apply(mod);
        Drop(mod);
        if (other) {
            // The applied record may have been all that held up the other texture's next one.
            IGrTextureProcessQueue(other, forced);
            RefObjectRelease(other);
        }
    }
    if (!texture->m_modHead)
        PendingUnlink(texture);
    RefObjectRelease(texture);
}

// Discards work at the end of the queue that no one will see: writes to this texture with no later
// reader, and reads into a target that has no owner and nothing queued after them. It goes
// backwards and stops at the first read still wanted, because earlier writes feed that read. With
// a blit into an owned texture followed by an adjustment of this one, only the adjustment goes.
void IGrTextureDropTailRecords(CIGrTexture2dData* texture) {
    while (CIGrTextureMod* mod = texture->m_modTail) {
        bool targetsThis = mod->m_linkTarget.data == texture;
        bool uselessRead = !targetsThis && mod->m_linkTarget.data->m_modTail == mod &&
                           !mod->m_linkTarget.data->m_ownerCount;
        if (!targetsThis && !uselessRead)
            break;
        Drop(mod);
    }
}

// Also drops the records that only read this texture, so their targets never receive those
// operations.
void IGrTextureDropAllRecords(CIGrTexture2dData* texture) {
    while (CIGrTextureMod* mod = texture->m_modHead)
        Drop(mod);
    PendingUnlink(texture);
}

void GrTextureAdjust(HGrTexture texture, float brightness, float contrast, float hue, float saturation,
                     float value) {
    CIGrTexture2dData* data = WritableData(texture, "IGrTextureGetType(texturePtr) == DDI_TEXTURE_2D");
    ASSERTMSG(data->GetFlags() & GR_TEXTURE_ENABLE_MODIFICATION, "data.GetFlags() & GR_TEXTURE_ENABLE_MODIFICATION");
    const float params[5] = {brightness, contrast, hue, saturation, value};
    // The queue must be empty even if there is budget left, or this adjustment would overtake
    // earlier ones.
    if (!data->m_modHead && data->m_ready && UnderBudget()) {
        ProcessAdjust(data, params);
        return;
    }
    CIGrTextureMod* mod = Queue(data, nullptr, GR_MOD_ADJUST);
    std::copy(params, params + 5, mod->adjust);
}

void GrTextureBlt(HGrTexture dest, const uint32_t destPos[2], HGrTexture source, const uint32_t sourceRect[4],
                  uint32_t levelOffset, uint32_t mode) {
    CIGrTexture2dData* destData = WritableData(dest, "IGrTextureGetType(destPtr) == DDI_TEXTURE_2D");
    ASSERTMSG(destData->GetFlags() & GR_TEXTURE_ENABLE_MODIFICATION,
              "destData.GetFlags() & GR_TEXTURE_ENABLE_MODIFICATION");
    CIGrTexture* sourcePtr = IGrTextureFromHandle(source);
    ASSERTMSG(IGrTextureGetType(sourcePtr) == DDI_TEXTURE_2D, "IGrTextureGetType(sourcePtr) == DDI_TEXTURE_2D");
    CIGrTexture2dData* sourceData = IGrTexture2dData(sourcePtr);
    // The source's queue has to be empty as well: writes waiting there must land before the source
    // is read.
    if (!destData->m_modHead && !sourceData->m_modHead && destData->m_ready && sourceData->m_ready &&
        UnderBudget()) {
        ProcessBlt(destData, sourceData, destPos[0], destPos[1], sourceRect, levelOffset, mode);
        return;
    }
    CIGrTextureMod* mod = Queue(destData, sourceData, GR_MOD_BLT);
    mod->destX = destPos[0];
    mod->destY = destPos[1];
    std::copy(sourceRect, sourceRect + 4, mod->rect);
    mod->levelOffset = levelOffset;
    mod->mode = mode;
}

void GrTextureBltWhole(HGrTexture dest, const uint32_t destPos[2], HGrTexture source, uint32_t mode) {
    // The far corner is cut down to the source's size in ProcessBlt, so the caller need not know
    // the size, which may be unknown until the file is read.
    const uint32_t rect[4] = {0, 0, 0xFFFFFFFF, 0xFFFFFFFF};
    GrTextureBlt(dest, destPos, source, rect, 0, mode);
}

void GrTextureRemoveLevel(HGrTexture texture, bool release) {
    CIGrTexture2dData* data = WritableData(texture, "IGrTextureGetType(texturePtr) == DDI_TEXTURE_2D");
    ASSERTMSG(data->GetFlags() & GR_TEXTURE_ENABLE_MODIFICATION, "data.GetFlags() & GR_TEXTURE_ENABLE_MODIFICATION");
    // No budget test, as removing a level is not charged. Once queued, though, it waits its turn
    // like the rest.
    if (!data->m_modHead && data->m_ready) {
        ProcessRemoveLevel(data, release);
        return;
    }
    Queue(data, nullptr, GR_MOD_REMOVE_LEVEL)->flag = release;
}

void GrTextureUnpack(HGrTexture texture, uint32_t key) {
    CIGrTexture2dData* data = WritableData(texture, "IGrTextureGetType(texturePtr) == DDI_TEXTURE_2D");
    ASSERTMSG(data->GetFlags() & GR_TEXTURE_ENABLE_MODIFICATION, "data.GetFlags() & GR_TEXTURE_ENABLE_MODIFICATION");
    if (!data->m_modHead && data->m_ready && UnderBudget()) {
        ProcessUnpack(data, key);
        return;
    }
    Queue(data, nullptr, GR_MOD_UNPACK)->flag = key ? 1 : 0;
}

void GrTextureSetModifyBudget(uint32_t flag) {
    // Zero lifts the limit for practical purposes: the count would have to reach 0xFFFFFFFF.
    s_modifyBudget = flag ? GR_TEXTURE_MODIFY_BUDGET : 0xFFFFFFFF;
}

void IGrTextureResetModifyCount() {
    s_modifyCount = 0;
}

uint32_t IGrTextureGetModifyCount() {
    return s_modifyCount;
}

uint32_t IGrTextureGetPendingCount() {
    return s_pending.count;
}

// Runs the queues of the pending textures in order until the budget is spent. A texture that
// cannot finish is set aside, so that one waiting for its file does not hold up those behind it.
void IGrTextureModifyPass() {
    // Lives on the stack while textures point to it through m_pendingList, so it must be emptied
    // before returning.
    PendingList aside;
    while (CIGrTexture2dData* head = s_pending.head) {
        IGrTextureProcessQueue(head, false);
        if (!UnderBudget())
            break;
        // Compares addresses only, because processing may have released the texture. If it is
        // still in front, it is blocked.
        if (s_pending.head == head) {
            PendingUnlink(head);
            PendingAppend(aside, head);
        }
    }
    // Put the blocked textures back in front, in the order they were set aside.
    while (CIGrTexture2dData* last = aside.tail) {
        // Taking from the tail and inserting at the front restores the order: A, B set aside
        // before a remaining C end up as A, B, C.
        PendingUnlink(last);
        last->m_pendingPrev = nullptr;
        last->m_pendingNext = s_pending.head;
        (s_pending.head ? s_pending.head->m_pendingPrev : s_pending.tail) = last;
        s_pending.head = last;
        last->m_pendingList = &s_pending;
        ++s_pending.count;
    }
}
