// Vertex formats: the renderer's format bits as Direct3D FVF codes, and a per-device cache
// of vertex declarations for the formats FVF codes cannot express (tangents, bitangents,
// packed tangent frames).
#include "Engine/Gr/Dx9/Dx9Int.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/GrFvf.h"

#include <cstddef>

// Translates vertex formats between the renderer's bits and FVF codes, and makes a format current
// on a device. Dx9FvfSet passes plain formats straight to the device and turns the others into
// declarations through Elements, keeping each created one in the context's declCache. That cache
// is the only state held here. It appears on first need and lasts until Dx9DeclCacheFree.
uint32_t Dx9FvfFromGr(uint32_t grFvf) {
    ASSERTMSG(!(grFvf & GR_FVF_TANGENT_FRAME) || !(grFvf & (GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT)),
              "!(grfvf & (GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT))");
    struct Pair {
        uint32_t gr;
        uint32_t dx;
    };
    // Order matters: the combined position and group pair must come before plain position. A match
    // removes its bits from left, so a grouped format does not pick up D3DFVF_XYZ too, and a group
    // bit without position stays behind and trips the assertion.
    static constexpr Pair kPairs[] = {
        {GR_FVF_POSITION | GR_FVF_GROUP, D3DFVF_XYZB1 | D3DFVF_LASTBETA_D3DCOLOR},
        {GR_FVF_POSITION, D3DFVF_XYZ},
        {GR_FVF_NORMAL, D3DFVF_NORMAL},
        {GR_FVF_TANGENT, D3DFVF_TANGENT},
        {GR_FVF_BITANGENT, D3DFVF_BITANGENT},
        {GR_FVF_DIFFUSE, D3DFVF_DIFFUSE},
        {GR_FVF_TANGENT_FRAME, D3DFVF_TANGENT_FRAME},
    };
    uint32_t left = grFvf & ~GR_FVF_TEXCOORD_MASK;
    uint32_t fvf = 0;
    for (const Pair& p : kPairs) {
        if ((left & p.gr) == p.gr) {
            fvf |= p.dx;
            left &= ~p.gr;
        }
    }
    ASSERTMSG(!left, "currFlag");
    // Only the highest coordinate bit counts: position 9 gives two sets. Zero is kept out because
    // it has no highest bit.
    if (uint32_t sets = grFvf & GR_FVF_TEXCOORD_MASK)
        fvf |= (MathHighBitPos(sets) - 7) << D3DFVF_TEXCOUNT_SHIFT;
    return fvf;
}

uint32_t Dx9FvfToGr(uint32_t fvf) {
    uint32_t gr = 0;
    // The position types share bits, so the whole masked field is compared. XYZB1 is 0x6 and
    // contains XYZ, 0x2, which a single bit test would confuse.
    const uint32_t position = fvf & 0x400E;
    if (position == D3DFVF_XYZB1)
        gr |= GR_FVF_POSITION | GR_FVF_GROUP;
    else if (position == D3DFVF_XYZ)
        gr |= GR_FVF_POSITION;
    if (fvf & D3DFVF_NORMAL)
        gr |= GR_FVF_NORMAL;
    if (fvf & D3DFVF_TANGENT)
        gr |= GR_FVF_TANGENT;
    if (fvf & D3DFVF_BITANGENT)
        gr |= GR_FVF_BITANGENT;
    if (fvf & D3DFVF_DIFFUSE)
        gr |= GR_FVF_DIFFUSE;
    if (fvf & D3DFVF_TANGENT_FRAME)
        gr |= GR_FVF_TANGENT_FRAME;
    return gr | GR_FVF_TEXCOORDS((fvf >> D3DFVF_TEXCOUNT_SHIFT) & 0xF);
}

namespace {

// The declaration of a format: position, blend indices, normal, tangent, bitangent,
// colour, the packed frame, then the coordinate sets, packed in that order.
std::vector<D3dVertexElement> Elements(uint32_t fvf) {
    std::vector<D3dVertexElement> out;
    uint16_t offset = 0;
    // Each element starts where the last one ended. XYZB1 with a normal and one coordinate set
    // gives offsets 0, 12, 16 and 28, 36 bytes in all.
    auto add = [&](uint8_t type, uint8_t usage, uint8_t index, uint16_t size) {
        out.push_back({0, offset, type, 0, usage, index});
        offset = static_cast<uint16_t>(offset + size);
    };
    add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0, 12);
    if ((fvf & D3DFVF_XYZB1) == D3DFVF_XYZB1)
        add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_BLENDINDICES, 0, 4);
    if (fvf & D3DFVF_NORMAL)
        add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0, 12);
    if (fvf & D3DFVF_TANGENT)
        add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_TANGENT, 0, 12);
    if (fvf & D3DFVF_BITANGENT)
        add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_BINORMAL, 0, 12);
    if (fvf & D3DFVF_DIFFUSE)
        add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0, 4);
    // These reuse the usages of the float normal, tangent and bitangent, so a format with both
    // would declare them twice. Dx9FvfSet asserts against that mix.
    if (fvf & D3DFVF_TANGENT_FRAME) {
        add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_NORMAL, 0, 4);
        add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_TANGENT, 0, 4);
        add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_BINORMAL, 0, 4);
    }
    const uint32_t sets = fvf >> D3DFVF_TEXCOUNT_SHIFT & 0xF;
    for (uint32_t i = 0; i < sets; ++i)
        add(D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, static_cast<uint8_t>(i), 8);
    // The device receives only a pointer, so this end marker is what tells it the length.
    out.push_back(D3DDECL_END);
    return out;
}

}  // namespace

void Dx9FvfSet(Dx9Context* state, uint32_t fvf) {
    if (!(fvf & DX9_FVF_DECL_BITS)) {
        DX9_CHECK(D3d9DeviceSetFVF(state->device, fvf));
        return;
    }
    ASSERTMSG(!(fvf & D3DFVF_TANGENT_FRAME) || !(fvf & (D3DFVF_NORMAL | D3DFVF_TANGENT | D3DFVF_BITANGENT)),
              "!(fvf & D3DFVF_TANGENT_FRAME) || !(fvf & (D3DFVF_NORMAL | D3DFVF_TANGENT | D3DFVF_BITANGENT))");
    if (!state->declCache)
        state->declCache = new THashTable<Dx9DeclRecord>(offsetof(Dx9DeclRecord, link));
    // The key is the complete FVF code, so formats differing only in coordinate sets get separate
    // declarations.
    if (Dx9DeclRecord* hit = state->declCache->FindDword(fvf)) {
        DX9_CHECK(D3d9DeviceSetVertexDeclaration(state->device, hit->decl));
        return;
    }
    const std::vector<D3dVertexElement> elements = Elements(fvf);
    D3d9VertexDecl* decl = nullptr;
    // A declaration the device refuses leaves the previous format in place.
    if (D3dFailed(D3d9DeviceCreateVertexDeclaration(state->device, elements.data(), &decl)))
        return;
    // The record takes over the declaration's reference, which Dx9DeclCacheFree gives back. Its
    // link is initialized before the table uses it.
    auto* record = new Dx9DeclRecord{fvf, {}, decl};
    HashLinkInit(&record->link);
    state->declCache->Add(record, HashKeyDword(fvf));
    DX9_CHECK(D3d9DeviceSetVertexDeclaration(state->device, decl));
}

// Can be called again without harm, since the pointer is cleared, and a later Dx9FvfSet builds a
// new cache.
void Dx9DeclCacheFree(Dx9Context* state) {
    if (!state->declCache)
        return;
    while (Dx9DeclRecord* record = state->declCache->Head()) {
        // The link lives inside the record, so it must leave the table before the delete.
        // Unlinking also moves Head on, which ends the loop.
        state->declCache->Unlink(record);
        D3d9VertexDeclRelease(record->decl);
        delete record;
    }
    delete state->declCache;
    state->declCache = nullptr;
}
