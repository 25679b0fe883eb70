// UTF-8 conversion and string hashing, with glibc's iconv doing the same
// conversions for comparison. The text mixes ASCII, Latin-1, Cyrillic, CJK and
// symbols (all inside the basic plane, so both sides do identical work).
#include <benchmark/benchmark.h>

#include <iconv.h>

#include <string>
#include <vector>

#include "Base/Rtl/Str.h"
#include "BenchRatio.h"

namespace {

// Built once, on the first call, and shared by every case here. Each character is a single UTF-16
// unit, so the text's size counts characters as well as units.
const std::u16string& MixedText() {
    static const std::u16string s_text = [] {
        const char16_t* pieces[] = {
            u"The quick brown fox jumps over the lazy dog. ",
            u"Caf\u00E9 cr\u00E8me br\u00FBl\u00E9e, na\u00EFve fa\u00E7ade. ",
            u"\u041F\u0440\u0438\u0432\u0435\u0442, \u043C\u0438\u0440! ",
            u"\u4F60\u597D\uFF0C\u4E16\u754C\u3002\u65E5\u672C\u8A9E\u306E\u30C6\u30AD\u30B9\u30C8\u3002 ",
            u"Price: 12,50 \u20AC \u2014 \u2122 \u00A9 2024. ",
        };
        // The length is tested only between whole rounds of the five pieces, so the text ends on a
        // complete piece and may run past 4096 units. The longest OursHash case reads 4096 units,
        // so the text must not be shorter than that.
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
        // The buffer is then cut to the count StrToUtf8 returns. CheckUtf8 compares the result
        // with iconv output that holds no terminating zero, so that count has to leave the
        // terminator out.
        std::string utf8(StrUtf8Bytes(text.c_str(), STR_COUNT_ALL), '\0');
        utf8.resize(StrToUtf8(utf8.data(), text.c_str(), static_cast<uint32_t>(utf8.size())));
        return utf8;
    }();
    return s_utf8;
}

// iconv from one encoding to another; the number of output bytes, or -1.
struct CIconv {
    // Opened by the constructor and closed by the destructor. Keep one object per descriptor,
    // because a copy would close it a second time.
    iconv_t cd;
    CIconv(const char* to, const char* from) : cd(iconv_open(to, from)) {
        // iconv_open reports failure as -1 cast to iconv_t, not as null.
        BenchCheck(cd != reinterpret_cast<iconv_t>(-1), "iconv_open");
    }
    ~CIconv() { iconv_close(cd); }
    long Run(const void* in, size_t inBytes, void* out, size_t outBytes) {
        char* src = static_cast<char*>(const_cast<void*>(in));
        char* dst = static_cast<char*>(out);
        size_t dstLeft = outBytes;
        // A call with null buffers puts the descriptor back in its initial state, so one CIconv
        // can be run again and again without carrying anything over.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        // iconv moves both pointers and counts both sizes down as it goes. Input left over counts
        // as failure too, so a partial conversion never passes for a short one.
        if (iconv(cd, &src, &inBytes, &dst, &dstLeft) == size_t(-1) || inBytes)
            return -1;
        return long(outBytes - dstLeft);
    }
};

// Checks both directions against the same text before a conversion case starts timing: our UTF-8
// must equal iconv's byte for byte, and decoding it must give the original text back.
void CheckUtf8() {
    const std::u16string& text = MixedText();
    // Three bytes is the most UTF-8 needs for one unit of the basic plane, as with U+4F60, so
    // iconv cannot run out of room here.
    std::string theirs(text.size() * 3, '\0');
    // Naming the byte order keeps a byte order mark out of the conversion. Sizes are in bytes,
    // hence two per unit.
    long n = CIconv("UTF-8", "UTF-16LE").Run(text.data(), text.size() * 2, theirs.data(), theirs.size());
    BenchCheck(n >= 0, "iconv UTF-16LE to UTF-8");
    theirs.resize(size_t(n));
    BenchCheck(theirs == MixedUtf8(), "StrToUtf8 differs from iconv");
    // One unit longer than the text, so the comparison holds only if the returned count cuts the
    // string to exactly text.size().
    std::u16string back(text.size() + 1, u'\0');
    back.resize(StrFromUtf8(back.data(), MixedUtf8().c_str(), uint32_t(back.size())));
    BenchCheck(back == text, "StrFromUtf8 does not give the text back");
}

void OursFromUtf8(benchmark::State& state) {
    CheckUtf8();
    const std::string& utf8 = MixedUtf8();
    // No UTF-8 byte yields more than one UTF-16 unit, so the byte count plus one is always enough.
    std::vector<char16_t> out(utf8.size() + 1);
    for (auto _ : state) {
        uint32_t n = StrFromUtf8(out.data(), utf8.c_str(), static_cast<uint32_t>(out.size()));
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    // Both decoders report UTF-8 bytes read, which keeps their rates comparable.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(utf8.size()));
}

void IconvFromUtf8(benchmark::State& state) {
    CheckUtf8();
    const std::string& utf8 = MixedUtf8();
    std::vector<char16_t> out(utf8.size() + 1);
    CIconv cd("UTF-16LE", "UTF-8");
    // The descriptor is opened outside the loop, so only the state reset and the conversion are
    // timed.
    BenchCheck(cd.Run(utf8.data(), utf8.size(), out.data(), out.size() * 2) == long(MixedText().size() * 2),
               "iconv UTF-8 to UTF-16LE");
    for (auto _ : state) {
        benchmark::DoNotOptimize(cd.Run(utf8.data(), utf8.size(), out.data(), out.size() * 2));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(utf8.size()));
}

void OursToUtf8(benchmark::State& state) {
    CheckUtf8();
    const std::u16string& text = MixedText();
    std::vector<char> out(text.size() * 3 + 1);
    for (auto _ : state) {
        uint32_t n = StrToUtf8(out.data(), text.c_str(), static_cast<uint32_t>(out.size()));
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    // Here the rate counts UTF-16 bytes read, two per unit, as IconvToUtf8 does.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size() * 2));
}

void IconvToUtf8(benchmark::State& state) {
    CheckUtf8();
    const std::u16string& text = MixedText();
    std::vector<char> out(text.size() * 3 + 1);
    CIconv cd("UTF-8", "UTF-16LE");
    for (auto _ : state) {
        benchmark::DoNotOptimize(cd.Run(text.data(), text.size() * 2, out.data(), out.size()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size() * 2));
}

// Hash keys are short names; hash a spread of lengths cut from the text.
void OursHash(benchmark::State& state, uint32_t length) {
    const std::u16string& text = MixedText();
    for (auto _ : state)
        benchmark::DoNotOptimize(StrHash(text.c_str(), length));
    // The length is in UTF-16 units: a length of 16 hashes "The quick brown " and counts as 32
    // bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * length * 2);
}

void OursHashI(benchmark::State& state) {
    const std::u16string& text = MixedText();
    for (auto _ : state)
        benchmark::DoNotOptimize(StrHashI(text.c_str(), 64));
}

// The initialiser runs for its side effect, registering the cases during static initialisation;
// the value itself only gives it something to initialise.
const bool s_registered = [] {
    BenchRegister("Utf8ToUtf16/ours", OursFromUtf8);
    BenchRegister("Utf8ToUtf16/iconv", IconvFromUtf8);
    BenchRegister("Utf16ToUtf8/ours", OursToUtf8);
    BenchRegister("Utf16ToUtf8/iconv", IconvToUtf8);
    for (uint32_t length : {16u, 64u, 4096u})
        BenchRegister(("StrHash/" + std::to_string(length) + "/ours").c_str(), OursHash, length);
    BenchRegister("StrHashI/64/ours", OursHashI);
    return true;
}();

}  // namespace
