// What every standard control shares: the two default procedures (CtlDefProc under every
// control, CtlDefDlgProc under dialogs) with keyboard focus, Tab walks and dialog
// enabling; the solid quads of default drawing; the decoded-text record that holds a
// coded or literal text with its display text; the wheel accumulator; and the thin send
// functions callers use instead of FrameSendMsg.
// Policies:
// - A control is a frame class: it names its base on FRAME_MSG_CLASS_CREATE, makes its
//   instance on FRAME_MSG_CREATE (kept in *hdr.param), frees it on FRAME_MSG_DESTROY and
//   hands every message on with FrameCallBaseProc.
// - Control messages start at FRAME_MSG_EX and notifications at FRAME_NOTIFY_EX, both
//   numbered per class; each control's numbers sit in its own header.
// - Content layers: 0 background and highlight, 4 faces and tracks, 5 images and thumbs,
//   6 text.
// - Misuse is a fatal assertion naming the failed expression or the missing answer.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Frame/FrApi.h"

#include <cstdint>

// Style bit of every control based on CtlDefProc: focus on a left press and on Tab.
inline constexpr uint32_t CTL_STYLE_TAB_STOP = 0x1000;

// Engine keys and modifiers the controls read.
inline constexpr uint32_t CTL_KEY_ESCAPE = 9;
inline constexpr uint32_t CTL_KEY_ENTER = 20;
inline constexpr uint32_t CTL_KEY_SPACE = 21;
inline constexpr uint32_t CTL_KEY_TAB = 22;
inline constexpr uint32_t CTL_KEY_PAGE_DOWN = 26;
inline constexpr uint32_t CTL_KEY_PAGE_UP = 27;
inline constexpr uint32_t CTL_KEY_DOWN = 28;
inline constexpr uint32_t CTL_KEY_LEFT = 29;
inline constexpr uint32_t CTL_KEY_RIGHT = 30;
inline constexpr uint32_t CTL_KEY_UP = 31;
inline constexpr uint32_t CTL_KEY_PAD_ENTER = 105;
inline constexpr uint32_t CTL_MOD_ALT = 1;
inline constexpr uint32_t CTL_MOD_CTRL = 2;
inline constexpr uint32_t CTL_MOD_SHIFT = 4;

// Material flags of the solid quads the controls draw.
inline constexpr uint32_t CTL_SOLID_MATERIAL_FLAGS = 0x20003E0;

// ---- Default procedures ----------------------------------------------------------------

uintptr_t CtlDefProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t CtlDefDlgProc(const FrameMsgHdr* hdr, void* data, void* result);

// Offers a frame to a Tab walk; true accepts it and ends the walk.
using CtlDefAcceptFunc = bool (*)(FrameId frameId, void* userData);
// Tab walk from start (flags 1 backwards, 2 skip start's subtree): descendants before their
// frame, wrapping inside the nearest dialog, ending at the last control outside any.
void CtlDefFocusNext(FrameId start, uint32_t flags, CtlDefAcceptFunc accept, void* userData);
// Gives the focus to a frame with CTL_STYLE_TAB_STOP.
bool CtlDefFocusIfTabStop(FrameId frameId, void* userData);
// Enables or disables every descendant but popups and their subtrees.
void CtlDefEnableChildren(FrameId frameId, uint32_t enable);

// Adds a quad of one colour to a layer being rebuilt (the layer keeps the material).
void CtlDrawSolidQuad(FrameId frameId, const FrameRect& rect, uint32_t color, uint32_t layer, HGrModel* outModel);

// ---- Decoded text ---------------------------------------------------------------------
// The text as given (coded or literal) with its terminator, then the display text of a
// coded one. decodedIndex: -1 while decoding, 0 for literal text, else where it starts.

struct CtlDecodedText {
    TArray<char16_t> chars{128};
    int32_t decodedIndex = -1;
};

// Stores a coded text and starts decoding it (key 0).
void CtlTextStoreCoded(CtlDecodedText* text, FrameId frameId, const char16_t* coded);
// Stores a literal text, at most maxChars characters (-1: all). The decode of a coded text
// it replaces is cancelled: arriving later, it would show the old text over the new one.
void CtlTextStoreLiteral(CtlDecodedText* text, FrameId frameId, const char16_t* literal,
                         uint32_t maxChars = 0xFFFFFFFF);
// Appends the display text of FRAME_MSG_TEXT_DECODED.
void CtlTextStoreDecoded(CtlDecodedText* text, const char16_t* decoded);
// After a font-set change: drops the display text of a coded text and decodes it again.
void CtlTextRedecode(CtlDecodedText* text, FrameId frameId, uint32_t key);
// Empties the record (-1) and cancels the decode of the coded text it held.
void CtlTextClear(CtlDecodedText* text, FrameId frameId);
// The display text, null while decoding or without text.
const char16_t* CtlTextReadable(const CtlDecodedText& text);
// The text as given (coded or literal), null without text.
const char16_t* CtlTextStored(const CtlDecodedText& text);

// ---- Wheel accumulator ----------------------------------------------------------------

inline constexpr uint32_t CTL_WHEEL_RESET_ON_TURN = 0x1;

struct CtlWheelAccum {
    float amount;
    float notch;
    uint32_t flags;
};

void CtlWheelAccumInit(CtlWheelAccum* accum, float notch, uint32_t flags);
// The whole notches crossed (a signed multiple of the notch); the rest stays.
float CtlWheelAccumAdd(CtlWheelAccum* accum, float amount);

// ---- Send functions -------------------------------------------------------------------
// One shape per way of passing data and result; the named functions below fix the id.

// No data, no result.
uintptr_t CtlSendMsgNone(FrameId frameId, uint32_t msgId);
// The word itself as data.
uintptr_t CtlSendMsgArg(FrameId frameId, uint32_t msgId, uintptr_t word);
// A pointer to {a, b} as data.
uintptr_t CtlSendMsgPair(FrameId frameId, uint32_t msgId, uintptr_t a, uintptr_t b);
// The word the control writes into the result (0 when no class answers).
uintptr_t CtlSendMsgGet(FrameId frameId, uint32_t msgId);
// The caller's buffer as the result.
uintptr_t CtlSendMsgOut(FrameId frameId, uint32_t msgId, void* buffer);
// The word as data, the answer word as the result.
uintptr_t CtlSendMsgArgGet(FrameId frameId, uint32_t msgId, uintptr_t word);
// A pointer to a word set to 0 as data, which the control overwrites.
uintptr_t CtlSendMsgGetInData(FrameId frameId, uint32_t msgId);

inline uintptr_t CtlSendMsg84(FrameId f) { return CtlSendMsgNone(f, 84); }
inline uintptr_t CtlSendMsg86(FrameId f) { return CtlSendMsgNone(f, 86); }
inline uintptr_t CtlSendMsg87(FrameId f) { return CtlSendMsgNone(f, 87); }
inline uintptr_t CtlSendMsg93(FrameId f) { return CtlSendMsgNone(f, 93); }
inline uintptr_t CtlSendMsg94(FrameId f) { return CtlSendMsgNone(f, 94); }
inline uintptr_t CtlSendMsg100(FrameId f) { return CtlSendMsgNone(f, 100); }
inline uintptr_t CtlSendMsg85Arg(FrameId f, uintptr_t w) { return CtlSendMsgArg(f, 85, w); }
inline uintptr_t CtlSendMsg86Arg(FrameId f, uintptr_t w) { return CtlSendMsgArg(f, 86, w); }
inline uintptr_t CtlSendMsg87Arg(FrameId f, uintptr_t w) { return CtlSendMsgArg(f, 87, w); }
inline uintptr_t CtlSendMsg88Arg(FrameId f, uintptr_t w) { return CtlSendMsgArg(f, 88, w); }
inline uintptr_t CtlSendMsg89Arg(FrameId f, uintptr_t w) { return CtlSendMsgArg(f, 89, w); }
inline uintptr_t CtlSendMsg90Arg(FrameId f, uintptr_t w) { return CtlSendMsgArg(f, 90, w); }
inline uintptr_t CtlSendMsg91Arg(FrameId f, uintptr_t w) { return CtlSendMsgArg(f, 91, w); }
inline uintptr_t CtlSendMsg92Arg(FrameId f, uintptr_t w) { return CtlSendMsgArg(f, 92, w); }
inline uintptr_t CtlSendMsg93Arg(FrameId f, uintptr_t w) { return CtlSendMsgArg(f, 93, w); }
inline uintptr_t CtlSendMsg94Arg(FrameId f, uintptr_t w) { return CtlSendMsgArg(f, 94, w); }
inline uintptr_t CtlSendMsg95Arg(FrameId f, uintptr_t w) { return CtlSendMsgArg(f, 95, w); }
inline uintptr_t CtlSendMsg96Arg(FrameId f, uintptr_t w) { return CtlSendMsgArg(f, 96, w); }
inline uintptr_t CtlSendMsg97Arg(FrameId f, uintptr_t w) { return CtlSendMsgArg(f, 97, w); }
inline uintptr_t CtlSendMsg98Arg(FrameId f, uintptr_t w) { return CtlSendMsgArg(f, 98, w); }
inline uintptr_t CtlSendMsg102Arg(FrameId f, uintptr_t w) { return CtlSendMsgArg(f, 102, w); }
inline uintptr_t CtlSendMsg87Pair(FrameId f, uintptr_t a, uintptr_t b) { return CtlSendMsgPair(f, 87, a, b); }
inline uintptr_t CtlSendMsg90Pair(FrameId f, uintptr_t a, uintptr_t b) { return CtlSendMsgPair(f, 90, a, b); }
inline uintptr_t CtlSendMsg91Pair(FrameId f, uintptr_t a, uintptr_t b) { return CtlSendMsgPair(f, 91, a, b); }
inline uintptr_t CtlSendMsg97Pair(FrameId f, uintptr_t a, uintptr_t b) { return CtlSendMsgPair(f, 97, a, b); }
inline uintptr_t CtlSendMsg99Pair(FrameId f, uintptr_t a, uintptr_t b) { return CtlSendMsgPair(f, 99, a, b); }
// The Args shape: the caller's record of words as data.
inline uintptr_t CtlSendMsg87Args(FrameId f, void* args) { return FrameSendMsg(f, 87, args, nullptr); }
inline uintptr_t CtlSendMsg90Args(FrameId f, void* args) { return FrameSendMsg(f, 90, args, nullptr); }
inline uintptr_t CtlSendMsg94Args(FrameId f, void* args) { return FrameSendMsg(f, 94, args, nullptr); }
inline uintptr_t CtlSendMsg84Get(FrameId f) { return CtlSendMsgGet(f, 84); }
inline uintptr_t CtlSendMsg85Get(FrameId f) { return CtlSendMsgGet(f, 85); }
inline uintptr_t CtlSendMsg86Get(FrameId f) { return CtlSendMsgGet(f, 86); }
inline uintptr_t CtlSendMsg87Get(FrameId f) { return CtlSendMsgGet(f, 87); }
inline uintptr_t CtlSendMsg88Get(FrameId f) { return CtlSendMsgGet(f, 88); }
inline uintptr_t CtlSendMsg91Get(FrameId f) { return CtlSendMsgGet(f, 91); }
inline uintptr_t CtlSendMsg84GetOr0(FrameId f) { return CtlSendMsgGet(f, 84); }
inline uintptr_t CtlSendMsg85GetOr0(FrameId f) { return CtlSendMsgGet(f, 85); }
inline uintptr_t CtlSendMsg86GetOr0(FrameId f) { return CtlSendMsgGet(f, 86); }
inline uintptr_t CtlSendMsg87GetOr0(FrameId f) { return CtlSendMsgGet(f, 87); }
inline uintptr_t CtlSendMsg88GetOr0(FrameId f) { return CtlSendMsgGet(f, 88); }
inline uintptr_t CtlSendMsg84Out(FrameId f, void* buffer) { return CtlSendMsgOut(f, 84, buffer); }
inline uintptr_t CtlSendMsg87Out(FrameId f, void* buffer) { return CtlSendMsgOut(f, 87, buffer); }
inline void* CtlSendMsg88Out(void* buffer, FrameId f) {
    CtlSendMsgOut(f, 88, buffer);
    return buffer;
}
inline uintptr_t CtlSendMsg84ArgGet(FrameId f, uintptr_t w) { return CtlSendMsgArgGet(f, 84, w); }
inline uintptr_t CtlSendMsg88ArgGet(FrameId f, uintptr_t w) { return CtlSendMsgArgGet(f, 88, w); }
inline uintptr_t CtlSendMsg89ArgGet(FrameId f, uintptr_t w) { return CtlSendMsgArgGet(f, 89, w); }
inline uintptr_t CtlSendMsg90ArgGet(FrameId f, uintptr_t w) { return CtlSendMsgArgGet(f, 90, w); }
inline uintptr_t CtlSendMsg92ArgGet(FrameId f, uintptr_t w) { return CtlSendMsgArgGet(f, 92, w); }
inline uintptr_t CtlSendMsg88GetInData(FrameId f) { return CtlSendMsgGetInData(f, 88); }
inline uintptr_t CtlSendMsg90GetInData(FrameId f) { return CtlSendMsgGetInData(f, 90); }
// {index, answer} as data; the answer.
uintptr_t CtlSendMsg92ArgGetInData(FrameId frameId, uintptr_t index);
