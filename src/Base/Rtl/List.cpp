/*
 * Links, unlinks and splices nodes of circular lists by rewriting their neighbours' fields. The
 * two directions differ in kind: m_prevLink addresses a link, while m_next holds a node's address,
 * so stepping forward needs the link offset. ListLink and ListMoveRange take that offset from the
 * list, which must have it set first, and both finish in InsertChain; ListUnlink derives it from
 * the neighbour instead. The ring functions at the end are separate and use plain record pointers.
 */
#include "Base/Rtl/List.h"

#include "Base/Os/Assert.h"

static TLink* LinkAt(uintptr_t nodeOrTagged, uintptr_t linkOffset) {
    // A tagged terminator value is the terminator's address minus the offset,
    // plus one; stripping the tag makes both cases the same sum.
    return reinterpret_cast<TLink*>((nodeOrTagged & ~uintptr_t{1}) + linkOffset);
}

static void SetUnlinked(TLink* link, uintptr_t node) {
    link->m_prevLink = link;
    link->m_next = node + 1;
}

static void SetEmpty(CListRaw* list) {
    uintptr_t offset = list->m_linkOffset == LINK_OFFSET_UNINIT ? 0 : list->m_linkOffset;
    // For a terminator at 0x1000 and an offset of 0x10 the stored value is 0xFF1; LinkAt strips
    // the tag to 0xFF0 and adds 0x10, arriving back at 0x1000.
    SetUnlinked(&list->m_terminator, reinterpret_cast<uintptr_t>(&list->m_terminator) - offset);
}

static void CheckOffset(const CListRaw* list) {
    ASSERTMSG(list->m_linkOffset != LINK_OFFSET_UNINIT, "m_linkOffset != LINK_OFFSET_UNINIT");
}

// Splices the chain first..last in after prevLink.
static void InsertChain(TLink* prevLink, uintptr_t linkOffset, uintptr_t firstNode, TLink* firstLink,
                        TLink* lastLink) {
    // The old next value is read before prevLink is overwritten. In an empty list prevLink and
    // nextLink are both the terminator, and lastLink inherits its tagged value, which marks the
    // new end.
    uintptr_t nextValue = prevLink->m_next;
    TLink* nextLink = LinkAt(nextValue, linkOffset);
    firstLink->m_prevLink = prevLink;
    lastLink->m_next = nextValue;
    prevLink->m_next = firstNode;
    nextLink->m_prevLink = lastLink;
}

uintptr_t TLink::CalcLinkOffset() const {
    return reinterpret_cast<uintptr_t>(this) - (m_prevLink->m_next & ~uintptr_t{1});
}

CListRaw::CListRaw() {
    ListHeadInit(this);
}

CListRaw::~CListRaw() {
    // Nodes that outlive the list must not point into it.
    if (m_linkOffset != LINK_OFFSET_UNINIT)
        ListUnlinkAll(this);
}

void ListHeadInit(CListRaw* list) {
    list->m_linkOffset = LINK_OFFSET_UNINIT;
    SetEmpty(list);
}

void ListSetLinkOffset(CListRaw* list, uint32_t linkOffset) {
    // Existing nodes were linked with the old offset and could no longer be found.
    ASSERTMSG(TermCheck(list->m_terminator.m_next), "!Head()");
    list->m_linkOffset = linkOffset;
    // The terminator's tagged value has the offset subtracted from it, so it must be rebuilt
    // whenever the offset changes.
    SetEmpty(list);
}

void ListLink(CListRaw* list, void* node, int linkType, void* existingNode) {
    ASSERTMSG(node != existingNode, "node != existingNode");
    CheckOffset(list);
    ASSERTMSG((linkType == LIST_LINK_AFTER) || (linkType == LIST_LINK_BEFORE),
              "(linkType == LIST_LINK_AFTER) || (linkType == LIST_LINK_BEFORE)");
    uintptr_t nodeValue = reinterpret_cast<uintptr_t>(node);
    // An odd node address would read as the end of the list.
    ASSERTMSG(!TermCheck(nodeValue), "!TermCheck(ptr)");
    TLink* link = LinkAt(nodeValue, list->m_linkOffset);
    ASSERTMSG(!(reinterpret_cast<uintptr_t>(link) & 3), "!((unsigned_ptr)this & 3)");

    TLink* reference = existingNode ? LinkAt(reinterpret_cast<uintptr_t>(existingNode), list->m_linkOffset)
                                    : &list->m_terminator;
    ASSERTMSG(list->m_linkOffset == reference->CalcLinkOffset(), "linkOffset == CalcLinkOffset()");

    // The unlink must come before reference->m_prevLink is read: if node already sits just before
    // reference, that pointer is node's own link and the splice would tie node to itself.
    ListUnlink(link);
    TLink* prevLink = linkType == LIST_LINK_AFTER ? reference : reference->m_prevLink;
    InsertChain(prevLink, list->m_linkOffset, nodeValue, link, link);
}

void ListUnlink(TLink* link) {
    if (!link->IsLinked())
        return;
    TLink* prevLink = link->m_prevLink;
    // The previous link's next value names this node, which yields the offset without the list at
    // hand.
    uintptr_t node = prevLink->m_next;
    uintptr_t linkOffset = reinterpret_cast<uintptr_t>(link) - node;
    prevLink->m_next = link->m_next;
    LinkAt(link->m_next, linkOffset)->m_prevLink = prevLink;
    SetUnlinked(link, node);
}

// Only the links at the ends of the range and at the insertion point change. With A B C D in
// source, afterNode A and beforeNode D, the nodes B and C move and A D remain. A non-null
// afterNode must come before a non-null beforeNode in source.
void ListMoveRange(CListRaw* dest, CListRaw* source, void* afterNode, void* beforeNode, int linkType,
                   void* existingNode) {
    CheckOffset(dest);
    ASSERTMSG(dest->m_linkOffset == source->m_linkOffset, "m_linkOffset == list->m_linkOffset");
    TLink* sourceTerminator = &source->m_terminator;
    ASSERTMSG(sourceTerminator != &dest->m_terminator, "sourceTerminator != &m_terminator");
    uintptr_t linkOffset = dest->m_linkOffset;

    TLink* reference =
        existingNode ? LinkAt(reinterpret_cast<uintptr_t>(existingNode), linkOffset) : &dest->m_terminator;
    TLink* prevLink;
    switch (linkType) {
        case LIST_LINK_AFTER:
            prevLink = reference;
            break;
        case LIST_LINK_BEFORE:
            prevLink = reference->m_prevLink;
            break;
        default:
            FATAL_SWITCH(linkType);
    }

    TLink* afterLink = afterNode ? LinkAt(reinterpret_cast<uintptr_t>(afterNode), linkOffset) : sourceTerminator;
    TLink* beforeLink = beforeNode ? LinkAt(reinterpret_cast<uintptr_t>(beforeNode), linkOffset) : sourceTerminator;
    // The value afterLink holds when nothing lies between the two ends.
    uintptr_t beforeValue = beforeNode ? reinterpret_cast<uintptr_t>(beforeNode)
                                       : reinterpret_cast<uintptr_t>(sourceTerminator) - linkOffset + 1;
    // An empty source with both ends null also returns here, because its terminator holds this
    // same tagged value.
    if (afterLink->m_next == beforeValue)
        return;

    uintptr_t firstNode = afterLink->m_next;
    TLink* firstLink = LinkAt(firstNode, linkOffset);
    ASSERTMSG(firstLink != beforeLink, "firstLink != beforeLink");
    ASSERTMSG(!TermCheck(firstNode), "firstNode");
    TLink* lastLink = beforeLink->m_prevLink;
    ASSERTMSG(lastLink->m_next == beforeValue, "lastNextNode");

    // Close the gap in the source, then splice the chain into the destination.
    afterLink->m_next = beforeValue;
    beforeLink->m_prevLink = afterLink;
    InsertChain(prevLink, linkOffset, firstNode, firstLink, lastLink);
}

void ListUnlinkAll(CListRaw* list) {
    CheckOffset(list);
    TLink* terminator = &list->m_terminator;
    // Going backwards gives each link directly, and the previous one is saved first because
    // SetUnlinked points the link at itself.
    for (TLink* link = terminator->m_prevLink; link != terminator;) {
        TLink* prevLink = link->m_prevLink;
        SetUnlinked(link, reinterpret_cast<uintptr_t>(link) - list->m_linkOffset);
        link = prevLink;
    }
    SetEmpty(list);
}

void ListArrayUnlinkAll(CListRaw* lists, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        ListUnlinkAll(&lists[i]);
}

void RingInit(TRingRec* rec) {
    rec->m_prev = rec;
    rec->m_next = rec;
    rec->m_owner = nullptr;
}

void RingAdd(TRingRec* ring, TRingRec* rec) {
    ASSERT(ring != rec);
    // A record alone in its circle just rewrites its own pointers here, so rec must have been
    // through RingInit before.
    rec->m_prev->m_next = rec->m_next;
    rec->m_next->m_prev = rec->m_prev;
    // ring->m_prev is read only after rec has left its old circle, since rec may itself have been
    // that previous record.
    rec->m_prev = ring->m_prev;
    rec->m_next = ring;
    ring->m_prev->m_next = rec;
    ring->m_prev = rec;
    rec->m_owner = ring->m_owner;
}

void RingSetOwner(TRingRec* ring, void* owner) {
    TRingRec* rec = ring;
    do {
        rec->m_owner = owner;
        rec = rec->m_next;
    } while (rec != ring);
}

void RingDetachAll(TRingRec* ring) {
    TRingRec* rec = ring;
    do {
        // RingInit makes rec its own successor, so the way onward must be saved first.
        TRingRec* next = rec->m_next;
        RingInit(rec);
        rec = next;
    } while (rec != ring);
}
