// The Zones chunk: conversion from the Stripped stage, import, and the refusal of
// malformed chunks; definitions, their levels and fade starts, free ids and the model
// registry.
#include <gtest/gtest.h>

#include <cmath>

#include "Engine/Map/MapData.h"
#include "Support/Fatal.h"
#include "Support/LogCapture.h"
#include "Support/Memory.h"
#include "ZnFixture.h"

namespace ZnDataTest_cpp {

namespace {

// Runs the converter and copies its output. The result is returned even when the chunk is refused,
// so a caller that cares passes ok.
std::vector<uint8_t> Strip(const float rect[4], const std::vector<uint8_t>& stripped, bool* ok = nullptr) {
    TArray<uint8_t> out(256);
    bool done = ZnStripRect(rect, uint32_t(stripped.size()), stripped.data(), &out);
    if (ok)
        *ok = done;
    return std::vector<uint8_t>(out.begin(), out.end());
}

// The records are packed without padding, so a float may start at any byte and has to be copied
// out.
float F32At(const std::vector<uint8_t>& bytes, size_t at) {
    float value;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

// A valid chunk that the tests below spoil in one point at a time. It names three files, so the
// valid name indices are 0 to 2, and its only definition has id 7.
ZnWriterChunk TwoZones() {
    ZnWriterLayer grass;
    grass.size = 5.0f;
    grass.files = {u"Grass.spr"};
    ZnWriterLayer bush;
    bush.size = 30.0f;
    bush.files = {u"BushA.mdl", u"BushB.mdl"};
    bush.cumulative = {0.5f, 1.0f};
    bush.flags = {0, 0};
    ZnWriterChunk chunk;
    chunk.defs.push_back({7, u"Meadow", {grass, bush}});
    chunk.textures = {{0, 4}};
    ZnWriterZone low;
    low.defId = 7;
    // The two zones sit at both ends of the 16-bit height range, and both use definition 7.
    low.quantHeight = 0;
    low.vertices = ZnSquare(-500, -500, 700, 300);
    ZnWriterZone high = low;
    high.quantHeight = 65535;
    high.vertices = {{1000, 1000}, {1100, 1900}, {1800, 1200}};
    chunk.zones = {low, high};
    return chunk;
}

}  // namespace

TEST_F(ZnTest, AStrippedChunkConvertsTheSameTwiceAndImportsWithRoundedHeights) {
    ZnWriterChunk chunk = TwoZones();
    std::vector<uint8_t> stripped = ZnWriterStripped(chunk);
    bool ok = false;
    std::vector<uint8_t> once = Strip(m_params.rect, stripped, &ok);
    ASSERT_TRUE(ok);
    // Equal bytes from a second run show that the output depends on the input alone.
    EXPECT_EQ(Strip(m_params.rect, stripped), once);

    // Header, the definitions record, the textures record as written, then the zones record
    // whose length counts only its zone count.
    std::vector<uint8_t> bloated = ZnWriterBloated(chunk);
    // The header is 8 bytes, and each record starts with a one-byte id and a four-byte length. The
    // length of the first record is thus at 9 and its data at 13.
    size_t defsEnd = 8 + 5 + MapGetU32(once.data() + 9);
    size_t zonesAt = defsEnd + 5 + MapGetU32(once.data() + defsEnd + 1);
    ASSERT_EQ(once[zonesAt], 3);
    // The length of 4 does not cover the zones behind the count, so a reader cannot use it to skip
    // the record.
    EXPECT_EQ(MapGetU32(once.data() + zonesAt + 1), 4u);
    EXPECT_EQ(MapGetU32(once.data() + zonesAt + 5), 2u);
    // Heights travel dequantised, not rounded: q 0 and q 65535.
    EXPECT_EQ(F32At(once, zonesAt + 9 + 5), -25000.0f);
    // The first zone takes 65 bytes: 5 before the height, 4 for the height, 4 more, four vertices
    // of 8 bytes and 20 at the end.
    size_t second = zonesAt + 9 + 4 + 1 + 4 + 4 + 4 * 8 + 20;
    // The range of 50000 is cut into 65536 steps of about 0.763, so the highest value stops one
    // step short of 25000.
    EXPECT_NEAR(F32At(once, second + 5), 24999.237f, 0.002f);  // one float step

    std::u16string names = ZnWriterPackedNames(chunk);
    m_zones = ZnImport(&m_params, 0, uint32_t(once.size()), once.data(), names.c_str());
    ASSERT_NE(m_zones, nullptr);
    const auto& zones = m_zones->zones.m_zones;
    ASSERT_EQ(zones.size(), 2u);
    EXPECT_EQ(zones[0]->height, -25000.0f);
    // Import is where the height is rounded, from 24999.237 to 24999.
    EXPECT_EQ(zones[1]->height, 24999.0f);
    // Definitions are stored at the index of their id, and each zone holds one reference.
    EXPECT_EQ(zones[0]->def, m_zones->defs.m_defArray[7]);
    EXPECT_EQ(zones[0]->def->refCount, 2u);
    // The lookup ignores case. The first texture gets slot 1, as slot 0 stays empty, and size code
    // 4 makes it 32 x 32.
    const IZones::TextureInfo* texture = ZnTextureFind(m_zones, u"GRASS.SPR");
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->slot, 1u);
    EXPECT_EQ(texture->width, 32u);
    EXPECT_EQ(texture->height, 32u);
}

TEST_F(ZnTest, ZonesOfMoreThan100OrFewerThan3VerticesAreSkippedAndLogged) {
    ZnWriterChunk chunk = TwoZones();
    chunk.textures.clear();  // a count of 0 ends the record; the zones still follow
    ZnWriterZone big = chunk.zones[0];
    big.vertices.clear();
    // One vertex over the limit. The last angle is 6.2, just short of a full turn, so the outline
    // does not cross itself, and the negated sine gives it the same winding as the triangle in
    // TwoZones.
    for (int i = 0; i < 101; ++i)
        big.vertices.push_back({100.0f * std::cos(i * 0.062f), -100.0f * std::sin(i * 0.062f)});
    ZnWriterZone line = chunk.zones[0];
    line.vertices = {{0, 0}, {100, 100}};
    // A good zone follows each bad one, so the import must step over the whole of a skipped zone
    // to read the next one correctly.
    chunk.zones = {big, chunk.zones[0], line, chunk.zones[1]};
    CLogCapture log;
    ASSERT_NE(Load(chunk), nullptr);
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR),
              (std::vector<std::string>{"Zone vertex count exceeded 100", "Zone vertex count below 3"}));
    EXPECT_EQ(m_zones->zones.m_zones.size(), 2u);
    EXPECT_TRUE(m_zones->models.m_textures.empty());
}

// Unlike a bad vertex count, which costs only the zone, each of these faults makes the whole
// import return null.
TEST_F(ZnTest, AMalformedChunkIsRefusedWithOneErrorLine) {
    struct Case {
        const char* what;
        // A plain function pointer is enough, as the edits capture nothing.
        void (*edit)(ZnWriterChunk* chunk);
        std::string line;
    };
    // The values lie just past their limits where there is one: name index 3 of three names, scale
    // 0.51, pattern 5, 257 variants. The id cap case also drops the zones, which would otherwise
    // name a definition 7 that is gone.
    const Case cases[] = {
        {"sprite index past the names", [](ZnWriterChunk* c) { c->textures = {{3, 0}}; },
         "a sprite texture index past the names"},
        {"duplicate id", [](ZnWriterChunk* c) { c->defs.push_back(c->defs[0]); }, "a definition id given twice"},
        {"scale variance", [](ZnWriterChunk* c) { c->defs[0].layers[1].scale = 0.51f; },
         "a scale variance outside 0..0.5"},
        {"pattern", [](ZnWriterChunk* c) { c->defs[0].layers[0].pattern = 5; }, "a pattern above 4"},
        {"negative size", [](ZnWriterChunk* c) { c->defs[0].layers[1].size = -120.0f; },
         "a layer size that is not a number of 0 or more"},
        {"size not a number", [](ZnWriterChunk* c) { c->defs[0].layers[0].size = std::nanf(""); },
         "a layer size that is not a number of 0 or more"},
        {"variants",
         [](ZnWriterChunk* c) {
             c->defs[0].layers[1].files.assign(257, u"x.mdl");
             c->defs[0].layers[1].cumulative.assign(257, 1.0f);
         },
         "more than 256 variants in a layer"},
        {"id cap", [](ZnWriterChunk* c) { c->defs[0].id = 0x80000000u; c->zones.clear(); },
         "a definition id out of range"},
        {"missing definition", [](ZnWriterChunk* c) { c->zones[1].defId = 8; }, "a zone naming a missing definition"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        ZnWriterChunk chunk = TwoZones();
        test.edit(&chunk);
        // The converter has to let these edits through, since the error line is expected from
        // ZnImport. Converting before the capture starts keeps its own messages out of the
        // comparison.
        std::vector<uint8_t> bloated = Strip(m_params.rect, ZnWriterStripped(chunk));
        std::u16string names = ZnWriterPackedNames(chunk);
        CLogCapture log;
        EXPECT_EQ(ZnImport(&m_params, 0, uint32_t(bloated.size()), bloated.data(), names.c_str()), nullptr);
        EXPECT_EQ(log.Take(LOG_TYPE_ERROR), (std::vector<std::string>{"Zones: Failed to import data: " + test.line + "."}));
    }

    // Too few names, coverage outside its bytes, and every cut of a good chunk.
    ZnWriterChunk chunk = TwoZones();
    std::vector<uint8_t> bloated = Strip(m_params.rect, ZnWriterStripped(chunk));
    std::u16string names = ZnWriterPackedNames(chunk);
    // Cuts the packed list after BushA.mdl and adds a zero to end it, which leaves two names for
    // three variants. Passing no names at all must fail in the same way.
    std::u16string short_ = names.substr(0, names.find(u"BushB.mdl")) + u'\0';
    CLogCapture log;
    EXPECT_EQ(ZnImport(&m_params, 0, uint32_t(bloated.size()), bloated.data(), short_.c_str()), nullptr);
    EXPECT_EQ(ZnImport(&m_params, 0, uint32_t(bloated.size()), bloated.data(), nullptr), nullptr);
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR),
              std::vector<std::string>(2, "Zones: Failed to import data: more variants than dependency names."));
    ZnWriterChunk covered = TwoZones();
    covered.zones[1].coverageRect = {0, 0, 4, 2};
    covered.coverage.assign(1, 0);
    // Written directly in the imported form, without the converter. The names from above still
    // fit, as only the zones and the coverage were changed.
    std::vector<uint8_t> outside = ZnWriterBloated(covered);
    EXPECT_EQ(ZnImport(&m_params, 0, uint32_t(outside.size()), outside.data(), names.c_str()), nullptr);
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR),
              (std::vector<std::string>{"Zones: Failed to import data: a zone coverage outside the coverage bytes."}));
    // Every shorter prefix must be refused with exactly one line, the empty one included. Taking
    // the lines in each round keeps the count per cut.
    for (size_t cut = 0; cut < bloated.size(); ++cut) {
        EXPECT_EQ(ZnImport(&m_params, 0, uint32_t(cut), bloated.data(), names.c_str()), nullptr) << cut;
        ASSERT_EQ(log.Take(LOG_TYPE_ERROR).size(), 1u) << cut;
    }
    std::vector<uint8_t> stripped = ZnWriterStripped(chunk);
    for (size_t cut = 0; cut < stripped.size(); ++cut) {
        // Starts as true, so the false expected below must come from the converter. A refused
        // chunk must also leave no partial output.
        bool ok = true;
        EXPECT_TRUE(Strip(m_params.rect, {stripped.begin(), stripped.begin() + long(cut)}, &ok).empty()) << cut;
        EXPECT_FALSE(ok) << cut;
        ASSERT_EQ(log.Take(LOG_TYPE_ERROR).size(), 1u) << cut;
    }
}

TEST_F(ZnTest, AWrongMagicOrVersionLeavesNothingAllocated) {
    std::vector<uint8_t> bloated = Strip(m_params.rect, ZnWriterStripped(TwoZones()));
    // Byte 0 lies in the magic and byte 4 in the version; one flipped bit in either is enough.
    for (size_t at : {size_t(0), size_t(4)}) {
        std::vector<uint8_t> bad = bloated;
        bad[at] ^= 1;
        CLogCapture log;
        // Read after the spoilt copy and the log capture exist, so a difference comes from what
        // the import leaves behind.
        size_t before = AllocatedBytes();
        EXPECT_EQ(ZnImport(&m_params, 0, uint32_t(bad.size()), bad.data(), nullptr), nullptr);
        EXPECT_EQ(log.Take(LOG_TYPE_ERROR),
                  (std::vector<std::string>{"Zones: Failed to import data: a wrong magic or version."}));
        EXPECT_EQ(AllocatedBytes(), before);
    }
    // A null pointer is accepted only together with a length of 0.
    EXPECT_FATAL(ZnImport(&m_params, 0, 4, nullptr, nullptr), "!bloatDataLength || bloatData");
}

TEST(ZnDef, LevelsAndFadeStartsFollowSizeDetailAndFadeClass) {
    // The bounds start at 9.6 and double up to 76.8, and a size equal to a bound belongs to the
    // higher level.
    const std::pair<float, uint32_t> levels[] = {{9.59f, 0}, {9.6f, 1},   {19.2f, 2},
                                                 {38.4f, 3}, {76.79f, 3}, {76.8f, 4}};
    for (auto [size, level] : levels)
        EXPECT_EQ(ZnLevelOfSize(size), level) << size;
    // The start is the level's distance minus the fade length. Level 1 reaches 4416 at detail 1,
    // and classes 0, 2 and 7 take off 500, 2000 and 1000. Detail 2 doubles the distance but not
    // the length: 8832 - 2000 = 6832.
    const struct {
        uint32_t level, fadeClass, detail;
        float start;
    } fades[] = {{1, 0, 1, 3916}, {1, 2, 1, 2416}, {1, 7, 1, 3416}, {1, 2, 2, 6832}, {4, 2, 1, 13360},
                 {3, 2, 1, 10288}};
    for (const auto& f : fades)
        EXPECT_EQ(ZnFadeStart(f.level, f.fadeClass, f.detail), f.start) << f.level << " " << f.fadeClass;
    // D / 2 wins when the fade length exceeds half of D: level 1 at detail 1 is 4416, so no
    // class reaches it, but the wrapped level-0 subtraction of 2000 from 1920 keeps the wrap.
    EXPECT_EQ(ZnFadeStart(0, 2, 1), float(uint32_t(1920 - 2000)));
}

TEST_F(ZnTest, FreedIdsComeBackBeforeTheEndOfTheArray) {
    ZnWriterChunk chunk;
    for (uint32_t id = 1; id <= 4; ++id)
        chunk.defs.push_back({id, u"Def", {ZnWriterLayer{}}});
    ZnWriterZone zone;
    zone.vertices = ZnSquare(0, 0, 100, 100);
    // Definition 3 is left without a zone, so it has no reference and the purge frees it.
    for (uint32_t id : {1u, 2u, 4u}) {
        zone.defId = id;
        chunk.zones.push_back(zone);
    }
    ASSERT_NE(Load(chunk), nullptr);
    ZnDefPurge(m_zones);
    EXPECT_EQ(m_zones->defs.m_defArray[3], nullptr);
    const float size = 20, zero = 0, one = 1;
    const uint32_t fade = 0, variants = 1, flags = 0;
    const uint8_t pattern = 4;
    const char16_t* name = u"Model.mdl";
    // With one layer and one variant, the address of a single value serves as each array.
    IZones::DefInput input = {0, 1, &fade, &size, &zero, &one, &zero, &pattern, &variants, &one, &flags, &name};
    const char16_t* reason = nullptr;
    // The freed id 3 is used first. After that ids 1 to 4 are all taken, so the next definition
    // goes to the end as 5.
    EXPECT_EQ(ZnDefAdd(m_zones, input, &reason)->id, 3u);
    EXPECT_EQ(ZnDefAdd(m_zones, input, &reason)->id, 5u);
    EXPECT_EQ(reason, nullptr);
    IZones::Def* def = m_zones->defs.m_defArray[4];
    // The zone's reference is the only one on definition 4, so the second release finds a count of
    // 0 and must stop. The reference is then put back, because the zone still relies on it when
    // the zones are destroyed.
    ZnDefRelease(def);
    EXPECT_FATAL(ZnDefRelease(def), "def->refCount");
    ZnDefAddRef(def);
}

TEST_F(ZnTest, ADefinitionWithoutVariantsLogsOnceAndPlacesNothing) {
    ZnWriterLayer empty;
    empty.files.clear();
    empty.cumulative.clear();
    empty.flags.clear();
    CLogCapture log;
    ASSERT_NE(Load(ZnOneLayer(empty, ZnSquare(-3000, -3000, 3000, 3000))), nullptr);
    // The message must already be there after loading, before an update has tried to place
    // anything.
    EXPECT_EQ(log.Take(LOG_TYPE_PERF), (std::vector<std::string>{"Zones: Zone id #1 has zero models"}));
    // The update gives placement its chance; without it the empty result below would say nothing.
    ZnUpdate(m_zones, {0, 0, -500}, {100, 0, -100});
    TArray<ZnPlacement> placements;
    ZnGetPlacements(m_zones, 1, 0, &placements);
    EXPECT_EQ(placements.Count(), 0u);
    EXPECT_EQ(m_rec.created, 0u);
}

TEST_F(ZnTest, TheRegistryKeepsTheFirstTextureAndReadsModelRadii) {
    m_zones = ZnCreate(&m_params, 0);
    // A.SPR is the same name as a.spr apart from case, so it is dropped: the first size and
    // spelling stay, and c.spr gets slot 3 instead of 4.
    const char16_t* names[] = {u"a.spr", u"B.spr", u"A.SPR", u"c.spr"};
    const Coord2u sizes[] = {{8, 8}, {16, 8}, {64, 64}, {32, 32}};
    ZnTextureSetTable(m_zones, 4, names, sizes);
    ASSERT_EQ(m_zones->models.m_textures.size(), 3u);
    EXPECT_EQ(ZnTextureFind(m_zones, u"a.SPR")->width, 8u);
    EXPECT_EQ(ZnTextureFind(m_zones, u"a.spr")->name, u"a.spr");
    EXPECT_EQ(ZnTextureFind(m_zones, u"c.spr")->slot, 3u);
    EXPECT_EQ(ZnTextureFind(m_zones, u"d.spr"), nullptr);

    // Joins the entries of one model into a single block of bytes, the form in which the recorder
    // hands them out.
    auto entries = [](std::initializer_list<std::vector<uint8_t>> list) {
        std::vector<uint8_t> out;
        for (const auto& e : list)
            out.insert(out.end(), e.begin(), e.end());
        return out;
    };
    m_rec.radiusEntries[u"far.mdl"] = entries({ZnRadiusEntry(0, 300, 200)});
    m_rec.radiusEntries[u"near.mdl"] = entries({ZnRadiusEntry(0, 10, 20), ZnRadiusEntry(7, 1, 1)});
    m_rec.radiusEntries[u"huge.mdl"] = entries({ZnRadiusEntry(0, 1, 3000)});
    m_rec.radiusEntries[u"solid.mdl"] = entries({ZnRadiusEntry(0, 5, 50), ZnRadiusEntry(1, 12, 40)});
    m_rec.fileFlags[u"solid.mdl"] = 0x40;
    // The view distance has a floor of 3000, met by extents 0, 20 and 40, and a ceiling of 16000,
    // met by 3000; extent 200 falls between them. For solid.mdl the second entry counts, giving 12
    // and 40. A model without entries gets zeros and the floor.
    const struct {
        const char16_t* name;
        float radius, extent, distance;
        uint32_t noFade;
    } infos[] = {{u"far.mdl", 0, 200, 4072.6f, 0},   {u"near.mdl", 0, 20, 3000, 0},
                 {u"huge.mdl", 0, 3000, 16000, 0},   {u"solid.mdl", 12, 40, 3000, 1},
                 {u"missing.mdl", 0, 0, 3000, 0}};
    for (const auto& info : infos) {
        const IZones::ModelInfo* got = ZnModelInfoFind(m_zones, info.name);
        EXPECT_EQ(got->radius, info.radius);
        EXPECT_EQ(got->extent, info.extent);
        EXPECT_NEAR(got->viewDistance, info.distance, 0.05f);
        EXPECT_EQ(got->noFade, info.noFade);
        // The second lookup must return the same object, so callers may compare and keep the
        // pointer while the zones exist.
        EXPECT_EQ(ZnModelInfoFind(m_zones, info.name), got);  // made once
    }
}

}  // namespace ZnDataTest_cpp
