// The observer switch's buttons: a team button shows its team's colour under its guild
// emblem inside a frame image; the overview button is an image of its own.
#include "Ui/Game/Party/PtObserve.h"

#include <algorithm>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Char/Composite/CpsTex.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Frame/FrImgList.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTexFile.h"
#include "Engine/Gr/GrTexMod.h"
#include "Mission/Msn/MsnApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Game/Observe/ObGameList.h"
#include "Ui/UiArt.h"

namespace {

constexpr uint32_t BUTTON_ART = 158269, HIGHLIGHT_ART = 152636;
constexpr uint32_t BUTTON_FORMAT = 2, BUTTON_TEXTURE_OP = 7, BUTTON_LAYER_FLAGS = 18;
constexpr uint32_t HIGHLIGHT_FORMAT = 21, HIGHLIGHT_TEXTURE_OP = 14, HIGHLIGHT_LAYER_FLAGS = 0x100000;
// Indexes into the button image list; they must match the order of the cells in its sheet.
constexpr uint32_t IMAGE_PLAIN = 0, IMAGE_CHECKED = 1, IMAGE_PUSHED = 2, IMAGE_HOVERED = 3, IMAGE_OVERVIEW = 4,
                   IMAGE_OVERVIEW_PUSHED = 5;
// Bit numbers in the paint message's layerMask: layer 0 is tested as 1, layer 1 as 2 and layer 8
// as 0x100.
constexpr uint32_t LAYER_FACE = 0, LAYER_FRAME = 1, LAYER_HIGHLIGHT = 8;
constexpr uint32_t TEXTURE_FLAGS = 80;
constexpr uint32_t SOLID_COLOR = 0xFFFF0000;
constexpr uint32_t SOLID_OP = 0, EMBLEM_OP = 13, LAYER_FLAGS = 0x800, MATERIAL_FLAGS = 0x20003E0;
// The solid colour is darkened and the emblem lightened, so the emblem stands out.
constexpr float SOLID_BRIGHTNESS = -0.3f, EMBLEM_BRIGHTNESS = 0.6f;
constexpr float SIDE = 32, INSET = 2, CHECKED_GROWTH = 4;

// Shared by all buttons of the class: made once at class init and closed at class shutdown, not by
// a single button.
HFrameImageList s_btnImageList, s_highlightImageList;

// What a button keeps beyond its base's state. Team and overview buttons share the class; the
// child code tells them apart, and an overview button does not paint the material.
class CPtObserveButton : public CUiCtlInstance {
public:
    // Owned by the button: SetTeam replaces it and OnDestroy closes it. Null until a team is set.
    HGrMaterial m_material = nullptr;
    PtObserveButtonLook m_look{};

    void OnDestroy() override { HandleCloseSafe(m_material); }

    // Team buttons have the code team + 1, so team 0 has code 1 and does not collide with the
    // overview's 0.
    bool Overview() const { return FrameGetChildCode(m_frameId) == PT_OBSERVE_SWITCH_CHILD_OVERVIEW; }

    // Builds the face anew: a solid texture tinted in the team's colour and, if the team has an
    // emblem file, the emblem in a lighter tint over it. Both go into one material, which then
    // replaces the old one.
    void SetTeam(uint32_t team) {
        const uint32_t colorId = ObColorId(MissionCliTeamGetColor(team));
        float tint[5];
        ConstColorGetTint(colorId, tint);
        HGrTexture textures[2] = {GrTextureCreateSolidEx(SOLID_COLOR, TEXTURE_FLAGS), nullptr};
        // The first tint value is the brightness. From a base of 0 the solid texture gets -0.3.
        tint[0] += SOLID_BRIGHTNESS;
        GrTextureAdjust(textures[0], tint[0], tint[1], tint[2], tint[3], tint[4]);
        uint32_t layers = 1;
        const uint32_t* emblem = MissionCliTeamGetEmblem(team);
        // A team without an emblem, or with an emblem whose file id is 0, keeps the single solid
        // layer and a null second texture.
        if (const uint32_t file = emblem ? ConstGuildGetEmblemFileId(CpsTabardFromEmblem(emblem).emblem) : 0) {
            textures[1] = GrTextureCreateFromFile(UiArtName(file), TEXTURE_FLAGS);
            // The emblem's two largest levels are more than a 24-unit button shows.
            GrTextureRemoveLevel(textures[1], false);
            GrTextureRemoveLevel(textures[1], false);
            GrTextureUnpack(textures[1], 1);
            // The solid's offset is still in the value, so it is taken out here: -0.3 + 0.6 + 0.3
            // gives 0.6, the base plus the emblem's own offset.
            tint[0] += EMBLEM_BRIGHTNESS - SOLID_BRIGHTNESS;
            GrTextureAdjust(textures[1], tint[0], tint[1], tint[2], tint[3], tint[4]);
            layers = 2;
        }
        const uint32_t ops[2] = {SOLID_OP, EMBLEM_OP}, flags[2] = {LAYER_FLAGS, LAYER_FLAGS};
        HGrMaterial material = GrMaterialCreate(layers, textures, ops, flags, nullptr, nullptr, MATERIAL_FLAGS, 0);
        // The handles made here are given up once the material is built; the second one is null
        // without an emblem.
        for (HGrTexture texture : textures)
            HandleCloseSafe(texture);
        HandleCloseSafe(m_material);
        m_material = material;
        // If no material came out, the look reports 0 layers, and Paint leaves the face out.
        m_look = PtObserveButtonLook{colorId, material ? layers : 0};
        FrameInvalidate(m_frameId);
    }

    // Draws only the layers asked for in the mask. A team button is made of the face inside the
    // insets and a frame image over the outer rectangle; the overview button is a single image.
    // The hover highlight is common to both.
    void Paint(void* data) {
        const auto& paint = *static_cast<const FramePaintMsg*>(data);
        const FrameId self = m_frameId;
        const bool pushed = CtlSendMsgGet(self, CTL_BTN_MSG_GET_PUSHED) != 0;
        const bool hovered = FrameIsHovered(self) != 0;
        if (Overview()) {
            if (paint.layerMask & (1u << LAYER_FACE))
                FrameAddContentImage(self, paint.outer, s_btnImageList, pushed ? IMAGE_OVERVIEW_PUSHED : IMAGE_OVERVIEW,
                                     LAYER_FACE, nullptr);
        } else {
            if ((paint.layerMask & (1u << LAYER_FACE)) && m_material)
                // The texture's second axis runs the other way from the frame's.
                FrameAddContentMaterial(self, paint.inner, m_material, Coord2f{1, -1}, Coord2f{0, 1}, LAYER_FACE,
                                        nullptr);
            if (paint.layerMask & (1u << LAYER_FRAME)) {
                const bool checked = CtlSendMsgGet(self, CTL_BTN_MSG_GET_CHECKED) != 0;
                // Checked wins over pushed, and pushed over hovered. A button that clicks on mouse
                // down does not show the pushed image.
                uint32_t image = hovered ? IMAGE_HOVERED : IMAGE_PLAIN;
                if (checked)
                    image = IMAGE_CHECKED;
                else if (!FrameTestStyles(self, CTL_BTN_STYLE_CLICK_ON_DOWN) && pushed)
                    image = IMAGE_PUSHED;
                FrameRect rect = paint.outer;
                // A checked frame reaches 4 units beyond the button on each side, so a 32 by 32
                // button gets a 40 by 40 frame.
                if (checked)
                    rect = FrameRect{rect.x0 - CHECKED_GROWTH, rect.y0 - CHECKED_GROWTH, rect.x1 + CHECKED_GROWTH,
                                     rect.y1 + CHECKED_GROWTH};
                FrameAddContentImage(self, rect, s_btnImageList, image, LAYER_FRAME, nullptr);
            }
        }
        if ((paint.layerMask & (1u << LAYER_HIGHLIGHT)) && hovered)
            FrameAddContentImage(self, paint.outer, s_highlightImageList, 0, LAYER_HIGHLIGHT, nullptr);
    }
};

}  // namespace

uintptr_t PtObserveButtonProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        // The standard button is the base; it answers the pushed and checked queries that painting
        // and insets rely on.
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlBtnProc; return 0;
        case FRAME_MSG_CLASS_INIT:
            // Init has to find both lists empty; otherwise the old handles would be overwritten
            // without being closed.
            ASSERTMSG(!s_btnImageList, "!s_btnImageList");
            ASSERTMSG(!s_highlightImageList, "!s_highlightImageList");
            // A 128 by 64 sheet in cells of 32 by 32 has 4 x 2 = 8 places, of which 6 are used,
            // for the image indexes 0 to 5.
            s_btnImageList = FrameImageListCreateFromArt(BUTTON_FORMAT, BUTTON_TEXTURE_OP, BUTTON_LAYER_FLAGS,
                                                         Coord2u{32, 32}, Coord2u{128, 64}, UiArtName(BUTTON_ART), 6);
            s_highlightImageList = FrameImageListCreateFromArt(HIGHLIGHT_FORMAT, HIGHLIGHT_TEXTURE_OP,
                                                               HIGHLIGHT_LAYER_FLAGS, Coord2u{32, 32}, Coord2u{32, 32},
                                                               UiArtName(HIGHLIGHT_ART), 1);
            return 0;
        case FRAME_MSG_CLASS_SHUTDOWN:
            HandleCloseSafe(s_btnImageList);
            HandleCloseSafe(s_highlightImageList);
            // Reset so that a later class init passes its asserts.
            s_btnImageList = s_highlightImageList = nullptr;
            return 0;
        // The button draws itself whole: no check box, no text of the base.
        case FRAME_MSG_ADD_ELEMENT: return 0;
        case FRAME_MSG_PAINT: UiCtlInstanceGet<CPtObserveButton>(hdr)->Paint(data); return 0;
        case FRAME_MSG_GET_INSETS: {
            // The overview button has no separate face to set in, so it leaves its insets to the
            // base.
            if (UiCtlInstanceGet<CPtObserveButton>(hdr)->Overview())
                break;
            auto* insets = static_cast<float*>(result);
            std::fill_n(insets, 4, INSET);
            // Pressed in: the face sinks by one unit.
            if (CtlSendMsgGet(hdr->frameId, CTL_BTN_MSG_GET_PUSHED) ||
                CtlSendMsgGet(hdr->frameId, CTL_BTN_MSG_GET_CHECKED)) {
                // The insets go from 2, 2, 2, 2 to 2, 3, 2, 1. Their sum along that axis stays 4,
                // so the face moves without changing its size.
                insets[1] += 1;
                insets[3] -= 1;
            }
            return 0;
        }
        // The size is fixed and does not depend on the room offered.
        case FRAME_MSG_MEASURE: *static_cast<const FrameMeasureMsg*>(data)->size = Coord2f{SIDE, SIDE}; return 0;
        case PT_OBSERVE_BUTTON_MSG_SET_TEAM:
            // The team number travels in the data word itself; data is not a pointer here.
            UiCtlInstanceGet<CPtObserveButton>(hdr)->SetTeam(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)));
            return 0;
        case PT_OBSERVE_BUTTON_MSG_GET_LOOK:
            ASSERTMSG(result, "look");
            *static_cast<PtObserveButtonLook*>(result) = UiCtlInstanceGet<CPtObserveButton>(hdr)->m_look;
            return 0;
        default: break;
    }
    return UiCtlInstanceProc<CPtObserveButton>(hdr, data, result);
}
