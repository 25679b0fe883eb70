#include "Char/Composite/CpsComponent.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Char/Composite/CpsCache.h"
#include "Char/Composite/Data/CpsData.h"

#include <cstring>

namespace {

// A record lists five files per sex, geometry and then the four textures: file[0] to file[4] for
// sex 0, file[5] to file[9] for sex 1.
constexpr uint32_t SEX_FILE_BASE = 5;
// Substitute bits of the four textures.
constexpr uint32_t SCALED_MASK = 0xF * CPS_COMPONENT_SCALED_FIRST;

void ReplaceTint(CpsTint** slot, CpsTint* tint) {
    delete *slot;
    *slot = tint;
}

}  // namespace

// Zeroes without releasing, so calling it on a component in use would leak its textures and tints.
void CpsComponentInit(CpsComponent* component) {
    std::memset(component, 0, sizeof(*component));
}

void CpsComponentClear(CpsComponent* component) {
    for (HGrTexture texture : component->m_texture)
        HandleCloseSafe(texture);
    delete component->tint1;
    delete component->tint0;
    CpsComponentInit(component);
}

void CpsComponentSet(CpsComponent* component, uint32_t id, uint32_t sex, uint32_t resolution, bool* scaled) {
    ASSERTMSG(id, "id");
    const CpsDataRecord* record = CpsDataGetRecord(id);
    const uint32_t base = sex ? SEX_FILE_BASE : 0;
    uint32_t flags = 0;
    if (record->word & CPS_WORD_OVERLAY)
        flags |= CPS_COMPONENT_OVERLAY;
    if (resolution == 1)
        flags |= CPS_COMPONENT_HALF;
    // Types below CPS_TYPE_FIRST_ITEM may be tinted with or without a mask.
    if ((record->word >> CPS_WORD_TYPE_SHIFT) < CPS_TYPE_FIRST_ITEM) {
        flags |= CPS_COMPONENT_TINT_BLIT1 | CPS_COMPONENT_TINT_BLIT0;
    } else {
        // Items are tinted only where a mask says so (or the whole blit-0 texture by flag).
        if (record->file[base + 2])
            flags |= CPS_COMPONENT_TINT_BLIT1;
        if (record->file[base + 4] || (record->word & CPS_WORD_TINT_BLIT0))
            flags |= CPS_COMPONENT_TINT_BLIT0;
    }
    component->fileBase = base;
    component->m_id = id;
    component->geometry = record->file[base];
    for (uint32_t i = 0; i < CPS_COMPONENT_TEXTURES; ++i) {
        // Setting the same id again works although the old handle is closed first, because the
        // cache entry holds a reference of its own.
        HandleCloseSafe(component->m_texture[i]);
        component->m_texture[i] = nullptr;
        if (uint32_t file = record->file[base + 1 + i]) {
            bool wasScaled = false;
            component->m_texture[i] =
                CpsCacheGetTexture(file, resolution == 1 ? CPS_CACHE_HALF : CPS_CACHE_SUBSTITUTE, &wasScaled);
            // A substitute for texture 2 sets 0x20 << 2 = 0x80. Half-resolution requests never
            // report one, so these bits appear only at full resolution.
            if (wasScaled)
                flags |= CPS_COMPONENT_SCALED_FIRST << i;
        }
    }
    component->flags = flags;
    if (scaled)
        *scaled = flags & SCALED_MASK;
}

void CpsComponentSetTint1(CpsComponent* component, const uint8_t colour[5]) {
    ReplaceTint(&component->tint1, new CpsTint(colour));
}

void CpsComponentSetTint0(CpsComponent* component, const uint8_t colour[5]) {
    ReplaceTint(&component->tint0, new CpsTint(colour));
}

// Makes two separate objects, because each tint is owned and deleted on its own.
void CpsComponentSetTints(CpsComponent* component, const float params[5]) {
    ReplaceTint(&component->tint1, new CpsTint(params));
    ReplaceTint(&component->tint0, new CpsTint(params));
}

uint32_t CpsComponentGetGeometry(const CpsComponent* component, bool* overlay) {
    ASSERTMSG(component->m_id, "m_id");
    ASSERTMSG(overlay, "overlay");
    *overlay = component->flags & CPS_COMPONENT_OVERLAY;
    return component->geometry;
}

void CpsComponentBlit(const CpsComponent* component, HModel model, uint32_t profession, uint32_t sex,
                      uint32_t componentIndex, uint32_t resolution) {
    ASSERTMSG(model, "model");
    // Textures 0 and 2 are the images, 1 and 3 their masks. A tint needs both its flag and its
    // object, otherwise the copy is plain; the mask passed along may be null.
    if (HGrTexture texture = component->m_texture[2]) {
        if ((component->flags & CPS_COMPONENT_TINT_BLIT0) && component->tint0)
            Composite::ITextureBlit(model, texture, profession, sex, MODEL_TEX_BLITID_SKIN, componentIndex,
                                    resolution, 1, component->tint0, component->m_texture[3]);
        else
            CpsTexBlit(model, texture, profession, sex, MODEL_TEX_BLITID_SKIN, componentIndex, resolution, 1);
    }
    if (HGrTexture texture = component->m_texture[0]) {
        if ((component->flags & CPS_COMPONENT_TINT_BLIT1) && component->tint1)
            Composite::ITextureBlit(model, texture, profession, sex, 1, componentIndex, resolution, 0,
                                    component->tint1, component->m_texture[1]);
        else
            CpsTexBlit(model, texture, profession, sex, 1, componentIndex, resolution, 0);
    }
}

void CpsComponentRefreshScaled(CpsComponent* component, bool* pending) {
    ASSERTMSG(pending, "scaled");
    if (!(component->flags & SCALED_MASK)) {
        *pending = false;
        return;
    }
    ASSERTMSG(component->m_id, "m_id");
    const CpsDataRecord* record = CpsDataGetRecord(component->m_id);
    const uint32_t half = component->flags & CPS_COMPONENT_HALF ? CPS_CACHE_HALF : 0;
    for (uint32_t i = 0; i < CPS_COMPONENT_TEXTURES; ++i) {
        const uint32_t bit = CPS_COMPONENT_SCALED_FIRST << i;
        if (!(component->flags & bit))
            continue;
        uint32_t fileId = record->file[component->fileBase + 1 + i];
        ASSERTMSG(fileId, "fileId");
        ASSERTMSG(component->m_texture[i], "m_texture[index]");
        bool stillScaled = false;
        HGrTexture texture = CpsCacheGetTexture(fileId, half, &stillScaled);
        if (stillScaled) {
            HandleClose(texture);
            continue;
        }
        HandleClose(component->m_texture[i]);
        component->m_texture[i] = texture;
        component->flags &= ~bit;
    }
    *pending = component->flags & SCALED_MASK;
}
