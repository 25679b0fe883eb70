/*
 * Shows a grid of colour swatches and tracks which one is picked. The picker creates one child per
 * colour, tints a copy of a shared mask for each into its own image list, and hands the swatches
 * their images by message. A click comes back as a child notification whose child code is the
 * colour index; the picker stores it and tells its parent. A swatch is three message procedures
 * deep: its painting and scaling lie over a thin button layer, which lies over the standard
 * button. The shared art is made at class initialisation and closed at class shut-down.
 */
#include "Ui/Game/Controls/GmCtlColorPick.h"

#include <algorithm>
#include <vector>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/FrImgList.h"
#include "Engine/Gr/GrTexMod.h"
#include "Ui/Controls/UiCtlAnimSelection.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/UiArt.h"

namespace {

// The art is one row of four 32 by 32 cells, which is where 128 by 32 comes from.
constexpr uint32_t ART_SWATCH = 175123, ART_IMAGES = 4;
constexpr uint32_t IMAGE_FRAME = 0, IMAGE_FRAME_LIT = 2, IMAGE_MASK = 3;
constexpr Coord2u IMAGE_DIMS = {32, 32}, ART_DIMS = {128, 32};
constexpr uint32_t LIST_FORMAT = 0, LIST_OP = 7, LIST_LAYER_FLAGS = 18;
constexpr uint32_t SWATCH_STYLES = CTL_BTN_STYLE_CLICK_ON_DOWN | CTL_BTN_STYLE_NO_CHECK_BOX | CTL_BTN_STYLE_RADIO;
constexpr int32_t HIGHLIGHT_DEPTH = 2;

HFrameImageList s_art;

// What a swatch needs to paint. The handles are borrowed: the class owns art, the picker owns
// colors, and a swatch closes neither.
struct SwatchImages {
    HFrameImageList art, colors;
    bool blank;
};

class CColorPick : public CUiCtlInstance {
public:
    void OnCreate(void* data) override {
        ASSERTMSG(data, "msg.createParam");
        // The create message holds a pointer to the parameter, hence the two dereferences.
        const auto& param = **static_cast<const GmCtlColorPickParam* const*>(data);
        m_colorCount = param.colorCount;
        m_paletteKind = param.paletteKind;
        m_blankFirst = param.blankFirst != 0;
        // The grid maths divides by the row count, so zero rows becomes one.
        m_rows = std::max(param.rowCount, 1u);
        m_images = FrameImageListCreate(LIST_FORMAT, LIST_OP, LIST_LAYER_FLAGS, IMAGE_DIMS);
        // Swatch i has child code i but draws with the index allocated here, while BuildImages
        // stores image i under the loop index. The two agree as long as the list hands out 0, 1, 2
        // and so on in order.
        for (uint32_t i = 0; i < m_colorCount; ++i) {
            const uint32_t index = FrameImageListAllocIndex(m_images);
            FrameCreate(m_frameId, 0, static_cast<int32_t>(i), GmCtlColorSwatchProc,
                        reinterpret_cast<void*>(uintptr_t{index}), nullptr);
        }
        // This has to follow the loop, because BuildImages addresses the swatches by child code.
        BuildImages(param.colors, param.selection);
    }

    void OnDestroy() override {
        HandleCloseSafe(m_images);
        m_images = nullptr;
    }

    // Reads m_colorCount entries from colors and keeps no pointer to them. It runs at creation and
    // again for each new set of colours; a selection of GM_CTL_COLOR_NONE matches no swatch, so
    // nothing ends up checked.
    void BuildImages(const uint32_t* colors, uint32_t selection) {
        Coord2f texDims{}, texPos{};
        // Without the shared art there is no mask: the tinting is skipped, but the swatches still
        // get their message and their check mark.
        HGrTexture mask = s_art ? FrameImageListCreateImageTexture(s_art, IMAGE_MASK, &texDims, &texPos) : nullptr;
        // The old check mark goes first, so that a changed selection does not leave two swatches
        // checked.
        if (m_selection != GM_CTL_COLOR_NONE)
            FrameSendMsg(Swatch(m_selection), CTL_BTN_MSG_SET_CHECKED, nullptr, nullptr);
        for (uint32_t i = 0; i < m_colorCount; ++i) {
            if (mask) {
                float tint[5];
                if (m_paletteKind)
                    ConstColorGetGuildColor(colors[i], tint);
                else
                    ConstItemColorDecode(colors[i], ITEM_COLOR_FLAG_DYE, 0, tint);
                // The adjustment changes the texture it is given, so each colour works on its own
                // clone and the mask stays untinted for the next one.
                HGrTexture image = GrTextureClone(mask);
                GrTextureAdjust(image, tint[0], tint[1], tint[2], tint[3], tint[4]);
                FrameImageListSetImage(m_images, i, image, Coord2u{0, 0}, 0, 0);
                HandleClose(image);
            }
            // This lives on the stack for one pass of the loop; the swatch procedure copies the
            // struct while handling the message.
            const SwatchImages images{s_art, m_images, m_blankFirst && i == 0};
            FrameSendMsg(Swatch(i), GM_CTL_COLOR_SWATCH_MSG_SET_IMAGES, const_cast<SwatchImages*>(&images), nullptr);
            if (i == selection)
                FrameSendMsg(Swatch(i), CTL_BTN_MSG_SET_CHECKED, reinterpret_cast<void*>(1), nullptr);
        }
        m_selection = selection;
        HandleCloseSafe(mask);
    }

    // Picks a swatch from code. The index must name an existing swatch, so GM_CTL_COLOR_NONE is
    // refused here; clearing the selection goes through BuildImages.
    void Select(uint32_t index) {
        ASSERTMSG(index < m_colorCount, "colorIndex < m_colorCount");
        FrameSendMsg(Swatch(index), CTL_BTN_MSG_CLICK, nullptr, nullptr);
        m_selection = index;
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        // Child codes double as colour indices, so a click with a code outside 0 to m_colorCount -
        // 1 is no pick.
        if (n.notifyId != CTL_BTN_NOTIFY_CLICKED || n.childCode < 0 ||
            static_cast<uint32_t>(n.childCode) >= m_colorCount)
            return;
        // Stored before the parent is told, so a parent that asks for the selection while handling
        // the notification gets the new index.
        m_selection = static_cast<uint32_t>(n.childCode);
        FrameNotifyParent(m_frameId, GM_CTL_COLOR_NOTIFY_PICKED, reinterpret_cast<void*>(uintptr_t{m_selection}),
                          nullptr);
    }

    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        const Coord2f size{layout.width, layout.height};
        // Written as a negated comparison so that NaN is turned away as well. A count of zero
        // would give zero columns and a division by zero in the grid maths.
        if (!(size.x > 0) || !(size.y > 0) || !m_colorCount)
            return;
        const float side = GmCtlColorSide(size, m_colorCount, m_rows);
        for (uint32_t i = 0; i < m_colorCount; ++i)
            FrameSetRect(Swatch(i), GmCtlColorCell(size, m_colorCount, m_rows, i), Coord2f{side, side});
    }

    FrameId Swatch(uint32_t i) const { return FrameGetChild(m_frameId, static_cast<int32_t>(i)); }

    uint32_t m_selection = GM_CTL_COLOR_NONE, m_colorCount = 0, m_paletteKind = 0, m_rows = 1;
    bool m_blankFirst = false;
    HFrameImageList m_images = nullptr;
};

// Both swatch classes: the radio-like styles, over base with no create parameter of its own.
void SwatchClass(void* data, FrameProc base) {
    // Adds the swatch styles to those already given and names the next procedure down. The base
    // gets a null create parameter because the swatch's own is an image index, which means nothing
    // to a button.
    const auto& create = *static_cast<FrameClassCreateMsg*>(data);
    *create.styles |= SWATCH_STYLES;
    *create.baseProc = base;
    *create.baseCreateParam = nullptr;
}

// One swatch. OnPaint decides whether it is lit and sets the scale to aim for; OnUpdate moves the
// actual scale there over the following frames.
class CColorSwatch : public CUiCtlInstance {
public:
    void OnCreate(void* data) override {
        // The parameter is the image index itself packed into a pointer, as the picker's OnCreate
        // packed it, and must not be dereferenced.
        m_index = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(*static_cast<void* const*>(data)));
        const FrameId highlight = FrameCreate(m_frameId, 0, 0, UiCtlAnimSelectionProc, nullptr, nullptr);
        FrameShow(highlight, 0);
        FrameSetDepth(highlight, HIGHLIGHT_DEPTH);
        // OnLayout stretches the highlight over the whole swatch, so its mouse flags are cleared
        // to leave the pointer to the button.
        FrameSetMouseFlags(highlight, 0, 0xFFFFFFFF);
        FrameRegisterBroadcast(m_frameId, FRAME_MSG_UPDATE);
    }

    void OnDestroy() override { FrameUnregisterBroadcast(m_frameId, FRAME_MSG_UPDATE); }

    // Invalidating on each update also keeps hover and focus current, since they are read in
    // OnPaint.
    void OnUpdate(void* data) override {
        GmCtlColorSmooth(m_target, static_cast<const FrameUpdateMsg*>(data)->smoothed, &m_scale, &m_velocity);
        FrameInvalidate(m_frameId);
    }

    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        FrameSetRect(FrameGetChild(m_frameId, 0), Coord2f{0, 0}, Coord2f{layout.width, layout.height});
    }

    void OnPaint(void* data) override {
        const auto& paint = *static_cast<const FramePaintMsg*>(data);
        if (!(paint.layerMask & 1))
            return;
        uintptr_t checked = 0, pushed = 0;
        FrameSendMsg(m_frameId, CTL_BTN_MSG_GET_CHECKED, nullptr, &checked);
        FrameSendMsg(m_frameId, CTL_BTN_MSG_GET_PUSHED, nullptr, &pushed);
        const FrameId highlight = FrameGetChild(m_frameId, 0);
        FrameShow(highlight, checked || pushed);
        // A checked or pushed swatch is lit outright; otherwise hover or focus lights it once the
        // highlight is hidden.
        const bool lit = checked || pushed ||
                         (!FrameIsShown(highlight) && (FrameIsHovered(m_frameId) || FrameHasFocus(m_frameId)));
        m_target = lit ? GM_CTL_COLOR_SCALE_LIT : GM_CTL_COLOR_SCALE_REST;
        FrameSetDepth(m_frameId, lit ? 1 : 0);
        if (!m_images.art)
            return;
        const float cx = paint.width / 2, cy = paint.height / 2;
        // The image scales about the centre: at width 40 and scale 0.85 the half width is 17, so
        // it spans 3 to 37.
        const float hw = paint.width * m_scale / 2, hh = paint.height * m_scale / 2;
        const FrameRect rect{cx - hw, cy - hh, cx + hw, cy + hh};
        FrameAddContentImage(m_frameId, rect, m_images.art, lit ? IMAGE_FRAME_LIT : IMAGE_FRAME, 1, nullptr);
        if (!m_images.blank)
            FrameAddContentImage(m_frameId, rect, m_images.colors, m_index, 0, nullptr);
    }

    uint32_t m_index = 0;
    SwatchImages m_images{};
    float m_scale = GM_CTL_COLOR_SCALE_REST, m_target = GM_CTL_COLOR_SCALE_REST, m_velocity = 0;
};

}  // namespace

// Uses the reciprocal of a cubic series for exp(-x), which stays between 0 and 1 for any dt from
// zero up, so long frames do not overshoot wildly. A dt of zero changes nothing. From 0.85 at rest
// towards 1 with dt 0.075: x is 2, e about 0.158, d -0.15 and t -0.3, giving a scale of about
// 0.929.
void GmCtlColorSmooth(float target, float dt, float* current, float* velocity) {
    const float omega = 2 / GM_CTL_COLOR_SMOOTH_SECONDS;
    const float x = omega * dt;
    const float e = 1 / (1 + x + x * x / 2 + x * x * x / 6);
    const float d = *current - target;
    const float t = (*velocity + omega * d) * dt;
    *current = target + e * (d + t);
    *velocity = e * (*velocity - omega * t);
}

// Columns round up so that a part-filled row still fits, and the smaller quotient keeps swatches
// square. Ten colours in two rows make five columns; an area of 200 by 60 gives min(40, 30) = 30.
// Both count and rows must be at least one.
float GmCtlColorSide(Coord2f size, uint32_t count, uint32_t rows) {
    const uint32_t columns = (count + rows - 1) / rows;
    return std::min(size.x / static_cast<float>(columns), size.y / static_cast<float>(rows));
}

// Fills rows from the top, while y grows upwards. In that same 200 by 60 area, index 7 is column 2
// of row 1, so its corner is x = 60, y = 60 - 30 - 30 = 0.
Coord2f GmCtlColorCell(Coord2f size, uint32_t count, uint32_t rows, uint32_t index) {
    const uint32_t columns = (count + rows - 1) / rows;
    const float side = GmCtlColorSide(size, count, rows);
    return Coord2f{static_cast<float>(index % columns) * side,
                   size.y - side - static_cast<float>(index / columns) * side};
}

uintptr_t GmCtlColorPickProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_INIT:
            s_art = FrameImageListCreateFromArt(LIST_FORMAT, LIST_OP, LIST_LAYER_FLAGS, IMAGE_DIMS, ART_DIMS,
                                                UiArtName(ART_SWATCH), ART_IMAGES);
            return 0;
        case FRAME_MSG_CLASS_SHUTDOWN:
            HandleCloseSafe(s_art);
            s_art = nullptr;
            return 0;
        case GM_CTL_COLOR_MSG_GET_SELECTION:
            *static_cast<uintptr_t*>(result) = UiCtlInstanceGet<CColorPick>(hdr)->m_selection;
            return 0;
        case GM_CTL_COLOR_MSG_SET_SELECTION:
            UiCtlInstanceGet<CColorPick>(hdr)->Select(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)));
            return 0;
        case GM_CTL_COLOR_MSG_SET_COLORS: {
            ASSERTMSG(data, "data");
            // The set carries no count: its array must hold as many colours as the picker was
            // created with.
            const auto& set = *static_cast<const GmCtlColorSet*>(data);
            UiCtlInstanceGet<CColorPick>(hdr)->BuildImages(set.colors, set.selection);
            return 0;
        }
        default: break;
    }
    return UiCtlInstanceProc<CColorPick>(hdr, data, result);
}

uintptr_t GmCtlColorSwatchProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: SwatchClass(data, GmCtlColorSwatchButtonProc); return 0;
        case GM_CTL_COLOR_SWATCH_MSG_SET_IMAGES:
            UiCtlInstanceGet<CColorSwatch>(hdr)->m_images = *static_cast<const SwatchImages*>(data);
            FrameInvalidate(hdr->frameId);
            return 0;
        default: break;
    }
    return UiCtlInstanceProc<CColorSwatch>(hdr, data, result);
}

// Sits between the swatch and the standard button to suppress the button's own look while leaving
// its click and check handling to the base.
uintptr_t GmCtlColorSwatchButtonProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: SwatchClass(data, CtlBtnProc); return 0;
        // Answered here with a null model instead of being passed down, so the base button adds no
        // element of its own.
        case FRAME_MSG_ADD_ELEMENT:
            if (auto* add = static_cast<FrameAddElementMsg*>(data); add->outModel)
                *add->outModel = nullptr;
            return 0;
        case FRAME_MSG_GET_INSETS: return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
