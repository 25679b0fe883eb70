// The text button: see CtlTextBtn.h.
#include "Engine/Controls/CtlTextBtn.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frame/FrCursor.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Gr/GrModel.h"

#include <vector>

namespace {

// Runs a clickable text from messages to CtlTextBtnProc, with one instance per frame from create
// to destroy. A key or mouse press sets the pressed flag; the release clears it and reports the
// click to the parent, unless the on-press style has reported it on the way down. The parent may
// destroy the button during a report, so state is changed before reporting, and handlers that go
// on to the base procedure after a click or hover report check FrameIsValid first.
constexpr uint32_t TEXT_LAYER = 6;
constexpr uint32_t HAND_CURSOR = 1;

struct Instance {
    // Set while a press can still become a click; a release without it reports nothing.
    bool pressed = false;
    CtlDecodedText text;
    uint32_t color = 0xFF64BEEB;
    uint32_t hoverColor = 0xFF78D2FF;
    uint32_t textFlags = 256;
    std::vector<HGrModel> models;  // with CTL_TEXTBTN_STYLE_MODEL
    uint32_t modelColor = 0;
};

void ReleaseModels(Instance* inst) {
    for (HGrModel model : inst->models)
        HandleClose(model);
    inst->models.clear();
}

bool IsClickKey(uint32_t key) {
    return key == CTL_KEY_ENTER || key == CTL_KEY_SPACE || key == CTL_KEY_PAD_ENTER;
}

void Relayout(FrameId frameId) {
    FrameInvalidate(frameId);
    FrameInvalidateLayout(frameId);
}

// The flag travels in the result argument as a plain number, 0 or 1; it is no address to write
// through.
void NotifyClicked(FrameId frameId, uintptr_t doubleClick) {
    FrameNotifyParent(frameId, CTL_TEXTBTN_NOTIFY_CLICKED, nullptr, reinterpret_cast<void*>(doubleClick));
}

// Splits the two modes: the down handlers report when this is true and the up handlers when it is
// false, so a press and its release do not both report.
bool OnPress(FrameId frameId) {
    return FrameTestStyles(frameId, CTL_TEXTBTN_STYLE_NOTIFY_ON_PRESS) != 0;
}

}  // namespace

uintptr_t CtlTextBtnProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc;
            return 0;
        case FRAME_MSG_CREATE: {
            auto* inst = new Instance;
            *hdr->param = inst;
            FrameSetCursor(self, HAND_CURSOR);
            FrameRegisterBroadcast(self, FRAME_MSG_FONT_SET_CHANGED);
            if (auto* coded = *static_cast<const char16_t**>(data))
                CtlTextStoreCoded(&inst->text, self, coded);
            return FrameCallBaseProc(hdr, data, result);
        }
        case FRAME_MSG_DESTROY: {
            auto* inst = CtlInstanceGet<Instance>(hdr);
            // Instance does not close the handles itself, so this must come before the delete or
            // they stay open.
            ReleaseModels(inst);
            delete inst;
            *hdr->param = nullptr;
            return FrameCallBaseProc(hdr, data, result);
        }
        default: break;
    }
    if (!hdr->param || !*hdr->param)
        return FrameCallBaseProc(hdr, data, result);
    auto* inst = CtlInstanceGet<Instance>(hdr);
    switch (hdr->msgId) {
        case CTL_TEXTBTN_MSG_CLICK:
            // Does nothing while a press is held, so it adds no second click to that press.
            if (!inst->pressed)
                NotifyClicked(self, 0);
            return 0;
        case CTL_TEXTBTN_MSG_GET_COLOR: *static_cast<uintptr_t*>(result) = inst->color; return 0;
        case CTL_TEXTBTN_MSG_GET_HOVER_COLOR: *static_cast<uintptr_t*>(result) = inst->hoverColor; return 0;
        case CTL_TEXTBTN_MSG_GET_TEXT: {
            const auto& m = *static_cast<const CtlTextBtnTextMsg*>(data);
            ASSERTMSG(m.text && m.maxChars, "text");
            const char16_t* text = CtlTextReadable(inst->text);
            uint32_t n = 0;
            // The test on n + 1 keeps room for the terminator: with maxChars 4, "hello" is copied
            // as "hel" and a 0. Without readable text the buffer gets an empty string.
            for (; text && text[n] && n + 1 < m.maxChars; ++n)
                m.text[n] = text[n];
            m.text[n] = 0;
            return 0;
        }
        case CTL_TEXTBTN_MSG_GET_TEXT_LENGTH: {
            ASSERTMSG(result, "textLen");
            // Leaves out the terminator, so a buffer for CTL_TEXTBTN_MSG_GET_TEXT needs one
            // character more.
            const char16_t* text = CtlTextReadable(inst->text);
            *static_cast<uintptr_t*>(result) = text ? StrLen(text) : 0;
            return 0;
        }
        case CTL_TEXTBTN_MSG_SET_COLOR:
            inst->color = FrameWordOf(data);
            FrameInvalidate(self);
            return 0;
        case CTL_TEXTBTN_MSG_SET_TEXT_FLAGS:
            // The flags enter the measure as well as the paint, so the layout is invalidated too.
            inst->textFlags = FrameWordOf(data);
            Relayout(self);
            return 0;
        case CTL_TEXTBTN_MSG_SET_HOVER_COLOR:
            inst->hoverColor = FrameWordOf(data);
            FrameInvalidate(self);
            return 0;
        case CTL_TEXTBTN_MSG_SET_MODEL_COLOR:
            // Existing models take the colour at once, so no repaint is asked for; later paints
            // apply the stored value.
            inst->modelColor = FrameWordOf(data);
            for (HGrModel model : inst->models)
                GrModelSetColor(model, inst->modelColor);
            return 0;
        case CTL_TEXTBTN_MSG_SET_CODED_TEXT:
            // The models show the old text, so they go now and not at the next paint.
            ReleaseModels(inst);
            CtlTextStoreCoded(&inst->text, self, *static_cast<const char16_t* const*>(data));
            return 0;
        case CTL_TEXTBTN_MSG_SET_TEXT: {
            const auto& m = *static_cast<const CtlTextBtnTextMsg*>(data);
            CtlTextStoreLiteral(&inst->text, self, m.text, m.maxChars);
            Relayout(self);
            return 0;
        }
        case FRAME_MSG_PAINT: {
            const auto& paint = *static_cast<const FramePaintMsg*>(data);
            const char16_t* text = CtlTextReadable(inst->text);
            if (!text || !(paint.layerMask & (1u << TEXT_LAYER)))
                break;
            // The model kind rebuilds its models in each paint of the text, so the last paint's
            // handles are closed first.
            const bool model = FrameTestStyles(self, CTL_TEXTBTN_STYLE_MODEL) != 0;
            if (model)
                ReleaseModels(inst);
            // Hover is asked for at paint time, which is why FRAME_MSG_MOUSE_HOVER has to
            // invalidate the frame.
            FrameAddContentText(self, text, 0xFFFFFFFF, paint.inner, FRAME_TEXT_ALIGN_VCENTER, FRAME_TEXT_STYLE_DEFAULT,
                                inst->textFlags, FrameIsHovered(self) ? inst->hoverColor : inst->color, nullptr,
                                model ? &inst->models : nullptr, TEXT_LAYER);
            // The plain kind goes on to the base procedure; the model kind ends the message after
            // colouring its new models.
            if (!model)
                break;
            for (HGrModel m : inst->models)
                GrModelSetColor(m, inst->modelColor);
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto& m = *static_cast<const FrameMeasureMsg*>(data);
            const char16_t* text = CtlTextReadable(inst->text);
            *m.size = text ? FrameMeasureText(self, text, 0xFFFFFFFF, FrameRect{0, 0, m.width, m.height}, 0,
                                              FRAME_TEXT_STYLE_DEFAULT, inst->textFlags, nullptr)
                           : Coord2f{0, 0};
            return 0;
        }
        case FRAME_MSG_KEY_DOWN:
            if (!IsClickKey(static_cast<const FrameKeyMsg*>(data)->key))
                break;
            // Set before the report, because the parent may destroy the button in it; nothing
            // touches inst afterwards.
            inst->pressed = true;
            if (OnPress(self))
                NotifyClicked(self, 0);
            return 0;
        case FRAME_MSG_KEY_UP:
            if (IsClickKey(static_cast<const FrameKeyMsg*>(data)->key) && inst->pressed) {
                // Cleared before the report, as inst may be gone when the parent returns. A
                // destroyed frame must not reach the base procedure either.
                inst->pressed = false;
                if (!OnPress(self))
                    NotifyClicked(self, 0);
                if (!FrameIsValid(self))
                    return 0;
            }
            break;
        case FRAME_MSG_MOUSE_DOWN: {
            const auto& m = *static_cast<const FrameMouseMsg*>(data);
            if (m.button == 0) {
                inst->pressed = true;
                // Only an on-press mouse click carries the double-click flag; clicks by key, by
                // message or on release pass 0.
                if (OnPress(self))
                    NotifyClicked(self, m.flags & 1);
                if (!FrameIsValid(self))
                    return 0;
            }
            break;
        }
        case FRAME_MSG_MOUSE_MOVE: {
            const auto& m = *static_cast<const FrameMouseMsg*>(data);
            // While button 0 is held the flag follows m.direct: a move with direct 0 disarms the
            // click, and a later one with direct set arms it again.
            if (m.buttonState & 1)
                inst->pressed = m.direct != 0;
            break;
        }
        case FRAME_MSG_MOUSE_UP: {
            const auto& m = *static_cast<const FrameMouseMsg*>(data);
            if (m.button == 0 && inst->pressed) {
                inst->pressed = false;
                if (m.direct && !OnPress(self))
                    NotifyClicked(self, 0);
                if (!FrameIsValid(self))
                    return 0;
            }
            break;
        }
        case FRAME_MSG_MOUSE_HOVER:
            FrameInvalidate(self);
            FrameNotifyParent(self, CTL_TEXTBTN_NOTIFY_HOVER, data, nullptr);
            if (!FrameIsValid(self))
                return 0;
            break;
        case FRAME_MSG_FOCUS: FrameInvalidate(self); break;
        case FRAME_MSG_TEXT_STYLE: Relayout(self); break;
        case FRAME_MSG_TEXT_DECODED: {
            const auto& decoded = *static_cast<const FrameTextDecodedMsg*>(data);
            // Stored before the relayout is requested and the parent told, so both find the new
            // text; inst is not used after the report.
            CtlTextStoreDecoded(&inst->text, decoded.text);
            Relayout(self);
            FrameNotifyParent(self, CTL_TEXTBTN_NOTIFY_DECODED, reinterpret_cast<void*>(uintptr_t{decoded.key}),
                              nullptr);
            return 0;
        }
        case FRAME_MSG_FONT_SET_CHANGED:
            CtlTextRedecode(&inst->text, self, static_cast<const uint32_t*>(data)[1]);
            break;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

void CtlTextBtnSetCodedText(FrameId frameId, const char16_t* codedText) {
    ASSERTMSG(codedText, "codedText");
    // The data is the address of this parameter, so it is good only until FrameSendMsg returns.
    FrameSendMsg(frameId, CTL_TEXTBTN_MSG_SET_CODED_TEXT, &codedText, nullptr);
}

void CtlTextBtnSetText(FrameId frameId, const char16_t* text, uint32_t maxChars) {
    ASSERTMSG(text, "text");
    CtlTextBtnTextMsg msg{const_cast<char16_t*>(text), maxChars};
    FrameSendMsg(frameId, CTL_TEXTBTN_MSG_SET_TEXT, &msg, nullptr);
}

void CtlTextBtnGetText(FrameId frameId, char16_t* text, uint32_t maxChars) {
    ASSERTMSG(text, "text");
    CtlTextBtnTextMsg msg{text, maxChars};
    FrameSendMsg(frameId, CTL_TEXTBTN_MSG_GET_TEXT, &msg, nullptr);
}
