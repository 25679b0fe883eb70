// The frame tree: children in creation and depth order, lookups by code and name,
// and the popup and overlay tables (the popup list's last node is the active one).
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrRelation.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Str.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <map>
#include <utility>

namespace {

// File-wide state shared by the functions below. The hash tables link nodes embedded in each
// frame's relation and the vectors hold plain pointers, so a frame has to leave every one of these
// before its memory goes away: FrRelationUnlinkPopup clears the vectors, FrRelationDestroy the
// rest.
struct Tables {
    THashTable<FrameKeyNode> codes{offsetof(FrameKeyNode, link)};
    THashTable<FrameKeyNode> names{offsetof(FrameKeyNode, link)};
    std::vector<Frame*> popups;    // stacking order, last = topmost
    std::vector<Frame*> overlays;  // creation order
    // By (parent, depth): the parent's last child of that depth in its depth list.
    std::map<std::pair<const Frame*, int32_t>, Frame*> depthLast;
};

Tables& T() {
    // Built on first use and never deleted, so the tables stay valid even for calls made during
    // static destruction.
    static Tables* s = new Tables;
    return *s;
}

// The parent's id fills the upper 32 bits and the value the lower 32, so one table serves all
// parents: id 5 with code 2 gives 0x0000000500000002. A null parent counts as id 0. Callers cast a
// negative child code to uint32_t first, which keeps its sign bits out of the parent's half.
uint64_t Key(const Frame* parent, uint32_t value) {
    return (uint64_t{parent ? parent->msg.m_id : 0} << 32) | value;
}

Frame* FromIdChecked(FrameId id) {
    ASSERTMSG(id, "frameId");
    return FrameFromId(id);
}

// Parent argument: 0 is the root.
Frame* ParentArg(FrameId id) {
    return id ? FrameFromId(id) : FrRelationGetRoot();
}

// A frame goes after every sibling of its depth or less: after the last one of the
// greatest such depth, found in the parent's index of each depth's last child.
void LinkByDepth(Frame* parent, Frame* frame) {
    auto& depthLast = T().depthLast;
    const int32_t depth = frame->relation.depth;
    // upper_bound gives the first entry past (parent, depth), so the one before it has the
    // greatest depth not above this one, provided it belongs to the same parent. With last
    // children B at depth 0 and C at depth 5, a frame of depth 3 finds C's entry, steps back to B
    // and links after it. With no such entry the frame goes to the head.
    auto next = depthLast.upper_bound({parent, depth});
    if (next == depthLast.begin() || std::prev(next)->first.first != parent)
        parent->relation.depthList.LinkHead(frame);
    else
        parent->relation.depthList.LinkNode(frame, LIST_LINK_AFTER, std::prev(next)->second);
    // The frame now stands behind its equals, so it is the last child of its depth, replacing the
    // former one.
    depthLast[{parent, depth}] = frame;
}

// Takes the frame out of its parent's depth list and the index.
void UnlinkByDepth(Frame* parent, Frame* frame) {
    // Looks the frame up by its current depth, so this has to run before relation.depth changes.
    auto& depthLast = T().depthLast;
    auto last = depthLast.find({parent, frame->relation.depth});
    if (last != depthLast.end() && last->second == frame) {
        // Prev reads the frame's link, so the neighbour is fetched before the unlink below. Equal
        // depths are adjacent, so that neighbour either has the same depth and becomes the last
        // one, or the depth has no child left and its entry goes.
        Frame* prev = parent->relation.depthList.Prev(frame);
        if (prev && prev->relation.depth == frame->relation.depth)
            last->second = prev;
        else
            depthLast.erase(last);
    }
    frame->relation.depthLink.Unlink();
}

// Returns v.size() when the frame is absent; callers compare against that.
size_t IndexOf(const std::vector<Frame*>& v, const Frame* frame) {
    return static_cast<size_t>(std::find(v.begin(), v.end(), frame) - v.begin());
}

// The target is an insertion position counted before the removal, hence the decrement when it lies
// past the source. Moving index 0 to 3 in [A, B, C] erases A, inserts at 2 and gives [B, C, A].
void MoveTo(std::vector<Frame*>& v, size_t from, size_t to) {
    Frame* frame = v[from];
    v.erase(v.begin() + static_cast<std::ptrdiff_t>(from));
    if (to > from)
        --to;
    v.insert(v.begin() + static_cast<std::ptrdiff_t>(to), frame);
}

// Steps 3-5 of an activation: the tooltip and the drag image stay above the rest.
void Raise(Frame* popup) {
    auto& popups = T().popups;
    Frame* tip = FrTipGetFrame();
    Frame* drag = FrDragGetFrame();
    size_t at = IndexOf(popups, popup);
    if (popup == tip) {
        if (at + 1 != popups.size())
            MoveTo(popups, at, popups.size());
    } else if (popup == drag) {
        if (popups.size() >= 2 && popups[popups.size() - 2] != drag)
            MoveTo(popups, popups.size() - 2, popups.size());
    } else {
        // Searches down from the top for the first popup that is neither this one, the tooltip nor
        // the drag image, and puts this one directly above it. [P, A, B, tip] stops at B, index 2,
        // and moves P to position 3, giving [A, B, P, tip].
        for (size_t i = popups.size(); i-- > 0;) {
            if (popups[i] == popup || popups[i] == tip || popups[i] == drag)
                continue;
            // Equal when the popup already sits directly above the one found, so the order is left
            // alone.
            if (i + 1 != at)
                MoveTo(popups, at, i + 1);
            break;
        }
    }
    FrMsgSend(popup, FRAME_MSG_POPUP_ACTIVE, reinterpret_cast<void*>(uintptr_t{1}), nullptr);
}

// A null popup sends the null flag to the topmost popup and leaves the stacking order unchanged.
void Activate(Frame* popup) {
    if (!T().popups.empty())
        FrMsgSend(T().popups.back(), FRAME_MSG_POPUP_ACTIVE, nullptr, nullptr);
    if (popup)
        Raise(popup);
    FrCacheInvalidateList();
}

}  // namespace

// The parent's message id and the frame's own depth have to be set beforehand: the keys are built
// from the one, the place in the depth list from the other.
void FrRelationCreate(Frame* frame, Frame* parent, int32_t childCode, const char16_t* name) {
    Tables& t = T();
    CRelation& r = frame->relation;
    // Only the first frame may lack a parent, because FrRelationGetRoot takes the head of the code
    // table as the root.
    ASSERTMSG(parent || !t.codes.Head(), "m_keyCode.m_parent || !s_codeTable.Head()");
    // The child lists are intrusive: they run through links inside the child frames, so they need
    // the offsets before the first child is linked.
    r.childList.SetLinkOffset(offsetof(Frame, relation.childLink));
    r.depthList.SetLinkOffset(offsetof(Frame, relation.depthLink));
    r.parent = parent;
    r.codeKey.frame = r.nameKey.frame = frame;
    if (parent) {
        parent->relation.childList.LinkTail(frame);
        LinkByDepth(parent, frame);
    }
    r.codeKey.key = Key(parent, static_cast<uint32_t>(childCode));
    t.codes.Add(&r.codeKey, HashKeyQword(r.codeKey.key));
    // named records that a name was given, hasName that this frame holds the entry in the name
    // table. Names are compared by hash alone, so two names with equal hashes count as the same
    // one.
    if (name) {
        r.named = true;
        r.nameHash = StrHashI(name, StrLen(name));
        r.nameKey.key = Key(parent, r.nameHash);
        // The first frame of a name keeps it; later ones are not found by it.
        if (!t.names.FindQword(r.nameKey.key)) {
            t.names.Add(&r.nameKey, HashKeyQword(r.nameKey.key));
            r.hasName = true;
        }
    }
}

void FrRelationRegister(Frame* frame) {
    uint32_t kinds = frame->styles & (FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY);
    ASSERTMSG(kinds != (FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY), "A frame cannot be both a popup and an overlay.");
    if (kinds == FRAME_STYLE_POPUP) {
        // The frame joins the list before Activate, because Raise looks up its index there.
        T().popups.push_back(frame);
        Activate(frame);
    } else if (kinds == FRAME_STYLE_OVERLAY) {
        T().overlays.push_back(frame);
    }
}

// Has to run before FrRelationDestroy, which asserts that the frame is in neither vector. Removing
// a popup that is not topmost sends no messages and only closes the gap.
void FrRelationUnlinkPopup(Frame* frame) {
    Tables& t = T();
    if (frame->styles & FRAME_STYLE_POPUP) {
        size_t at = IndexOf(t.popups, frame);
        ASSERTMSG(at < t.popups.size(), "thisNode");
        if (at + 1 == t.popups.size()) {
            FrMsgSend(frame, FRAME_MSG_POPUP_ACTIVE, nullptr, nullptr);
            if (at > 0)
                Raise(t.popups[at - 1]);
        }
        // The index is searched again because Raise may have moved the frame. Removing F from [A,
        // B, F] raises B first, giving [A, F, B], so F is now at 1 and no longer at 2.
        t.popups.erase(t.popups.begin() + static_cast<std::ptrdiff_t>(IndexOf(t.popups, frame)));
    }
    if (frame->styles & FRAME_STYLE_OVERLAY) {
        size_t at = IndexOf(t.overlays, frame);
        ASSERTMSG(at < t.overlays.size(), "thisNode");
        t.overlays.erase(t.overlays.begin() + static_cast<std::ptrdiff_t>(at));
    }
}

// The frame's own children are not touched and keep their parent pointer to it.
void FrRelationDestroy(Frame* frame) {
    Tables& t = T();
    CRelation& r = frame->relation;
    ASSERTMSG(!r.parent || r.parent->relation.childList.IsLinked(frame),
              "!m_keyCode.m_parent || m_keyCode.m_parent->m_childList.IsLinked(this)");
    ASSERTMSG(!r.parent || r.parent->relation.depthList.IsLinked(frame),
              "!m_keyCode.m_parent || m_keyCode.m_parent->m_depthList.IsLinked(this)");
    ASSERTMSG(IndexOf(t.overlays, frame) == t.overlays.size(), "!s_overlayTable.Find(this)");
    ASSERTMSG(IndexOf(t.popups, frame) == t.popups.size(), "!s_popupTable.Find(this)");
    // The key nodes live inside the frame, so they leave the tables while it still exists. A name
    // freed here does not pass to a later frame of the same name, as names are entered only on
    // creation.
    t.codes.Unlink(&r.codeKey);
    if (r.hasName)
        t.names.Unlink(&r.nameKey);
    r.childLink.Unlink();
    if (r.parent)
        UnlinkByDepth(r.parent, frame);
    else
        r.depthLink.Unlink();
}

Frame* FrRelationGetRoot() {
    FrameKeyNode* head = T().codes.Head();
    ASSERTMSG(head, "s_codeTable.Head()");
    return head->frame;
}

// A null parent searches with parent id 0, the key under which the root itself is stored.
Frame* FrRelationFindChild(Frame* parent, int32_t childCode) {
    FrameKeyNode* node = T().codes.FindQword(Key(parent, static_cast<uint32_t>(childCode)));
    return node ? node->frame : nullptr;
}

Frame* FrRelationFindChildByNameHash(Frame* parent, uint32_t nameHash) {
    FrameKeyNode* node = T().names.FindQword(Key(parent, nameHash));
    return node ? node->frame : nullptr;
}

Frame* FrRelationActivePopup() {
    return T().popups.empty() ? nullptr : T().popups.back();
}

// Replaces the caller's vector with a copy, so later activations do not reorder it while the
// caller walks it.
void FrRelationGetPopups(std::vector<Frame*>* out) {
    ASSERTMSG(out, "array");
    *out = T().popups;
}

void FrRelationGetOverlays(std::vector<Frame*>* out) {
    ASSERTMSG(out, "array");
    *out = T().overlays;
}

// ---- Public ------------------------------------------------------------------------

FrameId FrameGetParent(FrameId frameId) {
    Frame* parent = FromIdChecked(frameId)->relation.parent;
    return parent ? parent->msg.m_id : 0;
}

FrameId FrameGetChild(FrameId parentFrameId, int32_t childCode) {
    Frame* child = FrRelationFindChild(ParentArg(parentFrameId), childCode);
    return child ? child->msg.m_id : 0;
}

FrameId FrameGetChildByName(FrameId parentFrameId, const char16_t* name) {
    ASSERT(name);
    Frame* child = FrRelationFindChildByNameHash(ParentArg(parentFrameId), StrHashI(name, StrLen(name)));
    return child ? child->msg.m_id : 0;
}

int32_t FrameGetChildCode(FrameId frameId) {
    return FromIdChecked(frameId)->msg.m_childCode;
}

// frameId is the parent whose lists are read; childFrameId is the starting point for the next and
// previous relations. The result is 0 when there is no such child.
FrameId FrameGetRelative(FrameId frameId, uint32_t relation, FrameId childFrameId) {
    CRelation& r = FromIdChecked(frameId)->relation;
    // Deferred, so the first and last relations never look up childFrameId.
    auto child = [childFrameId] { return FrameFromId(childFrameId); };
    Frame* found;
    switch (relation) {
        case FRAME_RELATION_DEPTH_FIRST: found = r.depthList.Head(); break;
        case FRAME_RELATION_CHILD_FIRST: found = r.childList.Head(); break;
        case FRAME_RELATION_DEPTH_NEXT: found = r.depthList.Next(child()); break;
        case FRAME_RELATION_CHILD_LAST: found = r.childList.Tail(); break;
        case FRAME_RELATION_DEPTH_PREV: found = r.depthList.Prev(child()); break;
        case FRAME_RELATION_CHILD_NEXT: found = r.childList.Next(child()); break;
        case FRAME_RELATION_CHILD_PREV: found = r.childList.Prev(child()); break;
        case FRAME_RELATION_DEPTH_LAST: found = r.depthList.Tail(); break;
        default: FATAL_SWITCH(relation);
    }
    return found ? found->msg.m_id : 0;
}

// A frame counts as its own ancestor, since the walk starts at the frame itself.
bool FrameIsAncestor(FrameId ancestorId, FrameId frameId) {
    ASSERTMSG(ancestorId, "frameId");
    if (!frameId)
        return false;
    Frame* ancestor = FrameFromId(ancestorId);
    for (Frame* frame = FrameFromId(frameId); frame; frame = frame->relation.parent)
        if (frame == ancestor)
            return true;
    return false;
}

// Changes the creation-order list only; the depth list, and with it the index of last children,
// stays as it is. The root has no siblings and is refused by the assertion.
void FrameReorder(FrameId frameId, uint32_t where, FrameId siblingId) {
    Frame* frame = FromIdChecked(frameId);
    Frame* parent = frame->relation.parent;
    ASSERT(parent);
    Frame* sibling = siblingId ? FrameFromId(siblingId) : nullptr;
    ASSERTMSG(!sibling || sibling->relation.parent == parent,
              "!sibling || sibling->relation.GetParent() == parent");
    if (where == 0)
        parent->relation.childList.LinkNode(frame, LIST_LINK_AFTER, sibling);
    else if (where == 1)
        parent->relation.childList.LinkNode(frame, LIST_LINK_BEFORE, sibling);
    FrCacheInvalidateList();
}

// Appends in child-list order without clearing what the vector already holds.
void FrameGetChildren(FrameId frameId, std::vector<FrameId>* children) {
    const TList<Frame>& list = FromIdChecked(frameId)->relation.childList;
    for (const Frame* child = list.Head(); child; child = list.Next(child))
        children->push_back(child->msg.m_id);
}

// The ids have to name every child of the frame exactly once: the list is rebuilt from them alone,
// and only the parent of each is asserted.
void FrameSetChildOrder(FrameId frameId, const FrameId* children, uint32_t count) {
    Frame* parent = FromIdChecked(frameId);
    TList<Frame>& list = parent->relation.childList;
    // Each link is written once, in the new order; the old neighbours are never read, as
    // every one of them is relinked here too.
    TLink* prevLink = &list.m_terminator;
    for (uint32_t i = 0; i < count; ++i) {
        Frame* child = FrameFromId(children[i]);
        ASSERTMSG(child->relation.parent == parent, "child->relation.GetParent() == parent");
        // m_prevLink points at the neighbour's link, while m_next holds the address of the next
        // frame. For children 7 and 9, the terminator's next becomes frame 7, frame 7's next
        // becomes frame 9, and 9's m_prevLink is 7's link.
        TLink* link = list.Link(child);
        link->m_prevLink = prevLink;
        prevLink->m_next = reinterpret_cast<uintptr_t>(child);
        prevLink = link;
    }
    // The last link's next is the terminator's tagged value, as the list keeps it.
    prevLink->m_next = reinterpret_cast<uintptr_t>(&list.m_terminator) - list.m_linkOffset + 1;
    list.m_terminator.m_prevLink = prevLink;
    FrCacheInvalidateList();
}

void FrameSetDepth(FrameId frameId, int32_t depth) {
    Frame* frame = FromIdChecked(frameId);
    // An unchanged depth returns early, so the frame keeps its place among equals instead of
    // moving behind them.
    if (frame->relation.depth == depth)
        return;
    if (Frame* parent = frame->relation.parent) {
        // The order matters: the unlink finds the index entry by the old depth, the link by the
        // new one.
        UnlinkByDepth(parent, frame);
        frame->relation.depth = depth;
        LinkByDepth(parent, frame);
    } else {
        // The root is in no depth list, so only the value is stored.
        frame->relation.depth = depth;
    }
    FrCacheInvalidateList();
}

void FrameActivatePopup(FrameId frameId) {
    Frame* frame = FromIdChecked(frameId);
    // Climbs to the nearest popup, starting with the frame itself. Without one, frame ends as null
    // and Activate only notifies the topmost popup.
    while (frame && !(frame->styles & FRAME_STYLE_POPUP))
        frame = frame->relation.parent;
    Activate(frame);
}
