// Frame classes and messages: the frame id table, class stacks, delivery, base
// calls, notifications, the registry of procedures and the broadcast registry.
#include "Engine/Frame/FrFrame.h"

#include "Base/Os/Assert.h"

#include <algorithm>
#include <cstddef>

struct FrameBroadcastNode {
    TLink entryLink;  // in its entry's list (or a broadcast's temporary list)
    TLink frameLink;  // in its frame's registrations
    Frame* frame;
    uint32_t id;
};

namespace {

struct BroadcastEntry {
    uint32_t id;  // the table's 4-byte key
    HashLink link;
    TList<FrameBroadcastNode> nodes{offsetof(FrameBroadcastNode, entryLink)};
};

Frame* const TOMBSTONE = reinterpret_cast<Frame*>(~uintptr_t{0});

// A destroyed frame's id waits in pendingIds and moves to freeIds in FrameReleaseIds. It is not
// handed out before that, so an id kept too long within a tick fails Validate instead of naming a
// new frame.
struct Module {
    std::vector<Frame*> ids{nullptr};  // entry 0 is never a frame
    std::vector<FrameId> freeIds;      // last in, first out
    std::vector<FrameId> pendingIds;   // tombstoned until the next update tick
    std::vector<FrameProc> procs;      // sorted by address
    uint32_t liveCount = 0;
    THashTable<BroadcastEntry> broadcasts{offsetof(BroadcastEntry, link)};
};

// Made on first use and kept: entries live as long as the process.
Module& M() {
    static Module* s = new Module;
    return *s;
}

// Id 0 fails because entry 0 stays null. Ids past the end, freed ones and tombstoned ones fail as
// well.
bool Validate(FrameId id) {
    auto& ids = M().ids;
    return id < ids.size() && ids[id] && ids[id] != TOMBSTONE;
}

// The language leaves < on unrelated function pointers unspecified, so the order is taken from
// their integer values.
bool ProcLess(FrameProc a, FrameProc b) {
    return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b);
}

// Enters proc on its first use and tells it once.
void RegisterProc(FrameProc proc) {
    auto& procs = M().procs;
    auto at = std::lower_bound(procs.begin(), procs.end(), proc, ProcLess);
    if (at != procs.end() && *at == proc)
        return;
    // Entered before the call, so a procedure that creates frames of its own class while handling
    // the message is already known and is not initialised twice.
    procs.insert(at, proc);
    FrameMsgHdr hdr{0, FRAME_MSG_CLASS_INIT, nullptr, 0, 0, 0};
    proc(&hdr, nullptr, nullptr);
}

// Sends to exactly the slot at index, whatever its flags; the slot must hold a procedure. The
// index travels in hdr.reserved, which tells FrameCallBaseProc where to continue downwards.
uintptr_t CallSlot(Frame* frame, uint32_t index, uint32_t msgId, void* data, void* result) {
    FrameClass& c = frame->msg.m_classes[index];
    FrameMsgHdr hdr{frame->msg.m_id, msgId, &c.param, frame->styles, c.flags, index};
    return c.proc(&hdr, data, result);
}

void Unregister(FrameBroadcastNode* node) {
    node->entryLink.Unlink();
    node->frameLink.Unlink();
    delete node;
}

}  // namespace

Frame* FrameFromId(FrameId id) {
    ASSERTMSG(Validate(id), "Validate(id)");
    return M().ids[id];
}

bool FrameIsValid(FrameId frameId) {
    return Validate(frameId);
}

FrameId FrMsgAllocId(Frame* frame) {
    Module& m = M();
    FrameId id;
    if (!m.freeIds.empty()) {
        id = m.freeIds.back();
        m.freeIds.pop_back();
        m.ids[id] = frame;
    } else {
        id = static_cast<FrameId>(m.ids.size());
        m.ids.push_back(frame);
    }
    frame->msg.m_id = id;
    frame->msg.m_registrations.SetLinkOffset(offsetof(FrameBroadcastNode, frameLink));
    ++m.liveCount;
    return id;
}

// Makes the ids of destroyed frames available again. With ids 4 and 7 pending in that order and
// other frames alive, both slots become null and the next FrMsgAllocId returns 7, since freeIds is
// used from the back.
void FrameReleaseIds() {
    Module& m = M();
    for (FrameId id : m.pendingIds) {
        m.ids[id] = nullptr;
        m.freeIds.push_back(id);
    }
    m.pendingIds.clear();
    // With no frame left the table starts over, so the next root is id 1 again.
    if (!m.liveCount) {
        m.ids.assign(1, nullptr);
        // Has to go together with the table: an id left here would index past the single remaining
        // entry.
        m.freeIds.clear();
    }
}

// Builds the class stack in three steps. Starting at the most derived procedure, each is asked
// through FRAME_MSG_CLASS_CREATE for its base, until one names none. The lists are then reversed
// so that the lowest base is slot 0, and FRAME_MSG_CREATE runs from base to derived. For C on B on
// A the questions go to C, B, A and the creates to A, B, C.
void FrMsgCreateClasses(Frame* frame, FrameProc proc, void* createParam, void (*hooks)(Frame* frame)) {
    auto& classes = frame->msg.m_classes;
    std::vector<void*> params;
    FrameId parentId = frame->relation.parent ? frame->relation.parent->msg.m_id : 0;
    void* param = createParam;
    uint32_t flags = 0;
    while (proc) {
        RegisterProc(proc);
        classes.push_back(FrameClass{proc, nullptr, flags});
        params.push_back(param);
        FrameProc baseProc = nullptr;
        uint32_t baseFlags = 0;
        // Starts as the class's own parameter, so a procedure that sets no other passes it on to
        // its base.
        void* baseCreateParam = param;
        FrameClassCreateMsg create{parentId, &frame->styles, param, &baseProc, &baseFlags, &baseCreateParam};
        FrameMsgHdr hdr{0, FRAME_MSG_CLASS_CREATE, nullptr, 0, 0, 0};
        proc(&hdr, &create, nullptr);
        ASSERTMSG(!(baseFlags & CLASS_FLAG_DISPATCHABLE), "!(baseFlags & CLASS_FLAG_DISPATCHABLE)");
        ASSERTMSG(baseProc != proc, "baseProc != proc");
        proc = baseProc;
        param = baseCreateParam;
        flags = baseFlags;
    }
    std::reverse(classes.begin(), classes.end());
    std::reverse(params.begin(), params.end());
    hooks(frame);
    // Each class becomes dispatchable just before its own create, so a message sent
    // from a base's create reaches no class that is not created yet.
    for (uint32_t i = 0; i < params.size(); ++i) {
        classes[i].flags |= CLASS_FLAG_DISPATCHABLE;
        CallSlot(frame, i, FRAME_MSG_CREATE, &params[i], nullptr);
    }
}

// Runs from derived to base, the reverse of creation, so a class can still use its bases while it
// is torn down. The dispatchable bit goes after the call: FrMsgSend can still reach the class
// during its own destroy, but not afterwards.
void FrMsgDestroyClasses(Frame* frame) {
    auto& classes = frame->msg.m_classes;
    for (uint32_t i = static_cast<uint32_t>(classes.size()); i-- > 0;) {
        if (!classes[i].proc)
            continue;
        CallSlot(frame, i, FRAME_MSG_DESTROY, nullptr, nullptr);
        classes[i].flags &= ~CLASS_FLAG_DISPATCHABLE;
    }
}

// Gives up the id, the registrations and the class slots. The slots are dropped without a message,
// so FrMsgDestroyClasses has to run first for the classes to hear FRAME_MSG_DESTROY.
void FrMsgDestroy(Frame* frame) {
    Module& m = M();
    m.ids[frame->msg.m_id] = TOMBSTONE;
    m.pendingIds.push_back(frame->msg.m_id);
    // Unregister takes the node out of this list, so Head advances until the list is empty. It
    // also takes the frame out of a broadcast that is still under way.
    while (FrameBroadcastNode* node = frame->msg.m_registrations.Head())
        Unregister(node);
    frame->msg.m_classes.clear();
    frame->msg.m_classes.shrink_to_fit();
    ASSERT(m.liveCount);
    if (--m.liveCount)
        return;
    // The last frame is gone: every procedure ever used hears it, highest address first.
    std::vector<FrameProc> procs;
    // Emptied before the calls, so a procedure used again during or after the shutdown is entered
    // anew and gets FRAME_MSG_CLASS_INIT once more.
    procs.swap(m.procs);
    for (size_t i = procs.size(); i-- > 0;) {
        ASSERT(procs[i]);
        FrameMsgHdr hdr{0, FRAME_MSG_CLASS_SHUTDOWN, nullptr, 0, 0, 0};
        procs[i](&hdr, nullptr, nullptr);
    }
}

// Hands the message to the topmost slot that has a procedure and is dispatchable, and to no other.
// Lower classes see it when that procedure calls FrameCallBaseProc. Returns 0 when no slot
// qualifies.
uintptr_t FrMsgSend(Frame* frame, uint32_t msgId, void* data, void* result) {
    ASSERTMSG(msgId != FRAME_MSG_CREATE, "msgId != FRAME_MSG_CREATE");
    ASSERTMSG(msgId != FRAME_MSG_DESTROY, "msgId != FRAME_MSG_DESTROY");
    auto& classes = frame->msg.m_classes;
    for (uint32_t i = static_cast<uint32_t>(classes.size()); i-- > 0;)
        if (classes[i].proc && (classes[i].flags & CLASS_FLAG_DISPATCHABLE))
            return CallSlot(frame, i, msgId, data, result);
    return 0;
}

uintptr_t FrameSendMsg(FrameId frameId, uint32_t msgId, void* data, void* result) {
    ASSERTMSG(frameId, "frameId");
    ASSERTMSG(msgId >= FRAME_MSG_EX, "msgId >= FRAME_MSG_EX");
    return FrMsgSend(FrameFromId(frameId), msgId, data, result);
}

uintptr_t FrameSendTextMsg(FrameId frameId, uint32_t msgId, const char16_t* text, uint32_t length,
                           const float rect[4], uint32_t layoutFlags, uint32_t style, uint32_t effects,
                           uint32_t color, const void* params) {
    ASSERTMSG(frameId, "frameId");
    ASSERTMSG(msgId >= FRAME_MSG_EX, "msgId >= FRAME_MSG_EX");
    ASSERT(text);
    FrameTextMsg msg{text, length, {rect[0], rect[1], rect[2], rect[3]}, layoutFlags, style, effects, color, params};
    return FrMsgSend(FrameFromId(frameId), msgId, &msg, nullptr);
}

// Called by a procedure with the header it received, to pass the message to the next lower slot
// that has a procedure. If slot 3 calls it and slot 2 is empty, slot 1 gets a copy of the header
// with its own parameter, its flags and index 1, so it can pass the message on in turn. Create and
// destroy are refused because they are sent to the slots one by one. If the frame is gone by now,
// the result is 0.
uintptr_t FrameCallBaseProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (!hdr->frameId || !Validate(hdr->frameId) || hdr->msgId == FRAME_MSG_CREATE ||
        hdr->msgId == FRAME_MSG_DESTROY)
        return 0;
    Frame* frame = M().ids[hdr->frameId];
    ASSERT(frame);
    auto& classes = frame->msg.m_classes;
    ASSERTMSG(hdr->reserved < classes.size(), "hdr.reserved < frame->msg.m_classes.Count()");
    for (uint32_t i = hdr->reserved; i-- > 0;) {
        if (!classes[i].proc)
            continue;
        FrameMsgHdr base = *hdr;
        base.param = &classes[i].param;
        base.classFlags = classes[i].flags;
        base.reserved = i;
        return classes[i].proc(&base, data, result);
    }
    return 0;
}

// Offers the notification to the frame itself first, then to its parent unless a handler set
// consumed. The id is read beforehand because the first send may destroy the frame, after which
// the pointer must not be used.
void FrMsgNotify(Frame* frame, uint32_t notifyId, void* data, void* result) {
    if (!frame->relation.parent)
        return;
    FrameId id = frame->msg.m_id;
    FrameNotifyMsg notify{id, frame->msg.m_childCode, notifyId, data, result, 0};
    FrMsgSend(frame, FRAME_MSG_NOTIFY, &notify, &notify.consumed);
    if (Validate(id) && !notify.consumed)
        FrMsgSend(frame->relation.parent, FRAME_MSG_CHILD_NOTIFY, &notify, nullptr);
}

void FrameNotifyParent(FrameId childId, uint32_t notifyId, void* data, void* result) {
    ASSERTMSG(childId, "childId");
    ASSERTMSG(notifyId >= FRAME_NOTIFY_EX, "notifyId >= FRAME_NOTIFY_EX");
    FrMsgNotify(FrameFromId(childId), notifyId, data, result);
}

// ---- Class stack changes -------------------------------------------------------------

void FrameSetClass(FrameId frameId, uint32_t index, FrameProc frameProc, uint32_t classFlags) {
    ASSERTMSG(frameId, "frameId");
    Frame* frame = FrameFromId(frameId);
    auto& classes = frame->msg.m_classes;
    ASSERTMSG(index < classes.size(), "index < m_classes.Count()");
    ASSERTMSG(!classes[index].param, "!m_classes[index].param");
    // The old procedure hears the destroy while the slot is still its own. An empty slot, such as
    // FrameAddClass makes, has nobody to tell.
    if (classes[index].proc)
        CallSlot(frame, index, FRAME_MSG_DESTROY, nullptr, nullptr);
    classes[index].proc = frameProc;
    classes[index].flags = classFlags | CLASS_FLAG_DISPATCHABLE;
    // A null procedure leaves an empty slot that sending skips, so the other slots keep their
    // indexes.
    if (!frameProc)
        return;
    RegisterProc(frameProc);
    void* zero = nullptr;
    CallSlot(frame, index, FRAME_MSG_CREATE, &zero, nullptr);
    classes[index].flags |= CLASS_FLAG_DISPATCHABLE;
}

uint32_t FrameAddClass(FrameId frameId, FrameProc frameProc, uint32_t classFlags) {
    ASSERTMSG(frameId, "frameId");
    Frame* frame = FrameFromId(frameId);
    frame->msg.m_classes.push_back(FrameClass{nullptr, nullptr, 0});
    uint32_t index = static_cast<uint32_t>(frame->msg.m_classes.size() - 1);
    FrameSetClass(frameId, index, frameProc, classFlags);
    return index;
}

// Takes off the top slot alone, which keeps the other indexes valid. No message goes out here;
// FrameSetClass with a null procedure is what sends the destroy.
void FrameRemoveClass(FrameId frameId, uint32_t index) {
    ASSERTMSG(frameId, "frameId");
    auto& classes = FrameFromId(frameId)->msg.m_classes;
    ASSERTMSG(index == classes.size() - 1, "index == m_classes.Count() - 1");
    classes.pop_back();
}

void FrameSetClassFlags(FrameId frameId, FrameProc subclassFrameProc, uint32_t set, uint32_t clear) {
    ASSERTMSG(frameId, "frameId");
    ASSERTMSG(subclassFrameProc, "subclassFrameProc");
    ASSERTMSG(!(set & CLASS_FLAG_DISPATCHABLE), "!(set & CLASS_FLAG_DISPATCHABLE)");
    ASSERTMSG(!(clear & CLASS_FLAG_DISPATCHABLE), "!(clear & CLASS_FLAG_DISPATCHABLE)");
    // Covers each slot with that procedure. Clearing comes before setting, so a bit present in
    // both masks ends up set.
    for (FrameClass& c : FrameFromId(frameId)->msg.m_classes)
        if (c.proc == subclassFrameProc)
            c.flags = set | (c.flags & ~clear);
}

bool FrameHasClass(FrameId frameId, FrameProc frameProc) {
    ASSERTMSG(frameId, "frameId");
    for (const FrameClass& c : FrameFromId(frameId)->msg.m_classes)
        if (c.proc == frameProc)
            return true;
    return false;
}

// ---- Broadcasts --------------------------------------------------------------------

void FrameRegisterBroadcast(FrameId frameId, uint32_t msgId) {
    ASSERTMSG(frameId, "frameId");
    Frame* frame = FrameFromId(frameId);
    auto& mine = frame->msg.m_registrations;
    // A frame holds one registration per id, so a broadcast reaches it once however often it
    // registered.
    for (FrameBroadcastNode* node = mine.Head(); node; node = mine.Next(node))
        if (node->id == msgId)
            return;
    auto& table = M().broadcasts;
    BroadcastEntry* entry = table.FindDword(msgId);
    if (!entry) {
        // An entry stays in the table after its last node goes, so FrMsgBroadcast can keep its
        // entry pointer while handlers unregister.
        entry = new BroadcastEntry;
        entry->id = msgId;
        table.Add(entry, HashKeyDword(msgId));
    }
    auto* node = new FrameBroadcastNode{{}, {}, frame, msgId};
    entry->nodes.LinkTail(node);
    mine.LinkTail(node);
}

void FrameUnregisterBroadcast(FrameId frameId, uint32_t msgId) {
    ASSERTMSG(frameId, "frameId");
    auto& mine = FrameFromId(frameId)->msg.m_registrations;
    for (FrameBroadcastNode* node = mine.Head(); node; node = mine.Next(node)) {
        if (node->id == msgId) {
            Unregister(node);
            return;
        }
    }
}

void FrMsgBroadcast(uint32_t msgId, void* data, void* result) {
    BroadcastEntry* entry = M().broadcasts.FindDword(msgId);
    if (!entry)
        return;
    // Receivers go back to the entry one by one as they are served: one removed on
    // the way is never reached, one added on the way waits for the next broadcast.
    TList<FrameBroadcastNode> waiting(offsetof(FrameBroadcastNode, entryLink));
    waiting.MoveRange(&entry->nodes, nullptr, nullptr, LIST_LINK_BEFORE, nullptr);
    while (FrameBroadcastNode* node = waiting.Head()) {
        // Put back before the send, because the handler may unregister or destroy the frame and so
        // delete the node. It must not be touched after the send.
        entry->nodes.LinkTail(node);
        ASSERTMSG(node->id == entry->id, "node->id == GetValue()");
        FrMsgSend(node->frame, msgId, data, result);
    }
}

void FrameBroadcast(uint32_t msgId, void* data, void* result) {
    ASSERTMSG(msgId >= FRAME_MSG_EX, "msgId >= FRAME_MSG_EX");
    FrMsgBroadcast(msgId, data, result);
}
