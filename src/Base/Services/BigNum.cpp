#include "Base/Services/BigNum.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>

#include "Base/Crypt/SecretBuf.h"
#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Base/Rtl/RtlMath.h"

static_assert(std::endian::native == std::endian::little, "byte form is the words' memory image");

using Val = uint32_t;

struct IBigNum {
    static TArray<Val>& Words(CBigNum* n) { return n->m_words; }
    static const TArray<Val>& Words(const CBigNum& n) { return n.m_words; }
};

namespace {

uint32_t TrimCount(const Val* w, uint32_t n) {
    while (n && !w[n - 1])
        --n;
    return n;
}

// Both operands without top zero words.
int32_t CompareWords(const Val* a, uint32_t na, const Val* b, uint32_t nb) {
    if (na != nb)
        return na > nb ? 1 : -1;
    for (uint32_t i = na; i-- > 0;) {
        if (a[i] != b[i])
            return a[i] > b[i] ? 1 : -1;
    }
    return 0;
}

// out[0..na] = a << s; out may be a.
void ShlWords(Val* out, const Val* a, uint32_t na, uint32_t s) {
    if (!na) {
        out[0] = 0;
        return;
    }
    if (!s) {
        memmove(out, a, na * sizeof(Val));
        out[na] = 0;
        return;
    }
    out[na] = a[na - 1] >> (32 - s);
    for (uint32_t i = na - 1; i > 0; --i)
        out[i] = (a[i] << s) | (a[i - 1] >> (32 - s));
    out[0] = a[0] << s;
}

// out[0..na-1] = a >> s; out may be a.
void ShrWords(Val* out, const Val* a, uint32_t na, uint32_t s) {
    if (!na)
        return;
    if (!s) {
        memmove(out, a, na * sizeof(Val));
        return;
    }
    for (uint32_t i = 0; i + 1 < na; ++i)
        out[i] = (a[i] >> s) | (a[i + 1] << (32 - s));
    out[na - 1] = a[na - 1] >> s;
}

// A column sum of 64-bit products: up to 96 bits.
struct Column {
    uint64_t lo = 0;
    uint32_t hi = 0;
    void Add(uint64_t p) {
        lo += p;
        hi += lo < p;
    }
    Val Next() {
        const Val word = Val(lo);
        lo = (lo >> 32) | (uint64_t{hi} << 32);
        hi = 0;
        return word;
    }
};

// out[0..na+nb-1] = a * b, column by column; out must not overlap a or b.
void MulWords(Val* out, const Val* a, uint32_t na, const Val* b, uint32_t nb) {
    const uint32_t n = na + nb;
    if (!na || !nb) {
        memset(out, 0, n * sizeof(Val));
        return;
    }
    Column acc;
    for (uint32_t k = 0; k + 1 < n; ++k) {
        const uint32_t iFirst = k >= nb ? k - nb + 1 : 0;
        const uint32_t iLast = std::min(k, na - 1);
        for (uint32_t i = iFirst; i <= iLast; ++i)
            acc.Add(uint64_t{a[i]} * b[k - i]);
        out[k] = acc.Next();
    }
    out[n - 1] = acc.Next();
}

// out[0..2na-1] = a * a; each cross product is counted twice.
void SquareWords(Val* out, const Val* a, uint32_t na) {
    const uint32_t n = 2 * na;
    if (!na)
        return;
    Column acc;
    for (uint32_t k = 0; k + 1 < n; ++k) {
        const uint32_t iFirst = k >= na ? k - na + 1 : 0;
        for (uint32_t i = iFirst; 2 * i < k; ++i) {
            const uint64_t p = uint64_t{a[i]} * a[k - i];
            acc.Add(p);
            acc.Add(p);
        }
        if (!(k & 1))
            acc.Add(uint64_t{a[k / 2]} * a[k / 2]);
        out[k] = acc.Next();
    }
    out[n - 1] = acc.Next();
}

// window[0..nb] >= b[0..nb-1]
bool WindowAtLeast(const Val* window, const Val* b, uint32_t nb) {
    if (window[nb])
        return true;
    for (uint32_t i = nb; i-- > 0;) {
        if (window[i] != b[i])
            return window[i] > b[i];
    }
    return true;
}

// Long division of r[0..rn-2] (r[rn-1] is a zero slack word) by b[0..nb-1],
// whose top word must be non-zero and should have its top bit set, or the
// correction steps run long. Leaves the remainder in r[0..nb-1] with zeros
// above it and, when q is given, the quotient in q[0..rn-nb-1].
void DivCore(Val* r, uint32_t rn, const Val* b, uint32_t nb, Val* q) {
    if (rn <= nb)
        return;
    const uint64_t t = uint64_t{b[nb - 1]} + 1;
    for (uint32_t j = rn - nb; j-- > 0;) {
        Val* w = r + j;
        const uint64_t high = w[nb];
        ASSERTMSG(high < t, "high < t");
        // Dividing by top + 1 can only underestimate the digit; the loop below corrects it.
        uint64_t digit = ((high << 32) | w[nb - 1]) / t;
        if (digit) {
            uint64_t carry = 0;
            uint32_t borrow = 0;
            for (uint32_t i = 0; i < nb; ++i) {
                const uint64_t p = digit * b[i] + carry;
                carry = p >> 32;
                const uint64_t d = uint64_t{w[i]} - Val(p) - borrow;
                w[i] = Val(d);
                borrow = Val(d >> 63);
            }
            const uint64_t d = uint64_t{w[nb]} - carry - borrow;
            ASSERTMSG(!(d >> 63), "!carry");
            w[nb] = Val(d);
        }
        while (WindowAtLeast(w, b, nb)) {
            uint32_t borrow = 0;
            for (uint32_t i = 0; i < nb; ++i) {
                const uint64_t d = uint64_t{w[i]} - b[i] - borrow;
                w[i] = Val(d);
                borrow = Val(d >> 63);
            }
            ASSERTMSG(w[nb] >= borrow, "!borrow");
            w[nb] -= borrow;
            ++digit;
        }
        if (q)
            q[j] = Val(digit);
    }
}

// work[0..wn-1] mod b (nb words, normalised); work needs one word of room
// above wn. The remainder is left in work[0..nb-1].
void ReduceWords(Val* work, uint32_t wn, const Val* b, uint32_t nb) {
    const uint32_t m = TrimCount(work, wn);
    if (m < nb) {
        memset(work + m, 0, (nb - m) * sizeof(Val));
        return;
    }
    work[m] = 0;
    DivCore(work, m + 1, b, nb, nullptr);
}

// Stack words for temporaries; very long numbers fall back to the heap.
// Wiped on release since they hold secret exponents and shared values.
template <class Word>
class CScratchOf {
public:
    explicit CScratchOf(uint32_t words) : m_words(words) {
        m_data = words <= kInline ? m_inline : static_cast<Word*>(MEMALLOC(size_t{words} * sizeof(Word), 0));
    }
    ~CScratchOf() {
        SecretWipe(m_data, size_t{m_words} * sizeof(Word));
        if (m_data != m_inline)
            MEMFREE(m_data);
    }
    CScratchOf(const CScratchOf&) = delete;
    CScratchOf& operator=(const CScratchOf&) = delete;
    Word* Get() { return m_data; }

private:
    static constexpr uint32_t kInline = 2048 / sizeof(Word);
    Word m_inline[kInline];
    Word* m_data;
    uint32_t m_words;
};
using CScratch = CScratchOf<Val>;

//============================================================================
// Montgomery arithmetic on 64-bit limbs, for odd moduli
//============================================================================

using Limb = uint64_t;
using Wide = unsigned __int128;

// -m^-1 mod 2^64 of an odd m, by Newton's iteration (each step doubles the good bits).
Limb NegInverse(Limb m) {
    Limb x = m;  // right to 3 bits for odd m
    for (int i = 0; i < 5; ++i)
        x *= 2 - m * x;
    return 0 - x;
}

// A column sum of 64 x 64-bit products: three limbs hold 2^64 of them.
struct ColumnSum {
    Limb low = 0, mid = 0, high = 0;

    [[gnu::always_inline]] void Add(Limb a, Limb b) {
        const Wide p = Wide{a} * b;
        const Wide s = ((Wide{mid} << 64) | low) + p;
        high += s < p;
        low = Limb(s);
        mid = Limb(s >> 64);
    }
    // Drops the low limb (done with), moving the rest down.
    [[gnu::always_inline]] void Shift() {
        low = mid;
        mid = high;
        high = 0;
    }
};

// r = a b / 2^(64n) mod m, all below m; t has 2n + 1 limbs; r may be a or b.
// Column by column: a column's terms of the product and of the reduction (q m, with q
// chosen so that the low columns come out 0) are summed together into three limbs, so
// no carry runs along a row and the next product never waits for the last one's carry.
template <class Count>
[[gnu::always_inline]] inline void MontColumns(Limb* r, const Limb* a, const Limb* b, const Limb* m, Limb mInv,
                                               Count n, Limb* t) {
    Limb* q = t;        // the reduction's multiples of m, one per low column
    Limb* sum = t + n;  // the high columns: n + 1 limbs
    ColumnSum c;
    for (uint32_t i = 0; i < n; ++i) {
        for (uint32_t j = 0; j < i; ++j) {
            c.Add(a[j], b[i - j]);
            c.Add(q[j], m[i - j]);
        }
        c.Add(a[i], b[0]);
        q[i] = c.low * mInv;
        c.Add(q[i], m[0]);
        c.Shift();
    }
    for (uint32_t i = n; i < 2 * n; ++i) {
        for (uint32_t j = i - n + 1; j < n; ++j) {
            c.Add(a[j], b[i - j]);
            c.Add(q[j], m[i - j]);
        }
        sum[i - n] = c.low;
        c.Shift();
    }
    sum[n] = c.low;
    // sum < 2m: one subtraction at most.
    bool subtract = sum[n] != 0;
    if (!subtract) {
        subtract = true;  // sum == m also subtracts
        for (uint32_t j = n; j-- > 0;) {
            if (sum[j] != m[j]) {
                subtract = sum[j] > m[j];
                break;
            }
        }
    }
    if (subtract) {
        Limb borrow = 0;
        for (uint32_t j = 0; j < n; ++j) {
            const Wide d = Wide{sum[j]} - m[j] - borrow;
            r[j] = Limb(d);
            borrow = Limb(d >> 64) & 1;
        }
    } else {
        memcpy(r, sum, size_t{n} * sizeof(Limb));
    }
}

void MontMul(Limb* r, const Limb* a, const Limb* b, const Limb* m, Limb mInv, uint32_t n, Limb* t) {
    MontColumns(r, a, b, m, mInv, n, t);
}

// The key agreement's 512-bit numbers and 1024-bit ones, with the count known.
template <uint32_t N>
void MontMulFixed(Limb* r, const Limb* a, const Limb* b, const Limb* m, Limb mInv, uint32_t, Limb* t) {
    MontColumns(r, a, b, m, mInv, std::integral_constant<uint32_t, N>{}, t);
}

using MontMulFn = void (*)(Limb* r, const Limb* a, const Limb* b, const Limb* m, Limb mInv, uint32_t n, Limb* t);

MontMulFn MontMulFor(uint32_t n) {
    return n == 8 ? MontMulFixed<8> : n == 16 ? MontMulFixed<16> : MontMul;
}

void SetWords(CBigNum* x, const Val* w, uint32_t n) {
    n = TrimCount(w, n);
    TArray<Val>& words = IBigNum::Words(x);
    words.Grow(n, 0);
    words.Grow(n, n);
    if (n)
        memcpy(words.Ptr(), w, n * sizeof(Val));
}

void AssertTrimmed(const CBigNum& a, const char* text) {
    const uint32_t count = a.Count();
    ASSERTMSG(!count || a.Words()[count - 1], text);
}

}  // namespace

CBigNum::CBigNum(uint32_t w) {
    BigNumSetWord(this, w);
}

CBigNum::CBigNum(uint32_t bytes, const void* data) {
    BigNumSetBytes(this, bytes, data);
}

CBigNum::~CBigNum() {
    SecretWipe(m_words.Ptr(), size_t{m_words.Alloc()} * sizeof(Val));
}

void BigNumSetWord(CBigNum* instance, uint32_t w) {
    SetWords(instance, &w, 1);
}

void BigNumSetBytes(CBigNum* instance, uint32_t bytes, const void* data) {
    ASSERTMSG(data || !bytes, "data || !bytes");
    // Checked before rounding up: a count near 4 GiB would wrap to nothing.
    ASSERTMSG(bytes <= BIGNUM_MAX_BYTES, "bytes <= BIGNUM_MAX_BYTES");
    TArray<Val>& words = IBigNum::Words(instance);
    const uint32_t count = (bytes + 3) / 4;
    words.Grow(count, 0);
    words.Grow(count, count);
    if (count) {
        words.Ptr()[count - 1] = 0;
        memcpy(words.Ptr(), data, bytes);
    }
    BigNumTrim(instance, count);
}

const void* BigNumGetBytes(const CBigNum& instance, uint32_t* bytes) {
    *bytes = 4 * instance.Count();
    return instance.Words();
}

void BigNumCopy(CBigNum* instance, const CBigNum& a) {
    if (instance != &a)
        SetWords(instance, a.Words(), a.Count());
}

int32_t BigNumCompare(const CBigNum& instance, const CBigNum& a) {
    AssertTrimmed(instance, "!thisCount || (*this)[thisCount - 1]");
    AssertTrimmed(a, "!aCount || a[aCount - 1]");
    return CompareWords(instance.Words(), instance.Count(), a.Words(), a.Count());
}

void BigNumShiftLeft(CBigNum* instance, const CBigNum& a, uint32_t b) {
    ASSERTMSG(b < 8 * sizeof(Val), "b < 8 * sizeof(Val)");
    const uint32_t n = a.Count();
    TArray<Val>& words = IBigNum::Words(instance);
    // Growing keeps the current words, so a may be this number.
    words.Grow(n + 1, std::max(words.Count(), n + 1));
    ShlWords(words.Ptr(), a.Words(), n, b);
    BigNumTrim(instance, n + 1);
}

void BigNumShiftRight(CBigNum* instance, const CBigNum& a, uint32_t b) {
    ASSERTMSG(b < 8 * sizeof(Val), "b < 8 * sizeof(Val)");
    const uint32_t n = a.Count();
    TArray<Val>& words = IBigNum::Words(instance);
    words.Grow(n, std::max(words.Count(), n));
    ShrWords(words.Ptr(), a.Words(), n, b);
    BigNumTrim(instance, n);
}

void BigNumMul(CBigNum* instance, const CBigNum& a, const CBigNum& b) {
    const uint32_t n = a.Count() + b.Count();
    CScratch scratch(n);
    MulWords(scratch.Get(), a.Words(), a.Count(), b.Words(), b.Count());
    SetWords(instance, scratch.Get(), n);
}

void BigNumSquare(CBigNum* instance, const CBigNum& a) {
    const uint32_t n = 2 * a.Count();
    CScratch scratch(n);
    SquareWords(scratch.Get(), a.Words(), a.Count());
    SetWords(instance, scratch.Get(), n);
}

void BigNumDivMod(const CBigNum& a, const CBigNum& b, CBigNum* remainder, CBigNum* quotient) {
    const uint32_t nb = b.Count();
    ASSERTMSG(nb && b.Words()[nb - 1], "b.Count() && b[b.Count() - 1]");
    ASSERTMSG(quotient != remainder, "instance != remainder");
    ASSERT(remainder);
    if (BigNumCompare(b, a) > 0) {
        BigNumCopy(remainder, a);
        if (quotient)
            BigNumSetWord(quotient, 0);
        return;
    }

    // Normalise so the divisor's top bit is set and the digit estimates stay close.
    const uint32_t na = a.Count();
    const uint32_t s = 31 - MathHighBitPos(b.Words()[nb - 1]);
    CScratch scratch((na + 2) + (nb + 1) + (na + 1));
    Val* r = scratch.Get();
    Val* bn = r + na + 2;
    Val* q = bn + nb + 1;
    ShlWords(r, a.Words(), na, s);
    const uint32_t m = TrimCount(r, na + 1);
    r[m] = 0;
    ShlWords(bn, b.Words(), nb, s);
    DivCore(r, m + 1, bn, nb, q);
    ShrWords(r, r, nb, s);

    if (quotient)
        SetWords(quotient, q, m + 1 - nb);
    SetWords(remainder, r, nb);
}

void BigNumMod(CBigNum* instance, const CBigNum& a, const CBigNum& b) {
    const uint32_t nb = b.Count();
    ASSERTMSG(nb && b.Words()[nb - 1], "b.Count() && b[b.Count() - 1]");
    ASSERTMSG(MathHighBitPos(b.Words()[nb - 1]) == 8 * sizeof(Val) - 1,
              "MathHighBitPos(b[b.Count() - 1]) == 8 * sizeof(Val) - 1");
    const uint32_t na = a.Count();
    CScratch scratch(std::max(na, nb) + 1);
    Val* r = scratch.Get();
    memcpy(r, a.Words(), na * sizeof(Val));
    ReduceWords(r, na, b.Words(), nb);
    SetWords(instance, r, nb);
}

namespace {

// x mod modulus into out[0..n-1], for x in work[0..wn-1]; work needs wn + 2 words.
// Runs on the modulus scaled by 2^s so that its top bit is set (mod[0..n-1]).
void ReduceScaled(Val* work, uint32_t wn, const Val* mod, uint32_t n, uint32_t s, Val* out) {
    ShlWords(work, work, wn, s);
    ReduceWords(work, wn + 1, mod, n);
    ShrWords(out, work, n, s);
}

// Index of the highest set bit + 1 of the exponent (0 for 0).
uint32_t BitLength(const Val* e, uint32_t n) {
    n = TrimCount(e, n);
    return n ? 32 * (n - 1) + static_cast<uint32_t>(std::bit_width(e[n - 1])) : 0;
}

inline uint32_t Bit(const Val* e, uint32_t i) {
    return (e[i / 32] >> (i % 32)) & 1;
}

// base ^ exponent mod an odd modulus: Montgomery products on 64-bit limbs and a
// sliding window over the exponent's bits.
void PowModOdd(CBigNum* instance, const CBigNum& base, const CBigNum& exponent, const CBigNum& modulus) {
    const uint32_t n = modulus.Count();
    const uint32_t nB = base.Count();
    const uint32_t limbs = (n + 1) / 2;
    const uint32_t ebits = BitLength(exponent.Words(), exponent.Count());
    const uint32_t window = ebits > 671 ? 6 : ebits > 239 ? 5 : ebits > 79 ? 4 : ebits > 23 ? 3 : 1;
    const uint32_t tableCount = 1u << (window - 1);  // odd powers base^1, base^3, ...

    // 32-bit words: the scaled modulus and a division work area for R^2 and the base.
    const uint32_t s = 31 - MathHighBitPos(modulus.Words()[n - 1]);
    const uint32_t workWords = std::max(nB, 4 * limbs + 1) + 2;
    CScratch words((n + 1) + n + workWords);
    Val* mod = words.Get();
    Val* reduced = mod + n + 1;
    Val* work = reduced + n;
    ShlWords(mod, modulus.Words(), n, s);  // n + 1 words, the top one 0

    // 64-bit limbs: modulus, R^2 mod m, scratch product, accumulator, base powers.
    CScratchOf<Limb> limbWords(limbs * (6 + tableCount) + 1);
    Limb* m = limbWords.Get();
    Limb* r2 = m + limbs;
    Limb* acc = r2 + limbs;
    Limb* tmp = acc + limbs;
    Limb* t = tmp + limbs;  // 2 limbs + 1
    Limb* table = t + 2 * limbs + 1;
    auto toLimbs = [&](Limb* out, const Val* w, uint32_t count) {
        memset(out, 0, size_t{limbs} * sizeof(Limb));
        memcpy(out, w, size_t{count} * sizeof(Val));
    };
    toLimbs(m, modulus.Words(), n);
    const Limb mInv = NegInverse(m[0]);
    const MontMulFn montMul = MontMulFor(limbs);

    // R^2 mod m, R = 2^(64 limbs).
    memset(work, 0, size_t{4 * limbs + 1} * sizeof(Val));
    work[4 * limbs] = 1;
    ReduceScaled(work, 4 * limbs + 1, mod, n, s, reduced);
    toLimbs(r2, reduced, n);
    // The base reduced, then in Montgomery form.
    if (nB) {
        memcpy(work, base.Words(), size_t{nB} * sizeof(Val));
        ReduceScaled(work, nB, mod, n, s, reduced);
    } else {
        memset(reduced, 0, size_t{n} * sizeof(Val));
    }
    toLimbs(tmp, reduced, n);
    montMul(table, tmp, r2, m, mInv, limbs, t);
    if (tableCount > 1) {
        montMul(tmp, table, table, m, mInv, limbs, t);  // base^2
        for (uint32_t k = 1; k < tableCount; ++k)
            montMul(table + k * limbs, table + (k - 1) * limbs, tmp, m, mInv, limbs, t);
    }

    // One in Montgomery form: R mod m.
    memset(tmp, 0, size_t{limbs} * sizeof(Limb));
    tmp[0] = 1;
    montMul(acc, tmp, r2, m, mInv, limbs, t);

    const Val* e = exponent.Words();
    bool started = false;
    for (int64_t i = int64_t{ebits} - 1; i >= 0;) {
        if (!Bit(e, uint32_t(i))) {
            if (started)
                montMul(acc, acc, acc, m, mInv, limbs, t);
            --i;
            continue;
        }
        // The longest window from bit i down that ends on a set bit.
        int64_t low = std::max<int64_t>(i - window + 1, 0);
        while (!Bit(e, uint32_t(low)))
            ++low;
        uint32_t value = 0;
        for (int64_t j = i; j >= low; --j)
            value = (value << 1) | Bit(e, uint32_t(j));
        const Limb* power = table + (value >> 1) * limbs;
        if (started) {
            for (int64_t j = i; j >= low; --j)
                montMul(acc, acc, acc, m, mInv, limbs, t);
            montMul(acc, acc, power, m, mInv, limbs, t);
        } else {
            memcpy(acc, power, size_t{limbs} * sizeof(Limb));
            started = true;
        }
        i = low - 1;
    }

    // Out of Montgomery form: acc / R.
    memset(tmp, 0, size_t{limbs} * sizeof(Limb));
    tmp[0] = 1;
    montMul(acc, acc, tmp, m, mInv, limbs, t);
    memcpy(work, acc, size_t{n} * sizeof(Val));
    SetWords(instance, work, n);
}

}  // namespace

void BigNumPowMod(CBigNum* instance, const CBigNum& base, const CBigNum& exponent, const CBigNum& modulus) {
    const uint32_t n = modulus.Count();
    ASSERTMSG(n && modulus.Words()[n - 1], "b.Count() && b[b.Count() - 1]");
    if (modulus.Words()[0] & 1) {
        PowModOdd(instance, base, exponent, modulus);
        return;
    }
    // Even moduli (none in the protocol) take plain division.
    const uint32_t nB = base.Count();
    const uint32_t nE = exponent.Count();
    const Val* B = base.Words();
    const Val* E = exponent.Words();

    // Everything runs on the modulus scaled by 2^s, so that its top bit is set;
    // the running value carries the same scale.
    const uint32_t s = 31 - MathHighBitPos(modulus.Words()[n - 1]);
    const uint32_t workWords = 2 * (n + nB) + 2;
    CScratch scratch((n + 1) + 3 * n + workWords);
    Val* mod = scratch.Get();
    Val* run = mod + n + 1;
    Val* t2 = run + n;
    Val* t3 = t2 + n;
    Val* work = t3 + n;
    ShlWords(mod, modulus.Words(), n, s);

    // x mod M computed as ((x << s) mod M') >> s, with x in work[0..wn-1].
    auto reduceUnscaled = [&](uint32_t wn, Val* out) {
        ShlWords(work, work, wn, s);
        ReduceWords(work, wn + 1, mod, n);
        ShrWords(out, work, n, s);
    };
    SquareWords(work, B, nB);
    reduceUnscaled(2 * nB, t2);
    const uint32_t n2 = TrimCount(t2, n);
    MulWords(work, t2, n2, B, nB);
    reduceUnscaled(n2 + nB, t3);
    const Val* table[4] = {nullptr, B, t2, t3};
    const uint32_t tableCount[4] = {0, nB, n2, TrimCount(t3, n)};

    // One, scaled; a modulus of 1 makes it 0, as any power mod 1 is.
    memset(run, 0, n * sizeof(Val));
    run[0] = Val{1} << s;
    if (CompareWords(run, TrimCount(run, n), mod, n) >= 0)
        run[0] = 0;

    bool started = false;
    for (uint32_t i = nE; i-- > 0;) {
        for (int32_t bit = 30; bit >= 0; bit -= 2) {
            const uint32_t d = (E[i] >> bit) & 3;
            if (!started && !d)
                continue;
            started = true;
            for (int k = 0; k < 2; ++k) {
                // (x 2^s)^2 >> s = x^2 2^s: the square keeps the scale.
                SquareWords(work, run, n);
                ShrWords(work, work, 2 * n, s);
                ReduceWords(work, 2 * n, mod, n);
                memcpy(run, work, n * sizeof(Val));
            }
            if (d) {
                MulWords(work, run, n, table[d], tableCount[d]);
                ReduceWords(work, n + tableCount[d], mod, n);
                memcpy(run, work, n * sizeof(Val));
            }
        }
    }
    ShrWords(run, run, n, s);
    SetWords(instance, run, n);
}

void BigNumSetBitRange(CBigNum* instance, uint32_t first, uint32_t count) {
    ASSERT(first + count >= first);
    if (!count) {
        BigNumSetWord(instance, 0);
        return;
    }
    const uint32_t words = (first + count - 1) / 32 + 1;
    TArray<Val>& w = IBigNum::Words(instance);
    w.Grow(words, 0);
    w.Grow(words, words);
    memset(w.Ptr(), 0, words * sizeof(Val));
    for (uint32_t bit = first, left = count; left;) {
        const uint32_t offset = bit % 32;
        const uint32_t take = std::min(32 - offset, left);
        const Val mask = take == 32 ? ~Val{0} : ((Val{1} << take) - 1) << offset;
        w.Ptr()[bit / 32] |= mask;
        bit += take;
        left -= take;
    }
}

void BigNumFromSeed(CBigNum* instance, uint32_t bits, CBigNum* seed) {
    TArray<Val>& seedWords = IBigNum::Words(seed);
    if (!seedWords.Count()) {
        seedWords.Grow(1, 1);
        seedWords.Ptr()[0] = 0;
    }
    const uint32_t k = seedWords.Count();
    // Checked before rounding up: a wrapped word count would put the top word's mask far
    // outside the number.
    ASSERTMSG(bits / 8 <= BIGNUM_MAX_BYTES, "bits / 8 <= BIGNUM_MAX_BYTES");
    const uint32_t count = (bits + 31) / 32;
    TArray<Val>& out = IBigNum::Words(instance);
    out.Grow(count, 0);
    out.Grow(count, count);

    // Park-Miller's multiplier with the quotient added rather than subtracted:
    // not the textbook generator, but the protocol's, so it stays as it is.
    auto step = [](Val x) { return (48271u * x + x / 44488u) & 0x7FFFFFFFu; };
    uint32_t i = 0;
    for (uint32_t j = 0; j < count; ++j) {
        Val x = seedWords.Ptr()[i];
        if (j == i)
            x ^= 0x075BD924u;
        x = step(x);
        Val word = x & 0xFFFF;
        x = step(x);
        word |= (x & 0xFFFF) << 16;
        out.Ptr()[j] = word;
        seedWords.Ptr()[i] = x;
        if (++i == k)
            i = 0;
    }
    if (bits % 32)
        out.Ptr()[count - 1] &= (Val{1} << (bits % 32)) - 1;
    BigNumTrim(instance, count);
    if (i)
        std::rotate(seedWords.Ptr(), seedWords.Ptr() + i, seedWords.Ptr() + k);
}

void BigNumSetCount(CBigNum* instance, uint32_t count) {
    IBigNum::Words(instance).Grow(count, count);
}

void BigNumTruncate(CBigNum* instance, uint32_t count) {
    TArray<Val>& words = IBigNum::Words(instance);
    ASSERTMSG(count <= words.Count(), "count <= this->m_count");
    words.Grow(count, count);
}

void BigNumTrim(CBigNum* instance, uint32_t count) {
    TArray<Val>& words = IBigNum::Words(instance);
    ASSERTMSG(count <= words.Count(), "count <= Count()");
    words.Grow(count, TrimCount(words.Ptr(), count));
}

uint32_t* BigNumAt(CBigNum* instance, uint32_t index) {
    return &IBigNum::Words(instance)[index];
}

const uint32_t* BigNumAtConst(const CBigNum& instance, uint32_t index) {
    return &IBigNum::Words(instance)[index];
}
