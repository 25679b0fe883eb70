/*
 * Draws the row of creation steps, lets the player jump between them, and moves the stage camera
 * to suit the current step. CState owns one CStateButton per step; on a click or a broadcast it
 * reads the step from the context, sends it to the buttons, and sends a camera mode to the scene.
 * The buttons compare that step with their own to choose between highlighted label, plain icon and
 * passed icon. The navigation buttons and the title are thin wrappers that give a stock control
 * its text and styles, and the camera help is a separate panel.
 */
#include "Ui/Game/CharCreate/CrState.h"

#include <algorithm>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrImgList.h"
#include "Engine/Frame/FrModel.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/CharCreate/CrContext.h"
#include "Ui/Pregame/PgCamera.h"
#include "Ui/UiApi.h"
#include "Ui/UiArt.h"
#include "Ui/UiPregame.h"

namespace {

constexpr uint32_t ART_STEP_ICONS = 144533, ART_HIGHLIGHT = 164424, ART_CAMERA_HELP = 175120;
constexpr uint32_t BUTTON_STYLE = 0x100, BUTTON_TEXT_STYLE = 8, LABEL_STYLE = 0x20300, LABEL_TEXT_STYLE = 7;
constexpr uint32_t BUTTON_LAYOUT_TYPE = 1;
// CAP is half of ICON_SIZE, so the two ends of the highlight strip fill exactly the width
// OnMeasure adds to the label.
constexpr float ICON_SIZE = 32, CAP = 16, LABEL_DROP = 9;
constexpr uint32_t HIGHLIGHT_TEXTURE_FLAGS = 0x30, HIGHLIGHT_MATERIAL_FLAGS = 0x20003E0;
constexpr uint32_t TEXT_NEXT = 28, TEXT_PREV = 27, TEXT_CREATE = 447, TEXT_TITLE = 348, TEXT_HELP = 438;
constexpr uint32_t STYLE_NEXT = 0x44000, STYLE_PREV = 0x42000, STYLE_TITLE = 0x24000;
constexpr uint32_t HELP_TEXT_STYLE = 0x100, HELP_FONT_STYLE = 16, HELP_COLOR = 0xFFFFFFFF;
constexpr Coord2f HELP_IMAGE_SIZE = {64, 128};

// One list serves all step buttons; it is created and closed with the button class, not with an
// instance.
HFrameImageList s_icons;


// The data of a create message points to the create parameter, so one dereference yields the
// context pointer.
CrContext* ContextOf(void* data) {
    auto* context = *static_cast<CrContext* const*>(data);
    ASSERTMSG(context, "msg.createParam");
    return context;
}

class CStateButton : public CUiCtlInstance {
public:
    FrameId Label() const { return FrameGetChild(m_frameId, CR_STATE_BUTTON_CHILD_LABEL); }

    void OnCreate(void* data) override {
        // The struct sits on the creating function's stack, so the step is copied out here and no
        // pointer to it is kept.
        const auto& param = **static_cast<const CrStateButtonParam* const*>(data);
        ASSERTMSG(param.step < CR_STEPS, "createParam.state < CREATE_STATES");
        ASSERTMSG(param.layoutType < CR_STATE_LAYOUT_TYPES, "createParam.layoutType < LAYOUT_TYPES");
        m_step = param.step;
        const FrameId label = FrameCreate(m_frameId, LABEL_STYLE, CR_STATE_BUTTON_CHILD_LABEL, CtlTextProc,
                                          const_cast<char16_t*>(TextEncodeId(CR_STEP_LABELS[m_step])), nullptr);
        FrameSetTextStyle(label, LABEL_TEXT_STYLE);
    }

    // Used for both measuring and painting, so the highlight is cut to the same label width the
    // button was sized for.
    float LabelWidth(float height) const {
        Coord2f size{};
        FrameMeasure(&size, Label(), Coord2f{0, height});
        return size.x;
    }

    // The current step gets the highlight strip behind its label and no icon. Other steps get a
    // centred 32-pixel icon, and those before the current one get the passed icon as well.
    void OnPaint(void* data) override {
        const auto& paint = *static_cast<const FramePaintMsg*>(data);
        if (!(paint.layerMask & 1))
            return;
        if (m_current == m_step) {
            FrModelVertex vertices[8];
            CrStateStripVertices(paint.width, paint.height, LabelWidth(paint.height), vertices);
            HGrMaterial material = UiArtFileMaterial(ART_HIGHLIGHT, HIGHLIGHT_TEXTURE_FLAGS, 7, 0, HIGHLIGHT_MATERIAL_FLAGS);
            UiArtAddStrip(m_frameId, vertices, material, 0);
            // The material is made for this one paint, so the handle must be closed before
            // returning or each repaint would leak one.
            HandleClose(material);
            return;
        }
        if (!s_icons)
            return;
        // With a button 32 wide and 40 high this gives x = 0 and y = 4.
        const float x = (paint.width - ICON_SIZE) / 2, y = (paint.height - ICON_SIZE) / 2;
        const FrameRect square{x, y, x + ICON_SIZE, y + ICON_SIZE};
        FrameAddContentImage(m_frameId, square, s_icons, CR_STATE_ICON_NOT_CURRENT, 0, nullptr);
        if (m_step < m_current)
            FrameAddContentImage(m_frameId, square, s_icons, CR_STATE_ICON_PASSED, 1, nullptr);
    }

    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        Coord2f size{};
        FrameMeasure(&size, Label(), Coord2f{0, layout.height});
        // Centres the label across the button and holds it LABEL_DROP short of the icon square's
        // edge. With height 32 and a label 14 high, top is 9 and y is 32 - 9 - 14 = 9.
        const float x = (layout.width - size.x) / 2, top = (layout.height - ICON_SIZE) / 2 + LABEL_DROP;
        FrameSetRect(Label(), Coord2f{x, layout.height - top - size.y}, size);
    }

    void OnMeasure(void* data) override {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
        // The current step needs room for its label: a 60-wide label makes the button 92 wide,
        // while the others stay at 32.
        const float extra = m_current == m_step ? LabelWidth(measure.height) : 0;
        *measure.size = Coord2f{ICON_SIZE + extra, ICON_SIZE};
    }

    // Label visibility, picture and size all depend on the current step, so both the drawing and
    // the layout are invalidated.
    void SetCurrent(uint32_t step) {
        m_current = step;
        FrameShow(Label(), step == m_step ? 1 : 0);
        FrameInvalidateLayers(m_frameId, 0x3);
        FrameInvalidateLayout(m_frameId);
    }

    // CR_STEPS stands for "not told yet": it matches no button's own step, so none is highlighted
    // before the first CR_STATE_BUTTON_MSG_STEP.
    uint32_t m_current = CR_STEPS;
    uint32_t m_step = 0;
};

class CState : public CUiCtlInstance {
public:
    void OnCreate(void* data) override {
        m_context = ContextOf(data);
        for (uint32_t i = 0; i < CR_STEPS; ++i) {
            const CrStateButtonParam param{i, i, BUTTON_LAYOUT_TYPE};
            const FrameId button = FrameCreate(m_frameId, BUTTON_STYLE, static_cast<int32_t>(i), CrStateButtonProc,
                                               const_cast<CrStateButtonParam*>(&param), nullptr);
            FrameSetTextStyle(button, BUTTON_TEXT_STYLE);
            m_steps[i] = i;
        }
        // The buttons must exist by now, since Update sends the step to them; this call replaces
        // their initial CR_STEPS value.
        Update();
        FrameRegisterBroadcast(m_frameId, CR_MSG_STATE);
        FrameRegisterBroadcast(m_frameId, CR_MSG_PROFESSION);
        FrameSetDepth(m_frameId, 1);
    }

    void OnDestroy() override {
        FrameUnregisterBroadcast(m_frameId, CR_MSG_STATE);
        FrameUnregisterBroadcast(m_frameId, CR_MSG_PROFESSION);
    }

    // Safe to repeat for an unchanged step: the buttons and the camera are given the same values
    // again. That matters because a click calls it directly and broadcasts call it too.
    void Update() {
        const uint32_t step = m_context->Step();
        for (uint32_t i = 0; i < CR_STEPS; ++i)
            FrameSendMsg(FrameGetChild(m_frameId, static_cast<int32_t>(i)), CR_STATE_BUTTON_MSG_STEP,
                         reinterpret_cast<void*>(uintptr_t{step}), nullptr);
        // A step change widens one button and narrows another, so the whole row has to be placed
        // again.
        FrameInvalidateLayout(m_frameId);
        // Worked out even when there is no scene, so that m_closeSeen still records the visit.
        const uint32_t mode = CrStateCameraMode(step, &m_closeSeen);
        if (const FrameId scene = m_context->SceneFrame())
            FrameSendMsg(scene, PREGAME_MSG_SET_CAMERA_MODE, reinterpret_cast<void*>(uintptr_t{mode}), nullptr);
    }

    void OnPaint(void* data) override {
        UiArtAddHeaderBanner(m_frameId, static_cast<const FramePaintMsg*>(data)->width, 0);
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        // Accepts presses of mouse button 0 on a step button. The child code is checked before it
        // indexes m_steps, and the data pointer before the mouse message is read through it.
        if (n.notifyId != FRAME_NOTIFY_MOUSE_DOWN || n.childCode < 0 || n.childCode >= static_cast<int32_t>(CR_STEPS) ||
            !n.data || static_cast<const FrameMouseMsg*>(n.data)->button != 0)
            return;
        // The jump is made without a test here of whether the step may be entered.
        m_context->SetStep(m_steps[n.childCode]);
        Update();
        UiPlaySound(UiArtName(UI_SOUND_CLICK), false);
    }

    // Two passes are needed, because the starting x depends on the sum of the widths. A row 220
    // wide in a 400-wide frame starts at (400 - 220) / 2 = 90; a row wider than the frame sticks
    // out equally on both sides.
    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        Coord2f sizes[CR_STEPS];
        float total = 0;
        for (uint32_t i = 0; i < CR_STEPS; ++i) {
            const FrameId button = FrameGetChild(m_frameId, static_cast<int32_t>(i));
            ASSERTMSG(button, "stateFrames[state]");
            FrameMeasure(&sizes[i], button, Coord2f{0, 0});
            total += sizes[i].x;
        }
        float x = (layout.width - total) / 2;
        for (uint32_t i = 0; i < CR_STEPS; ++i) {
            FrameSetRect(FrameGetChild(m_frameId, static_cast<int32_t>(i)), Coord2f{x, layout.height - sizes[i].y},
                         sizes[i]);
            x += sizes[i].x;
        }
    }

    CrContext* m_context = nullptr;
    uint32_t m_steps[CR_STEPS] = {};
    // Remembers for the life of this frame that a step from 3 to 5 has been shown; see
    // CrStateCameraMode.
    bool m_closeSeen = false;
};

// A game-styled control whose create parameter is the context: the base gets its text.
uintptr_t StyledProc(const FrameMsgHdr* hdr, void* data, void* result, FrameProc base, uint32_t styles,
                     const char16_t* text) {
    // The base is chosen once, at class creation; other messages go straight to it.
    if (hdr->msgId != FRAME_MSG_CLASS_CREATE)
        return FrameCallBaseProc(hdr, data, result);
    // The create parameter is swapped for the text because the base control would otherwise take
    // the context pointer for its caption. Styles are added with |= so that those given by the
    // creator survive.
    auto& create = *static_cast<FrameClassCreateMsg*>(data);
    *create.baseProc = base;
    *create.baseCreateParam = const_cast<char16_t*>(text);
    *create.styles |= styles;
    return 0;
}

class CCameraHelp : public CUiCtlInstance {
public:
    void OnCreate(void*) override {
        const FrameId text = FrameCreate(m_frameId, HELP_TEXT_STYLE, CR_HELP_CHILD_TEXT, CtlTextProc,
                                         const_cast<char16_t*>(TextEncodeId(TEXT_HELP)), u"TxtHelp");
        FrameSendMsg(text, CTL_TEXT_MSG_SET_COLOR, const_cast<uint32_t*>(&HELP_COLOR), nullptr);
        FrameSendMsg(text, CTL_TEXT_MSG_SET_FONT_STYLE, reinterpret_cast<void*>(uintptr_t{HELP_FONT_STYLE}), nullptr);
        const FrameId image = FrameCreate(m_frameId, 0, CR_HELP_CHILD_IMAGE, CtlImgProc, nullptr, u"ImgHelp");
        HGrMaterial material = UiArtFileMaterial(ART_CAMERA_HELP, HIGHLIGHT_TEXTURE_FLAGS, 7, 0, 0);
        CtlImgSetImage(image, material, HELP_IMAGE_SIZE, Coord2f{1, 1}, Coord2f{0, 0});
        // Our handle is released once the image control has been given the material.
        HandleClose(material);
        FrameAddClass(m_frameId, UiArtPanelProc, 0);
        // The form comes last, when the named children it can arrange already exist.
        FrameApplyForm(m_frameId, u"CharCreate-CameraHelp");
    }
};

}  // namespace

// Steps 3 to 5 have fixed camera modes and set the flag. Other steps show the overview until then
// and the standard view afterwards: steps 0, 3, 1 give OVERVIEW, CLOSE, STANDARD. The flag is
// never cleared here, and closeSeen must not be null since each path uses it.
uint32_t CrStateCameraMode(uint32_t step, bool* closeSeen) {
    switch (step) {
    case 3: *closeSeen = true; return PREGAME_CAMERA_CLOSE;
    case 4: *closeSeen = true; return PREGAME_CAMERA_WIDE;
    case 5: *closeSeen = true; return PREGAME_CAMERA_STANDARD;
    default: return *closeSeen ? PREGAME_CAMERA_STANDARD : PREGAME_CAMERA_OVERVIEW;
    }
}

// Builds a strip of three parts whose ends keep their shape while the middle stretches. A 60-wide
// label on a 92-wide button puts the columns at x = 0, 16, 76 and 92. Both middle columns use u =
// 0.5, so that one texture column is stretched under the label.
void CrStateStripVertices(float width, float height, float labelWidth, FrModelVertex out[8]) {
    const float xs[4] = {0, CAP, labelWidth + CAP, width};
    const float us[4] = {0.015625f, 0.5f, 0.5f, 0};
    for (int i = 0; i < 4; ++i) {
        // Entries 0 to 3 run along y = height and 4 to 7 along y = 0, so i and i + 4 form one
        // column.
        out[i] = FrModelVertex{xs[i], height, 0, us[i], 0.015625f};
        out[i + 4] = FrModelVertex{xs[i], 0, 0, us[i], 0.984375f};
    }
}

uintptr_t CrStateProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // Both broadcasts lead to the same refresh, which reads the step from the context and ignores
    // the message data.
    if (hdr->msgId == CR_MSG_STATE || hdr->msgId == CR_MSG_PROFESSION) {
        UiCtlInstanceGet<CState>(hdr)->Update();
        return 0;
    }
    return UiCtlInstanceProc<CState>(hdr, data, result);
}

uintptr_t CrStateButtonProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        s_icons = FrameImageListCreateFromArt(0, 7, 18, Coord2u{16, 16}, Coord2u{32, 32}, UiArtName(ART_STEP_ICONS), 4);
        return 0;
    case FRAME_MSG_CLASS_SHUTDOWN:
        HandleCloseSafe(s_icons);
        // Clearing the handle makes OnPaint skip the icons instead of using a closed list.
        s_icons = nullptr;
        return 0;
    case CR_STATE_BUTTON_MSG_STEP:
        UiCtlInstanceGet<CStateButton>(hdr)->SetCurrent(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)));
        return 0;
    default: break;
    }
    return UiCtlInstanceProc<CStateButton>(hdr, data, result);
}

uintptr_t CrStateNextProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return StyledProc(hdr, data, result, UiCtlBtnProc, STYLE_NEXT, TextEncodeId(TEXT_NEXT));
}

uintptr_t CrStatePrevProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return StyledProc(hdr, data, result, UiCtlBtnProc, STYLE_PREV, TextEncodeId(TEXT_PREV));
}

uintptr_t CrStateCreateProc(const FrameMsgHdr* hdr, void* data, void* result) {
    uint32_t styles = STYLE_NEXT;
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        // At class creation the parameter is the context pointer itself, without the extra level
        // that ContextOf removes.
        const auto* context = static_cast<const CrContext*>(static_cast<FrameClassCreateMsg*>(data)->createParam);
        // Readiness is sampled once, as the button is created; a missing context counts as not
        // ready. Later changes of Ready() are not followed here.
        if (!context || !context->Ready())
            styles |= FRAME_STYLE_DISABLED;
    }
    return StyledProc(hdr, data, result, UiCtlBtnProc, styles, TextEncodeId(TEXT_CREATE));
}

uintptr_t CrStateTitleProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return StyledProc(hdr, data, result, CtlTextProc, STYLE_TITLE, TextEncodeId(TEXT_TITLE));
}

uintptr_t CrCameraHelpProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return UiCtlInstanceProc<CCameraHelp>(hdr, data, result);
}
