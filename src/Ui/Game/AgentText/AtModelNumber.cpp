/*
 * Shows a number over an agent as a model of textured quads, with an icon or a text label when a
 * skill is given. AtModelNumberInit has to run first: it makes the shared materials, and a number
 * whose material is null gets no model. On creation the value becomes glyph indices and then
 * quads, while kind, value and source pick the material. A label enlarges the size before Start
 * places and launches the floater; the model floater procedure handles it from there.
 */
#include "Ui/Game/AgentText/AtModelNumber.h"

#include <cstdlib>
#include <vector>

#include "AgentView/AvApi.h"
#include "AgentView/AvView.h"
#include "Base/Os/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexFile.h"
#include "Ui/Game/AgentText/AtModelFloat.h"
#include "Ui/UiArt.h"
#include "Ui/UiIcon.h"

namespace {

// The position in this table is also the index into s_materials. BuildModel searches it without a
// bound, so every texture AtModelNumberTexture can return must be listed.
constexpr uint32_t DIGIT_FILES[5] = {AT_DIGITS_POSITIVE, AT_DIGITS_KIND_2, AT_DIGITS_OTHER, AT_DIGITS_FOE,
                                     AT_DIGITS_FRIEND};
constexpr uint32_t TEXTURE_FLAGS = 32, TEXTURE_OP = 7, LAYER_FLAGS = 18, MATERIAL_FLAGS = 0x20003E0, SORT = 11;
constexpr uint32_t VERTEX_FORMAT = 0x101;
constexpr uint32_t ALLEGIANCE_FOE = 3;
constexpr uint32_t LABEL_ICON = 1, LABEL_TEXT = 2;
constexpr uint32_t LABEL_STYLES = 0x184200, LABEL_FONT_STYLE = 16;
constexpr uint32_t LABEL_COLOUR = 0xFFFFFF00, LABEL_COLOUR_FOE = 0xFFFF8080;
constexpr float GLYPH = 32, ADVANCE = 16, ICON = 32, ICON_GAP = 10, OFFSET_Y = -20;
constexpr uint32_t SPLINE_POSITIVE = 0, SPLINE_OTHER = 1;

// Owned here from AtModelNumberInit to AtModelNumberShutdown and shared by all numbers; a slot
// stays null when its texture did not load.
HGrMaterial s_materials[5];

struct Vertex {
    float x, y, z, u, v;
};
// The vertices go to GrGeosetCreate as raw memory, so five packed floats are part of the contract
// with VERTEX_FORMAT.
static_assert(sizeof(Vertex) == 20);

// The 4 x 4 cells of the digit textures: glyph g at column g mod 4, row g div 4.
struct GlyphCell {
    float left, top, right, bottom;
};
// Glyph 6 lies in column 2, row 1: left 0.5, top 0.25, right 0.75, bottom 0.5.
constexpr GlyphCell Cell(uint32_t g) {
    return GlyphCell{(g % 4) * 0.25f, (g / 4) * 0.25f, (g % 4) * 0.25f + 0.25f, (g / 4) * 0.25f + 0.25f};
}

// Indices start at the current vertex count, so a second quad uses 4 to 7. Both triangles wind the
// same way. The cell's bottom goes with y = 0 because the texture's v runs against y.
void AddQuad(std::vector<Vertex>* vertices, std::vector<uint16_t>* indices, float x, float size, const GlyphCell& c) {
    const auto k = static_cast<uint16_t>(vertices->size());
    vertices->push_back({x, 0, 0, c.left, c.bottom});
    vertices->push_back({x + size, 0, 0, c.right, c.bottom});
    vertices->push_back({x, size, 0, c.left, c.top});
    vertices->push_back({x + size, size, 0, c.right, c.top});
    for (uint16_t i : {k, uint16_t(k + 1), uint16_t(k + 2), uint16_t(k + 2), uint16_t(k + 1), uint16_t(k + 3)})
        indices->push_back(i);
}

HGrGeoset Geoset(const std::vector<Vertex>& vertices, const std::vector<uint16_t>& indices) {
    return GrGeosetCreate(static_cast<uint32_t>(vertices.size()), VERTEX_FORMAT, vertices.data(),
                          static_cast<uint32_t>(indices.size()), indices.data(), 0);
}

// Validity is tested first, so the allegiance of an agent that is gone is not read; such a source
// counts as a foe.
bool FoeOrUnknown(uint32_t source) {
    return !AvValidate(source) || AvCharGetAllegiance(source) == ALLEGIANCE_FOE;
}

class CAtModelNumber : public CAtModelFloat {
public:
    using CAtModelFloat::CAtModelFloat;

    void OnCreate(const void* createParam) override;
    void BuildModel();

    uint32_t m_skill = 0;
    uint32_t m_labelMode = 0;
    uint32_t m_source = 0;
};

// The fields are set before BuildModel, which reads them and sets m_size. Start comes last because
// it places the floater by the final size, label included.
void CAtModelNumber::OnCreate(const void* createParam) {
    const auto* create = static_cast<const IAgentView::AvUiFloatValue*>(createParam);
    ASSERTMSG(create, "msg.createParam");
    m_offset.y = OFFSET_Y;
    m_agent = create->agentId;
    m_skill = create->skillId;
    m_labelMode = create->labelMode;
    m_source = create->sourceAgent;
    m_kind = static_cast<int32_t>(create->kind);
    m_value = create->value;
    // Zero takes the same curve set as negative values.
    m_spline = m_value > 0 ? SPLINE_POSITIVE : SPLINE_OTHER;
    BuildModel();
    if (m_skill && m_labelMode == LABEL_TEXT) {
        const FrameId label = FrameCreate(m_frame, LABEL_STYLES, AT_NUMBER_CHILD_LABEL, CtlTextProc,
                                          const_cast<void*>(create->labelText), nullptr);
        uint32_t colour = AvValidate(m_source) && AvCharGetAllegiance(m_source) != ALLEGIANCE_FOE ? LABEL_COLOUR
                                                                                                  : LABEL_COLOUR_FOE;
        FrameSendMsg(label, CTL_TEXT_MSG_SET_COLOR, &colour, nullptr);
        FrameSendMsg(label, CTL_TEXT_MSG_SET_FONT_STYLE, reinterpret_cast<void*>(uintptr_t{LABEL_FONT_STYLE}),
                     nullptr);
        FrameSetTextStyle(label, create->labelStyle);
        Coord2f size{0, 0};
        FrameMeasure(&size, label, Coord2f{0, 0});
        // Centres the label on the digits: a label 80 wide over digits 48 wide goes to x = -16.
        // The move has to come before m_size.x is widened, or the digits' own width would be lost.
        FrameMove(label, Coord2f{-(size.x - m_size.x) / 2, OFFSET_Y});
        m_size.x = std::max(m_size.x, size.x);
        m_size.y += size.y;
    }
    Start();
}

// For 42 there are three glyphs with the sign: m_size.x is 48 and the quads start at -24, -8 and
// 8. Each is 32 wide but advances by 16, so neighbours overlap by half.
void CAtModelNumber::BuildModel() {
    uint32_t glyphs[6], count = 0;
    const uint32_t shown = AtModelNumberGlyphs(m_value, glyphs, &count);
    m_size = Coord2f{count * ADVANCE, 52};
    const float left = -8.0f * count;
    std::vector<Vertex> vertices;
    std::vector<uint16_t> indices;
    for (uint32_t i = 0; i < shown; ++i) {
        ASSERTMSG(glyphs[i] < FLOATER_CHARACTERS, "floaterIndex < FLOATER_CHARACTERS");
        AddQuad(&vertices, &indices, left + ADVANCE * i, GLYPH, Cell(glyphs[i]));
    }
    const uint32_t file = AtModelNumberTexture(m_kind, m_value, m_source);
    uint32_t slot = 0;
    while (DIGIT_FILES[slot] != file)
        ++slot;
    HGrGeoset geosets[2] = {Geoset(vertices, indices), nullptr};
    HGrMaterial materials[2] = {s_materials[slot], nullptr};
    uint32_t count2 = 1;
    HGrTexture icon = m_skill && m_labelMode == LABEL_ICON ? UiIconGetSkillTexture(m_skill) : nullptr;
    if (icon) {
        std::vector<Vertex> quad;
        std::vector<uint16_t> quadIndices;
        // The icon uses its whole texture. Beside the 42 above it starts at 48 - 24 + 10 = 34, and
        // the total width grows to 90.
        AddQuad(&quad, &quadIndices, m_size.x + left + ICON_GAP, ICON, GlyphCell{0, 0, 1, 1});
        geosets[1] = Geoset(quad, quadIndices);
        materials[1] = GrMaterialCreate(1, &icon, &TEXTURE_OP, &LAYER_FLAGS, nullptr, nullptr, MATERIAL_FLAGS, SORT);
        count2 = 2;
        m_size.x += GLYPH + ICON_GAP;
    }
    if (materials[0])
        m_model = GrModelCreate(count2, geosets, materials, nullptr, nullptr);
    // These handles were made for this one model, so they are closed on every path, even when no
    // model was made. The digit material stays open because it belongs to s_materials.
    HandleClose(geosets[0]);
    if (icon) {
        HandleClose(geosets[1]);
        HandleClose(materials[1]);
    }
}

}  // namespace

// The array has room for a sign and five digits, so values up to 99999 in size show in full.
// Widening to 64 bits first lets the lowest int32 value be negated without overflow.
uint32_t AtModelNumberGlyphs(int32_t value, uint32_t glyphs[6], uint32_t* count) {
    const uint32_t n = static_cast<uint32_t>(std::llabs(int64_t{value}));
    uint32_t c = n == 0 ? 1 : n < 10 ? 2 : n < 100 ? 3 : n < 1000 ? 4 : n < 10000 ? 5 : 6;
    *count = c;
    if (value == 0) {
        glyphs[0] = 0;
        return 1;
    }
    glyphs[0] = value < 0 ? AT_GLYPH_MINUS : AT_GLYPH_PLUS;
    uint32_t rest = n;
    // Digits are filled from the right and slot 0 keeps the sign: -305 gives minus, 3, 0, 5, with
    // the zero inside the number kept.
    for (uint32_t i = c - 1; i >= 1; --i) {
        glyphs[i] = rest % 10;
        rest /= 10;
    }
    return c;
}

// Value and source matter only for kind 0: there a positive value has its own texture, while zero
// or less is told apart by the source's allegiance.
uint32_t AtModelNumberTexture(int32_t kind, int32_t value, uint32_t sourceAgent) {
    if (kind == 0)
        return value > 0 ? AT_DIGITS_POSITIVE : FoeOrUnknown(sourceAgent) ? AT_DIGITS_FOE : AT_DIGITS_FRIEND;
    return kind == 2 ? AT_DIGITS_KIND_2 : AT_DIGITS_OTHER;
}

void AtModelNumberInit() {
    if (s_materials[0])
        return;
    // A texture that fails leaves its slot null rather than moving the later ones up, so the
    // indices still match DIGIT_FILES.
    for (uint32_t i = 0; i < std::size(DIGIT_FILES); ++i) {
        HGrTexture texture = GrTextureCreateFromFile(UiArtName(DIGIT_FILES[i]), TEXTURE_FLAGS);
        if (!texture)
            continue;  // logged by the loader; its numbers draw nothing
        s_materials[i] =
            GrMaterialCreate(1, &texture, &TEXTURE_OP, &LAYER_FLAGS, nullptr, nullptr, MATERIAL_FLAGS, SORT);
        HandleClose(texture);
    }
}

void AtModelNumberShutdown() {
    for (HGrMaterial& material : s_materials) {
        if (material)
            HandleClose(material);
        // AtModelNumberInit takes a filled first slot as already done, so the slots must be
        // cleared for the next game view to load them again.
        material = nullptr;
    }
}

// Creation is handled here so that the object is a CAtModelNumber. It is stored before OnCreate,
// which already creates child frames and moves this one.
uintptr_t AtModelNumberProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CREATE) {
        ASSERTMSG(!*hdr->param, "!*hdr.param");
        auto* number = new CAtModelNumber(hdr->frameId);
        *hdr->param = static_cast<CAtBase*>(number);
        number->OnCreate(*static_cast<void* const*>(data));
        return 0;
    }
    return AtModelFloatProc(hdr, data, result);
}

// The cast accepts any model floater, not just numbers. A frame without an object, or with another
// kind, gives false and leaves both outputs untouched.
bool AtModelNumberGetSize(FrameId frame, Coord2f* size, uint32_t* spline) {
    auto* number = dynamic_cast<CAtModelFloat*>(AtBaseGet(frame));
    if (!number)
        return false;
    *size = number->m_size;
    *spline = number->m_spline;
    return true;
}
