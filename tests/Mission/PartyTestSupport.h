// What the party client's tests share: a property context with the party record, a
// table of operations that writes every broadcast, chat line, view refresh and notice
// into one journal of short lines, in order, and keeps every request record it sends;
// the tournaments and the current map's record the operations answer from.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Party/PyCliApi.h"
#include "Support/MsgRecord.h"

class PartyTest : public ::testing::Test {
public:
    // Tournaments by index: the registration type of each that exists.
    static std::map<uint32_t, uint32_t> s_tournaments;
    static ConstMissionRec s_map;
    static std::u16string s_lastText;

protected:
    void SetUp() override;
    void TearDown() override;

    // The journal since the last call.
    std::vector<std::string> Take();
    // The request records sent since the last call.
    std::vector<std::vector<uint8_t>> Sent();
    // Plays a decoded server record.
    void Recv(const MsgRec& record);
    void Recv(std::initializer_list<uint32_t> words);
    // 465, a 458 per player (flags 0), 466; the journal is emptied.
    void Build(uint32_t partyId, std::initializer_list<uint32_t> players);
    // A party of its players made the own party (433 with leader); the journal is emptied.
    void Own(uint32_t partyId, std::initializer_list<uint32_t> players, bool leader = true);

    PropContext* m_context = nullptr;
    PyCliOps m_ops{};
    MsCliOps m_msOps{};
};
