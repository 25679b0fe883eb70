#include "Base/Services/BigNum.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Rtl/Cpu.h"
#include "Support/Fatal.h"

namespace BigNumTest_cpp {

namespace {

// Big-endian hex text to a number and back; the round trip itself is checked below.
void SetHex(CBigNum* n, const std::string& hex) {
    std::vector<uint8_t> le;
    for (size_t end = hex.size(); end > 0; end = end >= 2 ? end - 2 : 0) {
        const size_t begin = end >= 2 ? end - 2 : 0;
        le.push_back(uint8_t(std::stoul(hex.substr(begin, end - begin), nullptr, 16)));
        if (!begin)
            break;
    }
    BigNumSetBytes(n, uint32_t(le.size()), le.data());
}

// Reproducible 32-bit words for the power tests.
struct XorShift {
    uint32_t x;
    uint32_t operator()() {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    }
};

std::string Hex(const CBigNum& n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint32_t i = n.Count(); i-- > 0;)
        for (int shift = 28; shift >= 0; shift -= 4)
            out += digits[(n[i] >> shift) & 15];
    const size_t first = out.find_first_not_of('0');
    return first == std::string::npos ? "0" : out.substr(first);
}

std::vector<uint32_t> Words(const CBigNum& n) {
    return std::vector<uint32_t>(n.Words(), n.Words() + n.Count());
}

TEST(BigNum, BytesAndWords) {
    const uint8_t five[] = {1, 2, 3, 4, 5};
    CBigNum a(5, five);
    EXPECT_EQ(Words(a), (std::vector<uint32_t>{0x04030201, 0x00000005}));
    uint32_t bytes = 0;
    const uint8_t* back = static_cast<const uint8_t*>(BigNumGetBytes(a, &bytes));
    EXPECT_EQ(bytes, 8u);  // the last word's zero bytes are included
    EXPECT_EQ(std::vector<uint8_t>(back, back + bytes), (std::vector<uint8_t>{1, 2, 3, 4, 5, 0, 0, 0}));

    const uint8_t zeros[] = {0, 0};
    BigNumSetBytes(&a, 2, zeros);
    EXPECT_EQ(a.Count(), 0u);
    BigNumSetWord(&a, 0);
    EXPECT_EQ(a.Count(), 0u);
    BigNumSetWord(&a, 7);
    EXPECT_EQ(Words(a), std::vector<uint32_t>{7});
    EXPECT_FATAL(BigNumSetBytes(&a, 1, nullptr), "data || !bytes");

    CBigNum h;
    SetHex(&h, "123456789abcdef0011");
    EXPECT_EQ(Hex(h), "123456789abcdef0011");
}

TEST(BigNum, Compare) {
    CBigNum big, small, zero;
    SetHex(&big, "100000000");
    BigNumSetWord(&small, 0xFFFFFFFF);
    EXPECT_EQ(BigNumCompare(big, small), 1);
    EXPECT_EQ(BigNumCompare(small, big), -1);
    EXPECT_EQ(BigNumCompare(zero, zero), 0);
    CBigNum a, b;
    SetHex(&a, "5ffffffff00000000");
    SetHex(&b, "600000000");
    EXPECT_EQ(BigNumCompare(a, b), 1);
    SetHex(&b, "5ffffffff00000001");
    EXPECT_EQ(BigNumCompare(a, b), -1);
    BigNumCopy(&b, a);
    EXPECT_EQ(BigNumCompare(a, b), 0);

    // A top zero word breaks the invariant every operation keeps.
    BigNumSetCount(&b, 4);
    *BigNumAt(&b, 3) = 0;
    EXPECT_FATAL(BigNumCompare(b, a), "!thisCount || (*this)[thisCount - 1]");
}

TEST(BigNum, ShiftsMulAndSquare) {
    CBigNum a, r;
    SetHex(&a, "80000001ffffffff");
    BigNumShiftLeft(&r, a, 31);
    EXPECT_EQ(Hex(r), "40000000ffffffff80000000");
    BigNumShiftRight(&r, r, 31);
    EXPECT_EQ(Hex(r), "80000001ffffffff");
    BigNumShiftRight(&r, r, 0);
    EXPECT_EQ(Hex(r), "80000001ffffffff");
    BigNumShiftLeft(&a, a, 4);  // in place
    EXPECT_EQ(Hex(a), "80000001ffffffff0");
    EXPECT_FATAL(BigNumShiftLeft(&r, a, 32), "b < 8 * sizeof(Val)");

    // Products computed with Python.
    CBigNum x, y;
    SetHex(&x, "f11931abe92d0cad61da9180250cb268fa87fca198746894613016c54d5cafceb1759c14964");
    SetHex(&y, "57501b2a47bbb684a1ae544ecf2c761c01f3dadacb7d9edce7");
    BigNumMul(&r, x, y);
    EXPECT_EQ(Hex(r),
              "523b01566be53b41acfbe71e1873c8b888b937aadfbcee8b3aabd2ace63f9b67be95c5014d6eefd3351c695bb25210dc"
              "07a0c566e7cd8336953a13833293c");
    BigNumSquare(&r, x);
    EXPECT_EQ(Hex(r),
              "e31072006a3d9f5f8186fabb282f8e112a69ab22aad809df3821dfb8dce3095a405fb72b174afefc4330f866996a7bd8"
              "7ef13ff44115c5a6469e06325d77236faf5dac69d0beef45d22f10");
    BigNumMul(&x, x, x);  // the result may be an operand
    EXPECT_EQ(Hex(x), Hex(r));

    // All-ones words stress the column carries: (2^128 - 1)^2.
    SetHex(&x, "ffffffffffffffffffffffffffffffff");
    BigNumSquare(&r, x);
    EXPECT_EQ(Hex(r), "fffffffffffffffffffffffffffffffe00000000000000000000000000000001");
    BigNumMul(&r, x, CBigNum());
    EXPECT_EQ(r.Count(), 0u);
}

TEST(BigNum, DivModEdges) {
    struct Case {
        const char* a;
        const char* b;
        const char* quotient;
        const char* remainder;
    } cases[] = {
        {"10000000000000005", "100000000", "100000000", "5"},  // 2^64 + 5 by 2^32
        {"7", "9", "0", "7"},                                  // divisor larger
        {"123456789abcdef", "123456789abcdef", "1", "0"},      // equal
        {"ffffffffffffffffffffffff", "3", "555555555555555555555555", "0"},  // one word, zero remainder
        {"fffffffffffffffffffffffffffffffffff", "fffffffe", "1000000020000000400000008000", "ffff"},  // top bit already set
        {"0", "5", "0", "0"},
        // Digit estimates far below the true digit, and a divisor whose top word is all ones
        // (computed with Python).
        {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", "800000000000000000000001",
         "1fffffffffffffffffffffffc0000000000000000", "3ffffffffffffffff"},
        {"ffffffffffffffffffffffffffffffffffffffffffffffcfc7", "ffffffffffffffffffffffff", "1000000000000000000000000ff",
         "ffffffffffffffffffffd0c6"},
        // Computed with Python: a 700-bit number by a 300-bit one.
        {"bd718c96ac92d19e6ece233be2dabf4dadda5dc4a45d85a511db634d4627a5897edaae8486719250dfac09c56226473a6fdef"
         "32722d7ecba710b96106e45ef3fed69121487b05277c22f0808ce3aff2e8d10638af76fc06",
         "d6f823e634a41a8dff87d3adee8a648a647fc159ecc177c79eb8bf36118010f37f5d103267c",
         "e19a2a9749526e0f6191bdd45a86bfab72916792a7a1ed72432d43f009bf953a77f878a55bd40e98616ea57bf80142dfaa57",
         "d4fcf9de37fbd77c28df3da1b63dba3b54881411773710b127ee5dd935d0a989cbc11d28fe2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a);
        CBigNum a, b, q, r;
        SetHex(&a, c.a);
        SetHex(&b, c.b);
        BigNumDivMod(a, b, &r, &q);
        EXPECT_EQ(Hex(q), c.quotient);
        EXPECT_EQ(Hex(r), c.remainder);
        BigNumDivMod(a, b, &a, nullptr);  // remainder into the dividend, no quotient
        EXPECT_EQ(Hex(a), c.remainder);
    }

    CBigNum a(10), zero, r;
    EXPECT_FATAL(BigNumDivMod(a, zero, &r, nullptr), "b.Count() && b[b.Count() - 1]");
    EXPECT_FATAL(BigNumDivMod(a, a, &r, &r), "instance != remainder");
}

TEST(BigNum, ModNeedsNormalisedDivisor) {
    CBigNum a, b, r;
    SetHex(&a, "10000000000000005");
    SetHex(&b, "8000000000000003");
    BigNumMod(&r, a, b);
    EXPECT_EQ(Hex(r), "8000000000000002");  // 2^64 + 5 - (2^63 + 3)
    BigNumMod(&r, CBigNum(5), b);  // dividend below the divisor
    EXPECT_EQ(Hex(r), "5");
    SetHex(&b, "8000000000000000");
    BigNumMod(&r, b, b);
    EXPECT_EQ(Hex(r), "0");
    SetHex(&b, "7fffffff");
    EXPECT_FATAL(BigNumMod(&r, a, b), "MathHighBitPos(b[b.Count() - 1]) == 8 * sizeof(Val) - 1");
}

TEST(BigNum, PowModSmallCases) {
    struct Case {
        uint32_t base, exponent, modulus, result;
    } cases[] = {
        {4, 13, 497, 445}, {4, 0, 497, 1}, {0, 5, 7, 0}, {0, 0, 7, 1}, {2, 10, 1000, 24},
        {3, 1, 2, 1},      {9, 1, 5, 4},   {5, 3, 1, 0}, {5, 0, 1, 0},  // anything mod 1 is 0
        {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFB, 0x400},
    };
    for (const Case& c : cases) {
        CBigNum base(c.base), exponent(c.exponent), modulus(c.modulus), r;
        BigNumPowMod(&r, base, exponent, modulus);
        const uint32_t got = r.Count() ? r[0] : 0;
        EXPECT_EQ(got, c.result) << c.base << "^" << c.exponent << " mod " << c.modulus;
    }
}

TEST(BigNum, PowModFermatOnMersennePrime) {
    // 2^127 - 1 is prime, so a^(p-1) = 1 and a^p = a mod p for any a not divisible by p.
    CBigNum p, pMinus1, r;
    BigNumSetBitRange(&p, 0, 127);
    EXPECT_EQ(Hex(p), "7fffffffffffffffffffffffffffffff");
    BigNumSetBitRange(&pMinus1, 1, 126);
    for (const char* a : {"2", "3", "123456789abcdef0fedcba987654321", "ffffffffffffffffffffffffffffffffff"}) {
        CBigNum base, reduced;
        SetHex(&base, a);
        BigNumPowMod(&r, base, pMinus1, p);
        EXPECT_EQ(Hex(r), "1") << a;
        BigNumPowMod(&r, base, p, p);
        BigNumDivMod(base, p, &reduced, nullptr);
        EXPECT_EQ(Hex(r), Hex(reduced)) << a;
    }
}

TEST(BigNum, PowModLargeVectors) {
    // Values computed with Python's pow(base, exponent, modulus).
    struct Case {
        const char* base;
        const char* exponent;
        const char* modulus;
        const char* result;
    } cases[] = {
        // 1024-bit modulus with its top bit set.
        {"9b3f79e2ace2519eacb7b56476de5c54e6bb5d4eef9b511e841b52a585a6656e226f5f54cca82cb3d32b49b39baf08767ec18bc02c"
         "4114b58c67d6872d93a9a6618d464ab5647a5d799ef73397b20c47c9c34db89b0ef1c8363837fc8ab083100da2e16b54951f85b2"
         "0e2cb27a6c5c8cb7562f6d522531d0d570ecdbd749be8",
         "225e2829a3d889ed54db44d9e516814e4f00bb99ef020585bf8b636766208dde37854a6144443938873cd87c41a21b71367739449d"
         "de700a75983377ab07d50d0da1ae56a5483b880e166297ff5bb2b65211332f9686f914a3e57ac17c56eb4f6bb53a66802d96c9c0"
         "f9d7c42645b13ef4f65d649385e5c02d2cca3157688e70",
         "8af48505c61c607891a38a09ba146da94768bd37c6ffa4214f015bc4227cd1256f4e4721e1992d8ca43a1cdd73e41456739081cbf8"
         "df6690af23b421f7cf61485266e90752ef25f91b9373bcfa3f63fb48af9ddb49d5e54f3d8966b3f8091d08a82ff49dd3864db539"
         "155a0b5f4d715e5be06ee09937be89f9caec4d1830f12f",
         "101b8bbd676155b04b3aca6fb4faec1f744d4bf4f28f14fdbc0be1139baa31766357f92e1218abe1f83eda4a0440fe51a044d15ed3"
         "69994c89d47fc36711c3eadd836875e92a6148280852e6a123877d7b3fc587dca2bf5d39fa10fab430b4a51369ef07ddc0958815"
         "102a417fa0190e89f95fdb984908da1d43b9409fa02d29"},
        // 500-bit modulus (top word needs normalising) and a base above the modulus.
        {"140e65b009f38369bc878cff8d38fd9c7c38c53e6be340f2aa5e302e546b82ea52454a47918d6114415e7f3175e2cc4df2fffa42"
         "79ba43ce062235caaa39cead598fc633489131ebb963b720ecbff2a1523c77dabf484b6",
         "402f4ac65f00b61f376d567a50fd781277e40592126e8004c5349fb1e3f28fc3ed106b820ca8c316d2bd3b1cc335a09a9c563af5ff"
         "571a4bb1fa1e09c3b7ed29",
         "86e88a00495ea9a491e92c8d5050cde543bf477cd3eeaf095814a0c90da64bb1ce0c56929e0a865d55fe46e297d41fd39d17b41ddb"
         "3b689dd447a3d4811f1",
         "30a42fb8bcd57f6035fd9c495ea87714b2ce0a891911c8074304d68c792c22f9ad5ba501544aa2c96882791f8d7e1f2fb7a9b98569"
         "467626a1c94d79b7d86"},
    };
    for (const Case& c : cases) {
        CBigNum base, exponent, modulus, r;
        SetHex(&base, c.base);
        SetHex(&exponent, c.exponent);
        SetHex(&modulus, c.modulus);
        BigNumPowMod(&r, base, exponent, modulus);
        EXPECT_EQ(Hex(r), c.result);
        BigNumPowMod(&base, base, exponent, modulus);  // the result may be an operand
        EXPECT_EQ(Hex(base), c.result);
    }
}

// Odd moduli take Montgomery products, even ones plain division: b^e mod 2m reduced
// mod m must equal b^e mod m, over modulus lengths around the 64-bit limbs and the
// lengths with kernels of their own, every window width of the exponent scan, bases
// above the modulus, and zeros; on every product path the processor may take.
TEST(BigNum, PowModOddPathAgreesWithDivisionPath) {
    const uint32_t saved = CpuLimitFeatures(~0u);
    for (uint32_t limit : {~0u, 0u}) {
        CpuLimitFeatures(limit);
        SCOPED_TRACE("features " + std::to_string(limit));
        XorShift next{7};
        auto number = [&](CBigNum* n, uint32_t words) {
            std::vector<uint32_t> w(words);
            for (auto& v : w)
                v = next();
            BigNumSetBytes(n, uint32_t(4 * words), w.data());
        };
        for (uint32_t words : {1u, 2u, 3u, 4u, 7u, 8u, 15u, 16u, 17u, 31u, 32u, 33u}) {
            for (uint32_t exponentWords : {0u, 1u, 3u, 8u, 22u}) {
                CBigNum m, twoM, base, exponent, odd, even, evenReduced;
                number(&m, words);
                *BigNumAt(&m, 0) |= 1;
                if (!m[m.Count() - 1])
                    *BigNumAt(&m, m.Count() - 1) = 1;
                BigNumShiftLeft(&twoM, m, 1);
                number(&base, words + 1);  // above the modulus
                number(&exponent, exponentWords);
                SCOPED_TRACE(std::to_string(words) + " words, exponent " + Hex(exponent));
                BigNumPowMod(&odd, base, exponent, m);
                BigNumPowMod(&even, base, exponent, twoM);
                BigNumDivMod(even, m, &evenReduced, nullptr);
                EXPECT_EQ(Hex(odd), Hex(evenReduced));
                EXPECT_LT(BigNumCompare(odd, m), 0);
                CBigNum zero;
                BigNumPowMod(&odd, zero, exponent, m);
                EXPECT_EQ(Hex(odd), exponentWords && exponent.Count() ? "0" : m.Count() == 1 && m[0] == 1 ? "0" : "1");
            }
        }
    }
    CpuLimitFeatures(saved);
}

// Moduli of all-one bits carry through every limb. With m = 2^k - 1, 2^e = 2^(e mod k)
// and (m - 1)^e = (-1)^e mod m; and squaring a^e must give a^(2e), checked with plain
// multiplication and division. Over limb counts with kernels of their own and around
// them, on every product path the processor may take.
TEST(BigNum, PowModAllOnesModuliOnEveryPath) {
    XorShift next{11};
    const uint32_t saved = CpuLimitFeatures(~0u);
    for (uint32_t limit : {~0u, 0u}) {
        CpuLimitFeatures(limit);
        for (uint32_t bits : {64u, 448u, 512u, 576u, 960u, 1024u, 1088u}) {
            SCOPED_TRACE("features " + std::to_string(limit) + ", " + std::to_string(bits) + " bits");
            CBigNum m, mMinus1, two(2), r;
            BigNumSetBitRange(&m, 0, bits);
            BigNumSetBitRange(&mMinus1, 1, bits - 1);
            // Exponents: all ones (odd), all ones but the lowest bit (even), and mixed bits.
            CBigNum ones, evenOnes, mixed;
            BigNumSetBitRange(&ones, 0, bits);
            BigNumSetBitRange(&evenOnes, 1, bits - 1);
            std::vector<uint32_t> w(bits / 32);
            for (auto& v : w)
                v = next() | 0x80000001u;
            BigNumSetBytes(&mixed, uint32_t(4 * w.size()), w.data());
            for (const CBigNum* e : {&ones, &evenOnes, &mixed}) {
                CBigNum eModBits, expected;
                BigNumDivMod(*e, CBigNum(bits), &eModBits, nullptr);
                BigNumSetBitRange(&expected, eModBits.Count() ? eModBits[0] : 0, 1);
                BigNumPowMod(&r, two, *e, m);
                EXPECT_EQ(Hex(r), Hex(expected)) << Hex(*e);
                BigNumPowMod(&r, mMinus1, *e, m);
                EXPECT_EQ(Hex(r), ((*e)[0] & 1) ? Hex(mMinus1) : "1") << Hex(*e);

                CBigNum twoE, square, reduced, direct;
                BigNumShiftLeft(&twoE, *e, 1);
                BigNumPowMod(&r, mixed, *e, m);
                BigNumSquare(&square, r);
                BigNumDivMod(square, m, &reduced, nullptr);
                BigNumPowMod(&direct, mixed, twoE, m);
                EXPECT_EQ(Hex(direct), Hex(reduced)) << Hex(*e);
            }
        }
    }
    CpuLimitFeatures(saved);
}

TEST(BigNum, SetBitRange) {
    struct Case {
        uint32_t first, count;
        const char* hex;
    } cases[] = {
        {0, 0, "0"}, {0, 1, "1"}, {4, 4, "f0"}, {0, 32, "ffffffff"}, {30, 4, "3c0000000"}, {32, 33, "1ffffffff00000000"},
    };
    for (const Case& c : cases) {
        CBigNum n(99);
        BigNumSetBitRange(&n, c.first, c.count);
        EXPECT_EQ(Hex(n), c.hex) << c.first << "+" << c.count;
    }
}

TEST(BigNum, FromSeedReproducesTheSequence) {
    // Expected values computed with an independent Python model of the generator.
    CBigNum seed(0x12345678), n;
    BigNumFromSeed(&n, 512, &seed);
    EXPECT_EQ(n.Count(), 16u);
    EXPECT_EQ(Hex(n),
              "324f2940e9e28b1cfc5e93d469020c3754495680c46b8566a4141bf3ea0a212aed099d0161c614ce73c4946c38b30404f06b23"
              "00362cebec39050917721cc3f7");
    EXPECT_EQ(Words(seed), std::vector<uint32_t>{0x72b7324f});
    // A second call continues from the seed's last state.
    BigNumFromSeed(&n, 512, &seed);
    EXPECT_EQ(Hex(n),
              "73bd83d973fb302889c408c9095c5d6ac61c9719fabb83fe886af7f7fbea038412d3f720cb7da3242d6ab856ee8324e599aacb"
              "2d621fd12a963983bb3b21c27c");
    EXPECT_EQ(Words(seed), std::vector<uint32_t>{0x2d0d73bd});

    // Three seed words for five output words: the index wraps, and the seed is rotated to continue.
    BigNumSetBitRange(&seed, 0, 0);
    const uint8_t seedBytes[12] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0};
    BigNumSetBytes(&seed, 12, seedBytes);
    BigNumFromSeed(&n, 160, &seed);
    EXPECT_EQ(Hex(n), "b699d5cb651bb684259dfba0cdbb3f1175d98282");
    EXPECT_EQ(Words(seed), (std::vector<uint32_t>{0x70f0259d, 0x4cbd651b, 0x3eddb699}));

    // A bit count that is not a multiple of 32 masks the top word.
    CBigNum small(0xdeadbeef);
    BigNumFromSeed(&n, 20, &small);
    EXPECT_EQ(Hex(n), "74f7a");
    EXPECT_EQ(Words(small), std::vector<uint32_t>{0x4a8c4b07});

    // An empty seed is given one word first.
    CBigNum empty;
    BigNumFromSeed(&n, 64, &empty);
    EXPECT_EQ(empty.Count(), 1u);
}

TEST(BigNum, StorageChecks) {
    CBigNum n;
    SetHex(&n, "300000002");
    EXPECT_EQ(*BigNumAtConst(n, 1), 3u);
    EXPECT_FATAL(BigNumAtConst(n, 2), "index < m_count");
    EXPECT_FATAL(BigNumTruncate(&n, 3), "count <= this->m_count");
    EXPECT_FATAL(BigNumTrim(&n, 3), "count <= Count()");
    BigNumSetCount(&n, 4);
    *BigNumAt(&n, 2) = 0;
    *BigNumAt(&n, 3) = 0;
    BigNumTrim(&n, 4);
    EXPECT_EQ(Hex(n), "300000002");
    BigNumTruncate(&n, 1);
    EXPECT_EQ(Hex(n), "2");

    // Sizes near 4 GiB must not wrap into small numbers (or far writes): they stop.
    const uint8_t byte = 1;
    EXPECT_FATAL(BigNumSetBytes(&n, 0xFFFFFFFFu, &byte), "bytes <= BIGNUM_MAX_BYTES");
    EXPECT_EQ(Hex(n), "2");
    CBigNum seed;
    BigNumSetWord(&seed, 7);
    EXPECT_FATAL(BigNumFromSeed(&n, 0xFFFFFFE1u, &seed), "bits / 8 <= BIGNUM_MAX_BYTES");
    BigNumFromSeed(&n, 64, &seed);
    EXPECT_LE(n.Count(), 2u);
}

}  // namespace

}  // namespace BigNumTest_cpp
