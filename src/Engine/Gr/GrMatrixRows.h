// The 3 x 4 row product at the heart of every matrix operation, inline so the transform
// stacks' product (run for every placed object) costs no call. Written with the compiler's
// vector types rather than an intrinsics header, to keep this header cheap to include.
#pragma once

#include <cstdint>

namespace IGrMatrix {

typedef float Vec4 __attribute__((vector_size(16)));
// A row in memory: four floats, aligned only as floats. Accessed as floats (not as bytes), so
// the compiler knows the stores leave the stacks' indices alone and keeps them in registers.
typedef float Row4 __attribute__((vector_size(16), aligned(4)));

[[gnu::always_inline]] inline Vec4 LoadRow(const float* row) {
    return *reinterpret_cast<const Row4*>(row);
}

// out = A x B for rows given one by one; B's implied fourth row is (0, 0, 0, 1). Each element
// is (a0 b0 + a1 b1) + a2 b2, then the translation adds a3: the vector form keeps that order,
// and adds -0 to the first three columns, which leaves every value (and the sign of a zero)
// as it is, so the result has the same bits as the scalar sums. out may be one of the inputs.
[[gnu::always_inline]] inline void MultiplyRows(float out[3][4], const float* a0, const float* a1, const float* a2,
                                                const float* b0, const float* b1, const float* b2) {
    const Vec4 rb0 = LoadRow(b0), rb1 = LoadRow(b1), rb2 = LoadRow(b2);
    typedef int Int4 __attribute__((vector_size(16)));
    auto row = [&](const float* a) {
        const Vec4 ra = LoadRow(a);
        Vec4 sum = rb0 * __builtin_shufflevector(ra, ra, 0, 0, 0, 0) + rb1 * __builtin_shufflevector(ra, ra, 1, 1, 1, 1);
        sum = sum + rb2 * __builtin_shufflevector(ra, ra, 2, 2, 2, 2);
        // (-0, -0, -0, a3): the sign bits of the first three lanes set, the last lane kept.
        const Int4 keepLast = {0, 0, 0, -1}, signs = {INT32_MIN, INT32_MIN, INT32_MIN, 0};
        const Vec4 translation = reinterpret_cast<Vec4>((reinterpret_cast<Int4>(ra) & keepLast) | signs);
        return sum + translation;
    };
    const Vec4 r0 = row(a0), r1 = row(a1), r2 = row(a2);
    // Stored once every input is read, in case out is one of them.
    *reinterpret_cast<Row4*>(out[0]) = r0;
    *reinterpret_cast<Row4*>(out[1]) = r1;
    *reinterpret_cast<Row4*>(out[2]) = r2;
}

// MultiplyRows, then each row's translation becomes ((r0 v0 + r1 v1) + r2 v2) + r3 (the
// post-translation by v), before anything is stored. out must not be one of the inputs.
[[gnu::always_inline]] inline void MultiplyRowsTranslate(float out[3][4], const float* a0, const float* a1,
                                                         const float* a2, const float* b0, const float* b1,
                                                         const float* b2, const float v[3]) {
    float rows[3][4];
    MultiplyRows(rows, a0, a1, a2, b0, b1, b2);
    for (int r = 0; r < 3; ++r)
        rows[r][3] = rows[r][0] * v[0] + rows[r][1] * v[1] + rows[r][2] * v[2] + rows[r][3];
    *reinterpret_cast<Row4*>(out[0]) = LoadRow(rows[0]);
    *reinterpret_cast<Row4*>(out[1]) = LoadRow(rows[1]);
    *reinterpret_cast<Row4*>(out[2]) = LoadRow(rows[2]);
}

}  // namespace IGrMatrix
