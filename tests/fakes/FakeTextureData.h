// Texture data a test controls: readiness and kind. Owned through the handle object that
// holds it (the last owner destroys it).
#pragma once

#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/GrTex.h"

class CFakeTextureData : public CIGrTextureData {
public:
    void AddOwner(CIGrTexture*, bool) override { RefObjectAddRef(this); }
    void RemoveOwner(CIGrTexture*) override { RefObjectRelease(this); }
    void DiscardBits() override {}
    CIGrTextureData* Clone(uint32_t) override { return nullptr; }
    void Finish() override {}
    void GetInfo(Coord2u*, uint32_t*, uint32_t*) override {}
    uint32_t GetFlags() const override { return 0; }
    uint32_t GetFormat() override { return GR_FORMAT_ARGB8888; }
    uint32_t GetType() const override { return m_type; }
    bool IsReady() const override { return m_ready; }
    bool MakeExclusive() override { return true; }
    bool m_ready = false;
    uint32_t m_type = DDI_TEXTURE_2D;
};
