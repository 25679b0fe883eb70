// What the chat, filter and friend tests share: a property context on a stepped clock, a
// temporary per-user data folder, and operation tables for the chat and friend clients
// that write every broadcast, chat line, request and sound into one journal of short
// lines, in order, and answer from the fields below.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Mission/Chat/CtApi.h"
#include "Mission/Friend/FriendApi.h"
#include "Support/TempFolder.h"

class ChatTest : public ::testing::Test {
public:
    // What the neighbours answer.
    static std::map<uint32_t, uint32_t> s_prefFlags;
    static uint32_t s_filterLevel;
    static bool s_archiveReady;
    static std::u16string s_dataPath;
    static std::u16string s_archivePath;
    static std::vector<std::u16string> s_partyNames;  // own party's players, in order
    static std::u16string s_ownName;
    static std::u16string s_tradePartner;
    // Runs after the real listing of the dump folder (a file appearing meanwhile).
    static void (*s_afterListing)();

protected:
    void SetUp() override;
    void TearDown() override;

    // The journal since the last call.
    std::vector<std::string> Take();
    // The request records sent since the last call.
    std::vector<std::vector<uint8_t>> Sent();
    // Moves the context clock on.
    static void Advance(uint32_t ms);
    // Writes a file of the data folder as UTF-16 with a byte-order mark.
    void WriteUtf16(const char16_t* name, const std::u16string& text);
    // Message events as the connection layer posts them.
    static void Whisper(const std::u16string& name, const std::u16string& text);
    static void Result(uint32_t code, uint32_t value, const std::u16string& text1, const std::u16string& text2);
    static void FriendUpdate(uint32_t result, uint32_t category, uint8_t guidByte, const std::u16string& characterName,
                             const std::u16string& friendName);
    static void FriendStatus(uint8_t guidByte, const std::u16string& friendName,
                             const std::u16string& characterName, uint32_t status);

    CTempFolder m_folder;
    PropContext* m_context = nullptr;
    CtOps m_ops{};
    FriendOps m_friendOps{};
};
