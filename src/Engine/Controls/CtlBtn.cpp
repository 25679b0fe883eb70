// The button: see CtlBtn.h.
#include "Engine/Controls/CtlBtn.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Services/CharClass.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrText.h"

#include <algorithm>

namespace {

// Runs a button as one frame procedure over a per-frame Instance that holds its state bits, text
// and image. Mouse presses, hot keys and the click message all lead to CtlBtnDoClick, which
// changes the checked state and then notifies the parent. Painting and measuring first ask the
// frame itself for metrics, and text goes out as a message to the frame, so a derived class can
// answer either one. Text arrives coded or literal, and the accelerator is registered only once it
// is readable. A notification may destroy the frame, and the Instance with it, so validity is
// tested before either is used again.
constexpr uint32_t STATE_CHECKED = 0x1;
constexpr uint32_t STATE_FLASH_PHASE = 0x2;
constexpr uint32_t STATE_PUSHED = 0x4;
constexpr uint32_t FLASH_TIMER = 0;
constexpr uint32_t LAYER_FACE = 4, LAYER_TEXT = 6;
// One bit per layer, to match the paint message's layerMask: layer 4 gives 0x10 and layer 6 gives
// 0x40.
constexpr uint32_t MASK_FACE = 1u << LAYER_FACE, MASK_TEXT = 1u << LAYER_TEXT;

// Created on FRAME_MSG_CREATE, reached through hdr->param and deleted on FRAME_MSG_DESTROY.
struct Instance {
    uint32_t state = 0;
    CtlDecodedText text;
    // The button's own duplicate of the handle, closed when it is replaced and on destroy.
    HFrameImageList imageList = nullptr;
    uint32_t imageIndex = 0;
    // Zero means that the text is not flashing.
    float flashPeriod = 0;
    // The centre of the box from the last paint. Negative values mean there is no snap point, and
    // the gamepad query then goes to the base.
    Coord2f snap{-1, -1};
    uint32_t accelerator = 0;  // the registered key, 0 when none
};

// True when at least one of the given style bits is set, not only when all of them are.
bool Styled(FrameId frameId, uint32_t style) {
    return FrameTestStyles(frameId, style) != 0;
}

bool HasBox(FrameId frameId) {
    return Styled(frameId, CTL_BTN_STYLE_CHECK | CTL_BTN_STYLE_RADIO) && !Styled(frameId, CTL_BTN_STYLE_NO_CHECK_BOX);
}

// Sent to the frame rather than computed, so the most derived class answers first. Zeroing the
// struct beforehand makes an unanswered query mean no box size, no gap, no insets and natural
// image placement.
CtlBtnMetrics Metrics(FrameId frameId) {
    CtlBtnMetrics metrics{};
    FrameSendMsg(frameId, CTL_BTN_MSG_GET_METRICS, nullptr, &metrics);
    return metrics;
}

void Redraw(FrameId frameId) {
    FrameInvalidate(frameId);
    FrameInvalidateLayout(frameId);
}

// A new text changes the button's size: a parent that places it by its measure (the
// parent styles) places it again, also when the text arrives after the parent's layout.
void Remeasure(FrameId frameId) {
    // The text layer is marked first, then the layout, and FrameUpdateLayout comes last so that it
    // finds the layout already invalid.
    FrameInvalidateLayers(frameId, MASK_TEXT);
    FrameInvalidateLayout(frameId);
    FrameUpdateLayout(frameId);
}

// Both registrations made by RegisterAccelerator have to go, with the same flags. This must run
// before a new text is registered, because accelerator holds one key and the old one would be
// lost.
void UnregisterAccelerator(FrameId frameId, Instance* inst) {
    if (!inst->accelerator)
        return;
    FrameUnregisterHotkey(frameId, inst->accelerator, 0);
    FrameUnregisterHotkey(frameId, inst->accelerator, FRAME_HOTKEY_PRIORITY | FRAME_HOTKEY_ALT);
    inst->accelerator = 0;
}

// The character after the first '_' of the display text, when it is a letter or a digit.
void RegisterAccelerator(FrameId frameId, Instance* inst) {
    const char16_t* text = CtlTextReadable(inst->text);
    if (!text)
        return;
    while (*text && *text != u'_')
        ++text;
    if (!*text)
        return;
    // Key codes for letters are the upper-case characters, so "Save _as" registers 'A'. Only the
    // first underscore counts.
    char16_t ch = text[1];
    if (ch >= u'a' && ch <= u'z')
        ch = static_cast<char16_t>(ch - u'a' + u'A');
    // Texts come from the game's files: a letter beyond the engine's keys has no key.
    if (!CharIsNameLetter(ch) || ch >= KEYS)
        return;
    inst->accelerator = ch;
    FrameRegisterHotkey(frameId, ch, 0);
    FrameRegisterHotkey(frameId, ch, FRAME_HOTKEY_PRIORITY | FRAME_HOTKEY_ALT);
}

// Does nothing when the state already matches, and tells the parent nothing. Notifications belong
// to CtlBtnDoClick, so a program can set the state without setting off its own handler.
void SetChecked(FrameId frameId, Instance* inst, bool checked) {
    if (((inst->state & STATE_CHECKED) != 0) == checked)
        return;
    inst->state ^= STATE_CHECKED;
    Redraw(frameId);
}

// Goes through the message, so the other button changes its own Instance. Check boxes and push
// buttons standing between radio buttons are left alone.
void ClearRadio(FrameId frameId) {
    if (Styled(frameId, CTL_BTN_STYLE_RADIO))
        FrameSendMsg(frameId, CTL_BTN_MSG_SET_CHECKED, nullptr, nullptr);
}

// Unchecks the other radio buttons of the button's group, both ways.
void ClearGroup(FrameId self) {
    const FrameId parent = FrameGetParent(self);
    // CTL_BTN_STYLE_GROUP marks the first button of a group, so the backward walk stops once it
    // has reached such a button, and the forward walk stops before one. With siblings A (group),
    // B, C, D (group), a click on C clears B and A and leaves D alone. A sibling that is not a
    // button also ends the group.
    for (FrameId cur = self; !Styled(cur, CTL_BTN_STYLE_GROUP);) {
        FrameId prev = FrameGetRelative(parent, FRAME_RELATION_CHILD_PREV, cur);
        if (!prev || !FrameHasClass(prev, CtlBtnProc))
            break;
        ClearRadio(prev);
        cur = prev;
    }
    for (FrameId cur = self;;) {
        FrameId next = FrameGetRelative(parent, FRAME_RELATION_CHILD_NEXT, cur);
        if (!next || !FrameHasClass(next, CtlBtnProc) || Styled(next, CTL_BTN_STYLE_GROUP))
            break;
        ClearRadio(next);
        cur = next;
    }
}

// Common end of every kind of click. The order of notifications is fixed: checked or unchecked
// first, then clicked.
void CtlBtnDoClick(FrameId self, Instance* inst) {
    if (!FrameIsEnabledInTree(self))
        return;
    // The check style is tested first and wins if a button carries both styles.
    if (Styled(self, CTL_BTN_STYLE_CHECK)) {
        inst->state ^= STATE_CHECKED;
        Redraw(self);
        FrameNotifyParent(self, inst->state & STATE_CHECKED ? CTL_BTN_NOTIFY_CHECKED : CTL_BTN_NOTIFY_UNCHECKED,
                          nullptr, nullptr);
    } else if (Styled(self, CTL_BTN_STYLE_RADIO)) {
        // Clicking a radio button that is already checked does not uncheck it or repeat the
        // checked notification, but the clicked notification still follows.
        if (!(inst->state & STATE_CHECKED)) {
            SetChecked(self, inst, true);
            FrameNotifyParent(self, CTL_BTN_NOTIFY_CHECKED, nullptr, nullptr);
        }
        // The group is cleared after the notification, so a parent handling CTL_BTN_NOTIFY_CHECKED
        // can still find the previous radio button checked. The handler may also have destroyed
        // this frame.
        if (FrameIsValid(self))
            ClearGroup(self);
    }
    if (FrameIsValid(self))
        FrameNotifyParent(self, CTL_BTN_NOTIFY_CLICKED, nullptr, nullptr);
}

void SetPushed(FrameId self, Instance* inst, bool pushed) {
    if (((inst->state & STATE_PUSHED) != 0) == pushed)
        return;
    inst->state ^= STATE_PUSHED;
    Redraw(self);
}

// Sizes the button by its readable text, else by its image, else as a square of the font height. A
// coded text that is still being decoded counts as no text, and Remeasure corrects the size when
// it arrives.
void Measure(FrameId self, Instance* inst, const FrameMeasureMsg& m) {
    const CtlBtnMetrics metrics = Metrics(self);
    const bool box = HasBox(self);
    const float x0 = box ? metrics.checkBoxWidth + metrics.checkBoxGap : 0;
    Coord2f size;
    if (const char16_t* text = CtlTextReadable(inst->text)) {
        // The right edge is never less than x0, so a width smaller than the box does not turn the
        // rectangle inside out. Text beside a box may wrap, while other text is held to a single
        // line.
        size = FrameMeasureText(self, text, 0xFFFFFFFF, FrameRect{x0, 0, std::max(m.width, x0), m.height},
                                box ? 0 : FRAME_TEXT_SINGLE_LINE, FRAME_TEXT_STYLE_DEFAULT, 0, nullptr);
    } else if (inst->imageList) {
        size = FrameImageListGetImageDims(inst->imageList);
    } else {
        float h = FrameGetFontHeight(self);
        size = Coord2f{h, h};
    }
    // The three minimum widths share two style bits, and CTL_BTN_STYLE_MIN_WIDTH_6 has both set,
    // so it serves as the mask. For a text of 40 by 16 the results are 48, 72 and 96.
    switch (FrameTestStyles(self, CTL_BTN_STYLE_MIN_WIDTH_6)) {
        case CTL_BTN_STYLE_MIN_WIDTH_3: size.x = std::max(size.x, size.y * 3); break;
        case CTL_BTN_STYLE_MIN_WIDTH_4_5: size.x = std::max(size.x, size.y * 4.5f); break;
        case CTL_BTN_STYLE_MIN_WIDTH_6: size.x = std::max(size.x, size.y * 6); break;
        default: break;
    }
    // The box is added after the minimum width, which therefore applies to the text alone: 48 with
    // a box of 16 and a gap of 4 becomes 68.
    if (box) {
        size.x += metrics.checkBoxWidth + metrics.checkBoxGap;
        size.y = std::max(size.y, metrics.checkBoxHeight);
    }
    *m.size = size;
}

// Works out the rectangle p of the image or box first, even when only the text layer is painted,
// because the text starts at its right edge.
void Paint(FrameId self, Instance* inst, const FramePaintMsg& paint) {
    const CtlBtnMetrics metrics = Metrics(self);
    const bool box = HasBox(self);
    const float W = paint.width, H = paint.height;
    const float* in = metrics.imageInsets;
    FrameRect p{0, 0, 0, 0};
    if (inst->imageList) {
        Coord2f d = FrameImageListGetImageDims(inst->imageList);
        switch (metrics.imagePlacement) {
            case CTL_BTN_IMAGE_STRETCH: p = FrameRect{in[0], in[1], W - in[2], H - in[3]}; break;
            case CTL_BTN_IMAGE_COVER:
            case CTL_BTN_IMAGE_FIT: {
                // Cover takes the larger ratio and only ever enlarges; fit takes the smaller and
                // only ever shrinks. On a 100 by 40 button, cover turns a 20 by 20 image into 100
                // by 100 (s = 5), and fit turns an 80 by 80 image into 40 by 40 (s = 0.5).
                float s = metrics.imagePlacement == CTL_BTN_IMAGE_COVER ? std::max(H / d.y, W / d.x)
                                                                        : std::min(H / d.y, W / d.x);
                if (metrics.imagePlacement == CTL_BTN_IMAGE_COVER ? s > 1 : s < 1)
                    d = Coord2f{d.x * s, d.y * s};
                // Centres the image, then moves each edge inwards by its inset. The fitted 40 by
                // 40 image above with no insets spans x from 30 to 70 and y from 0 to 40.
                p.x0 = in[0] + (W - d.x) / 2;
                p.x1 = d.x + (p.x0 - in[0]) - in[2];
                p.y0 = in[1] + (H - d.y) / 2;
                p.y1 = d.y + (p.y0 - in[1]) - in[3];
                break;
            }
            // Natural placement keeps the image's own size at the left edge, centred vertically,
            // and does not use the insets.
            default: p = FrameRect{0, H / 2 - d.y / 2, d.x, H / 2 + d.y / 2}; break;
        }
    } else if (box) {
        p = FrameRect{0, H / 2 - metrics.checkBoxHeight / 2, metrics.checkBoxWidth, H / 2 + metrics.checkBoxHeight / 2};
    }
    // An image takes the place of the check box. The box itself is requested as an element, so a
    // derived class can draw it.
    if (paint.layerMask & MASK_FACE) {
        if (inst->imageList)
            FrameAddContentImage(self, p, inst->imageList, inst->imageIndex, LAYER_FACE, nullptr);
        else if (box)
            FrameAddElement(self, CTL_BTN_DRAW_CHECK_BOX, 0, p, LAYER_FACE, nullptr);
    }
    // Drawing an element runs the frame's procedure, so the frame is tested before inst is read
    // again.
    if (!FrameIsValid(self))
        return;
    const char16_t* text = CtlTextReadable(inst->text);
    if ((paint.layerMask & MASK_TEXT) && text) {
        const float rect[4] = {p.x1 + (box ? metrics.checkBoxGap : 0), 0, W, H};
        FrameSendTextMsg(self, CTL_BTN_MSG_DRAW_TEXT, text, 0xFFFFFFFF, rect,
                         box ? FRAME_TEXT_ALIGN_VCENTER : FRAME_TEXT_ALIGN_VCENTER | FRAME_TEXT_ALIGN_CENTER,
                         FRAME_TEXT_STYLE_DEFAULT, 2, inst->state & STATE_FLASH_PHASE, nullptr);
    }
    // For a 16 by 16 box on a button 20 high, p is 0 to 16 by 2 to 18 and the snap point is (8,
    // 10).
    if (box)
        inst->snap = Coord2f{(p.x0 + p.x1) / 2, (p.y0 + p.y1) / 2};
}

void DrawText(FrameId self, const FrameTextMsg& m) {
    if (m.color)
        return;  // the flash's off phase
    // Disabled outranks hovered, so a disabled button under the pointer stays grey.
    uint32_t color = !FrameIsEnabledInTree(self) ? 0xFF808080 : FrameIsHovered(self) ? 0xFFFFFFFF : 0xFFDCDCDC;
    FrameAddContentText(self, m.text, m.length, FrameRect{m.rect[0], m.rect[1], m.rect[2], m.rect[3]}, m.layoutFlags,
                        FRAME_TEXT_STYLE_DEFAULT, m.effects, color, nullptr, nullptr, LAYER_TEXT);
}

void SetFlash(FrameId self, Instance* inst, const float* period) {
    // The timer is touched only when flashing starts or stops. A new period given while it is
    // already flashing is just stored, and the timer handler uses it the next time it sets the
    // timer.
    if ((period != nullptr) != (inst->flashPeriod != 0)) {
        inst->state ^= STATE_FLASH_PHASE;
        if (period)
            FrameSetTimer(self, FLASH_TIMER, *period);
        else
            FrameKillTimer(self, FLASH_TIMER);
    }
    inst->flashPeriod = period ? *period : 0;
    FrameInvalidateLayers(self, MASK_TEXT);
}

void Create(const FrameMsgHdr* hdr, void* data) {
    const FrameId self = hdr->frameId;
    auto* inst = new Instance;
    *hdr->param = inst;
    FrameSetGamepadFlags(self, 0x39, 0);
    // Needed so that the text is decoded again when the font set changes.
    FrameRegisterBroadcast(self, FRAME_MSG_FONT_SET_CHANGED);
    if (Styled(self, CTL_BTN_STYLE_KEYS)) {
        FrameRegisterHotkey(self, CTL_KEY_ENTER, 0);
        FrameRegisterHotkey(self, CTL_KEY_PAD_ENTER, 0);
        FrameRegisterHotkey(self, CTL_KEY_SPACE, 0);
    }
    if (Styled(self, CTL_BTN_STYLE_DEFAULT)) {
        FrameRegisterHotkey(self, CTL_KEY_ENTER, FRAME_HOTKEY_PRIORITY);
        FrameRegisterHotkey(self, CTL_KEY_PAD_ENTER, FRAME_HOTKEY_PRIORITY);
        FrameRegisterHotkey(self, CTL_KEY_SPACE, 0);
    }
    if (Styled(self, CTL_BTN_STYLE_ESCAPE))
        FrameRegisterHotkey(self, CTL_KEY_ESCAPE, FRAME_HOTKEY_PRIORITY);
    // Comes after hdr->param is set, because an invalid coded text is decoded inside this call and
    // its FRAME_MSG_TEXT_DECODED needs the Instance. The create data points to the text pointer,
    // which may be null.
    if (auto* coded = *static_cast<const char16_t**>(data))
        CtlTextStoreCoded(&inst->text, self, coded);
}

}  // namespace

uintptr_t CtlBtnProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc;
            return 0;
        case FRAME_MSG_CREATE:
            Create(hdr, data);
            return FrameCallBaseProc(hdr, data, result);
        case FRAME_MSG_DESTROY: {
            auto* inst = CtlInstanceGet<Instance>(hdr);
            HandleCloseSafe(inst->imageList);
            delete inst;
            *hdr->param = nullptr;
            return FrameCallBaseProc(hdr, data, result);
        }
        default: break;
    }
    // Messages before creation or after destruction find no Instance and go straight to the base.
    if (!hdr->param || !*hdr->param)
        return FrameCallBaseProc(hdr, data, result);
    auto* inst = CtlInstanceGet<Instance>(hdr);
    switch (hdr->msgId) {
        case CTL_BTN_MSG_CLICK:
            // While the mouse holds the button down the message is dropped, as the press makes its
            // click by its own path.
            if (!(inst->state & STATE_PUSHED))
                CtlBtnDoClick(self, inst);
            return 0;
        case CTL_BTN_MSG_SET_CHECKED: SetChecked(self, inst, data != nullptr); return 0;
        case CTL_BTN_MSG_GET_CHECKED:
            ASSERTMSG(result, "checked");
            *static_cast<uintptr_t*>(result) = inst->state & STATE_CHECKED ? 1 : 0;
            return 0;
        case CTL_BTN_MSG_GET_PUSHED:
            ASSERTMSG(result, "pushed");
            *static_cast<uintptr_t*>(result) = inst->state & STATE_PUSHED ? 1 : 0;
            return 0;
        case CTL_BTN_MSG_SET_IMAGE_INDEX:
            // The index travels in the data pointer itself. Layout is left alone, since Measure
            // asks for the dimensions of the list and not of one image.
            inst->imageIndex = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
            FrameInvalidateLayers(self, MASK_FACE);
            return 0;
        case CTL_BTN_MSG_SET_IMAGE_LIST: {
            HFrameImageList old = inst->imageList;
            // The new list is duplicated before the old one is closed, so passing the list already
            // held cannot release its last reference in between.
            inst->imageList = data ? HandleDuplicate(static_cast<HFrameImageList>(data)) : nullptr;
            HandleCloseSafe(old);
            FrameInvalidateLayers(self, MASK_FACE);
            FrameInvalidateLayout(self);
            return 0;
        }
        case CTL_BTN_MSG_SET_CODED_TEXT:
            ASSERTMSG(data, "codedText");
            // Must come before the store: an invalid text is decoded at once and registers its new
            // accelerator inside that call, and unregistering afterwards would remove it.
            // Measuring waits for FRAME_MSG_TEXT_DECODED.
            UnregisterAccelerator(self, inst);
            CtlTextStoreCoded(&inst->text, self, static_cast<const char16_t*>(data));
            return 0;
        case CTL_BTN_MSG_SET_FLASH: SetFlash(self, inst, static_cast<const float*>(data)); return 0;
        case CTL_BTN_MSG_SET_TEXT:
            ASSERTMSG(data, "text");
            UnregisterAccelerator(self, inst);
            // A literal text is readable at once and no decoded message follows, so measuring and
            // registering happen right here.
            CtlTextStoreLiteral(&inst->text, self, static_cast<const char16_t*>(data));
            Remeasure(self);
            RegisterAccelerator(self, inst);
            return 0;
        case CTL_BTN_MSG_DRAW_TEXT: DrawText(self, *static_cast<const FrameTextMsg*>(data)); return 0;
        case CTL_BTN_MSG_GET_METRICS: return 0;  // the defaults: all 0
        case FRAME_MSG_ADD_ELEMENT: {
            const auto& add = *static_cast<const FrameAddElementMsg*>(data);
            // Only the background is drawn here; other kinds go on to the base procedure.
            if (add.kind != 0)
                break;
            // Checked or pushed outranks hovered.
            uint32_t color = inst->state & (STATE_CHECKED | STATE_PUSHED) ? 0xFF8080FF
                             : FrameIsHovered(self)                       ? 0xFF808080
                                                                          : 0xFF404040;
            const FrameRect& r = add.rect;
            CtlDrawSolidQuad(self, FrameRect{r.x0 + 1, r.y0 + 1, r.x1 - 1, r.y1 - 1}, color, add.layer, add.outModel);
            return 0;
        }
        case FRAME_MSG_PAINT: Paint(self, inst, *static_cast<const FramePaintMsg*>(data)); break;
        case FRAME_MSG_MEASURE: Measure(self, inst, *static_cast<const FrameMeasureMsg*>(data)); return 0;
        case FRAME_MSG_GET_INSETS: std::fill_n(static_cast<float*>(result), 4, 4.0f); return 0;
        case FRAME_MSG_MOUSE_DOWN:
            // A press counts only for button 0 on an enabled button that is not already pushed.
            // The base still runs afterwards, and it may move the focus here.
            if (static_cast<const FrameMouseMsg*>(data)->button == 0 && FrameIsEnabledInTree(self) &&
                !(inst->state & STATE_PUSHED)) {
                SetPushed(self, inst, true);
                if (Styled(self, CTL_BTN_STYLE_CLICK_ON_DOWN))
                    CtlBtnDoClick(self, inst);
                if (!FrameIsValid(self))
                    return 0;
            }
            break;
        case FRAME_MSG_MOUSE_MOVE: {
            const auto& m = *static_cast<const FrameMouseMsg*>(data);
            // While the button is held, a move with direct set pushes the button and one without
            // it releases it. A disabled button can be released this way but not pushed.
            if ((m.buttonState & 1) && (FrameIsEnabledInTree(self) || !m.direct))
                SetPushed(self, inst, m.direct != 0);
            break;
        }
        case FRAME_MSG_MOUSE_UP: {
            const auto& m = *static_cast<const FrameMouseMsg*>(data);
            if (m.button == 0 && (inst->state & STATE_PUSHED)) {
                // Released before the click, because the click may destroy the frame and inst.
                SetPushed(self, inst, false);
                // With CTL_BTN_STYLE_CLICK_ON_DOWN the click was already made on the press, so the
                // release must not make a second one.
                if (m.direct && !Styled(self, CTL_BTN_STYLE_CLICK_ON_DOWN))
                    CtlBtnDoClick(self, inst);
                if (!FrameIsValid(self))
                    return 0;
            }
            break;
        }
        case FRAME_MSG_KEY_DOWN: {
            // Tab moves the focus on (CtlDefProc) and never clicks the button it leaves.
            const auto& key = *static_cast<const FrameKeyMsg*>(data);
            // Apart from Tab no key code is examined: whichever hot key the styles or the
            // accelerator registered, its message clicks the button.
            if (key.key != CTL_KEY_TAB || !FrameHasFocus(self))
                CtlBtnDoClick(self, inst);
            if (!FrameIsValid(self))
                return 0;
            break;
        }
        case FRAME_MSG_TIMER:
            if (static_cast<const FrameTimerMsg*>(data)->timerId == FLASH_TIMER) {
                inst->state ^= STATE_FLASH_PHASE;
                // Set again on each tick with the current period, which is how a changed period
                // takes effect.
                FrameSetTimer(self, FLASH_TIMER, inst->flashPeriod);
                FrameInvalidateLayers(self, MASK_TEXT);
            }
            break;
        // These change colours but not sizes, so a repaint is enough and the layout stays.
        case FRAME_MSG_ENABLE:
        case FRAME_MSG_FOCUS:
        case FRAME_MSG_MOUSE_HOVER:
        case FRAME_MSG_SHOW: FrameInvalidate(self); break;
        case FRAME_MSG_TEXT_STYLE:
            FrameInvalidateLayers(self, MASK_FACE | MASK_TEXT);
            FrameInvalidateLayout(self);
            break;
        case FRAME_MSG_TEXT_DECODED:
            CtlTextStoreDecoded(&inst->text, static_cast<const FrameTextDecodedMsg*>(data)->text);
            Remeasure(self);
            RegisterAccelerator(self, inst);
            return 0;
        case FRAME_MSG_FONT_SET_CHANGED:
            UnregisterAccelerator(self, inst);
            // A coded text becomes unreadable until FRAME_MSG_TEXT_DECODED brings the new form.
            CtlTextRedecode(&inst->text, self, static_cast<const uint32_t*>(data)[1]);
            break;
        case FRAME_MSG_GAMEPAD_SNAP:
            if (inst->snap.x >= 0 && inst->snap.y >= 0) {
                auto* snap = static_cast<FrameGamepadSnapResult*>(result);
                snap->x = inst->snap.x;
                snap->y = inst->snap.y;
                return 1;
            }
            break;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

void CtlBtnSetImage(FrameId frameId, HFrameImageList imageList, uint32_t index) {
    ASSERTMSG(frameId, "frameId");
    // A null list removes the image; the index is still stored, but has no effect until a list is
    // set.
    FrameSendMsg(frameId, CTL_BTN_MSG_SET_IMAGE_LIST, imageList, nullptr);
    FrameSendMsg(frameId, CTL_BTN_MSG_SET_IMAGE_INDEX, reinterpret_cast<void*>(uintptr_t{index}), nullptr);
}

void CtlBtnSetCodedText(FrameId frameId, const char16_t* codedText) {
    ASSERTMSG(frameId, "frameId");
    ASSERTMSG(codedText, "codedText");
    // The cast only fits the text through the message's untyped data; the handler reads it as
    // const.
    FrameSendMsg(frameId, CTL_BTN_MSG_SET_CODED_TEXT, const_cast<char16_t*>(codedText), nullptr);
}

void CtlBtnSetText(FrameId frameId, const char16_t* text) {
    ASSERTMSG(frameId, "frameId");
    ASSERTMSG(text, "text");
    FrameSendMsg(frameId, CTL_BTN_MSG_SET_TEXT, const_cast<char16_t*>(text), nullptr);
}
