#include <algorithm>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Random.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrImgList.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTexFile.h"
#include "Engine/Gr/GrTexMod.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/Vendor/VnGuildTabard.h"
#include "Ui/UiArt.h"

namespace {

constexpr uint32_t VIEW_STYLES = 0xa000;
constexpr uint32_t SCROLL_TIMER = 0;
constexpr float SCROLL_WAIT = 0.1f;
// The cells' layers: the frame on top, the selection, the ground underneath.
constexpr uint32_t LAYOUT_ART = 61201, LAYOUT_FRAME = 0, LAYOUT_SELECTED = 1, LAYOUT_GROUND = 2, LAYOUT_IMAGES = 3;
constexpr uint32_t IMAGE_FORMAT = 2, IMAGE_TEXTURE_OP = 7, IMAGE_LAYER_FLAGS = 18;
// The emblem's layer takes no texture transform (the material is given none: with the
// transform bit its coordinates came out empty and no emblem showed).
constexpr uint32_t EMBLEM_TEXTURE_FLAGS = 0x50, EMBLEM_OP = 7, EMBLEM_LAYER_FLAGS = 0x12;
constexpr uint32_t EMBLEM_MATERIAL_FLAGS = 0x20003e0;
// The emblems show in the palette's lightest white.
constexpr ConstGuildColor EMBLEM_TINT{15, 15};
constexpr uint32_t LAYER_GROUND = 0, LAYER_EMBLEM = 1, LAYER_SELECTED = 2, LAYER_FRAME = 3;

HFrameImageList s_layoutImages;

// ---- One emblem ----

class CEmblemItem : public CUiCtlInstance {
public:
    uint32_t m_emblem = 0;
    bool m_selected = false;
    HGrMaterial m_material = nullptr;

    void OnCreate(void* data) override { m_emblem = FrameWordOf(*static_cast<void* const*>(data)); }
    void OnDestroy() override { HandleCloseSafe(m_material); }

    // The emblem's picture is made when the item is first drawn, not for all of them at once.
    void MakeMaterial() {
        const uint32_t fileId = ConstGuildGetEmblemFileId(m_emblem);
        ASSERTMSG(fileId, "fileId");
        HGrTexture texture = GrTextureCreateFromFile(UiArtName(fileId), EMBLEM_TEXTURE_FLAGS);
        float tint[5];
        ConstColorGetGuildColor(ConstColorPackGuild(EMBLEM_TINT), tint);
        GrTextureAdjust(texture, tint[0], tint[1], tint[2], tint[3], tint[4]);
        const uint32_t op = EMBLEM_OP, flags = EMBLEM_LAYER_FLAGS;
        m_material = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, EMBLEM_MATERIAL_FLAGS, 0);
        HandleClose(texture);
    }

    void OnPaint(void* data) override {
        const auto& paint = *static_cast<const FramePaintMsg*>(data);
        if (s_layoutImages && (paint.layerMask & (1u << LAYER_GROUND)))
            FrameAddContentImage(m_frameId, paint.inner, s_layoutImages, LAYOUT_GROUND, LAYER_GROUND, nullptr);
        if (paint.layerMask & (1u << LAYER_EMBLEM)) {
            if (!m_material)
                MakeMaterial();
            if (m_material)
                FrameAddContentMaterial(m_frameId, paint.inner, m_material, Coord2f{1, -1}, Coord2f{0, 1},
                                        LAYER_EMBLEM, nullptr);
        }
        if (s_layoutImages && m_selected && (paint.layerMask & (1u << LAYER_SELECTED)))
            FrameAddContentImage(m_frameId, paint.inner, s_layoutImages, LAYOUT_SELECTED, LAYER_SELECTED, nullptr);
        if (s_layoutImages && (paint.layerMask & (1u << LAYER_FRAME)))
            FrameAddContentImage(m_frameId, paint.inner, s_layoutImages, LAYOUT_FRAME, LAYER_FRAME, nullptr);
    }

    void Select(bool selected) {
        if (selected == m_selected)
            return;
        m_selected = selected;
        FrameInvalidate(m_frameId);
    }

    void OnMouseDown(void*) override {
        FrameNotifyParent(m_frameId, VN_TABARD_EMBLEM_ITEM_NOTIFY_CLICKED, FrameWord(m_emblem), nullptr);
    }
    void OnMeasure(void* data) override {
        *static_cast<const FrameMeasureMsg*>(data)->size = Coord2f{VN_TABARD_EMBLEM_SIDE, VN_TABARD_EMBLEM_SIDE};
    }
};

// ---- The view's page: every selectable emblem, half of them in the top row ----

class CEmblemPage : public CUiCtlInstance {
public:
    void OnCreate(void*) override {
        for (uint32_t emblem = 0; emblem < ConstGuildGetValidEmblemCount(); ++emblem)
            FrameCreate(m_frameId, 0, static_cast<int32_t>(emblem), VnGuildTabardEmblemItemProc, FrameWord(emblem),
                        nullptr);
    }
    static uint32_t TopRow() { return ConstGuildGetValidEmblemCount() / 2; }
    static uint32_t Columns() { return ConstGuildGetValidEmblemCount() - TopRow(); }
    // An emblem's cell: the top row first, left to right, then the bottom row.
    static Coord2f Cell(uint32_t emblem) {
        const bool top = emblem < TopRow();
        const uint32_t column = top ? emblem : emblem - TopRow();
        return Coord2f{column * VN_TABARD_EMBLEM_SIDE, top ? VN_TABARD_EMBLEM_SIDE : 0.0f};
    }
    void OnLayout(void*) override {
        for (uint32_t emblem = 0; emblem < ConstGuildGetValidEmblemCount(); ++emblem)
            FrameSetRect(FrameGetChild(m_frameId, static_cast<int32_t>(emblem)), Cell(emblem),
                         Coord2f{VN_TABARD_EMBLEM_SIDE, VN_TABARD_EMBLEM_SIDE});
    }
    void OnMeasure(void* data) override {
        *static_cast<const FrameMeasureMsg*>(data)->size =
            Coord2f{Columns() * VN_TABARD_EMBLEM_SIDE, 2 * VN_TABARD_EMBLEM_SIDE};
    }
    // The items' clicks go on to the view, which hands them to the picker.
    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        if (n.notifyId == VN_TABARD_EMBLEM_ITEM_NOTIFY_CLICKED)
            FrameNotifyParent(m_frameId, VN_TABARD_EMBLEM_ITEM_NOTIFY_CLICKED, n.data, nullptr);
    }
};

uintptr_t EmblemPageProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc;
        return 0;
    }
    return UiCtlInstanceProc<CEmblemPage>(hdr, data, result);
}

// ---- The picker ----

class CVnGuildTabardEmblem : public CUiCtlInstance {
public:
    uint32_t m_selected = 0;

    FrameId View() const { return FrameGetChild(m_frameId, VN_TABARD_EMBLEM_CHILD_VIEW); }
    FrameId Item(uint32_t emblem) const {
        const FrameId page = CtlViewGetPage(View());
        return page ? FrameGetChild(page, static_cast<int32_t>(emblem)) : 0;
    }

    void OnCreate(void* data) override {
        CtlViewPageDesc page{0, EmblemPageProc, nullptr};
        FrameCreate(m_frameId, VIEW_STYLES, VN_TABARD_EMBLEM_CHILD_VIEW, UiCtlViewProc, &page, u"Emblems");
        FrameApplyForm(m_frameId, u"VnGuildTabardEmblem");
        if (const auto* current = *static_cast<const uint32_t* const*>(data))
            m_selected = Clamp(current[VN_TABARD_WORD_EMBLEM]);
        FrameSendMsg(Item(m_selected), VN_TABARD_EMBLEM_ITEM_MSG_SELECT, FrameWord(1), nullptr);
        FrameSetTimer(m_frameId, SCROLL_TIMER, SCROLL_WAIT);
    }

    // A server emblem beyond the selectable ones is held to the last of them.
    static uint32_t Clamp(uint32_t emblem) { return std::min(emblem, ConstGuildGetValidEmblemCount() - 1); }

    void Select(uint32_t emblem) {
        ASSERTMSG(emblem < ConstGuildGetValidEmblemCount(), "index < ConstGuildGetValidEmblemCount()");
        FrameSendMsg(Item(m_selected), VN_TABARD_EMBLEM_ITEM_MSG_SELECT, FrameWord(0), nullptr);
        m_selected = emblem;
        FrameSendMsg(Item(m_selected), VN_TABARD_EMBLEM_ITEM_MSG_SELECT, FrameWord(1), nullptr);
    }
    // The selected emblem's cell starts at the view's left edge.
    void ScrollToSelected() {
        CtlViewSetScrollPosH(View(), static_cast<int32_t>(CEmblemPage::Cell(m_selected).x));
    }

    void OnTimer(void*) override {
        FrameRect rect{};
        FrameGetOuterRect(View(), &rect);
        // Until the view is laid out it has no extent to scroll in.
        if (rect.x1 <= rect.x0) {
            FrameSetTimer(m_frameId, SCROLL_TIMER, SCROLL_WAIT);
            return;
        }
        ScrollToSelected();
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        if (n.childCode != VN_TABARD_EMBLEM_CHILD_VIEW || n.notifyId != VN_TABARD_EMBLEM_ITEM_NOTIFY_CLICKED)
            return;
        Select(FrameWordOf(n.data));
        FrameNotifyParent(m_frameId, VN_TABARD_PICKER_NOTIFY_CHANGED, nullptr, nullptr);
    }

    // Another emblem than the current one, unless only one exists.
    void Randomize() {
        const uint32_t count = ConstGuildGetValidEmblemCount();
        uint32_t emblem = RandNext() % count;
        if (emblem == m_selected)
            emblem = (emblem + 1) % count;
        if (emblem == m_selected)
            return;
        Select(emblem);
        ScrollToSelected();
    }
    void Write(VnTabard* tabard) const {
        ASSERTMSG(tabard, "tabard");
        tabard->word[VN_TABARD_WORD_EMBLEM] = m_selected;
    }
    void Read(const VnTabard* tabard) {
        ASSERTMSG(tabard, "tabard");
        Select(Clamp(tabard->word[VN_TABARD_WORD_EMBLEM]));
        ScrollToSelected();
    }

    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        FrameSetRect(View(), Coord2f{0, 0}, Coord2f{layout.width, layout.height});
    }
};

}  // namespace

uintptr_t VnGuildTabardEmblemItemProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        case FRAME_MSG_CLASS_INIT:
            s_layoutImages = FrameImageListCreateFromArt(IMAGE_FORMAT, IMAGE_TEXTURE_OP, IMAGE_LAYER_FLAGS,
                                                         Coord2u{64, 64}, Coord2u{256, 64}, UiArtName(LAYOUT_ART),
                                                         LAYOUT_IMAGES);
            return 0;
        case FRAME_MSG_CLASS_SHUTDOWN:
            HandleCloseSafe(s_layoutImages);
            s_layoutImages = nullptr;
            return 0;
        case VN_TABARD_EMBLEM_ITEM_MSG_SELECT:
            UiCtlInstanceGet<CEmblemItem>(hdr)->Select(FrameWordOf(data) != 0);
            return 0;
        case VN_TABARD_EMBLEM_ITEM_MSG_IS_SELECTED:
            if (result)
                *static_cast<uintptr_t*>(result) = UiCtlInstanceGet<CEmblemItem>(hdr)->m_selected;
            return 0;
        default: break;
    }
    return UiCtlInstanceProc<CEmblemItem>(hdr, data, result);
}

uintptr_t VnGuildTabardEmblemProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        case VN_TABARD_PICKER_MSG_RANDOMIZE: UiCtlInstanceGet<CVnGuildTabardEmblem>(hdr)->Randomize(); return 0;
        case VN_TABARD_PICKER_MSG_WRITE:
            UiCtlInstanceGet<CVnGuildTabardEmblem>(hdr)->Write(static_cast<VnTabard*>(data));
            return 0;
        case VN_TABARD_PICKER_MSG_READ:
            UiCtlInstanceGet<CVnGuildTabardEmblem>(hdr)->Read(static_cast<const VnTabard*>(data));
            return 0;
        default: break;
    }
    return UiCtlInstanceProc<CVnGuildTabardEmblem>(hdr, data, result);
}
