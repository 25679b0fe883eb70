/*
 * Tool tip frame procedures that put one mark-up text child inside the shared tip frame and size
 * the tip to it. Creation stores a small instance in the frame's parameter slot, makes the child
 * and then sets its text. The fixed variant needs nothing further. The live variant asks its
 * content object for the text and for the message ids to register, then offers later messages to
 * that object and sets the text again when it reports a change. Destruction frees the instance and
 * clears the slot.
 */
#include "Ui/Services/UiTip.h"

#include <algorithm>

#include "Base/Os/Assert.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Ui/Controls/UiCtlStdInt.h"
#include "Ui/Controls/UiCtlTip.h"

namespace {

constexpr uint32_t TEXT_STYLE = 640;
constexpr float WIDTH_NARROW = 200, WIDTH_WIDE = 600, WIDTH_DEFAULT = 400;

struct TipInstance {
    FrameId frameId;
    UiTipContent* content;  // live tips only
};

TipInstance* Instance(const FrameMsgHdr* hdr) {
    return static_cast<TipInstance*>(*hdr->param);
}

// The create data points at the create parameter, so one dereference yields the pointer the
// creator passed.
void* CreateParam(void* data) {
    return *static_cast<void**>(data);
}

void SetText(FrameId self, const char16_t* coded) {
    CtlTextMlSetCodedText(FrameGetChild(self, UI_TIP_CHILD_TEXT), coded);
}

// Makes the instance and the text control; the text comes later.
void CreateTip(const FrameMsgHdr* hdr, UiTipContent* content) {
    *hdr->param = new TipInstance{hdr->frameId, content};
    const FrameId text = FrameCreate(hdr->frameId, TEXT_STYLE, UI_TIP_CHILD_TEXT, CtlTextMlProc, nullptr, nullptr);
    FrameSetMouseFlags(text, 0, 0xFFFFFFFF);
}

void Measure(const FrameMsgHdr* hdr, const FrameMeasureMsg& msg) {
    // Narrow is tested first, so it wins if both style bits are set. The offered width still caps
    // the result: a default tip offered 300 units measures its text at 300, not 400.
    const float limit = (hdr->styles & UI_TIP_STYLE_NARROW) ? WIDTH_NARROW
                        : (hdr->styles & UI_TIP_STYLE_WIDE) ? WIDTH_WIDE
                                                            : WIDTH_DEFAULT;
    Coord2f size{};
    FrameMeasure(&size, FrameGetChild(hdr->frameId, UI_TIP_CHILD_TEXT), Coord2f{std::min(limit, msg.width), msg.height});
    *msg.size = size;
}

// Messages every tip class leaves to its own handling (or its base).
bool OwnMessage(uint32_t msgId) {
    return msgId == FRAME_MSG_CLASS_CREATE || msgId == FRAME_MSG_CLASS_INIT || msgId == FRAME_MSG_CLASS_SHUTDOWN ||
           msgId == FRAME_MSG_CREATE || msgId == FRAME_MSG_DESTROY || msgId == FRAME_MSG_MEASURE;
}

}  // namespace

uintptr_t UiTipTextProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: UiCtlSetBase(data, UiCtlTipProc); return 0;
        case FRAME_MSG_CREATE: {
            ASSERTMSG(!*hdr->param, "!obj");
            const auto* coded = static_cast<const char16_t*>(CreateParam(data));
            ASSERTMSG(coded, "msg.createParam");
            CreateTip(hdr, nullptr);
            SetText(hdr->frameId, coded);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            delete Instance(hdr);
            *hdr->param = nullptr;
            return 0;
        case FRAME_MSG_MEASURE: Measure(hdr, *static_cast<const FrameMeasureMsg*>(data)); return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t UiTipLiveProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: UiCtlSetBase(data, UiCtlTipProc); return 0;
        case FRAME_MSG_CREATE: {
            ASSERTMSG(!*hdr->param, "!obj");
            const auto* param = static_cast<const UiTipLiveParam*>(CreateParam(data));
            ASSERTMSG(param, "msg.createParam");
            ASSERTMSG(param->factory, "createParam.factory");
            // The content must exist before CreateTip stores it, because a message that arrives
            // while the child is being made may already reach HandleMessage through the instance.
            UiTipContent* content = param->factory(param);
            CreateTip(hdr, content);
            SetText(hdr->frameId, content->GetCodedText());
            uint32_t count = 0;
            const uint32_t* ids = content->GetMessageIds(&count);
            for (uint32_t i = 0; i < count; ++i)
                FrameRegisterBroadcast(hdr->frameId, ids[i]);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            if (TipInstance* tip = Instance(hdr)) {
                delete tip->content;
                delete tip;
                *hdr->param = nullptr;
            }
            return 0;
        case FRAME_MSG_MEASURE: Measure(hdr, *static_cast<const FrameMeasureMsg*>(data)); return 0;
        default:
            // In practice this holds back class init and class shutdown, since the other ids in
            // the list have cases of their own above.
            if (OwnMessage(hdr->msgId))
                break;
            // The slot is null before creation and after destruction, so such messages go only to
            // the base. After the content has handled a message the base still receives it.
            if (TipInstance* tip = Instance(hdr); tip && tip->content->HandleMessage(hdr, data, result))
                SetText(hdr->frameId, tip->content->GetCodedText());
            break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
