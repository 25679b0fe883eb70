/*
 * Every operation walks the chain from its first row, so cost grows with the row number, and
 * growing the words of a row can invalidate pointers handed out earlier.
 */
#include "Engine/Services/BitArray2d.h"

#include "Base/Os/Assert.h"

uint32_t* BitArray2dGetRow(CBitArray2d* array, uint32_t row) {
    for (; row && array; --row)
        array = array->next.get();
    ASSERTMSG(array, "array");
    return array->words.data();
}

void BitArray2dEnsureRows(CBitArray2d* array, uint32_t rows) {
    size_t width = array->words.size();
    for (CBitArray2d* row = array; rows > 1; --rows, row = row->next.get())
        if (!row->next) {
            row->next = std::make_unique<CBitArray2d>();
            row->next->words.assign(width, 0);
        }
}

void BitArray2dEnsureWord(CBitArray2d* array, uint32_t index) {
    for (CBitArray2d* row = array; row; row = row->next.get())
        if (row->words.size() < index + 1u) {
            // Capacity rounds up to a multiple of 64 words: index 64 needs 65, so 128 are
            // reserved.
            if (row->words.capacity() < index + 1u)
                row->words.reserve((index + 1u + 63u) / 64u * 64u);
            row->words.resize(index + 1u, 0);
        }
}
