// Arrays of the char context kept sorted by an unsigned key: lower-bound search, insertion
// at a position and removal that moves the tail down by one; arrays indexed by id grow;
// bits of bit arrays read as clear beyond the stored words.
#pragma once

#include "Base/Rtl/Array.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

// The first index whose key is not below key.
template <class T, class Key>
uint32_t ChCliLowerBound(const TArray<T>& array, uint32_t key, Key keyOf) {
    const T* at = std::lower_bound(array.begin(), array.end(), key,
                                   [&](const T& element, uint32_t k) { return keyOf(element) < k; });
    return static_cast<uint32_t>(at - array.begin());
}

// The element with key, or null.
template <class T, class Key>
T* ChCliFindSorted(TArray<T>& array, uint32_t key, Key keyOf) {
    uint32_t index = ChCliLowerBound(array, key, keyOf);
    return index < array.Count() && keyOf(array[index]) == key ? &array[index] : nullptr;
}

// Grows a record array indexed by id to hold index, zeroing the new records.
template <class T>
T& ChCliGrowTo(TArray<T>& array, uint32_t index) {
    const uint32_t count = array.Count();
    if (index >= count) {
        array.Grow(index + 1, index + 1);
        std::memset(static_cast<void*>(array.Ptr() + count), 0, (index + 1 - count) * sizeof(T));
    }
    return array[index];
}

template <class T>
T* ChCliInsertAt(TArray<T>& array, uint32_t index, const T& value) {
    array.Append(value);
    T* p = array.Ptr();
    std::copy_backward(p + index, p + array.Count() - 1, p + array.Count());
    p[index] = value;
    return p + index;
}

template <class T>
void ChCliRemoveAt(TArray<T>& array, uint32_t index) {
    T* p = array.Ptr();
    std::copy(p + index + 1, p + array.Count(), p + index);
    array.SetCount(array.Alloc(), array.Count() - 1);
}

// Bit of a bit array; false beyond its words.
inline bool ChCliBitIsSet(const CBitArray& bits, uint32_t bit) {
    return bit / 32 < bits.Count() && (bits[bit / 32] >> (bit % 32) & 1);
}
