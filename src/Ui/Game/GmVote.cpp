#include "Ui/Game/GmVote.h"

#include <string>

#include "Base/Os/Assert.h"
#include "Char/Cli/ChCliRequest.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Text/TextApi.h"
#include "Pref/PrApi.h"
#include "Pref/PrIds.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Engine/Controls/CtlText.h"
#include "Base/Rtl/Str.h"

namespace {

struct ReasonRow {
    uint32_t reason, buttonText, descriptionText;
};
// In the order of the buttons.
constexpr ReasonRow kReasons[CHAR_VOTES] = {
    {2, 77613, 77614}, {1, 77610, 77611}, {4, 77617, 77618}, {0, 77608, 77609}, {5, 83740, 83741}, {3, 77615, 77616},
};
constexpr uint32_t REASON_STYLES = 0x80300, CANCEL_STYLES = 0x42300, SEND_STYLES = 0x40300, TEXT_STYLES = 0x300;
constexpr uint32_t TEXT_CANCEL = 24, TEXT_SEND = 77606, TEXT_TITLE = 77607, TEXT_NO_LEECH = 77612;
constexpr uint32_t BUTTON_CLASS_FLAGS = 2;
constexpr uint32_t TIP_ANCHOR = 10, TIP_ALIGN = 5;
constexpr float GAP = 6.0f, DESCRIPTION_MIN_HEIGHT = 80.0f;

struct VoteRecord {
    uint32_t kind;
    std::u16string name;
};

VoteRecord* Record(const FrameMsgHdr* hdr) {
    auto* record = static_cast<VoteRecord*>(*hdr->param);
    ASSERTMSG(record, "ptr");
    return record;
}

void ShowReason(FrameId dialog, const VoteRecord& record) {
    const uint32_t button = GmVoteShownButton(PrefGetValue(PREF_VALUE_VOTE), record.kind);
    for (uint32_t b = 0; b < CHAR_VOTES; ++b)
        if (const FrameId child = FrameGetChild(dialog, static_cast<int32_t>(b)))
            FrameSendMsg(child, CTL_BTN_MSG_SET_CHECKED, reinterpret_cast<void*>(uintptr_t{b == button}), nullptr);
    if (const FrameId description = FrameGetChild(dialog, GM_VOTE_CHILD_DESCRIPTION))
        CtlTextMlSetCodedText(description, TextEncodeId(kReasons[button].descriptionText));
}

void Create(FrameId dialog, void** param, const GmVoteCreate& create) {
    ASSERTMSG(create.name, "name");
    auto* record = new VoteRecord{create.kind, create.name};
    *param = record;
    const std::u16string title =
        TextEncode(TEXT_TITLE, TEXT_PARAM_LIT1, record->name.c_str(), TEXT_PARAM_END);
    FrameCreate(dialog, TEXT_STYLES, GM_VOTE_CHILD_TITLE, CtlTextMlProc, const_cast<char16_t*>(title.c_str()), nullptr);
    for (uint32_t b = 0; b < CHAR_VOTES; ++b) {
        const FrameId button = FrameCreate(dialog, REASON_STYLES, static_cast<int32_t>(b), UiCtlBtnProc,
                                           const_cast<char16_t*>(TextEncodeId(kReasons[b].buttonText)), nullptr);
        if (create.kind == 0 && kReasons[b].reason == CHAR_VOTE_LEECH) {
            FrameEnable(button, 0);
            const char16_t* tip = TextEncodeId(TEXT_NO_LEECH);
            FrameSetTip(button, 0, CtlTextProc, const_cast<char16_t*>(tip), (StrLen(tip) + 1) * sizeof(char16_t));
            FrameSetTipPlacement(button, TIP_ANCHOR, TIP_ALIGN, Coord2f{0, 0});
        }
    }
    FrameCreate(dialog, TEXT_STYLES, GM_VOTE_CHILD_DESCRIPTION, CtlTextMlProc, nullptr, nullptr);
    ShowReason(dialog, *record);
    const FrameId cancel = FrameCreate(dialog, CANCEL_STYLES, GM_VOTE_CHILD_CANCEL, UiCtlBtnProc,
                                       const_cast<char16_t*>(TextEncodeId(TEXT_CANCEL)), nullptr);
    const FrameId send = FrameCreate(dialog, SEND_STYLES, GM_VOTE_CHILD_SEND, UiCtlBtnProc,
                                     const_cast<char16_t*>(TextEncodeId(TEXT_SEND)), nullptr);
    FrameAddClass(cancel, UiCtlBtnProc, BUTTON_CLASS_FLAGS);
    FrameAddClass(send, UiCtlBtnProc, BUTTON_CLASS_FLAGS);
}

void OnNotify(FrameId dialog, VoteRecord* record, const FrameNotifyMsg& n) {
    if (n.notifyId != CTL_BTN_NOTIFY_CLICKED)
        return;
    if (n.childCode >= GM_VOTE_CHILD_REASON_FIRST && n.childCode < static_cast<int32_t>(CHAR_VOTES)) {
        PrefSetValue(PREF_VALUE_VOTE, GmVoteButtonToReason(static_cast<uint32_t>(n.childCode)));
        ShowReason(dialog, *record);
    } else if (n.childCode == GM_VOTE_CHILD_CANCEL) {
        FrameDestroy(dialog);
    } else if (n.childCode == GM_VOTE_CHILD_SEND) {
        CharCliVote(record->name.c_str(), GmVoteStoredReason(PrefGetValue(PREF_VALUE_VOTE)));
        FrameDestroy(dialog);
    }
}

// The title, the reasons and the description top-down, cancel and send side by side under
// them.
void Layout(FrameId dialog, const FrameLayoutMsg& layout) {
    float top = layout.height;
    auto place = [&](int32_t code, float minHeight) {
        const FrameId child = FrameGetChild(dialog, code);
        if (!child)
            return;
        Coord2f size{};
        FrameMeasure(&size, child, Coord2f{layout.width, layout.height});
        size.x = layout.width;
        if (size.y < minHeight)
            size.y = minHeight;
        top -= size.y + GAP;
        FrameSetSize(child, size);
        FrameMove(child, Coord2f{0, top});
    };
    place(GM_VOTE_CHILD_TITLE, 0);
    for (uint32_t b = 0; b < CHAR_VOTES; ++b)
        place(static_cast<int32_t>(b), 0);
    place(GM_VOTE_CHILD_DESCRIPTION, DESCRIPTION_MIN_HEIGHT);
    float x = layout.width;
    for (int32_t code : {GM_VOTE_CHILD_SEND, GM_VOTE_CHILD_CANCEL}) {
        const FrameId child = FrameGetChild(dialog, code);
        if (!child)
            continue;
        Coord2f size{};
        FrameMeasure(&size, child, Coord2f{layout.width / 2, layout.height});
        x -= size.x;
        FrameSetSize(child, size);
        FrameMove(child, Coord2f{x, 0});
        x -= GAP;
    }
}

}  // namespace

uint32_t GmVoteReasonToButton(uint32_t reason) {
    for (uint32_t b = 0; b < CHAR_VOTES; ++b)
        if (kReasons[b].reason == reason)
            return b;
    ASSERTMSG(false, "No valid case for switch variable 'reason'");
    return 0;
}

uint32_t GmVoteButtonToReason(uint32_t button) {
    ASSERTMSG(button < CHAR_VOTES, "button < CHAR_VOTES");
    return kReasons[button].reason;
}

uint32_t GmVoteStoredReason(uint32_t stored) {
    return stored < CHAR_VOTES ? stored : GM_VOTE_REASON_DEFAULT;
}

uint32_t GmVoteShownButton(uint32_t stored, uint32_t kind) {
    const uint32_t reason = GmVoteStoredReason(stored);
    if (kind == 0 && reason == CHAR_VOTE_LEECH)
        return GmVoteReasonToButton(GM_VOTE_REASON_DEFAULT);
    return GmVoteReasonToButton(reason);
}

uintptr_t GmVoteProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            ASSERTMSG(!*hdr->param, "!*hdr.param");
            ASSERTMSG(data && *static_cast<void* const*>(data), "msg.createParam");
            Create(hdr->frameId, hdr->param, **static_cast<GmVoteCreate* const*>(data));
            return 0;
        case FRAME_MSG_DESTROY:
            delete static_cast<VoteRecord*>(*hdr->param);
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_CHILD_NOTIFY:
            OnNotify(hdr->frameId, Record(hdr), *static_cast<const FrameNotifyMsg*>(data));
            return 0;
        case FRAME_MSG_LAYOUT: Layout(hdr->frameId, *static_cast<const FrameLayoutMsg*>(data)); return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
