// libFuzzer target for game text: arbitrary words as coded strings through validation,
// the encoders that take coded strings, and decoding; arbitrary bytes as a string file
// serving decodes. Neither may read or write out of bounds nor trip an assertion.
//
// Input: byte 0 mode (bit 0: the rest is a string file, else coded-string words), byte 1
// the language; the rest as the mode says.
#include "Base/Rtl/Prop.h"
#include "Engine/Text/TextApi.h"
#include "Engine/Text/textint.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t PER_FILE = 8;

// Plain paths that never exist: polls find nothing, the fuzzer hands the contents in.
const char16_t* const s_paths[2] = {u"/nx/s0", u"/nx/s1"};

void NoDownload(uint32_t) {}
void OnText(void* param, const char16_t*) {
    ++*static_cast<uint32_t*>(param);
}

std::vector<uint8_t> Record(const char16_t* text) {
    uint32_t chars = 0;
    while (text[chars])
        ++chars;
    uint32_t bytes = 6 + 2 * chars;
    std::vector<uint8_t> out = {static_cast<uint8_t>(bytes), static_cast<uint8_t>(bytes >> 8), 0, 0, 16, 0};
    for (uint32_t i = 0; i < chars; ++i) {
        out.push_back(static_cast<uint8_t>(text[i]));
        out.push_back(static_cast<uint8_t>(text[i] >> 8));
    }
    return out;
}

// A well-formed file with placeholders and tags, for decoding arbitrary coded strings.
std::vector<uint8_t> GoodFile() {
    static const char16_t* const texts[PER_FILE] = {
        u"[a] %arg7% of %arg1%", u"%arg2% coin[s]", u"[the] [f]%arg8%", u"100%% [sep]",
        u"%arg9%[ga] [un] x", u"\\[%arg3%\\]", u"<b>%arg7%</b> [fa\"y\"]", u"%arg1",
    };
    std::vector<uint8_t> file;
    for (const char16_t* text : texts) {
        std::vector<uint8_t> record = Record(text);
        file.insert(file.end(), record.begin(), record.end());
    }
    return file;
}

const char16_t* Resolve(uint32_t value) {
    return value & 1 ? TextEncode(value % 16, TEXT_PARAM_NUM1, value, TEXT_PARAM_END) : nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    PropContext* saved = PropContextGet();
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropContextSet(context);
    TextContext* text = TextContextGetCurrent();
    TextInitCache(NoDownload, PER_FILE);
    TextSetLanguageFiles(0, 2, s_paths);
    TextSetLanguage(data[1] % 2 ? 0 : data[1] % TEXT_LANGUAGES);
    TextSetSex(data[1] >> 7);
    uint32_t calls = 0;

    if (data[0] & 1) {
        // Decodes waiting for every string, then the bytes as both files.
        for (uint32_t id = 0; id < 2 * PER_FILE; ++id) {
            const char16_t* inner = TextEncode(id ^ 1, TEXT_PARAM_NUM1, id * 999u, TEXT_PARAM_END);
            TextDecode(TextEncode(id, TEXT_PARAM_CODED1, inner, TEXT_PARAM_LIT2, u"[x]", TEXT_PARAM_END), OnText,
                       &calls);
        }
        // Each round serves one level of nesting, as each reload of the files would.
        std::vector<uint8_t> file(data + 2, data + size);  // exact size, so stray reads show
        for (int round = 0; round < 2; ++round) {
            TextCacheStoreFile(text, 0, 0, file.data(), static_cast<uint32_t>(file.size()));
            TextCacheStoreFile(text, 0, 1, file.data(), static_cast<uint32_t>(file.size()));
            TextUpdate(0);
        }
        if (calls != 2 * PER_FILE && TextGetLanguage() == 0)
            __builtin_trap();  // every decode must finish once its files have been seen
    } else {
        std::vector<uint8_t> good = GoodFile();
        TextCacheStoreFile(text, 0, 0, good.data(), static_cast<uint32_t>(good.size()));
        std::vector<char16_t> words((size - 2) / 2 + 1, 0);
        std::memcpy(words.data(), data + 2, (size - 2) / 2 * 2);
        const char16_t* coded = words.data();
        TextValidateCoded(coded);
        TextEncodeCoded(coded, TEXT_PARAM_NUM1, 5u, TEXT_PARAM_END);
        TextConcatCoded(TextEncodeId(1), coded);
        TextResolveParams(coded, TEXT_PARAM_REF1, TEXT_PARAM_REF3, Resolve);
        CTextWords own;
        TextAppendCodedInto(&own, coded);
        TextDecode(coded, OnText, &calls);
        TextDecode(TextResolveParams(coded, TEXT_PARAM_REF1, TEXT_PARAM_REF3, Resolve), OnText, &calls);
        TextUpdate(0);
    }
    TextRecycleBuffers();
    PropContextSet(saved);
    PropContextDestroy(context);
    return 0;
}
