/*
 * Runs a small composite frame: an icon, a bar and short-lived flash frames, all children of one
 * control. GmCtlSkProgressProc answers the control messages itself and hands the rest to the
 * instance code, which reaches the overrides of CSkillProgress. Each command records itself in
 * m_state and then passes the change to the bar, the icon or a new flash. New flashes and a
 * crossing of the screen's middle ask for a layout, and OnLayout alone places the children. A
 * flash runs on its own procedure with its own copy of its parameters, and normally removes itself
 * after fading out.
 */
#include "Ui/Game/Controls/GmCtlSkProgress.h"

#include "Base/Os/Assert.h"
#include "Const/ConstApi.h"
#include "Const/Tool/ConstTables.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlProgress.h"
#include "Ui/Game/Controls/GmCtlSkImage.h"
#include "Ui/Game/GmSkHelpers.h"
#include "Ui/Game/GmTipSkill.h"
#include "Ui/UiArt.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The state query of GmCtlSkProgressGetState.
constexpr uint32_t MSG_GET_STATE = 120;
constexpr uint32_t ALL_MOUSE = 0xFFFFFFFF;
constexpr uint32_t CHILD_STYLES = 0x100;
// Bar units for each second, used both for the maximum and for the rate, so the two cancel out:
// 1.5 seconds gives a maximum of 1500 filled at 1000 a second.
constexpr float FILL_RATE = 1000;
// FLASH_LAYER_MASK is 1 << FLASH_LAYER; change the two together, or the flash adds its content in
// the wrong paint pass.
constexpr uint32_t FLASH_LAYER = 5, FLASH_LAYER_MASK = 0x20, FLASH_TIMER = 0;
constexpr uint32_t FADE_START_AT_SOURCE = 4, FADE_DESTROY = 1;

constexpr GmCtlSkProgressFlash FINISH_FLASH{155927, {16, 16}, {8, 4, 8, 4}, 0.2f, 0.8f, 1.1f};
constexpr GmCtlSkProgressFlash START_FLASH{155929, {16, 16}, {8, 4, 8, 4}, 0.2f, 1.0f, 0.7f};
constexpr GmCtlSkProgressFlash START_FLASH_2{155931, {16, 16}, {8, 4, 8, 4}, 1.3f, 0.7f, 2.5f};

class CSkillProgress : public CUiCtlInstance {
public:
    bool HasIcon() const { return !FrameTestStyles(m_frameId, CTL_SKILL_PROGRESS_STYLE_NO_ICON); }
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    // The payload is either a value packed into the pointer by FrameWord or the address of a
    // local. The send is synchronous, so a local needs to live only for the call.
    void ToBar(uint32_t msg, void* data) const { FrameSendMsg(Child(CTL_SKILL_PROGRESS_CHILD_BAR), msg, data, nullptr); }

    // The icon exists only if the style allows it at this moment. SetSkill tests the style again
    // and asserts the child, so the style must not change afterwards.
    void OnCreate(void* /*data*/) override {
        FrameSetMouseFlags(m_frameId, 0, ALL_MOUSE);
        if (HasIcon()) {
            const FrameId icon =
                FrameCreate(m_frameId, CHILD_STYLES, CTL_SKILL_PROGRESS_CHILD_ICON, GmCtlSkImageProc, nullptr, nullptr);
            // Depths are 0 for the bar, 1 for the icon and 2 to 4 for the flashes, which Flash
            // sets.
            FrameSetDepth(icon, 1);
        }
        const FrameId bar =
            FrameCreate(m_frameId, CHILD_STYLES, CTL_SKILL_PROGRESS_CHILD_BAR, UiCtlProgressActionProc, nullptr, nullptr);
        FrameSetMouseFlags(bar, 0, ALL_MOUSE);
        FrameSetDepth(bar, 0);
        ToBar(UI_CTL_PROGRESS_ACTION_MSG_SET_SKIN, FrameWord(CTL_SKILL_PROGRESS_LOOK_FILLING));
    }
    // Mouse presses from any child go up with the child's own data and result pointers, so the
    // parent's answer lands directly in the child's result. Number 7 counts only when the bar
    // sends it; other notifications end here.
    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        if (n.notifyId == FRAME_NOTIFY_MOUSE_DOWN)
            FrameNotifyParent(m_frameId, CTL_SKILL_PROGRESS_NOTIFY_MOUSE_DOWN, n.data, n.result);
        else if (n.notifyId == 7 && n.childCode == CTL_SKILL_PROGRESS_CHILD_BAR)
            FrameNotifyParent(m_frameId, CTL_SKILL_PROGRESS_NOTIFY_FILLED, nullptr, nullptr);
    }
    // In the lower half of the screen (y grows upward) the bar goes over the icon.
    void OnPosition(void* /*data*/) override {
        FrameRect rect{};
        FrameGetOuterRect(m_frameId, &rect);
        // Compares the middles: on a screen 768 high, a control from 100 to 160 has its middle at
        // 130, below 384, so the bar goes over the icon.
        const bool farSide = (rect.y0 + rect.y1) / 2 < FrameGetScreenSize().y / 2;
        // Moves within the same half change nothing in the layout, so only a crossing of the
        // middle pays for a new one.
        if (farSide == m_state.farSide)
            return;
        m_state.farSide = farSide;
        FrameInvalidateLayout(m_frameId);
    }
    // Wide controls put the bar beside the icon: 200 by 40 with a bar 10 high gives a 40 square
    // and a bar at (40, 15) sized 160 by 10. Otherwise they stack: 40 by 60 puts the icon at (0,
    // 20) and the bar at (0, 10), or at (0, 60) on the far side. That last place is above the
    // control's own rectangle, so the bar may lie outside it.
    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        const float w = layout.width, h = layout.height;
        const FrameId icon = Child(CTL_SKILL_PROGRESS_CHILD_ICON);
        // Without an icon the square is 0, which lets the same formulas give the bar the full
        // width.
        const float s = icon ? std::min(w, h) : 0;
        // y grows upward: the icon's square at the top-left corner.
        const Coord2f iconPos{0, h - s};
        if (icon)
            FrameSetRect(icon, iconPos, Coord2f{s, s});
        const FrameId bar = Child(CTL_SKILL_PROGRESS_CHILD_BAR);
        Coord2f measured{};
        FrameMeasure(&measured, bar, Coord2f{w, h});
        const float b = measured.y;
        Coord2f barPos{}, barSize{};
        // The height test comes first to avoid dividing by zero; a control of no height takes the
        // stacked branch.
        if (h > 0 && w / h > CTL_SKILL_PROGRESS_SIDE_RATIO) {
            const float bb = std::min(b, h);
            barPos = Coord2f{s, h / 2 - bb / 2};
            barSize = Coord2f{w - s, bb};
        } else {
            const float width = icon ? s : w;
            barPos = Coord2f{0, m_state.farSide ? h : h - s - b};
            barSize = Coord2f{width, b};
        }
        FrameSetRect(bar, barPos, barSize);
        // Flashes exist only for a while, so a missing child is normal here. Each one present
        // covers exactly the icon's square.
        for (int32_t code : {CTL_SKILL_PROGRESS_CHILD_FINISH_FLASH, CTL_SKILL_PROGRESS_CHILD_START_FLASH,
                             CTL_SKILL_PROGRESS_CHILD_START_FLASH_2})
            if (const FrameId flash = Child(code))
                FrameSetRect(flash, iconPos, Coord2f{s, s});
        if (icon) {
            // Measured from the icon's corner to the bar's outer edge, so a stacked bar is cleared
            // by the tip. With a 40 by 40 control and a bar 10 high, y is 50 on the far side and
            // -10 otherwise.
            const Coord2f offset{barPos.x - iconPos.x, barPos.y - iconPos.y + (m_state.farSide ? b : 0)};
            FrameSetTipPlacement(icon, 3, m_state.farSide ? 3 : 10, offset);
        }
    }

    // Restarts a flash: a running one with the same code is destroyed first, so a code never names
    // two children. The new frame has no place until OnLayout runs, hence the invalidation at the
    // end.
    void Flash(int32_t code, const GmCtlSkProgressFlash& param) {
        if (!HasIcon())
            return;
        if (const FrameId old = Child(code))
            FrameDestroy(old);
        const FrameId flash = FrameCreate(m_frameId, CHILD_STYLES, code, GmCtlSkProgressFlashProc,
                                          const_cast<GmCtlSkProgressFlash*>(&param), nullptr);
        FrameSetDepth(flash, code == CTL_SKILL_PROGRESS_CHILD_FINISH_FLASH ? 4
                             : code == CTL_SKILL_PROGRESS_CHILD_START_FLASH ? 3
                                                                            : 2);
        FrameInvalidateLayout(m_frameId);
    }
    // Shared ending for both outcomes; only the phase and the filling differ.
    void Finish(bool fill, uint32_t phase) {
        m_state.phase = phase;
        Flash(CTL_SKILL_PROGRESS_CHILD_FINISH_FLASH, FINISH_FLASH);
        ToBar(UI_CTL_PROGRESS_ACTION_MSG_SET_SKIN, FrameWord(CTL_SKILL_PROGRESS_LOOK_FINISHED));
        ToBar(UI_CTL_PROGRESS_ACTION_MSG_FLASH_1, FrameWord(0));
        if (fill) {
            // One out of one reads as full whatever maximum SetTime left behind.
            ToBar(CTL_PROGRESS_MSG_SET_MAXIMUM, FrameWord(1));
            ToBar(CTL_PROGRESS_MSG_SET_CURRENT, FrameWord(1));
        }
    }
    // Rate 0 halts the bar's growth. The seconds in m_state stay as SetTime last left them.
    void Start() {
        m_state.phase = CTL_SKILL_PROGRESS_INSTANT;
        const float rate = 0;
        ToBar(CTL_PROGRESS_MSG_SET_RATE, const_cast<float*>(&rate));
        Flash(CTL_SKILL_PROGRESS_CHILD_START_FLASH, START_FLASH);
        Flash(CTL_SKILL_PROGRESS_CHILD_START_FLASH_2, START_FLASH_2);
        ToBar(UI_CTL_PROGRESS_ACTION_MSG_SET_SKIN, FrameWord(CTL_SKILL_PROGRESS_LOOK_STARTED));
        ToBar(UI_CTL_PROGRESS_ACTION_MSG_FLASH_0, nullptr);
    }
    // A repeated id does no work. The state starts at 0, so a first call with 0 also returns early
    // and sends nothing.
    void SetSkill(uint32_t skill) {
        if (skill == m_state.skillId)
            return;
        m_state.skillId = skill;
        if (HasIcon()) {
            const FrameId icon = Child(CTL_SKILL_PROGRESS_CHILD_ICON);
            ASSERTMSG(icon, "iconFrameId");
            FrameSendMsg(icon, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, FrameWord(skill), nullptr);
            if (skill) {
                TipSkillMsgCreate tip{skill, 0, TIP_SKILL_POWER_DEFAULT, 0, 0};
                FrameSetTip(icon, 0, GmTipSkillProc, &tip, sizeof tip);
            } else {
                FrameClearTip(icon);
            }
        }
        // Skill 0 has no record to look up here and takes text id 1 instead of a name.
        ToBar(CTL_PROGRESS_MSG_SET_CODED_TEXT,
              const_cast<char16_t*>(TextEncodeId(skill ? ConstSkillGet(skill)->word[GM_SKILL_WORD_NAME] : 1)));
    }
    void SetTime(float seconds) {
        m_state.seconds = seconds;
        m_state.phase = CTL_SKILL_PROGRESS_FILLING;
        // Negative times, and NaN through the argument order of std::max, become 0. Rounding up
        // keeps tiny times visible: 0.0004 seconds gives 1, not 0.
        const float ms = std::ceil(std::max(0.0f, seconds) * FILL_RATE);
        // 4294967040 is the largest float below 2^32 and equals 0xFFFFFF00. Converting a larger
        // float to uint32_t is undefined, so huge and infinite times stop at this value.
        const auto maximum = ms < 4294967040.0f ? static_cast<uint32_t>(ms) : 0xFFFFFF00u;
        // The range and the zero go out before the rate, so growth starts from an empty bar with
        // the new maximum.
        ToBar(CTL_PROGRESS_MSG_SET_MAXIMUM, FrameWord(maximum));
        ToBar(CTL_PROGRESS_MSG_SET_CURRENT, FrameWord(0));
        const float rate = FILL_RATE;
        ToBar(CTL_PROGRESS_MSG_SET_RATE, const_cast<float*>(&rate));
        ToBar(UI_CTL_PROGRESS_ACTION_MSG_SET_SKIN, FrameWord(CTL_SKILL_PROGRESS_LOOK_FILLING));
    }

    // GmCtlSkProgressGetState hands out a pointer to this very object, so a holder sees later
    // changes and must drop it when the control goes.
    GmCtlSkProgressState m_state{};
};

// The flash: fades in, then (unless it stays) out on its timer, and goes.
struct Flash {
    // A copy, so the creator's parameter need not outlive the create message.
    GmCtlSkProgressFlash param;
};

}  // namespace

uintptr_t GmCtlSkProgressProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case MSG_GET_STATE:
            *static_cast<const GmCtlSkProgressState**>(result) = &UiCtlInstanceGet<CSkillProgress>(hdr)->m_state;
            return 0;
        case CTL_SKILL_PROGRESS_MSG_STOPPED:
            UiCtlInstanceGet<CSkillProgress>(hdr)->Finish(false, CTL_SKILL_PROGRESS_STOPPED);
            return 0;
        case CTL_SKILL_PROGRESS_MSG_DONE:
            UiCtlInstanceGet<CSkillProgress>(hdr)->Finish(true, CTL_SKILL_PROGRESS_DONE);
            return 0;
        case CTL_SKILL_PROGRESS_MSG_NO_TIME: UiCtlInstanceGet<CSkillProgress>(hdr)->Start(); return 0;
        case CTL_SKILL_PROGRESS_MSG_GET_SKILL:
            ASSERTMSG(result, "out");
            *static_cast<uint32_t*>(result) = UiCtlInstanceGet<CSkillProgress>(hdr)->m_state.skillId;
            return 0;
        case CTL_SKILL_PROGRESS_MSG_SET_SKILL:
            // The id is the pointer value itself, so 0 is a valid argument and there is nothing to
            // assert, unlike SET_TIME, whose data is an address.
            UiCtlInstanceGet<CSkillProgress>(hdr)->SetSkill(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)));
            return 0;
        case CTL_SKILL_PROGRESS_MSG_SET_TIME:
            ASSERTMSG(data, "data");
            UiCtlInstanceGet<CSkillProgress>(hdr)->SetTime(*static_cast<const float*>(data));
            return 0;
        default: break;
    }
    return UiCtlInstanceProc<CSkillProgress>(hdr, data, result);
}

// The frame's param slot owns the Flash: filled on create, deleted and cleared on destroy. The
// timer and paint cases therefore check for null before using it.
uintptr_t GmCtlSkProgressFlashProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    auto* flash = hdr->param ? static_cast<Flash*>(*hdr->param) : nullptr;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const auto* param = *static_cast<const GmCtlSkProgressFlash* const*>(data);
            ASSERTMSG(param, "msg.createParam");
            ASSERTMSG(param->artworkStaticFilename, "createParam.artworkStaticFilename");
            ASSERTMSG(!flash, "!*hdr.param");
            flash = new Flash{*param};
            *hdr->param = flash;
            FrameSetMouseFlags(self, 0, ALL_MOUSE);
            FrameFadeOpacity(self, 0, param->opacity, param->fadeIn, FADE_START_AT_SOURCE);
            // The timer fires when the fade-in ends. An infinite fadeOut sets none, and the flash
            // stays until its frame is destroyed from outside.
            if (param->fadeOut != std::numeric_limits<float>::infinity())
                FrameSetTimer(self, FLASH_TIMER, param->fadeIn);
            break;
        }
        case FRAME_MSG_DESTROY:
            delete flash;
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_TIMER:
            // Starts from the opacity reached so far, so there is no jump, and FADE_DESTROY ends
            // the frame with the fade.
            if (flash)
                FrameFadeOpacity(self, FrameGetOpacity(self), 0, flash->param.fadeOut, FADE_DESTROY);
            return 0;
        case FRAME_MSG_PAINT: {
            const auto& paint = *static_cast<const FramePaintMsg*>(data);
            if (flash && (paint.layerMask & FLASH_LAYER_MASK))
                FrameAddContentNineGrid(self, paint.inner, flash->param.borders,
                                        UiArtName(flash->param.artworkStaticFilename), flash->param.artDims, 7, 0,
                                        FLASH_LAYER, nullptr);
            break;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

// The class check comes first because the query number has its meaning only in
// GmCtlSkProgressProc; another class could leave the pointer null or read the message differently.
const GmCtlSkProgressState* GmCtlSkProgressGetState(FrameId frameId) {
    ASSERTMSG(FrameHasClass(frameId, GmCtlSkProgressProc), "FrameHasClass(frameId, GmCtlSkProgressProc)");
    const GmCtlSkProgressState* state = nullptr;
    FrameSendMsg(frameId, MSG_GET_STATE, nullptr, &state);
    return state;
}
