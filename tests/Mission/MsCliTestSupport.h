// What the mission client's tests share: a property context with the mission record and
// a context clock the test moves, a default archive in a temporary folder for the
// rejoin record and the manifest cache, and a table of operations that writes every
// broadcast, request and call into one journal of lines, in order.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Prop.h"
#include "Mission/Cli/MsCliApi.h"
#include "Support/TempFolder.h"

// Maps of the test's mission table by their kind word.
inline constexpr uint32_t kMapKind2 = 10;
inline constexpr uint32_t kMapKind14 = 11;
inline constexpr uint32_t kMapKind18 = 12;
inline constexpr uint32_t kMapKind1 = 20;
inline constexpr uint32_t kMapKind19 = 21;
inline constexpr uint32_t kMapKind3 = 22;
// 2023-01-01 00:00 UTC as a file time.
inline constexpr uint64_t kStartTime = 133170048000000000ull;

class MsCliTest : public ::testing::Test {
public:
    static std::array<ConstMissionRec, MISSIONS> s_maps;
    static uint32_t s_mapFound;
    static uint32_t s_language;
    static uint32_t s_altLanguage;
    static bool s_mapCreated;
    static bool s_suppressed;

protected:
    void SetUp() override;
    void TearDown() override;

    // The journal since the last call.
    std::vector<std::string> Take();
    // Moves the context clock.
    void Advance(uint32_t ms);
    // Events 29, 30 and 31 of the connection layer.
    void Lookup(uint32_t result, uint32_t gameType, uint32_t mapId, uint32_t district = 0, uint16_t port = 9000,
                uint32_t transferKey = 0x77);
    void Connected(uint32_t result, uint16_t port = 9000);
    void Closed(uint32_t reason);
    // A decoded server record of words (id first), padded with zeros to its full size.
    bool Recv(std::vector<uint32_t> words);
    // 408 with a player id, map, kind, instance, language and observer flag.
    bool Enter(uint32_t mapId, uint32_t kind, uint32_t language = 0, uint32_t observer = 0);
    // The stored rejoin record ("" when absent).
    std::string Rejoin() const;
    void StoreRejoin(const std::string& bytes);
    std::string Stored(uint32_t fileId) const;
    // Lookup, connect and map entry of map as an outpost; the journal is emptied.
    void Travel(uint32_t mapId, uint32_t kind = MISSION_MAP_OUTPOST);

    CTempFolder m_folder;
    HArchive m_archive = nullptr;
    PropContext* m_context = nullptr;
    MsCliOps m_ops{};
};

// A server address on 127.0.0.1 with a port.
NetAddress MsTestAddress(uint16_t port);
