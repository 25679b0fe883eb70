/*
 * Joins a label and the name-entry control into one panel and keeps the creation context informed
 * of whether the typed name is acceptable. A change notification from the entry control leads to a
 * validity query, and the answer goes into the context. The name itself is not stored here:
 * requests for it, and for dropping focus, are passed on to the entry control, so they need the
 * page to have been created first.
 */
#include "Ui/Game/CharCreate/CrName.h"

#include "Base/Os/Assert.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Game/CharCreate/CrContext.h"
#include "Ui/UiApi.h"
#include "Ui/UiArt.h"
#include "Ui/UiNameCreator.h"

#include <algorithm>

namespace {

// Both children share STYLE_CHILD.
constexpr uint32_t STYLE_CHILD = 0x300, TEXT_LABEL = 359, LABEL_STYLE = 7, LABEL_COLOR = 0xFFFFEAB8;
constexpr uint32_t SOUND_CHANGED = 175334;
constexpr uint32_t PLACE_LABEL = 276, PLACE_CREATOR = 304;
constexpr float GAP = 4;

class CName : public CUiCtlInstance {
public:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    void OnCreate(void* data) override {
        m_context = *static_cast<CrContext* const*>(data);
        ASSERTMSG(m_context, "msg.createParam");
        FrameAddClass(m_frameId, CtlDefDlgProc, 0);
        const FrameId label = FrameCreate(m_frameId, STYLE_CHILD, CR_NAME_CHILD_LABEL, CtlTextProc,
                                          const_cast<char16_t*>(TextEncodeId(TEXT_LABEL)), nullptr);
        FrameSetTextStyle(label, LABEL_STYLE);
        FrameSendMsg(label, CTL_TEXT_MSG_SET_COLOR, const_cast<uint32_t*>(&LABEL_COLOR), nullptr);
        const FrameId creator = FrameCreate(m_frameId, STYLE_CHILD, CR_NAME_CHILD_CREATOR, UiNameCreatorProc,
                                            reinterpret_cast<void*>(uintptr_t{NAME_CREATOR_CHARACTER}), nullptr);
        // The entry control takes the focus at once, so the player can type without clicking
        // first.
        FrameSetFocus(creator);
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        if (n.childCode != CR_NAME_CHILD_CREATOR || n.notifyId != NAME_CREATOR_NOTIFY_CHANGED)
            return;
        UiPlaySound(UiArtName(SOUND_CHANGED), false);
        uint32_t valid = 0;
        // The answer comes back through the data pointer, not the result pointer. Because valid
        // starts at 0, a message that goes unanswered counts as an invalid name.
        FrameSendMsg(n.frameId, NAME_CREATOR_MSG_IS_VALID, &valid, nullptr);
        m_context->SetNameValid(valid != 0);
    }

    // Places the children one after the other in a shrinking rectangle: the label first, then a
    // gap of 4 at the top, then the entry control. The order matters because the same margins are
    // passed along.
    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        FrameRect margins{0, 0, layout.width, layout.height};
        FramePlaceInMargins(Child(CR_NAME_CHILD_LABEL), PLACE_LABEL, &margins, nullptr);
        FrameMarginsShrink(GAP, FRAME_MARGINS_TOP, &margins);
        FramePlaceInMargins(Child(CR_NAME_CHILD_CREATOR), PLACE_CREATOR, &margins, nullptr);
    }

    // Must agree with OnLayout, hence the same GAP. A label of 80 by 14 over an entry control of
    // 200 by 24 asks for 200 by 14 + 4 + 24 = 42.
    void OnMeasure(void* data) override {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
        Coord2f label{}, creator{};
        FrameMeasure(&label, Child(CR_NAME_CHILD_LABEL), Coord2f{measure.width, 0});
        FrameMeasure(&creator, Child(CR_NAME_CHILD_CREATOR), Coord2f{measure.width, 0});
        *measure.size = Coord2f{std::max(label.x, creator.x), label.y + GAP + creator.y};
    }

    CrContext* m_context = nullptr;
};

}  // namespace

uintptr_t CrNameProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: {
            // The panel class is made the base here, before an instance exists, so this message
            // must not reach UiCtlInstanceGet.
            auto& create = *static_cast<FrameClassCreateMsg*>(data);
            *create.baseProc = UiArtPanelProc;
            *create.baseFlags = 0;
            return 0;
        }
        case CR_NAME_MSG_GET_NAME:
            // The caller's buffer is handed on as it is, and the entry control fills it directly.
            FrameSendMsg(UiCtlInstanceGet<CName>(hdr)->Child(CR_NAME_CHILD_CREATOR), NAME_CREATOR_MSG_GET_NAME, data,
                         nullptr);
            return 0;
        case CR_NAME_MSG_DROP_FOCUS:
            FrameSendMsg(UiCtlInstanceGet<CName>(hdr)->Child(CR_NAME_CHILD_CREATOR), NAME_CREATOR_MSG_DROP_FOCUS,
                         nullptr, nullptr);
            return 0;
        default: break;
    }
    return UiCtlInstanceProc<CName>(hdr, data, result);
}
