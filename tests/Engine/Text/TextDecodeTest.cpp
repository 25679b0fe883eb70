// Decoding against string files in a temporary archive: loading, caching, nesting,
// enciphered and packed records, damaged files, cancelling and the idle purge.
#include "Base/Crypt/CptApi.h"
#include "Base/Rtl/Exe/FileTestSupport.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Text/TextTestUtil.h"
#include "Engine/Text/textint.h"
#include "Support/LogCapture.h"

#include <string>
#include <vector>

namespace TextDecodeTest_cpp {

namespace {

using Bytes = std::string;

Bytes Header(uint32_t bytes, uint32_t base, uint32_t bits) {
    Bytes out;
    out += static_cast<char>(bytes & 0xFF);
    out += static_cast<char>(bytes >> 8);
    out += static_cast<char>(base & 0xFF);
    out += static_cast<char>(base >> 8);
    out += static_cast<char>(bits);
    out += '\0';
    return out;
}

Bytes Utf16Payload(const std::u16string& text) {
    Bytes out;
    for (char16_t ch : text) {
        out += static_cast<char>(ch & 0xFF);
        out += static_cast<char>(ch >> 8);
    }
    return out;
}

Bytes Utf16Record(const std::u16string& text) {
    Bytes payload = Utf16Payload(text);
    return Header(static_cast<uint32_t>(6 + payload.size()), 0, 16) + payload;
}

// Codes of `bits` bits, least significant bit first.
Bytes PackedRecord(const std::vector<uint32_t>& codes, uint32_t bits, uint32_t base, uint32_t payloadBytes) {
    Bytes payload(payloadBytes, '\0');
    for (size_t i = 0; i < codes.size(); ++i) {
        for (uint32_t b = 0; b < bits; ++b) {
            if (codes[i] >> b & 1) {
                size_t bit = i * bits + b;
                payload[bit / 8] = static_cast<char>(payload[bit / 8] | 1 << (bit % 8));
            }
        }
    }
    return Header(6 + payloadBytes, base, bits) + payload;
}

constexpr uint64_t TEST_KEY = 0x0123456789ABCDEFull;

Bytes EncipheredRecord(const std::u16string& text, uint64_t key) {
    uint8_t material[8];
    for (uint32_t i = 0; i < 8; ++i)
        material[i] = static_cast<uint8_t>(key >> (8 * i));
    TArray<uint8_t> derived;
    CptDeriveKeyData(CPT_ALGORITHM_RC4, 8, material, &derived);
    HCryptKey cipher = CptKeyCreate(CPT_ALGORITHM_RC4, derived.Count(), derived.Ptr());
    Bytes plain = Utf16Payload(text);
    TArray<uint8_t> out;
    CptKeyProcess(cipher, &out, static_cast<uint32_t>(plain.size()), plain.data());
    HandleClose(cipher);
    return Header(static_cast<uint32_t>(6 + plain.size()), 0, 16) + Bytes(out.begin(), out.end());
}

// A coded string of id with a key, as a server would send it.
Words WithKey(uint32_t id, uint64_t key) {
    Words words = Coded(TextEncodeId(id));
    words += W({0x8100 + static_cast<uint32_t>(key / TEXT_DIGIT_BASE / TEXT_DIGIT_BASE / TEXT_DIGIT_BASE % TEXT_DIGIT_BASE),
                0x8100 + static_cast<uint32_t>(key / TEXT_DIGIT_BASE / TEXT_DIGIT_BASE % TEXT_DIGIT_BASE),
                0x8100 + static_cast<uint32_t>(key / TEXT_DIGIT_BASE % TEXT_DIGIT_BASE),
                0x100 + static_cast<uint32_t>(key % TEXT_DIGIT_BASE), 0});
    return words;
}

constexpr uint32_t PER_FILE = 4;
constexpr uint32_t FIRST_FILE_ID = 40;

struct Result {
    int calls = 0;
    std::string text;
};

void OnText(void* param, const char16_t* text) {
    auto* result = static_cast<Result*>(param);
    ++result->calls;
    result->text = U8(text);
}

std::vector<uint32_t> s_downloads;
void OnDownload(uint32_t fileId) {
    s_downloads.push_back(fileId);
}

class TextDecodeTest : public FileTestDir {
protected:
    void SetUp() override {
        FileTestDir::SetUp();
        // Archives change only in the default context.
        uint32_t error = 0;
        m_archive = FileArchiveOpen(Path("text.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_NE(m_archive, nullptr);
        FileSetDefaultArchive(m_archive);
        m_saved = PropContextGet();
        m_context = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropContextSet(m_context);
        s_downloads.clear();
    }
    void TearDown() override {
        PropContextSet(m_saved);
        PropContextDestroy(m_context);
        HandleClose(m_archive);
        FileTestDir::TearDown();
    }

    void Store(uint32_t fileId, const Bytes& data) {
        HFile file = FileOpenArchiveId(m_archive, fileId, 0, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(file, nullptr);
        FileWrite(file, data.data(), static_cast<uint32_t>(data.size()));
        HandleClose(file);
    }

    // String files of language 0: two files of four strings, file ids 40 and 41.
    void SetUpFiles(uint32_t perFile = PER_FILE, uint32_t files = 2) {
        TextInitCache(OnDownload, perFile);
        std::vector<std::u16string> paths(files);
        std::vector<const char16_t*> pointers;
        for (uint32_t i = 0; i < files; ++i) {
            char16_t path[FILE_ID_PATH_CHARS];
            FileMakeIdPath(FIRST_FILE_ID + i, path);
            paths[i] = path;
            pointers.push_back(paths[i].c_str());
        }
        TextSetLanguageFiles(0, files, pointers.data());
    }

    void StoreStandardFiles() {
        Store(FIRST_FILE_ID, Utf16Record(u"Got %arg7%.") + Utf16Record(u"%arg1% coin[s]") +
                                 PackedRecord({9, 10, 1, 21}, 5, 0, 10) + EncipheredRecord(u"secret %arg1%", TEST_KEY));
        // The third record claims more bytes than remain.
        Store(FIRST_FILE_ID + 1, Utf16Record(u"four") + Utf16Record(u"five") + Header(200, 0, 16) + "xx");
    }

    // Runs frames until the result arrives (the loads complete on the file layer's threads).
    void Pump(const Result& result, uint32_t elapsed = 0) {
        for (int i = 0; i < 5000 && !result.calls; ++i) {
            TextUpdate(elapsed);
            if (!result.calls)
                IoSleep(1);
        }
    }

    TextContext* Context() const { return static_cast<TextContext*>(m_context->slot[PROP_ID_TEXT]); }

    uint32_t CachedCount() const {
        uint32_t count = 0;
        for (TextStringEntry* e = Context()->entries.Head(); e; e = Context()->entries.Next(e))
            ++count;
        return count;
    }

    HArchive m_archive = nullptr;

private:
    PropContext* m_saved = nullptr;
    PropContext* m_context = nullptr;
};

TEST(TextPoll, FilesArePolledFirstThenEvery32ThenEvery128Ms) {
    struct Case {
        uint32_t from;
        uint32_t to;
        bool due;
    } cases[] = {
        {0, 0, true},     {0, 16, true},    {16, 31, false},  {16, 32, true},   {32, 63, false},
        {250, 256, true}, {256, 257, false}, {257, 383, false}, {257, 384, true}, {384, 511, false},
        {384, 512, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextPollDue(c.from, c.to), c.due) << c.from << " to " << c.to;
}

TEST_F(TextDecodeTest, IdsBeyondTheStringCountDecodeToEmptyText) {
    SetUpFiles();
    StoreStandardFiles();
    static const uint32_t noBits[1] = {};
    TextSetEncryptedMask(5, noBits);
    CLogCapture log;
    Result beyond;
    TextDecode(TextConcatId(TextEncodeId(4), 5), OnText, &beyond);
    EXPECT_EQ(beyond.calls, 1);
    EXPECT_EQ(beyond.text, "");
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR).front(), "Invalid string:");
    Result inside;
    TextDecode(TextEncodeId(4), OnText, &inside);
    Pump(inside);
    EXPECT_EQ(inside.text, "four");
}

TEST_F(TextDecodeTest, NestedStringsResolveBottomUpOnceTheFileArrives) {
    SetUpFiles();
    const char16_t* inner = TextEncode(1, TEXT_PARAM_NUM1, 1234567u, TEXT_PARAM_END);
    Result result;
    TextDecode(TextEncode(0, TEXT_PARAM_CODED1, inner, TEXT_PARAM_END), OnText, &result);
    TextUpdate(16);
    EXPECT_EQ(result.calls, 0);  // the file is not there yet
    StoreStandardFiles();         // as the download layer would
    Pump(result, 32);
    EXPECT_EQ(result.calls, 1);
    EXPECT_EQ(result.text, "Got 1,234,567 coins.");
    EXPECT_EQ(s_downloads, (std::vector<uint32_t>{FIRST_FILE_ID}));

    // Every string of the file is cached now: the next decode finishes inside TextDecode.
    Result again;
    TextDecode(TextEncode(1, TEXT_PARAM_NUM1, 1u, TEXT_PARAM_END), OnText, &again);
    EXPECT_EQ(again.calls, 1);
    EXPECT_EQ(again.text, "1 coin");
    TextSetLanguage(3);  // no string files for this language here: empty text
    Result german;
    CLogCapture log;
    TextDecode(TextEncodeId(1), OnText, &german);
    EXPECT_EQ(german.calls, 1);
    EXPECT_EQ(german.text, "");
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR).front(), "Invalid string:");
}

TEST_F(TextDecodeTest, PackedAndEncipheredRecords) {
    SetUpFiles();
    StoreStandardFiles();
    Result packed;
    TextDecode(TextEncodeId(2), OnText, &packed);
    Pump(packed);
    EXPECT_EQ(packed.text, "hi t");  // 17 codes: 9, 10, 1, 21 from our table, then zeros

    Words keyed = WithKey(3, TEST_KEY);
    // The key travels after the id; our own encoders never write one.
    Words coded = keyed.substr(0, keyed.size() - 1);
    coded += W({0x101, 0x109, 0});
    ASSERT_TRUE(TextValidateCoded(coded.c_str()));
    Result secret;
    TextDecode(coded.c_str(), OnText, &secret);
    EXPECT_EQ(secret.text, "secret 9");
}

TEST_F(TextDecodeTest, DamagedFileKeepsItsGoodStringsAndServesTheRestEmpty) {
    SetUpFiles();
    StoreStandardFiles();
    CLogCapture log;
    Result broken;
    TextDecode(TextConcatId(TextEncodeId(4), 6), OnText, &broken);
    Pump(broken);
    EXPECT_EQ(broken.calls, 1);
    EXPECT_EQ(broken.text, "four");
    std::vector<std::string> lines = log.Take(LOG_TYPE_ERROR);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Invalid text string file data at language 0 string 6");
    // The strings before the fault stay cached.
    Result five;
    TextDecode(TextEncodeId(5), OnText, &five);
    EXPECT_EQ(five.text, "five");
}

// A string the content's file holds no text for (a record without units) is told once per
// id in the log; a text that is empty on purpose (its terminator alone) and a real one are not.
TEST_F(TextDecodeTest, AStringTheContentLacksIsLoggedOncePerId) {
    SetUpFiles();
    Store(FIRST_FILE_ID, Utf16Record(u"Guild") + Header(6, 0, 16) + Utf16Record(std::u16string(1, u'\0')) +
                             Header(6, 0, 16));
    CLogCapture log;
    for (int round = 0; round < 2; ++round) {
        for (uint32_t id : {0u, 1u, 2u, 3u, 1u}) {
            Result result;
            TextDecode(TextEncodeId(id), OnText, &result);
            Pump(result);
            EXPECT_EQ(result.calls, 1) << id;
            EXPECT_EQ(result.text, id ? "" : "Guild") << id;
        }
    }
    std::vector<std::string> missing = log.Take(LOG_TYPE_DEBUG);
    std::erase_if(missing, [](const std::string& line) { return line.rfind("Text: ", 0) != 0; });
    EXPECT_EQ(missing,
              (std::vector<std::string>{"Text: string 1 is missing from the content of language 0",
                                        "Text: string 3 is missing from the content of language 0"}));
}

TEST_F(TextDecodeTest, CancelledDecodeNeverCallsBack) {
    SetUpFiles();
    Result cancelled;
    Result other;
    TextDecode(TextEncodeId(0), OnText, &cancelled);
    TextDecode(TextEncodeId(1), OnText, &other);
    TextDecodeCancel(OnText, &cancelled);
    EXPECT_TRUE(Context()->runningList.Head());  // still waiting for its string
    StoreStandardFiles();
    Pump(other);
    EXPECT_EQ(other.calls, 1);
    EXPECT_EQ(cancelled.calls, 0);
    // Its record went back to the free list once its string arrived.
    EXPECT_FALSE(Context()->runningList.Head());
}

TEST_F(TextDecodeTest, ControlCharactersMakeTheTextEmpty) {
    SetUpFiles(PER_FILE, 1);
    // Record 2: base 0 and 16 bits but an odd payload, so 16-bit codes: 0x41 and 0x42 - 32.
    Store(FIRST_FILE_ID, Utf16Record(u"bad\x07") + Utf16Record(u"line\nbreak") + Header(9, 0, 16) + Bytes("A\0B", 3) +
                             Header(6, 0, 16));
    CLogCapture log;
    Result bad;
    TextDecode(TextEncodeId(0), OnText, &bad);
    Pump(bad);
    EXPECT_EQ(bad.text, "");
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR).front(), "Invalid string:");
    Result good;
    TextDecode(TextEncodeId(1), OnText, &good);
    EXPECT_EQ(good.text, "line\nbreak");
    Result odd;
    TextDecode(TextEncodeId(2), OnText, &odd);
    EXPECT_EQ(odd.text, "!\"");
    // Empty records are cached only while someone waits for them.
    EXPECT_EQ(CachedCount(), 3u);
}

TEST_F(TextDecodeTest, IdleStringsGoAfterAMinuteAtMost128PerUpdate) {
    constexpr uint32_t strings = 200;
    SetUpFiles(256, 1);
    Bytes file;
    for (uint32_t i = 0; i < 256; ++i)
        file += i < strings ? Utf16Record(u"s") : Header(6, 0, 16);
    Store(FIRST_FILE_ID, file);
    Result first;
    TextDecode(TextEncodeId(0), OnText, &first);
    Pump(first);
    ASSERT_EQ(first.calls, 1);
    EXPECT_EQ(CachedCount(), strings);
    TextUpdate(60000);
    EXPECT_EQ(CachedCount(), strings);  // exactly a minute idle: kept
    TextUpdate(1);
    EXPECT_EQ(CachedCount(), strings - 128);
    TextUpdate(0);
    EXPECT_EQ(CachedCount(), 0u);
}

}  // namespace

}  // namespace TextDecodeTest_cpp
