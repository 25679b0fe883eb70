/*
 * Runs a dialog in which one of six reasons is picked and sent with a name to the character
 * client. Creation puts a record with the kind and the name in the frame's parameter slot and
 * builds the children from a table with one row per button. The choice itself is not in the
 * record: a click writes it to the preference, and both the display and the send read it back from
 * there. Layout and measuring use the same children and gap, so a change to one usually needs the
 * other.
 */
#include "Ui/Game/GmVote.h"

#include <string>

#include <algorithm>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Char/Cli/ChCliRequest.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrImgList.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Text/TextApi.h"
#include "Pref/PrApi.h"
#include "Pref/PrIds.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/UiArt.h"
#include "Engine/Controls/CtlText.h"
#include "Base/Rtl/Str.h"

namespace {

// The row index is the button's child code, so moving a row moves its button; the reason is the
// value stored and sent. Button 0 stands for reason 2, and reason 0 sits on button 3.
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
constexpr float DESCRIPTION_MIN_HEIGHT = 80.0f;
// The dialog is never narrower than this beside its picture, plus its borders.
constexpr float MIN_WIDTH = 450.0f, BORDER_WIDTH = 56.0f;
// The picture: one 64 x 64 cell of a strip of four.
constexpr uint32_t ART_IMAGES = 144535, IMAGES = 4, IMAGE_SHOWN = 1;
constexpr uint32_t IMAGE_SIZE = 64;

HFrameImageList s_images;

// The name is copied because it is needed again at send time, after the create parameter was read.
// Create makes the record and the destroy message deletes it.
struct VoteRecord {
    uint32_t kind;
    std::u16string name;
};

VoteRecord* Record(const FrameMsgHdr* hdr) {
    auto* record = static_cast<VoteRecord*>(*hdr->param);
    ASSERTMSG(record, "ptr");
    return record;
}

// Sends the check state to all the reason buttons, so the old one is cleared as the new one is
// set. It reads the preference, so a new choice has to be stored before the call.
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
    // Goes into the frame's slot before the first child is made, since Record asserts on an empty
    // slot if a child notifies early.
    auto* record = new VoteRecord{create.kind, create.name};
    *param = record;
    const FrameId image = FrameCreate(dialog, 0, GM_VOTE_CHILD_IMAGE, CtlImgProc, nullptr, nullptr);
    Coord2f texSize{}, texPos{};
    if (const HGrMaterial material = FrameImageListGetImage(s_images, IMAGE_SHOWN, &texSize, &texPos)) {
        CtlImgSetImage(image, material, Coord2f{IMAGE_SIZE, IMAGE_SIZE}, texSize, texPos);
        HandleClose(material);
    }
    const std::u16string title =
        TextEncode(TEXT_TITLE, TEXT_PARAM_LIT1, record->name.c_str(), TEXT_PARAM_END);
    FrameCreate(dialog, TEXT_STYLES, GM_VOTE_CHILD_TITLE, CtlTextMlProc, const_cast<char16_t*>(title.c_str()), nullptr);
    for (uint32_t b = 0; b < CHAR_VOTES; ++b) {
        const FrameId button = FrameCreate(dialog, REASON_STYLES, static_cast<int32_t>(b), UiCtlBtnProc,
                                           const_cast<char16_t*>(TextEncodeId(kReasons[b].buttonText)), nullptr);
        if (create.kind == 0 && kReasons[b].reason == CHAR_VOTE_LEECH) {
            FrameEnable(button, 0);
            const char16_t* tip = TextEncodeId(TEXT_NO_LEECH);
            // The tip's size is in bytes and counts the terminator: a coded text of 9 units gives
            // (9 + 1) * 2 = 20.
            FrameSetTip(button, 0, CtlTextProc, const_cast<char16_t*>(tip), (StrLen(tip) + 1) * sizeof(char16_t));
            FrameSetTipPlacement(button, TIP_ANCHOR, TIP_ALIGN, Coord2f{0, 0});
        }
    }
    FrameCreate(dialog, TEXT_STYLES, GM_VOTE_CHILD_DESCRIPTION, CtlTextMlProc, nullptr, nullptr);
    // Has to follow the creation of the buttons and the description, because ShowReason skips
    // children it cannot find and the description starts without a text.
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
        // Stored first, as ShowReason takes the choice from the preference. It stays stored even
        // if the dialog is then cancelled.
        PrefSetValue(PREF_VALUE_VOTE, GmVoteButtonToReason(static_cast<uint32_t>(n.childCode)));
        ShowReason(dialog, *record);
    } else if (n.childCode == GM_VOTE_CHILD_CANCEL) {
        FrameDestroy(dialog);
    } else if (n.childCode == GM_VOTE_CHILD_SEND) {
        // The vote goes out before the dialog is destroyed, because destroying it deletes the
        // record that holds the name.
        CharCliVote(record->name.c_str(), GmVoteStoredReason(PrefGetValue(PREF_VALUE_VOTE)));
        FrameDestroy(dialog);
    }
}

// Half a line: the gap between the dialog's parts.
float Gap(FrameId dialog) {
    return FrameGetFontHeight(dialog) / 2;
}

// A missing child measures as zero by zero, so the sums in Measure need no special case.
Coord2f Measured(FrameId dialog, int32_t code, Coord2f space) {
    Coord2f size{};
    if (const FrameId child = FrameGetChild(dialog, code))
        FrameMeasure(&size, child, space);
    return size;
}

// The picture at the left; beside it the title, the reasons and the description top-down,
// cancel and send side by side under them at the end.
void Layout(FrameId dialog, const FrameLayoutMsg& layout) {
    const float gap = Gap(dialog);
    float left = 0;
    if (const FrameId image = FrameGetChild(dialog, GM_VOTE_CHILD_IMAGE)) {
        const Coord2f size = Measured(dialog, GM_VOTE_CHILD_IMAGE, Coord2f{layout.width, layout.height});
        FrameSetSize(image, size);
        FrameMove(image, Coord2f{0, layout.height - size.y});
        left = size.x + 2 * gap;
    }
    const float width = std::max(layout.width - left, 0.0f);
    float top = layout.height;
    auto place = [&](int32_t code, float minHeight) {
        const FrameId child = FrameGetChild(dialog, code);
        if (!child)
            return;
        Coord2f size = Measured(dialog, code, Coord2f{width, layout.height});
        size.x = width;
        size.y = std::max(size.y, minHeight);
        // Heights count from the bottom edge up. With height 400, gap 8 and a title 20 high, top
        // becomes 372: the title covers 372 to 392 and 8 stay free above it.
        top -= size.y + gap;
        FrameSetSize(child, size);
        FrameMove(child, Coord2f{left, top});
    };
    place(GM_VOTE_CHILD_TITLE, 0);
    for (uint32_t b = 0; b < CHAR_VOTES; ++b)
        place(static_cast<int32_t>(b), 0);
    place(GM_VOTE_CHILD_DESCRIPTION, DESCRIPTION_MIN_HEIGHT);
    // Works from the right edge leftwards, so send ends up rightmost. With width 500, gap 8, send
    // 100 wide and cancel 90, send lands at 400 and cancel at 302.
    float x = layout.width;
    for (int32_t code : {GM_VOTE_CHILD_SEND, GM_VOTE_CHILD_CANCEL}) {
        const FrameId child = FrameGetChild(dialog, code);
        if (!child)
            continue;
        const Coord2f size = Measured(dialog, code, Coord2f{width / 2, layout.height});
        x -= size.x;
        FrameSetSize(child, size);
        FrameMove(child, Coord2f{x, 0});
        x -= gap;
    }
}

// Wide enough for the picture, the widest reason with its gaps and the title, never less
// than the minimum; high enough for every part with its gap.
Coord2f Measure(FrameId dialog, const FrameMeasureMsg& m) {
    const float gap = Gap(dialog);
    const Coord2f space{m.width, m.height};
    float content = std::max(MIN_WIDTH, Measured(dialog, GM_VOTE_CHILD_TITLE, space).x);
    // A reason 440 wide with gap 8 needs 456 and beats the minimum of 450; with a picture 64 wide
    // and the borders the dialog asks for 576.
    for (uint32_t b = 0; b < CHAR_VOTES; ++b)
        content = std::max(content, Measured(dialog, static_cast<int32_t>(b), space).x + 2 * gap);
    // Heights are taken in a second pass at the settled width, since a text's height can depend on
    // the width it is given.
    const Coord2f lines{content, m.height};
    float height = Measured(dialog, GM_VOTE_CHILD_TITLE, lines).y + gap;
    for (uint32_t b = 0; b < CHAR_VOTES; ++b)
        height += Measured(dialog, static_cast<int32_t>(b), lines).y + gap;
    height += std::max(Measured(dialog, GM_VOTE_CHILD_DESCRIPTION, lines).y, DESCRIPTION_MIN_HEIGHT) + gap;
    height += Measured(dialog, GM_VOTE_CHILD_SEND, lines).y + gap;
    return Coord2f{BORDER_WIDTH + Measured(dialog, GM_VOTE_CHILD_IMAGE, space).x + content, height};
}

}  // namespace

// Searches the table, so reason 4 gives button 2. An unknown reason asserts, which is why
// GmVoteShownButton passes stored values through GmVoteStoredReason first.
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

// Stored 3 gives button 5 for other kinds, but with kind 0 it gives reason 2 and so button 0.
// Stored 9 becomes reason 2 first and gives button 0 for every kind.
uint32_t GmVoteShownButton(uint32_t stored, uint32_t kind) {
    const uint32_t reason = GmVoteStoredReason(stored);
    if (kind == 0 && reason == CHAR_VOTE_LEECH)
        return GmVoteReasonToButton(GM_VOTE_REASON_DEFAULT);
    return GmVoteReasonToButton(reason);
}

uintptr_t GmVoteProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        // The picture's list lives while any vote dialog does.
        case FRAME_MSG_CLASS_INIT:
            ASSERTMSG(!s_images, "!s_images");
            s_images = FrameImageListCreateFromArt(0, 7, 18, Coord2u{IMAGE_SIZE, IMAGE_SIZE},
                                                   Coord2u{IMAGE_SIZE * IMAGES, IMAGE_SIZE}, UiArtName(ART_IMAGES),
                                                   IMAGES);
            return 0;
        case FRAME_MSG_CLASS_SHUTDOWN:
            ASSERTMSG(s_images, "s_images");
            HandleClose(s_images);
            s_images = nullptr;
            return 0;
        case FRAME_MSG_CREATE:
            ASSERTMSG(!*hdr->param, "!*hdr.param");
            ASSERTMSG(data && *static_cast<void* const*>(data), "msg.createParam");
            Create(hdr->frameId, hdr->param, **static_cast<GmVoteCreate* const*>(data));
            return 0;
        case FRAME_MSG_DESTROY:
            delete static_cast<VoteRecord*>(*hdr->param);
            *hdr->param = nullptr;
            // Leaves the switch instead of returning, so the base procedure also sees the
            // destruction.
            break;
        case FRAME_MSG_CHILD_NOTIFY:
            OnNotify(hdr->frameId, Record(hdr), *static_cast<const FrameNotifyMsg*>(data));
            return 0;
        case FRAME_MSG_LAYOUT: Layout(hdr->frameId, *static_cast<const FrameLayoutMsg*>(data)); return 0;
        case FRAME_MSG_MEASURE: {
            const auto& m = *static_cast<const FrameMeasureMsg*>(data);
            *m.size = Measure(hdr->frameId, m);
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
