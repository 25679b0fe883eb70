#include "Ui/Game/Controls/GmCtlItemImage.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Frame/FrModel.h"
#include "Engine/Gr/GrMat.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/UiArt.h"
#include "Ui/UiIcon.h"

namespace {

constexpr uint32_t ART_BACKGROUND = 108152, ART_OVERLAY = 108154;
constexpr uint32_t OP = 7, SLOT_LAYER_FLAGS = 0x99A, ICON_LAYER_FLAGS = 0x19A, MATERIAL_FLAGS = 0x20003E2;
constexpr Coord2f ATLAS = {128, 128}, CELL = {52, 64};
constexpr float SLOT_WIDTH = 0.734375f, ICON_WIDTH = 0.8125f;
constexpr uint32_t ALPHA_DIM = 192;

// A quad of one cell of the 2 x 2 slot atlas, the window moved by the cell's corner plus half a texel.
void AddSlotArt(FrameId frameId, uint32_t fileId, uint32_t cell, float s, uint32_t layer) {
    const float du = static_cast<float>(cell % 2) * CELL.x / ATLAS.x + 0.5f / ATLAS.x;
    const float dv = static_cast<float>(cell / 2) * CELL.y / ATLAS.y + 0.5f / ATLAS.y;
    HGrMaterial material = UiArtFileMaterial(fileId, 0, OP, SLOT_LAYER_FLAGS, MATERIAL_FLAGS);
    HGrModel model = FrModelCreateQuad(FrameRect{0, 0, SLOT_WIDTH * s, s}, Coord2f{du, dv},
                                       Coord2f{51.0f / 128 + du, 63.0f / 128 + dv}, material);
    HandleClose(material);
    FrameAddContentModels(frameId, 1, &model, layer);
    HandleClose(model);
}

class CItemImage : public CUiCtlInstance {
public:
    void OnCreate(void* data) override {
        const auto* given = *static_cast<const GmCtlItemImageParam* const*>(data);
        if (!given)
            return;
        const GmCtlItemImageParam& param = *given;
        m_styles = param.styles;
        if (param.itemId)
            SetItem(GmCtlItemSet{param.extraKey, param.itemId, param.kind});
    }

    void SetItem(const GmCtlItemSet& set) {
        ASSERTMSG(!set.itemId || set.kind < GM_CTL_ITEM_TYPES, "itemId && type < GM_CTL_ITEM_TYPES");
        m_extraKey = set.extraKey;
        m_itemId = set.itemId;
        m_type = set.kind;
        FrameInvalidate(m_frameId);
    }

    void OnPaint(void* data) override {
        const auto& paint = *static_cast<const FramePaintMsg*>(data);
        if (!(paint.layerMask & (1u << 5)))
            return;
        const float s = paint.height * GM_CTL_ITEM_SCALE;
        if (!(m_styles & (GM_CTL_ITEM_STYLE_NO_BACKGROUND | GM_CTL_ITEM_STYLE_NO_BACKGROUND_2)))
            AddSlotArt(m_frameId, ART_BACKGROUND, GmCtlItemBackgroundCell(m_styles), s, GM_CTL_ITEM_LAYER_BACKGROUND);
        AddSlotArt(m_frameId, ART_OVERLAY, GmCtlItemOverlayCell(m_styles), s, GM_CTL_ITEM_LAYER_OVERLAY);
        if (!m_itemId || m_type != GM_CTL_ITEM_TYPE_ITEM)
            return;  // only item icons are shown for now
        // The icon maker gives none for an item whose art it cannot make: the slot stays empty.
        HGrTexture texture = UiIconGetItemTexture(m_itemId);
        if (!texture)
            return;
        HGrMaterial material = GrMaterialCreate(1, &texture, &OP, &ICON_LAYER_FLAGS, nullptr, nullptr, MATERIAL_FLAGS, 0);
        HandleClose(texture);
        HGrModel icon = FrModelCreateQuad(FrameRect{0, 0, ICON_WIDTH * s, s}, Coord2f{0, 0}, Coord2f{ICON_WIDTH, 1},
                                          material);
        HandleClose(material);
        GrModelSetAlpha(icon, (m_styles & GM_CTL_ITEM_STYLE_DIM) ? ALPHA_DIM : 255);
        FrameAddContentModels(m_frameId, 1, &icon, GM_CTL_ITEM_LAYER_ICON);
        HandleClose(icon);
    }

    uint32_t m_styles = 0, m_extraKey = 0, m_itemId = 0, m_type = GM_CTL_ITEM_TYPES;
};

}  // namespace

uint32_t GmCtlItemBackgroundCell(uint32_t styles) {
    return (styles & GM_CTL_ITEM_STYLE_BACKGROUND_2) ? 2 : (styles & GM_CTL_ITEM_STYLE_CELL_3) ? 3 : 0;
}

uint32_t GmCtlItemOverlayCell(uint32_t styles) {
    return (styles & GM_CTL_ITEM_STYLE_CELL_3)     ? 3
           : (styles & GM_CTL_ITEM_STYLE_DIM)      ? 2
           : (styles & GM_CTL_ITEM_STYLE_OVERLAY_1) ? 1
                                                    : 0;
}

uintptr_t GmCtlItemImageProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case GM_CTL_ITEM_MSG_GET_ITEM_ID:
            *static_cast<uintptr_t*>(result) = UiCtlInstanceGet<CItemImage>(hdr)->m_itemId;
            return 0;
        case GM_CTL_ITEM_MSG_SET_STYLE:
            UiCtlInstanceGet<CItemImage>(hdr)->m_styles = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
            FrameInvalidate(hdr->frameId);
            return 0;
        case GM_CTL_ITEM_MSG_SET_ITEM:
            ASSERTMSG(data, "data");
            UiCtlInstanceGet<CItemImage>(hdr)->SetItem(*static_cast<const GmCtlItemSet*>(data));
            return 0;
        default: break;
    }
    return UiCtlInstanceProc<CItemImage>(hdr, data, result);
}
