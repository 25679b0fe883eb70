/*
 * Keeps the score history in the client context's score table, as one row of three-value slices
 * per column. The server's batches come in through ChCliScoreReplace, which rebuilds every row,
 * and ChCliScoreAppendSlice, which adds the next slice to the columns of its mask. Both finish
 * their checks before they touch the table, so a refused batch changes nothing. Readers walk the
 * filled columns with CharCliScoreEnum and then copy one value per slice with CharCliScoreGet.
 */
#include "Char/Cli/ChCliScore.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/ChCliContext.h"

#include <bit>
#include <new>

namespace {

CharScoreTable& Table() {
    return ChCliContextGet()->scoreTable;
}

// The column, the column array extended to hold it with empty columns.
TArray<CharScoreSlice>& Column(CharScoreTable& table, uint32_t column) {
    // Columns are indexed by mask bit, so a mask with only bit 5 on an empty table makes columns 0
    // to 5 and leaves 0 to 4 empty. Growing the array may move the rows, so callers take the
    // reference again for each bit.
    while (table.columns.Count() <= column)
        new (table.columns.AllocTail(1)) TArray<CharScoreSlice>{};
    return table.columns[column];
}

void ClearColumns(CharScoreTable& table) {
    // Each column owns its row, so the rows are destroyed before the array that holds them is
    // released.
    ArrayDestroyElements16(table.columns.Ptr(), table.columns.Count());
    table.columns.Release();
}

// Every value of a batch fills a slice of a column of its mask.
bool ValuesMatch(const char* op, uint32_t mask, uint64_t slices, uint32_t valueCount) {
    // The product is taken in 64 bits so that a large slice count cannot wrap into a match. Mask
    // 0x5 with 4 slices needs 2 x 3 x 4 = 24 values.
    if (uint64_t{static_cast<uint32_t>(std::popcount(mask))} * CHAR_SCORE_SLICE_VALUES * slices == valueCount)
        return true;
    LogMsgAnsi(LOG_TYPE_ERROR, "%s (%u values, mask 0x%x): scoreDataCurr == scoreData + scoreCount", op, valueCount,
               mask);
    return false;
}

// A history that would hold more slices than the table keeps.
bool SlicesAllowed(const char* op, uint64_t slices) {
    if (slices <= CHAR_SCORE_SLICES_MAX)
        return true;
    LogMsgAnsi(LOG_TYPE_ERROR, "%s (%llu slices): more than %u slices", op, static_cast<unsigned long long>(slices),
               CHAR_SCORE_SLICES_MAX);
    return false;
}

}  // namespace

bool ChCliScoreReplace(uint32_t sliceCount, uint32_t mask, uint32_t valueCount, const uint32_t* values) {
    if (!SlicesAllowed("ChCliScoreReplace", sliceCount))
        return false;
    if (!ValuesMatch("ChCliScoreReplace", mask, sliceCount, valueCount))
        return false;
    CharScoreTable& table = Table();
    ClearColumns(table);
    const uint32_t* v = values;
    // bits & (bits - 1) drops the lowest set bit, so the values are read from the lowest column
    // up, all slices of one column in a row. For mask 0x5, column 0 comes first, then column 2.
    for (uint32_t bits = mask; bits; bits &= bits - 1) {
        TArray<CharScoreSlice>& column = Column(table, static_cast<uint32_t>(std::countr_zero(bits)));
        // The cast needs CharScoreSlice to be exactly three consecutive 32-bit words.
        column.Assign(reinterpret_cast<const CharScoreSlice*>(v), sliceCount);
        v += CHAR_SCORE_SLICE_VALUES * sliceCount;
    }
    table.m_timeSliceCount = sliceCount;
    return true;
}

bool ChCliScoreAppendSlice(uint32_t slice, uint32_t mask, uint32_t valueCount, const uint32_t* values) {
    CharScoreTable& table = Table();
    if (!ValuesMatch("ChCliScoreAppendSlice", mask, 1, valueCount))
        return false;
    // Widened before adding 1, so a slice of 0xFFFFFFFF is refused instead of wrapping to 0.
    if (!SlicesAllowed("ChCliScoreAppendSlice", uint64_t{slice} + 1))
        return false;
    if (slice != table.m_timeSliceCount) {
        LogMsgAnsi(LOG_TYPE_ERROR, "ChCliScoreAppendSlice (slice %u of %u): timeSlice == m_timeSliceCount", slice,
                   table.m_timeSliceCount);
        return false;
    }
    const uint32_t* v = values;
    for (uint32_t bits = mask; bits; bits &= bits - 1) {
        TArray<CharScoreSlice>& column = Column(table, static_cast<uint32_t>(std::countr_zero(bits)));
        // A column missing from earlier batches has no values for those slices.
        while (column.Count() < slice)
            column.Append({});
        column.Append({{v[0], v[1], v[2]}});
        v += CHAR_SCORE_SLICE_VALUES;
    }
    // Counts once per batch, whatever the mask; columns outside it stay shorter than the count.
    ++table.m_timeSliceCount;
    return true;
}

uint32_t CharCliScoreGetSliceCount() {
    return Table().m_timeSliceCount;
}

uint32_t CharCliScoreEnum(uint32_t* position) {
    const CharScoreTable& table = Table();
    // Empty columns are skipped. With rows in columns 0 and 2, calls starting at position 0 return
    // 0 (position 1), 2 (position 3), then 0 with the position still 3.
    for (uint32_t c = *position; c < table.columns.Count(); ++c) {
        if (table.columns[c].Count()) {
            *position = c + 1;
            return c;
        }
    }
    return 0;  // the position stays, which tells the end from column 0
}

void CharCliScoreGet(uint32_t column, uint32_t valueIndex, TArray<uint32_t>* out) {
    const CharScoreTable& table = Table();
    ASSERTMSG(column < table.columns.Count(), "column < m_columns.Count()");
    ASSERTMSG(valueIndex < CHAR_SCORE_SLICE_VALUES, "valueIndex < 3");
    for (const CharScoreSlice& slice : table.columns[column])
        out->Append(slice.value[valueIndex]);
}
