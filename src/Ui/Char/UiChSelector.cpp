/*
 * Keeps a list of characters in step with a card carousel and draws a portrait for each card in
 * view. Commands arrive as messages and go through Control, which changes list and carousel
 * together, so that one index means the same card in both. On each prepare pass the visible cards
 * are drawn into a ring of render targets, and the materials over those targets are handed to the
 * carousel. When the current card changes, the carousel's notification is passed on to the parent
 * with the character's name. Background art follows from the map in the character's unpacked
 * summary.
 */
#include "Ui/Char/UiChSelector.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Const/ConstApi.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Net/Cli/GcApi.h"
#include "Ui/Char/UiChModel.h"
#include "Ui/Char/UiChSelect.h"
#include "Ui/Char/UiChSummary.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/UiArt.h"
#include "Ui/UiCardSelect.h"
#include "Ui/UiPregame.h"

namespace {

constexpr uint32_t AREAS = 27;
constexpr uint32_t MAP_AREA_WORD = 2;
// Background art by area 0..26.
constexpr uint32_t kAreaArt[AREAS] = {
    164400, 164406, 164414, 164418, 164410, 164402, 164422, 164404, 164420, 164408, 164416, 164412, 256676, 256674,
    256670, 256672, 256678, 283980, 283986, 283982, 283984, 293931, 256674, 283984, 164412, 164400, 164400,
};
// A list one entry short would still compile, with a zero at its end. These pins fail the build if
// an entry ahead of them is dropped or added and the table shifts.
static_assert(kAreaArt[5] == 164402 && kAreaArt[13] == kAreaArt[22] && kAreaArt[20] == kAreaArt[23]);

const UiCardSelectParams kCarousel = {0.4f, 0.4f, 0.0f, 1.0f, 1.0f, 8};
constexpr uint32_t CAROUSEL_STYLE = FRAME_STYLE_FILL_PARENT;
constexpr uint32_t FRAME_TEXTURE_FLAGS = 32, FRAME_LAYER_FLAGS = 0x180, FRAME_MATERIAL_FLAGS = 384;
constexpr uint32_t BACKGROUND_MATERIAL_FLAGS = 448;
// The bottom strip: art 512 wide, end caps 502 units wide, the middle stretched.
constexpr uint32_t STRIP_TEXTURE_FLAGS = 48, STRIP_OP = 7, STRIP_MATERIAL_FLAGS = 0x20003E0;
constexpr UiArtBandShape kStrip = {502, 0.98046875f, 1.0f / 512, 1.0f / 512, 256, 1.0f / 512, 511.0f / 512};

// Portraits: eight 128 x 128 targets used in turn, the head seen from above and in front.
constexpr uint32_t PORTRAIT_SIZE = 128;
constexpr uint32_t DEVICE_CAP_RENDER_TO_TEXTURE = 0x100000;
constexpr Coord3f PORTRAIT_TARGET_DEFAULT{0, 0, -60};
// The view's up vector is -z, so a larger z is lower in the picture. For the default head at z -60
// the eye stands at y 77.08, z -32.27, about 82 units from the point it looks at.
constexpr Coord3f PORTRAIT_EYE_OFFSET{0, 77.07708f, 27.727728f};
constexpr float PORTRAIT_HALF_FOV = 0.105275f, PORTRAIT_FAR = 1000;

// Owns one reference to the model and the background handle, and gives both up when destroyed. A
// copy would release them a second time, so cards are held by unique_ptr and never copied.
struct Card {
    GcCharacterEntry entry;
    UiChModel* model;
    uint32_t backgroundArt;
    HGrModel background = nullptr;  // the area's picture behind the portrait
    TArray<HGrModel> models{64};    // the character's render models while a portrait is drawn
    TArray<Coord3f> points{21};

    ~Card() {
        if (model)
            model->Release();
        HandleCloseSafe(background);
    }
};

// The background fills the portrait: a rectangle over the whole view of an orthographic
// camera, its frustum taken once.
HGrModel MakeBackground(uint32_t art) {
    HGrMaterial material =
        UiArtFileMaterial(art, FRAME_TEXTURE_FLAGS, 0, FRAME_LAYER_FLAGS, BACKGROUND_MATERIAL_FLAGS);
    constexpr float rect[4] = {-1, -1, 1, 1};
    HGrModel model = GrBuildModelRect(rect, 0.5f, 1, material);
    HandleClose(material);
    // The transform stacks are shared with other drawing, so all three are saved here and popped
    // in reverse order below; a missing pop would leave this camera in force for whatever is drawn
    // next.
    GrTransPush(GR_TRANSFORM_PROJECTION);
    GrTransPush(GR_TRANSFORM_VIEW);
    GrTransPush(GR_TRANSFORM_WORLD);
    GrTransIdentity(GR_TRANSFORM_PROJECTION);
    // The camera spans the same -1..1 rectangle as the model, which is why the picture fills the
    // portrait exactly. The capture must come before the pops, while this camera is still set.
    GrTransOrtho(GR_TRANSFORM_PROJECTION, rect, 1);
    GrTransIdentity(GR_TRANSFORM_VIEW);
    GrTransIdentity(GR_TRANSFORM_WORLD);
    GrModelSetWorldTransform(model, 0);
    GrModelCaptureFrustum(model);
    GrTransPop(GR_TRANSFORM_WORLD, 1);
    GrTransPop(GR_TRANSFORM_VIEW, 1);
    GrTransPop(GR_TRANSFORM_PROJECTION, 1);
    return model;
}

// The length limit is the one the rename in Control copies with.
bool SameName(const char16_t* a, const char16_t* b) {
    return StrCmp(a, b, GC_CHAR_NAME_CHARS) == 0;
}

// Invariant: m_cards and the carousel have the same number of cards in the same order. An empty
// slot is a null pointer in m_cards, never a missing element, so code that walks the list must
// test each pointer.
class CSelector : public CUiCtlInstance {
public:
    FrameId Carousel() const { return FrameGetChild(m_frameId, CHSELECTOR_CHILD_CAROUSEL); }

    void OnCreate(void*) override {
        m_frameMaterial = UiArtFileMaterial(CHSELECTOR_ART_CARD_FRAME, FRAME_TEXTURE_FLAGS, 0, FRAME_LAYER_FLAGS,
                                            FRAME_MATERIAL_FLAGS);
        FrameCreate(m_frameId, CAROUSEL_STYLE, CHSELECTOR_CHILD_CAROUSEL, UiCardSelectProc,
                    const_cast<UiCardSelectParams*>(&kCarousel), nullptr);
        // OnFramePrepare depends on this registration; without it the portraits would not be
        // redrawn.
        FrameRegisterBroadcast(m_frameId, FRAME_MSG_PREPARE);
        CreatePortraits();
    }

    // All eight targets or none: without them the cards keep the frame material.
    void CreatePortraits() {
        // The device must exist before its capabilities can be asked for, so the order of the two
        // tests matters.
        if (!GrDeviceIsCreated() ||
            !(static_cast<uint32_t>(GrDeviceGetMetric(nullptr, GR_METRIC_CAPS)) & DEVICE_CAP_RENDER_TO_TEXTURE))
            return;
        m_portraitsSupported = true;
        for (uint32_t i = 0; i < CHSELECTOR_PORTRAITS; ++i) {
            m_portraitTextures[i] = GrTextureCreateRenderTarget({PORTRAIT_SIZE, PORTRAIT_SIZE}, false);
            if (!m_portraitTextures[i]) {
                m_portraitsSupported = false;
                break;
            }
            const uint32_t op = 0, layerFlags = FRAME_LAYER_FLAGS;
            m_portraitMaterials[i] = GrMaterialCreate(1, &m_portraitTextures[i], &op, &layerFlags, nullptr, nullptr,
                                                      FRAME_MATERIAL_FLAGS, 0);
            m_portraitsSupported = m_portraitMaterials[i] != nullptr;
            if (!m_portraitsSupported)
                break;
        }
        // A failure midway leaves a partial set: if the material for i = 3 fails, textures 0 to 3
        // and materials 0 to 2 exist. All are given back, so the flag is true only with eight
        // complete pairs.
        if (!m_portraitsSupported)
            ReleasePortraits();
    }

    // Materials go before the textures they use. The slots are nulled because this can run twice,
    // once after a failed creation and again from OnDestroy.
    void ReleasePortraits() {
        for (uint32_t i = 0; i < CHSELECTOR_PORTRAITS; ++i) {
            HandleCloseSafe(m_portraitMaterials[i]);
            HandleCloseSafe(m_portraitTextures[i]);
            m_portraitMaterials[i] = nullptr;
            m_portraitTextures[i] = nullptr;
        }
        m_portraitsSupported = false;
    }

    // Each visible card's portrait into the next target of the ring, so that any number of
    // cards share the eight targets.
    void OnFramePrepare(void*) override {
        if (!m_portraitsSupported || !FrameIsVisible(m_frameId))
            return;
        for (size_t i = 0; i < m_cards.size(); ++i) {
            Card* card = m_cards[i].get();
            if (!card)
                continue;
            // Starts at 0, so a query the carousel leaves unanswered counts as hidden. The card
            // index itself travels in the data pointer, not an address.
            uint32_t visible = 0;
            FrameSendMsg(Carousel(), CARDSELECT_MSG_IS_CARD_VISIBLE, reinterpret_cast<void*>(i), &visible);
            if (!visible)
                continue;
            // The ring advances before use and carries on from pass to pass. With three visible
            // cards the first pass draws into targets 1, 2, 3 and the next into 4, 5, 6, so a
            // card's material changes each time and has to be sent again.
            m_portraitRing = m_portraitRing == CHSELECTOR_PORTRAITS - 1 ? 0 : m_portraitRing + 1;
            RenderPortrait(*card, m_portraitTextures[m_portraitRing]);
            UiCardSelectMaterial portrait{static_cast<uint32_t>(i), m_portraitMaterials[m_portraitRing]};
            FrameSendMsg(Carousel(), CARDSELECT_MSG_SET_CARD_MATERIAL, &portrait, nullptr);
        }
    }

    // The area's picture, then the character's head over it.
    static void RenderPortrait(Card& card, HGrTexture target) {
        Coord3f head = PORTRAIT_TARGET_DEFAULT;
        // The array is reused between passes; it is emptied so that points[0] can only come from
        // this pass. A model without the focus point leaves the default head position.
        card.points.SetCount(0, 0);
        if (card.model) {
            TArray<Coord3f> orientations;
            card.model->GetActionPoints(UI_PREGAME_FOCUS_POINT, &card.points, &orientations);
            if (card.points.Count())
                head = card.points[0];
            card.model->CollectModels(&card.models);
        }
        GrTransPush(GR_TRANSFORM_PROJECTION);
        GrTransPush(GR_TRANSFORM_VIEW);
        const float eye[3] = {head.x + PORTRAIT_EYE_OFFSET.x, head.y + PORTRAIT_EYE_OFFSET.y,
                              head.z + PORTRAIT_EYE_OFFSET.z};
        const float at[3] = {head.x, head.y, head.z}, up[3] = {0, 0, -1};
        GrTransIdentity(GR_TRANSFORM_VIEW);
        GrTransLookAt(GR_TRANSFORM_VIEW, eye, at, up);
        // The half angle becomes a half width at the far distance: tan(0.105275) * 1000 is about
        // 105.7, so the view rectangle runs from -105.7 to 105.7 both ways.
        const float half = std::tan(PORTRAIT_HALF_FOV) * PORTRAIT_FAR;
        const float view[4] = {-half, -half, half, half};
        GrTransIdentity(GR_TRANSFORM_PROJECTION);
        GrTransPerspective(GR_TRANSFORM_PROJECTION, view, PORTRAIT_FAR);
        // Must follow the camera setup above and precede the drawing, since the models take their
        // view from the transforms current at this moment.
        if (card.models.Count())
            GrModelCaptureFrustumArray(card.models.Count(), card.models.Ptr());
        GrDeviceSetRenderTarget(nullptr, target, true, nullptr);
        GrDeviceClear(nullptr, DDI_CLEAR_DEPTH, 0);
        // The background fills the picture; the depth is cleared again so that nothing of the
        // character hides behind it.
        if (card.background) {
            GrDeviceRenderModels(nullptr, 1, &card.background, 0);
            GrDeviceClear(nullptr, DDI_CLEAR_DEPTH, 0);
        }
        if (card.models.Count())
            GrDeviceRenderModels(nullptr, card.models.Count(), card.models.Ptr(), 0);
        // Drawing leaves the portrait target before the flush and before the carousel is given the
        // material that shows it.
        GrDeviceSetRenderTarget(nullptr, nullptr, true, nullptr);
        GrDeviceFlush(nullptr);
        GrTransPop(GR_TRANSFORM_VIEW, 1);
        GrTransPop(GR_TRANSFORM_PROJECTION, 1);
        // The list serves this one drawing. It is emptied without closing the handles, which stay
        // the character model's business.
        card.models.SetCount(0, 0);
    }

    // The strip along the bottom edge, behind the cards.
    void OnPaint(void* data) override {
        const auto& paint = *static_cast<const FramePaintMsg*>(data);
        // Frame models have y up: the band from the bottom edge (y 0) to its height.
        FrModelVertex vertices[8];
        UiArtBandVertices({paint.width, kStrip.height}, kStrip, vertices);
        // The material is made for each paint, and this handle is closed as soon as the strip has
        // been added.
        HGrMaterial material = UiArtFileMaterial(CHSELECTOR_ART_STRIP, STRIP_TEXTURE_FLAGS, STRIP_OP,
                                                 FRAME_LAYER_FLAGS, STRIP_MATERIAL_FLAGS);
        UiArtAddStrip(m_frameId, vertices, material, 0);
        HandleClose(material);
    }

    // Empty slots are skipped, and -1 means no match. Callers must test for it before using the
    // result as an index.
    int32_t Find(const char16_t* name) const {
        for (size_t i = 0; i < m_cards.size(); ++i)
            if (m_cards[i] && SameName(m_cards[i]->entry.name, name))
                return static_cast<int32_t>(i);
        return -1;
    }

    // A null prepare or null entry still adds a card to both lists, as a null pointer here, so
    // that later cards keep matching indices.
    void Add(const UiChSelectPrepare* prepare) {
        std::unique_ptr<Card> card;
        if (prepare && prepare->entry) {
            // The entry is copied, while the model is shared. AddRef follows at once because the
            // Card's destructor releases the model whatever happens later.
            card.reset(new Card{*prepare->entry, prepare->model, UiChSelectorEntryArt(*prepare->entry)});
            if (card->model)
                card->model->AddRef();
            if (GrDeviceIsCreated())
                card->background = MakeBackground(card->backgroundArt);
        }
        // The list grows before the carousel does, so a notification raised during the add would
        // already find its index within m_cards.
        m_cards.push_back(std::move(card));
        UiCardSelectAdd add{1, m_frameMaterial, {0, 0, 1.0f, 1.0f}};
        FrameSendMsg(Carousel(), CARDSELECT_MSG_ADD_CARD, &add, nullptr);
    }

    uintptr_t Control(uint32_t msgId, void* data, void* result) {
        switch (msgId) {
        case CHSELECTOR_MSG_ADD_CARD: Add(static_cast<const UiChSelectPrepare*>(data)); return 0;
        case CHSELECTOR_MSG_CLEAR:
            FrameSendMsg(Carousel(), CARDSELECT_MSG_CLEAR, nullptr, nullptr);
            m_cards.clear();
            return 0;
        case CHSELECTOR_MSG_SELECT: {
            const auto* name = static_cast<const char16_t*>(data);
            // Null and empty names both give -1, which clears the selection; only a non-empty name
            // that is not found leaves it alone.
            const int32_t index = name && name[0] ? Find(name) : -1;
            if (name && name[0] && index < 0)
                return 0;  // an unknown name keeps the selection
            // The index is widened with its sign before it becomes a pointer, so -1 stays -1 on
            // 64-bit builds.
            FrameSendMsg(Carousel(), CARDSELECT_MSG_SET_CURRENT, reinterpret_cast<void*>(intptr_t{index}), nullptr);
            return 0;
        }
        case CHSELECTOR_MSG_GET_SELECTED: {
            uint32_t current = 0xFFFFFFFF;
            FrameSendMsg(Carousel(), CARDSELECT_MSG_GET_CURRENT, nullptr, &current);
            if (result)
                *static_cast<uint32_t*>(result) = current;
            return 0;
        }
        case CHSELECTOR_MSG_REMOVE: {
            const int32_t index = data ? Find(static_cast<const char16_t*>(data)) : -1;
            if (index < 0)
                return 0;
            // The slot is emptied, not erased: removing card 1 of four leaves the others at 0, 2
            // and 3. The frame material is then put back, as the carousel would otherwise go on
            // showing the last portrait.
            m_cards[static_cast<size_t>(index)].reset();
            UiCardSelectMaterial frame{static_cast<uint32_t>(index), m_frameMaterial};
            FrameSendMsg(Carousel(), CARDSELECT_MSG_SET_CARD_MATERIAL, &frame, nullptr);
            return 0;
        }
        case CHSELECTOR_MSG_SET_NAME: {
            const auto* rename = static_cast<const UiChSelectRename*>(data);
            const int32_t index = rename ? Find(rename->oldName) : -1;
            if (index >= 0)
                StrCopy(m_cards[static_cast<size_t>(index)]->entry.name, rename->newName, GC_CHAR_NAME_CHARS);
            return 0;
        }
        default: return 0;
        }
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        if (n.childCode != CHSELECTOR_CHILD_CAROUSEL || n.notifyId != CARDSELECT_NOTIFY_CURRENT || !n.data)
            return;
        const auto& current = *static_cast<const UiCardSelectNotify*>(n.data);
        // Holds because every add and clear reaches both the list and the carousel.
        ASSERTMSG(current.index < m_cards.size(), "index < m_cards.Count()");
        const Card* card = m_cards[current.index].get();
        // The name points into the card's own entry, so a receiver that needs it after the card is
        // removed or the list cleared must copy it.
        UiChSelectorNotify out{card ? card->entry.name : nullptr, current.value, current.index};
        FrameNotifyParent(m_frameId, CHSELECTOR_NOTIFY_SELECTED, &out, nullptr);
    }

    // The carousel (a child) is gone before the selector hears of its end.
    void OnDestroy() override {
        m_cards.clear();
        HandleCloseSafe(m_frameMaterial);
        m_frameMaterial = nullptr;
        ReleasePortraits();
    }

    std::vector<std::unique_ptr<Card>> m_cards;
    HGrMaterial m_frameMaterial = nullptr;  // the empty card's picture until a portrait replaces it
    uint32_t m_portraitRing = 0;            // the target used last
    HGrMaterial m_portraitMaterials[CHSELECTOR_PORTRAITS] = {};
    HGrTexture m_portraitTextures[CHSELECTOR_PORTRAITS] = {};
    bool m_portraitsSupported = false;
};

}  // namespace

// Area 5 on a valid map gives 164402; area 27, one past the table, gives the default 164404.
uint32_t UiChSelectorAreaArt(bool summaryValid, uint32_t mapId, uint32_t area) {
    if (!summaryValid || mapId >= CONST_MAPS || area >= AREAS)
        return CHSELECTOR_ART_DEFAULT;
    return kAreaArt[area];
}

uint32_t UiChSelectorEntryArt(const GcCharacterEntry& entry) {
    UiChSummary summary;
    bool error = false;
    // The byte count is capped at the buffer's size so that Unpack cannot be told to read beyond
    // it. The short forms Unpack accepts leave mapId at 0 without an error, so such an entry is
    // looked up as map 0.
    summary.Unpack(std::min<uint32_t>(entry.summaryBytes, sizeof(entry.summary)), entry.summary, &error);
    // A negative map id becomes a very large unsigned number and so fails the range test below.
    const auto mapId = static_cast<uint32_t>(summary.mapId);
    const ConstMissionRec* map = !error && mapId < CONST_MAPS ? ConstMissionTryGetClientData(mapId) : nullptr;
    // AREAS is one past the last valid area, a value that selects the default art when there is no
    // map record.
    return UiChSelectorAreaArt(!error && map, mapId, map ? map->word[MAP_AREA_WORD] : AREAS);
}

uintptr_t UiChSelectorProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // The range test relies on the message numbers being contiguous, 84 to 89. A new command after
    // the last one needs this bound moved as well as a case in Control.
    if (hdr->msgId >= CHSELECTOR_MSG_ADD_CARD && hdr->msgId <= CHSELECTOR_MSG_SET_NAME)
        return UiCtlInstanceGet<CSelector>(hdr)->Control(hdr->msgId, data, result);
    return UiCtlInstanceProc<CSelector>(hdr, data, result);
}
