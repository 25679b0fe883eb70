// The message connection's costs next to reference libraries: a whole key agreement
// (secret exponent from the seed, public and shared values) beside GMP's mpz_powm doing
// the two powers with the same exponent, and decoding a mixed stream of every field
// type, whole and byte by byte, beside OpenSSL's RC4 over the same bytes (the
// reference only deciphers; ours deciphers and decodes).
#include <benchmark/benchmark.h>
#include <gmp.h>
#include <openssl/evp.h>

#include <cstring>
#include <string>
#include <vector>

#include "Base/Crypt/CptRc4.h"
#include "Base/Services/BigNum.h"
#include "BenchOpenSsl.h"
#include "BenchRatio.h"
#include "MsgPeer/MsgPeer.h"
#include "MsgPeer/MsgTestChannel.h"
#include "Net/Msg/MsgConn.h"
#include "Net/Msg/MsgCrypt.h"

namespace {

// Times two parts of the message connection, each against a reference that must first agree with
// it. Both key agreements start from SEED, and CheckAgreement compares their results before either
// is timed. For decoding, MixedStream enciphers one shared buffer under STREAM_KEY, Connected
// hands that key to a new connection in a key reply, and Count tallies the delivered messages so
// that the tally can be held against the stream's own. The cipher state moves on with the bytes,
// so each decoding pass needs a connection that has read nothing of the stream yet.
const uint8_t SEED[MSG_KEY_BYTES] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3, 2, 3, 8, 4};
const uint8_t STREAM_KEY[MSG_KEY_BYTES] = {2, 7, 1, 8, 2, 8, 1, 8, 2, 8, 4, 5, 9, 0, 4, 5, 2, 3, 5, 3};

// The numbers are stored least significant byte first, so zero bytes at the end add nothing and
// are dropped: {5, 1, 0, 0} becomes {5, 1}. A padded number then compares equal to what Export
// gives. Zero becomes an empty vector.
std::vector<uint8_t> Trim(const void* data, uint32_t bytes) {
    const auto* p = static_cast<const uint8_t*>(data);
    std::vector<uint8_t> v(p, p + bytes);
    while (!v.empty() && !v.back())
        v.pop_back();
    return v;
}

// Writes n least significant byte first without padding: mpz_export sets count to the bytes it
// produced, so 261 gives {5, 1} and zero gives an empty vector. mpz_export does not check the room
// it has, so n must fit the buffer; a value reduced modulo a prime of MSG_KEY_NUMBER_BYTES does.
std::vector<uint8_t> Export(const mpz_t n) {
    std::vector<uint8_t> v(MSG_KEY_NUMBER_BYTES + 8);
    size_t count = 0;
    mpz_export(v.data(), &count, -1, 1, 0, 0, n);
    v.resize(count);
    return v;
}

// Holds the inputs and both results as GMP numbers. Run changes nothing but the results, so it can
// be repeated on one instance. The destructor clears the numbers, so an instance must not be
// copied.
struct GmpAgreement {
    mpz_t generator, prime, serverPublic, exponent, publicValue, shared;
    GmpAgreement() {
        mpz_inits(generator, prime, serverPublic, exponent, publicValue, shared, nullptr);
        const uint8_t* block = MsgPeerKeyBlock();
        // The key block keeps its numbers least significant byte first, hence order -1 with
        // one-byte words. The generator takes four bytes, the other two MSG_KEY_NUMBER_BYTES each.
        mpz_import(generator, 4, -1, 1, 0, 0, block + MSG_KEY_BLOCK_GENERATOR_AT);
        mpz_import(prime, MSG_KEY_NUMBER_BYTES, -1, 1, 0, 0, block + MSG_KEY_BLOCK_PRIME_AT);
        mpz_import(serverPublic, MSG_KEY_NUMBER_BYTES, -1, 1, 0, 0, block + MSG_KEY_BLOCK_SERVER_PUBLIC_AT);
        // The same secret exponent as ours: derived from the seed once.
        CBigNum seed(MSG_KEY_BYTES, SEED);
        CBigNum privateValue;
        BigNumFromSeed(&privateValue, MSG_KEY_PRIVATE_BITS, &seed);
        // Unlike the block's numbers, this one comes as 32-bit words in the machine's own byte
        // order, lowest word first, so the import uses words of 4 bytes and takes their count.
        mpz_import(exponent, privateValue.Count(), -1, 4, 0, 0, privateValue.Words());
    }
    ~GmpAgreement() { mpz_clears(generator, prime, serverPublic, exponent, publicValue, shared, nullptr); }
    void Run() {
        // Each result is a base raised to the exponent modulo the prime. In small numbers,
        // generator 5, exponent 6 and prime 23 give the public value 8, and a server public value
        // of 19 gives the shared value 2.
        mpz_powm(publicValue, generator, exponent, prime);
        mpz_powm(shared, serverPublic, exponent, prime);
    }
};

void CheckAgreement() {
    uint8_t key[MSG_KEY_BYTES];
    uint8_t publicValue[MSG_KEY_NUMBER_BYTES];
    uint32_t publicBytes;
    MsgKeyAgree(MsgPeerKeyBlock(), SEED, key, publicValue, &publicBytes);
    GmpAgreement g;
    g.Run();
    BenchCheck(Trim(publicValue, publicBytes) == Export(g.publicValue), "public value differs from GMP");
    std::vector<uint8_t> shared = Export(g.shared);
    // The key is the low MSG_KEY_BYTES bytes of the shared number. Export leaves out high zero
    // bytes, so the resize cuts a longer number and pads a shorter one with zeros.
    shared.resize(MSG_KEY_BYTES);
    BenchCheck(std::vector<uint8_t>(key, key + MSG_KEY_BYTES) == shared, "shared key differs from GMP");
}

void OursAgreement(benchmark::State& state) {
    CheckAgreement();
    uint8_t key[MSG_KEY_BYTES];
    uint8_t publicValue[MSG_KEY_NUMBER_BYTES];
    uint32_t publicBytes;
    for (auto _ : state) {
        MsgKeyAgree(MsgPeerKeyBlock(), SEED, key, publicValue, &publicBytes);
        benchmark::DoNotOptimize(key);
    }
}

// The imports and the exponent's derivation happen in the constructor, before the loop, so the
// time holds the two powers alone.
void GmpAgreementBench(benchmark::State& state) {
    CheckAgreement();
    GmpAgreement g;
    for (auto _ : state) {
        g.Run();
        benchmark::DoNotOptimize(g.shared);
    }
}

// ---- Decoding ---------------------------------------------------------------------------

uint32_t s_handled;

bool Count(const void*, void*) {
    ++s_handled;
    return true;
}

struct Stream {
    std::vector<uint8_t> wire;  // enciphered under STREAM_KEY
    // The tally s_handled must reach after one pass over wire.
    uint32_t messages = 0;
};

// About 64 KB of messages of every field type, plaintext as the test channel defines them.
const Stream& MixedStream() {
    static const Stream s_stream = [] {
        // One copy of the five messages, 108 bytes in all. Each opens with its id and 0x80, and
        // wider values go low byte first: in the string message, 5, 0 counts the five two-byte
        // characters after it.
        const std::vector<uint8_t> one = {
            MSG_TEST_SCALARS, 0x80, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 0, 7, 0, 0, 0,
            8, 9, 0, 10, 0, 0, 11, 0, 0, 0, 'h', 'e', 'l', 'l', 'o', 1, 2, 3,
            MSG_TEST_ARRAYS, 0x80, 3, 0, 9, 8, 7, 2, 0, 1, 1, 2, 2,
            MSG_TEST_STRING, 0x80, 5, 0, 'h', 0, 'e', 0, 'l', 0, 'l', 0, 'o', 0,
            MSG_TEST_GROUP, 0x80, 77, 0, 0, 0, 2, 1, 0, 0, 0, 2, 0, 2, 0, 'a', 0, 'b', 0, 0xEE, 0xFF,
            2, 0, 0, 0, 4, 0, 0, 0, 0, 1,
            MSG_TEST_EMPTY, 0x80};
        Stream s;
        std::vector<uint8_t> plain;
        // Only whole copies go in, so the stream ends on a message boundary: 606 copies fit in
        // 65,536 bytes, giving 65,448 bytes and 3,030 messages. The 5 added below must match the
        // number of messages in one copy.
        while (plain.size() + one.size() <= (size_t{64} << 10)) {
            plain.insert(plain.end(), one.begin(), one.end());
            s.messages += 5;
        }
        s.wire.resize(plain.size());
        MsgCipherState state;
        // One cipher state runs over the whole stream, so wire can be deciphered only in order
        // from its first byte.
        MsgCipherInit(&state, STREAM_KEY, MSG_KEY_BYTES);
        MsgCipherApply(&state, s.wire.data(), plain.data(), static_cast<uint32_t>(plain.size()));
        return s;
    }();
    return s_stream;
}

// A connection whose key reply carried STREAM_KEY, as a server's would.
MsgConnection* Connected() {
    static uint8_t s_keyBytes[MSG_KEY_BYTES];
    // The channel is registered and the agreed key worked out on the first call; later calls reuse
    // both. Every message of the channel gets Count as its handler.
    static const bool s_ready = [] {
        static MsgRecvDef recv[sizeof(MSG_TEST_DEFS) / sizeof(MSG_TEST_DEFS[0])];
        const uint32_t count = sizeof(MSG_TEST_DEFS) / sizeof(MSG_TEST_DEFS[0]);
        for (uint32_t i = 0; i < count; ++i)
            recv[i] = {MSG_TEST_DEFS[i].cmds, MSG_TEST_DEFS[i].count, Count};
        MsgChannelRegister(MSG_TEST_CHANNEL, 0, MSG_TEST_DEFS, count, recv, count);
        uint8_t publicValue[MSG_KEY_NUMBER_BYTES];
        uint32_t publicBytes;
        MsgKeyAgree(MsgPeerKeyBlock(), SEED, s_keyBytes, publicValue, &publicBytes);
        return true;
    }();
    (void)s_ready;
    // Takes the same key block and SEED as the agreement above, so both sides hold the same agreed
    // key. The caller owns the connection and ends it with MsgConnDestroy.
    MsgConnection* mc =
        MsgConnCreate(nullptr, MSG_TEST_CHANNEL, nullptr, MSG_KEY_BLOCK_BYTES, MsgPeerKeyBlock(), sizeof(SEED), SEED);
    uint8_t reply[MSGCONN_CONTROL_KEY_BYTES] = {MSGCONN_CONTROL_KEY, MSGCONN_CONTROL_KEY_BYTES};
    // After the code and length bytes comes STREAM_KEY XORed with the agreed key, and the same XOR
    // gives it back: key byte 7 with agreed byte 0x5A travels as 0x5D, and 0x5D ^ 0x5A is 7.
    for (uint32_t i = 0; i < MSG_KEY_BYTES; ++i)
        reply[2 + i] = STREAM_KEY[i] ^ s_keyBytes[i];
    BenchCheck(MsgConnReceive(mc, reply, sizeof(reply), nullptr), "key reply");
    return mc;
}

void OursDecode(benchmark::State& state, bool byteByByte) {
    const Stream& s = MixedStream();
    for (auto _ : state) {
        // The new connection and the cleared tally belong to this pass alone, and the clock is
        // stopped while they are set up.
        state.PauseTiming();
        MsgConnection* mc = Connected();
        s_handled = 0;
        state.ResumeTiming();
        bool ok = true;
        if (byteByByte) {
            // The &= keeps a failed call from being hidden by a later one that succeeds.
            for (uint8_t b : s.wire)
                ok &= MsgConnReceive(mc, &b, 1, nullptr);
        } else {
            ok = MsgConnReceive(mc, s.wire.data(), static_cast<uint32_t>(s.wire.size()), nullptr);
        }
        state.PauseTiming();
        BenchCheck(ok && s_handled == s.messages, "the stream did not decode whole");
        MsgConnDestroy(mc, false, 0);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.wire.size()));
}

void OpenSslRc4Decipher(benchmark::State& state, bool byteByByte) {
    const Stream& s = MixedStream();
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // The order matters: the cipher is chosen first, then the key length, and the key last,
    // because RC4 keys vary in length and the context must know how many bytes to read.
    BenchCheck(ctx && EVP_DecryptInit_ex2(ctx, BenchOpenSsl().rc4, nullptr, nullptr, nullptr) == 1 &&
                   EVP_CIPHER_CTX_set_key_length(ctx, MSG_KEY_BYTES) == 1 &&
                   EVP_DecryptInit_ex2(ctx, nullptr, STREAM_KEY, nullptr, nullptr) == 1,
               "OpenSSL RC4 key");
    std::vector<uint8_t> out(s.wire.size());
    // The reference is RC4 itself: its first bytes match ours under the same key.
    Rc4State ours;
    Rc4Init(&ours, MSG_KEY_BYTES, STREAM_KEY);
    std::vector<uint8_t> expected(64);
    Rc4Process(&ours, expected.data(), 64, s.wire.data());
    int length = 0;
    BenchCheck(EVP_DecryptUpdate(ctx, out.data(), &length, s.wire.data(), 64) == 1 &&
                   std::vector<uint8_t>(out.begin(), out.begin() + 64) == expected,
               "OpenSSL RC4 differs from ours");
    // EVP_DecryptUpdate returns 1 on success and 0 on failure, so ok stays 1 only if no call
    // fails. The context is not rekeyed between passes: the key stream runs on from byte 64, which
    // changes the output but not the work per byte.
    int ok = 1;
    for (auto _ : state) {
        if (byteByByte) {
            for (size_t i = 0; i < s.wire.size(); ++i)
                ok &= EVP_DecryptUpdate(ctx, out.data() + i, &length, s.wire.data() + i, 1);
        } else {
            ok &= EVP_DecryptUpdate(ctx, out.data(), &length, s.wire.data(), int(s.wire.size()));
        }
        benchmark::DoNotOptimize(out.data());
    }
    BenchCheck(ok == 1, "EVP_DecryptUpdate");
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.wire.size()));
}

const bool s_registered = [] {
    BenchRegister("MsgKeyAgree/ours", OursAgreement)->Unit(benchmark::kMicrosecond);
    BenchRegister("MsgKeyAgree/gmp", GmpAgreementBench)->Unit(benchmark::kMicrosecond);
    BenchNote("MsgKeyAgree", "ours also derives the secret exponent from the seed; the two 512-bit powers' "
                             "Montgomery squares and products are ~80% of ours: see PowMod");
    // Each mode registers a pair under one name, so ours and the reference are compared with the
    // same call pattern, whole or a byte at a time.
    for (bool byteByByte : {false, true}) {
        const std::string name = byteByByte ? "MsgDecodeBytewise" : "MsgDecodeWhole";
        BenchRegister((name + "/ours").c_str(), OursDecode, byteByByte);
        BenchRegister((name + "/openssl-rc4").c_str(), OpenSslRc4Decipher, byteByByte);
        BenchNote(name, "the reference only deciphers; ours deciphers and decodes");
        // The cipher alone is raced in Rc4/65536; no library decodes these messages.
        BenchNotSameWork(name + "/openssl-rc4",
                         byteByByte ? "deciphers a byte per call; ours also counts each packet's bytes in the "
                                      "traffic meter (a clock read per call) and steps the decoder"
                                    : "deciphers only; ours also decodes every field and hands each message to "
                                      "its handler, about half of our time");
    }
    return true;
}();

}  // namespace
