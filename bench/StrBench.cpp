// UTF-8 conversion and string hashing, with glibc's iconv doing the same
// conversions for comparison. The text mixes ASCII, Latin-1, Cyrillic, CJK and
// symbols (all inside the basic plane, so both sides do identical work).
#include <benchmark/benchmark.h>

#include <iconv.h>

#include <string>
#include <vector>

#include "Base/Rtl/Str.h"

namespace {

const std::u16string& MixedText() {
    static const std::u16string s_text = [] {
        const char16_t* pieces[] = {
            u"The quick brown fox jumps over the lazy dog. ",
            u"Caf\u00E9 cr\u00E8me br\u00FBl\u00E9e, na\u00EFve fa\u00E7ade. ",
            u"\u041F\u0440\u0438\u0432\u0435\u0442, \u043C\u0438\u0440! ",
            u"\u4F60\u597D\uFF0C\u4E16\u754C\u3002\u65E5\u672C\u8A9E\u306E\u30C6\u30AD\u30B9\u30C8\u3002 ",
            u"Price: 12,50 \u20AC \u2014 \u2122 \u00A9 2024. ",
        };
        std::u16string text;
        while (text.size() < 4096) {
            for (const char16_t* piece : pieces)
                text += piece;
        }
        return text;
    }();
    return s_text;
}

const std::string& MixedUtf8() {
    static const std::string s_utf8 = [] {
        const std::u16string& text = MixedText();
        std::string utf8(StrUtf8Bytes(text.c_str(), STR_COUNT_ALL), '\0');
        utf8.resize(StrToUtf8(utf8.data(), text.c_str(), static_cast<uint32_t>(utf8.size())));
        return utf8;
    }();
    return s_utf8;
}

void BM_StrFromUtf8(benchmark::State& state) {
    const std::string& utf8 = MixedUtf8();
    std::vector<char16_t> out(utf8.size() + 1);
    for (auto _ : state) {
        uint32_t n = StrFromUtf8(out.data(), utf8.c_str(), static_cast<uint32_t>(out.size()));
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(utf8.size()));
}
BENCHMARK(BM_StrFromUtf8);

void BM_IconvUtf8ToUtf16(benchmark::State& state) {
    const std::string& utf8 = MixedUtf8();
    std::vector<char16_t> out(utf8.size() + 1);
    iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        state.SkipWithError("iconv_open failed");
        return;
    }
    for (auto _ : state) {
        char* in = const_cast<char*>(utf8.data());
        size_t inLeft = utf8.size();
        char* dst = reinterpret_cast<char*>(out.data());
        size_t dstLeft = out.size() * sizeof(char16_t);
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        size_t n = iconv(cd, &in, &inLeft, &dst, &dstLeft);
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    iconv_close(cd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(utf8.size()));
}
BENCHMARK(BM_IconvUtf8ToUtf16);

void BM_StrToUtf8(benchmark::State& state) {
    const std::u16string& text = MixedText();
    std::vector<char> out(text.size() * 3 + 1);
    for (auto _ : state) {
        uint32_t n = StrToUtf8(out.data(), text.c_str(), static_cast<uint32_t>(out.size()));
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size() * 2));
}
BENCHMARK(BM_StrToUtf8);

void BM_IconvUtf16ToUtf8(benchmark::State& state) {
    const std::u16string& text = MixedText();
    std::vector<char> out(text.size() * 3 + 1);
    iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        state.SkipWithError("iconv_open failed");
        return;
    }
    for (auto _ : state) {
        char* in = reinterpret_cast<char*>(const_cast<char16_t*>(text.data()));
        size_t inLeft = text.size() * sizeof(char16_t);
        char* dst = out.data();
        size_t dstLeft = out.size();
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        size_t n = iconv(cd, &in, &inLeft, &dst, &dstLeft);
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    iconv_close(cd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size() * 2));
}
BENCHMARK(BM_IconvUtf16ToUtf8);

void BM_StrHash(benchmark::State& state) {
    // Hash keys are short names; hash a spread of lengths cut from the text.
    const std::u16string& text = MixedText();
    uint32_t length = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) {
        uint32_t h = StrHash(text.c_str(), length);
        benchmark::DoNotOptimize(h);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * length * 2);
}
BENCHMARK(BM_StrHash)->Arg(16)->Arg(64)->Arg(4096);

void BM_StrHashI(benchmark::State& state) {
    const std::u16string& text = MixedText();
    for (auto _ : state) {
        uint32_t h = StrHashI(text.c_str(), 64);
        benchmark::DoNotOptimize(h);
    }
}
BENCHMARK(BM_StrHashI);

}  // namespace
