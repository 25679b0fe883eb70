// The default procedures and shared helpers of the controls: see CtlDef.h.
#include "Engine/Controls/CtlDef.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Gr/GrBuild.h"

#include <cmath>

namespace {

// Gives controls their base behaviour and a set of shared helpers. CtlDefProc handles Tab and
// focus on click, and CtlDefDlgProc keeps the focus among a dialog's controls; both move it
// through CtlDefFocusNext, which walks the frame tree and offers each candidate to an accept
// function. The text helpers keep a coded text and its decoded form in one array, with
// decodedIndex telling which part is readable. The rest turns wheel movement into whole notches,
// draws solid quads and wraps the common shapes of message sending.
bool IsDialog(FrameId frameId) {
    return FrameHasClass(frameId, CtlDefDlgProc);
}

// Starts at the parent, so a dialog does not count as its own ancestor.
bool HasDialogAncestor(FrameId frameId) {
    for (FrameId p = FrameGetParent(frameId); p; p = FrameGetParent(p))
        if (IsDialog(p))
            return true;
    return false;
}

// What stays the same during one focus walk. For backward travel first and next hold the
// last-child and previous-sibling relations, so the search code needs no direction test.
struct Walk {
    FrameId start;
    uint32_t first, next;  // child relations in the direction of travel
    CtlDefAcceptFunc accept;
    void* userData;
};

// true ends the walk (accepted, or the start was reached).
bool Offer(const Walk& w, FrameId frameId) {
    // The accept function comes last, so it is called only for enabled, visible controls and may
    // safely act, for example by taking the focus.
    return FrameHasClass(frameId, CtlDefProc) && FrameIsEnabledInTree(frameId) && FrameIsVisible(frameId) &&
           w.accept(frameId, w.userData);
}

bool SearchChildren(const Walk& w, FrameId root);

// Visits the children before the frame itself, in both directions: a panel holding A and B is
// offered as A, B, panel. Meeting the start again returns true without offering it, which ends a
// walk that has come full circle.
bool SearchSubtree(const Walk& w, FrameId root) {
    if (root == w.start)
        return true;
    return SearchChildren(w, root) || Offer(w, root);
}

bool SearchChildren(const Walk& w, FrameId root) {
    for (FrameId c = FrameGetRelative(root, w.first, 0); c;) {
        // A procedure offered a frame may change the tree: read the next sibling first.
        FrameId next = FrameGetRelative(root, w.next, c);
        if (SearchSubtree(w, c))
            return true;
        c = next;
    }
    return false;
}

// The dialog's first tab stop, walking from its first child.
void FocusFirstTabStop(FrameId dialog) {
    // With flags 0 the first child and its own children are candidates too. A dialog without
    // children passes 0, and the walk returns at once.
    CtlDefFocusNext(FrameGetRelative(dialog, FRAME_RELATION_CHILD_FIRST, 0), 0, CtlDefFocusIfTabStop, nullptr);
}

}  // namespace

// ---- Default procedures ----------------------------------------------------------------

uintptr_t CtlDefProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_ADD_ELEMENT:
            // The background is left undrawn unless a derived class draws it.
            if (static_cast<const FrameAddElementMsg*>(data)->kind == 0)
                return 0;
            break;
        case FRAME_MSG_CLASS_CREATE:
            *static_cast<FrameClassCreateMsg*>(data)->baseProc = FrameDefProc;
            return 0;
        case FRAME_MSG_CREATE:
            ASSERTMSG(FrameHasClass(hdr->frameId, CtlDefProc), "FrameHasClass(frameId, CtlDefProc)");
            break;
        case FRAME_MSG_KEY_DOWN: {
            const auto& key = *static_cast<const FrameKeyMsg*>(data);
            // Only plain Tab and Shift+Tab move the focus, and only inside a dialog. Flag 2 leaves
            // out the control being left, and 3 also goes backwards.
            if (key.key == CTL_KEY_TAB && (key.modifiers == 0 || key.modifiers == CTL_MOD_SHIFT) &&
                HasDialogAncestor(hdr->frameId))
                CtlDefFocusNext(hdr->frameId, key.modifiers == CTL_MOD_SHIFT ? 3 : 2, CtlDefFocusIfTabStop, nullptr);
            break;
        }
        case FRAME_MSG_MOUSE_DOWN:
            // Button 0 gives the focus only to controls with the tab stop style.
            if (static_cast<const FrameMouseMsg*>(data)->button == 0 &&
                FrameTestStyles(hdr->frameId, CTL_STYLE_TAB_STOP))
                FrameSetFocus(hdr->frameId);
            break;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t CtlDefDlgProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: return 0;  // no base
        case FRAME_MSG_CREATE:
            ASSERTMSG(FrameHasClass(self, CtlDefDlgProc), "FrameHasClass(frameId, CtlDefDlgProc)");
            break;
        case FRAME_MSG_POPUP_ACTIVE:
        case FRAME_MSG_MOUSE_DOWN:
            // A popup message counts only when its data is 1. If the focus is already inside the
            // dialog it stays there, so a click on the dialog does not throw the user back to the
            // first control.
            if ((hdr->msgId == FRAME_MSG_MOUSE_DOWN || reinterpret_cast<uintptr_t>(data) == 1) &&
                !FrameIsAncestor(self, FrameGetFocus()))
                FocusFirstTabStop(self);
            break;
        case FRAME_MSG_ENABLE:
            CtlDefEnableChildren(self, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)));
            break;
        case FRAME_MSG_FOCUS:
            // Data 1 means the focus arrived. It is passed on to the first tab stop, and if none
            // took it the dialog gives it up.
            if (reinterpret_cast<uintptr_t>(data) == 1) {
                FocusFirstTabStop(self);
                // A dialog never keeps the keyboard focus itself.
                if (FrameIsValid(self) && FrameHasFocus(self))
                    FrameSetFocus(0);
            }
            break;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

// Bit 0 of flags walks backwards; bit 1 leaves out the start and its children. The walk ends when
// a frame is accepted, when it comes back to the start, or when it runs out of parents.
void CtlDefFocusNext(FrameId start, uint32_t flags, CtlDefAcceptFunc accept, void* userData) {
    if (!start)
        return;
    const bool back = flags & 1;
    const Walk w{start, back ? FRAME_RELATION_CHILD_LAST : FRAME_RELATION_CHILD_FIRST,
                 back ? FRAME_RELATION_CHILD_PREV : FRAME_RELATION_CHILD_NEXT, accept, userData};
    if (!(flags & 2) && (SearchChildren(w, start) || Offer(w, start)))
        return;
    for (FrameId current = start;;) {
        FrameId parent = FrameGetParent(current);
        if (!parent)
            return;
        FrameId sibling = FrameGetRelative(parent, w.next, current);
        if (!sibling) {
            // A parent that is not a dialog is climbed out of, and the walk goes on with that
            // parent's next sibling. At a dialog it wraps round instead, so the focus stays in the
            // nearest dialog. With children A, B and C and a forward start at C, it tries A, then
            // B, then meets C and stops.
            if (!IsDialog(parent)) {
                current = parent;
                continue;
            }
            sibling = FrameGetRelative(parent, w.first, 0);
            // Cannot be empty, since current is itself a child of this parent.
            ASSERTMSG(sibling, "frameId");
        }
        if (sibling == start)
            return;
        if (SearchChildren(w, sibling) || Offer(w, sibling))
            return;
        current = sibling;
    }
}

// An accept function for CtlDefFocusNext: false lets the walk go on, true ends it with the focus
// moved.
bool CtlDefFocusIfTabStop(FrameId frameId, void*) {
    if (!FrameTestStyles(frameId, CTL_STYLE_TAB_STOP))
        return false;
    FrameSetFocus(frameId);
    return true;
}

void CtlDefEnableChildren(FrameId frameId, uint32_t enable) {
    for (FrameId c = FrameGetRelative(frameId, FRAME_RELATION_CHILD_FIRST, 0); c;
         c = FrameGetRelative(frameId, FRAME_RELATION_CHILD_NEXT, c)) {
        // Popups are skipped with everything below them, so they keep their own enabled state.
        if (FrameTestStyles(c, FRAME_STYLE_POPUP))
            continue;
        FrameEnable(c, enable);
        CtlDefEnableChildren(c, enable);
    }
}

void CtlDrawSolidQuad(FrameId frameId, const FrameRect& rect, uint32_t color, uint32_t layer, HGrModel* outModel) {
    HGrMaterial material = GrMaterialCreateSolidEx(color, CTL_SOLID_MATERIAL_FLAGS, 0);
    FrameAddContentMaterial(frameId, rect, material, Coord2f{1, 1}, Coord2f{0, 0}, layer, outModel);
    // The handle was created here, so it is closed here once the content has been added.
    HandleClose(material);
}

// ---- Decoded text ---------------------------------------------------------------------

void CtlTextStoreCoded(CtlDecodedText* text, FrameId frameId, const char16_t* coded) {
    // The terminator is stored too, because the decoded form will follow it in the same array. The
    // index is reset before decoding starts; setting it afterwards would hide a result that
    // arrived during the call.
    text->chars.Assign(coded, StrLen(coded) + 1);
    text->decodedIndex = -1;
    // An invalid coded text decodes at once, inside this call.
    FrameDecodeText(frameId, text->chars.Ptr(), 0);
}

void CtlTextStoreLiteral(CtlDecodedText* text, FrameId frameId, const char16_t* literal, uint32_t maxChars) {
    // A decode still pending for an earlier coded text would otherwise arrive later and replace
    // the literal.
    FrTextCancelDecode(frameId, 0);
    uint32_t n = 0;
    // The limit is tested before the character is read, so at most maxChars characters are looked
    // at. With a limit of 3, "Hello" is stored as "Hel" plus the terminator.
    while (n < maxChars && literal[n])
        ++n;
    text->chars.Grow(n + 1, 0);
    text->chars.AppendRun(literal, n);
    text->chars.Append(u'\0');
    // Index 0 marks a literal, whose stored and readable text are the same.
    text->decodedIndex = 0;
}

void CtlTextStoreDecoded(CtlDecodedText* text, const char16_t* decoded) {
    // The decoded text starts where the array ended: a coded text of 5 characters takes 6 with its
    // terminator, so the index becomes 6. An index stays right when appending moves the array, as
    // a pointer would not.
    text->decodedIndex = static_cast<int32_t>(text->chars.Count());
    text->chars.AppendRun(decoded, StrLen(decoded) + 1);
}

void CtlTextRedecode(CtlDecodedText* text, FrameId frameId, uint32_t key) {
    // A literal has nothing to decode again, and neither has an empty text.
    if (text->decodedIndex == 0 || !text->chars.Count())
        return;
    // Cuts off the old decoded form and keeps the coded one with its terminator.
    if (text->decodedIndex > 0)
        text->chars.Grow(0, static_cast<uint32_t>(text->decodedIndex));
    text->decodedIndex = -1;
    FrameDecodeText(frameId, text->chars.Ptr(), key);
}

void CtlTextClear(CtlDecodedText* text, FrameId frameId) {
    // Cancelled first, so that no late result is appended to the emptied array.
    FrTextCancelDecode(frameId, 0);
    text->chars.Release();
    text->decodedIndex = -1;
}

// Null until a decode has finished. The pointer leads into the array and holds only until the text
// is next changed.
const char16_t* CtlTextReadable(const CtlDecodedText& text) {
    if (text.decodedIndex < 0 || !text.chars.Count())
        return nullptr;
    return &text.chars[static_cast<uint32_t>(text.decodedIndex)];
}

// Gives the coded form even while decoding is pending, or the literal itself.
const char16_t* CtlTextStored(const CtlDecodedText& text) {
    return text.chars.Count() ? text.chars.Ptr() : nullptr;
}

// ---- Wheel accumulator ----------------------------------------------------------------

void CtlWheelAccumInit(CtlWheelAccum* accum, float notch, uint32_t flags) {
    accum->amount = 0;
    // The sign is dropped because CtlWheelAccumAdd handles both directions with one positive
    // notch.
    accum->notch = std::fabs(notch);
    accum->flags = flags;
}

// Returns the whole notches reached, signed, and keeps the remainder for the next call. With a
// notch of 120, adding 50 returns 0, and adding 100 more returns 120 and keeps 30.
float CtlWheelAccumAdd(CtlWheelAccum* accum, float amount) {
    if (amount == 0)
        return 0;
    // With the flag set, a turn in the other direction drops the remainder: after 30 are kept,
    // adding -20 leaves -20 rather than 10.
    if ((accum->flags & CTL_WHEEL_RESET_ON_TURN) && (amount < 0) != (accum->amount < 0))
        accum->amount = 0;
    accum->amount += amount;
    float whole = 0;
    while (accum->amount >= accum->notch) {
        accum->amount -= accum->notch;
        whole += accum->notch;
    }
    while (accum->amount <= -accum->notch) {
        accum->amount += accum->notch;
        whole -= accum->notch;
    }
    return whole;
}

// ---- Send functions -------------------------------------------------------------------

namespace {
}  // namespace

uintptr_t CtlSendMsgNone(FrameId frameId, uint32_t msgId) {
    return FrameSendMsg(frameId, msgId, nullptr, nullptr);
}

uintptr_t CtlSendMsgArg(FrameId frameId, uint32_t msgId, uintptr_t word) {
    return FrameSendMsg(frameId, msgId, FrameWord(word), nullptr);
}

uintptr_t CtlSendMsgPair(FrameId frameId, uint32_t msgId, uintptr_t a, uintptr_t b) {
    // The pair lives only for this call, so a receiver must copy the words it wants to keep.
    uintptr_t pair[2] = {a, b};
    return FrameSendMsg(frameId, msgId, pair, nullptr);
}

uintptr_t CtlSendMsgGet(FrameId frameId, uint32_t msgId) {
    // Also the word of the Get shape: a control that always answers overwrites it.
    uintptr_t answer = 0;
    FrameSendMsg(frameId, msgId, nullptr, &answer);
    // Returns what was written through result, not the procedure's return value; 0 if nothing was
    // written.
    return answer;
}

uintptr_t CtlSendMsgOut(FrameId frameId, uint32_t msgId, void* buffer) {
    // Here the procedure's own return value comes back, while the answer itself is in the caller's
    // buffer.
    return FrameSendMsg(frameId, msgId, nullptr, buffer);
}

uintptr_t CtlSendMsgArgGet(FrameId frameId, uint32_t msgId, uintptr_t word) {
    uintptr_t answer = 0;
    FrameSendMsg(frameId, msgId, FrameWord(word), &answer);
    return answer;
}

uintptr_t CtlSendMsgGetInData(FrameId frameId, uint32_t msgId) {
    uintptr_t answer = 0;
    // The answer is written through data instead of result, for messages that use their data as
    // output.
    FrameSendMsg(frameId, msgId, &answer, nullptr);
    return answer;
}

uintptr_t CtlSendMsg92ArgGetInData(FrameId frameId, uintptr_t index) {
    // The index goes in as the first word and the answer comes back in the second, which stays 0
    // when nothing is written.
    uintptr_t record[2] = {index, 0};
    FrameSendMsg(frameId, 92, record, nullptr);
    return record[1];
}
