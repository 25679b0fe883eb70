// The frame record, seen only inside the frame system: one part per frame module.
// Parts of modules not built yet are absent; each module adds its part here.
#pragma once

#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Engine/Frame/FrApi.h"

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
    bool hasName = false;
    FrameKeyNode codeKey;
    FrameKeyNode nameKey;
};

struct Frame {
    CMsg msg;
    CRelation relation;
    uint32_t state = 0;
    uint32_t styles = 0;
    uint32_t userValue = 0;
    float opacity = 1.0f;  // the content part's own opacity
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

// ---- State (FrApi) ---------------------------------------------------------------

// new = (set | (old & ~clear)) ^ toggle, then the parts hear of the change.
void FrameChangeState(Frame* frame, uint32_t set, uint32_t clear, uint32_t toggle);
