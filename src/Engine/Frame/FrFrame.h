// The frame record, seen only inside the frame system: one part per frame module, each
// module adding its part here.
#pragma once

#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrFont.h"
#include "Engine/Gr/GrModel.h"

#include <cstdint>
#include <vector>

struct Frame;
struct FrameBroadcastNode;

struct FrameClass {
    FrameProc proc;
    void* param;
    uint32_t flags;
};

// The message part: class stack, child code, id, broadcast registrations.
struct CMsg {
    std::vector<FrameClass> m_classes;  // base first
    int32_t m_childCode = 0;
    FrameId m_id = 0;
    TList<FrameBroadcastNode> m_registrations;
};

// A key of the code or name table: (parent id, code or name hash) first.
struct FrameKeyNode {
    uint64_t key = 0;
    HashLink link;
    Frame* frame = nullptr;
};

// The relation part: parent, children in creation and depth order, table keys.
struct CRelation {
    Frame* parent = nullptr;
    TLink childLink;  // in the parent's child list
    TLink depthLink;  // in the parent's depth list
    TList<Frame> childList;
    TList<Frame> depthList;
    int32_t depth = 0;
    bool hasName = false;     // entered in the name table
    bool named = false;       // created with a name
    uint32_t nameHash = 0;
    FrameKeyNode codeKey;
    FrameKeyNode nameKey;
};

// The rectangle part: placement, computed rectangles, sizes, layout-queue link.
struct CRect {
    TLink queueLink;
    FramePosition position{FRAME_ANCHOR_FORM, 0, 0, 0, 0};
    FrameRect inner{};
    FrameRect clip{};
    FrameRect outer{};
    uint16_t maxWidth = 0, maxHeight = 0;
    uint16_t defWidth = 0, defHeight = 0;
    int16_t scrollX = 0, scrollY = 0;
};

// The form part: the control that places the frame and the form applied to it.
struct CForm {
    int32_t ctlSpec = -1;
    uint32_t formHash = 0xFFFFFFFF;
};

struct FrLayoutItem;

// The layout part: the anchored layout items, in the order they were added.
struct CLayout {
    std::vector<FrLayoutItem*> items;
};

struct FrModalRecord;

// The content part: layers of models, invalid layers, fades, modal darkening.
struct CContent {
    TLink updateLink;  // in the queue of frames to rebuild
    float fadeDuration = 0, fadeElapsed = 0;
    uint32_t fadeFlags = 0;
    float fadeSource = 0, fadeTarget = 0;
    uint32_t invalid = 0;
    FrModalRecord* modal = nullptr;
    std::vector<std::vector<HGrModel>> layers;  // the frame's own handles, per layer
};

struct EvtMouseRecord;
struct FrPressNode;
struct FrKeyDispatchNode;
struct FrKeyRegNode;

// The key part: key-downs delivered to the frame whose key is still down, and the frame's
// hotkey and every-key registrations.
struct CKey {
    TList<FrKeyDispatchNode> dispatchList;
    TList<FrKeyRegNode> registerList;
};

// Mouse flags: the buttons a frame takes presses of, drop target, hover, wheels.
inline constexpr uint32_t FRAME_MOUSE_LEFT = 0x1;
inline constexpr uint32_t FRAME_MOUSE_MIDDLE = 0x2;
inline constexpr uint32_t FRAME_MOUSE_RIGHT = 0x4;
inline constexpr uint32_t FRAME_MOUSE_DROP = 0x8;
inline constexpr uint32_t FRAME_MOUSE_HOVER = 0x10;
inline constexpr uint32_t FRAME_MOUSE_WHEEL = 0x20;
inline constexpr uint32_t FRAME_MOUSE_HWHEEL = 0x40;

// The mouse part: buttons pressed on the frame and not yet released, its mouse flags and
// its press nodes.
struct CMouse {
    uint32_t buttonState = 0;
    uint32_t flags = FRAME_MOUSE_LEFT | FRAME_MOUSE_HOVER;
    TList<FrPressNode> dispatchList;
};

// ---- Timers, tooltips and touch parts (FrTimer, FrTip, FrTouch) ------------------------

struct FrTimerNode;
struct FrTipRecord;
struct FrTouchNode;

// The timer part: pending one-shot timers in creation order; linked into the list of
// frames with timers while it has any.
struct CTimer {
    TLink frameLink;
    TList<FrTimerNode> timers;
    Frame* owner = nullptr;
    CTimer();
};

// The touch part: bit i while touch i is held, the touch input flags, the held touches.
struct CTouch {
    uint32_t state = 0;
    uint32_t flags = 0;
    TList<FrTouchNode> dispatch;
    CTouch();
};

// The gamepad part: gamepad flags, cursor-user and modal marks, the caller's button overrides and the
// navigation margin (the listener list is the gamepad module's).
struct CGamepad {
    uint32_t flags = 0;
    bool cursorUser = false;
    bool modal = false;  // on the modal stack: created modal or made a modal scope
    uint32_t overrideCount = 0;
    const FrameGamepadOverride* overrides = nullptr;
    float navMargin = 0;
};

struct Frame {
    CForm form;
    CMsg msg;
    CRelation relation;
    CRect rect;
    CLayout layout;
    uint32_t textStyle = 0;  // the text part: the frame's text style id
    uint32_t state = 0;
    uint32_t styles = 0;
    uint32_t userValue = 0;
    float opacity = 1.0f;  // the content part's own opacity
    CContent content;
    int32_t drawOrder = 0;  // the render cache's order number
    CKey key;
    CMouse mouse;
    // Timers, tooltip, touch and gamepad parts.
    CTimer timer;
    FrTipRecord* tip = nullptr;
    CTouch touch;
    CGamepad gamepad;
};

// ---- Messages (FrMsg) --------------------------------------------------------------

// The live record of id, fatal "Validate(id)" otherwise.
Frame* FrameFromId(FrameId id);
// A frame id for a new record.
FrameId FrMsgAllocId(Frame* frame);
// Builds the class stack and sends the create messages; hooks runs between the
// classes' answers and the first FRAME_MSG_CREATE.
void FrMsgCreateClasses(Frame* frame, FrameProc proc, void* createParam, void (*hooks)(Frame* frame));
// FRAME_MSG_DESTROY to every class, most derived first.
void FrMsgDestroyClasses(Frame* frame);
// Tombstones the id, drops the registrations; the last part sends the class shut-down.
void FrMsgDestroy(Frame* frame);
// Delivery to the most derived dispatchable class (no range check).
uintptr_t FrMsgSend(Frame* frame, uint32_t msgId, void* data, void* result);
// Raises a notification (system ids included).
void FrMsgNotify(Frame* frame, uint32_t notifyId, void* data, void* result);
// The system broadcasts (no range check).
void FrMsgBroadcast(uint32_t msgId, void* data, void* result);

// ---- Relations (FrRelation) --------------------------------------------------------

void FrRelationCreate(Frame* frame, Frame* parent, int32_t childCode, const char16_t* name);
// Popup and overlay registration at the end of the class chain.
void FrRelationRegister(Frame* frame);
// Leaves the popup and overlay tables, activating another popup when needed.
void FrRelationUnlinkPopup(Frame* frame);
void FrRelationDestroy(Frame* frame);
Frame* FrRelationGetRoot();
// The child forms find for a control: by code, or the first child of a name hash.
Frame* FrRelationFindChild(Frame* parent, int32_t childCode);
Frame* FrRelationFindChildByNameHash(Frame* parent, uint32_t nameHash);
// The frame activated as the topmost popup, or null.
Frame* FrRelationActivePopup();
// Frames of the popup and overlay tables, in table order.
void FrRelationGetPopups(std::vector<Frame*>* out);
void FrRelationGetOverlays(std::vector<Frame*>* out);

// The shown tooltip frame (timers and tooltips) and the drag image frame (cursors):
// popups that stay above every other; null when none.
Frame* FrTipGetFrame();
void FrTipSetFrame(Frame* frame);
Frame* FrDragGetFrame();
void FrDragSetFrame(Frame* frame);

// ---- Rectangles (FrRect) -----------------------------------------------------------

// Queues the new frame and runs the parent effects of an update.
void FrRectCreate(Frame* frame);
// The parent effects again, then the frame leaves the queue.
void FrRectDestroy(Frame* frame);
// Puts the frame at the end of the layout queue.
void FrRectQueue(Frame* frame);
// Zeroes every rectangle from the root down and queues every frame.
void FrRectRelayoutAll();
// Point hit test: the final result (0 or what the frame's messages left).
uint32_t FrRectHitTest(Frame* frame, Coord2f point);
// Touch-circle hit test; *distanceSq gets the squared distance to the outer rectangle.
uint32_t FrRectHitTestCircle(Frame* frame, Coord2f point, float radiusSq, float* distanceSq);
// Transform slots 0 and 1 for content in the frame's local units, clipped to its own
// clip rectangle or to the area it lives in.
void FrRectSetOwnClipTransform(Frame* frame);
void FrRectSetOuterClipTransform(Frame* frame);

// ---- Forms (FrForm) ------------------------------------------------------------------

// The default size of the form applied to the frame; (0, 0) without one.
Coord2u FrFormGetSize(const Frame* frame);
// The frame's form control's default size; false without a control.
bool FrFormGetControlDefSize(const Frame* frame, Coord2u* size);
// The control's size under a parent of parentSize; false without a control.
bool FrFormGetControlSize(const Frame* frame, Coord2u parentSize, Coord2u* size);
// The control's top-down position for the parent's top-left corner (y down), the
// parent's size and the frame's own; false without a control.
bool FrFormGetControlPosition(const Frame* frame, Coord2i parentOrigin, Coord2u parentSize, Coord2u size,
                              Coord2i* position);
// Forms live until the process ends; this empties the tables so that a test process can
// start over. No frame may use a form control any more.
void FrFormShutdown();

// ---- Layout items (FrLayout) ---------------------------------------------------------

// Places the frame's layout items inside an inner rectangle of innerSize.
void FrLayoutRun(Frame* frame, Coord2f innerSize);
// The size the frame's items need within available; (0, 0) without items.
Coord2f FrLayoutMeasure(Frame* frame, Coord2f available);
// Destroys the items, last first.
void FrLayoutDestroy(Frame* frame);

// ---- Text (FrText) -------------------------------------------------------------------

// Cancels every pending decode of the frame.
void FrTextCancelFrameDecodes(FrameId frameId);

// ---- Content layers (FrContent) -------------------------------------------------------

// Every layer invalid and queued; modal frames get their darkening record.
void FrContentCreate(Frame* frame);
void FrContentDestroy(Frame* frame);
// ORs mask into the invalid layers and queues the frame for the next content update.
void FrContentInvalidate(Frame* frame, uint32_t mask);
// A size change rebuilds every layer; a move only captures the transforms again.
void FrContentRectChanged(Frame* frame, bool sizeChanged);
// The state setter's hook: blinking on focus changes, rebuilds on visibility changes.
void FrContentStateChanged(Frame* frame, uint32_t oldState);
// Adds models to a layer being rebuilt; transfer: the layer takes the caller's handles.
void FrContentAdd(Frame* frame, uint32_t count, const HGrModel* models, uint32_t layer, bool transfer);
// The render tick's step: rebuilds, fades, blinking and modal darkening, by elapsed seconds.
void FrContentUpdate(float elapsed);
uint32_t FrContentGetLayerCount(const Frame* frame);
const std::vector<HGrModel>& FrContentGetLayer(const Frame* frame, uint32_t layer);
// The modal darkening quad (drawn first in layer 0); null without one.
HGrModel FrContentGetModalModel(const Frame* frame);
// The mask of layers being rebuilt now (0 outside a rebuild).
uint32_t FrContentLayersBeingRebuilt();

// ---- Render cache (FrCache) ------------------------------------------------------------

enum : uint32_t {
    FR_CACHE_CMD_MODELS = 0,
    FR_CACHE_CMD_RENDER_3D = 1,
    FR_CACHE_CMD_CLIENT_VIEWPORT = 2,  // the frame's own clip rectangle
    FR_CACHE_CMD_FRAME_VIEWPORT = 3,   // the area the frame lives in
};
struct FrCacheCommandInfo {
    uint32_t kind;
    FrameId frameId;              // kinds 1-3
    std::vector<HGrModel> models;  // kind 0
};

void FrCacheCreate(Frame* frame);
void FrCacheDestroy(Frame* frame);
// The draw list is built again at its next use.
void FrCacheInvalidateList();
// The command program (and its cached models) is built again at the next draw.
void FrCacheInvalidateCommands();
// Frames in draw order (the hit-test list); *count gets their number.
Frame* const* FrCacheGetDrawList(uint32_t* count);
// Builds the draw list and the command program where they are invalid.
void FrCacheValidate();
// The command program as it stands (tests).
void FrCacheGetCommands(std::vector<FrCacheCommandInfo>* out);
// The draw pass: builds what is invalid and runs the commands on device.
void FrCacheDraw(HGrDevice device, uint32_t renderParam);

// ---- Ticks (FrTick) --------------------------------------------------------------------

// Forgets the tick state; device draws the frames.
void FrTickReset(HGrDevice device);
// The device the frames draw on (null before the render tick has one).
HGrDevice FrTickGetDevice();
// The update tick's deltas in seconds. Short frames follow a running average plus an eighth
// of a carry, which keeps the sum of smoothed deltas on the sum of raw ones; a long frame
// (0.25 s or more) passes through with the carry, leaving the average alone.
struct FrTickDeltas {
    float raw = 0, smoothed = 0, average = 0.03f, carry = 0;
};
void FrTickSmooth(FrTickDeltas* deltas, uint32_t milliseconds);
// The update tick: smoothing of milliseconds, id release, FRAME_MSG_UPDATE.
void FrTickUpdate(uint32_t milliseconds);
// The render tick; renderResult is the event context's render result record.
void FrTickRender(uint32_t* renderResult);
// A client size change (0 in either: minimised).
void FrTickClientSize(uint32_t width, uint32_t height);
void FrTickGetDeltas(float* smoothed, float* average, float* carry, float* pending);

// ---- Screen (FrApi) ---------------------------------------------------------------

// 1 without DPI scaling, else the smaller DPI (0 counts as 96) over 96.
float FrameDpiScale(uint32_t dpiX, uint32_t dpiY);

// ---- State (FrApi) ---------------------------------------------------------------

// new = (set | (old & ~clear)) ^ toggle, then the parts hear of the change.
void FrameChangeState(Frame* frame, uint32_t set, uint32_t clear, uint32_t toggle);

// ---- Cursors (FrCursor) ----------------------------------------------------------------

// The device whose adapter decides between the hardware and the software cursor, and which
// shows the hardware cursor; set by the frame system's start-up before the root is made.
void FrCursorSetDevice(struct HandleRec* device, uint32_t adapter);
// Every frame's creation and destruction: the first starts the cursors, the last ends them.
void FrCursorFrameCreated();
void FrCursorFrameDestroyed(Frame* frame);
// The hovered frame (or null) decides the cursor.
void FrCursorSetOwner(Frame* frame);
// The standard cursor shown while no frame is hovered (the non-client area's choice).
void FrCursorSetNonclient(uint32_t cursor);
uint32_t FrCursorGetNonclient();
// The drag image frame's bottom-left corner keeps this offset from the mouse.
void FrCursorSetDragOffset(Coord2f offset);
// The mouse position as fractions of the screen.
void FrCursorMouseMove(Coord2f position);
// The render tick's step: the hardware cursor is set again when its art changed.
void FrCursorUpdate();
// Whether the adapter lacks a hardware cursor.
bool FrCursorIsSoftware();
// The screen's size or scale changed: the software cursor stays 32 pixels.
void FrCursorScreenChanged();
// The render tick's step after the frames: the software cursor, while shown.
void FrCursorDraw(struct HandleRec* device);
// The software cursor's model, null with a hardware cursor (tests).
struct HandleRec* FrCursorGetSoftwareModel();

// ---- Non-client area (FrNonclient) ------------------------------------------------------

// The frame whose non-client area the mouse works with; a new one releases the old first.
void FrNonclientSetFocus(Frame* frame);
Frame* FrNonclientGetFocus();
// Clears click and track (value 0) and the focus.
void FrNonclientReleaseFocus();
// Mouse events of the focused frame, positions as fractions of the screen (y up): a left
// press on an element, a move with the element under the mouse, the release.
void FrNonclientPress(uint32_t element, Coord2f mouse, uint32_t value);
void FrNonclientMove(uint32_t element, Coord2f mouse);
void FrNonclientRelease(uint32_t element);
// Click and track elements of the focused frame; (0, 0) for any other.
void FrNonclientGetElements(const Frame* frame, uint32_t* clickElement, uint32_t* trackElement);
// Titles are decoded again in the new font set.
void FrNonclientFontSetChanged();
// The frame's texts go; it must not have the focus.
void FrNonclientFrameDestroyed(Frame* frame);

// ---- Mouse (FrMouse) for the frame core, the keyboard and the gamepad -------------------------

// The mouse flags (FRAME_MOUSE_*): what the hit tests of the mouse read.
uint32_t FrMouseFlagsOf(const Frame* frame);
// Frame hooks: created (after the classes answered), the release of a dying frame's mouse
// links (press nodes, drag, hover, non-client focus), the part's end, state changes.
void FrMouseFrameCreated(Frame* frame);
void FrMouseFrameReleased(Frame* frame);
void FrMouseFrameDestroyed(Frame* frame);
void FrMouseStateChanged(Frame* frame, uint32_t oldState);
// The hovered frame is recomputed at the next render tick (mouse hits enabled or disabled).
void FrMouseInvalidateHover();
// Escape during a drag or with an ephemeral frame open; true when the mouse took the key.
bool FrMouseTakeKey(uint32_t key);
// Handlers of events 29-34 (the mouse record of each; 31 has none).
void FrMouseOnButtonDown(const EvtMouseRecord& evt);
void FrMouseOnButtonUp(const EvtMouseRecord& evt);
void FrMouseOnMove(const EvtMouseRecord& evt);
void FrMouseOnMoveRelative(const EvtMouseRecord& evt);
void FrMouseOnWheel(const EvtMouseRecord& evt);
void FrMouseOnLeave();
// Event 5: the event layer's relative capture began (the oldest held press's frame holds it)
// or ended.
void FrMouseOnCapture(bool began);
// The render tick's hover step; now is the tick's time in ms.
void FrMouseTick(uint32_t now);
// Forgets every mouse state (the frame system's start).
void FrMouseReset();
// The gamepad cursor: mode on or off (deferred until no button is down), and presses,
// releases, moves and wheels it synthesises at a point (fractions of the screen, y up).
void FrMouseSetGamepadCursor(bool on);
bool FrMouseIsGamepadCursor();
void FrMouseGamepadButton(uint32_t button, bool down, Coord2f point, bool doubleClick);
void FrMouseGamepadMove(Coord2f point, uint32_t buttonMask);
// Wheel (delta.y, frames with mouse flag 0x20) and horizontal wheel (delta.x, 0x40).
void FrMouseGamepadWheel(Coord2f point, Coord2f delta);
// Milliseconds since the last mouse press or release (tick time).
uint32_t FrMouseGetInputAgeMs();
void FrMouseHideCursorForInactivity();
// Enabling also counts as mouse input now.
void FrMouseEnableMoves(bool enable);
// What the gamepad drives in the mouse and keyboard (installed by the running frame system).
const struct FrGamepadInputOps* FrMouseGetGamepadOps();
Frame* FrMouseGetDropTarget();
Frame* FrMouseGetHovered();
bool FrMouseIsDragging();

// ---- Keyboard (FrKey) for the frame core --------------------------------------------------

void FrKeyFrameCreated(Frame* frame);
// The release of a dying frame's keyboard links (focus, modal stack, registrations, held keys).
void FrKeyFrameReleased(Frame* frame);
void FrKeyFrameDestroyed(Frame* frame);
void FrKeyStateChanged(Frame* frame, uint32_t oldState);
// Forgets every keyboard state but the remap table (the frame system's start).
void FrKeyReset();
// Handlers: key down and up and characters {key or character, repeat, modifier mask}.
void FrKeyOnKeyDown(uint32_t key, uint32_t repeat, uint32_t modifiers);
void FrKeyOnKeyUp(uint32_t key, uint32_t repeat, uint32_t modifiers);
void FrKeyOnChar(uint32_t character, uint32_t repeat, uint32_t modifiers);
// Input-method events 16-24 with their payload.
void FrKeyOnIme(uint32_t eventId, uint32_t bytes, const void* data);
// ---- Timers, tooltips and touch (FrTimer, FrTip, FrTouch) -------------------------------

// The render tick's timer pass with the raw delta in seconds.
void FrTimerRun(float seconds);
// Frees the frame's pending timers (destruction).
void FrTimerDestroy(Frame* frame);
// The frame whose tooltip is shown or wanted (mouse hover, keyboard, gamepad); null: none.
void FrameTipSetActive(Frame* frame);
// Closes the shown tooltip and forgets the active one.
void FrTipCloseActive();
// Destruction of the tip part: closes the frame's shown tooltip, frees the record.
void FrTipDestroy(Frame* frame);
// The shown tooltip took another size (its texts arrived): it is placed against its owner
// again, so that a tooltip aligned by its top or centre does not grow over the owner.
void FrTipSizeChanged();
// Touch events, positions as fractions of the screen (y up); an unknown index is ignored.
void FrTouchDown(uint32_t index, Coord2f position);
void FrTouchMove(uint32_t index, Coord2f position);
void FrTouchUp(uint32_t index, Coord2f position);
void FrTouchCancel(uint32_t index, Coord2f position);
// Destruction, after the classes' FRAME_MSG_DESTROY: releases every held touch.
void FrTouchRelease(Frame* frame);
void FrTouchDestroy(Frame* frame);
uint32_t FrTouchGetFlags(const Frame* frame);

// ---- Hit tests of the drawn frames (FrHitTest) ------------------------------------------
// The render cache's draw list from the front: a frame is tested when its input flags (as
// flagsOf reads them: mouse or touch flags) hold every bit of mask; the walk stops after a
// frame with FRAME_STYLE_MODAL, tested or not. Points are in frame units.

using FrInputFlagsProc = uint32_t (*)(const Frame* frame);
// The first frame whose hit shape takes point; *element (optional) gets the element.
Frame* FrHitTestDrawn(Coord2f point, uint32_t mask, FrInputFlagsProc flagsOf, uint32_t* element);
// The nearest frame whose hit shape a circle of radius around point touches.
Frame* FrHitTestDrawnCircle(Coord2f point, float radius, uint32_t mask, FrInputFlagsProc flagsOf,
                            uint32_t* element);
// A point in frame units as the frame's messages carry it: from its inner origin, or in
// -1..1 for FRAME_STYLE_NORMALIZED frames.
Coord2f FrFrameToLocal(const Frame* frame, Coord2f point);

// ---- Gamepad (FrGamepad) ---------------------------------------------------------------

// Frame hooks: after the classes are created (modal frames), destruction, state changes.
void FrGamepadFrameCreated(Frame* frame);
void FrGamepadPartDestroy(Frame* frame);
void FrGamepadOnStateChange(Frame* frame, uint32_t newState, uint32_t changed);
// The keyboard module's key-down and key-up of the modifier keys; 1 when the key is one.
uint32_t FrGamepadOnModifierKeyDown(uint32_t key);
uint32_t FrGamepadOnModifierKeyUp(uint32_t key);
// Real mouse input: leaves gamepad cursor mode.
void FrGamepadOnMouseInput();
// Whether the gamepad cursor drives the pointer; the tick time of the last gamepad input.
bool FrGamepadIsCursorMode();
uint32_t FrGamepadGetLastInputMs();
// The mouse cursor image shown inside the gamepad cursor; null: none.
void FrGamepadSetCursorImage(HGrTexture texture);
// Gamepad events (11 to 15).
void FrGamepadOnConnect(uint32_t pad);
void FrGamepadOnDisconnect(uint32_t pad);
void FrGamepadOnAxis(uint32_t pad, uint32_t axis, float x, float y);
void FrGamepadOnButtonDown(uint32_t pad, uint32_t button);
void FrGamepadOnButtonUp(uint32_t pad, uint32_t button);
// The render tick's step after layout, with the event's milliseconds.
void FrGamepadTick(uint32_t ms);
// Removes the cursor art and frees the hold records and the cursor image.
void FrGamepadShutdown();
// Forgets every setting and state, support included (a fresh start, as tests need).
void FrGamepadReset();

// What the gamepad drives in the mouse and keyboard modules, installed by them (null:
// nothing is driven). Points are fractions of the screen, y up.
struct FrGamepadInputOps {
    // Event 26 / 27 {key, 0, 0} to the keyboard module's handlers.
    void (*keyDown)(uint32_t key);
    void (*keyUp)(uint32_t key);
    // Gamepad cursor mode on or off (hides or shows the system pointer; deferred while
    // buttons are down).
    void (*setCursorMode)(bool on);
    // Synthesised left button at the cursor point (flags bit 0: double click).
    void (*button)(bool down, Coord2f point, uint32_t flags);
    void (*move)(Coord2f point, uint32_t buttonState);
    void (*wheel)(Coord2f point, Coord2f delta);
    // Ends a drag in progress; true when there was one.
    bool (*cancelDrag)();
    // The captured frame while the mouse is captured, else the hovered frame.
    Frame* (*pointerFrame)();
    // Milliseconds since the last real mouse press or release.
    uint32_t (*mouseIdleMs)();
    // Hides the system pointer for inactivity.
    void (*hidePointer)();
    // The frame's mouse flags (FRAME_MOUSE_*).
    uint32_t (*mouseFlags)(const Frame* frame);
    // The keyboard focus frame, or null.
    Frame* (*keyFocus)();
};
void FrGamepadSetInputOps(const FrGamepadInputOps* ops);
