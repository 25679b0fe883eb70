// The chat, notice and statistics stores over the test game server, with their neighbours
// recorded: file requests, ignore checks (names listed in s_ignored), chat lines, gains
// shown, and calls after the queued actions, which wait until the test runs them. UI
// records with texts are read into words: each text as its units and a 0, null as NO_TEXT.
#pragma once

#include "ChCliPeerTest.h"
#include "ChCliUiRecorder.h"
#include "Char/Cli/ChCliChat.h"
#include "Support/MsgRecord.h"

#include <string>
#include <vector>

inline constexpr uint32_t NO_TEXT = 0xFFFFFFFF;

// A text as the decoders write it.
inline std::vector<uint32_t> TextWords(const char16_t* text) {
    if (!text)
        return {NO_TEXT};
    std::vector<uint32_t> words(text, text + std::char_traits<char16_t>::length(text));
    words.push_back(0);
    return words;
}

// Words and texts one after another.
inline std::vector<uint32_t> Cat(std::initializer_list<std::vector<uint32_t>> parts) {
    std::vector<uint32_t> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

using Heard = std::vector<ChCliHeard>;

class ChCliChatFixture : public ChCliPeerTest {
protected:
    struct Call {
        uint32_t what;
        std::vector<uint32_t> words;
        bool operator==(const Call&) const = default;
    };
    enum : uint32_t { REQUEST_FILES, CHAT_LINE, SHOW_GAIN, SHOW_STAT_GAIN };

    void SetUp() override {
        ChCliPeerTest::SetUp();
        s_calls.clear();
        s_ignored.clear();
        s_after.clear();
        static const CharChatOps ops = {
            [](uint32_t count, const uint32_t* ids, uint32_t flags) {
                std::vector<uint32_t> words(ids, ids + count);
                words.push_back(flags);
                s_calls.push_back({REQUEST_FILES, words});
                return 1u;
            },
            [](const char16_t* name) {
                for (const std::u16string& ignored : s_ignored) {
                    if (ignored == name)
                        return true;
                }
                return false;
            },
            [](uint32_t channel, const char16_t* coded) { s_calls.push_back({CHAT_LINE, Cat({{channel}, TextWords(coded)})}); },
            [](uint32_t agent, uint32_t n) { s_calls.push_back({SHOW_GAIN, {agent, n}}); },
            [](uint32_t agent, uint32_t kind, uint32_t n) { s_calls.push_back({SHOW_STAT_GAIN, {agent, kind, n}}); },
            [](uint32_t, void (*callback)(void*), void* argument) { s_after.push_back({callback, argument}); },
        };
        CharCliChatSetOps(&ops);
    }
    void TearDown() override {
        CharCliChatSetOps(nullptr);
        ChCliPeerTest::TearDown();
    }

    // Runs the calls waiting for the queued actions; how many there were.
    static size_t RunAfterActions() {
        std::vector<std::pair<void (*)(void*), void*>> after;
        after.swap(s_after);
        for (auto& [callback, argument] : after)
            callback(argument);
        return after.size();
    }
    static std::vector<Call> TakeCalls() {
        std::vector<Call> calls;
        calls.swap(s_calls);
        return calls;
    }

    static inline std::vector<Call> s_calls;
    static inline std::vector<std::u16string> s_ignored;
    static inline std::vector<std::pair<void (*)(void*), void*>> s_after;
};
