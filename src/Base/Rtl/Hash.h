// Intrusive hash tables and the byte hash of their keys.
// A node carries a HashLink at the table's hash offset: its 32-bit hash, a link
// into the table's full list (insertion order, used for iteration) and a link
// into the list of its slot. The slot count is a power of two that doubles only
// while a slot overflows (4 nodes), the table's limit allows and the slots stay
// within a small multiple of the nodes held, so slot lists stay short without
// periodic rehashing and colliding keys cannot inflate the table; nodes never move
// in the full list.
// A node's key sits at its start: 4 or 8 bytes, or, for string keys, a pointer
// to a wide string in the node's second word. Tables never allocate nodes and
// do not lock: their owners do.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "Base/Rtl/List.h"

// The 256 words every byte hash mixes in (the compressor's match finder uses them too).
extern const std::array<uint32_t, 256> HASH_BYTE_TABLE;

// Hash of count bytes in memory order.
uint32_t HashBytes(const void* bytes, uint32_t count);
// Hash of a 4-byte key, its bytes taken least significant first.
uint32_t HashKeyDword(uint32_t key);
// Hash of an 8-byte key, its bytes taken least significant first.
uint32_t HashKeyQword(uint64_t key);

// Where a string-keyed node keeps the pointer to its name.
inline constexpr size_t HASH_STR_KEY_OFFSET = sizeof(void*);

// Slot count a table starts with.
inline constexpr uint32_t HASH_INITIAL_SLOTS = 8;
// Growth limit of a table whose owner names none.
inline constexpr uint32_t HASH_MAX_SLOTS_DEFAULT = 0x80000000;

// The hash record inside a node.
struct HashLink {
    uint32_t m_hash = 0;
    TLink m_fullLink;
    TLink m_slotLink;
};

// The untyped table every THashTable is.
struct CHashRaw {
    CListRaw m_fullList;
    uint32_t m_hashOffset = LINK_OFFSET_UNINIT;
    CListRaw* m_slotListArray = nullptr;
    uint32_t m_slotCount = 0;
    uint32_t m_slotMask = 0;  // slot count - 1
    uint32_t m_maxSlotCount = HASH_MAX_SLOTS_DEFAULT;
    // The nodes held, bounded from above without seeing unlinks: those counted in the full
    // list at the last count plus the adds since. It caps the growth.
    uint32_t m_nodesCounted = 0;
    uint64_t m_addsSinceCount = 0;

    CHashRaw() = default;
    ~CHashRaw();
    CHashRaw(const CHashRaw&) = delete;
    CHashRaw& operator=(const CHashRaw&) = delete;
};

// Puts a node's hash record into the unlinked state.
void HashLinkInit(HashLink* rec);
// Sets the node layout and the growth limit and makes 8 empty slots.
void HashTableInit(CHashRaw* table, uint32_t hashOffset, uint32_t maxSlotCount);
// Links node at the tail of the full list and of its slot, growing the slots if one overflows.
void HashAdd(CHashRaw* table, void* node, uint32_t hash);
// Redistributes the nodes over count slots (a power of two, at least 2).
void HashResize(CHashRaw* table, uint32_t count);
// The node whose 4-byte key equals key (hashed with HashKeyDword), and its slot.
void* HashFindDword(const CHashRaw* table, uint32_t key, uint32_t* slot);
// The node whose 8-byte key equals key (hashed with HashKeyQword).
void* HashFindQword(const CHashRaw* table, uint64_t key);
// The node whose name equals str ignoring ASCII case (hashed with StrHashI).
void* HashFindStrI(const CHashRaw* table, const char16_t* str);
// The node whose 4-byte key equals key, for keys that are their own hash.
void* HashFindMaskedDword(const CHashRaw* table, uint32_t key);
// Unlinks a node from its table's full list and slot.
void HashUnlinkNode(HashLink* rec);
// Unlinks every node (nodes are not freed) and releases the slots.
void HashTableDestroy(CHashRaw* table);

template <class T>
class THashTable : public CHashRaw {
public:
    THashTable() = default;
    THashTable(uint32_t hashOffset, uint32_t maxSlotCount = HASH_MAX_SLOTS_DEFAULT) {
        HashTableInit(this, hashOffset, maxSlotCount);
    }

    HashLink* Rec(const T* node) const {
        return reinterpret_cast<HashLink*>(reinterpret_cast<uintptr_t>(node) + m_hashOffset);
    }
    // The full list, in insertion order.
    T* Head() const { return static_cast<T*>(ListHead(&m_fullList)); }
    T* Next(const T* node) const { return static_cast<T*>(ListNext(&m_fullList, node)); }

    void Add(T* node, uint32_t hash) { HashAdd(this, node, hash); }
    void Unlink(T* node) { HashUnlinkNode(Rec(node)); }
    T* FindDword(uint32_t key, uint32_t* slot = nullptr) const {
        return static_cast<T*>(HashFindDword(this, key, slot));
    }
    T* FindQword(uint64_t key) const { return static_cast<T*>(HashFindQword(this, key)); }
    T* FindStrI(const char16_t* str) const { return static_cast<T*>(HashFindStrI(this, str)); }
    T* FindMaskedDword(uint32_t key) const { return static_cast<T*>(HashFindMaskedDword(this, key)); }
};
