/*
 * Runs a carousel of picture cards that slide along a curved path in front of a camera of its own.
 * Control messages add cards and change the scroll, the labels and the current card. On each
 * prepare broadcast Prepare moves the springs and works out poses, highlights and sounds;
 * OnRender3d then draws from those poses, and the mouse and gamepad tests use them too. Card
 * positions come from UiCardSelectCardT and the path from UiCardSelectBuildPath, rebuilt on
 * layout. The frame model is shared by all carousels and counted by cards, so models must be
 * released before the count drops.
 */
#include "Ui/UiCardSelect.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <map>
#include <string>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrModel.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Text/TextApi.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/GrMatFlags.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/UiArt.h"
#include "Ui/Pregame/PgOps.h"

namespace {

constexpr float EYE_Z = -1.3032253f;  // 1 / tan 37.5 degrees
// 75 degrees in radians. With the eye at EYE_Z the plane z = 0 then shows x from -1 to 1.
constexpr float WIDE_FOV = 1.308997f;
// The inner rectangle, seven eighths of the card, is what the pointer hits and what labels are
// sized to.
constexpr float INNER_SCALE = 0.875f;
// Path positions between these two count as well inside the view: scrolling into view and the
// gamepad cursor leave such cards as good targets.
constexpr float VIEW_LOW = 0.1f, VIEW_HIGH = 0.9f;
// The pointer starts scrolling the cards when it is beyond three quarters of the way from the
// centre to a side.
constexpr float EDGE = 0.75f;
// The scroll spring counts as at rest below this distance; the wheel and edge scrolling wait for
// that.
constexpr float SETTLED = 0.001f;
constexpr float WHEEL_STEP = -0.013333334f;
constexpr float PI = 3.14159265f;
constexpr uint32_t SOUND_FLAGS = 0x2042;  // an interface sound, not positional
// Engine keys: 28 and 29 step back, 30 and 31 forward.
constexpr uint32_t KEY_FIRST = 28, KEY_LAST = 31, KEY_FORWARD = 30;
// A double click or the gamepad's button activates; the drag button moves the choice.
constexpr uint32_t MOUSE_ACTIVATE_FLAGS = 3, BUTTON_DRAG = 2;
constexpr uint32_t MOUSE_FLAGS = 0x40;
constexpr uint32_t CLASS_STYLE = 0x40;
// The gamepad cursor targets the carousel, snaps onto its cards and flicks between them.
constexpr uint32_t GAMEPAD_FLAGS =
    FRAME_GAMEPAD_TARGET | FRAME_GAMEPAD_CANDIDATE | FRAME_GAMEPAD_SNAP | FRAME_GAMEPAD_FLICK;
constexpr float GAMEPAD_NAV_MARGIN = -40;
constexpr float NO_SNAP = 100000;  // a snap result without a point
constexpr float FRUSTUM_DISTANCE = 100;
constexpr float FACE_DEPTH = -0.005f;
// The corners run top left, top right, bottom left, bottom right, as MakeFace writes them.
constexpr uint16_t FACE_INDICES[6] = {0, 1, 2, 2, 1, 3};
constexpr uint32_t LIGHT_ART = 164397, LIGHT_OP = 7;
constexpr float LIGHT_INSET = 0.0234375f, LIGHT_DEPTH = -0.015f;
constexpr uint32_t FRAME_ART = 164307;
constexpr uint32_t LABEL_STYLE = 64, LABEL_COLOR = 0xFFFFFFFF, LABEL_COLOR_DISABLED = 0xFFA0A0A0;
constexpr uint32_t LABEL_VERTICAL_LANGUAGE = 7;  // written top to bottom
constexpr float LABEL_DROP = 0.46875f;  // of the label's height, below the card's middle
constexpr float LABEL_DEPTH = -0.01f;   // between the picture and the border light
constexpr uint32_t FRAME_FVF = GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(1);
constexpr float FRAME_HALF = 0.195f;         // the mesh's outer half size
constexpr float FRAME_CORNER_INSET = 0.18036f;  // where a corner group sits inside the card's corner
constexpr float FRAME_ROUND = 0.04f;         // radius of the ring's rounded outer corners
constexpr uint32_t FRAME_CORNER_STEPS = 3;   // stations round each corner
// The ring's cross-section from the outer edge inwards: inset, depth and the section's
// normal (outwards, towards the viewer); the middle ridge faces the viewer.
struct FrameSection {
    float inset, z, out, toViewer;
};
constexpr FrameSection FRAME_SECTION[5] = {{0.0f, 0.0159f, 1.0f, 0.0f},
                                           {0.0f, -0.006f, 0.7071068f, -0.7071068f},
                                           {0.012f, -0.0191f, 0.0f, -1.0f},
                                           {0.03f, -0.006f, -0.7071068f, -0.7071068f},
                                           {0.03f, 0.0159f, -1.0f, 0.0f}};
// The corner groups in order round the ring (counter-clockwise from the top right) and
// their corners' signs.
constexpr uint32_t FRAME_RING_GROUPS[4] = {1, 0, 2, 3};
// A corner group's bit 0 means right and bit 1 means bottom, so group 1 is the top right corner
// and group 2 the bottom left.
float CornerSignX(uint32_t group) {
    return (group & 1) ? 1.0f : -1.0f;
}
float CornerSignY(uint32_t group) {
    return (group & 2) ? -1.0f : 1.0f;
}

Coord3f Add(const Coord3f& a, const Coord3f& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Coord3f Sub(const Coord3f& a, const Coord3f& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Coord3f Mul(const Coord3f& a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
float Dot(const Coord3f& a, const Coord3f& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
// The order of the arguments sets the sign: the card's x axis crossed with its y axis is the
// normal that LoadPose and Hits rely on.
Coord3f Cross(const Coord3f& a, const Coord3f& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// One frame model for the cards of every carousel, made with the first card drawn and
// closed with the last card; each card draws a clone of it.
uint32_t s_cardCount = 0;
HGrModel s_frameModel = nullptr;

// Takes +1 for a card added and minus the card count when a carousel is cleared or destroyed. At 0
// the shared model is closed, and the next card drawn builds it again.
void CountCards(int32_t delta) {
    s_cardCount = static_cast<uint32_t>(static_cast<int32_t>(s_cardCount) + delta);
    if (!s_cardCount) {
        HandleCloseSafe(s_frameModel);
        s_frameModel = nullptr;
    }
}

// The returned model stays owned by this file's counter; PlaceFrame clones it and does not close
// it.
HGrModel SharedFrameModel() {
    if (s_frameModel)
        return s_frameModel;
    std::vector<UiCardSelectFrameVertex> vertices;
    std::vector<uint16_t> indices;
    UiCardSelectBuildFrameMesh(&vertices, &indices);
    // Each of the four corner groups has a transform of its own, so PlaceFrame can put the corners
    // at any card size without a new mesh.
    const uint32_t transformIndices[4] = {0, 1, 2, 3};
    HGrGeoset geoset =
        GrGeosetCreateGrouped(static_cast<uint32_t>(vertices.size()), FRAME_FVF, vertices.data(),
                              static_cast<uint32_t>(indices.size()), indices.data(), 4, nullptr, 4, transformIndices, 0);
    // The frame art blended (fading with the model's alpha), the glow added over it.
    const Coord2u dims{CARDSELECT_GLOW_SIZE, CARDSELECT_GLOW_SIZE};
    void** bits = GrImageAlloc(GR_FORMAT_ARGB8888, dims, 1, nullptr);
    auto* pixels = static_cast<uint32_t*>(bits[0]);
    for (uint32_t y = 0; y < CARDSELECT_GLOW_SIZE; ++y)
        for (uint32_t x = 0; x < CARDSELECT_GLOW_SIZE; ++x) {
            const uint32_t g = UiCardSelectGlowValue(x, y);
            // The glow is grey with full alpha: the same value goes into red, green and blue.
            pixels[y * CARDSELECT_GLOW_SIZE + x] = 0xFF000000u | g << 16 | g << 8 | g;
        }
    const HGrTexture textures[2] = {FrModelGetArtTexture(UiArtName(FRAME_ART)),
                                    GrTextureCreate(bits, GR_FORMAT_ARGB8888, dims, 1, 0x30)};
    GrImageFree(bits);
    const uint32_t ops[2] = {7, 3}, layerFlags[2] = {0x12, 0x12};
    HGrMaterial material = GrMaterialCreate(2, textures, ops, layerFlags, nullptr, nullptr, 0x20003e0, 0);
    // The glow texture was created above, so its reference is dropped once the material has it.
    HandleClose(textures[1]);
    s_frameModel = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    HandleClose(material);
    HandleClose(geoset);
    return s_frameModel;
}

class CCardSelect;
// The live carousels by frame, for the readers of their state.
std::map<FrameId, CCardSelect*>& Instances() {
    static std::map<FrameId, CCardSelect*> s_instances;
    return s_instances;
}

void PlaySound(uint32_t fileId) {
    PgGetOps().sndPlayFile(fileId, SOUND_FLAGS);
}

// A card holds raw handles and closes none itself, so copies made when the vector grows are
// harmless, but ReleaseModels has to run before cards are removed.
struct Card {
    uint32_t flags = 0;
    // Belongs to the owner of the carousel, who supplies it; it is not closed here. A card without
    // one is not drawn.
    void* material = nullptr;
    HGrModel face = nullptr;  // made on the first draw with a material
    HGrModel frame = nullptr;  // a clone of the shared frame model, made on the first draw
    std::vector<HGrModel> labelModels;  // the label's lines, in label pixels
    std::vector<Coord2f> labelOffsets;  // where each of them goes from the card's middle, in label pixels
    // The material the face was last drawn with; a difference from material tells OnRender3d to
    // swap it.
    void* faceMaterial = nullptr;
    float texRect[4] = {};
    MathSmoothState scale{0.1f, 1.0f, 1.0f, 0.0f};
    float lightOffset = 0;
    std::u16string coded;  // the owner's coded label, decoded again when the fonts change
    std::u16string label;
    // The position on the path as of the last Prepare; outside 0 to 1 the pose below is left over
    // from when the card was last on the path.
    float t = 0;
    Coord3f position{}, xAxis{1, 0, 0}, yAxis{0, 1, 0};
};

// One carousel frame's state and message handlers. Parents and sounds are called in the middle of
// several methods, and these may end the frame or change the cards, which is why validity is
// tested again after such calls.
class CCardSelect : public CUiCtlInstance {
public:
    void OnCreate(void* data) override {
        const auto* params = *static_cast<const UiCardSelectParams* const*>(data);
        ASSERTMSG(params, "createParam");
        // The parameters are copied, so the creator's block need not outlive the message.
        m_params = *params;
        // Card positions are divided by visibleCards - 1 and the path has that many points, so 1
        // would divide by zero.
        ASSERTMSG(m_params.visibleCards >= 2, "m_params.visibleCards >= 2");
        const float w = m_params.cardWidth / 2, h = m_params.cardHeight / 2;
        m_cardRect[0] = -w, m_cardRect[1] = -h, m_cardRect[2] = w, m_cardRect[3] = h;
        for (uint32_t i = 0; i < 4; ++i)
            m_innerRect[i] = m_cardRect[i] * INNER_SCALE;
        // A provisional path for a square frame, so that a Prepare before the first layout has
        // points to evaluate; OnLayout replaces it.
        UiCardSelectBuildPath(m_params, 1, 1, &m_path, &m_fov, &m_pathHalfWidth);
        FrameRegisterBroadcast(m_frameId, FRAME_MSG_PREPARE);
        FrameRegisterBroadcast(m_frameId, FRAME_MSG_FONT_SET_CHANGED);
        FrameSetMouseFlags(m_frameId, MOUSE_FLAGS, 0);
        FrameSetGamepadFlags(m_frameId, GAMEPAD_FLAGS, 0);
        FrameGamepadSetNavMargin(m_frameId, GAMEPAD_NAV_MARGIN);
        FrameEnableRender3d(m_frameId, 1);
        Instances()[m_frameId] = this;
    }
    void OnDestroy() override {
        ReleaseModels();
        // Comes after ReleaseModels because it may close the shared frame model, and the clones
        // should be gone by then.
        CountCards(-static_cast<int32_t>(m_cards.size()));
        Instances().erase(m_frameId);
    }
    // Faces, frames and the light are made again by the next draw that needs them, since their
    // handles are nulled. Labels return only through RebuildLabel.
    void ReleaseModels() {
        for (Card& c : m_cards) {
            HandleCloseSafe(c.face);
            HandleCloseSafe(c.frame);
            c.face = c.frame = nullptr;
            ReleaseLabel(c);
        }
        HandleCloseSafe(m_light);
        m_light = nullptr;
    }

    // The border light: a ring round the card rectangle, bright on the edge (v 0.5) and
    // fading outwards and inwards (v 1), its u running once round; drawn twice, the second
    // time moved along u by the texture transform.
    HGrModel MakeLight() const {
        struct Vertex {
            float x, y, z, u, v;
        };
        const float* r = m_cardRect;
        // The first corner is repeated at the end so that u can run from 0 to 1 round the ring;
        // with four columns the last side would have to run backwards to 0.
        const float corners[5][2] = {{r[0], r[3]}, {r[2], r[3]}, {r[2], r[1]}, {r[0], r[1]}, {r[0], r[3]}};
        const float grow[5][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}, {-1, 1}};
        const float rows[3] = {1, 0, -1};  // outwards, on the edge, inwards
        Vertex vertices[15];
        for (uint32_t row = 0; row < 3; ++row)
            for (uint32_t i = 0; i < 5; ++i) {
                const float d = rows[row] * LIGHT_INSET;
                vertices[row * 5 + i] = {corners[i][0] + grow[i][0] * d, corners[i][1] + grow[i][1] * d, LIGHT_DEPTH,
                                         i * 0.25f, row == 1 ? 0.5f : 1.0f};
            }
        uint16_t indices[48];
        uint32_t n = 0;
        for (uint16_t strip = 0; strip < 2; ++strip)
            for (uint16_t i = 0; i < 4; ++i) {
                // a and b lie on one row, c and d below them on the next, five vertices further
                // on. Two strips of four quads give the 48 indices.
                const uint16_t a = strip * 5 + i, b = a + 1, c = a + 5, d = a + 6;
                for (uint16_t index : {a, b, c, c, b, d})
                    indices[n++] = index;
            }
        HGrGeoset geoset = GrGeosetCreate(15, GR_FVF_POSITION | GR_FVF_TEXCOORDS(1), vertices, n, indices, 0);
        // Blended, once still and once moved by the texture transform.
        const HGrGeoset geosets[2] = {geoset, geoset};
        const HGrMaterial materials[2] = {FrModelCreateArtMaterial(UiArtName(LIGHT_ART), LIGHT_OP, 0),
                                          FrModelCreateArtMaterial(UiArtName(LIGHT_ART), LIGHT_OP, GR_TEXFLAG_TRANSFORM)};
        HGrModel model = GrModelCreate(2, geosets, materials, nullptr, nullptr);
        for (HGrMaterial material : materials)
            HandleClose(material);
        HandleClose(geoset);
        return model;
    }

    // The picture quad over the card rectangle, in the card's own frame; y up, so the
    // texture rectangle's top (v0) is at the card's top.
    HGrModel MakeFace(const Card& c) const {
        struct Vertex {
            float x, y, z, u, v;
        };
        const float* r = m_cardRect;
        const float* t = c.texRect;
        const Vertex vertices[4] = {{r[0], r[3], FACE_DEPTH, t[0], t[1]},
                                    {r[2], r[3], FACE_DEPTH, t[2], t[1]},
                                    {r[0], r[1], FACE_DEPTH, t[0], t[3]},
                                    {r[2], r[1], FACE_DEPTH, t[2], t[3]}};
        HGrGeoset geoset = GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEXCOORDS(1), vertices, 6, FACE_INDICES, 0);
        // Borrowed from the card's owner, so unlike the geoset it is not closed here.
        HGrMaterial material = static_cast<HGrMaterial>(c.material);
        HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
        HandleClose(geoset);
        return model;
    }

    // The card's pose as the world transform: its axes scaled by its size, at its place.
    static void LoadPose(const Card& c) {
        // Builds a matrix whose columns are the scaled x, y and z axes and the unscaled position,
        // so a growing card stays in its place. The identity is loaded first because the multiply
        // adds to whatever transform is current.
        const float s = c.scale.value;
        const Coord3f z = Cross(c.xAxis, c.yAxis);
        const float row0[4] = {c.xAxis.x * s, c.yAxis.x * s, z.x * s, c.position.x};
        const float row1[4] = {c.xAxis.y * s, c.yAxis.y * s, z.y * s, c.position.y};
        const float row2[4] = {c.xAxis.z * s, c.yAxis.z * s, z.z * s, c.position.z};
        GrTransIdentity(GR_TRANSFORM_WORLD);
        GrTransMultiply(GR_TRANSFORM_WORLD, row0, row1, row2);
    }

    // The frame's corner groups at the card's corners, each posed with the card.
    HGrModel PlaceFrame(Card& c, uint32_t alpha) {
        if (!c.frame)
            c.frame = GrModelClone(SharedFrameModel());
        GrModelSetAlpha(c.frame, alpha);
        for (uint32_t group = 0; group < 4; ++group) {
            const float sx = CornerSignX(group), sy = CornerSignY(group);
            // For a card 1 unit wide the right groups sit at x = 0.5 - 0.18036 = 0.31964. The mesh
            // reaches 0.195 further, to 0.51464, and its inner side lies 0.03 back, at 0.48464, so
            // the ring straddles the card's edge.
            const float corner[3] = {sx * (m_cardRect[2] - FRAME_CORNER_INSET), sy * (m_cardRect[3] - FRAME_CORNER_INSET),
                                     0};
            // Reloaded for each corner, since the translation below would otherwise pile up from
            // group to group.
            LoadPose(c);
            GrTransTranslate(GR_TRANSFORM_WORLD, corner);
            GrModelSetWorldTransform(c.frame, group);
        }
        return c.frame;
    }

    // Models and offsets are parallel lists and have to be emptied together.
    static void ReleaseLabel(Card& c) {
        for (HGrModel model : c.labelModels)
            HandleCloseSafe(model);
        c.labelModels.clear();
        c.labelOffsets.clear();
    }

    // The label's text models, laid out in label pixels (known once the frame is laid out).
    void RebuildLabel(uint32_t cardIndex) {
        ASSERTMSG(cardIndex < m_cards.size(), "cardIndex < m_cards.Count()");
        Card& c = m_cards[cardIndex];
        ReleaseLabel(c);
        // Before the first layout there is no pixel size to lay text out in; OnLayout calls this
        // again for cards that have a label by then.
        if (!m_frameSize[0] || !m_frameSize[1] || c.label.empty())
            return;
        const float width = m_labelPixelSize[0], height = m_labelPixelSize[1];
        // The colour is built into the text models, so a change of the enabled flag needs a
        // rebuild, as the enable and disable messages do.
        const uint32_t color = (c.flags & CARD_FLAG_ENABLED) ? LABEL_COLOR : LABEL_COLOR_DISABLED;
        constexpr uint32_t align = FRAME_TEXT_ALIGN_CENTER | FRAME_TEXT_ALIGN_VCENTER;
        // The vertical flag takes effect in one language only; elsewhere the label is laid out in
        // a single box.
        if (!(c.flags & CARD_FLAG_VERTICAL) || TextGetLanguage() != LABEL_VERTICAL_LANGUAGE) {
            FrameBuildTextModels(m_frameId, c.label.c_str(), static_cast<uint32_t>(c.label.size()),
                                 FrameRect{0, 0, width, height}, align, LABEL_STYLE, 0, color, nullptr, &c.labelModels);
            // The text box starts at its lower left corner. Moving it by half its width centres
            // it, and moving it down by 0.96875 of its height puts its middle 0.46875 of the
            // height below the card's middle. The lines share one offset because the text builder
            // has already spaced them within the box.
            c.labelOffsets.assign(c.labelModels.size(), Coord2f{-width / 2, -height * (0.5f + LABEL_DROP)});
            return;
        }
        // A vertical label: one character under the other, the column centred on the card
        // and moved towards its side.
        const float line = FrameGetStyleFontHeight(LABEL_STYLE);
        const auto n = static_cast<float>(c.label.size());
        for (size_t i = 0; i < c.label.size(); ++i) {
            // One character may yield any number of models, so the count before the call tells how
            // many offsets to add to keep both lists the same length.
            const size_t before = c.labelModels.size();
            FrameBuildTextModels(m_frameId, &c.label[i], 1, FrameRect{0, 0, width, line}, align, LABEL_STYLE, 0,
                                 color, nullptr, &c.labelModels);
            // With y pointing up, four characters get offsets of 1, 0, -1 and -2 lines, so the
            // column runs from 2 lines above the middle to 2 below it.
            const Coord2f at{-width / 2 + width * LABEL_DROP, line * (n / 2 - static_cast<float>(i) - 1)};
            c.labelOffsets.resize(c.labelOffsets.size() + (c.labelModels.size() - before), at);
        }
    }

    // The label centred on the card and lowered towards its bottom edge.
    void PlaceLabel(const Card& c, uint32_t alpha, std::vector<HGrModel>* models) const {
        // Text models are in label pixels; m_labelUnit turns both their size and their offset into
        // card units before the card's pose applies.
        const float scale[3] = {m_labelUnit[0], m_labelUnit[1], 1};
        for (size_t i = 0; i < c.labelModels.size(); ++i) {
            const HGrModel model = c.labelModels[i];
            const float offset[3] = {c.labelOffsets[i].x * m_labelUnit[0], c.labelOffsets[i].y * m_labelUnit[1],
                                     LABEL_DEPTH};
            LoadPose(c);
            GrTransScaleTranslate(GR_TRANSFORM_WORLD, scale, offset);
            GrModelSetAlpha(model, alpha);
            GrModelSetWorldTransform(model, 0);
            models->push_back(model);
        }
    }

    // The border light on the current card, its spot moved round by the light offset.
    HGrModel PlaceLight(const Card& c, uint32_t alpha) {
        if (!m_light)
            m_light = MakeLight();
        GrModelSetAlpha(m_light, alpha);
        GrModelSetWorldTransform(m_light, 0);
        // The shifted texture transform is pushed and popped round its use so that it does not
        // reach other models.
        GrTransPush(GR_TRANSFORM_TEXTURE);
        GrTransIdentity(GR_TRANSFORM_TEXTURE);
        // An offset of 1 is one full turn, as u runs from 0 to 1 round the ring.
        const float offset[3] = {-c.lightOffset, 0, 0};
        GrTransTranslate(GR_TRANSFORM_TEXTURE, offset);
        GrModelSetTextureTransform(m_light, 0);
        GrTransPop(GR_TRANSFORM_TEXTURE, 1);
        return m_light;
    }

    // The placed cards' pictures before the carousel's own camera, over what is drawn.
    void OnRender3d(void*) override {
        HGrDevice device = FrTickGetDevice();
        // The cards fade with the frame, as its content does.
        const auto alpha = static_cast<uint32_t>(std::lround(FrameGetEffectiveOpacity(m_frameId) * 255));
        if (!device || !alpha)
            return;
        std::vector<HGrModel> models;
        for (Card& c : m_cards) {
            // The flag comes from Prepare and also needs the card's fade to have begun, so a card
            // that has not started to appear is skipped.
            if (!(c.flags & CARD_FLAG_PLACED) || !c.material)
                continue;
            // A face is kept when its material changes; only the material is exchanged. Its
            // texture rectangle is fixed when the card is added.
            if (c.face && c.faceMaterial != c.material)
                GrModelSetMaterial(c.face, static_cast<HGrMaterial>(c.material));
            if (!c.face)
                c.face = MakeFace(c);
            c.faceMaterial = c.material;
            GrModelSetAlpha(c.face, alpha);
            LoadPose(c);
            GrModelSetWorldTransform(c.face, 0);
            models.push_back(c.face);
            PlaceLabel(c, alpha, &models);
            // The pointer difference is the card's index; a current card of -1 matches none.
            if (&c - m_cards.data() == m_current)
                models.push_back(PlaceLight(c, alpha));
            models.push_back(PlaceFrame(c, alpha));
        }
        if (models.empty())
            return;
        // The carousel's camera replaces the view and projection for this draw alone, and both are
        // restored below for whatever is drawn next.
        GrTransPush(GR_TRANSFORM_PROJECTION);
        GrTransPush(GR_TRANSFORM_VIEW);
        GrTransIdentity(GR_TRANSFORM_PROJECTION);
        GrTransIdentity(GR_TRANSFORM_VIEW);
        const float eye[3] = {0, 0, EYE_Z}, target[3] = {0, 0, 0}, up[3] = {0, 1, 0};
        GrTransLookAt(GR_TRANSFORM_VIEW, eye, target, up);
        // The field of view spans the frame's width, as the mouse ray and the label sizes
        // take it (the frame's own projection would spread it over the diagonal).
        GrTransPerspectiveFov(GR_TRANSFORM_PROJECTION, m_fov, FRUSTUM_DISTANCE, Aspect(), GR_PERSPECTIVE_HORIZONTAL);
        const auto count = static_cast<uint32_t>(models.size());
        // Has to run while the carousel's camera is loaded, after the view and projection are set
        // and before they are popped.
        GrModelCaptureFrustumArray(count, models.data());
        // Only depth is cleared: the cards sort among themselves and are not hidden by earlier
        // depth, while the picture behind them stays.
        GrDeviceClear(device, DDI_CLEAR_DEPTH, 0);
        GrDeviceRenderModels(device, count, models.data(), 0);
        GrTransPop(GR_TRANSFORM_VIEW, 1);
        GrTransPop(GR_TRANSFORM_PROJECTION, 1);
    }

    float T(int32_t index) const {
        return UiCardSelectCardT(static_cast<uint32_t>(m_cards.size()), m_params.visibleCards, index, m_scroll.value);
    }
    // Tests the position for the present scroll and ignores the fade, so it can be true for a card
    // whose placed flag is still off.
    bool Placed(int32_t index) const {
        const float t = T(index);
        return t >= 0.0f && t <= 1.0f;
    }
    bool Valid(uint32_t index) const { return index < m_cards.size(); }
    uint32_t Count() const { return static_cast<uint32_t>(m_cards.size()); }

    // The message block lives on the stack, so the parent has to read it during the call. The
    // parent may also remove cards or the frame, so callers must check before touching either
    // again.
    void Notify(uint32_t id, uint32_t value, uint32_t index) {
        UiCardSelectNotify n{value, index};
        FrameNotifyParent(m_frameId, id, &n, nullptr);
    }

    // Moves only the scroll target, by the distance between the current card and the place it
    // should take; the spring in Prepare does the rest. Nothing happens if no card is on the path
    // or the current index is out of range.
    void ScrollIntoView() {
        if (m_current < 0 || static_cast<uint32_t>(m_current) >= Count())
            return;
        int32_t k = -1;
        for (uint32_t i = 0; i < Count() && k < 0; ++i)
            if (Placed(static_cast<int32_t>(i)))
                k = static_cast<int32_t>(i);
        if (k < 0)
            return;
        const float t = T(m_current);
        const auto visible = static_cast<int32_t>(m_params.visibleCards);
        // With 9 cards, 5 visible and scroll 0, cards 2 to 6 are placed, so k is 2. Card 7 is at
        // 1.25 and card 4 at 0.5, so the target becomes -0.75 and card 7 will end at 0.5.
        if (t > VIEW_HIGH)
            m_scroll.target = m_scroll.value - (t - T(k + visible - 3));
        else if (t < VIEW_LOW)
            m_scroll.target = m_scroll.value - (t - T(k + 1));
    }

    // A card becomes current by the player's hand (or the carousel's own choice).
    void MakeCurrent(uint32_t index, uint32_t activated) {
        PlaySound(CARDSELECT_SOUND_CURRENT);
        m_current = static_cast<int32_t>(index);
        Notify(CARDSELECT_NOTIFY_CURRENT, activated, index);
        // The notification may have destroyed the frame or cleared the cards, so the index is
        // tested again before use.
        if (!FrameIsValid(m_frameId) || !Valid(index))
            return;
        // An activation leaves the chosen flag and the scroll as they are; a plain choice marks
        // one card and takes the mark off the others.
        if (!activated) {
            for (Card& c : m_cards)
                c.flags &= ~CARD_FLAG_CHOSEN;
            m_cards[index].flags |= CARD_FLAG_CHOSEN;
            ScrollIntoView();
        }
    }

    // The first enabled card stepping from `from` in direction dir, wrapping; -1 none.
    int32_t NextEnabled(int32_t from, int32_t dir) const {
        const auto n = static_cast<int32_t>(Count());
        for (int32_t k = 1; k <= n; ++k) {
            // Adding n after the first remainder keeps the index from going negative: from 0 with
            // dir -1 and n = 5, -1 becomes 4. At k = n the starting card itself is tried last, and
            // with no cards the loop does not run, so there is no remainder by zero.
            const int32_t i = ((from + k * dir) % n + n) % n;
            if (m_cards[static_cast<uint32_t>(i)].flags & CARD_FLAG_ENABLED)
                return i;
        }
        return -1;
    }

    void Step(int32_t dir) {
        if (m_cards.empty())
            return;
        // With no current card the start is chosen so that the first step lands on an end: forward
        // tries card 0 first, backward the last card.
        const int32_t from = m_current >= 0 ? m_current : (dir > 0 ? static_cast<int32_t>(Count()) - 1 : 0);
        const int32_t next = NextEnabled(from, dir);
        if (next >= 0)
            MakeCurrent(static_cast<uint32_t>(next), 0);
    }

    void FadeIn() {
        // m_fadeIn has one spring for each card at the same index, so whatever adds or clears
        // cards must do so in both lists.
        ASSERTMSG(m_fadeIn.size() == m_cards.size(), "m_fadeIn.Count() == m_cards.Count()");
        m_fadeTime = 0;
        m_fadeState = 0;
        for (MathSmoothState& f : m_fadeIn)
            f.value = 0, f.target = 1;
        // Clearing the flag lets the appear sound play again for each card as it flips in.
        for (Card& c : m_cards)
            c.flags &= ~CARD_FLAG_APPEARED;
    }

    // Both ends of the spring stay within the limit (a target beyond it would pull the
    // cards past the last one).
    void ClampScroll() {
        m_scroll.value = UiCardSelectClampScroll(Count(), m_params.visibleCards, m_scroll.value);
        m_scroll.target = UiCardSelectClampScroll(Count(), m_params.visibleCards, m_scroll.target);
    }

    // The frame's width over its height (1 before the first layout).
    float Aspect() const { return m_frameSize[1] > 0 ? m_frameSize[0] / m_frameSize[1] : 1.0f; }

    // The ray through a point of the frame (normalised -1..1) from the carousel's eye.
    void Ray(float x, float y, Coord3f* origin, Coord3f* dir) const {
        // Half the width seen at distance 1, which fits a direction with z = 1. The vertical part
        // is divided by the aspect because the field of view spans the width. At 75 degrees x = 1
        // gives a slope of about 0.767 and meets z = 0 at x = 1.
        const float half = std::tan(m_fov / 2);
        const float aspect = Aspect();
        *origin = {0, 0, EYE_Z};
        *dir = {x * half, y * half / aspect, 1};
    }

    // Where a point of the carousel's space shows on the frame (-1..1): the inverse of Ray.
    Coord2f Project(const Coord3f& p) const {
        const float half = std::tan(m_fov / 2);
        const float aspect = Aspect();
        // Distance along the view from the eye; points have to lie beyond EYE_Z for the result to
        // make sense.
        const float depth = p.z - EYE_Z;
        return {p.x / (depth * half), p.y * aspect / (depth * half)};
    }

    // The gamepad cursor snaps to the card well inside the view nearest to it across.
    void OnGamepadSnap(void* data, void* result) override {
        const Coord2f at = *static_cast<const Coord2f*>(data);
        auto* snap = static_cast<FrameGamepadSnapResult*>(result);
        float best = 0;
        for (uint32_t i = 0; i < Count(); ++i) {
            const float t = T(static_cast<int32_t>(i));
            if (t < VIEW_LOW || t > VIEW_HIGH)
                continue;
            const Coord2f p = Project(m_cards[i].position);
            const float d = std::fabs(p.x - at.x);
            // The caller sets x to NO_SNAP when it has no point yet, which lets the first card in.
            // If a point is already there it stays, since best starts at 0 and no distance is
            // less.
            if (snap && (snap->x == NO_SNAP || d < best)) {
                best = d;
                snap->x = p.x, snap->y = p.y;
            }
        }
    }

    // A flick moves the gamepad cursor on to the nearest card well inside the view that lies
    // the flick's way and is not the one under the cursor; result 1 when it moved.
    void Flick(const FrameGamepadFlickMsg& msg, uint32_t* result) {
        Coord3f origin, dir;
        Ray(msg.x, msg.y, &origin, &dir);
        int32_t best = -1;
        float bestDistance = 0;
        Coord2f bestPoint{};
        for (uint32_t i = 0; i < Count(); ++i) {
            const float t = T(static_cast<int32_t>(i));
            // The card under the cursor is skipped so that a flick leaves it instead of snapping
            // back to its middle.
            if (t < VIEW_LOW || t > VIEW_HIGH || Hits(m_cards[i], origin, dir))
                continue;
            const Coord2f p = Project(m_cards[i].position);
            const float dx = p.x - msg.x, dy = p.y - msg.y;
            const float distance = dx * dx + dy * dy;
            // A positive dot product means that the card lies within 90 degrees of the flick's
            // direction. At equal distance the card with the lower index is kept.
            if (dx * msg.dirX + dy * msg.dirY <= 0 || (best >= 0 && distance >= bestDistance))
                continue;
            best = static_cast<int32_t>(i);
            bestDistance = distance;
            bestPoint = p;
        }
        if (best < 0)
            return;
        const Coord2f local = FrameNormalizedToLocal(m_frameId, bestPoint);
        FrameRect inner{};
        FrameGetInnerRect(m_frameId, &inner);
        // The converted point is relative to the inner rectangle, so that rectangle's corner is
        // added to get the cursor's position.
        FrameGamepadSetCursorPos({inner.x0 + local.x, inner.y0 + local.y});
        if (result)
            *result = 1;
    }

    // Meets the ray with the card's plane, then measures the point along the card's axes. It uses
    // the pose last stored by Prepare, so it is meaningful only for cards on the path.
    bool Hits(const Card& c, const Coord3f& origin, const Coord3f& dir) const {
        const Coord3f normal = Cross(c.xAxis, c.yAxis);
        const float d = Dot(dir, normal);
        // A ray parallel to the card would divide by almost zero.
        if (std::fabs(d) < 1e-8f)
            return false;
        const float s = Dot(Sub(c.position, origin), normal) / d;
        // The plane is behind the eye.
        if (s < 0)
            return false;
        const Coord3f q = Sub(Add(origin, Mul(dir, s)), c.position);
        const float scale = c.scale.value > 0 ? c.scale.value : 1.0f;
        // Dividing by the size brings the point back to unscaled card units, so the inner
        // rectangle needs no change when the card grows.
        const float u = Dot(q, c.xAxis) / scale, v = Dot(q, c.yAxis) / scale;
        return u >= m_innerRect[0] && u <= m_innerRect[2] && v >= m_innerRect[1] && v <= m_innerRect[3];
    }

    int32_t HitAt(float x, float y) const {
        Coord3f origin, dir;
        Ray(x, y, &origin, &dir);
        // The lowest index wins where cards overlap. The placed test comes first because a card
        // off the path still has an old pose.
        for (uint32_t i = 0; i < Count(); ++i)
            if (Placed(static_cast<int32_t>(i)) && Hits(m_cards[i], origin, dir))
                return static_cast<int32_t>(i);
        return -1;
    }

    // The order matters: fade and scroll are brought up to date first, since positions, hits and
    // highlights below depend on them.
    void Prepare(float dt) {
        const uint32_t n = Count();
        // 1. The cards flip in one after another within half a second.
        if (m_fadeState < 2)
            ++m_fadeState;
        else
            m_fadeTime += dt;
        for (uint32_t i = 0; i < n; ++i) {
            // Start times are spread evenly: five cards begin after 0, 0.125, 0.25, 0.375 and 0.5
            // seconds. A single card has no gaps to divide by and starts at once.
            const float wait = n > 1 ? 0.5f * static_cast<float>(i) / static_cast<float>(n - 1) : 0.0f;
            if (m_fadeState == 2 && m_fadeTime > wait) {
                MathSmoothDamp(&m_fadeIn[i], dt);
                // The flag makes the sound play once for each card in a fade.
                if (!(m_cards[i].flags & CARD_FLAG_APPEARED)) {
                    m_cards[i].flags |= CARD_FLAG_APPEARED;
                    PlaySound(CARDSELECT_SOUND_APPEAR);
                    if (!FrameIsValid(m_frameId))
                        return;
                }
            }
        }
        // 2-4. Scrolling: the spring, the edges while hovered, the limit.
        MathSmoothDamp(&m_scroll, dt);
        const bool hovered = FrameIsHovered(m_frameId);
        // Edge scrolling waits until the spring is at rest, so it does not fight a scroll into
        // view that is still running.
        if (hovered && std::fabs(m_scroll.value - m_scroll.target) < SETTLED) {
            const float speed = 8.0f / static_cast<float>(m_params.visibleCards) * dt;
            if (m_mouse[0] < -EDGE) {
                // f grows from 0 at the edge zone's start to 1 at the frame's side and is squared,
                // so scrolling begins gently. At the side with 5 visible cards the speed is 1.6
                // path lengths a second. Value and target move together to leave the spring at
                // rest.
                const float f = (-EDGE - m_mouse[0]) * 4;
                m_scroll.value = m_scroll.target = m_scroll.value + f * f * speed;
            } else if (m_mouse[0] > EDGE) {
                const float f = (m_mouse[0] - EDGE) * 4;
                m_scroll.value = m_scroll.target = m_scroll.value - f * f * speed;
            }
        }
        // Comes after the spring, the edge scrolling and any wheel step since the last call, so
        // the poses below are made from a scroll within the limit.
        ClampScroll();
        Coord3f origin, dir;
        Ray(m_mouse[0], m_mouse[1], &origin, &dir);
        // 5-6. Poses, sizes and highlights.
        for (uint32_t i = 0; i < n && FrameIsValid(m_frameId); ++i) {
            Card& c = m_cards[i];
            c.t = T(static_cast<int32_t>(i));
            // A card off the path gets no new pose, size or highlight; its highlight flag stays as
            // it was until the card returns.
            if (c.t < 0.0f || c.t > 1.0f) {
                c.flags &= ~CARD_FLAG_PLACED;
                continue;
            }
            const float fade = m_fadeIn[i].value;
            c.flags = fade > 0 ? (c.flags | CARD_FLAG_PLACED) : (c.flags & ~CARD_FLAG_PLACED);
            // Chosen outranks highlighted, so a chosen card under the pointer aims at 1.2 and not
            // 1.1.
            c.scale.target = (c.flags & CARD_FLAG_CHOSEN) ? 1.2f : (c.flags & CARD_FLAG_HIGHLIGHTED) ? 1.1f : 1.0f;
            MathSmoothDamp(&c.scale, dt);
            // Half a turn of the border light a second, wrapped at 1, which is a full turn.
            c.lightOffset = std::fmod(c.lightOffset + dt * 0.5f, 1.0f);
            Coord3f tangent;
            UiCardSelectEvalPath(m_path, c.t, &c.position, &tangent);
            c.xAxis = UiCardSelectCardAxis(tangent);
            const Coord3f up{0, 1, 0};
            const Coord3f normal = Cross(c.xAxis, up);
            // At fade 0 the angle is -90 degrees and the y axis points along the negative normal,
            // so the card is edge-on to its upright position; at fade 1 the angle is 0 and it
            // stands upright.
            const float flip = (fade - 1) * PI / 2;  // it flips up into view
            c.yAxis = Add(Mul(up, std::cos(flip)), Mul(normal, std::sin(flip)));
            const bool hit = hovered && Hits(c, origin, dir);
            const bool lit = hit || m_current == static_cast<int32_t>(i);
            // Notices, sounds and drag choices follow a change of highlight only, so a pointer
            // resting on a card causes nothing further.
            if (lit == ((c.flags & CARD_FLAG_HIGHLIGHTED) != 0))
                continue;
            c.flags ^= CARD_FLAG_HIGHLIGHTED;
            // The value says whether the pointer's ray hits the card; a card lit because it is
            // current reports 0.
            Notify(CARDSELECT_NOTIFY_HIGHLIGHT, hit, i);
            if (!FrameIsValid(m_frameId) || !Valid(i))
                return;
            // Silent on the first prepare after a fade starts, when m_fadeState is 1.
            if (m_fadeState != 1)
                PlaySound(CARDSELECT_SOUND_HIGHLIGHT);
            if (m_dragging && hit && m_current != static_cast<int32_t>(i))
                MakeCurrent(i, 0);
        }
    }

    // Without a time step in the message the springs are given 0 seconds.
    void OnFramePrepare(void* data) override { Prepare(data ? *static_cast<const float*>(data) : 0.0f); }

    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        m_frameSize[0] = layout.width, m_frameSize[1] = layout.height;
        UiCardSelectBuildPath(m_params, layout.width, layout.height, &m_path, &m_fov, &m_pathHalfWidth);
        // The inner rectangle's size on screen at the path's far depth, in label pixels.
        const float pixelsPerUnit =
            layout.width / (2 * (m_params.pathFarZ - EYE_Z) * std::tan(m_fov / 2)) / m_params.labelScale;
        const float innerWidth = m_innerRect[2] - m_innerRect[0], innerHeight = m_innerRect[3] - m_innerRect[1];
        m_labelPixelSize[0] = innerWidth * pixelsPerUnit, m_labelPixelSize[1] = innerHeight * pixelsPerUnit;
        // The inverse of the scale above: at 200 label pixels to a unit each pixel is 0.005 units.
        // PlaceLabel uses it to bring text back to card size.
        m_labelUnit[0] = innerWidth / m_labelPixelSize[0], m_labelUnit[1] = innerHeight / m_labelPixelSize[1];
        m_labelUnit[2] = 1;
        // The pixel size has changed, so existing labels are laid out afresh, as are those that
        // arrived before the first layout.
        for (uint32_t i = 0; i < Count(); ++i)
            if (!m_cards[i].label.empty())
                RebuildLabel(i);
    }

    void OnMouseDown(void* data) override {
        const auto& mouse = *static_cast<const FrameMouseMsg*>(data);
        const int32_t hit = HitAt(mouse.x, mouse.y);
        if (hit < 0)
            return;
        const auto index = static_cast<uint32_t>(hit);
        // A disabled card does not become current. Its notice carries the index itself in the
        // pointer, not a UiCardSelectNotify block, so the parent has to read it differently.
        if (m_cards[index].flags & CARD_FLAG_ENABLED)
            MakeCurrent(index, (mouse.flags & MOUSE_ACTIVATE_FLAGS) != 0);
        else
            FrameNotifyParent(m_frameId, CARDSELECT_NOTIFY_DISABLED, reinterpret_cast<void*>(uintptr_t{index}), nullptr);
    }

    void OnMouseDrag(void* data) override {
        const auto& mouse = *static_cast<const FrameMouseMsg*>(data);
        // The only place that records the pointer; Prepare uses it for hits and edge scrolling, in
        // the frame's normalised -1 to 1.
        m_mouse[0] = mouse.x, m_mouse[1] = mouse.y;
        m_dragging = (mouse.buttonState & BUTTON_DRAG) != 0;
    }

    void OnMouseWheelHorizontal(void* data) override {
        const auto& mouse = *static_cast<const FrameMouseMsg*>(data);
        float delta;
        // The wheel's float arrives as raw bits in the button field, so it is copied bit by bit; a
        // cast would convert the number instead.
        std::memcpy(&delta, &mouse.button, sizeof(delta));
        if (FrameIsHovered(m_frameId) && std::fabs(m_scroll.value - m_scroll.target) < SETTLED)
            m_scroll.value = m_scroll.target =
                m_scroll.value + delta * (WHEEL_STEP / static_cast<float>(m_params.visibleCards));
    }

    void OnTextDecoded(void* data) override {
        const auto& msg = *static_cast<const FrameTextDecodedMsg*>(data);
        // The key is the card index given to FrameDecodeText. Cards may have been cleared since
        // the request, so one that no longer exists is ignored.
        if (Valid(msg.key)) {
            m_cards[msg.key].label = msg.text ? msg.text : u"";
            RebuildLabel(msg.key);
        }
    }

    void OnFontSetChanged(void*) override {
        for (uint32_t i = 0; i < Count(); ++i)
            if (!m_cards[i].coded.empty())
                FrameDecodeText(m_frameId, m_cards[i].coded.c_str(), i);
    }

    void OnKeyDown(void* data) override {
        const uint32_t key = static_cast<const FrameKeyMsg*>(data)->key;
        if (key >= KEY_FIRST && key <= KEY_LAST)
            Step(key >= KEY_FORWARD ? 1 : -1);
    }

    // Answers go out through result; the return value is 0 for every message. Some messages carry
    // a card index in the data pointer itself, read as word, while others point to a block.
    uintptr_t Control(uint32_t msgId, void* data, void* result) {
        const auto word = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
        switch (msgId) {
        case CARDSELECT_MSG_ADD_CARD: {
            const auto& add = *static_cast<const UiCardSelectAdd*>(data);
            Card c;
            c.flags = add.enabled ? uint32_t{CARD_FLAG_ENABLED} : 0u;
            c.material = add.material;
            std::memcpy(c.texRect, add.texRect, sizeof(c.texRect));
            m_cards.push_back(c);
            CountCards(1);
            // Keeps the fade springs in step with the cards, which FadeIn asserts and Prepare
            // relies on.
            m_fadeIn.push_back({0.2f, 0.0f, 1.0f, 0.0f});
            return 0;
        }
        case CARDSELECT_MSG_CLEAR:
            ReleaseModels();
            // Reads the size, so it must come before the clear, and after the release because it
            // may close the shared frame model.
            CountCards(-static_cast<int32_t>(m_cards.size()));
            m_cards.clear();
            m_fadeIn.clear();
            m_current = -1;
            return 0;
        case CARDSELECT_MSG_DISABLE_CARD:
            if (Valid(word)) {
                m_cards[word].flags &= ~CARD_FLAG_ENABLED;
                RebuildLabel(word);
                // The choice moves to the next enabled card, wrapping round. If none is left, the
                // disabled card stays current.
                if (m_current == static_cast<int32_t>(word)) {
                    const int32_t next = NextEnabled(m_current, 1);
                    if (next >= 0)
                        MakeCurrent(static_cast<uint32_t>(next), 0);
                }
            }
            return 0;
        case CARDSELECT_MSG_ENABLE_CARD:
            if (Valid(word)) {
                m_cards[word].flags |= CARD_FLAG_ENABLED;
                RebuildLabel(word);
            }
            return 0;
        case CARDSELECT_MSG_GET_CURRENT:
            if (result)
                *static_cast<uint32_t*>(result) = static_cast<uint32_t>(m_current);
            return 0;
        case CARDSELECT_MSG_IS_CARD_VISIBLE:
            // An index out of range leaves result untouched, so the sender should set it
            // beforehand.
            if (Valid(word) && result)
                *static_cast<uint32_t*>(result) = Placed(static_cast<int32_t>(word)) ? 1 : 0;
            return 0;
        case CARDSELECT_MSG_FADE_IN: FadeIn(); return 0;
        case CARDSELECT_MSG_SET_CURRENT:
            // A quiet change: unlike MakeCurrent it plays no sound, sends no notice and leaves the
            // chosen flags alone. The index is not checked here, but ScrollIntoView ignores one
            // out of range.
            m_current = static_cast<int32_t>(word);
            ScrollIntoView();
            return 0;
        case CARDSELECT_MSG_SET_CARD_MATERIAL: {
            const auto& msg = *static_cast<const UiCardSelectMaterial*>(data);
            ASSERTMSG(msg.index < m_cards.size(), "msg.index < m_cards.Count()");
            // Just stored; the next draw notices the difference and updates the face.
            m_cards[msg.index].material = msg.material;
            return 0;
        }
        case CARDSELECT_MSG_SET_CARD_LABEL: {
            const auto& msg = *static_cast<const UiCardSelectLabel*>(data);
            ASSERTMSG(msg.index < m_cards.size(), "cardIndex < m_cards.Count()");
            Card& c = m_cards[msg.index];
            c.flags = (msg.flags & 1) ? (c.flags | CARD_FLAG_VERTICAL) : (c.flags & ~CARD_FLAG_VERTICAL);
            c.coded = msg.codedText ? msg.codedText : u"";
            // The label's text and models change when OnTextDecoded receives the result under this
            // index.
            FrameDecodeText(m_frameId, c.coded.c_str(), msg.index);
            return 0;
        }
        default: return 0;
        }
    }

    UiCardSelectParams m_params{};
    // Both are left, bottom, right, top round the card's middle, with y pointing up.
    float m_cardRect[4] = {}, m_innerRect[4] = {};
    std::vector<Card> m_cards;
    std::vector<MathSmoothState> m_fadeIn;
    float m_frameSize[2] = {};
    float m_labelPixelSize[2] = {}, m_labelUnit[3] = {};
    float m_mouse[2] = {};
    bool m_dragging = false;
    float m_fov = WIDE_FOV;
    // The current card's index, or -1 for none.
    int32_t m_current = -1;
    // Scroll is in path units, so 1 / (visibleCards - 1) shifts the cards by one place.
    MathSmoothState m_scroll{0.5f, 0.0f, 0.0f, 0.0f};
    std::vector<Coord3f> m_path;
    // Counts two prepares after a fade starts, 0 to 1 to 2, before m_fadeTime begins to run.
    uint32_t m_fadeState = 0;
    float m_fadeTime = 0;
    float m_pathHalfWidth = 2;
    HGrModel m_light = nullptr;  // the current card's border light, made on the first draw
};

CCardSelect* Get(FrameId frameId) {
    const auto it = Instances().find(frameId);
    return it == Instances().end() ? nullptr : it->second;
}

}  // namespace

void UiCardSelectBuildPath(const UiCardSelectParams& params, float width, float height, std::vector<Coord3f>* path,
                           float* fov, float* pathHalfWidth) {
    const float a = width / height;
    const float b = params.cardHeight * 1.2f;
    // 2 / a is the height seen at z = 0 with the wide view. If it holds a card with a fifth to
    // spare, that view stays. Otherwise the view widens until it does: a frame four times as wide
    // as high with a card height of 0.6 shows 0.5, less than 0.72, so the width becomes 2.88.
    // pathHalfWidth receives this full width, not half of it.
    if (2 / a > b) {
        *pathHalfWidth = 2;
        *fov = WIDE_FOV;
    } else {
        *pathHalfWidth = a * b;
        *fov = 2 * std::atan(a * b * 0.3836635f);
    }
    // One point fewer than the visible cards, spread evenly over half a turn: 5 visible cards give
    // 4 points at 0, 60, 120 and 180 degrees.
    const uint32_t n = params.visibleCards - 1;
    // Half the view plus half a card, so at z = 0 a card facing the viewer at either end of the
    // path lies just outside the view.
    const float r = (params.cardWidth + *pathHalfWidth) / 2;
    path->assign(n, Coord3f{});
    for (uint32_t i = 0; i < n; ++i) {
        // A single point sits at angle 0.
        const float q = n > 1 ? PI * static_cast<float>(i) / static_cast<float>(n - 1) : 0.0f;
        (*path)[i] = {-r * std::cos(q), 0, (params.pathFarZ - params.pathNearZ) * r * std::sin(q) + params.pathNearZ};
    }
}

// Runs a Catmull-Rom spline through the path's points, so the curve passes through each of them;
// the tangent is its derivative by u. Halfway along 4 points s is 1.5, which lies between points 1
// and 2 with u = 0.5.
void UiCardSelectEvalPath(const std::vector<Coord3f>& path, float t, Coord3f* position, Coord3f* tangent) {
    ASSERTMSG(t >= 0.0f && t <= 1.0f, "t >= 0.0f && t <= 1.0f");
    const auto count = static_cast<uint32_t>(path.size());
    const float s = t * static_cast<float>(count - 1);
    const auto i0 = static_cast<uint32_t>(std::floor(s)), i1 = static_cast<uint32_t>(std::ceil(s));
    ASSERTMSG(i0 < count, "i0 < count");
    ASSERTMSG(i1 < count, "i1 < count");
    // Where a neighbour is missing at an end the end point stands in for it. At t = 0 the first
    // three points coincide, so the tangent is zero, and UiCardSelectCardAxis has to cope with
    // that.
    const Coord3f& p0 = path[i0 ? i0 - 1 : 0];
    const Coord3f& p1 = path[i0];
    const Coord3f& p2 = path[i1];
    const Coord3f& p3 = path[i1 + 1 < count ? i1 + 1 : i1];
    const float u = s - static_cast<float>(i0);
    const Coord3f a = Mul(Add(Sub(Mul(p1, 3), p0), Sub(p3, Mul(p2, 3))), 0.5f);
    const Coord3f b = Mul(Sub(Add(Mul(p0, 2), Mul(p2, 4)), Add(Mul(p1, 5), p3)), 0.5f);
    const Coord3f c = Mul(Sub(p2, p0), 0.5f);
    *position = Add(Mul(Add(Mul(Add(Mul(a, u), b), u), c), u), p1);
    *tangent = Add(Mul(Add(Mul(a, 3 * u), Mul(b, 2)), u), c);
}

// Places cards 1 / (visibleCards - 1) apart with the whole row centred on 0.5. With 9 cards, 5
// visible and no scroll, card 4 is at 0.5, card 2 at 0 and card 6 at 1.
float UiCardSelectCardT(uint32_t count, uint32_t visibleCards, int32_t index, float scroll) {
    const float span = static_cast<float>(visibleCards - 1);
    return 0.5f - static_cast<float>(count ? count - 1 : 0) * 0.5f / span + static_cast<float>(index) / span + scroll;
}

float UiCardSelectClampScroll(uint32_t count, uint32_t visibleCards, float scroll) {
    // With 9 cards and 5 visible the limit is (4 - 0.5) / 4 = 0.875 either way. visibleCards must
    // be at least 2, or the unsigned subtractions wrap or give a zero divisor.
    const float limit = (static_cast<float>(count ? count - 1 : 0) * 0.5f - (0.5f * static_cast<float>(visibleCards) - 2)) /
                        static_cast<float>(visibleCards - 1);
    // Too few cards to scroll stay centred: with 5 visible, 3 cards are held at 0 while 4 may move
    // by 0.25.
    if (limit >= 0 && visibleCards - 2 < count)
        return std::fmin(std::fmax(scroll, -limit), limit);
    return 0;
}

Coord3f UiCardSelectCardAxis(const Coord3f& tangent) {
    Coord3f axis{};
    const float length = Dot(tangent, tangent);
    if (length > 0)
        axis = Mul(tangent, MathFastRecipSqrt(length));
    // A zero tangent, as at the very start of the path, has no direction, so the card faces
    // straight ahead.
    if (Dot(axis, axis) < 1e-8f)
        return {1, 0, 0};
    return axis;
}

// Card messages and the flick are passed straight to the instance. A new card message needs a case
// here as well as in Control, or it goes to UiCtlInstanceProc instead.
uintptr_t UiCardSelectProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE:
        *static_cast<FrameClassCreateMsg*>(data)->styles |= CLASS_STYLE;
        return 0;
    case FRAME_MSG_GAMEPAD_FLICK:
        UiCtlInstanceGet<CCardSelect>(hdr)->Flick(*static_cast<const FrameGamepadFlickMsg*>(data),
                                                   static_cast<uint32_t*>(result));
        return 0;
    case CARDSELECT_MSG_ADD_CARD:
    case CARDSELECT_MSG_CLEAR:
    case CARDSELECT_MSG_DISABLE_CARD:
    case CARDSELECT_MSG_ENABLE_CARD:
    case CARDSELECT_MSG_GET_CURRENT:
    case CARDSELECT_MSG_IS_CARD_VISIBLE:
    case CARDSELECT_MSG_FADE_IN:
    case CARDSELECT_MSG_SET_CURRENT:
    case CARDSELECT_MSG_SET_CARD_MATERIAL:
    case CARDSELECT_MSG_SET_CARD_LABEL:
        return UiCtlInstanceGet<CCardSelect>(hdr)->Control(hdr->msgId, data, result);
    default: break;
    }
    return UiCtlInstanceProc<CCardSelect>(hdr, data, result);
}

// Copies the cards' state as the last Prepare left it; an unknown frame gives an empty list and 0.
// The material pointers are still the owner's.
uint32_t UiCardSelectGetCards(FrameId frameId, std::vector<UiCardSelectCard>* cards) {
    cards->clear();
    const CCardSelect* c = Get(frameId);
    if (!c)
        return 0;
    for (uint32_t i = 0; i < c->m_cards.size(); ++i) {
        const Card& card = c->m_cards[i];
        cards->push_back({card.flags, c->m_fadeIn[i].value, card.scale.value, card.t, card.position, card.xAxis,
                          card.yAxis, card.material, card.label,
                          static_cast<uint32_t>(card.labelModels.size())});
    }
    return static_cast<uint32_t>(cards->size());
}

// Gives 0 for both value and target when the frame is not a live carousel; target may be null.
float UiCardSelectGetScroll(FrameId frameId, float* target) {
    const CCardSelect* c = Get(frameId);
    if (target)
        *target = c ? c->m_scroll.target : 0;
    return c ? c->m_scroll.value : 0;
}

void UiCardSelectBuildFrameMesh(std::vector<UiCardSelectFrameVertex>* vertices, std::vector<uint16_t>* indices) {
    // Stations round the ring, each a copy of the cross-section turned to face outwards; the
    // first station again at the end closes the ring with u 1.
    constexpr uint32_t SECTION = std::size(FRAME_SECTION), STATIONS = 4 * FRAME_CORNER_STEPS;
    vertices->clear();
    indices->clear();
    // 13 stations of 5 section points make 65 vertices, and 12 spans of 4 quads make 288 indices.
    for (uint32_t station = 0; station <= STATIONS; ++station) {
        const uint32_t s = station % STATIONS, corner = s / FRAME_CORNER_STEPS, group = FRAME_RING_GROUPS[corner];
        // Corner 0 takes the angles 0, 45 and 90 degrees, corner 1 takes 90, 135 and 180, and so
        // on. Neighbouring corners meet at the same angle but round different centres, so the span
        // between them is a straight side whose ends belong to two groups. That side stretches
        // when PlaceFrame moves the groups apart.
        const float angle = PI / 2 * (corner + static_cast<float>(s % FRAME_CORNER_STEPS) / (FRAME_CORNER_STEPS - 1));
        const float ox = std::cos(angle), oy = std::sin(angle);
        const float cx = CornerSignX(group) * (FRAME_HALF - FRAME_ROUND), cy = CornerSignY(group) * (FRAME_HALF - FRAME_ROUND);
        for (uint32_t j = 0; j < SECTION; ++j) {
            const FrameSection& f = FRAME_SECTION[j];
            // The distance from the corner's centre: 0.04 on the outer edge and 0.01 at the
            // innermost section, so an inset of 0.04 or more would turn the corner inside out.
            const float reach = FRAME_ROUND - f.inset;
            vertices->push_back({cx + ox * reach, cy + oy * reach, f.z, group, ox * f.out, oy * f.out, f.toViewer,
                                 static_cast<float>(station) / STATIONS, static_cast<float>(j) / (SECTION - 1)});
        }
    }
    for (uint32_t station = 0; station < STATIONS; ++station)
        for (uint32_t j = 0; j + 1 < SECTION; ++j) {
            // a and b are the same section point on this station and the next; adding 1 moves one
            // point inwards.
            const auto a = static_cast<uint16_t>(station * SECTION + j), b = static_cast<uint16_t>(a + SECTION);
            for (uint16_t index : {a, b, uint16_t(a + 1), uint16_t(a + 1), b, uint16_t(b + 1)})
                indices->push_back(index);
        }
}

// Falls with the square of the distance from the middle: 50 halfway to a side, 0 at the side.
// Corners lie further than 1 away and are held at 0, since squaring a negative fall would light
// them again.
uint8_t UiCardSelectGlowValue(uint32_t x, uint32_t y) {
    const float last = CARDSELECT_GLOW_SIZE - 1;
    const float fx = x * 2 / last - 1, fy = y * 2 / last - 1;
    const float fall = std::max(0.0f, 1 - std::sqrt(fx * fx + fy * fy));
    return static_cast<uint8_t>(std::floor(200 * fall * fall));
}
