/*
 * Gives the standard edit control its look and wraps it in a captioned variant. One procedure is
 * stacked as a class on the standard edit: it draws the elements and text and answers the
 * control's questions, and passes what it does not handle to the base. The caret and selection
 * materials and the indicator images are shared by all edit boxes, so they are built at class
 * start and released at class shutdown. The input method's mode is kept per frame, stored by the
 * state message and read when the indicator is drawn. The captioned variant forwards a range of
 * messages down to its field and a range of notifications up to its parent.
 */
#include "Ui/Controls/UiCtlEditBox.h"

#include <algorithm>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrImgList.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Controls/UiCtlImeCand.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Controls/UiCtlStdInt.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/UiArt.h"

namespace {

constexpr uint32_t ART_FIELD = 134716, ART_FIELD_LIT = 134717, ART_IME = 8959;
constexpr uint32_t CARET_COLOR = 0xfff0f0f0, SELECTION_COLOR = 0x60a096dc;
constexpr uint32_t TEXT_COLOR = 0xfff0f0f0, TEXT_COLOR_DISABLED = 0xffa0a0a0;
constexpr uint32_t ELEMENT_BACKGROUND = 0, ELEMENT_CARET = 1, ELEMENT_IME = 12, ELEMENT_SELECTION = 13;
constexpr uint32_t TEXT_LAYER = 6;
constexpr uint32_t CAPS_WARNING_TEXT = 42;

HGrMaterial s_editCaretMaterial;
HGrMaterial s_editSelectionMaterial;
HFrameImageList s_editImeImages;

// The edit box keeps the input method's mode word of the last state message in its slot.
uint32_t ImeMode(const FrameMsgHdr* hdr) {
    // The slot holds the number itself in place of an address, so it must not be dereferenced or
    // freed.
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(*hdr->param));
}

void AddMaterial(FrameId self, const FrameAddElementMsg& add, HGrMaterial material) {
    FrameAddContentMaterial(self, add.rect, material, Coord2f{1, 1}, Coord2f{0, 0}, add.layer, add.outModel);
}

// Returns true when the element kind is dealt with here, even if nothing was drawn. False lets the
// base procedure handle the kind.
bool AddElement(const FrameMsgHdr* hdr, const FrameAddElementMsg& add) {
    const FrameId self = hdr->frameId;
    switch (add.kind) {
        case ELEMENT_BACKGROUND: {
            // Asks the control for its read-only state each time the background is added. Starting
            // at 0 means an unanswered question counts as writable.
            uintptr_t readOnly = 0;
            FrameSendMsg(self, CTL_EDIT_MSG_GET_READ_ONLY, nullptr, &readOnly);
            UiCtlAddNineGrid(self, add.rect, UiCtlEditBoxArt(FrameHasFocus(self), readOnly != 0), Coord2f{32, 16},
                             add.layer, add.outModel);
            return true;
        }
        case ELEMENT_CARET: AddMaterial(self, add, s_editCaretMaterial); return true;
        case ELEMENT_SELECTION: AddMaterial(self, add, s_editSelectionMaterial); return true;
        case ELEMENT_IME: {
            const uint32_t lang = FrameGetImeLang();
            // Without focus, a usable language or the image list, the indicator stays empty. The
            // element still counts as handled, so the base is not asked for it.
            if (!FrameHasFocus(self) || lang == 0 || lang == UI_IME_LANG_NONE || !s_editImeImages)
                return true;
            const int32_t image = UiCtlEditBoxImeImage(lang, ImeMode(hdr));
            // The -1 for "no image" has to be stopped here, because the cast below would turn it
            // into a huge index.
            if (image >= 0)
                FrameAddContentImage(self, add.rect, s_editImeImages, static_cast<uint32_t>(image), add.layer,
                                     add.outModel);
            return true;
        }
        default: return false;
    }
}

}  // namespace

uint32_t UiCtlEditBoxArt(bool focused, bool readOnly) {
    return focused && !readOnly ? ART_FIELD_LIT : ART_FIELD;
}

int32_t UiCtlEditBoxImeImage(uint32_t imeLang, uint32_t mode) {
    // Small modes are only on or off: 0 gives image 0, and anything else gives the image numbered
    // like the language, so language 3 with mode 1 gives image 3.
    if (mode < 0x10000)
        return static_cast<int32_t>(mode ? imeLang : 0);
    if (imeLang != UI_IME_LANG_CHT && imeLang != UI_IME_LANG_CHS) {
        LogMsg(LOG_TYPE_ERROR, u"Input method language %u: no indicator for mode 0x%x", imeLang, mode);
        return -1;
    }
    // The upper half of the mode picks an image inside the language's own run. Mode 0x20000 gives
    // 2 + 4 = 6 for UI_IME_LANG_CHT and 2 + 15 = 17 for UI_IME_LANG_CHS. The upper half is at
    // least 1 here, so the runs start at 5 and 16.
    return static_cast<int32_t>((mode >> 16) + (imeLang == UI_IME_LANG_CHT ? 4 : 15));
}

uintptr_t UiCtlEditBoxProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_INIT:
            // Creating the shared handles a second time would overwrite, and so lose, the ones
            // still held.
            ASSERTMSG(!s_editCaretMaterial, "!s_editCaretMaterial");
            s_editCaretMaterial = GrMaterialCreateSolidEx(CARET_COLOR, 0x20003e0, 0);
            s_editSelectionMaterial = GrMaterialCreateSolid(SELECTION_COLOR);
            s_editImeImages = FrameImageListCreateFromArt(17, 7, 0, Coord2u{17, 17}, Coord2u{128, 128},
                                                          UiArtName(ART_IME), 24);
            return 0;
        case FRAME_MSG_CLASS_SHUTDOWN:
            HandleCloseSafe(s_editCaretMaterial);
            HandleCloseSafe(s_editSelectionMaterial);
            HandleCloseSafe(s_editImeImages);
            // Cleared after closing, so that no stale handle remains and a later class start
            // passes its assertion.
            s_editCaretMaterial = s_editSelectionMaterial = nullptr;
            s_editImeImages = nullptr;
            return 0;
        case FRAME_MSG_ADD_ELEMENT:
            if (AddElement(hdr, *static_cast<const FrameAddElementMsg*>(data)))
                return 0;
            break;
        // Keeps only the first word of the state, then lets the base procedure see the message
        // too.
        case FRAME_MSG_IME_STATE:
            *hdr->param = reinterpret_cast<void*>(uintptr_t{static_cast<const uint32_t*>(data)[0]});
            break;
        // The text colour is chosen from the enabled state while drawing, so a change of state
        // needs a repaint.
        case FRAME_MSG_ENABLE: FrameInvalidate(self); break;
        case FRAME_MSG_GET_INSETS: UiCtlSetInsets(result, 6, 3, 6, 3); return 0;
        case CTL_EDIT_MSG_DRAW_TEXT: {
            const auto& text = *static_cast<const FrameTextRecord*>(data);
            const FrameRect rect{text.rect[0], text.rect[1], text.rect[2], text.rect[3]};
            FrameAddContentText(self, text.text, text.length, rect, text.layoutFlags, 0, text.effects,
                                FrameIsEnabledInTree(self) ? TEXT_COLOR : TEXT_COLOR_DISABLED, text.params,
                                text.models, TEXT_LAYER);
            return 0;
        }
        // A missing result is tolerated here, while the child procedures question below asserts
        // one.
        case CTL_EDIT_MSG_GET_CAPS_WARNING:
            if (result)
                *static_cast<CtlEditCapsWarning*>(result) = CtlEditCapsWarning{TextEncodeId(CAPS_WARNING_TEXT), UiCtlTipProc};
            break;
        case CTL_EDIT_MSG_GET_CHILD_PROCS:
            ASSERTMSG(result, "param");
            *static_cast<CtlEditChildProcs*>(result) = CtlEditChildProcs{UiCtlImeCandProc, UiCtlImeReadingProc, UiCtlScrollProc};
            break;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t UiCtlEditProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: UiCtlSetBase(data, CtlEditProc); return 0;
        // The edit box is added before the message goes on to the standard edit, so it is already
        // in place while that control handles its creation.
        case FRAME_MSG_CREATE: FrameAddClass(hdr->frameId, UiCtlEditBoxProc, 0); break;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

namespace {

constexpr uint32_t CHILD_STYLES = 0x300;
constexpr uint32_t CAPTION_TEXT_FLAGS = 16;
constexpr uint32_t PLACE_CAPTION = 148, PLACE_FIELD = 48;
constexpr uint32_t FIELD_NOTIFY_FIRST = 7, FIELD_NOTIFY_LAST = 12;
// The range has to end below 96: the labelled field answers 96 and 97 itself, and the range is
// tested first.
constexpr uint32_t FIELD_MSG_FIRST = 84, FIELD_MSG_LAST = 95;

// Holds no child ids of its own. Field and caption are looked up by child code at each use, so
// they must keep the codes given in OnCreate.
class CLabelEdit : public CUiCtlInstance {
public:
    FrameId Field() const { return FrameGetChild(m_frameId, UI_LABEL_EDIT_CHILD_FIELD); }
    FrameId Caption() const { return FrameGetChild(m_frameId, UI_LABEL_EDIT_CHILD_CAPTION); }

    void OnCreate(void* data) override {
        // Both the data and the parameter it points to may be null. The field then gets only
        // CHILD_STYLES and the caption is created with a null text.
        const auto* param = data ? *static_cast<const UiCtlLabelEditParam* const*>(data) : nullptr;
        const uint32_t editStyles = param ? param->editStyles : 0;
        const char16_t* caption = param ? param->caption : nullptr;
        FrameCreate(m_frameId, editStyles | CHILD_STYLES, UI_LABEL_EDIT_CHILD_FIELD, UiCtlEditProc, nullptr, nullptr);
        const FrameId text = FrameCreate(m_frameId, CHILD_STYLES, UI_LABEL_EDIT_CHILD_CAPTION, CtlTextMlProc,
                                         const_cast<char16_t*>(caption), nullptr);
        FrameSendMsg(text, CTL_TEXTML_MSG_SET_TEXT_FLAGS, reinterpret_cast<void*>(uintptr_t{CAPTION_TEXT_FLAGS}),
                     nullptr);
        // Sets no mouse flag and clears all of them on the caption.
        FrameSetMouseFlags(text, 0, ~0u);
    }

    // The enable state travels as the pointer's value. Only the field receives it, the caption is
    // left as it is.
    void OnEnable(void* data) override { FrameEnable(Field(), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data))); }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        // The child code is checked as well as the number, so a caption notification in the same
        // range is not mistaken for the field's. Data and result are passed on unchanged, which
        // lets the parent answer the field directly.
        if (n.childCode == UI_LABEL_EDIT_CHILD_FIELD && n.notifyId >= FIELD_NOTIFY_FIRST &&
            n.notifyId <= FIELD_NOTIFY_LAST)
            FrameNotifyParent(m_frameId, n.notifyId, n.data, n.result);
    }

    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        FrameRect margins{0, 0, layout.width, layout.height};
        Coord2f field{}, caption{};
        FrameMeasure(&field, Field(), Coord2f{layout.width, 0});
        FrameMeasure(&caption, Caption(), Coord2f{layout.width, 0});
        // The caption sits level with the middle of the field.
        const FrameRect whole = margins;
        // A field 24 high and a caption 14 high move the caption's top down by (24 - 14) / 2 = 5.
        FrameMarginsShrink((field.y - caption.y) / 2, FRAME_MARGINS_TOP, &margins);
        FramePlaceInMargins(Caption(), PLACE_CAPTION, &margins, nullptr);
        // Only the vertical bounds are restored for the field. The horizontal ones stay as placing
        // the caption left them, which puts the field beside it, so the caption must come first.
        margins.y0 = whole.y0;
        margins.y1 = whole.y1;
        // Half the font height separates caption and field: a font height of 16 leaves a gap of 8.
        FrameMarginsShrink(FrameGetFontHeight(m_frameId) / 2, FRAME_MARGINS_LEFT, &margins);
        FramePlaceInMargins(Field(), PLACE_FIELD, &margins, nullptr);
    }

    // Takes the full width offered and the height of the taller child, so heights of 24 and 14
    // give 24.
    void OnMeasure(void* data) override {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
        Coord2f field{}, caption{};
        FrameMeasure(&field, Field(), Coord2f{measure.width, 0});
        FrameMeasure(&caption, Caption(), Coord2f{measure.width, 0});
        *measure.size = Coord2f{measure.width, std::max(field.y, caption.y)};
    }
};

}  // namespace

uintptr_t UiCtlLabelEditProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // Forwarded messages return the field's own answer and never reach the instance's handlers.
    if (hdr->msgId >= FIELD_MSG_FIRST && hdr->msgId <= FIELD_MSG_LAST)
        return FrameSendMsg(UiCtlInstanceGet<CLabelEdit>(hdr)->Field(), hdr->msgId, data, result);
    switch (hdr->msgId) {
        case UI_LABEL_EDIT_MSG_CAPTION_SIZE:
            ASSERTMSG(result, "result");
            FrameGetPreferredSize(static_cast<Coord2f*>(result), UiCtlInstanceGet<CLabelEdit>(hdr)->Caption());
            return 0;
        case UI_LABEL_EDIT_MSG_CAPTION_COLOR:
            return FrameSendMsg(UiCtlInstanceGet<CLabelEdit>(hdr)->Caption(), CTL_TEXTML_MSG_SET_TEXT_COLOR, data,
                                nullptr);
        default: break;
    }
    // Everything else, creation and layout included, goes through the instance dispatcher to
    // CLabelEdit.
    return UiCtlInstanceProc<CLabelEdit>(hdr, data, result);
}
