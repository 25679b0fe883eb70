/*
 * Offers two character types as cards and reports the chosen one to the parent. OnCreate builds
 * the buttons, title and carousel, fills the carousel and makes the first card current. Activating
 * a card and pressing Next both end in Choose, which asks the carousel for its current card, so
 * the dialog keeps no selection of its own. Back reports separately and chooses nothing.
 */
#include "Ui/Char/UiChType.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/UiApi.h"
#include "Ui/UiArt.h"
#include "Ui/UiCardSelect.h"

namespace {

constexpr uint32_t STYLE_TITLE = 0x24000, STYLE_CAROUSEL = 0x80, STYLE_BACK = 0x42000, STYLE_NEXT = 0x44000;
constexpr uint32_t TEXT_TITLE = 379, TEXT_BACK = 27, TEXT_NEXT = 28;
constexpr uint32_t CAROUSEL_TEXT_STYLE = 9;
constexpr uint32_t CARD_TEXTURE_FLAGS = 0x40, CARD_LAYER_FLAGS = 0x180, CARD_MATERIAL_FLAGS = 0x100;
const UiCardSelectParams kCarousel = {0.6f, 0.6f, -0.2f, 0.0f, 1.0f, 4};
constexpr const char16_t* FORM = u"CharCreate-PvpPvm";


class CType : public CUiCtlInstance {
public:
    FrameId Carousel() const { return FrameGetChild(m_frameId, CHTYPE_CHILD_CAROUSEL); }

    void OnCreate(void*) override {
        FrameCreate(m_frameId, STYLE_BACK, CHTYPE_CHILD_BACK, UiCtlBtnProc, const_cast<char16_t*>(TextEncodeId(TEXT_BACK)),
                    u"Back");
        FrameCreate(m_frameId, STYLE_NEXT, CHTYPE_CHILD_NEXT, UiCtlBtnProc, const_cast<char16_t*>(TextEncodeId(TEXT_NEXT)),
                    u"Next");
        const FrameId title = FrameCreate(m_frameId, STYLE_TITLE, CHTYPE_CHILD_TITLE, CtlTextProc,
                                          const_cast<char16_t*>(TextEncodeId(TEXT_TITLE)), u"Title");
        FrameSetDepth(title, 1);
        const FrameId carousel = FrameCreate(m_frameId, STYLE_CAROUSEL, CHTYPE_CHILD_CAROUSEL, UiCardSelectProc,
                                             const_cast<UiCardSelectParams*>(&kCarousel), nullptr);
        FrameSetDepth(carousel, -1);
        FrameSetTextStyle(carousel, CAROUSEL_TEXT_STYLE);
        for (uint32_t card = 0; card < CHTYPE_CARDS; ++card) {
            // The handle is kept in the member because the carousel goes on using the material
            // after this call; OnDestroy closes it.
            m_materials[card] = UiArtFileMaterial(CHTYPE_CARD_ART[card], CARD_TEXTURE_FLAGS, 0, CARD_LAYER_FLAGS,
                                                  CARD_MATERIAL_FLAGS);
            UiCardSelectAdd add{1, m_materials[card], {0, 0, 1, 1}};
            FrameSendMsg(carousel, CARDSELECT_MSG_ADD_CARD, &add, nullptr);
            UiCardSelectLabel label{card, 0, carousel, TextEncodeId(CHTYPE_CARD_TEXT[card])};
            FrameSendMsg(carousel, CARDSELECT_MSG_SET_CARD_LABEL, &label, nullptr);
        }
        // The data pointer carries the index itself, so null means card 0, not no card. Pressing
        // Next straight away therefore chooses type 0.
        FrameSendMsg(carousel, CARDSELECT_MSG_SET_CURRENT, nullptr, nullptr);
        // Applied last, when all the children have been created.
        FrameApplyForm(m_frameId, FORM);
        FrameGamepadSetModal(m_frameId);
    }

    void OnDestroy() override {
        // The children, the carousel among them, are gone before the dialog hears of its end.
        for (HGrMaterial& material : m_materials) {
            if (material)
                HandleClose(material);
            // Nulled through the reference so that the member no longer holds a closed handle.
            material = nullptr;
        }
    }

    void OnPaint(void* data) override {
        UiArtAddHeaderBanner(m_frameId, static_cast<const FramePaintMsg*>(data)->width, 0);
    }

    void OnShow(void* data) override {
        // The data is the show flag itself, not an address: the cards fade in when the dialog
        // appears and not when it is hidden.
        if (reinterpret_cast<uintptr_t>(data))
            FrameSendMsg(Carousel(), CARDSELECT_MSG_FADE_IN, nullptr, nullptr);
    }

    void Choose() {
        // Stands for no card if the carousel gives no answer. Otherwise the card's index is the
        // type reported, 0 or 1, carried in the pointer value.
        uint32_t current = 0xFFFFFFFF;
        FrameSendMsg(Carousel(), CARDSELECT_MSG_GET_CURRENT, nullptr, &current);
        FrameNotifyParent(m_frameId, CHTYPE_NOTIFY_CHOSEN, reinterpret_cast<void*>(uintptr_t{current}), nullptr);
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        switch (n.childCode) {
        case CHTYPE_CHILD_CAROUSEL:
            // A card merely becoming current has value 0 and is ignored; a nonzero value marks an
            // activation and counts as the choice.
            if (n.notifyId == CARDSELECT_NOTIFY_CURRENT && n.data && static_cast<const UiCardSelectNotify*>(n.data)->value)
                Choose();
            break;
        case CHTYPE_CHILD_BACK:
            if (n.notifyId != 7)
                break;
            FrameEnable(m_frameId, 0);
            FrameNotifyParent(m_frameId, CHTYPE_NOTIFY_BACK, nullptr, nullptr);
            // Comes after the notification and uses no member, so it does not depend on the dialog
            // still existing once the parent has reacted.
            UiPlaySound(UiArtName(UI_SOUND_CLICK), false);
            break;
        case CHTYPE_CHILD_NEXT:
            if (n.notifyId != 7)
                break;
            Choose();
            UiPlaySound(UiArtName(UI_SOUND_CLICK), false);
            break;
        default: break;
        }
    }

    HGrMaterial m_materials[CHTYPE_CARDS] = {};
};

}  // namespace

// There are no messages of its own to sort out first, so everything goes to the instance handler.
uintptr_t UiChTypeProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return UiCtlInstanceProc<CType>(hdr, data, result);
}
