// The static text control: see CtlText.h.
#include "Engine/Controls/CtlText.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Gr/GrModel.h"

#include <vector>

namespace {

// Shows one text in a frame, driven by messages to CtlTextProc. Creation puts an instance in the
// frame's param slot, later messages read or change it, and destroy deletes it. A coded text
// becomes readable when FRAME_MSG_TEXT_DECODED delivers its decoded form, a literal one at once.
// Measuring and painting use the same text, alignment and text flags, so a change of text or flags
// goes through Relayout, while a colour change needs a repaint at most.
constexpr uint32_t TEXT_LAYER = 6;

uint32_t AlignFlags(FrameId frameId) {
    uint32_t s = FrameTestStyles(frameId, 0xFFFFFFFF);
    return (s & CTLTEXT_STYLE_CENTER_H ? FRAME_TEXT_ALIGN_CENTER : 0) |
           (s & CTLTEXT_STYLE_RIGHT ? FRAME_TEXT_ALIGN_RIGHT : 0) |
           (s & CTLTEXT_STYLE_BOTTOM ? FRAME_TEXT_ALIGN_BOTTOM : 0) |
           (s & CTLTEXT_STYLE_CENTER_V ? FRAME_TEXT_ALIGN_VCENTER : 0) |
           (s & CTLTEXT_STYLE_SINGLE_LINE ? FRAME_TEXT_SINGLE_LINE : 0);
}

// The plain kind draws the text; the model kind also keeps its glyph models.
class CCtlText {
public:
    // Destroy deletes through a CCtlText pointer, so without a virtual destructor the model kind
    // would not close its handles.
    virtual ~CCtlText() = default;
    virtual void Paint(FrameId frameId, const FramePaintMsg& paint) {
        if (const char16_t* text = Readable(paint))
            FrameAddContentText(frameId, text, 0xFFFFFFFF, paint.inner, AlignFlags(frameId), FRAME_TEXT_STYLE_DEFAULT,
                                m_textFlags, m_color, nullptr, nullptr, TEXT_LAYER);
    }

    CtlDecodedText m_text;
    uint32_t m_color = 0;
    uint32_t m_textFlags = 0;

protected:
    // Null covers two cases the painters treat alike: the layer mask lacks bit 6 (0x40), or there
    // is no readable text.
    const char16_t* Readable(const FramePaintMsg& paint) const {
        return paint.layerMask & (1u << TEXT_LAYER) ? CtlTextReadable(m_text) : nullptr;
    }
};

// Owns the handles that a paint puts in m_models, until the next paint or destruction.
class CCtlTextModel : public CCtlText {
public:
    ~CCtlTextModel() override { Release(); }
    void Paint(FrameId frameId, const FramePaintMsg& paint) override {
        Release();
        if (const char16_t* text = Readable(paint)) {
            FrameAddContentText(frameId, text, 0xFFFFFFFF, paint.inner, AlignFlags(frameId), FRAME_TEXT_STYLE_DEFAULT,
                                m_textFlags, m_color, nullptr, &m_models, TEXT_LAYER);
            // The new models were added with m_color, so the model colour has to be applied again
            // after each rebuild.
            for (HGrModel model : m_models)
                GrModelSetColor(model, m_modelColor);
        }
    }
    void Release() {
        for (HGrModel model : m_models)
            HandleClose(model);
        // Emptying the list keeps a later Release, such as the destructor's, from closing the same
        // handles again.
        m_models.clear();
    }

    std::vector<HGrModel> m_models;
    uint32_t m_modelColor = 0xFFFFFFFF;
};

void FillArray(TArray<char16_t>* out, const char16_t* text) {
    ASSERT(out);
    // Starts the array over, so "ab" gives three elements and a null text gives just the
    // terminator.
    out->Grow(0, 0);
    if (text)
        out->AppendRun(text, StrLen(text));
    out->Append(u'\0');
}

// A new text changes the control's measure, so a parent that places its children by their
// measures lays them out again (the parent effects of FrameUpdateLayout): a text decoded after
// the parent's first layout would otherwise keep the place measured without it.
void Relayout(FrameId frameId, uint32_t layers) {
    FrameInvalidateLayers(frameId, layers);
    FrameInvalidateLayout(frameId);
    FrameUpdateLayout(frameId);
}

}  // namespace

// The first switch sets up and tears down the instance; the second works on it. There, a case that
// returns 0 ends the message, and one that breaks also passes it to the base procedure.
uintptr_t CtlTextProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc;
            return 0;
        case FRAME_MSG_CREATE: {
            // The style picks the class once, here; the downcast for CTL_TEXT_MSG_SET_MODEL_COLOR
            // relies on the model bit staying as it was.
            CCtlText* inst = FrameTestStyles(self, CTLTEXT_STYLE_MODEL) ? new CCtlTextModel : new CCtlText;
            *hdr->param = inst;
            FrameSetMouseFlags(self, 0, 0xFFFFFFFF);
            FrameSetGamepadFlags(self, 0, 0x30);
            FrameRegisterBroadcast(self, FRAME_MSG_FONT_SET_CHANGED);
            if (auto* coded = *static_cast<const char16_t**>(data))
                CtlTextStoreCoded(&inst->m_text, self, coded);
            return FrameCallBaseProc(hdr, data, result);
        }
        case FRAME_MSG_DESTROY:
            delete CtlInstanceGet<CCtlText>(hdr);
            *hdr->param = nullptr;
            return FrameCallBaseProc(hdr, data, result);
        default: break;
    }
    // Before creation and after destruction the slot is empty, so such messages go straight to the
    // base procedure.
    if (!hdr->param || !*hdr->param)
        return FrameCallBaseProc(hdr, data, result);
    auto* inst = CtlInstanceGet<CCtlText>(hdr);
    switch (hdr->msgId) {
        case CTL_TEXT_MSG_GET_CODED_TEXT:
            ASSERTMSG(result, "codedText");
            FillArray(static_cast<TArray<char16_t>*>(result), CtlTextStored(inst->m_text));
            return 0;
        case CTL_TEXT_MSG_GET_COLOR:
            // Written at uintptr_t width, so the sender must supply a uintptr_t even though the
            // colour has 32 bits.
            ASSERTMSG(result, "color");
            *static_cast<uintptr_t*>(result) = inst->m_color;
            return 0;
        case CTL_TEXT_MSG_GET_DECODED_TEXT:
            FillArray(static_cast<TArray<char16_t>*>(result), CtlTextReadable(inst->m_text));
            return 0;
        case CTL_TEXT_MSG_SET_MODEL_COLOR: {
            // The cast below is valid for the model kind only; a plain instance has no m_models.
            ASSERTMSG(FrameTestStyles(self, CTLTEXT_STYLE_MODEL), "FrameTestStyles(hdr.frameId, CTLTEXT_STYLE_MODEL)");
            auto* model = static_cast<CCtlTextModel*>(inst);
            uint32_t color = *static_cast<const uint32_t*>(data);
            // Live models are recoloured in place without a repaint, and the stored value serves
            // the next Paint.
            if (color != model->m_modelColor) {
                model->m_modelColor = color;
                for (HGrModel m : model->m_models)
                    GrModelSetColor(m, color);
            }
            return 0;
        }
        case CTL_TEXT_MSG_SET_COLOR: {
            uint32_t color = *static_cast<const uint32_t*>(data);
            if (color != inst->m_color) {
                inst->m_color = color;
                FrameInvalidateLayers(self, 1u << TEXT_LAYER);
            }
            return 0;
        }
        case CTL_TEXT_MSG_SET_FONT_STYLE:
            // The flags also feed FrameMeasureText, hence a relayout and not just a repaint.
            if (FrameWordOf(data) != inst->m_textFlags) {
                inst->m_textFlags = FrameWordOf(data);
                Relayout(self, 1u << TEXT_LAYER);
            }
            return 0;
        case CTL_TEXT_MSG_SET_CODED_TEXT:
            ASSERTMSG(data, "codedText");
            // No relayout here: FRAME_MSG_TEXT_DECODED does it once the decoded text is stored.
            CtlTextStoreCoded(&inst->m_text, self, static_cast<const char16_t*>(data));
            return 0;
        case CTL_TEXT_MSG_SET_TEXT:
            ASSERTMSG(data, "text");
            CtlTextStoreLiteral(&inst->m_text, self, static_cast<const char16_t*>(data));
            Relayout(self, 1u << TEXT_LAYER);
            return 0;
        case FRAME_MSG_PAINT:
            inst->Paint(self, *static_cast<const FramePaintMsg*>(data));
            break;
        case FRAME_MSG_MEASURE: {
            const auto& m = *static_cast<const FrameMeasureMsg*>(data);
            // Without text a single-line control still claims one font height, so with a height of
            // 14 it measures {0, 14}; other controls measure {0, 0}.
            if (const char16_t* text = CtlTextReadable(inst->m_text))
                *m.size = FrameMeasureText(self, text, 0xFFFFFFFF, FrameRect{0, 0, m.width, m.height}, AlignFlags(self),
                                           FRAME_TEXT_STYLE_DEFAULT, inst->m_textFlags, nullptr);
            else
                *m.size = Coord2f{0, FrameTestStyles(self, CTLTEXT_STYLE_SINGLE_LINE) ? FrameGetFontHeight(self) : 0};
            return 0;
        }
        case FRAME_MSG_TEXT_DECODED: {
            const auto& decoded = *static_cast<const FrameTextDecodedMsg*>(data);
            // The order matters: the relayout measures the text just stored, and the parent is
            // told when both are up to date. The instance is not used after the notification.
            CtlTextStoreDecoded(&inst->m_text, decoded.text);
            Relayout(self, 1u << TEXT_LAYER);
            FrameNotifyParent(self, CTL_TEXT_NOTIFY_DECODED, reinterpret_cast<void*>(uintptr_t{decoded.key}), nullptr);
            return 0;
        }
        case FRAME_MSG_FONT_SET_CHANGED:
            CtlTextRedecode(&inst->m_text, self, static_cast<const uint32_t*>(data)[1]);
            break;
        case FRAME_MSG_TEXT_STYLE:
            FrameInvalidate(self);
            FrameInvalidateLayout(self);
            break;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

void CtlTextSetCodedText(FrameId frameId, const char16_t* codedText) {
    ASSERTMSG(codedText, "codedText");
    FrameSendMsg(frameId, CTL_TEXT_MSG_SET_CODED_TEXT, const_cast<char16_t*>(codedText), nullptr);
}

void CtlTextSetText(FrameId frameId, const char16_t* text) {
    ASSERTMSG(text, "text");
    FrameSendMsg(frameId, CTL_TEXT_MSG_SET_TEXT, const_cast<char16_t*>(text), nullptr);
}

void CtlTextGetDecodedText(FrameId frameId, TArray<char16_t>* decodedText) {
    ASSERTMSG(decodedText, "decodedText");
    // An empty string is in place before the message goes out, so the caller can read the array
    // even if nothing answers.
    decodedText->Grow(1, 1);
    (*decodedText)[0] = 0;
    FrameSendMsg(frameId, CTL_TEXT_MSG_GET_DECODED_TEXT, nullptr, decodedText);
}
