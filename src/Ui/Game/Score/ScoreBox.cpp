/*
 * A container frame holds one small box per mission score, and each box shows a caption, a value
 * or running timer, an icon and a short burst effect. Score broadcasts reach the container, which
 * uses the score index as the child code: it creates a missing box, passes the record on to an
 * existing one, or destroys the box on removal. Apply turns a record into child frames, and Stack
 * later measures and places whichever of them exist. The boxes share one icon image list that
 * lives from class init to class shutdown. The container's position on the screen decides how its
 * cells are arranged.
 */
#include "Ui/Game/Score/ScoreBox.h"

#include <algorithm>
#include <string>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrImgList.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTexMod.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Mission/Msn/MsnApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStacked.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/Game/Compass/CompassQuestEffect.h"
#include "Ui/Game/Observe/ObGameList.h"
#include "Ui/UiArt.h"

namespace {

constexpr uint32_t LIST_FORMAT = 2, LIST_TEXTURE_OP = 7, LIST_LAYER_FLAGS = 18, SOLID_MATERIAL_FLAGS = 0;
constexpr uint32_t TIMER_STYLES = 0x80300, VALUE_STYLES = 0x20300, CAPTION_STYLES = 0x4300, ICON_STYLES = 0x300;
constexpr uint32_t BURST_STYLES = 0x100, BOX_STYLES = 0x100;
constexpr uint32_t SMALL_STYLE = 8, VALUE_STYLE_10 = 10;
constexpr float TIMER_SECONDS = 0.5f, CAPTION_GAP = 4;
// Icon kinds stay below this bound; ScoreBoxIconShown also rules out a few values under it.
constexpr uint32_t ICON_NONE = 18;

// Shared by the boxes: made in the class init message of ScoreBoxProc and closed in its shutdown
// message. Icon draws no image while it is null.
HFrameImageList s_iconImageList;

// Reads back the coded text a text frame holds, so that a new text can be compared with it. A
// frame without text gives an empty string.
std::u16string Coded(FrameId text) {
    CTextWords coded;
    FrameSendMsg(text, CTL_TEXT_MSG_GET_CODED_TEXT, nullptr, &coded);
    return coded.Count() ? std::u16string(coded.Ptr()) : std::u16string();
}

bool Empty(const char16_t* text) {
    return !text || !*text;
}

// ---- One box ----

class CScoreBox : public CUiCtlStacked {
public:
    // The id FrameAddClass returned for the tip look, needed to remove it again. 0 means the box
    // is not framed.
    uint32_t m_tipClass = 0;
    uint32_t m_scoreId = 0;
    // The whole seconds last put into the timer text, so that a tick within the same second sends
    // nothing.
    uint32_t m_seconds = 0;

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    bool Framed() const { return m_tipClass != 0; }

    void OnCreate(void* data) override {
        FrameSetMouseFlags(m_frameId, 0, ~0u);
        // The create parameter is itself a pointer to the score message, so data points to that
        // pointer. The container passes the message it is handling.
        const auto* msg = *static_cast<const UiMsgMissionScore* const*>(data);
        ASSERTMSG(msg && msg->score, "record");
        // Set before Apply, which reads the timer's time by this id. The false keeps a new box
        // from bursting on its first value.
        m_scoreId = msg->index;
        Apply(*msg->score, false);
    }

    // Returns the existing child if there is one. The styles and the font style take effect just
    // when the text is first made, so a later change of font must be sent by the caller.
    FrameId Text(int32_t code, uint32_t styles, uint32_t style) {
        if (const FrameId made = Child(code))
            return made;
        const FrameId text = FrameCreate(m_frameId, styles, code, CtlTextProc, nullptr, nullptr);
        CtlSendMsgArg(text, CTL_TEXT_MSG_SET_FONT_STYLE, style);
        return text;
    }

    void ShowTime() {
        const uint32_t seconds = MissionCliScoreGetTime(m_scoreId) / 1000;
        if (seconds == m_seconds && Child(SCORE_BOX_CHILD_TIMER) && !Coded(Child(SCORE_BOX_CHILD_TIMER)).empty())
            return;
        m_seconds = seconds;
        FrameSendMsg(Child(SCORE_BOX_CHILD_TIMER), CTL_TEXT_MSG_SET_CODED_TEXT,
                     const_cast<char16_t*>(ConstTimeFormatHms(seconds)), nullptr);
    }

    void Icon(uint32_t kind, uint32_t tintColor) {
        // A kind without an icon removes the child, so that Stack leaves no room for it.
        if (!ScoreBoxIconShown(kind)) {
            if (const FrameId icon = Child(SCORE_BOX_CHILD_ICON))
                FrameDestroy(icon);
            return;
        }
        FrameId icon = Child(SCORE_BOX_CHILD_ICON);
        if (!icon)
            icon = FrameCreate(m_frameId, ICON_STYLES, SCORE_BOX_CHILD_ICON, CtlImgProc, nullptr, nullptr);
        if (!s_iconImageList)
            return;
        float tint[5];
        ConstColorGetTint(ObColorId(tintColor), tint);
        Coord2f dims{}, pos{};
        HGrTexture texture = FrameImageListCreateImageTexture(s_iconImageList, kind, &dims, &pos);
        if (!texture)
            return;
        // The colour id gives five tint values, which are applied to the icon's texture before the
        // material is built from it.
        GrTextureAdjust(texture, tint[0], tint[1], tint[2], tint[3], tint[4]);
        const uint32_t op = LIST_TEXTURE_OP, flags = LIST_LAYER_FLAGS;
        HGrMaterial material = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, SOLID_MATERIAL_FLAGS, 0);
        // Each handle is closed as soon as the next object has been made from it or given it: the
        // texture after the material, the material after the image.
        HandleClose(texture);
        CtlImgSetImage(icon, material, Coord2f{SCORE_BOX_ICON_SIZE, SCORE_BOX_ICON_SIZE}, Coord2f{1, 1}, Coord2f{0, 0});
        HandleCloseSafe(material);
    }

    // Takes over a whole record, and may be called again for the same box: each part is made,
    // updated or destroyed to match, so nothing of an earlier record lingers. burstAllowed is
    // false for the first record.
    void Apply(const MsnScoreRec& r, bool burstAllowed) {
        const uint32_t flags = static_cast<uint32_t>(r.flags);
        // The framed look.
        if ((flags & SCORE_BOX_FLAG_FRAMED) && !m_tipClass) {
            m_tipClass = FrameAddClass(m_frameId, UiCtlTipProc, 0);
            FrameInvalidateLayout(m_frameId);
        } else if (!(flags & SCORE_BOX_FLAG_FRAMED) && m_tipClass) {
            FrameRemoveClass(m_frameId, m_tipClass);
            m_tipClass = 0;
            FrameInvalidateLayout(m_frameId);
        }
        // The timer.
        FrameKillTimer(m_frameId, SCORE_BOX_TIMER);
        if (flags & SCORE_BOX_FLAG_TIMER) {
            m_seconds = 0;
            Text(SCORE_BOX_CHILD_TIMER, TIMER_STYLES, SMALL_STYLE);
            // The time is divided by 1000 and cut to whole seconds: 61500 gives 61.
            m_seconds = MissionCliScoreGetTime(m_scoreId) / 1000;
            FrameSendMsg(Child(SCORE_BOX_CHILD_TIMER), CTL_TEXT_MSG_SET_CODED_TEXT,
                         const_cast<char16_t*>(ConstTimeFormatHms(m_seconds)), nullptr);
            FrameSetTimer(m_frameId, SCORE_BOX_TIMER, TIMER_SECONDS);
        } else if (const FrameId timer = Child(SCORE_BOX_CHILD_TIMER)) {
            FrameDestroy(timer);
        }
        // The value text; a changed one bursts.
        if (Empty(r.text2)) {
            if (const FrameId value = Child(SCORE_BOX_CHILD_VALUE))
                FrameDestroy(value);
        } else {
            // Must be read before Text, which creates the child and would make it look as if it
            // had been there.
            const bool made = !Child(SCORE_BOX_CHILD_VALUE);
            const FrameId value = Text(SCORE_BOX_CHILD_VALUE, VALUE_STYLES, 0);
            // Compared before the new text is sent; afterwards the two would match and no change
            // would burst.
            const bool changed = made || Coded(value) != r.text2;
            FrameSendMsg(value, CTL_TEXT_MSG_SET_CODED_TEXT, const_cast<char16_t*>(r.text2), nullptr);
            // The colour message takes a pointer, so the colour is copied into a local that
            // outlives the call.
            const uint32_t color = r.value2;
            FrameSendMsg(value, CTL_TEXT_MSG_SET_COLOR, const_cast<uint32_t*>(&color), nullptr);
            CtlSendMsgArg(value, CTL_TEXT_MSG_SET_FONT_STYLE, (flags & SCORE_BOX_FLAG_STYLE_10) ? VALUE_STYLE_10 : 0);
            if (burstAllowed && changed) {
                // A burst still present from an earlier change is replaced, so that the child code
                // is free for the new one.
                if (const FrameId old = Child(SCORE_BOX_CHILD_BURST))
                    FrameDestroy(old);
                // Measured after the font style is set, so it follows the font now in use: a font
                // height of 20 gives a burst size of 40.
                float size = 2 * FrameGetFontHeight(value);
                const FrameId burst =
                    FrameCreate(m_frameId, BURST_STYLES, SCORE_BOX_CHILD_BURST, CompassQuestEffectProc, &size, nullptr);
                FrameSetDepth(burst, 1);
            }
        }
        // Runs for each record, as the icon's kind or tint may have changed while the texts did
        // not.
        Icon(r.value3, r.value4);
        // The caption.
        if (Empty(r.text1)) {
            if (const FrameId caption = Child(SCORE_BOX_CHILD_CAPTION))
                FrameDestroy(caption);
        } else {
            const FrameId caption = Text(SCORE_BOX_CHILD_CAPTION, CAPTION_STYLES, SMALL_STYLE);
            FrameSendMsg(caption, CTL_TEXT_MSG_SET_CODED_TEXT, const_cast<char16_t*>(r.text1), nullptr);
            const uint32_t color = r.value1;
            FrameSendMsg(caption, CTL_TEXT_MSG_SET_COLOR, const_cast<uint32_t*>(&color), nullptr);
        }
        FrameInvalidateLayout(m_frameId);
    }

    // The interval is half a second but the text follows whole seconds, so ticks that find the
    // same second leave it alone. The timer is set again at the end to keep ticking.
    void OnTimer(void* data) override {
        if (static_cast<const FrameTimerMsg*>(data)->timerId != SCORE_BOX_TIMER)
            return;
        const uint32_t seconds = MissionCliScoreGetTime(m_scoreId) / 1000;
        if (seconds != m_seconds) {
            m_seconds = seconds;
            FrameSendMsg(Child(SCORE_BOX_CHILD_TIMER), CTL_TEXT_MSG_SET_CODED_TEXT,
                         const_cast<char16_t*>(ConstTimeFormatHms(seconds)), nullptr);
        }
        FrameSetTimer(m_frameId, SCORE_BOX_TIMER, TIMER_SECONDS);
    }

    // The value, or else the timer.
    FrameId Value() const {
        const FrameId value = Child(SCORE_BOX_CHILD_VALUE);
        return value ? value : Child(SCORE_BOX_CHILD_TIMER);
    }

    // Serves two passes that must agree step by step: with measureOnly it adds up the height in
    // occupied and returns it, otherwise it places the children inside the shrinking margins. A
    // part added to one pass needs its counterpart in the other.
    float Stack(float width, float height, bool measureOnly) override {
        FrameRect margins{0, 0, width, height};
        Coord2f occupied{};
        if (const FrameId caption = Child(SCORE_BOX_CHILD_CAPTION)) {
            constexpr uint32_t TOP_ROW = FRAME_MARGINS_TOP | FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_CONSUME_HEIGHT;
            if (measureOnly)
                FrameMeasureInMargins(caption, TOP_ROW, &margins, &occupied, nullptr);
            else
                FramePlaceInMargins(caption, TOP_ROW, &margins, nullptr);
        }
        // The gap is taken whether or not there is a caption.
        if (measureOnly)
            FrameMarginsReserve(CAPTION_GAP, FRAME_MARGINS_TOP, &margins, &occupied);
        else
            FrameMarginsShrink(CAPTION_GAP, FRAME_MARGINS_TOP, &margins);
        const FrameId value = Value(), icon = Child(SCORE_BOX_CHILD_ICON), burst = Child(SCORE_BOX_CHILD_BURST);
        constexpr uint32_t CENTRED = FRAME_MARGINS_TOP | FRAME_MARGINS_CENTRE | FRAME_MARGINS_CONSUME_HEIGHT;
        FrameMarginsParams square{FrameMarginsParams::INPUT_FIXED_WIDTH | FrameMarginsParams::INPUT_FIXED_HEIGHT,
                                  SCORE_BOX_ICON_SIZE, SCORE_BOX_ICON_SIZE, 0, 0, 0, 0};
        // Without a value or timer the icon stands alone, centred; without an icon too, the height
        // is just the caption and gap.
        if (!value) {
            if (!icon)
                return occupied.y;
            if (measureOnly) {
                occupied.y += SCORE_BOX_ICON_SIZE;
                occupied.x = std::max(occupied.x, SCORE_BOX_ICON_SIZE);
            } else {
                FramePlaceInMargins(icon, CENTRED, &margins, &square);
            }
            return occupied.y;
        }
        // Only a framed box limits the value's width, to what the icon leaves over; otherwise 0 is
        // passed.
        const float room = Framed() ? width - (icon ? SCORE_BOX_ICON_SIZE : 0) : 0;
        Coord2f size{};
        FrameMeasure(&size, value, Coord2f{room, 0});
        if (measureOnly) {
            // Value and icon share a row, so the taller one counts for the height.
            occupied.y += icon ? std::max(size.y, SCORE_BOX_ICON_SIZE) : size.y;
            occupied.x = std::max(occupied.x, size.x + (icon ? SCORE_BOX_ICON_SIZE : 0));
            return occupied.y;
        }
        FrameMarginsParams fixed{FrameMarginsParams::INPUT_FIXED_WIDTH | FrameMarginsParams::INPUT_FIXED_HEIGHT, size.x,
                                 size.y, 0, 0, 0, 0};
        if (!icon) {
            FramePlaceInMargins(value, CENTRED, &margins, &fixed);
            // Placing the value fills in the position and size in fixed, which gives the burst
            // exactly the value's rectangle.
            if (burst)
                FrameSetRect(burst, Coord2f{fixed.x, fixed.y}, Coord2f{fixed.resultWidth, fixed.resultHeight});
            return 0;
        }
        // Value and icon side by side, centred together.
        const float both = size.x + SCORE_BOX_ICON_SIZE;
        // Taking an icon size of 32 as an example, margins 150 wide and a value 40 wide leave (150
        // - 72) / 2 = 39 on the left, or 23 when framed. A pair wider than the margins gives a
        // negative number, which the next line raises to 0.
        float left = (margins.x1 - margins.x0 - both) / 2 - (Framed() ? SCORE_BOX_ICON_SIZE / 2 : 0);
        FrameMarginsShrink(std::max(0.0f, left), FRAME_MARGINS_LEFT, &margins);
        // Consuming width moves the left margin past each placed child, so the value must be
        // placed before the icon that follows it.
        constexpr uint32_t ROW = FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT | FRAME_MARGINS_CONSUME_WIDTH;
        FramePlaceInMargins(value, ROW, &margins, &fixed);
        if (burst)
            FrameSetRect(burst, Coord2f{fixed.x, fixed.y}, Coord2f{fixed.resultWidth, fixed.resultHeight});
        FramePlaceInMargins(icon, ROW, &margins, &square);
        return 0;
    }

};

// ---- The container ----

class CScoreBoxes : public CUiCtlInstance {
public:
    // The SCORE_BOXES_ bits last found by OnPosition; OnLayout reads them to choose the direction
    // and the side.
    uint32_t m_arrangement = 0;

    void OnCreate(void*) override {
        FrameSetMouseFlags(m_frameId, 0, ~0u);
        FrameRegisterBroadcast(m_frameId, UI_MSG_MISSION_SCORE);
        FrameRegisterBroadcast(m_frameId, UI_MSG_MISSION_SCORE_REMOVED);
    }

    // A message without a record is ignored. The index serves as score id and child code at once,
    // so a score can have just one box.
    void Set(UiMsgMissionScore* msg) {
        if (!msg || !msg->score)
            return;
        if (const FrameId box = FrameGetChild(m_frameId, static_cast<int32_t>(msg->index))) {
            FrameSendMsg(box, SCORE_BOX_MSG_SET, msg, nullptr);
            return;
        }
        // The new box reads the message in its OnCreate, so no separate set message is needed. The
        // container then lays out its cells again.
        FrameCreate(m_frameId, BOX_STYLES, static_cast<int32_t>(msg->index), ScoreBoxProc, msg, nullptr);
        FrameInvalidateLayout(m_frameId);
    }

    void Remove(uint32_t scoreId) {
        // Removing a score that has no box does nothing.
        if (const FrameId box = FrameGetChild(m_frameId, static_cast<int32_t>(scoreId))) {
            FrameDestroy(box);
            FrameInvalidateLayout(m_frameId);
        }
    }

    void OnPosition(void* data) override {
        const auto& p = *static_cast<const FramePositionMsg*>(data);
        // The container's centre in the root against the root's middle.
        FrameRect outer{};
        FrameGetOuterRect(m_frameId, &outer);
        Coord2f root{};
        FrameGetPlacement(0, nullptr, &root, nullptr, nullptr);
        // With a root of 1000 by 800, a container centred at (700, 300) gets the right bit but not
        // the above bit. A centre exactly on the middle sets neither.
        const float cx = (outer.x0 + outer.x1) / 2, cy = (outer.y0 + outer.y1) / 2;
        uint32_t bits = 0;
        if (cx > root.x / 2)
            bits |= SCORE_BOXES_RIGHT;
        if (cy > root.y / 2)
            bits |= SCORE_BOXES_ABOVE;
        if (p.height > p.width)
            bits |= SCORE_BOXES_TALL;
        // A new layout is requested just when a bit changes, so moving within the same part of the
        // screen costs nothing.
        if (bits != m_arrangement) {
            m_arrangement = bits;
            FrameInvalidateLayout(m_frameId);
        }
    }

    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        const bool tall = m_arrangement & SCORE_BOXES_TALL;
        // Cells along the main axis (x for a row, y for a column): the first row of three
        // (codes 1, 0, 2), the second of two (4, 5), then code 3 one row further in.
        const struct {
            // The score index, which also picks the cell; an index outside 0 to 5 has none in this
            // table.
            int32_t code;
            float along;  // from the centre of the main axis
            uint32_t row;
        } cells[] = {{1, -233, 0}, {0, -75, 0}, {2, 83, 0}, {4, -154, 0}, {5, 4, 0}, {3, -75, 1}};
        const float span = tall ? layout.height : layout.width;
        for (const auto& cell : cells) {
            const FrameId box = FrameGetChild(m_frameId, cell.code);
            if (!box)
                continue;
            Coord2f size{};
            FrameMeasure(&size, box, Coord2f{SCORE_BOX_CELL_WIDTH, SCORE_BOX_CELL_HEIGHT});
            const float height = std::min(size.y, SCORE_BOX_CELL_HEIGHT);
            // In a row 466 wide, codes 1, 0 and 2 start at 0, 158 and 316, and codes 4 and 5 at 79
            // and 237.
            const float along = span / 2 + cell.along;
            // Row 0 lies at the edge; row 1 is one cell height and one gap further in.
            const float across = cell.row * (SCORE_BOX_CELL_HEIGHT + SCORE_BOX_CELL_GAP);
            if (!tall) {
                // Bottom-aligned in its cell; the row at the top when above the middle.
                const float y = (m_arrangement & SCORE_BOXES_ABOVE) ? layout.height - across - SCORE_BOX_CELL_HEIGHT
                                                                     : across;
                FrameSetRect(box, Coord2f{along, y}, Coord2f{SCORE_BOX_CELL_WIDTH, height});
            } else {
                const float x = (m_arrangement & SCORE_BOXES_RIGHT) ? layout.width - across - SCORE_BOX_CELL_WIDTH
                                                                     : across;
                // Subtracting from the height turns the order round: the cell with the smallest
                // offset gets the largest y.
                FrameSetRect(box, Coord2f{x, layout.height - along - SCORE_BOX_CELL_WIDTH},
                             Coord2f{SCORE_BOX_CELL_WIDTH, height});
            }
        }
    }

    void OnMeasure(void* data) override {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
        // Without a box the container needs no room, so the panel around it stays small.
        if (!FrameGetRelative(m_frameId, FRAME_RELATION_CHILD_FIRST, 0)) {
            *measure.size = Coord2f{0, 0};
            return;
        }
        *measure.size = measure.width >= measure.height ? Coord2f{466, 208} : Coord2f{308, 316};
    }
};

}  // namespace

// The kinds that pass are 0 to 10, 14, 16 and 17.
bool ScoreBoxIconShown(uint32_t kind) {
    return kind < ICON_NONE && kind != 11 && kind != 12 && kind != 13 && kind != 15;
}

// Messages about the class itself are answered before an instance is looked up, since they concern
// the shared image list and the base procedure rather than one box.
uintptr_t ScoreBoxProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        case FRAME_MSG_CLASS_INIT:
            // The list must not exist yet; a second init without a shutdown between would lose the
            // first handle.
            ASSERTMSG(!s_iconImageList, "!s_iconImageList");
            s_iconImageList = FrameImageListCreateFromArt(LIST_FORMAT, LIST_TEXTURE_OP, LIST_LAYER_FLAGS,
                                                          Coord2u{52, 52}, Coord2u{512, 128},
                                                          UiArtName(SCORE_BOX_ICON_ART), SCORE_BOX_ICONS);
            return 0;
        case FRAME_MSG_CLASS_SHUTDOWN:
            HandleCloseSafe(s_iconImageList);
            s_iconImageList = nullptr;
            return 0;
        case SCORE_BOX_MSG_SET: {
            const auto* msg = static_cast<const UiMsgMissionScore*>(data);
            if (msg && msg->score) {
                auto* self = UiCtlInstanceGet<CScoreBox>(hdr);
                // The id is refreshed before Apply, which reads the time by it. Here bursting is
                // allowed, as the box already showed an earlier record.
                self->m_scoreId = msg->index;
                self->Apply(*msg->score, true);
            }
            return 0;
        }
        default: break;
    }
    return UiCtlInstanceProc<CScoreBox>(hdr, data, result);
}

uintptr_t GmScoreBoxProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        // Set does its own test for an empty message, while for a removal the test is made here
        // before the index is read.
        case UI_MSG_MISSION_SCORE: UiCtlInstanceGet<CScoreBoxes>(hdr)->Set(static_cast<UiMsgMissionScore*>(data)); return 0;
        case UI_MSG_MISSION_SCORE_REMOVED:
            if (data)
                UiCtlInstanceGet<CScoreBoxes>(hdr)->Remove(static_cast<const UiMsgMissionScoreRemoved*>(data)->index);
            return 0;
        default: break;
    }
    return UiCtlInstanceProc<CScoreBoxes>(hdr, data, result);
}
