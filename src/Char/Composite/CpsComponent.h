// A part of a composite character: the composite record it shows, its geometry file, its
// four textures (blit-1 texture and mask, blit-0 texture and mask, from the texture cache)
// and the tints applied when they are copied into the model's blit textures.
#pragma once

#include "Char/Composite/CpsTex.h"

#include <cstdint>

// flags
inline constexpr uint32_t CPS_COMPONENT_TINT_BLIT1 = 0x1;
inline constexpr uint32_t CPS_COMPONENT_TINT_BLIT0 = 0x2;
inline constexpr uint32_t CPS_COMPONENT_HALF = 0x8;
inline constexpr uint32_t CPS_COMPONENT_OVERLAY = 0x10;
inline constexpr uint32_t CPS_COMPONENT_SCALED_FIRST = 0x20;  // << texture index: a substitute
inline constexpr uint32_t CPS_COMPONENT_TEXTURES = 4;

struct CpsComponent {
    uint32_t flags;
    uint32_t fileBase;  // 0 for sex 0, 5 for sex 1
    uint32_t m_id;
    uint32_t geometry;
    HGrTexture m_texture[CPS_COMPONENT_TEXTURES];
    CpsTint* tint1;
    CpsTint* tint0;
};

void CpsComponentInit(CpsComponent* component);
// Releases the textures and tints and zeroes the record.
void CpsComponentClear(CpsComponent* component);
// Loads a composite's geometry id and textures; *scaled (may be null) whether a substitute
// stands in for any texture. The tints stay.
void CpsComponentSet(CpsComponent* component, uint32_t id, uint32_t sex, uint32_t resolution, bool* scaled);
void CpsComponentSetTint1(CpsComponent* component, const uint8_t colour[5]);
void CpsComponentSetTint0(CpsComponent* component, const uint8_t colour[5]);
// Both tints from the same five parameters.
void CpsComponentSetTints(CpsComponent* component, const float params[5]);
uint32_t CpsComponentGetGeometry(const CpsComponent* component, bool* overlay);
// Copies the textures into the model's blit textures 0 and 1.
void CpsComponentBlit(const CpsComponent* component, HModel model, uint32_t profession, uint32_t sex,
                      uint32_t componentIndex, uint32_t resolution);
// Replaces substitutes whose full-resolution file has arrived; *pending whether any remain.
void CpsComponentRefreshScaled(CpsComponent* component, bool* pending);
