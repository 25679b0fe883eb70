/*
 * Runs a bar of skill slots: it creates them, arranges them in a grid and passes them the agent
 * and the mode, which is a screen edge and a type. A move of the bar may change the edge; SetMode
 * then tells the slots and has the bar repainted with the art for that edge. Measuring and layout
 * both take the grid from GmSkBarComputeLayout, which picks the shape closest to the bar's
 * proportions. While a gamepad is active, two extra children show modifier key glyphs over slots 0
 * and 4; UpdateGlyphs makes and removes them, on the broadcast and at each paint.
 */
#include "Ui/Game/GmSkBar.h"

#include "Base/Os/Assert.h"
#include "Char/Cli/ChCliSkill.h"
#include "Engine/Frame/FrImgList.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Mission/Cli/MsCliApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Game/GmSkSlot.h"
#include "Ui/UiArt.h"
#include "Ui/UiInput.h"

#include <algorithm>
#include <cmath>

namespace {

// The style bits a slot inherits from the bar. Bar and slot styles share these bit values; the
// bar's other bits are held back.
constexpr uint32_t SLOT_STYLE_MASK = SKILL_SLOT_STYLE_ALWAYS_TIP | SKILL_SLOT_STYLE_DECK_BUILDER_BUTTON |
                                     SKILL_SLOT_STYLE_USE;
constexpr Coord2f ART_DIMS = {64, 64};
constexpr uint32_t ART_OP = 7, ART_FLAGS = 0, GLYPH_BACKGROUND_ART = 0x105DAC3;
constexpr float GLYPH_MAX = 64;
constexpr FrameRect GLYPH_RECT = {-2, -2, 26, 26};

// The mode art by type (locked, unlocked), read from the archive by file id.
constexpr uint32_t ART_HORZ[SKILL_BAR_MODE_TYPES] = {0x10231AC, 0x10231AE};
constexpr uint32_t ART_VERT[SKILL_BAR_MODE_TYPES] = {0x10231AD, 0x10231AF};

// Per edge: the insets by which the art grows beyond the bar (left, top, right, bottom) and
// the mirror bits (1 left/right, 2 top/bottom).
struct EdgeArt {
    // Picks between ART_VERT and ART_HORZ.
    bool vertical;
    float inset[4];
    uint32_t mirror;
};
// Indexed by edge, so the order must follow the SKILL_BAR_MODE_EDGE values. Opposite edges share a
// picture: row three is row two mirrored left/right, row four is row one mirrored top/bottom, each
// with its insets of 11 and 7 exchanged.
constexpr EdgeArt EDGE_ART[SKILL_BAR_MODE_EDGES] = {
    {false, {16, 11, 16, 7}, 0},
    {true, {11, 16, 7, 16}, 0},
    {true, {7, 16, 11, 16}, 1},
    {false, {16, 7, 16, 11}, 2},
};

FrameId Slot(FrameId bar, uint32_t i) {
    return FrameGetChild(bar, static_cast<int32_t>(i));
}

class CSkillBar : public CUiCtlInstance {
public:
    void OnCreate(void* /*data*/) override {
        // Testing against all bits returns the whole style word.
        const uint32_t styles = FrameTestStyles(m_frameId, ~0u);
        const uint32_t slotStyles = styles & SLOT_STYLE_MASK;
        // A slot's index serves as both its child code and its create parameter; Slot relies on
        // the former.
        for (uint32_t i = 0; i < CHAR_SKILL_HOTKEYS; ++i)
            FrameCreate(m_frameId, slotStyles, static_cast<int32_t>(i), GmSkSlotProc,
                        reinterpret_cast<void*>(uintptr_t{i}), nullptr);
        // Must come after the slots are created, since SetMode sends to them. The edge is
        // provisional until OnPosition reports where the bar stands; the type is kept from here
        // on.
        SetMode(SKILL_BAR_MODE_EDGE_TOP, MissionCliGetMap() == MISSION_MAP_OUTPOST ? SKILL_BAR_MODE_TYPE_UNLOCKED
                                                                                   : SKILL_BAR_MODE_TYPE_LOCKED);
        FrameRegisterBroadcast(m_frameId, FRAME_MSG_GAMEPAD_ACTIVE);
    }

    void SetMode(uint32_t edge, uint32_t type) {
        // The fields start out of range, so the first call from OnCreate gets past this test.
        if (edge == m_modeEdge && type == m_modeType)
            return;
        m_modeEdge = edge;
        m_modeType = type;
        GmSkSlotMode mode{edge, type};
        for (uint32_t i = 0; i < CHAR_SKILL_HOTKEYS; ++i)
            FrameSendMsg(Slot(m_frameId, i), GM_SKILL_SLOT_MSG_SET_MODE, &mode, nullptr);
        FrameInvalidate(m_frameId);
    }

    void SetAgent(uint32_t agent) {
        // The agent starts at 0, so setting 0 on a new bar sends nothing.
        if (agent == m_agentId)
            return;
        m_agentId = agent;
        for (uint32_t i = 0; i < CHAR_SKILL_HOTKEYS; ++i)
            FrameSendMsg(Slot(m_frameId, i), GM_SKILL_SLOT_MSG_SET_AGENT, reinterpret_cast<void*>(uintptr_t{agent}),
                         nullptr);
    }

    // Compares the wanted state with the children that exist, so repeated calls with the same
    // state change nothing. New glyphs have no rectangle until OnLayout runs, hence the layout
    // request.
    void UpdateGlyphs(bool active) {
        bool created = false;
        for (int32_t code : {GM_SKILL_BAR_CHILD_GLYPH_1, GM_SKILL_BAR_CHILD_GLYPH_2}) {
            const FrameId glyph = FrameGetChild(m_frameId, code);
            if (active && !glyph) {
                // The code less 8 is the modifier group, which the glyph's procedure keeps and
                // looks up when it paints.
                const FrameId made = FrameCreate(m_frameId, 0, code, GmSkBarGlyphProc,
                                                 reinterpret_cast<void*>(uintptr_t(code - 8)), nullptr);
                FrameSetDepth(made, 1);
                FrameSetMouseFlags(made, 0, ~0u);
                created = true;
            } else if (!active && glyph) {
                FrameDestroy(glyph);
            }
        }
        if (created)
            FrameInvalidateLayout(m_frameId);
    }

    void OnPaint(void* data) override {
        const auto& paint = *static_cast<const FramePaintMsg*>(data);
        if ((paint.layerMask & 1) && FrameTestStyles(m_frameId, SKILL_BAR_STYLE_BACKGROUND)) {
            ASSERTMSG(m_modeEdge < SKILL_BAR_MODE_EDGES, "m_modeEdge < SKILL_BAR_MODE_EDGES");
            ASSERTMSG(m_modeType < SKILL_BAR_MODE_TYPES, "m_modeType < SKILL_BAR_MODE_TYPES");
            // Example for the first row: an inner area of 0, 0 to 400, 50 grows to -16, -7 to 416,
            // 61.
            const EdgeArt& art = EDGE_ART[m_modeEdge];
            // Frame rectangles run bottom-up: the top inset grows y1, the bottom one y0.
            FrameRect rect{paint.inner.x0 - art.inset[0], paint.inner.y0 - art.inset[3], paint.inner.x1 + art.inset[2],
                           paint.inner.y1 + art.inset[1]};
            // Swapping two opposite coordinates turns the rectangle round, which mirrors the art.
            // It comes after the growth so that the insets still apply to their own sides.
            if (art.mirror & 1)
                std::swap(rect.x0, rect.x1);
            if (art.mirror & 2)
                std::swap(rect.y0, rect.y1);
            FrameAddContentNineGridThirds(m_frameId, rect,
                                          UiArtName((art.vertical ? ART_VERT : ART_HORZ)[m_modeType]), ART_DIMS,
                                          ART_OP, ART_FLAGS, 0, nullptr);
        }
        // Brings the glyphs in line with the gamepad state even if no broadcast has arrived.
        UpdateGlyphs(FrameIsGamepadActive());
    }

    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        GmSkBarLayout l;
        GmSkBarComputeLayout(layout.width, layout.height, FrameTestStyles(m_frameId, ~0u), FrameIsGamepadActive(), &l);
        // The layout only subtracts the gap from the room for icons; the positions below must add
        // the same gap back.
        const float gap = FrameIsGamepadActive() ? GM_SKILL_BAR_GAMEPAD_GAP : 0;
        // Slot 0 stands bottom left; rows go up.
        float x = 0, y = 0;
        for (uint32_t i = 0; i < CHAR_SKILL_HOTKEYS; ++i) {
            FrameSetRect(Slot(m_frameId, i), Coord2f{x, y}, Coord2f{l.iconSize, l.iconSize});
            // Slots 0 and 4 begin the two groups of four, so each carries its group's glyph.
            if (i == 0 || i == 4)
                if (const FrameId glyph = FrameGetChild(m_frameId, i == 0 ? GM_SKILL_BAR_CHILD_GLYPH_1
                                                                          : GM_SKILL_BAR_CHILD_GLYPH_2))
                    FrameSetRect(glyph, Coord2f{x, y}, Coord2f{l.iconSize, l.iconSize});
            x += l.iconSize;
            // With 4 columns, slots 0 to 3 fill the bottom row and slot 4 starts the next at x 0.
            if ((i + 1) % l.columns == 0) {
                x = 0;
                y += l.iconSize;
            }
            // The gap parts the two groups only in a single row or column, as in
            // GmSkBarComputeLayout. It follows the wrap, so in a column y has already moved past
            // slot 3.
            if (i == 3) {
                if (l.columns == 1)
                    y += gap;
                else if (l.rows == 1)
                    x += gap;
            }
        }
    }

    void OnMeasure(void* data) override {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
        GmSkBarLayout l;
        GmSkBarComputeLayout(measure.width, measure.height, FrameTestStyles(m_frameId, ~0u), FrameIsGamepadActive(), &l);
        *measure.size = Coord2f{static_cast<float>(l.columns) * l.iconSize, static_cast<float>(l.rows) * l.iconSize};
    }

    void OnPosition(void* data) override {
        const uint32_t edge = GmSkBarEdgeOf(*static_cast<const FramePositionMsg*>(data));
        if (edge != m_modeEdge)
            SetMode(edge, m_modeType);
    }

    uint32_t m_agentId = 0;
    // Out of range until SetMode runs, which OnPaint's assertions would catch.
    uint32_t m_modeEdge = SKILL_BAR_MODE_EDGES;
    uint32_t m_modeType = SKILL_BAR_MODE_TYPES;
};

}  // namespace

void GmSkBarComputeLayout(float width, float height, uint32_t styles, bool gamepad, GmSkBarLayout* out) {
    // Caught first because the ratio below divides by the height.
    if (height == 0) {
        *out = {8, 1, 0};
        return;
    }
    const float gap = gamepad ? GM_SKILL_BAR_GAMEPAD_GAP : 0;
    // Example without a gap: 400 by 60 gives min(60, 400 / 8) = 50.
    if (styles & SKILL_BAR_STYLE_SINGLE_ROW) {
        *out = {8, 1, std::min(height, (width - gap) / 8)};
        return;
    }
    // Eight square icons in c columns have 8 / c rows and so a ratio of c * c / 8: 1/8, 1/2, 2 or
    // 8 for 1, 2, 4 or 8 columns. A bar of 200 by 100 has ratio 2, hence 4 columns, 2 rows and
    // icons of 50. On a tie the fewer columns win: ratio 5 lies midway between 2 and 8 and gives
    // 4.
    const float ratio = width / height;
    uint32_t columns = 1;
    float best = std::fabs(ratio - 1.0f / 8);
    for (uint32_t c : {2u, 4u, 8u}) {
        const float distance = std::fabs(ratio - static_cast<float>(c * c) / 8);
        if (distance < best) {
            best = distance;
            columns = c;
        }
    }
    const uint32_t rows = 8 / columns;
    const float gapX = rows == 1 ? gap : 0, gapY = columns == 1 ? gap : 0;
    *out = {columns, rows,
            std::min((width - gapX) / static_cast<float>(columns), (height - gapY) / static_cast<float>(rows))};
}

// Compares the bar's centre with its parent's, y growing upwards. A square bar counts as wide, and
// an exact middle gives top or left. Example: y 20 and height 50 in a parent 600 high put the
// centre at 45, below 300, hence the bottom edge.
uint32_t GmSkBarEdgeOf(const FramePositionMsg& p) {
    if (p.width >= p.height)
        return p.y + p.height / 2 < p.parentHeight / 2 ? SKILL_BAR_MODE_EDGE_BOTTOM : SKILL_BAR_MODE_EDGE_TOP;
    return p.x + p.width / 2 > p.parentWidth / 2 ? SKILL_BAR_MODE_EDGE_RIGHT : SKILL_BAR_MODE_EDGE_LEFT;
}

uintptr_t GmSkBarProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        // Slots share one size, so slot 0 speaks for all. The result must have room for two
        // floats, width first.
        case GM_SKILL_BAR_MSG_GET_ICON_DIMS: {
            ASSERTMSG(result, "iconDims");
            Coord2f size{};
            FrameGetPlacement(Slot(hdr->frameId, 0), nullptr, &size, nullptr, nullptr);
            static_cast<float*>(result)[0] = size.x;
            static_cast<float*>(result)[1] = size.y;
            return 0;
        }
        case GM_SKILL_BAR_MSG_SET_AGENT:
            UiCtlInstanceGet<CSkillBar>(hdr)->SetAgent(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)));
            return 0;
        case FRAME_MSG_GAMEPAD_ACTIVE:
            // Without an instance in the frame's parameter there are no glyphs to update; the
            // message goes on to the base procedure either way.
            if (hdr->param && *hdr->param)
                UiCtlInstanceGet<CSkillBar>(hdr)->UpdateGlyphs(static_cast<const FrameGamepadActiveMsg*>(data)->active);
            return FrameCallBaseProc(hdr, data, result);
        default: break;
    }
    return UiCtlInstanceProc<CSkillBar>(hdr, data, result);
}

// Needs no instance: the frame's parameter holds the group number itself, stored at creation and
// read at paint.
uintptr_t GmSkBarGlyphProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CREATE) {
        *hdr->param = *static_cast<void* const*>(data);
    } else if (hdr->msgId == FRAME_MSG_PAINT) {
        const auto& paint = *static_cast<const FramePaintMsg*>(data);
        const float s = std::min(paint.width, GLYPH_MAX);
        if (paint.layerMask & 1)
            FrameAddContentArt(hdr->frameId, FrameRect{0, 0, s, s}, UiArtName(GLYPH_BACKGROUND_ART), ART_DIMS,
                               Coord2f{0, 0}, ART_DIMS, ART_OP, 0, 0, nullptr);
        if (paint.layerMask & 4) {
            const uint32_t group = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(*hdr->param));
            HFrameImageList list = nullptr;
            uint32_t glyph = 0;
            // When the key has no glyph, only the background shows.
            if (UiInputGetKeyGlyph(FrameGamepadGetModifierKey(group), &list, &glyph, nullptr, nullptr))
                FrameAddContentImage(hdr->frameId, GLYPH_RECT, list, glyph, 2, nullptr);
        }
    }
    return FrameCallBaseProc(hdr, data, result);
}
