// Records the UI messages of the character module that a test listens for: the message
// id and the record's words (floats as their bits). A data word of 0 size records the
// data value itself.
#pragma once

#include "Char/Cli/ChCliAttrib.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrMsgIds.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

struct ChCliHeard {
    uint32_t msgId;
    std::vector<uint32_t> words;
    bool operator==(const ChCliHeard&) const = default;
};

inline void PrintTo(const ChCliHeard& h, std::ostream* os) {
    *os << std::hex << "{0x" << h.msgId << std::dec << ":";
    for (uint32_t w : h.words)
        *os << " " << w;
    *os << "}";
}

class ChCliUiRecorder {
public:
    // Reads a record that holds pointers into words; false leaves it to the word count.
    using Decode = bool (*)(uint32_t msgId, const void* data, std::vector<uint32_t>* words);

    // Starts the frame system and listens for ids, each with its record's word count.
    explicit ChCliUiRecorder(const std::map<uint32_t, uint32_t>& sizes, Decode decode = nullptr) {
        s_sizes = sizes;
        s_decode = decode;
        s_heard.clear();
        FrameStartup();
        FrameId listener = FrameCreate(0, 0, 1, Proc, nullptr, nullptr);
        for (const auto& [id, size] : sizes)
            FrameRegisterBroadcast(listener, id);
    }
    ~ChCliUiRecorder() {
        FrameShutdown();
        s_heard.clear();
    }
    ChCliUiRecorder(const ChCliUiRecorder&) = delete;
    ChCliUiRecorder& operator=(const ChCliUiRecorder&) = delete;

    // What was heard since the last call.
    std::vector<ChCliHeard> Take() {
        std::vector<ChCliHeard> heard;
        heard.swap(s_heard);
        return heard;
    }

private:
    static uintptr_t Proc(const FrameMsgHdr* hdr, void* data, void* result) {
        auto it = s_sizes.find(hdr->msgId);
        if (it != s_sizes.end()) {
            std::vector<uint32_t> words;
            if (s_decode && s_decode(hdr->msgId, data, &words)) {
            } else if (hdr->msgId == UI_MSG_ATTRIB_CHANGED) {
                const auto* ui = static_cast<const CharUiAttribChanged*>(data);
                const CharAttribRecord* r = ui->record;
                words = {ui->agent, r->attribute, uint32_t(r->baseValue), uint32_t(r->value), uint32_t(r->refund),
                         uint32_t(r->raiseCost)};
            } else if (it->second == 0) {
                words = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data))};
            } else {
                words.resize(it->second);
                memcpy(words.data(), data, it->second * 4);
            }
            s_heard.push_back({hdr->msgId, words});
        }
        return FrameCallBaseProc(hdr, data, result);
    }

    static inline std::map<uint32_t, uint32_t> s_sizes;
    static inline Decode s_decode = nullptr;
    static inline std::vector<ChCliHeard> s_heard;
};
