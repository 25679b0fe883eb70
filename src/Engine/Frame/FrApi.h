// The frame system's public interface. Every window of the interface is a frame: a
// rectangle driven by a stack of frame procedures (its classes, base first) and
// addressed by a FrameId everywhere outside the frame system. Frames are created,
// shown, enabled, closed and destroyed here with an exact order of messages; the
// tree (parents, children, depth, popups and overlays) and the message delivery
// live beside this file.
// Policies:
// - Single-threaded: everything runs on the interactive event context's thread.
// - Re-entrancy is the design: a procedure may create, destroy, send and broadcast
//   while it handles a message; every operation that runs procedures checks the id
//   again afterwards.
// - Misuse is a fatal assertion naming the failed argument; FrameDestroy,
//   FrameDestroyChildren and FrameIsValid alone accept dead ids.
#pragma once

#include "Base/Rtl/RtlMath.h"
#include "Engine/Frame/FrMsgIds.h"

#include <cstdint>
#include <vector>

struct HandleRec;
using HGrModel = HandleRec*;
using HGrMaterial = HandleRec*;
using HGrDevice = HandleRec*;
using HGrTexture = HandleRec*;

// An index into the frame id table; 0 is none (or the root where a parent is asked).
using FrameId = uint32_t;
inline constexpr FrameId FRAME_ID_ROOT = 1;

// Frame units: origin at the screen's bottom-left corner, y up. A rectangle is
// (x0, y0, x1, y1) = left, bottom, right, top; valid when x1 >= x0 and y1 >= y0.
struct FrameRect {
    float x0, y0, x1, y1;
};

inline constexpr uint32_t CLASS_FLAG_DISPATCHABLE = 0x80000000;

// Built anew for every call of a frame procedure.
struct FrameMsgHdr {
    FrameId frameId;   // 0 for FRAME_MSG_CLASS_CREATE, _INIT and _SHUTDOWN
    uint32_t msgId;
    void** param;      // the receiving class's own word
    uint32_t styles;
    uint32_t classFlags;
    uint32_t reserved;  // index of the receiving class; FrameCallBaseProc walks down from it
};

using FrameProc = uintptr_t (*)(const FrameMsgHdr* hdr, void* data, void* result);

// Data of FRAME_MSG_CLASS_CREATE: a class names its base and may change the styles.
struct FrameClassCreateMsg {
    FrameId parentFrameId;
    uint32_t* styles;
    void* createParam;
    FrameProc* baseProc;
    uint32_t* baseFlags;
    void** baseCreateParam;  // preset to createParam
};

// Data of FRAME_MSG_NOTIFY and FRAME_MSG_CHILD_NOTIFY.
struct FrameNotifyMsg {
    FrameId frameId;  // the child that raised it
    int32_t childCode;
    uint32_t notifyId;
    void* data;
    void* result;      // the raiser's result
    uint32_t consumed;  // set by the raiser's own handler to keep it from the parent
};

// State bits.
inline constexpr uint32_t FRAME_STATE_SCROLLED = 0x1;
inline constexpr uint32_t FRAME_STATE_CLIPPED = 0x2;
inline constexpr uint32_t FRAME_STATE_CREATED = 0x4;
inline constexpr uint32_t FRAME_STATE_DESTROYING = 0x8;
inline constexpr uint32_t FRAME_STATE_DISABLED = 0x10;
inline constexpr uint32_t FRAME_STATE_FOCUSED = 0x20;
inline constexpr uint32_t FRAME_STATE_HOVER = 0x40;
inline constexpr uint32_t FRAME_STATE_DROP_TARGET = 0x80;
inline constexpr uint32_t FRAME_STATE_HIDDEN = 0x200;
inline constexpr uint32_t FRAME_STATE_OPACITY_MSG = 0x400;
inline constexpr uint32_t FRAME_STATE_LAID_OUT = 0x800;
inline constexpr uint32_t FRAME_STATE_NO_RENDER_3D = 0x1000;
inline constexpr uint32_t FRAME_STATE_LAYOUT_DIRTY = 0x2000;
inline constexpr uint32_t FRAME_STATE_MOUSE_DISABLEABLE = 0x4000;
inline constexpr uint32_t FRAME_STATE_MOVING = 0x8000;
inline constexpr uint32_t FRAME_STATE_SIZING = 0x10000;
inline constexpr uint32_t FRAME_STATE_TRANSPARENT = 0x20000;
inline constexpr uint32_t FRAME_STATE_INVISIBLE_MASK =
    FRAME_STATE_CLIPPED | FRAME_STATE_HIDDEN | FRAME_STATE_TRANSPARENT;

// Style bits of the frame system (higher bits belong to the classes).
inline constexpr uint32_t FRAME_STYLE_HIDDEN = 0x1;
inline constexpr uint32_t FRAME_STYLE_DISABLED = 0x2;
inline constexpr uint32_t FRAME_STYLE_EPHEMERAL = 0x8;
inline constexpr uint32_t FRAME_STYLE_MODAL = 0x10;
inline constexpr uint32_t FRAME_STYLE_POPUP = 0x20;
inline constexpr uint32_t FRAME_STYLE_NORMALIZED = 0x40;
inline constexpr uint32_t FRAME_STYLE_FILL_PARENT = 0x80;
inline constexpr uint32_t FRAME_STYLE_RELAYOUT_PARENT = 0x100;
inline constexpr uint32_t FRAME_STYLE_UPDATE_PARENT = 0x200;
inline constexpr uint32_t FRAME_STYLE_OVERLAY = 0x400;

// Relation kinds of FrameGetRelative.
enum : uint32_t {
    FRAME_RELATION_DEPTH_FIRST = 0,
    FRAME_RELATION_CHILD_FIRST = 1,
    FRAME_RELATION_DEPTH_NEXT = 2,
    FRAME_RELATION_CHILD_LAST = 3,
    FRAME_RELATION_DEPTH_PREV = 4,
    FRAME_RELATION_CHILD_NEXT = 5,
    FRAME_RELATION_CHILD_PREV = 6,
    FRAME_RELATION_DEPTH_LAST = 7,
};

// ---- Start-up (the update and render tick's; here the root frame only) ----------

// Creates the root frame (id 1) and the first screen; the frame tree without ticks.
void FrameStartup();
// The running frame system: hands the device to the event layer, registers the update,
// render, DPI and client-size handlers, then makes the root. Twice or a null device is fatal.
void FrameStartup(HGrDevice device);
// Ends what FrameStartup (device) started; nothing unless it ran.
void FrameShutdownTicks();
// Destroys the root and with it every frame.
void FrameShutdown();
// The update tick's release of the ids of frames destroyed since the last one.
void FrameReleaseIds();

// ---- Creation and destruction ---------------------------------------------------

// A new frame under parent (0: the root); name (may be null) is how forms find it.
FrameId FrameCreate(FrameId parentFrameId, uint32_t styles, int32_t childCode, FrameProc frameProc,
                    void* createParam, const char16_t* name);
// Destroys the frame and its children; a dead id is ignored.
void FrameDestroy(FrameId frameId);
// Destroys every child, last first; the frame stays.
void FrameDestroyChildren(FrameId frameId);
// Asks the frame and then its parent; 1 when the frame is gone, 0 when vetoed.
uint32_t FrameClose(FrameId frameId);

// ---- State, styles and user data -------------------------------------------------

void FrameShow(FrameId frameId, uint32_t show);
void FrameEnable(FrameId frameId, uint32_t enable);
bool FrameIsShown(FrameId frameId);
bool FrameIsEnabled(FrameId frameId);
bool FrameHasFocus(FrameId frameId);
bool FrameIsHovered(FrameId frameId);
bool FrameIsDestroying(FrameId frameId);
// False when the frame or any ancestor is hidden, clipped or transparent.
bool FrameIsVisible(FrameId frameId);
// False at the first disabled frame on the way up; true at a popup, overlay or the root.
bool FrameIsEnabledInTree(FrameId frameId);
uint32_t FrameTestStyles(FrameId frameId, uint32_t mask);
void FrameSetOpacityMsg(FrameId frameId, uint32_t on);
void FrameSetMouseDisableable(FrameId frameId, uint32_t on);
void FrameEnableRender3d(FrameId frameId, uint32_t enable);
// The frame's own opacity, 0..1; a running fade continues from it.
void FrameSetOpacity(FrameId frameId, float opacity);
float FrameGetOpacity(FrameId frameId);
// The product of the own opacities up to the first popup or overlay.
float FrameGetEffectiveOpacity(FrameId frameId);
// Fades the own opacity; flags 1 destroy at the end, 2 focus at the end, 4 start at source.
void FrameFadeOpacity(FrameId frameId, float sourceOpacity, float targetOpacity, float seconds, uint32_t flags);
// Adds 1 (enable) or -1 to the mouse-enable count; while it is negative, mouse-disableable
// frames are neither drawn nor hit.
void FrameEnableMouse(uint32_t enable);
bool FrameIsMouseEnabled();
void FrameSetUserData(FrameId frameId, uint32_t value);
uint32_t FrameGetUserData(FrameId frameId);
// The frame's state word (tests and the frame modules).
uint32_t FrameGetState(FrameId frameId);

// ---- Content ------------------------------------------------------------------------
// A frame shows renderer models in FRAME_CONTENT_LAYERS layers, added only while a layer is
// rebuilt (from FRAME_MSG_PAINT or FRAME_MSG_ADD_ELEMENT). Layers 0-3 draw in the area the
// frame lives in, 4-8 in its own clip rectangle (6 text, 7 blinks while focused), 9 last.
// An entry point given outModel stores the model there and the caller closes it.

inline constexpr uint32_t FRAME_CONTENT_LAYERS = 10;

// Data of FRAME_MSG_PAINT.
struct FramePaintMsg {
    uint32_t layerMask;  // layers to rebuild
    float width, height;  // inner size
    FrameRect inner;      // (0, 0, width, height)
    FrameRect outer;      // relative to the inner origin
    uint32_t clickElement, trackElement;  // the non-client elements in use, else 0
};
// Data of FRAME_MSG_ADD_ELEMENT.
struct FrameAddElementMsg {
    uint32_t kind, value;
    FrameRect rect;
    uint32_t layer;
    HGrModel* outModel;  // may be null
};
// Data of FRAME_MSG_RENDER_3D: the render parameter and the viewport as screen fractions.
struct FrameRender3dMsg {
    uint32_t renderParam;
    float viewport[4];
};
// Data of FRAME_MSG_UPDATE: the smoothed and the raw delta in seconds.
struct FrameUpdateMsg {
    float smoothed, raw;
};
// Data of FRAME_MSG_RENDER_START: as the update's, and the event context's render result
// record, which frames may write (a played-back run compares it).
struct FrameRenderStartMsg {
    float smoothed, raw;
    uint32_t* result;
};
// Data of FRAME_MSG_EVENT_MESSAGE: a message posted to the event context (EvtPost), as the
// frame system broadcasts it; data is only valid during the broadcast.
struct FrameEventMessageMsg {
    uint32_t target;
    uint32_t msgId;
    uint32_t bytes;
    const void* data;  // the bytes that follow the posted header
};
// Data of FrameAddContentTextRecord.
struct FrameTextParams;
struct FrameTextRecord {
    const char16_t* text;
    uint32_t length;
    float rect[4];
    uint32_t layoutFlags;
    uint32_t effects;
    uint32_t reserved;
    const FrameTextParams* params;
    std::vector<HGrModel>* models;  // may be null
};

void FrameInvalidate(FrameId frameId);
// A zero mask is fatal.
void FrameInvalidateLayers(FrameId frameId, uint32_t layerFlags);
void FrameAddContentMaterial(FrameId frameId, const FrameRect& rect, HGrMaterial material, Coord2f texSize,
                             Coord2f texPos, uint32_t layer, HGrModel* outModel);
// Nothing for an empty rect (outModel gets null).
void FrameAddContentArt(FrameId frameId, const FrameRect& rect, const char16_t* artFilename, Coord2f artDims,
                        Coord2f imgPos, Coord2f imgDims, uint32_t operation, uint32_t flags, uint32_t layer,
                        HGrModel* outModel);
// borders: the x0, y0, x1 and y1 sides.
void FrameAddContentNineGrid(FrameId frameId, const FrameRect& rect, const float borders[4],
                             const char16_t* artFilename, Coord2f artDims, uint32_t operation, uint32_t flags,
                             uint32_t layer, HGrModel* outModel);
void FrameAddContentNineGridThirds(FrameId frameId, const FrameRect& rect, const char16_t* artFilename,
                                   Coord2f artDims, uint32_t operation, uint32_t flags, uint32_t layer,
                                   HGrModel* outModel);
void FrameAddContentColor(FrameId frameId, const FrameRect& rect, uint32_t color, uint32_t flags, uint32_t layer,
                          HGrModel* outModel);
// A one-pixel outline of rect; bit n of pattern draws the n-th of every 32 pixels along
// each edge (0xffffffff solid).
void FrameAddContentOutline(FrameId frameId, const FrameRect& rect, uint32_t color, uint32_t pattern,
                            uint32_t layer, HGrModel* outModel);
// The caller keeps its references.
void FrameAddContentModels(FrameId frameId, uint32_t modelCount, const HGrModel* models, uint32_t layer);
// Lays text out into models; with a caller's array the new models are appended to it too.
void FrameAddContentText(FrameId frameId, const char16_t* text, uint32_t length, const FrameRect& rect,
                         uint32_t layoutFlags, uint32_t style, uint32_t effects, uint32_t color,
                         const FrameTextParams* params, std::vector<HGrModel>* models, uint32_t layer);
void FrameAddContentTextRecord(FrameId frameId, const FrameTextRecord& record);
// Sends FRAME_MSG_ADD_ELEMENT; the most derived class that knows the kind draws it.
void FrameAddElement(FrameId frameId, uint32_t kind, uint32_t value, const FrameRect& rect, uint32_t layer,
                     HGrModel* outModel);
// The base procedure of the controls: unknown elements become quads in their layer's colour.
uintptr_t FrameDefProc(const FrameMsgHdr* hdr, void* data, void* result);
// Releases the shared art textures of the content models.
void FrameReleaseModels();

// ---- Classes and messages --------------------------------------------------------

// Sends msgId (FRAME_MSG_EX or above) to the most derived dispatchable class.
uintptr_t FrameSendMsg(FrameId frameId, uint32_t msgId, void* data, void* result);
// Data of a text message: the arguments of the text layout.
struct FrameTextMsg {
    const char16_t* text;
    uint32_t length;
    float rect[4];  // x0, y0, x1, y1
    uint32_t layoutFlags;
    uint32_t style;
    uint32_t effects;
    uint32_t color;
    const void* params;
};
// Sends msgId (FRAME_MSG_EX or above) with a FrameTextMsg and no result.
uintptr_t FrameSendTextMsg(FrameId frameId, uint32_t msgId, const char16_t* text, uint32_t length,
                           const float rect[4], uint32_t layoutFlags, uint32_t style, uint32_t effects,
                           uint32_t color, const void* params);
// The default branch of every frame procedure: the next class down.
uintptr_t FrameCallBaseProc(const FrameMsgHdr* hdr, void* data, void* result);
// Raises notifyId (FRAME_NOTIFY_EX or above): to the child first, then its parent.
void FrameNotifyParent(FrameId childId, uint32_t notifyId, void* data, void* result);
void FrameRegisterBroadcast(FrameId frameId, uint32_t msgId);
void FrameUnregisterBroadcast(FrameId frameId, uint32_t msgId);
// Delivers msgId (FRAME_MSG_EX or above, unsigned) to every registered frame, oldest first.
void FrameBroadcast(uint32_t msgId, void* data, void* result);
// Appends a class, which becomes the most derived; its index.
uint32_t FrameAddClass(FrameId frameId, FrameProc frameProc, uint32_t classFlags);
// Replaces the class at index (destroying the old one, creating the new one).
void FrameSetClass(FrameId frameId, uint32_t index, FrameProc frameProc, uint32_t classFlags);
// Drops the last class without any message.
void FrameRemoveClass(FrameId frameId, uint32_t index);
void FrameSetClassFlags(FrameId frameId, FrameProc subclassFrameProc, uint32_t set, uint32_t clear);
bool FrameHasClass(FrameId frameId, FrameProc frameProc);
bool FrameIsValid(FrameId frameId);

// ---- Keyboard focus, hotkeys and key remapping ----------------------------------------
// One frame holds the keyboard focus; frames register hotkeys (a key with modifier
// conditions) and one every-key registration for characters; modal frames confine keyboard
// input; a key-up always reaches the frames that got its key-down.

// Registration flags.
inline constexpr uint32_t FRAME_HOTKEY_PRIORITY = 0x1;
inline constexpr uint32_t FRAME_HOTKEY_ALT = 0x2;
inline constexpr uint32_t FRAME_HOTKEY_ANY_MODIFIERS = 0x4;
inline constexpr uint32_t FRAME_HOTKEY_CTRL = 0x8;
inline constexpr uint32_t FRAME_HOTKEY_REPEATS = 0x10;
inline constexpr uint32_t FRAME_HOTKEY_SHIFT = 0x20;
inline constexpr uint32_t FRAME_HOTKEY_HOTKEY = 0x40;

// Data of FRAME_MSG_KEY_DOWN and FRAME_MSG_KEY_UP.
struct FrameKeyMsg {
    uint32_t key, repeat, modifiers;
};
// Data of FRAME_MSG_CHAR.
struct FrameCharMsg {
    char16_t character;
    uint32_t repeat, modifiers;
};
// Data of FRAME_MSG_IME_CANDIDATES_CHANGE and _OPEN.
struct FrameImeCandidatesMsg {
    uint32_t header[8];
    const void* data;
};
// Data of FRAME_MSG_IME_READING.
struct FrameImeReadingMsg {
    uint32_t header[4];
    const void* data;
};
// Data of FRAME_MSG_IME_COMPOSITION.
struct FrameImeCompositionMsg {
    uint32_t values[5];
    const char16_t* text;
    uint32_t length;  // characters
    const void* attributes;  // null when none
    uint32_t attributeCount;
};

// 0 removes the focus; a frame not visible in the tree gets nothing (0). 1 when given.
uint32_t FrameSetFocus(FrameId frameId);
FrameId FrameGetFocus();
void FrameRegisterHotkey(FrameId frameId, uint32_t key, uint32_t flags);
// Removes the frame's registrations of key whose flags (without 0x40) equal flags.
void FrameUnregisterHotkey(FrameId frameId, uint32_t key, uint32_t flags);
void FrameUnregisterAllHotkeys(FrameId frameId);
// Replaces the frame's every-key registration.
void FrameRegisterAnyKey(FrameId frameId, uint32_t flags);
void FrameUnregisterAnyKey(FrameId frameId);
// count must be KEYS (117): entry n is the key that key n acts as.
void FrameSetKeyRemapTable(uint32_t count, const uint32_t* table);
void FrameGetKeyRemapTable(uint32_t count, uint32_t* table);
// The next index from *enumIndex on whose entry is key (in *osKey); false when none.
bool FrameEnumRemappedKeys(uint32_t key, uint32_t* enumIndex, uint32_t* osKey);
bool FrameIsKeyDown(uint32_t key);
bool FrameIsKeyDownAsync(uint32_t key);
// The input-method language of the last input-method state event.
uint32_t FrameGetImeLang();

// ---- Mouse input, hover, drag and drop ---------------------------------------------------

// Data of the mouse messages 36 and 44-48.
struct FrameMouseMsg {
    uint32_t button;    // for 47 and 48 the wheel delta's bits as a float
    uint32_t flags;     // 1 double click, 2 from the gamepad
    float x, y;         // frame units from the inner origin (-1..1 normalized); 45: the motion
    uint32_t direct;    // 1 when the frame is the one under the mouse
    uint32_t buttonState;
    uint32_t modifiers;
};
// Data of FRAME_MSG_DRAG_MOVE and FRAME_MSG_DRAG_END (to the source).
struct FrameDragMsg {
    float x, y;  // in the source's units
    uint32_t type;
    const void* data;
    uint32_t accepted;
    uint32_t modifiers;
    uint32_t doubleClick;
};
// Data of FRAME_MSG_DRAG_OVER and FRAME_MSG_DROP (to the drop target, which may accept).
struct FrameDropMsg {
    float x, y;  // in the target's units
    uint32_t type;
    const void* data;
    uint32_t* accepted;
    uint32_t modifiers;
    uint32_t doubleClick;
};
// Data of FRAME_MSG_HOVER_CHANGED.
struct FrameHoverChangedMsg {
    FrameId hovered, previous;
};

// flags = set | (flags & ~clear); the bits are FRAME_MOUSE_... of FrFrame.h (0x11 at start).
void FrameSetMouseFlags(FrameId frameId, uint32_t set, uint32_t clear);
FrameId FrameGetHovered();
// 1 while the gamepad drives the pointer; else relative capture for the held button.
uint32_t FrameCaptureMouse(uint32_t button);
bool FrameIsMouseButtonDown(uint32_t button);
// mode bit 0: the drag ends at the next press of button (else at its release); a size makes
// a private copy of data.
void FrameDragBegin(FrameId sourceFrameId, uint32_t button, uint32_t mode, uint32_t type, const void* data,
                    uint32_t bytes);
void FrameDragCancel();
// The floating drag image: a popup under the root that takes no hits and follows the mouse.
FrameId FrameCreateDragFrame(uint32_t styles, FrameProc frameProc, void* createParam, Coord2f size, Coord2f hotSpot);
void FrameCloseDragFrame();

// ---- Relations -------------------------------------------------------------------

FrameId FrameGetParent(FrameId frameId);
// The earliest-created living child with childCode (parent 0: the root); 0 when none.
FrameId FrameGetChild(FrameId parentFrameId, int32_t childCode);
// The first living child registered under name (parent 0: the root); 0 when none.
FrameId FrameGetChildByName(FrameId parentFrameId, const char16_t* name);
int32_t FrameGetChildCode(FrameId frameId);
FrameId FrameGetRelative(FrameId frameId, uint32_t relation, FrameId childFrameId);
bool FrameIsAncestor(FrameId ancestorId, FrameId frameId);
// Moves the frame after (where 0) or before (where 1) its sibling in the child order.
void FrameReorder(FrameId frameId, uint32_t where, FrameId siblingId);
void FrameSetDepth(FrameId frameId, int32_t depth);
// Activates the popup that holds the frame.
void FrameActivatePopup(FrameId frameId);

// ---- Rectangles and layout ---------------------------------------------------------
// Frame units: origin at the screen's bottom-left corner, y up. A rectangle is
// (x0, y0, x1, y1) = left, bottom, right, top; valid when x1 >= x0 and y1 >= y0.

inline constexpr uint32_t FRAME_ANCHOR_FORM = 0x1;
inline constexpr uint32_t FRAME_ANCHOR_LEFT = 0x2;
inline constexpr uint32_t FRAME_ANCHOR_BOTTOM = 0x4;
inline constexpr uint32_t FRAME_ANCHOR_RIGHT = 0x8;
inline constexpr uint32_t FRAME_ANCHOR_TOP = 0x10;
inline constexpr uint32_t FRAME_ANCHOR_TOGGLED = 0x20;

// The placement record: the values' meaning depends on the anchor flags of their axis.
struct FramePosition {
    uint32_t anchorFlags;
    float sx, sy, ex, ey;
};

// Data of FRAME_MSG_HIT_TEST and FRAME_MSG_HIT_TEST_DETAIL.
struct FrameHitTestMsg {
    float x, y;  // relative to the outer (detail: inner) origin
    float width, height;
    uint32_t* result;
};
// Data of FRAME_MSG_LAYOUT: the inner size and the outer rectangle relative to the inner origin.
struct FrameLayoutMsg {
    float width, height;
    FrameRect outer;
};
// Data of FRAME_MSG_POSITION.
struct FramePositionMsg {
    float x, y;  // outer origin relative to the parent's inner origin
    float width, height;
    float parentWidth, parentHeight;
};
// Data of FRAME_MSG_MEASURE: the frame writes the size it needs into *size.
struct FrameMeasureMsg {
    float width, height;
    Coord2f* size;
};

// Places the frame's bottom-left corner at position with size, kept as the flags say.
void FrameSetAnchors(FrameId frameId, Coord2f position, Coord2f size, uint32_t anchorFlags);
void FrameSetRect(FrameId frameId, Coord2f position, Coord2f size);
void FrameMove(FrameId frameId, Coord2f position);
void FrameSetSize(FrameId frameId, Coord2f size);
void FrameSetWidth(FrameId frameId, float width);
void FrameSetHeight(FrameId frameId, float height);
void FrameSetPosition(FrameId frameId, const FramePosition& position);
void FrameGetPosition(FrameId frameId, FramePosition* position);
void FrameSetDefSize(FrameId frameId, uint32_t width, uint32_t height);
void FrameSetMaxSize(FrameId frameId, uint32_t width, uint32_t height);
// Children move by the offset rounded to whole units.
void FrameSetScrollOffset(FrameId frameId, Coord2f offset);
void FrameInvalidateLayout(FrameId frameId);
void FrameUpdateLayout(FrameId frameId);
// Each output optional; frame 0 is the root.
void FrameGetPlacement(FrameId frameId, Coord2f* offset, Coord2f* size, Coord2f* parentSize, uint32_t* anchorFlags);
// left, bottom, right, top.
void FrameGetInsets(FrameId frameId, float insets[4]);
void FrameGetClipRect(FrameId frameId, FrameRect* rect);
// The outer rectangle (tests and the frame modules).
void FrameGetOuterRect(FrameId frameId, FrameRect* rect);
void FrameGetInnerRect(FrameId frameId, FrameRect* rect);
Coord2f FrameLocalToNormalized(FrameId frameId, Coord2f point);
Coord2f FrameNormalizedToLocal(FrameId frameId, Coord2f point);
// A local point of src in dst's local units (0 is the root).
void FrameMapPoint(Coord2f* out, FrameId srcFrameId, Coord2f point, FrameId dstFrameId);
// The size the frame needs within maxSize (0 or less: no limit).
void FrameMeasure(Coord2f* size, FrameId frameId, Coord2f maxSize);
// The perspective of the frame's clip rectangle in transform slot 0.
void FrameSetProjection(FrameId frameId, float fov, float zFar, uint32_t flags);
// The layout pass of the render tick: every queued frame, parents first.
void FrameLayoutPass();
// FrameMeasure without a limit.
void FrameGetPreferredSize(Coord2f* size, FrameId frameId);

// ---- Anchored layout items ------------------------------------------------------------
// Each item places one child (by child code) in one of nine regions of the frame's inner
// rectangle, or beside an item placed earlier (its sibling).

inline constexpr uint32_t FRAME_LAYOUT_ABOVE = 0x1;
inline constexpr uint32_t FRAME_LAYOUT_RIGHT_OF = 0x2;
inline constexpr uint32_t FRAME_LAYOUT_LEFT_OF = 0x4;
inline constexpr uint32_t FRAME_LAYOUT_BELOW = 0x8;
inline constexpr uint32_t FRAME_LAYOUT_GROUP_EDGE = 0x10;  // beside the sibling's whole row or column
inline constexpr uint32_t FRAME_LAYOUT_SPACED = 0x20;      // a line of style 0 from the sibling
inline constexpr uint32_t FRAME_LAYOUT_BOTTOM = 0x40;
inline constexpr uint32_t FRAME_LAYOUT_CENTRED = 0x80;
inline constexpr uint32_t FRAME_LAYOUT_LEFT = 0x100;
inline constexpr uint32_t FRAME_LAYOUT_RIGHT = 0x200;
inline constexpr uint32_t FRAME_LAYOUT_TOP = 0x400;
inline constexpr uint32_t FRAME_LAYOUT_IN_PARENT = 0x800;  // in its region, not beside a sibling
inline constexpr uint32_t FRAME_LAYOUT_FILL_WIDTH = 0x10000;
inline constexpr uint32_t FRAME_LAYOUT_FILL_HEIGHT = 0x20000;
inline constexpr uint32_t FRAME_LAYOUT_NO_MEASURED_HEIGHT = 0x40000;
inline constexpr uint32_t FRAME_LAYOUT_NO_MEASURED_WIDTH = 0x80000;
inline constexpr uint32_t FRAME_LAYOUT_SIBLING_EXTENT = 0x100000;
inline constexpr uint32_t FRAME_LAYOUT_AT_MOST_SIBLING = 0x200000;
inline constexpr uint32_t FRAME_LAYOUT_AT_LEAST_SIBLING = 0x400000;
inline constexpr uint32_t FRAME_LAYOUT_CAPPED = 0x800000;
inline constexpr uint32_t FRAME_LAYOUT_MINIMUM = 0x1000000;
inline constexpr uint32_t FRAME_LAYOUT_OFFSET = 0x2000000;
inline constexpr uint32_t FRAME_LAYOUT_HIDDEN_NO_SPACE = 0x4000000;

// Appends an item (the first is always in parent); siblingChildCode -1 is the item before.
void FrameAddLayoutItem(FrameId frameId, int32_t childCode, uint32_t flags, int32_t siblingChildCode);

// ---- Margins ---------------------------------------------------------------------------
// A margins rectangle is the free area left in a parent (its inner units); each placement
// puts one frame at an edge, in the centre or across it, and may consume what it took.

inline constexpr uint32_t FRAME_MARGINS_BOTTOM = 0x1;
inline constexpr uint32_t FRAME_MARGINS_CENTRE = 0x2;
inline constexpr uint32_t FRAME_MARGINS_LEFT = 0x4;
inline constexpr uint32_t FRAME_MARGINS_RIGHT = 0x8;
inline constexpr uint32_t FRAME_MARGINS_TOP = 0x10;
inline constexpr uint32_t FRAME_MARGINS_FULL_WIDTH = 0x20;
inline constexpr uint32_t FRAME_MARGINS_FULL_HEIGHT = 0x40;
inline constexpr uint32_t FRAME_MARGINS_CONSUME_WIDTH = 0x80;
inline constexpr uint32_t FRAME_MARGINS_CONSUME_HEIGHT = 0x100;

struct FrameMarginsParams {
    enum : uint32_t {
        INPUT_FIXED_WIDTH = 0x1,
        INPUT_MAX_WIDTH = 0x2,
        INPUT_MIN_WIDTH = 0x4,
        INPUT_FIXED_HEIGHT = 0x8,
        INPUT_MAX_HEIGHT = 0x10,
        INPUT_MIN_HEIGHT = 0x20,
        INPUT_ILLEGAL_BIT_FIRST = 64,
    };
    uint32_t inputMask;
    float width, height;
    // The placement made (out).
    float x, y, resultWidth, resultHeight;
};

// Places the frame in the margins (params optional) and moves it there.
void FramePlaceInMargins(FrameId frameId, uint32_t flags, FrameRect* margins, FrameMarginsParams* params);
// The same placement without moving; occupied grows by what it took.
void FrameMeasureInMargins(FrameId frameId, uint32_t flags, FrameRect* margins, Coord2f* occupied,
                           FrameMarginsParams* params);
// Moves the flagged edges (bottom, left, right, top) inward by amount, never past the opposite one.
void FrameMarginsShrink(float amount, uint32_t marginsFlags, FrameRect* margins);
// FrameMarginsShrink, adding the space removed to occupied.
void FrameMarginsReserve(float amount, uint32_t marginsFlags, FrameRect* margins, Coord2f* occupied);

// ---- Screen size, scale and text size ------------------------------------------------

// The client area in pixels and the display scale.
void FrameSetScreen(Coord2u size, float scale);
float FrameGetPixelSize();
Coord2f FrameGetScreenSize();
Coord2f FrameScreenToUnit(Coord2f point);
float FrameCeilToPixel(float length);
Coord2f FrameRoundPointToPixel(Coord2f point);
FrameRect FrameCeilRectToPixel(const FrameRect& rect);
void FrameSetDpiScaling(uint32_t on);
void FrameSetTextSize(int32_t step);
int32_t FrameGetTextSize();
bool FrameGetAutoTextSize();
void FrameSetFontSet(uint32_t fontSet, uint32_t flags);
void FrameSetFontLevelOffset(int32_t offset);
float FrameGetTextScale();

// ---- Forms -------------------------------------------------------------------------
// A form places a frame's children by matching its controls to them: by name for
// forms of form files, by child code for forms registered in code.

// Control letters of a form control.
inline constexpr uint32_t FRAME_FORM_BOTTOM = 0x1;
inline constexpr uint32_t FRAME_FORM_LEFT = 0x2;
inline constexpr uint32_t FRAME_FORM_RIGHT = 0x4;
inline constexpr uint32_t FRAME_FORM_TOP = 0x8;
inline constexpr uint32_t FRAME_FORM_SCREEN = 0x10;
inline constexpr uint32_t FRAME_FORM_CENTRE_X = 0x20;
inline constexpr uint32_t FRAME_FORM_CENTRE_Y = 0x40;
inline constexpr uint32_t FRAME_FORM_CODE = 0x80000000;

// A control of a code form; positions and sizes keep their low 16 bits.
struct FrameFormControl {
    uint32_t childCode;
    uint32_t x, y, width, height;
    uint32_t flags;
    uint32_t defWidth, defHeight;
};

// Adds the forms of a form file (a profile file: one section per form).
void FrameLoadFormFile(const char16_t* filename);
// Adds a code form unless its name is taken, then applies it to the frame (0: the root).
void FrameRegisterForm(FrameId frameId, const char16_t* formName, Coord2u defSize, uint32_t formControlCount,
                       const FrameFormControl* formControls);
// Matches the form's controls to the frame's children (0: the root); no such form: nothing.
void FrameApplyForm(FrameId frameId, const char16_t* formName);

// ---- Timers, tooltips and touch ------------------------------------------------------
// Timers are one-shot, in seconds of the raw frame delta, run by the render tick; a timer
// set while the timer pass runs first counts in the next pass. One tooltip shows at a
// time: a popup under the root made by the owner's tip procedure. A touch belongs to the
// frame it went down on until it ends or that frame goes.

// Data of FRAME_MSG_TIMER.
struct FrameTimerMsg {
    uint32_t timerId;
    float elapsed;
};
// Data of the touch messages (FRAME_MSG_TOUCH_CANCEL to FRAME_MSG_TOUCH_UP).
struct FrameTouchMsg {
    uint32_t index;
    uint32_t reserved;
    float x, y;           // frame coordinates, -1..1 for FRAME_STYLE_NORMALIZED frames
    uint32_t value;       // down 1; move 1 while over the holding frame; up and cancel 0
    uint32_t touchState;  // the frame's held touches after the change
};

// Touch flags: 0x1 takes touches, 0x2 may hold more than one.
inline constexpr uint32_t FRAME_TOUCH_INPUT = 0x1;
inline constexpr uint32_t FRAME_TOUCH_MULTI = 0x2;

// Tooltip placement: anchor flags pick the owner's edge, alignment flags the tip's.
inline constexpr uint32_t FRAME_TIP_ANCHOR_BOTTOM = 0x1;
inline constexpr uint32_t FRAME_TIP_ANCHOR_LEFT = 0x2;
inline constexpr uint32_t FRAME_TIP_ANCHOR_RIGHT = 0x4;
inline constexpr uint32_t FRAME_TIP_ANCHOR_TOP = 0x8;
inline constexpr uint32_t FRAME_TIP_ALIGN_BOTTOM = 0x1;  // the tip's bottom edge on the anchor
inline constexpr uint32_t FRAME_TIP_ALIGN_LEFT = 0x2;
inline constexpr uint32_t FRAME_TIP_ALIGN_RIGHT = 0x4;
inline constexpr uint32_t FRAME_TIP_ALIGN_TOP = 0x8;

// Adds a timer; several of one id may be pending. seconds >= 0 and finite.
void FrameSetTimer(FrameId frameId, uint32_t timerId, float seconds);
// Removes every pending timer of that id.
void FrameKillTimer(FrameId frameId, uint32_t timerId);
// The frame's tooltip: created with tipStyles | FRAME_STYLE_POPUP, frameProc and createParam
// (createBytes > 0: a copy of that many bytes is kept).
void FrameSetTip(FrameId frameId, uint32_t tipStyles, FrameProc frameProc, void* createParam, uint32_t createBytes);
void FrameSetTipPlacement(FrameId frameId, uint32_t anchorFlags, uint32_t alignFlags, Coord2f offset);
// Forgets the tooltip (the placement stays); closes it when shown.
void FrameClearTip(FrameId frameId);
bool FrameHasTip(FrameId frameId);
// flags = set | (flags & ~clear).
void FrameSetTouchFlags(FrameId frameId, uint32_t set, uint32_t clear);

// ---- Gamepad navigation -----------------------------------------------------------------
// A gamepad's buttons become keys (per modifier layer, with tap and hold), navigation
// actions to the focus and the cursor target, and a cursor that stands in for the mouse.
// Every entry point does nothing (returns 0) until FrameGamepadEnable.

inline constexpr uint32_t GAMEPAD_BUTTON_COUNT = 21;
inline constexpr uint32_t GAMEPAD_AXIS_COUNT = 6;
inline constexpr uint32_t OS_GAMEPAD_MODIFIER_COUNT = 3;
inline constexpr uint32_t FRAME_GAMEPAD_MODIFIER_NONE = 0;

// Gamepad flags of a frame.
inline constexpr uint32_t FRAME_GAMEPAD_NAV = 0x1;        // gets FRAME_MSG_GAMEPAD_NAV
inline constexpr uint32_t FRAME_GAMEPAD_AXIS = 0x2;       // listener of FRAME_MSG_GAMEPAD_AXIS
inline constexpr uint32_t FRAME_GAMEPAD_ACTIONS = 0x4;    // listener of the action messages
inline constexpr uint32_t FRAME_GAMEPAD_TARGET = 0x8;     // can become the cursor target
inline constexpr uint32_t FRAME_GAMEPAD_CANDIDATE = 0x10; // candidate of directional moves
inline constexpr uint32_t FRAME_GAMEPAD_SNAP = 0x20;      // the cursor snaps onto it
inline constexpr uint32_t FRAME_GAMEPAD_SCOPE = 0x40;     // scope of directional moves
inline constexpr uint32_t FRAME_GAMEPAD_FLICK = 0x80;     // gets FRAME_MSG_GAMEPAD_FLICK

// One entry of a key map layer: the key, or a tap and a hold key.
struct FrameGamepadKey {
    uint32_t key, tapKey, holdKey;
};
// A frame's own key for a button (kept by the caller).
struct FrameGamepadOverride {
    uint32_t button, key;
};
// A search position of FrameGamepadFindBinding and the key found.
struct FrameGamepadBinding {
    uint32_t key, button, modifier, slot;
};

// Message data.
struct FrameGamepadPadMsg {  // 13, 14
    uint32_t pad;
};
struct FrameGamepadNavMsg {  // 15
    uint32_t pad, action, reserved;
};
struct FrameGamepadAxisMsg {  // 16
    uint32_t pad, action;
    float x, y;
};
struct FrameGamepadActionMsg {  // 17, 18
    uint32_t pad, button;
};
struct FrameGamepadSnapResult {  // result of 19 (data: the cursor point, Coord2f)
    FrameId frame;
    float x, y;  // 100000: none
    uint32_t stop;
    uint32_t reserved;
    uint32_t flags;  // bit 0: answered
};
struct FrameGamepadFlickMsg {  // 20
    float x, y;        // the cursor point
    float dirX, dirY;  // the direction vector
};
struct FrameGamepadActiveMsg {  // 70
    uint32_t pad, active;
};
struct FrameGamepadModifierMsg {  // 73
    uint32_t modifier, pressed;
};

void FrameGamepadEnable();
// Support on (as FrameGamepadEnable) or off: off lets an active pad go first.
void FrameSetGamepadEnabled(bool on);
bool FrameIsGamepadEnabled();
// Every gamepad event calls it with (1, pad), a disconnect of the active pad with (0, 0).
void FrameSetGamepadActive(uint32_t active, uint32_t pad);
bool FrameIsGamepadActive();
// The active pad, -1 when none.
int32_t FrameGamepadGetActivePad();
// flags = (flags | set) & ~clear.
void FrameSetGamepadFlags(FrameId frameId, uint32_t set, uint32_t clear);
// Makes the frame a modal scope of navigation until it is destroyed, as if created modal.
void FrameGamepadSetModal(FrameId frameId);
// Moves the frame to the end of the listener list.
void FrameGamepadAddListener(FrameId frameId);
void FrameGamepadAddCursorUser(FrameId frameId);
void FrameGamepadRemoveCursorUser(FrameId frameId);
// The caller keeps the array.
void FrameGamepadSetOverrides(FrameId frameId, uint32_t count, const FrameGamepadOverride* overrides);
void FrameGamepadSetNavMargin(FrameId frameId, float margin);
void FrameGamepadSetFlickParams(float threshold, float timeoutSeconds, float maxSnapArea);
void FrameGamepadSetCursorSpeed(float speed, float accelerationPerSecond);
void FrameGamepadSetDeadzones(float x, float y);
// The cursor art (null removes the cursor), its size, hot spot, and the size of the mouse
// cursor image shown inside it.
void FrameGamepadSetCursorArt(const char16_t* art, Coord2f artDims, Coord2f hotSpot, float overlaySize);
void FrameGamepadSetCursorPos(Coord2f point);
// One modifier layer: 21 key entries and 6 axis actions.
void FrameGamepadSetMapping(uint32_t modifier, const FrameGamepadKey* buttons, uint32_t buttonCount,
                            const uint32_t* axes, uint32_t axisCount);
void FrameGamepadSetModifierKeys(const uint32_t* keys, uint32_t count);
void FrameGamepadSetModifierLatch(uint32_t latch);
uint32_t FrameGamepadGetModifierKey(uint32_t modifier);
bool FrameGamepadIsCurrentModifier(uint32_t modifier);
// Searches the active key map for key from the binding's position (slot, button, modifier).
bool FrameGamepadFindBinding(uint32_t key, FrameGamepadBinding* binding);
void FrameGamepadToggleCursor();
float FrameGamepadGetCursorRadius();
// Tick time since the last gamepad input.
uint32_t FrameGamepadGetIdleMs();
