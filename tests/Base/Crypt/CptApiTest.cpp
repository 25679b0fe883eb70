/*
 * Checks SHA-1, SHA-256, RC4 keys and key derivation against known results and against each other.
 * The hash tests send the same message through the one-call, multi-buffer and Init/Update/Final
 * interfaces and expect one digest. SHA-1 results come out with the bytes of each 32-bit word
 * reversed while SHA-256 results do not, so only SHA-1 vectors pass through Sha1HostOrder. Key
 * tests create a handle, process data and close the handle; the handle keeps its place in the key
 * stream, so a test that needs the start of the stream creates a new one.
 */
#include "Base/Crypt/CptApi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Base/Crypt/CptRc4.h"
#include "Base/Crypt/CptSha.h"
#include "Base/Rtl/Cpu.h"
#include "Base/Rtl/Handle.h"
#include "Support/Fatal.h"
#include "Support/Hex.h"

namespace CptApiTest_cpp {

namespace {


// The usual SHA-1 digest string with each 4-byte group reversed: our result order.
std::vector<uint8_t> Sha1HostOrder(const char* hex) {
    std::vector<uint8_t> out = BytesFromHex(hex);
    // Swapping the outer and then the inner two bytes reverses a group: da 39 a3 ee becomes ee a3
    // 39 da.
    for (size_t i = 0; i + 4 <= out.size(); i += 4) {
        std::swap(out[i], out[i + 3]);
        std::swap(out[i + 1], out[i + 2]);
    }
    return out;
}

std::vector<uint8_t> Hash(uint32_t algorithm, const std::string& message) {
    // Any algorithm other than SHA-1 gets 32 bytes, so a third hash would need its own size here.
    std::vector<uint8_t> digest(algorithm == CPT_ALGORITHM_SHA1 ? 20 : 32);
    CptHashBuffer(algorithm, digest.data(), uint32_t(message.size()), message.data());
    return digest;
}

// Bytes 3, 10, 17, ... modulo 256. As 7 is odd, the values repeat only after 256 bytes, so a block
// that is skipped, doubled or moved changes the digest. A shorter pattern is a prefix of a longer
// one.
std::string Pattern(size_t n) {
    std::string m(n, '\0');
    for (size_t i = 0; i < n; ++i)
        m[i] = char((i * 7 + 3) & 0xFF);
    return m;
}

// Copied to a vector so that EXPECT_EQ compares the count as well as the bytes.
std::vector<uint8_t> CptApiBytes(const TArray<uint8_t>& a) {
    return std::vector<uint8_t>(a.begin(), a.end());
}

TEST(CptHash, Sha1ResultIsFipsDigestWithEachWordInHostOrder) {
    // FIPS 180-4 "abc": a9993e36 4706816a ba3e2571 7850c26c 9cd0d89d.
    const std::vector<uint8_t> expected = {0x36, 0x3e, 0x99, 0xa9, 0x6a, 0x81, 0x06, 0x47, 0x71, 0x25,
                                           0x3e, 0xba, 0x6c, 0xc2, 0x50, 0x78, 0x9d, 0xd8, 0xd0, 0x9c};
    EXPECT_EQ(Hash(CPT_ALGORITHM_SHA1, "abc"), expected);
}

TEST(CptHash, StandardVectors) {
    const std::string fips448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    // Padding takes at least 9 bytes, a marker and an 8-byte length. 55 + 9 = 64 just fills one
    // block and 56 spills into a second; 119 and 120 do the same at 128.
    struct Case {
        std::string message;
        const char* sha1;
        const char* sha256;
    } cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {fips448, "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        // Padding boundaries; digests computed with Python's hashlib.
        {Pattern(55), "ddf57317ef34bfee3b6df83d359098930eb278bc",
         "e7313d333c272e639f790978283f9eb392e843d0f29b7016828bb1daa4aac70b"},
        {Pattern(56), "a0d492bb0fc889d0eca3bc137066ab6f4f74f369",
         "4324d65f3c103567f5589c710bc08f8523f929a9272e3af36fc968e52abc6c27"},
        {Pattern(63), "c55856749bef509bdfe6bfebfc7bf4e793e82132",
         "81c80242132f230c3bd41b3e63bbcff16107339549214a99614ff26664625055"},
        {Pattern(64), "bede92be29c3874e1b54ddc77988d606fc857a8e",
         "39e3d7b6b5d075d37d053ad89b24b41bef4f3c29760c84447cab3f3be1882241"},
        {Pattern(65), "b05a80522b053d6dc7e0a517d0e70212c7dad11f",
         "aacca6ff74fdbb296d165a45cecfa04e5127bc008770fbbdd48006f2d2fae95e"},
        {Pattern(119), "504e27376a6e0f0dba8295b85cb25dc4dfa17d23",
         "9ce7368e4daf32341631b492e80359dc9f594b48453cd0dd5bf0b19279cc177e"},
        {Pattern(120), "82134b02fb3f702491be9bed581eeab59334acb2",
         "7836b787757e95e58b3ca5aec90b1b004e8deba1e50e9675af9cabf1a13a04b5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.size());
        EXPECT_EQ(Hash(CPT_ALGORITHM_SHA1, c.message), Sha1HostOrder(c.sha1));
        EXPECT_EQ(Hash(CPT_ALGORITHM_SHA256, c.message), BytesFromHex(c.sha256));
    }
}

TEST(CptHash, MillionAsInUnevenPieces) {
    const std::string piece(999, 'a');
    ShsInfo sha1;
    Sha256Info sha256;
    ShaInit(&sha1);
    Sha256Init(&sha256);
    // 1000000 = 1001 * 999 + 1, so the last piece is a single byte. 999 is 15 blocks and 39 bytes,
    // so successive pieces start at shifting offsets within a block.
    uint32_t left = 1000000;
    while (left) {
        const uint32_t n = left < piece.size() ? left : uint32_t(piece.size());
        ShaUpdate(&sha1, piece.data(), n);
        Sha256Update(&sha256, piece.data(), n);
        left -= n;
    }
    uint8_t d1[20], d256[32];
    // Final completes the padding and writes the digest, so it has to come after the last Update.
    ShaFinal(&sha1, d1);
    Sha256Final(&sha256, d256);
    EXPECT_EQ(std::vector<uint8_t>(d1, d1 + 20), Sha1HostOrder("34aa973cd4c4daa4f61eeb2bdbad27316534016f"));
    EXPECT_EQ(std::vector<uint8_t>(d256, d256 + 32),
              BytesFromHex("cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"));
}

// The processor's SHA instructions and the portable code give the same results:
// standard vectors (SHA-1 words in host order) and every length around the block
// and padding boundaries, whole and fed in uneven pieces that start mid-block.
TEST(CptHash, DispatchedAndPortablePathsAgree) {
    const std::string fips448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    const std::string message = Pattern(700);
    std::vector<std::vector<uint8_t>> results[2];
    // The returned value is put back at the end of the test; otherwise the last mask set in the
    // loop would stay in force for later tests.
    const uint32_t saved = CpuLimitFeatures(~0u);
    for (int portable = 0; portable < 2; ++portable) {
        SCOPED_TRACE(portable ? "portable" : "dispatched");
        // The first pass allows every feature and the second masks out only CPU_SHA. The mask has
        // to be set before any hashing in the pass.
        CpuLimitFeatures(portable ? ~0u & ~CPU_SHA : ~0u);
        EXPECT_EQ(Hash(CPT_ALGORITHM_SHA1, "abc"), Sha1HostOrder("a9993e364706816aba3e25717850c26c9cd0d89d"));
        EXPECT_EQ(Hash(CPT_ALGORITHM_SHA1, fips448), Sha1HostOrder("84983e441c3bd26ebaae4aa1f95129e5e54670f1"));
        EXPECT_EQ(Hash(CPT_ALGORITHM_SHA256, fips448),
                  BytesFromHex("248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"));
        // Every length from 0 to 200, then 261, 322, ... up to 688: 209 lengths for each
        // algorithm. Both passes add their digests in the same order, so equal indexes in the two
        // results mean the same input.
        for (size_t n = 0; n <= message.size(); n += n < 200 ? 1 : 61) {
            for (uint32_t algorithm : {CPT_ALGORITHM_SHA1, CPT_ALGORITHM_SHA256})
                results[portable].push_back(Hash(algorithm, message.substr(0, n)));
        }
        // Pieces of 1, 63, 129, ... bytes: multi-block calls from a part-filled block.
        ShsInfo sha1;
        Sha256Info sha256;
        ShaInit(&sha1);
        Sha256Init(&sha256);
        // The pieces are 1, 63, 125, 187, 249 and a last one of 75 bytes, starting at 0, 1, 64,
        // 189, 376 and 625. The third starts on a block boundary, and the three after it start
        // inside a block.
        for (size_t at = 0, piece = 1; at < message.size(); at += piece, piece += 62) {
            // The piece size keeps growing past what is left, so the last one is cut to the end of
            // the message.
            const uint32_t n = uint32_t(std::min(piece, message.size() - at));
            ShaUpdate(&sha1, message.data() + at, n);
            Sha256Update(&sha256, message.data() + at, n);
        }
        uint8_t d1[20], d256[32];
        ShaFinal(&sha1, d1);
        Sha256Final(&sha256, d256);
        // Compared with the one-call result under the same feature mask, so a failure here points
        // to the handling of pieces and not to the choice of code path.
        EXPECT_EQ(std::vector<uint8_t>(d1, d1 + 20), Hash(CPT_ALGORITHM_SHA1, message));
        EXPECT_EQ(std::vector<uint8_t>(d256, d256 + 32), Hash(CPT_ALGORITHM_SHA256, message));
    }
    CpuLimitFeatures(saved);
    // Checked after the mask is restored, for all the digests collected in both passes.
    EXPECT_EQ(results[0], results[1]);
}

TEST(CptHash, BuffersHashAsOneMessageWhereverTheyAreSplit) {
    const std::string message = Pattern(150);
    for (uint32_t algorithm : {CPT_ALGORITHM_SHA1, CPT_ALGORITHM_SHA256}) {
        const std::vector<uint8_t> whole = Hash(algorithm, message);
        // Both ends are included: split 0 makes the second buffer empty and split 150 the third.
        // The sizes always add up to the whole message.
        for (uint32_t split = 0; split <= message.size(); ++split) {
            // A 0-byte buffer may be null.
            const void* buffers[3] = {nullptr, message.data(), message.data() + split};
            const uint32_t sizes[3] = {0, split, uint32_t(message.size()) - split};
            std::vector<uint8_t> digest(whole.size());
            CptHash(algorithm, digest.data(), 3, sizes, buffers);
            // ASSERT stops at the first bad split, where EXPECT could report up to 151 of them for
            // each algorithm.
            ASSERT_EQ(digest, whole) << "algorithm " << algorithm << " split " << split;
        }
    }
    // "ab" + "c" is "abc".
    const void* buffers[2] = {"ab", "c"};
    const uint32_t sizes[2] = {2, 1};
    std::vector<uint8_t> digest(20);
    CptHash(CPT_ALGORITHM_SHA1, digest.data(), 2, sizes, buffers);
    EXPECT_EQ(digest, Hash(CPT_ALGORITHM_SHA1, "abc"));
}

TEST(CptHash, Misuse) {
    uint8_t digest[32];
    EXPECT_FATAL(CptHashBuffer(3, digest, 3, "abc"), "No valid case for switch variable 'algorithm'");
    // Null is refused only together with a nonzero size; the split test above passes a null buffer
    // of 0 bytes.
    EXPECT_FATAL(CptHashBuffer(CPT_ALGORITHM_SHA1, digest, 3, nullptr), "buffer || !bytes");
    EXPECT_FATAL(CptHashBuffer(CPT_ALGORITHM_SHA256, nullptr, 3, "abc"), "digest");
    EXPECT_FATAL(ShaInit(nullptr), "shsInfo");
}

TEST(CptKey, Rc4PublishedVectors) {
    struct Case {
        const char* keyHex;
        // Position in the key stream where the 16 expected bytes start. 240 and 256 lie on either
        // side of the point where RC4's 8-bit index has gone through all 256 values.
        uint32_t offset;
        const char* keystreamHex;
    } cases[] = {
        // RFC 6229, 40-bit and 128-bit keys.
        {"0102030405", 0, "b2396305f03dc027ccc3524a0a1118a8"},
        {"0102030405", 16, "6982944f18fc82d589c403a47a0d0919"},
        {"0102030405", 240, "28cb1132c96ce286421dcaadb8b69eae"},
        {"0102030405", 256, "1cfcf62b03eddb641d77dfcf7f8d8c93"},
        {"0102030405060708090a0b0c0d0e0f10", 0, "9ac7cc9a609d1ef7b2932899cde41b97"},
        {"0102030405060708090a0b0c0d0e0f10", 240, "065902e4b620f6cc36c8589f66432f2b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyHex);
        const std::vector<uint8_t> key = BytesFromHex(c.keyHex);
        HCryptKey handle = CptKeyCreate(CPT_ALGORITHM_RC4, uint32_t(key.size()), key.data());
        // RC4 XORs its key stream with the data, so zeros come out as the key stream itself. For
        // offset 240, 256 zeros are processed and the last 16 results are compared.
        const std::vector<uint8_t> zeros(c.offset + 16, 0);
        TArray<uint8_t> out;
        CptKeyProcess(handle, &out, uint32_t(zeros.size()), zeros.data());
        ASSERT_EQ(out.Count(), zeros.size());
        EXPECT_EQ(std::vector<uint8_t>(out.begin() + c.offset, out.end()), BytesFromHex(c.keystreamHex));
        HandleClose(handle);
    }

    // Short ASCII keys with text, as commonly published.
    struct TextCase {
        const char* key;
        const char* plain;
        const char* cipherHex;
    } texts[] = {
        {"Key", "Plaintext", "bbf316e8d940af0ad3"},
        {"Wiki", "pedia", "1021bf0420"},
        {"Secret", "Attack at dawn", "4543cb48deea40ac797757fb1333"},
    };
    for (const TextCase& c : texts) {
        // strlen leaves out the terminating zero, which would otherwise become part of the key and
        // change the result.
        HCryptKey handle = CptKeyCreate(CPT_ALGORITHM_RC4, uint32_t(strlen(c.key)), c.key);
        TArray<uint8_t> out;
        CptKeyProcess(handle, &out, uint32_t(strlen(c.plain)), c.plain);
        EXPECT_EQ(CptApiBytes(out), BytesFromHex(c.cipherHex)) << c.key;
        HandleClose(handle);
    }
}

// Returns the first bytes of the stream for a key. Each call uses a new handle, so two results can
// be compared from position 0.
std::vector<uint8_t> Keystream(const std::vector<uint8_t>& key, uint32_t bytes) {
    HCryptKey handle = CptKeyCreate(CPT_ALGORITHM_RC4, uint32_t(key.size()), key.data());
    const std::vector<uint8_t> zeros(bytes, 0);
    TArray<uint8_t> out;
    CptKeyProcess(handle, &out, bytes, zeros.data());
    HandleClose(handle);
    return CptApiBytes(out);
}

TEST(CptKey, KeyBytesAreUsedCyclicallyOverTheSchedule) {
    // A 1-byte key drives all 256 schedule steps; a key repeated whole gives the same schedule.
    EXPECT_EQ(Keystream({0x42}, 64), Keystream({0x42, 0x42, 0x42}, 64));
    EXPECT_EQ(Keystream({1, 2, 3, 4, 5}, 64), Keystream({1, 2, 3, 4, 5, 1, 2, 3, 4, 5}, 64));
    // Guards against the equalities above holding merely because the key is ignored.
    EXPECT_NE(Keystream({0x42}, 64), Keystream({0x43}, 64));
}

TEST(CptKey, ConsecutiveCallsContinueOneStreamAndDecipher) {
    const std::string plain = "0123456789";
    const std::vector<uint8_t> key = {9, 8, 7, 6, 5};
    // Two handles with the same key advance independently: one takes 10 bytes in one call, the
    // other 4 and then 6. Restarting the stream at the second call would change the last 6 bytes.
    HCryptKey whole = CptKeyCreate(CPT_ALGORITHM_RC4, uint32_t(key.size()), key.data());
    HCryptKey pieces = CptKeyCreate(CPT_ALGORITHM_RC4, uint32_t(key.size()), key.data());
    TArray<uint8_t> one, first, second;
    CptKeyProcess(whole, &one, 10, plain.data());
    CptKeyProcess(pieces, &first, 4, plain.data());
    CptKeyProcess(pieces, &second, 6, plain.data() + 4);
    std::vector<uint8_t> joined = CptApiBytes(first);
    joined.insert(joined.end(), second.begin(), second.end());
    EXPECT_EQ(CptApiBytes(one), joined);
    EXPECT_EQ(static_cast<CCryptKey*>(HandleGetObject(whole, CPT_KEY_ACCESS))->IsStreamCipher(), 1u);

    // Enciphering and deciphering are the same XOR, but both must start at the same place. whole
    // has already moved on by 10 bytes, so deciphering needs a new handle.
    HCryptKey decipher = CptKeyCreate(CPT_ALGORITHM_RC4, uint32_t(key.size()), key.data());
    TArray<uint8_t> back;
    CptKeyProcess(decipher, &back, one.Count(), one.Ptr());
    EXPECT_EQ(std::string(back.begin(), back.end()), plain);

    HandleClose(whole);
    HandleClose(pieces);
    HandleClose(decipher);
}

TEST(CptKey, Misuse) {
    const uint8_t key[1] = {1};
    // SHA-1 is a valid algorithm for hashing but not for a key.
    EXPECT_FATAL(CptKeyCreate(CPT_ALGORITHM_SHA1, 1, key), "No valid case for switch variable 'algorithm'");
    EXPECT_FATAL(CptKeyCreate(CPT_ALGORITHM_RC4, 0, key), "bytes");
    EXPECT_FATAL(CptKeyCreate(CPT_ALGORITHM_RC4, 1, nullptr), "data");

    // A handle of another kind does not resolve to a key.
    struct CObject : CRefObject {};
    // A live handle whose access code differs from that of a key. FourCC puts the first letter in
    // the highest byte, so "file" becomes 0x66696c65, the value expected in the message below.
    HandleRec* file = HandleCreate(new CObject, "HFile", FourCC("file"), nullptr, nullptr);
    TArray<uint8_t> out;
    try {
        CptKeyProcess(file, &out, 1, key);
        // Reached only when the call did not throw, so accepting the wrong handle is reported as a
        // failure.
        ADD_FAILURE() << "a file handle was taken as a key";
    } catch (const FatalError& e) {
        EXPECT_NE(std::string(e.what()).find("accessKey (0x63727970) != rec->accessKey (0x66696c65)"),
                  std::string::npos)
            << e.what();
    }
    // Placed after the catch so that the handle is closed on both paths.
    HandleClose(file);
}

TEST(CptDeriveKeyData, FoldsThenMixes) {
    // Expected keys computed with an independent Python model of the fold and the five rounds.
    struct Case {
        // Both inputs are shorter than the 20-byte key, so they also cover how short data is
        // stretched.
        std::vector<uint8_t> data;
        const char* keyHex;
    } cases[] = {
        {{0x5a}, "32587f585134007efee1881ba3bc14db1d17ded8"},
        {{1, 2, 3, 4, 5, 6, 7, 8}, "a0cde7af29185cee8ebfa0856ed071c1aee8f02c"},
    };
    for (const Case& c : cases) {
        TArray<uint8_t> out;
        CptDeriveKeyData(CPT_ALGORITHM_RC4, uint32_t(c.data.size()), c.data.data(), &out);
        EXPECT_EQ(CptApiBytes(out), BytesFromHex(c.keyHex));
    }

    // 8 bytes fold like the 20 bytes they repeat into (8, 8, 4).
    const uint8_t eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Two full copies of the 8 bytes and the first 4 of a third, written out by hand.
    const uint8_t repeated[20] = {1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4};
    TArray<uint8_t> a, b;
    CptDeriveKeyData(CPT_ALGORITHM_RC4, 8, eight, &a);
    CptDeriveKeyData(CPT_ALGORITHM_RC4, 20, repeated, &b);
    EXPECT_EQ(CptApiBytes(a), CptApiBytes(b));

    // 25 bytes fold like 20 with bytes 20-24 XORed into bytes 0-4.
    uint8_t long25[25], folded[20];
    for (uint32_t k = 0; k < 25; ++k)
        long25[k] = uint8_t(0x10 + k);
    // The 5 bytes beyond the 20th wrap round to the start: folded[0] = 0x10 ^ 0x24 = 0x34, while
    // folded[5] stays 0x15.
    for (uint32_t k = 0; k < 20; ++k)
        folded[k] = long25[k] ^ (k < 5 ? long25[20 + k] : 0);
    TArray<uint8_t> c, d;
    CptDeriveKeyData(CPT_ALGORITHM_RC4, 25, long25, &c);
    CptDeriveKeyData(CPT_ALGORITHM_RC4, 20, folded, &d);
    // The fixed value keeps the comparison below from passing when both derivations are wrong in
    // the same way.
    EXPECT_EQ(CptApiBytes(c), BytesFromHex("0baa54dc30a8f385d3c928d4ec3cd61d59541c18"));
    EXPECT_EQ(CptApiBytes(c), CptApiBytes(d));
}

TEST(CptDeriveKeyData, Misuse) {
    const uint8_t data[1] = {1};
    TArray<uint8_t> out;
    // The algorithm must be one that has keys, so a hash is refused even with valid data.
    EXPECT_FATAL(CptDeriveKeyData(CPT_ALGORITHM_SHA256, 1, data, &out),
                 "No valid case for switch variable 'algorithm'");
    // At least one byte is required, as there would be nothing to repeat over the 20 bytes.
    EXPECT_FATAL(CptDeriveKeyData(CPT_ALGORITHM_RC4, 0, data, &out), "bytes");
}

}  // namespace

}  // namespace CptApiTest_cpp
