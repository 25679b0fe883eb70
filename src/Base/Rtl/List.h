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

// Typed view of a list of T whose link sits at m_linkOffset.
template <class T>
class TList : public CListRaw {
public:
    TList() = default;
    explicit TList(uint32_t linkOffset) { ListSetLinkOffset(this, linkOffset); }

    void SetLinkOffset(uint32_t linkOffset) { ListSetLinkOffset(this, linkOffset); }

    TLink* Link(const T* node) const {
        return reinterpret_cast<TLink*>(reinterpret_cast<uintptr_t>(node) + m_linkOffset);
    }
    T* Head() const { return NodeOrNull(m_terminator.m_next); }
    T* Tail() const { return PrevOf(m_terminator.m_prevLink); }
    T* Next(const T* node) const { return NodeOrNull(Link(node)->m_next); }
    T* Prev(const T* node) const {
        TLink* link = Link(node);
        return link->m_prevLink == link ? nullptr : PrevOf(link->m_prevLink);
    }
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

private:
    static T* NodeOrNull(uintptr_t next) { return TermCheck(next) ? nullptr : reinterpret_cast<T*>(next); }
    T* PrevOf(TLink* prevLink) const {
        if (prevLink == &m_terminator)
            return nullptr;
        return reinterpret_cast<T*>(reinterpret_cast<uintptr_t>(prevLink) - m_linkOffset);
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
