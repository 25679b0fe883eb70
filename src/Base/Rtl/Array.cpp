/*
 * Sizes and moves the storage behind the typed arrays as raw bytes, and builds bit arrays and
 * tiled grids on top. Growth goes through GrowBytes, which takes the new size from ArrayCalcAlloc
 * and lets ArrayResize change the block; exact sizing skips the growth rule. Either can move the
 * block, so element pointers must be fetched again afterwards. Bit-array writers extend with zero
 * words, write, then trim so that the top word is nonzero again. A grid is an array of separately
 * allocated tiles, walked through a cursor that describes one run of cells at a time.
 */
#include "Base/Rtl/Array.h"

#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/RtlMath.h"

#include <algorithm>

uint32_t ArrayCalcAlloc(uint32_t requested, uint32_t currentAlloc, uint32_t* chunk) {
    // 64-bit arithmetic: twice a large allocation must not wrap into a small one.
    uint64_t r = requested;
    uint64_t a = currentAlloc;
    uint64_t c = *chunk;
    if (!a)
        return requested;
    // With 10 elements allocated and a chunk of 64, a request for 100 is met exactly.
    if (r >= std::max(2 * a, c))
        return requested;
    // Small arrays double: 4 allocated, 5 requested and a chunk of 64 give 8.
    if (r < c)
        return static_cast<uint32_t>(std::max(2 * a, r));
    // Beyond one chunk of growth the request is rounded up to whole chunks: 200 allocated, 300
    // requested and a chunk of 64 give 320.
    if (r >= a + c)
        return static_cast<uint32_t>((r + c - 1) / c * c);
    // An array that keeps growing by single chunks doubles its chunk once it holds 16 of them.
    if (r >= 16 * c)
        *chunk = static_cast<uint32_t>(c *= 2);
    // One chunk is added, after any doubling above: 1024 allocated, 1025 requested and a chunk of
    // 64 raise the chunk to 128 and give 1152.
    return static_cast<uint32_t>(a + c);
}

// The caller compares the result with oldBlock. If they differ, the old block is still allocated
// and still the caller's to copy from and free, also when 0 bytes return null.
void* ArrayReallocBytes(void* oldBlock, size_t bytes) {
    if (!bytes)
        return nullptr;
    if (oldBlock && MEMREALLOC(oldBlock, bytes, MEM_FLAG_INPLACE))
        return oldBlock;
    return MEMALLOC(bytes, 0);
}

// Copies elements between blocks that must not overlap.
static void ArrayCopyBytes(void* dest, const void* source, size_t count) {
    uintptr_t d = reinterpret_cast<uintptr_t>(dest);
    uintptr_t s = reinterpret_cast<uintptr_t>(source);
    ASSERTMSG((d + count <= s) || (s + count <= d),
              "(dest + count <= source) || (source + count <= dest)");
    MemCopy(dest, source, count);
}

CArrayBase::CArrayBase(uint32_t chunk) : m_chunk(chunk) {
    ASSERT(chunk);
}

CArrayBase::~CArrayBase() {
    MEMFREE(m_data);
}

CArrayBase::CArrayBase(CArrayBase&& other) noexcept
    : m_data(other.m_data), m_alloc(other.m_alloc), m_count(other.m_count), m_chunk(other.m_chunk) {
    // The source keeps its chunk, so it stays a usable empty array.
    other.m_data = nullptr;
    other.m_alloc = 0;
    other.m_count = 0;
}

CArrayBase& CArrayBase::operator=(CArrayBase&& other) noexcept {
    // Without this test a self-move would free the block and then lose it.
    if (this != &other) {
        MEMFREE(m_data);
        m_data = other.m_data;
        m_alloc = other.m_alloc;
        m_count = other.m_count;
        m_chunk = other.m_chunk;
        other.m_data = nullptr;
        other.m_alloc = 0;
        other.m_count = 0;
    }
    return *this;
}

void CArrayBase::SetChunk(uint32_t chunk) {
    ASSERT(chunk);
    m_chunk = chunk;
}

void CArrayBase::Release() {
    MEMFREE(m_data);
    m_data = nullptr;
    m_count = 0;
    m_alloc = 0;
}

// Moves the kept elements into a block of newAlloc elements (null for 0). Elements are
// plain bytes, so a block that cannot grow where it is goes through the heap's own move,
// which extends it where the memory after it is free and copies only when it cannot.
static void ArrayResize(void** data, uint32_t* alloc, uint32_t elemBytes, uint32_t newAlloc) {
    // Widened before multiplying, so that a large element count does not wrap in 32 bits.
    const size_t bytes = size_t{newAlloc} * elemBytes;
    if (!bytes) {
        MEMFREE(*data);
        *data = nullptr;
    } else if (!*data) {
        *data = MEMALLOC(bytes, 0);
    } else if (!MEMREALLOC(*data, bytes, MEM_FLAG_INPLACE)) {
        *data = MEMREALLOC(*data, bytes, 0);
    }
    *alloc = newAlloc;
}

void CArrayBase::AttachBytes(uint32_t elemBytes, void* block, uint32_t count) {
    // Capacity comes from the block's real size, so slack counts: 100 usable bytes hold 6 elements
    // of 16. A null block has capacity 0 and is accepted only with count 0.
    size_t usable = block ? MemSize(block) / elemBytes : 0;
    uint32_t alloc = static_cast<uint32_t>(usable < MAX_ALLOC ? usable : MAX_ALLOC);
    ASSERTMSG(alloc >= count, "m_alloc >= m_count");
    // Frees the current block before the new pointer is stored, so the block handed in must not be
    // the array's own.
    Release();
    m_data = block;
    m_alloc = alloc;
    m_count = count;
}

void CArrayBase::GrowBytes(uint32_t elemBytes, uint32_t minAlloc, uint32_t count) {
    uint32_t newAlloc = m_alloc;
    if (m_alloc < minAlloc)
        newAlloc = ArrayCalcAlloc(minAlloc, m_alloc, &m_chunk);
    // Elements beyond the new count are not worth copying.
    if (count < m_count)
        m_count = count;
    if (newAlloc != m_alloc)
        ArrayResize(&m_data, &m_alloc, elemBytes, newAlloc);
    // A count above minAlloc does not enlarge the request, so callers must pass a minAlloc that
    // covers it unless the present allocation already does.
    ASSERT(count <= m_alloc);
    if (m_count < count)
        m_count = count;
}

void CArrayBase::SetCountBytes(uint32_t elemBytes, uint32_t alloc, uint32_t count) {
    ASSERT(count <= alloc);
    // Lowering the count before the resize and raising it after keeps it within the allocation
    // throughout.
    if (count < m_count)
        m_count = count;
    if (alloc != m_alloc)
        ArrayResize(&m_data, &m_alloc, elemBytes, alloc);
    if (m_count < count)
        m_count = count;
}

void CArrayBase::AssignBytes(uint32_t elemBytes, const void* source, uint32_t n) {
    size_t bytes = size_t{n} * elemBytes;
    // The old block may move or be freed below, so the source must lie outside it.
    if (m_data && bytes) {
        uintptr_t d = reinterpret_cast<uintptr_t>(m_data);
        uintptr_t s = reinterpret_cast<uintptr_t>(source);
        // The whole allocation is tested, not just the elements in use. With n = 0 the test and
        // the copy are both skipped, so source is not read.
        ASSERTMSG((d + size_t{m_alloc} * elemBytes <= s) || (s + bytes <= d),
                  "(dest + count <= source) || (source + count <= dest)");
    }
    m_count = 0;
    GrowBytes(elemBytes, n, 0);
    if (bytes)
        ArrayCopyBytes(m_data, source, bytes);
    m_count = n;
}

void ArraySetCountWords(TArray<uint32_t>* a, uint32_t alloc, uint32_t count) {
    a->SetCount(alloc, count);
}

// Among duplicates the first is found. In {10, 20, 30}, key 20 returns the element at index 1, key
// 25 returns null with index 2, and key 40 returns null with index 3. An empty array gives index
// 0.
uint32_t* ArrayFindSorted4(TArray<uint32_t>* a, uint32_t key, uint32_t* index) {
    uint32_t* words = a->Ptr();
    uint32_t first = 0;
    uint32_t end = a->Count();
    // Halve [first, end) until one element is left; it decides whether the bound is it or
    // the one after it.
    while (end - first > 1) {
        uint32_t middle = first + (end - first) / 2;
        if (words[middle] >= key)
            end = middle;
        else
            first = middle;
    }
    if (first < end && words[first] < key)
        ++first;
    *index = first;
    return first < a->Count() && words[first] == key ? words + first : nullptr;
}

void BitArrayGrowZero(CBitArray* bits, uint32_t words) {
    uint32_t old = bits->Count();
    if (words <= old)
        return;
    // The added zero words break the nonzero-top-word rule for the moment, so the caller must set
    // a bit in the top word or trim.
    bits->Grow(words, words);
    MemZero(bits->Ptr() + old, size_t{words - old} * 4);
}

void BitArrayTrim(CBitArray* bits, uint32_t count) {
    ASSERTMSG(count <= bits->Count(), "count <= this->m_count");
    const uint32_t* words = bits->Ptr();
    while (count && !words[count - 1])
        --count;
    // A minimum of 0 changes only the count and keeps the allocation: {5, 0, 0} trims to one word,
    // and all zeros to none.
    bits->Grow(0, count);
}

void BitArraySetBits(CBitArray* bits, uint32_t first, uint32_t count, uint32_t value) {
    ASSERT(count >= 1 && count <= 32);
    // The 32-bit case is tested first because shifting a 32-bit value by 32 is undefined.
    ASSERTMSG((count == 8 * sizeof(value)) || !(value >> count),
              "(count == 8 * sizeof(value)) || !(value >> count)");
    uint32_t lastWord = (first + count - 1) / 32;
    BitArrayGrowZero(bits, lastWord + 1);
    uint32_t* words = bits->Ptr();
    uint32_t word = first / 32;
    uint32_t shift = first % 32;
    // The field as a 64-bit span over the word and the one after it.
    uint64_t mask = ((uint64_t{1} << count) - 1) << shift;
    uint64_t field = uint64_t{value} << shift;
    words[word] = (words[word] & ~static_cast<uint32_t>(mask)) | static_cast<uint32_t>(field);
    if (word != lastWord) {
        words[lastWord] = (words[lastWord] & ~static_cast<uint32_t>(mask >> 32)) |
                          static_cast<uint32_t>(field >> 32);
    }
    // Only a write to the top word can leave it zero; a field further down needs no trim.
    if (lastWord == bits->Count() - 1)
        BitArrayTrim(bits, bits->Count());
}

void BitArraySetBytes(CBitArray* bits, const void* bytes, uint32_t n) {
    // Rounds up to whole words: 5 bytes need 2. Bytes of the last word beyond n keep their old
    // value.
    BitArrayGrowZero(bits, n / 4 + (n % 4 != 0));
    ASSERTMSG(bits->Bytes() >= n, "Bytes() >= bytes");
    auto source = static_cast<const uint8_t*>(bytes);
    uint32_t* words = bits->Ptr();
    for (uint32_t k = 0; k < n; ++k) {
        uint32_t shift = 8 * (k % 4);
        words[k / 4] = (words[k / 4] & ~(uint32_t{0xFF} << shift)) | (uint32_t{source[k]} << shift);
    }
    BitArrayTrim(bits, bits->Count());
}

void BitArrayOr(CBitArray* bits, const CBitArray* other) {
    uint32_t n = other->Count();
    BitArrayGrowZero(bits, n);
    uint32_t* words = bits->Ptr();
    const uint32_t* others = other->Ptr();
    while (n) {
        --n;
        words[n] |= others[n];
    }
    BitArrayTrim(bits, bits->Count());
}

// First qualifying bit from word on; invert selects clear bits.
static int32_t BitArrayFind(const CBitArray* bits, uint32_t word, uint32_t firstWordMask,
                            uint32_t invert) {
    const uint32_t* words = bits->Ptr();
    for (uint32_t i = word; i < bits->Count(); ++i) {
        // Flipping every bit turns a search for clear bits into one for set bits.
        uint32_t v = words[i] ^ invert;
        // The mask limits the starting word only, so a search can resume inside it: with 0xF0 in
        // word 0, a mask of ~0x1F skips bit 4 and finds bit 5.
        if (i == word)
            v &= firstWordMask;
        if (v)
            return static_cast<int32_t>(32 * i + MathLowBitPos(v));
    }
    return -1;
}

int32_t BitArrayFindSet(const CBitArray* bits, uint32_t word, uint32_t firstWordMask) {
    return BitArrayFind(bits, word, firstWordMask, 0);
}

int32_t BitArrayFindClear(const CBitArray* bits, uint32_t word, uint32_t firstWordMask) {
    // Bits past the stored words are not considered, so a single word of all ones gives -1, not
    // 32.
    return BitArrayFind(bits, word, firstWordMask, ~uint32_t{0});
}

void ArrayTiledInit(ArrayTiled* grid, uint32_t tilesPerRow, uint32_t tileRows) {
    uint64_t tiles = uint64_t{tilesPerRow} * tileRows;
    ASSERT(tiles && tiles <= 0xFFFFFFFFu);
    // The grid must be empty, because the pointers to earlier tiles would be overwritten.
    ASSERT(!grid->tiles.Count());
    grid->tilesPerRow = tilesPerRow;
    grid->tiles.SetCount(static_cast<uint32_t>(tiles), static_cast<uint32_t>(tiles));
    for (uint32_t*& tile : grid->tiles)
        tile = static_cast<uint32_t*>(
            MEMALLOC(ARRAY_TILE_SIZE * ARRAY_TILE_SIZE * sizeof(uint32_t), MEM_FLAG_ZERO));
}

void ArrayTiledDestroy(ArrayTiled* grid) {
    // Tiles go first, since Release frees only the table that points to them.
    for (uint32_t* tile : grid->tiles)
        MEMFREE(tile);
    grid->tiles.Release();
    grid->tilesPerRow = 0;
}

void ArrayTiledRowSeek(ArrayTiledCursor* cursor, uint32_t x, uint32_t y) {
    const ArrayTiled* grid = cursor->grid;
    ASSERT(grid->tiles.Count());
    // With 4 tiles per row, (40, 70) lies in tile 1 + 2 * 4 = 9, at cell 6 * 32 + 8 = 200 of that
    // tile. An endColumn of 50 makes the run 10 cells, ending at cell 209.
    uint64_t index = x / ARRAY_TILE_SIZE + uint64_t{y / ARRAY_TILE_SIZE} * grid->tilesPerRow;
    if (index >= grid->tiles.Count()) {
        x = 0;
        y = 0;
        index = 0;
    }
    cursor->x = x;
    cursor->y = y;
    cursor->tile = grid->tiles.Ptr() + index;
    uint32_t column = x % ARRAY_TILE_SIZE;
    // The run never leaves the tile's row, whatever the end column.
    cursor->run = std::min(cursor->endColumn - x, ARRAY_TILE_SIZE - column);
    cursor->cell = *cursor->tile + (y % ARRAY_TILE_SIZE) * ARRAY_TILE_SIZE + column;
    // The run is empty when x equals endColumn, and there is then no last cell to point to.
    cursor->runLast = cursor->run ? cursor->cell + cursor->run - 1 : nullptr;
}
