/*
 * Keeps a list of handlers for each event id, sorted by priority, and calls them in order. A
 * dispatch holds its place with a marker node linked into the list it walks, so the lists mix
 * handlers with markers and the code that edits them has to tell the two apart. Nothing here
 * locks, so one thread must own a dispatch.
 */
#include "Engine/Event/EvtDispatch.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/List.h"

namespace {

struct HandlerNode {
    TLink link;  // first: lists use offset 0
    uint32_t marker;  // 1 for the walking marker of a dispatch in progress
    EvtHandler handler;
    int32_t priority;
};

}  // namespace

struct EvtDispatch {
    TList<HandlerNode> m_handler[EVENTS];
    EvtDispatch() {
        for (auto& list : m_handler)
            list.SetLinkOffset(0);
    }
};

EvtDispatch* EvtDispatchCreate() {
    return new EvtDispatch;
}

void EvtDispatchDestroy(EvtDispatch* dispatch) {
    if (!dispatch)
        return;
    for (auto& list : dispatch->m_handler) {
        while (HandlerNode* node = list.Head()) {
            list.UnlinkNode(node);
            // Markers live on the stack of EvtDispatchCall, so they are unlinked but not deleted.
            if (!node->marker)
                delete node;
        }
    }
    delete dispatch;
}

void EvtDispatchRegister(EvtDispatch* dispatch, uint32_t id, EvtHandler handler, int32_t priority) {
    ASSERTMSG(id < EVENTS, "id < EVENTS");
    ASSERTMSG(id != EVENT_TIMER, "id != EVENT_TIMER");
    ASSERT(handler);
    auto* node = new HandlerNode{{}, 0, handler, priority};
    TList<HandlerNode>& list = dispatch->m_handler[id];
    // Finds the first handler of lower priority: with 5, 3, 1 listed, a new 3 goes before the 1,
    // behind its equal.
    HandlerNode* before = list.Head();
    while (before && (before->marker || before->priority >= priority))
        before = list.Next(before);
    if (before)
        list.LinkNode(node, LIST_LINK_BEFORE, before);
    else
        list.LinkTail(node);
}

void EvtDispatchUnregister(EvtDispatch* dispatch, uint32_t id, EvtHandler handler) {
    ASSERTMSG(id < EVENTS, "id < EVENTS");
    ASSERTMSG(id != EVENT_TIMER, "id != EVENT_TIMER");
    ASSERT(handler);
    TList<HandlerNode>& list = dispatch->m_handler[id];
    for (HandlerNode* node = list.Head(); node; node = list.Next(node)) {
        if (!node->marker && node->handler == handler) {
            list.UnlinkNode(node);
            delete node;
            return;
        }
    }
}

void EvtDispatchCall(EvtDispatch* dispatch, uint32_t hdrFlags, uint32_t id, uint32_t bytes, const void* data,
                     uint32_t* result) {
    ASSERTMSG(id < EVENTS, "id < arrsize(m_handler)");
    uint32_t stop = 0;
    EvtMsgHdr hdr{hdrFlags, id, bytes, &stop, result};
    TList<HandlerNode>& list = dispatch->m_handler[id];
    HandlerNode marker{{}, 1, nullptr, 0};
    list.LinkHead(&marker);
    // The marker moves with the walk, so handlers may change the list under it.
    while (HandlerNode* node = list.Next(&marker)) {
        // Moving past node before the call lets its handler unregister itself, which deletes node.
        list.LinkNode(&marker, LIST_LINK_AFTER, node);
        // A marker has no handler to call; meeting one of an outer dispatch ends this nested walk.
        if (node->marker)
            break;
        node->handler(&hdr, bytes ? data : nullptr);
        if (stop)
            break;
    }
    list.UnlinkNode(&marker);
}
