// Growable arrays, bit arrays and tiled grids.
// Every array grows by the one rule in ArrayCalcAlloc, so all arrays behave alike: a small
// array doubles, a large one grows by its chunk, and a request far above the current size
// is met exactly. Elements are plain data: they are moved between blocks with a raw byte
// copy and are never constructed, assigned or destroyed by the array; an array of arrays
// frees its members itself (ArrayDestroyElements16). The growth and sizing logic is written
// once in Array.cpp on untyped bytes; TArray<T> only adds the element type.
// Arrays do not lock; their owners do.
#pragma once

#include "Base/Os/Assert.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

// Chunk of an array whose owner names none.
inline constexpr uint32_t ARRAY_CHUNK_DEFAULT = 64;

// New allocation in elements for a request; may double *chunk (and the caller keeps it).
uint32_t ArrayCalcAlloc(uint32_t requested, uint32_t currentAlloc, uint32_t* chunk);
// Null for 0 bytes; else the old block grown in place, or a new block (nothing copied or freed).
void* ArrayReallocBytes(void* oldBlock, size_t bytes);

// The untyped part of every array: the block, its sizes and the growth step.
class CArrayBase {
public:
    explicit CArrayBase(uint32_t chunk);
    ~CArrayBase();
    CArrayBase(const CArrayBase&) = delete;
    CArrayBase& operator=(const CArrayBase&) = delete;
    CArrayBase(CArrayBase&& other) noexcept;
    CArrayBase& operator=(CArrayBase&& other) noexcept;

    uint32_t Count() const { return m_count; }
    uint32_t Alloc() const { return m_alloc; }
    uint32_t Chunk() const { return m_chunk; }
    void SetChunk(uint32_t chunk);

    // Frees the block and empties the array; the chunk is kept.
    void Release();
    // Frees the block and takes over a heap block (MemAlloc) holding count elements of
    // elemBytes; fatal "m_alloc >= m_count" when its usable size is smaller.
    void AttachBytes(uint32_t elemBytes, void* block, uint32_t count);

protected:
    // Set count with growth: allocation rises to at least minAlloc by the growth rule.
    void GrowBytes(uint32_t elemBytes, uint32_t minAlloc, uint32_t count);
    // Set allocation and count exactly; allocation 0 frees the block.
    void SetCountBytes(uint32_t elemBytes, uint32_t alloc, uint32_t count);
    // Replaces the content by n elements copied from a buffer outside the block.
    void AssignBytes(uint32_t elemBytes, const void* source, uint32_t n);

    void* m_data = nullptr;
    uint32_t m_alloc = 0;
    uint32_t m_count = 0;
    uint32_t m_chunk;
};

template <class T>
class TArray;

// Elements are relocated by raw byte copy: plain data, or arrays (which own only a pointer).
template <class T>
inline constexpr bool kArrayRelocatable = std::is_trivially_copyable_v<T>;
template <class U>
inline constexpr bool kArrayRelocatable<TArray<U>> = true;

template <class T>
class TArray : public CArrayBase {
    static_assert(kArrayRelocatable<T>, "array elements must be plain data");

public:
    explicit TArray(uint32_t chunk = ARRAY_CHUNK_DEFAULT) : CArrayBase(chunk) {}

    T* Ptr() { return static_cast<T*>(m_data); }
    const T* Ptr() const { return static_cast<const T*>(m_data); }
    T* begin() { return Ptr(); }
    T* end() { return Ptr() + m_count; }
    const T* begin() const { return Ptr(); }
    const T* end() const { return Ptr() + m_count; }
    uint32_t Bytes() const { return m_count * static_cast<uint32_t>(sizeof(T)); }

    // Element i; fatal when i is not below the count.
    T& operator[](uint32_t index) {
        ASSERTMSG(index < m_count, "index < m_count");
        return Ptr()[index];
    }
    const T& operator[](uint32_t index) const {
        ASSERTMSG(index < m_count, "index < m_count");
        return Ptr()[index];
    }
    // The last element; fatal on an empty array.
    T& Last() {
        ASSERTMSG(m_count, "m_count");
        return Ptr()[m_count - 1];
    }

    // Set count with growth; new elements are uninitialised, the allocation never shrinks.
    void Grow(uint32_t minAlloc, uint32_t count) { GrowBytes(sizeof(T), minAlloc, count); }
    // Makes room for n more elements; the count is unchanged.
    void GrowBy(uint32_t n) { Grow(m_count + n, m_count); }
    // Set allocation and count exactly (how arrays shrink or trim).
    void SetCount(uint32_t alloc, uint32_t count) { SetCountBytes(sizeof(T), alloc, count); }
    // Appends one element; returns the stored element.
    T* Append(const T& value) {
        T copy = value;  // value may live in the block that is about to move
        uint32_t index = m_count;
        if (index == m_alloc)  // only growth leaves the inline path
            Grow(index + 1, index);
        Ptr()[index] = copy;
        m_count = index + 1;  // not ++m_count: the store above may alias the count, which would be read again
        return Ptr() + index;
    }
    // Grows the count by n; returns the n new (uninitialised) elements.
    T* AllocTail(uint32_t n) {
        uint32_t index = m_count;
        if (m_alloc - index < n)
            Grow(index + n, index);
        m_count = index + n;
        return Ptr() + index;
    }
    // Appends n elements copied from a buffer (which may be this array's own content);
    // returns the old count.
    uint32_t AppendRun(const T* source, uint32_t n);
    // Replaces the content by n elements copied from a buffer outside the block.
    void Assign(const T* source, uint32_t n) { AssignBytes(sizeof(T), source, n); }
    // Takes over a heap block of count elements (see AttachBytes).
    void Attach(T* block, uint32_t count) { AttachBytes(sizeof(T), block, count); }
};

template <class T>
uint32_t TArray<T>::AppendRun(const T* source, uint32_t n) {
    uint32_t old = m_count;
    // A source inside the block is found again by its offset once the block has moved.
    uintptr_t at = reinterpret_cast<uintptr_t>(source);
    uintptr_t base = reinterpret_cast<uintptr_t>(m_data);
    bool inside = n && at >= base && at < base + Bytes();
    uint32_t offset = inside ? static_cast<uint32_t>((at - base) / sizeof(T)) : 0;
    Grow(old + n, old);
    if (inside)
        source = Ptr() + offset;
    T* dest = Ptr() + old;
    for (uint32_t i = 0; i < n; ++i)
        dest[i] = source[i];
    m_count = old + n;
    return old;
}

// The instances other modules name. Each is the generic operation on elements of one size.
template <class T> requires(sizeof(T) == 1)
void ArrayGrow1(TArray<T>* a, uint32_t minAlloc, uint32_t count) { a->Grow(minAlloc, count); }
template <class T> requires(sizeof(T) == 2)
void ArrayGrow2(TArray<T>* a, uint32_t minAlloc, uint32_t count) { a->Grow(minAlloc, count); }
template <class T> requires(sizeof(T) == 4)
void ArrayGrow4(TArray<T>* a, uint32_t minAlloc, uint32_t count) { a->Grow(minAlloc, count); }
template <class T> requires(sizeof(T) == 16)
void ArraySetCount16(TArray<T>* a, uint32_t minAlloc, uint32_t count) { a->Grow(minAlloc, count); }
template <class T> requires(sizeof(T) == 28)
void ArrayGrow28(TArray<T>* a, uint32_t minAlloc, uint32_t count) { a->Grow(minAlloc, count); }
template <class T> requires(sizeof(T) == 2)
void ArrayGrowBy2(TArray<T>* a, uint32_t n) { a->GrowBy(n); }
template <class T> requires(sizeof(T) == 2)
void ArraySetCount2(TArray<T>* a, uint32_t alloc, uint32_t count) { a->SetCount(alloc, count); }
template <class T> requires(sizeof(T) == 4)
void ArraySetCount4(TArray<T>* a, uint32_t alloc, uint32_t count) { a->SetCount(alloc, count); }
template <class T> requires(sizeof(T) == 4)
T* ArrayAppend4(TArray<T>* a, const T& value) { return a->Append(value); }
template <class T> requires(sizeof(T) == 4)
uint32_t ArrayAdd4(TArray<T>* a, const T* value) { a->Append(*value); return a->Count() - 1; }
template <class T> requires(sizeof(T) == 8)
uint32_t ArrayAppend8(TArray<T>* a, const T& value) { a->Append(value); return a->Count() - 1; }
template <class T> requires(sizeof(T) == 1)
void ArrayAppendByte(TArray<T>* a, T value) { a->Append(value); }
template <class T> requires(sizeof(T) == 2)
uint32_t ArrayAppendWchars(TArray<T>* a, const T* chars, uint32_t n) { return a->AppendRun(chars, n); }
template <class T> requires(sizeof(T) == 1)
T* ArrayAllocBytes(TArray<T>* a, uint32_t n) { return a->AllocTail(n); }
template <class T> requires(sizeof(T) == 2)
void ArrayAssign2(TArray<T>* a, const T* source, uint32_t n) { a->Assign(source, n); }
template <class T> requires(sizeof(T) == 4)
T* ArrayAt4(TArray<T>* a, uint32_t index) { return &(*a)[index]; }
template <class T>
uint32_t ArrayGetCount(const TArray<T>* a) { return a->Count(); }

// Exact sizing of an array of words.
void ArraySetCountWords(TArray<uint32_t>* a, uint32_t alloc, uint32_t count);
// Lower bound of key among ascending words: *index is the insertion position; the element
// when it equals key, else null.
uint32_t* ArrayFindSorted4(TArray<uint32_t>* a, uint32_t key, uint32_t* index);

// Releases n arrays held as elements, last first; each keeps its chunk.
template <class U>
void ArrayDestroyElements16(TArray<U>* elements, uint32_t n) {
    while (n)
        elements[--n].Release();
}

// Bit arrays: bit i is bit i % 32 of word i / 32. The top word is never zero (or the array
// is empty); new words are zero-filled.
using CBitArray = TArray<uint32_t>;

// Grows to at least words words, zero-filling the new ones.
void BitArrayGrowZero(CBitArray* bits, uint32_t words);
// Sets one bit, growing as needed.
inline void BitArraySet(CBitArray* bits, uint32_t bit) {
    BitArrayGrowZero(bits, bit / 32 + 1);
    bits->Ptr()[bit / 32] |= uint32_t{1} << (bit % 32);
}
// Writes a field of count (1..32) bits starting at bit first; value must fit the field.
void BitArraySetBits(CBitArray* bits, uint32_t first, uint32_t count, uint32_t value);
// Copies n bytes (little-endian) over the first words.
void BitArraySetBytes(CBitArray* bits, const void* bytes, uint32_t n);
// ORs another bit array in.
void BitArrayOr(CBitArray* bits, const CBitArray* other);
// First set bit from word index on (the first word ANDed with mask), or -1.
int32_t BitArrayFindSet(const CBitArray* bits, uint32_t word, uint32_t firstWordMask);
// First clear bit among the stored words from word index on, or -1.
int32_t BitArrayFindClear(const CBitArray* bits, uint32_t word, uint32_t firstWordMask);
// Sets the count to n less the zero words at the top of the first n.
void BitArrayTrim(CBitArray* bits, uint32_t n);

// Tiled grid of 4-byte cells: tiles of 32 x 32 cells, row-major inside a tile.
inline constexpr uint32_t ARRAY_TILE_SIZE = 32;

struct ArrayTiled {
    TArray<uint32_t*> tiles;
    uint32_t tilesPerRow = 0;
};

// Allocates tilesPerRow x tileRows zero-filled tiles.
void ArrayTiledInit(ArrayTiled* grid, uint32_t tilesPerRow, uint32_t tileRows);
// Frees the tiles.
void ArrayTiledDestroy(ArrayTiled* grid);

// A run of cells along one row inside one tile. The caller sets grid and endColumn.
struct ArrayTiledCursor {
    const ArrayTiled* grid;
    uint32_t endColumn;  // one past the last column the caller walks
    uint32_t x;
    uint32_t y;
    uint32_t* const* tile;  // the tile's slot in the grid
    uint32_t run;           // cells left in this tile's row (bounded by endColumn)
    uint32_t* cell;         // cell (x, y)
    uint32_t* runLast;      // last cell of the run
};

// Positions the cursor at (x, y); a cell outside the tiles puts it at (0, 0).
void ArrayTiledRowSeek(ArrayTiledCursor* cursor, uint32_t x, uint32_t y);
