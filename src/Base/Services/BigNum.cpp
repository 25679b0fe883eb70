#include "Base/Services/BigNum.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>

#include "Base/Crypt/SecretBuf.h"
#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Base/Rtl/Cpu.h"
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

// r = the sum (sum[0..n-1] plus top 2^(64n), below 2m) reduced below m: one subtraction
// at most, and a sum equal to m subtracts too.
template <class Count>
[[gnu::always_inline]] inline void SubtractIfAtLeast(Limb* r, const Limb* sum, Limb top, const Limb* m, Count n) {
    bool subtract = top != 0;
    if (!subtract) {
        subtract = true;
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

// r = a b / 2^(64n) mod m, all below m; t has 2n limbs; r may be a or b.
// Column by column: a column's terms of the product and of the reduction (q m, with q
// chosen so that the low columns come out 0) are summed together into three limbs, so
// no carry runs along a row and the next product never waits for the last one's carry.
template <class Count>
[[gnu::always_inline]] inline void MontColumns(Limb* r, const Limb* a, const Limb* b, const Limb* m, Limb mInv,
                                               Count n, Limb* t) {
    Limb* q = t;        // the reduction's multiples of m, one per low column
    Limb* sum = t + n;  // the high columns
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
    SubtractIfAtLeast(r, sum, c.low, m, n);
}

// The Montgomery product and square for one limb count and one processor. Their work
// area t has 2n + 32 limbs.
struct MontOps {
    void (*mul)(Limb* r, const Limb* a, const Limb* b, const Limb* m, Limb mInv, uint32_t n, Limb* t);
    void (*sqr)(Limb* r, const Limb* a, const Limb* m, Limb mInv, uint32_t n, Limb* t);
};

#if defined(__x86_64__)
// One row of a product with MULX and two carry chains, ADCX for the product's high limbs and
// ADOX for the row being added to, so neither addition waits on the other's carry.
// n >= 1; only for processors with CPU_MULX_ADX.
[[gnu::always_inline]] inline Limb AddMulRowMulxAdx(Limb* r, const Limb* a, Limb v, uint32_t n) {
    // n % 4 single steps first, then four limbs a pass; both loops count up to 0 in
    // rcx for JRCXZ, which leaves the flags alone, and index back from their end.
    const uint64_t single = n % 4;
    Limb carry, lo, hi;
    uint64_t i = uint64_t{0} - single;
    __asm__ volatile(
        "xor %k[carry], %k[carry]\n\t"  // also clears CF and OF
        "jrcxz 2f\n"
        "1:\n\t"
        "mulx (%[aS],%[i],8), %[lo], %[hi]\n\t"
        "adcx %[carry], %[lo]\n\t"
        "adox (%[rS],%[i],8), %[lo]\n\t"
        "mov %[lo], (%[rS],%[i],8)\n\t"
        "mov %[hi], %[carry]\n\t"
        "lea 1(%[i]), %[i]\n\t"
        "jrcxz 2f\n\t"
        "jmp 1b\n"
        "2:\n\t"
        "mov %[quad], %[i]\n\t"
        "jrcxz 4f\n"
        "3:\n\t"
        "mulx (%[aE],%[i],8), %[lo], %[hi]\n\t"
        "adcx %[carry], %[lo]\n\t"
        "adox (%[rE],%[i],8), %[lo]\n\t"
        "mov %[lo], (%[rE],%[i],8)\n\t"
        "mulx 8(%[aE],%[i],8), %[lo], %[carry]\n\t"
        "adcx %[hi], %[lo]\n\t"
        "adox 8(%[rE],%[i],8), %[lo]\n\t"
        "mov %[lo], 8(%[rE],%[i],8)\n\t"
        "mulx 16(%[aE],%[i],8), %[lo], %[hi]\n\t"
        "adcx %[carry], %[lo]\n\t"
        "adox 16(%[rE],%[i],8), %[lo]\n\t"
        "mov %[lo], 16(%[rE],%[i],8)\n\t"
        "mulx 24(%[aE],%[i],8), %[lo], %[carry]\n\t"
        "adcx %[hi], %[lo]\n\t"
        "adox 24(%[rE],%[i],8), %[lo]\n\t"
        "mov %[lo], 24(%[rE],%[i],8)\n\t"
        "lea 4(%[i]), %[i]\n\t"
        "jrcxz 4f\n\t"
        "jmp 3b\n"
        "4:\n\t"
        "mov $0, %k[lo]\n\t"
        "adcx %[lo], %[carry]\n\t"
        "adox %[lo], %[carry]\n\t"
        : [carry] "=&r"(carry), [lo] "=&r"(lo), [hi] "=&r"(hi), [i] "+c"(i)
        : [aS] "r"(a + single), [rS] "r"(r + single), [aE] "r"(a + n), [rE] "r"(r + n),
          [quad] "r"(uint64_t{single} - n), "d"(v)
        : "cc", "memory");
    return carry;
}

// Eight-limb products held in registers r8-r15. Each row adds x a[0..7] to the window:
// ADOX adds the low halves, ADCX the high halves one limb up; the row's lowest limb is
// then done, and its register takes the row's top limb, so the window turns by one
// register a row.
#define KS_ROW8(x, a, w0, w1, w2, w3, w4, w5, w6, w7, done)                                                    \
    x "xor %%eax, %%eax\n\t"                                                                                   \
      "mulx 0(" a "), %%rax, %%rbx\n\t"                                                                        \
      "adox %%rax, %%" w0 "\n\t" done "adcx %%rbx, %%" w1 "\n\t"                                               \
      "mulx 8(" a "), %%rax, %%rbx\n\t"                                                                        \
      "adox %%rax, %%" w1 "\n\tadcx %%rbx, %%" w2 "\n\t"                                                       \
      "mulx 16(" a "), %%rax, %%rbx\n\t"                                                                       \
      "adox %%rax, %%" w2 "\n\tadcx %%rbx, %%" w3 "\n\t"                                                       \
      "mulx 24(" a "), %%rax, %%rbx\n\t"                                                                       \
      "adox %%rax, %%" w3 "\n\tadcx %%rbx, %%" w4 "\n\t"                                                       \
      "mulx 32(" a "), %%rax, %%rbx\n\t"                                                                       \
      "adox %%rax, %%" w4 "\n\tadcx %%rbx, %%" w5 "\n\t"                                                       \
      "mulx 40(" a "), %%rax, %%rbx\n\t"                                                                       \
      "adox %%rax, %%" w5 "\n\tadcx %%rbx, %%" w6 "\n\t"                                                       \
      "mulx 48(" a "), %%rax, %%rbx\n\t"                                                                       \
      "adox %%rax, %%" w6 "\n\tadcx %%rbx, %%" w7 "\n\t"                                                       \
      "mulx 56(" a "), %%rax, %%" w0 "\n\t"                                                                    \
      "adox %%rax, %%" w7 "\n\t"                                                                               \
      "mov $0, %%eax\n\t"                                                                                      \
      "adcx %%rax, %%" w0 "\n\t"                                                                               \
      "adox %%rax, %%" w0 "\n\t"
// The eight turns of the window, for rows 0 to 7.
#define KS_TURNS8(ROW)                                                                                         \
    ROW("0", "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15")                                             \
    ROW("8", "r9", "r10", "r11", "r12", "r13", "r14", "r15", "r8")                                             \
    ROW("16", "r10", "r11", "r12", "r13", "r14", "r15", "r8", "r9")                                            \
    ROW("24", "r11", "r12", "r13", "r14", "r15", "r8", "r9", "r10")                                            \
    ROW("32", "r12", "r13", "r14", "r15", "r8", "r9", "r10", "r11")                                            \
    ROW("40", "r13", "r14", "r15", "r8", "r9", "r10", "r11", "r12")                                            \
    ROW("48", "r14", "r15", "r8", "r9", "r10", "r11", "r12", "r13")                                            \
    ROW("56", "r15", "r8", "r9", "r10", "r11", "r12", "r13", "r14")
// op on r8-r15 with the eight limbs at offset + p.
#define KS_FROM8(op, offset, p)                                                                                \
    op " " offset "+0(" p "), %%r8\n\t" op " " offset "+8(" p "), %%r9\n\t" op " " offset "+16(" p             \
       "), %%r10\n\t" op " " offset "+24(" p "), %%r11\n\t" op " " offset "+32(" p "), %%r12\n\t" op " " offset \
       "+40(" p "), %%r13\n\t" op " " offset "+48(" p "), %%r14\n\t" op " " offset "+56(" p "), %%r15\n\t"
#define KS_TO8(offset, p)                                                                                      \
    "mov %%r8, " offset "+0(" p ")\n\tmov %%r9, " offset "+8(" p ")\n\tmov %%r10, " offset "+16(" p            \
    ")\n\tmov %%r11, " offset "+24(" p ")\n\tmov %%r12, " offset "+32(" p ")\n\tmov %%r13, " offset "+40(" p  \
    ")\n\tmov %%r14, " offset "+48(" p ")\n\tmov %%r15, " offset "+56(" p ")\n\t"
// r8-r15 += the eight limbs at offset + p, stored back there; CF is the carry out.
#define KS_ADD8_TO(offset, p)                                                                                  \
    "add " offset "+0(" p "), %%r8\n\tadc " offset "+8(" p "), %%r9\n\tadc " offset "+16(" p                   \
    "), %%r10\n\tadc " offset "+24(" p "), %%r11\n\tadc " offset "+32(" p "), %%r12\n\tadc " offset "+40(" p   \
    "), %%r13\n\tadc " offset "+48(" p "), %%r14\n\tadc " offset "+56(" p "), %%r15\n\t" KS_TO8(offset, p)
#define KS_CLOBBERS8 "rax", "rbx", "rdx", "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15", "cc", "memory"

// t[0..15] = a[0..7] b[0..7]: row i multiplies by b[i] and its lowest limb is t[i].
[[gnu::always_inline]] inline void Mul8MulxAdx(Limb* t, const Limb* a, const Limb* b) {
#define KS_MUL_ROW(i, w0, w1, w2, w3, w4, w5, w6, w7) \
    KS_ROW8("mov " i "(%[b]), %%rdx\n\t", "%[a]", w0, w1, w2, w3, w4, w5, w6, w7, "mov %%" w0 ", " i "(%[t])\n\t")
    __asm__ volatile(
        "xor %%r8d, %%r8d\n\txor %%r9d, %%r9d\n\txor %%r10d, %%r10d\n\txor %%r11d, %%r11d\n\t"
        "xor %%r12d, %%r12d\n\txor %%r13d, %%r13d\n\txor %%r14d, %%r14d\n\txor %%r15d, %%r15d\n\t"  //
        KS_TURNS8(KS_MUL_ROW)                                                                          //
        KS_TO8("64", "%[t]")
        :
        : [a] "r"(a), [b] "r"(b), [t] "r"(t)
        : KS_CLOBBERS8);
#undef KS_MUL_ROW
}

// t[0..15] = a[0..7]^2: the cross products a_i a_j (i < j) by rows as in Mul8MulxAdx,
// row i starting at limb 2i + 1, then one pass doubling the sum (ADCX of a limb to
// itself) and adding the squares a_i^2 (ADOX).
[[gnu::always_inline]] inline void Sqr8MulxAdx(Limb* t, const Limb* a) {
#define KS_SQ_ROW(i, w0) "mov " i "(%[a]), %%rdx\n\txor %%eax, %%eax\n\tmov %%" w0 ", " i "(%[t])\n\t"
#define KS_SQ(j, lo, hi) "mulx " j "(%[a]), %%rax, %%rbx\n\tadox %%rax, %%" lo "\n\tadcx %%rbx, %%" hi "\n\t"
#define KS_SQ_LAST(lo, top)                                                                                \
    "mulx 56(%[a]), %%rax, %%" top "\n\tadox %%rax, %%" lo "\n\tmov $0, %%eax\n\tadcx %%rax, %%" top "\n\t" \
    "adox %%rax, %%" top "\n\t"
#define KS_DOUBLE_ADD(w, x) "adcx %%" w ", %%" w "\n\tadox %%" x ", %%" w "\n\t"
#define KS_DOUBLE_ADD_AT(at, x) "mov " at "(%[t]), %%rdx\n\t" KS_DOUBLE_ADD("rdx", x) "mov %%rdx, " at "(%[t])\n\t"
    __asm__ volatile(
        "xor %%r8d, %%r8d\n\txor %%r9d, %%r9d\n\txor %%r10d, %%r10d\n\txor %%r11d, %%r11d\n\t"
        "xor %%r12d, %%r12d\n\txor %%r13d, %%r13d\n\txor %%r14d, %%r14d\n\txor %%r15d, %%r15d\n\t"  //
        KS_SQ_ROW("0", "r8") KS_SQ("8", "r9", "r10") KS_SQ("16", "r10", "r11") KS_SQ("24", "r11", "r12")  //
            KS_SQ("32", "r12", "r13") KS_SQ("40", "r13", "r14") KS_SQ("48", "r14", "r15")  //
            KS_SQ_LAST("r15", "r8")  //
        KS_SQ_ROW("8", "r9") KS_SQ("16", "r11", "r12") KS_SQ("24", "r12", "r13") KS_SQ("32", "r13", "r14")  //
            KS_SQ("40", "r14", "r15") KS_SQ("48", "r15", "r8") KS_SQ_LAST("r8", "r9")  //
        KS_SQ_ROW("16", "r10") KS_SQ("24", "r13", "r14") KS_SQ("32", "r14", "r15") KS_SQ("40", "r15", "r8")  //
            KS_SQ("48", "r8", "r9") KS_SQ_LAST("r9", "r10")  //
        KS_SQ_ROW("24", "r11") KS_SQ("32", "r15", "r8") KS_SQ("40", "r8", "r9") KS_SQ("48", "r9", "r10")  //
            KS_SQ_LAST("r10", "r11")  //
        KS_SQ_ROW("32", "r12") KS_SQ("40", "r9", "r10") KS_SQ("48", "r10", "r11") KS_SQ_LAST("r11", "r12")  //
        KS_SQ_ROW("40", "r13") KS_SQ("48", "r11", "r12") KS_SQ_LAST("r12", "r13")  //
        KS_SQ_ROW("48", "r14") KS_SQ_LAST("r13", "r14")  //
        "mov %%r15, 56(%[t])\n\txor %%r15d, %%r15d\n\t"  // row 7 only moves on
        "xor %%eax, %%eax\n\t"  // clears CF and OF for the doubling pass
        "mov 0(%[a]), %%rdx\n\tmulx %%rdx, %%rax, %%rbx\n\t"  //
            KS_DOUBLE_ADD_AT("0", "rax") KS_DOUBLE_ADD_AT("8", "rbx")
        "mov 8(%[a]), %%rdx\n\tmulx %%rdx, %%rax, %%rbx\n\t"  //
            KS_DOUBLE_ADD_AT("16", "rax") KS_DOUBLE_ADD_AT("24", "rbx")
        "mov 16(%[a]), %%rdx\n\tmulx %%rdx, %%rax, %%rbx\n\t"  //
            KS_DOUBLE_ADD_AT("32", "rax") KS_DOUBLE_ADD_AT("40", "rbx")
        "mov 24(%[a]), %%rdx\n\tmulx %%rdx, %%rax, %%rbx\n\t"  //
            KS_DOUBLE_ADD_AT("48", "rax") KS_DOUBLE_ADD_AT("56", "rbx")
        "mov 32(%[a]), %%rdx\n\tmulx %%rdx, %%rax, %%rbx\n\t"  //
            KS_DOUBLE_ADD("r8", "rax") KS_DOUBLE_ADD("r9", "rbx")
        "mov 40(%[a]), %%rdx\n\tmulx %%rdx, %%rax, %%rbx\n\t"  //
            KS_DOUBLE_ADD("r10", "rax") KS_DOUBLE_ADD("r11", "rbx")
        "mov 48(%[a]), %%rdx\n\tmulx %%rdx, %%rax, %%rbx\n\t"  //
            KS_DOUBLE_ADD("r12", "rax") KS_DOUBLE_ADD("r13", "rbx")
        "mov 56(%[a]), %%rdx\n\tmulx %%rdx, %%rax, %%rbx\n\t"  //
            KS_DOUBLE_ADD("r14", "rax") KS_DOUBLE_ADD("r15", "rbx")
        KS_TO8("64", "%[t]")
        :
        : [a] "r"(a), [t] "r"(t)
        : KS_CLOBBERS8);
#undef KS_SQ_ROW
#undef KS_SQ
#undef KS_SQ_LAST
#undef KS_DOUBLE_ADD
#undef KS_DOUBLE_ADD_AT
}

// r = t / 2^512 mod m for t[0..15] < m 2^512. The rows add q m, q = w0 mInv, to the low
// half; the high half is added once at the end: it never decides a q. The sum is below
// 2m and is stored less m unless that borrows. mInv goes to t[16]: no register is left
// to address it elsewhere.
[[gnu::always_inline]] inline void Redc8MulxAdx(Limb* r, Limb* t, const Limb* m, Limb mInv) {
#define KS_REDC_ROW(i, w0, w1, w2, w3, w4, w5, w6, w7) \
    KS_ROW8("mov %%" w0 ", %%rdx\n\timul 128(%[t]), %%rdx\n\t", "%[m]", w0, w1, w2, w3, w4, w5, w6, w7, "")
    t[16] = mInv;
    __asm__ volatile(
        KS_FROM8("mov", "0", "%[t]")  //
        KS_TURNS8(KS_REDC_ROW)        //
        "add 64(%[t]), %%r8\n\tadc 72(%[t]), %%r9\n\tadc 80(%[t]), %%r10\n\tadc 88(%[t]), %%r11\n\t"
        "adc 96(%[t]), %%r12\n\tadc 104(%[t]), %%r13\n\tadc 112(%[t]), %%r14\n\tadc 120(%[t]), %%r15\n\t"
        "mov $0, %%ebx\n\tadc $0, %%rbx\n\t"  // the sum's ninth limb
        "mov %%r8, %%rax\n\tsub 0(%[m]), %%rax\n\tmov %%rax, 0(%[r])\n\t"
        "mov %%r9, %%rax\n\tsbb 8(%[m]), %%rax\n\tmov %%rax, 8(%[r])\n\t"
        "mov %%r10, %%rax\n\tsbb 16(%[m]), %%rax\n\tmov %%rax, 16(%[r])\n\t"
        "mov %%r11, %%rax\n\tsbb 24(%[m]), %%rax\n\tmov %%rax, 24(%[r])\n\t"
        "mov %%r12, %%rax\n\tsbb 32(%[m]), %%rax\n\tmov %%rax, 32(%[r])\n\t"
        "mov %%r13, %%rax\n\tsbb 40(%[m]), %%rax\n\tmov %%rax, 40(%[r])\n\t"
        "mov %%r14, %%rax\n\tsbb 48(%[m]), %%rax\n\tmov %%rax, 48(%[r])\n\t"
        "mov %%r15, %%rax\n\tsbb 56(%[m]), %%rax\n\tmov %%rax, 56(%[r])\n\t"
        "sbb $0, %%rbx\n\t"
        "jnc 1f\n\t"  // the sum was below m: keep it
        KS_TO8("0", "%[r]")  //
        "1:\n\t"
        :
        : [t] "r"(t), [m] "r"(m), [r] "r"(r)
        : KS_CLOBBERS8);
#undef KS_REDC_ROW
}

// t[0..15] += a[0..7] b[0..7], returning the carry out of t[15]. The window starts as
// t[0..7]; the rows' sum stays below 2^1024, and t[8..15] is added to the high half last.
[[gnu::always_inline]] inline bool AddMul8MulxAdx(Limb* t, const Limb* a, const Limb* b) {
#define KS_MUL_ROW(i, w0, w1, w2, w3, w4, w5, w6, w7) \
    KS_ROW8("mov " i "(%[b]), %%rdx\n\t", "%[a]", w0, w1, w2, w3, w4, w5, w6, w7, "mov %%" w0 ", " i "(%[t])\n\t")
    bool carry;
    __asm__ volatile(KS_FROM8("mov", "0", "%[t]")  //
                     KS_TURNS8(KS_MUL_ROW)         //
                     KS_ADD8_TO("64", "%[t]")
                     : "=@ccc"(carry)
                     : [a] "r"(a), [b] "r"(b), [t] "r"(t)
                     : KS_CLOBBERS8);
#undef KS_MUL_ROW
    return carry;
}

// One block of eight multipliers of a longer reduction: with w = t[0..7], stores the
// multipliers q[0..7] and adds (w + q m[0..7]) / 2^512 to t[8..15], returning the carry
// out of t[15]. The caller adds q times the rest of m. mInv goes to q[8].
[[gnu::always_inline]] inline bool RedcBlock8MulxAdx(Limb* t, const Limb* m, Limb mInv, Limb* q) {
#define KS_REDC_ROW(i, w0, w1, w2, w3, w4, w5, w6, w7)                                                         \
    KS_ROW8("mov %%" w0 ", %%rdx\n\timul 64(%[q]), %%rdx\n\tmov %%rdx, " i "(%[q])\n\t", "%[m]", w0, w1, w2, \
            w3, w4, w5, w6, w7, "")
    bool carry;
    q[8] = mInv;
    __asm__ volatile(KS_FROM8("mov", "0", "%[t]")  //
                     KS_TURNS8(KS_REDC_ROW)        //
                     KS_ADD8_TO("64", "%[t]")
                     : "=@ccc"(carry)
                     : [t] "r"(t), [m] "r"(m), [q] "r"(q)
                     : KS_CLOBBERS8);
#undef KS_REDC_ROW
    return carry;
}

// a[0..15] += b[0..15], returning the carry out.
[[gnu::always_inline]] inline bool Add16(Limb* a, const Limb* b) {
    bool carry;
    Limb x;
    __asm__ volatile(
        "mov 0(%[b]), %[x]\n\tadd %[x], 0(%[a])\n\t"
        "mov 8(%[b]), %[x]\n\tadc %[x], 8(%[a])\n\tmov 16(%[b]), %[x]\n\tadc %[x], 16(%[a])\n\t"
        "mov 24(%[b]), %[x]\n\tadc %[x], 24(%[a])\n\tmov 32(%[b]), %[x]\n\tadc %[x], 32(%[a])\n\t"
        "mov 40(%[b]), %[x]\n\tadc %[x], 40(%[a])\n\tmov 48(%[b]), %[x]\n\tadc %[x], 48(%[a])\n\t"
        "mov 56(%[b]), %[x]\n\tadc %[x], 56(%[a])\n\tmov 64(%[b]), %[x]\n\tadc %[x], 64(%[a])\n\t"
        "mov 72(%[b]), %[x]\n\tadc %[x], 72(%[a])\n\tmov 80(%[b]), %[x]\n\tadc %[x], 80(%[a])\n\t"
        "mov 88(%[b]), %[x]\n\tadc %[x], 88(%[a])\n\tmov 96(%[b]), %[x]\n\tadc %[x], 96(%[a])\n\t"
        "mov 104(%[b]), %[x]\n\tadc %[x], 104(%[a])\n\tmov 112(%[b]), %[x]\n\tadc %[x], 112(%[a])\n\t"
        "mov 120(%[b]), %[x]\n\tadc %[x], 120(%[a])\n\t"
        : "=@ccc"(carry), [x] "=&r"(x)
        : [a] "r"(a), [b] "r"(b)
        : "memory");
    return carry;
}

// r = a b / 2^(64n) mod m for n a multiple of 8, in blocks of eight limbs: t[0..2n-1] =
// a b (or a a) from 8 x 8 products, then reduced eight multipliers at a time, each
// block's multipliers times the rest of m added above it. t has 2n limbs and 25 more
// for a block product and the multipliers; r may be a or b.
template <class Count>
[[gnu::always_inline]] inline void MontMulBlocks8(Limb* r, const Limb* a, const Limb* b, const Limb* m, Limb mInv,
                                                  Count n, Limb* t) {
    Limb* part = t + 2 * n;
    Limb* q = part + 16;
    const uint32_t blocks = n / 8;
    Limb top = 0;  // limb 2n of the sum, 0 or 1
    // Adds a carry out of t[at + 15] above it.
    auto carryFrom = [&](uint32_t at, bool carry) {
        for (uint32_t j = at + 16; carry && j < 2 * n; ++j)
            carry = ++t[j] == 0;
        top += carry;
    };
    for (uint32_t i = 0; i < blocks; ++i) {
        if (a == b)
            Sqr8MulxAdx(t + 16 * i, a + 8 * i);
        else
            Mul8MulxAdx(t + 16 * i, a + 8 * i, b + 8 * i);
    }
    for (uint32_t i = 0; i < blocks; ++i) {
        for (uint32_t j = i + 1; j < blocks; ++j) {
            const uint32_t at = 8 * (i + j);
            if (a == b) {
                // A square's cross block counts twice: formed once, doubled, then added.
                Mul8MulxAdx(part, a + 8 * i, a + 8 * j);
                carryFrom(at, part[15] >> 63);
                for (uint32_t k = 15; k > 0; --k)
                    part[k] = (part[k] << 1) | (part[k - 1] >> 63);
                part[0] <<= 1;
                carryFrom(at, Add16(t + at, part));
            } else {
                carryFrom(at, AddMul8MulxAdx(t + at, a + 8 * i, b + 8 * j));
                carryFrom(at, AddMul8MulxAdx(t + at, a + 8 * j, b + 8 * i));
            }
        }
    }
    for (uint32_t i = 0; i < blocks; ++i) {
        const uint32_t at = 8 * i;
        carryFrom(at, RedcBlock8MulxAdx(t + at, m, mInv, q));
        for (uint32_t j = 1; j < blocks; ++j)
            carryFrom(at + 8 * j, AddMul8MulxAdx(t + at + 8 * j, q, m + 8 * j));
    }
    SubtractIfAtLeast(r, t + n, top, m, n);
}

// r = t / 2^(64n) mod m for t[0..2n-1] < m 2^(64n); t is overwritten. Each row adds the
// multiple of m that clears t's lowest limb; the row's carry is parked in that cleared
// limb and all of them are added in one pass at the end.
void MontReduceRows(Limb* r, Limb* t, const Limb* m, Limb mInv, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i)
        t[i] = AddMulRowMulxAdx(t + i, m, t[i] * mInv, n);
    Limb carry = 0;
    for (uint32_t j = 0; j < n; ++j) {
        const Wide s = Wide{t[n + j]} + t[j] + carry;
        t[n + j] = Limb(s);
        carry = Limb(s >> 64);
    }
    SubtractIfAtLeast(r, t + n, carry, m, n);
}

// Other lengths by rows. r = a b / 2^(64n) mod m; t has 2n limbs; r may be a or b.
void MontMulRows(Limb* r, const Limb* a, const Limb* b, const Limb* m, Limb mInv, uint32_t n, Limb* t) {
    memset(t, 0, size_t{n} * sizeof(Limb));
    for (uint32_t j = 0; j < n; ++j)
        t[n + j] = AddMulRowMulxAdx(t + j, a, b[j], n);
    MontReduceRows(r, t, m, mInv, n);
}

// r = a a / 2^(64n) mod m: each cross product a_i a_j (i < j) is formed once, the sum
// doubled, then the squares a_i^2 added on the diagonal. t has 2n limbs; r may be a.
void MontSqrRows(Limb* r, const Limb* a, const Limb* m, Limb mInv, uint32_t n, Limb* t) {
    memset(t, 0, 2 * size_t{n} * sizeof(Limb));
    for (uint32_t i = 0; i + 1 < n; ++i)
        t[i + n] = AddMulRowMulxAdx(t + 2 * i + 1, a + i + 1, a[i], n - 1 - i);
    Limb topBit = 0, carry = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const Wide d = Wide{a[i]} * a[i];
        const Limb lo = (t[2 * i] << 1) | topBit;
        const Limb hi = (t[2 * i + 1] << 1) | (t[2 * i] >> 63);
        topBit = t[2 * i + 1] >> 63;
        const Wide s0 = Wide{lo} + Limb(d) + carry;
        const Wide s1 = Wide{hi} + Limb(d >> 64) + Limb(s0 >> 64);
        t[2 * i] = Limb(s0);
        t[2 * i + 1] = Limb(s1);
        carry = Limb(s1 >> 64);
    }
    MontReduceRows(r, t, m, mInv, n);
}

// The key agreement's 512-bit numbers: one block, its reduction ending in registers;
// t has 17 limbs.
void MontMul8(Limb* r, const Limb* a, const Limb* b, const Limb* m, Limb mInv, uint32_t, Limb* t) {
    Mul8MulxAdx(t, a, b);
    Redc8MulxAdx(r, t, m, mInv);
}
void MontSqr8(Limb* r, const Limb* a, const Limb* m, Limb mInv, uint32_t, Limb* t) {
    Sqr8MulxAdx(t, a);
    Redc8MulxAdx(r, t, m, mInv);
}

// 1024-bit numbers in blocks, with the count known.
template <uint32_t N>
struct MontBlockKernels {
    static void Mul(Limb* r, const Limb* a, const Limb* b, const Limb* m, Limb mInv, uint32_t, Limb* t) {
        MontMulBlocks8(r, a, b, m, mInv, std::integral_constant<uint32_t, N>{}, t);
    }
    static void Sqr(Limb* r, const Limb* a, const Limb* m, Limb mInv, uint32_t, Limb* t) {
        MontMulBlocks8(r, a, a, m, mInv, std::integral_constant<uint32_t, N>{}, t);
    }
    static constexpr MontOps OPS{Mul, Sqr};
};

MontOps MontOpsMulxAdx(uint32_t n) {
    if (n == 8)
        return {MontMul8, MontSqr8};
    return n == 16 ? MontBlockKernels<16>::OPS : MontOps{MontMulRows, MontSqrRows};
}
#undef KS_ROW8
#undef KS_TURNS8
#undef KS_FROM8
#undef KS_TO8
#undef KS_ADD8_TO
#undef KS_CLOBBERS8
#endif  // __x86_64__

// Any processor: the columns above, the square as a product.
template <uint32_t N>
struct MontColumnKernels {
    static void Mul(Limb* r, const Limb* a, const Limb* b, const Limb* m, Limb mInv, uint32_t n, Limb* t) {
        if constexpr (N)
            MontColumns(r, a, b, m, mInv, std::integral_constant<uint32_t, N>{}, t);
        else
            MontColumns(r, a, b, m, mInv, n, t);
    }
    static void Sqr(Limb* r, const Limb* a, const Limb* m, Limb mInv, uint32_t n, Limb* t) {
        Mul(r, a, a, m, mInv, n, t);
    }
    static constexpr MontOps OPS{Mul, Sqr};
};

MontOps MontOpsFor(uint32_t n) {
#if defined(__x86_64__)
    if (CpuFeatures() & CPU_MULX_ADX)
        return MontOpsMulxAdx(n);
#endif
    return n == 8 ? MontColumnKernels<8>::OPS : n == 16 ? MontColumnKernels<16>::OPS : MontColumnKernels<0>::OPS;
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
    CScratchOf<Limb> limbWords(limbs * (6 + tableCount) + 32);
    Limb* m = limbWords.Get();
    Limb* r2 = m + limbs;
    Limb* acc = r2 + limbs;
    Limb* tmp = acc + limbs;
    Limb* t = tmp + limbs;  // the products' work area: 2 limbs + 32
    Limb* table = t + 2 * limbs + 32;
    auto toLimbs = [&](Limb* out, const Val* w, uint32_t count) {
        memset(out, 0, size_t{limbs} * sizeof(Limb));
        memcpy(out, w, size_t{count} * sizeof(Val));
    };
    toLimbs(m, modulus.Words(), n);
    const Limb mInv = NegInverse(m[0]);
    const MontOps ops = MontOpsFor(limbs);
    auto montMul = [&](Limb* r, const Limb* a, const Limb* b) { ops.mul(r, a, b, m, mInv, limbs, t); };
    auto montSqr = [&](Limb* r) { ops.sqr(r, r, m, mInv, limbs, t); };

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
    montMul(table, tmp, r2);
    if (tableCount > 1) {
        ops.sqr(tmp, table, m, mInv, limbs, t);  // base^2
        for (uint32_t k = 1; k < tableCount; ++k)
            montMul(table + k * limbs, table + (k - 1) * limbs, tmp);
    }

    // One in Montgomery form: R mod m.
    memset(tmp, 0, size_t{limbs} * sizeof(Limb));
    tmp[0] = 1;
    montMul(acc, tmp, r2);

    const Val* e = exponent.Words();
    bool started = false;
    for (int64_t i = int64_t{ebits} - 1; i >= 0;) {
        if (!Bit(e, uint32_t(i))) {
            if (started)
                montSqr(acc);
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
                montSqr(acc);
            montMul(acc, acc, power);
        } else {
            memcpy(acc, power, size_t{limbs} * sizeof(Limb));
            started = true;
        }
        i = low - 1;
    }

    // Out of Montgomery form: acc / R.
    memset(tmp, 0, size_t{limbs} * sizeof(Limb));
    tmp[0] = 1;
    montMul(acc, acc, tmp);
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
