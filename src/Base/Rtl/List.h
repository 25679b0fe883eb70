// Intrusive doubly linked lists.
// A record carries a TLink at a fixed byte offset for every list it can sit in,
// so linking and unlinking never allocate and a record can be in several lists
// at once. A list is circular through its terminator link; the last node's next
// value is the terminator's address tagged with bit 0, so the end of a list is
// recognised without knowing the list and a node can be unlinked on its own.
// Lists do not lock: their owners do.
//
// Also here: the owner ring, a circle of {previous, next, owner} records that
// share one owner.
#pragma once

#include <cstdint>

inline constexpr uint32_t LINK_OFFSET_UNINIT = 0xDDDDDDDD;

inline constexpr int LIST_LINK_AFTER = 1;
inline constexpr int LIST_LINK_BEFORE = 2;

// True for a next value that marks the end of a list rather than a node.
inline bool TermCheck(uintptr_t next) {
    return (next & 1) != 0;
}

// The link embedded in a node. Unlinked it points to itself: previous link =
// its own address, next = its node's address + 1.
struct TLink {
    TLink* m_prevLink;
    uintptr_t m_next;  // next node's address, or the terminator's tagged address

    // A fresh link is unlinked; its node is taken to start at the link until
    // the first unlink records the real one.
    TLink() : m_prevLink(this), m_next(reinterpret_cast<uintptr_t>(this) + 1) {}
    // A node that dies while linked leaves its lists intact.
    ~TLink() { Unlink(); }
    TLink(const TLink&) = delete;
    TLink& operator=(const TLink&) = delete;

    bool IsLinked() const { return m_prevLink != this; }
    // Byte offset between this link and its node, read from the neighbour.
    uintptr_t CalcLinkOffset() const;
    void Unlink();
};

// The untyped list every TList is; the out-of-line operations work on it.
struct CListRaw {
    uint32_t m_linkOffset;
    TLink m_terminator;

    CListRaw();
    ~CListRaw();
    CListRaw(const CListRaw&) = delete;
    CListRaw& operator=(const CListRaw&) = delete;
};

// Empties the list head and leaves its link offset unset (nodes are not touched).
void ListHeadInit(CListRaw* list);
// Sets the byte offset of the TLink inside each node; the list must be empty.
void ListSetLinkOffset(CListRaw* list, uint32_t linkOffset);
// Links node after or before existingNode (null: at the head or the tail),
// first unlinking it from wherever it is.
void ListLink(CListRaw* list, void* node, int linkType, void* existingNode);
// Unlinks a link from whatever list holds it; an unlinked link is left alone.
void ListUnlink(TLink* link);
// Moves the nodes strictly between afterNode and beforeNode of source (null:
// from the first node / to the end) into dest after or before existingNode,
// keeping their order, in constant time.
void ListMoveRange(CListRaw* dest, CListRaw* source, void* afterNode, void* beforeNode, int linkType,
                   void* existingNode);
// Unlinks every node (nodes are not freed) and empties the list.
void ListUnlinkAll(CListRaw* list);
// ListUnlinkAll on each of count lists.
void ListArrayUnlinkAll(CListRaw* lists, uint32_t count);

inline void TLink::Unlink() {
    ListUnlink(this);
}

// Walking an untyped list; null past either end.
inline void* ListNodeOrNull(uintptr_t next) {
    return TermCheck(next) ? nullptr : reinterpret_cast<void*>(next);
}
inline TLink* ListLinkOf(const CListRaw* list, const void* node) {
    return reinterpret_cast<TLink*>(reinterpret_cast<uintptr_t>(node) + list->m_linkOffset);
}
inline void* ListHead(const CListRaw* list) {
    return ListNodeOrNull(list->m_terminator.m_next);
}
inline void* ListNext(const CListRaw* list, const void* node) {
    return ListNodeOrNull(ListLinkOf(list, node)->m_next);
}
inline void* ListPrevOfLink(const CListRaw* list, const TLink* prevLink) {
    if (prevLink == &list->m_terminator)
        return nullptr;
    return reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(prevLink) - list->m_linkOffset);
}
inline void* ListTail(const CListRaw* list) {
    return ListPrevOfLink(list, list->m_terminator.m_prevLink);
}
inline void* ListPrev(const CListRaw* list, const void* node) {
    TLink* link = ListLinkOf(list, node);
    return link->m_prevLink == link ? nullptr : ListPrevOfLink(list, link->m_prevLink);
}

// Typed view of a list of T whose link sits at m_linkOffset.
template <class T>
class TList : public CListRaw {
public:
    TList() = default;
    explicit TList(uint32_t linkOffset) { ListSetLinkOffset(this, linkOffset); }

    void SetLinkOffset(uint32_t linkOffset) { ListSetLinkOffset(this, linkOffset); }

    TLink* Link(const T* node) const { return ListLinkOf(this, node); }
    T* Head() const { return static_cast<T*>(ListHead(this)); }
    T* Tail() const { return static_cast<T*>(ListTail(this)); }
    T* Next(const T* node) const { return static_cast<T*>(ListNext(this, node)); }
    T* Prev(const T* node) const { return static_cast<T*>(ListPrev(this, node)); }
    bool IsLinked(const T* node) const { return Link(node)->IsLinked(); }

    void LinkNode(T* node, int linkType = LIST_LINK_BEFORE, T* existingNode = nullptr) {
        ListLink(this, node, linkType, existingNode);
    }
    void LinkHead(T* node) { ListLink(this, node, LIST_LINK_AFTER, nullptr); }
    void LinkTail(T* node) { ListLink(this, node, LIST_LINK_BEFORE, nullptr); }
    void UnlinkNode(T* node) { ListUnlink(Link(node)); }
    void UnlinkAll() { ListUnlinkAll(this); }
    void MoveRange(TList* source, T* afterNode, T* beforeNode, int linkType, T* existingNode) {
        ListMoveRange(this, source, afterNode, beforeNode, linkType, existingNode);
    }
};

// A record of an owner ring.
struct TRingRec {
    TRingRec* m_prev;
    TRingRec* m_next;
    void* m_owner;
};

// Makes rec a circle of its own with no owner.
void RingInit(TRingRec* rec);
// Moves rec out of its circle into ring's, just before ring, taking ring's owner.
void RingAdd(TRingRec* ring, TRingRec* rec);
// Sets the owner of every record of the circle.
void RingSetOwner(TRingRec* ring, void* owner);
// Turns every record of the circle into a circle of its own with no owner.
void RingDetachAll(TRingRec* ring);
