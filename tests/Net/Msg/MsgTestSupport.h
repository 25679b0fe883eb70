// What the message-connection tests share: the test channel registered both ways with a
// recording handler, and sample messages of every field type as records and as words.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "MsgPeer/MsgTestChannel.h"

struct MsgReceived {
    uint32_t id;
    std::vector<uint8_t> record;  // the decoded size of its definition
};

// Registers the test channel: the send definitions, and the same codes as receive
// definitions whose handler records each message into *received and refuses the ids in
// refuse. The vectors must outlive the channel.
void MsgTestRegisterChannel(std::vector<MsgReceived>* received, const std::vector<uint32_t>* refuse);
// The decoded size of a test channel message.
uint32_t MsgTestDecodedSize(uint32_t id);

// A sample message: its record, the same message as words (pointers into data that the
// sample keeps), and its plaintext on the wire without the id.
struct MsgSample {
    const char* what;
    std::vector<uint8_t> record;
    std::vector<uintptr_t> words;
    std::vector<uint8_t> wire;
    // Storage the words point into.
    std::vector<std::vector<uint8_t>> bytes;
    std::vector<std::u16string> texts;
};

// Samples of every message of the test channel, strings and groups long and short.
std::vector<MsgSample> MsgTestSamples();
