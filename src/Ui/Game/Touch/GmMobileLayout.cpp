#include "Ui/Game/Touch/GmMobileHud.h"

#include "Ui/Game/GmEffect.h"
#include "Ui/Game/GmView.h"

namespace {

// The bands across the top: the level bar, then health and energy side by side, in a band
// 320 wide in the middle.
constexpr float BAND_WIDTH = 320, BAND_HEIGHT = 25, BAND_INSET_X = 5, BAND_INSET_Y = 4;
constexpr float LEVEL_WIDTH = 310, BAR_HEIGHT = 20, STAT_WIDTH = 155, ENERGY_X = 160;
constexpr float TARGET_HEIGHT = 32, SKILL_MONITOR_HEIGHT = 40, TOP_GAP = 5;
constexpr float ACTIONS_WIDTH = 384, ACTIONS_HEIGHT = 320;
constexpr float UPKEEP_WIDTH_ICONS = 4.1f, UPKEEP_PAD = 4;
constexpr float CHAT_HEIGHT = 256, COMPASS_HEIGHT = 176, MISSION_HEIGHT = 48, TRACKER_HEIGHT = 356;
constexpr float CORNER_SIDE = 72;
constexpr float PROXIMITY_WIDTH = 192, PROXIMITY_HEIGHT = 128, PROXIMITY_DX = 38.4f, PROXIMITY_DY = 96;
constexpr float JOYSTICK_SHARE = 0.3f, SWIPE_TOP_SHARE = 0.2f;
constexpr uint32_t ANCHOR_TOP_BAND = 289;   // full width, from the top, taking its height
constexpr uint32_t ANCHOR_RIGHT = 137;      // at the right and the top, taking its width
constexpr uint32_t ANCHOR_LEFT_LOW = 276;   // at the left and the bottom, taking its height
constexpr uint32_t ANCHOR_LOW_BAND = 304;   // full width, from the bottom, taking its height
constexpr uint32_t ANCHOR_LOW = 48;         // full width, at the bottom

class CLayout {
public:
    CLayout(FrameId view, Coord2f size) : m_view(view), m_height(size.y), m_margins{0, 0, size.x, size.y} {}

    // A rectangle measured from the top, given to the child in frame units (y up).
    void Put(int32_t code, float x, float top, float w, float h) const {
        if (const FrameId child = FrameGetChild(m_view, code))
            FrameSetRect(child, Coord2f{x, m_height - top - h}, Coord2f{w, h});
    }
    // A margin placement of a fixed height (and width, when given); returns the rectangle
    // from the top {x, top, w, h}.
    FrameMarginsParams Place(int32_t code, uint32_t flags, float height, float width = 0) {
        return PlaceIn(&m_margins, code, flags, height, width);
    }
    FrameMarginsParams PlaceIn(FrameRect* margins, int32_t code, uint32_t flags, float height, float width = 0) const {
        FrameMarginsParams params{};
        const FrameId child = FrameGetChild(m_view, code);
        if (!child)
            return params;
        params.inputMask = height > 0 ? uint32_t(FrameMarginsParams::INPUT_FIXED_HEIGHT) : 0u;
        params.height = height;
        if (width > 0) {
            params.inputMask |= FrameMarginsParams::INPUT_FIXED_WIDTH;
            params.width = width;
        }
        Coord2f occupied{};
        FrameMeasureInMargins(child, flags, margins, &occupied, &params);
        Put(code, params.x, params.y, params.resultWidth, params.resultHeight);
        return params;
    }
    void ShrinkTop(float amount) { FrameMarginsShrink(amount, FRAME_MARGINS_BOTTOM, &m_margins); }

private:
    FrameId m_view;
    float m_height;
    FrameRect m_margins;  // measured from the top: y0 is the top edge
};

}  // namespace

void GmViewLayoutMobile(FrameId view, Coord2f size) {
    const float w = size.x, h = size.y;
    CLayout layout(view, size);
    layout.Put(GM_VIEW_CHILD_JOYSTICK, 0, 0, JOYSTICK_SHARE * w, h);
    layout.Put(GM_VIEW_CHILD_SWIPE_ZONE, JOYSTICK_SHARE * w, SWIPE_TOP_SHARE * h, (1 - JOYSTICK_SHARE) * w,
               (1 - SWIPE_TOP_SHARE) * h);
    layout.Put(GM_VIEW_CHILD_PROXIMITY, w / 2 + PROXIMITY_DX, h / 2 - PROXIMITY_DY, PROXIMITY_WIDTH, PROXIMITY_HEIGHT);

    const float band = (w - BAND_WIDTH) / 2;
    layout.Put(GM_VIEW_CHILD_LEVEL_PROGRESS, band + BAND_INSET_X, BAND_INSET_Y, LEVEL_WIDTH, BAR_HEIGHT);
    layout.ShrinkTop(BAND_HEIGHT);
    layout.Put(GM_VIEW_CHILD_STAT_HEALTH, band + BAND_INSET_X, BAND_HEIGHT + BAND_INSET_Y, STAT_WIDTH, BAR_HEIGHT);
    layout.Put(GM_VIEW_CHILD_STAT_ENERGY, band + ENERGY_X, BAND_HEIGHT + BAND_INSET_Y, STAT_WIDTH, BAR_HEIGHT);
    layout.ShrinkTop(BAND_HEIGHT);

    layout.Place(GM_VIEW_CHILD_TARGET, ANCHOR_TOP_BAND, TARGET_HEIGHT);
    layout.ShrinkTop(TOP_GAP);
    layout.Place(GM_VIEW_CHILD_SKILL_MONITOR, ANCHOR_TOP_BAND, SKILL_MONITOR_HEIGHT);

    const FrameMarginsParams actions = layout.Place(GM_VIEW_CHILD_MOBILE_ACTIONS, ANCHOR_RIGHT, ACTIONS_HEIGHT,
                                                    ACTIONS_WIDTH);
    const float upkeepWidth = UPKEEP_WIDTH_ICONS * GM_EFFECT_ICON_SIZE;
    layout.Put(GM_VIEW_CHILD_SKILL_UPKEEP, actions.x + actions.resultWidth - upkeepWidth,
               actions.y + actions.resultHeight, upkeepWidth, 2 * GM_EFFECT_ICON_SIZE + UPKEEP_PAD);

    layout.Place(GM_VIEW_CHILD_CHAT, ANCHOR_TOP_BAND, CHAT_HEIGHT);
    layout.Place(GM_VIEW_CHILD_COMPASS, ANCHOR_LEFT_LOW, COMPASS_HEIGHT);
    layout.Place(GM_VIEW_CHILD_MISSION_PROGRESS, ANCHOR_LOW_BAND, MISSION_HEIGHT);
    layout.Place(GM_VIEW_CHILD_TASK_TRACKER, ANCHOR_LOW_BAND, TRACKER_HEIGHT);

    layout.Put(GM_VIEW_CHILD_MOBILE_BUTTON, 0, h - CORNER_SIDE, CORNER_SIDE, CORNER_SIDE);
    layout.Put(GM_VIEW_CHILD_MOBILE_CONTROL, w - CORNER_SIDE, h - CORNER_SIDE, CORNER_SIDE, CORNER_SIDE);

    // The effects stand in what is left between a quarter of the height at the top and the
    // corner buttons' row at the bottom, at its foot.
    FrameRect effects{0, h / 4, w, h - CORNER_SIDE};
    if (effects.y1 < effects.y0)
        effects.y1 = effects.y0;
    layout.PlaceIn(&effects, GM_VIEW_CHILD_EFFECTS, ANCHOR_LOW, 0);
}
