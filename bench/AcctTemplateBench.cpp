// Template codes: a seven-item equipment record (three upgrades each: 334 bits, 56
// characters) encoded to its code and decoded back, beside OpenSSL's base64 of the same
// 42 bytes. Ours also packs the fields and checks them against the tables on reading; the
// reference only maps bytes to text and back, so it is listed beside ours, not as a ratio.
#include <benchmark/benchmark.h>

#include <openssl/evp.h>

#include <cstdint>
#include <cstring>

#include "BenchRatio.h"
#include "Char/Cli/AcctTemplate.h"

namespace {

// The record's 334 bits round up to 42 whole bytes (336 bits). As 42 is a multiple of 3, base64
// turns it into 42 / 3 * 4 = 56 characters with no padding, as long as our code.
constexpr int BYTES = 42;

// Builds the one record that both of our cases and the check share. The empty braces zero whatever
// the loop leaves unset, so the check can compare whole records. The values must be ones the
// decoder accepts: item 6, for example, is {6, 306, 3, {389, 6, 200}, 8}.
AccountTemplateDataEquip Full() {
    AccountTemplateDataEquip data{};
    data.itemCount = 7;
    for (uint32_t i = 0; i < 7; ++i)
        data.item[i] = {i, 300 + i, 3, {389, i, 200}, 2 + i};
    return data;
}

void CheckOutputs();

void OursEncode(benchmark::State& state) {
    BenchCheckOnce(CheckOutputs);
    const AccountTemplateDataEquip data = Full();
    char16_t code[ACCOUNT_TEMPLATE_CODE_CHARS];
    for (auto _ : state) {
        AccountCliTemplateEquipToCode(&data, code);
        benchmark::DoNotOptimize(code);
    }
    state.SetItemsProcessed(state.iterations());
}

void OursDecode(benchmark::State& state) {
    BenchCheckOnce(CheckOutputs);
    const AccountTemplateDataEquip data = Full();
    char16_t code[ACCOUNT_TEMPLATE_CODE_CHARS];
    // Encoded once before the loop, so that only the decoding is timed.
    AccountCliTemplateEquipToCode(&data, code);
    AccountTemplateDataEquip back{};
    uint32_t error = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(AccountCliTemplateCodeToEquip(code, &back, &error));
        benchmark::DoNotOptimize(back);
    }
    state.SetItemsProcessed(state.iterations());
}

void SslEncode(benchmark::State& state) {
    BenchCheckOnce(CheckOutputs);
    unsigned char bytes[BYTES];
    // The cast keeps the low eight bits, so the pattern wraps: i = 7 gives 259, stored as 3.
    for (int i = 0; i < BYTES; ++i)
        bytes[i] = static_cast<unsigned char>(i * 37);
    // EVP_EncodeBlock writes a terminating zero after the 56 characters, so at least 57 bytes are
    // needed.
    unsigned char text[64];
    for (auto _ : state) {
        benchmark::DoNotOptimize(EVP_EncodeBlock(text, bytes, BYTES));
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations());
}

void SslDecode(benchmark::State& state) {
    BenchCheckOnce(CheckOutputs);
    unsigned char bytes[BYTES];
    for (int i = 0; i < BYTES; ++i)
        bytes[i] = static_cast<unsigned char>(i * 37);
    unsigned char text[64];
    // The returned length leaves out the terminating zero, so it can go straight to the decoder.
    const int chars = EVP_EncodeBlock(text, bytes, BYTES);
    unsigned char back[64];
    for (auto _ : state) {
        benchmark::DoNotOptimize(EVP_DecodeBlock(back, text, chars));
        benchmark::DoNotOptimize(back);
    }
    state.SetItemsProcessed(state.iterations());
}

void CheckOutputs() {
    const AccountTemplateDataEquip data = Full();
    char16_t code[ACCOUNT_TEMPLATE_CODE_CHARS];
    AccountCliTemplateEquipToCode(&data, code);
    AccountTemplateDataEquip back{};
    uint32_t error = 0;
    // The records are compared only if decoding succeeds.
    BenchCheck(AccountCliTemplateCodeToEquip(code, &back, &error) && !memcmp(&back, &data, sizeof(data)),
               "an equipment code reads back as its record");
    unsigned char bytes[BYTES], text[64], again[64];
    for (int i = 0; i < BYTES; ++i)
        bytes[i] = static_cast<unsigned char>(i * 37);
    const int chars = EVP_EncodeBlock(text, bytes, BYTES);
    // EVP_DecodeBlock counts padding as output bytes, so its result equals BYTES only while BYTES
    // is a multiple of 3.
    BenchCheck(EVP_DecodeBlock(again, text, chars) == BYTES && !memcmp(again, bytes, BYTES),
               "OpenSSL's base64 reads back its bytes");
}

// Initialising this constant runs the lambda before main, which is what registers the cases.
const bool s_registered = [] {
    BenchRegister("TemplateCodeEncode/equip7/ours", OursEncode);
    BenchRegister("TemplateCodeEncode/equip7/openssl_base64", SslEncode);
    BenchRegister("TemplateCodeDecode/equip7/ours", OursDecode);
    BenchRegister("TemplateCodeDecode/equip7/openssl_base64", SslDecode);
    BenchNotSameWork("TemplateCodeEncode/equip7/openssl_base64", "maps the 42 bytes to text only; ours packs the fields first");
    BenchNotSameWork("TemplateCodeDecode/equip7/openssl_base64",
                     "maps text to bytes only; ours also unpacks and checks every field");
    return true;
}();

}  // namespace
