// A two-dimensional growable bit array: a chain of rows, each a growable array of 32-bit words.
// Rows grow to the first row's width; words grow in every row at once.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct CBitArray2d {
    std::vector<uint32_t> words;  // growth 64
    std::unique_ptr<CBitArray2d> next;
};

// The row's words; fatal "array" when the row does not exist.
uint32_t* BitArray2dGetRow(CBitArray2d* array, uint32_t row);
// Appends zero rows as wide as the first until there are `rows` rows.
void BitArray2dEnsureRows(CBitArray2d* array, uint32_t rows);
// Widens every row to hold word `index`, the new words zero.
void BitArray2dEnsureWord(CBitArray2d* array, uint32_t index);
