// The chunk table over writer-made map files, with the terrain, zones, props, path,
// sight and path-engine parts scripted by the fake.
#include "Engine/Map/MapData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Str.h"
#include "Engine/Map/Collision/CollApi.h"
#include "Engine/Map/Locations/LocApi.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapLight.h"
#include "Engine/Model/ModelEffect.h"
#include "MapWriter/EnvWriter.h"
#include "MapWriter/MapWriter.h"
#include "Support/Fatal.h"
#include "Support/LogCapture.h"
#include "fakes/FakeMapParts.h"

namespace MapDataTest_cpp {

namespace {

using Bytes = std::vector<uint8_t>;
using Chunks = std::vector<std::pair<uint32_t, Bytes>>;

// ClientMap writes the parameters under this name and Load reads them under the same one, which is
// what gives the parameter words back. The expected error lines carry it in its display form.
constexpr char16_t kName[] = u"maps\\test.map";
// The right edge, 6144, differs from the bottom one, 3072, so the two cannot be exchanged
// unnoticed.
constexpr float kRect[4] = {-3072.0f, -3072.0f, 6144.0f, 3072.0f};
constexpr uint32_t kWords[4] = {11, 22, 33, 44};
const std::vector<std::u16string> kPropNames = {u"props\\tree.mdl", u"props\\rock.mdl"};
const std::vector<MapWriterLocation> kList0 = {{100.0f, -200.0f, 64, 32768}, {1.5f, 2.5f, 255, 65535}};
const std::vector<MapWriterLocation> kList1 = {{-7.0f, 9.0f, 0, 0}};

// A client map in a stage: every chunk the fake and the small-chunk readers take, no
// Water chunk, Dependencies for Props (two names) and Terrain (none).
CMapWriter ClientMap(uint32_t stage, const std::u16string& name = kName, uint32_t headerVersion = 3) {
    CMapWriter writer(stage);
    const float a[3] = {1.0f, 2.0f, 3.0f}, b[3] = {0.0f, 0.0f, 1.0f};
    // One start, none and one, so that an empty list stands between two filled ones. The value 7
    // in list 0 is what the load test looks for.
    const std::vector<MapWriterStart> starts[3] = {{{10, 20, 127, 7}}, {}, {{-5, 6, 0, 0}}};
    // The 3 passed to Params is the level that the load test finds again as shader variant 1. The
    // chunks are not written in the order in which they load.
    writer.Header(headerVersion)
        .Params(kRect, 3, kWords, name)
        .Chunk(MAP_CHUNK_PROPS, {1, 2, 3})
        .Dependencies(MAP_CHUNK_PROPS, kPropNames)
        .Chunk(MAP_CHUNK_ZONES, {4, 5})
        .Collision({{{0, 0, 1}, {10, 0, 0}, {10, 10, 2}}})
        .Chunk(MAP_CHUNK_TERRAIN, {6, 7, 8, 9})
        .Dependencies(MAP_CHUNK_TERRAIN, {})
        .Mission(a, b, starts)
        .Chunk(MAP_CHUNK_PATH, {10})
        .Locations(kList0, kList1)
        .Chunk(MAP_CHUNK_SIGHT, {11, 12})
        .Chunk(MAP_CHUNK_PATHENGINE, {13});
    return writer;
}

// Gives the data of the first chunk with the id, or nullptr. The pointer leads into the list
// passed in, so that list has to outlive it.
const Bytes* Find(const Chunks& chunks, uint32_t id) {
    for (const auto& chunk : chunks) {
        if (chunk.first == id)
            return &chunk.second;
    }
    return nullptr;
}

// Gives the part of the trace that starts with the first entry equal to `first`, that entry
// included, or an empty list if there is none.
std::vector<std::string> After(const std::vector<std::string>& trace, const std::string& first) {
    for (size_t i = 0; i < trace.size(); ++i) {
        if (trace[i] == first)
            return {trace.begin() + long(i), trace.end()};
    }
    return {};
}

// Brings a file name into the form in which the error lines show it, as UTF-8, so that the
// expected lines need not repeat the conversion rules.
std::string DisplayName(const char16_t* name) {
    FileDisplayName display;
    FileDisplayNameInit(&display, name);
    char text[1024];
    StrToUtf8(text, display.text, sizeof(text));
    return text;
}

// Runs the map data functions against the fake parts, which trace their calls, record what each
// import was given and count their living objects. Errors go to the log capture, from which the
// tests take them.
class MapDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        // No callback is given, so progress is kept but reported to nobody. Tests that look at it
        // initialise it again.
        MsProgressInit(&m_progress, nullptr, nullptr);
        m_fake = &FakeMapPartsInstall();
    }
    void TearDown() override {
        // Each test has to destroy the maps it loaded, since an object still alive here fails it.
        EXPECT_EQ(m_fake->live, 0) << "the fake's objects outlived their map";
        FakeMapPartsRemove();
        // The shader variant is global and a load changes it, so it is put back for the next test.
        ModelSetShaderVariant(0);
    }

    CMap* Load(const Bytes& bytes, uint32_t type = MAP_TYPE_CLIENT) {
        return MapDataLoad(type, kName, uint32_t(bytes.size()), bytes.data(), &m_progress);
    }
    // The target type is always a client map; tests choose the stage. The result goes to `output`,
    // and a refusal is reported by returning false.
    bool Convert(const Bytes& bytes, uint32_t stage, TArray<uint8_t>* output) {
        return MapDataConvert(kName, uint32_t(bytes.size()), bytes.data(), MAP_TYPE_CLIENT, stage, &m_progress,
                              output);
    }
    static Bytes ToBytes(const TArray<uint8_t>& array) { return Bytes(array.begin(), array.end()); }

    MsProgress m_progress;
    FakeMapParts* m_fake = nullptr;
    CLogCapture m_log;
};

TEST_F(MapDataTest, ABloatedClientMapLoadsInTheTypesOrderAndIsDestroyedInReverse) {
    CMap* map = Load(ClientMap(MAP_STAGE_BLOAT).Bytes());
    ASSERT_NE(map, nullptr);
    // This order is the type's own and not the file's: Mission comes before Path in the file, for
    // example. The zones are handed the terrain right after its import, so they have to exist by
    // then.
    EXPECT_EQ(m_fake->trace, (std::vector<std::string>{"import Props", "import Zones", "import Terrain",
                                                       "zones get Terrain", "import Path", "import Sight",
                                                       "import PathEngine"}));
    // Map Parameters read under the load's name give back the writer's words.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(map->parameters.rect[i], kRect[i]);
        EXPECT_EQ(map->parameters.words[i], kWords[i]);
    }
    EXPECT_EQ(ModelGetShaderVariant(), 1u);  // level 3, applied after the load
    // Chunks the file lacks were made by their create handlers.
    EXPECT_NE(map->water, nullptr);
    EXPECT_NE(map->cubeMap, nullptr);
    EXPECT_NE(map->light, nullptr);
    EXPECT_EQ(map->visData, nullptr);  // the map simply has none
    ASSERT_EQ(MapMissionGetStartCount(&map->mission, 0), 1u);
    EXPECT_EQ(MapMissionGetStart(&map->mission, 0, 0)->value, 7u);
    ASSERT_EQ(map->locations->lists[0].Count(), 2u);
    EXPECT_EQ(map->locations->lists[0][0].x, 100.0f);
    EXPECT_EQ(map->collision->polygons.Count(), 0u);  // the client keeps no polygons
    // The imports are recorded in the order of the trace: 0 is Props, 1 Zones and 2 Terrain.
    EXPECT_EQ(m_fake->imports[0].nameList, kPropNames);
    EXPECT_EQ(m_fake->imports[0].bytes, 3u);
    // Terrain's Dependencies chunk is empty: a list, but no names.
    EXPECT_TRUE(m_fake->imports[2].names);
    EXPECT_TRUE(m_fake->imports[2].nameList.empty());
    EXPECT_FALSE(m_fake->imports[1].names);  // Zones have no Dependencies chunk
    EXPECT_TRUE(m_log.Take(LOG_TYPE_ERROR).empty());

    // Cleared so that the comparison below sees the destruction alone.
    m_fake->trace.clear();
    MapDataDestroy(map);
    EXPECT_EQ(m_fake->trace, (std::vector<std::string>{"destroy PathEngine", "destroy Sight", "destroy Path",
                                                       "destroy Terrain", "destroy Zones", "destroy Props"}));
    // Destroying the map also takes back the shader variant that its load had set.
    EXPECT_EQ(ModelGetShaderVariant(), 0u);
}

TEST_F(MapDataTest, ChunkFailuresNameTheChunkAndLeaveNothingBehind) {
    struct Case {
        const char* what;
        Bytes file;
        const char* failing;
        std::vector<std::string> lines;
    };
    CMapWriter noHeader(MAP_STAGE_BLOAT);
    noHeader.Chunk(MAP_CHUNK_PROPS, {1});
    CMapWriter badDependencies = ClientMap(MAP_STAGE_BLOAT);
    badDependencies.Chunk(MAP_CHUNK_LIGHT, {}).Dependencies(MAP_CHUNK_ZONES, {u""});  // a trailing empty name
    CMapWriter badLight = ClientMap(MAP_STAGE_BLOAT);
    // The second light chunk announces one record in its last two bytes, 1 and 0, but ends there.
    badLight.Light({{1, 2, 3, 4, 5, {1, 2, 3}, 128}}).Chunk(MAP_CHUNK_LIGHT, {'L', 'I', 'T', 'E', 2, 1, 0});
    // An environment whose tag names a zone it does not hold.
    EnvWriterLayout badTag;
    EnvWriterAddDefaults(&badTag);
    badTag.tags.push_back({1, 5, 0});
    CMapWriter badEnvironment = ClientMap(MAP_STAGE_BLOAT);
    badEnvironment.Chunk(MAP_CHUNK_ENVIRONMENT, EnvWriterBuild(badTag));
    const std::string name = DisplayName(kName);
    // Each case must log exactly these lines. Where a reader has its own complaint, such as the
    // header version, it comes first, followed by the line that names the map and the chunk.
    const Case cases[] = {
        {"no header", noHeader.Bytes(), "", {"Map '" + name + "' missing chunk 'Header Bloated Data'"}},
        {"header version",
         ClientMap(MAP_STAGE_BLOAT, kName, 4).Bytes(),
         "",
         {"Map incorrect header version (found 4, expected 3)", "Map '" + name + "' corrupt chunk 'Header Bloated Data'"}},
        {"terrain", ClientMap(MAP_STAGE_BLOAT).Bytes(), "Terrain",
         {"Map '" + name + "' corrupt chunk 'Terrain Bloated Data'"}},
        {"dependencies",
         badDependencies.Bytes(),
         "",
         {"MapPath: Invalid filename ''", "Map '" + name + "' corrupt chunk 'Zones Bloated Dependencies'"}},
        // The light object made for a chunk that fails goes with it.
        {"light", badLight.Bytes(), "", {"Map '" + name + "' corrupt chunk 'Light Bloated Data'"}},
        {"environment", badEnvironment.Bytes(), "", {"Map '" + name + "' corrupt chunk 'Environment Bloated Data'"}},
    };
    for (const Case& c : cases) {
        m_fake->trace.clear();
        // An empty name matches no part, so in those cases the file's own content causes the
        // failure and not the fake.
        m_fake->failing = {c.failing};
        EXPECT_EQ(Load(c.file), nullptr) << c.what;
        EXPECT_EQ(m_log.Take(LOG_TYPE_ERROR), c.lines) << c.what;
        // A load that fails halfway has to destroy the parts it has already imported, because the
        // caller gets nullptr and could not do it.
        EXPECT_EQ(m_fake->live, 0) << c.what;
    }
    // The parts before Terrain go last first: Zones, then Props (CubeMap and Collision,
    // between them and Terrain, are the map's own and go before).
    m_fake->trace.clear();
    m_fake->failing = {"Terrain"};
    EXPECT_EQ(Load(ClientMap(MAP_STAGE_BLOAT).Bytes()), nullptr);
    // Starting at the failure leaves out the imports before it. What remains is the clean-up, the
    // reverse of the import order.
    EXPECT_EQ(After(m_fake->trace, "fail Terrain"),
              (std::vector<std::string>{"fail Terrain", "destroy Zones", "destroy Props"}));
}

TEST_F(MapDataTest, ADependenciesChunkWithoutDataCallsTheLoadWithItsNamesOnly) {
    CMapWriter writer(MAP_STAGE_BLOAT);
    // Just a header and the list of names, without a Props data chunk. The import still runs, with
    // no data and 0 bytes, so that the names reach the part.
    writer.Header().Dependencies(MAP_CHUNK_PROPS, kPropNames);
    CMap* map = Load(writer.Bytes());
    ASSERT_NE(map, nullptr);
    ASSERT_FALSE(m_fake->imports.empty());
    const FakeMapImport& props = m_fake->imports[0];
    EXPECT_EQ(props.part, "Props");
    EXPECT_EQ(props.bytes, 0u);
    EXPECT_FALSE(props.data);
    EXPECT_EQ(props.nameList, kPropNames);
    // Without its chunk the parameters make a map of no size.
    EXPECT_EQ(map->parameters.rect[2], 0.0f);
    MapDataDestroy(map);
}

TEST_F(MapDataTest, OnlyContainersOfTheMapTypesLoadOrConvert) {
    Bytes file = ClientMap(MAP_STAGE_BLOAT).Bytes();
    const std::string line = "Map '" + DisplayName(kName) + "' is not a valid riff type";
    // Byte 4 of the file is the container type, so patching it alone changes what the file claims
    // to be. Load and Convert each log the same line, which is why it is expected twice.
    for (uint8_t type : {2, 4, 8}) {
        file[4] = type;
        EXPECT_EQ(Load(file), nullptr);
        TArray<uint8_t> output;
        EXPECT_FALSE(Convert(file, MAP_STAGE_BLOAT, &output));
        EXPECT_EQ(output.Count(), 0u);
        EXPECT_EQ(m_log.Take(LOG_TYPE_ERROR), (std::vector<std::string>{line, line})) << int(type);
    }
    // Nine bytes of plain text have no container header at all and must be refused just as a wrong
    // type is.
    Bytes text = {'n', 'o', 't', ' ', 'a', ' ', 'm', 'a', 'p'};
    EXPECT_EQ(Load(text), nullptr);
    for (uint8_t type : {1, 3}) {  // server maps are accepted too
        file[4] = type;
        CMap* map = Load(file);
        ASSERT_NE(map, nullptr);
        MapDataDestroy(map);
    }
}

TEST_F(MapDataTest, StrippedToBloatedKeepsDependenciesAndExpandsEachChunk) {
    // The parameters are written under "FILT" here and not under kName. The conversion copies them
    // without decoding, so that name is needed again when the result is loaded.
    CMapWriter source = ClientMap(MAP_STAGE_STRIP, u"FILT");
    source.Dependencies(MAP_CHUNK_ZONES, {});
    TArray<uint8_t> output;
    ASSERT_TRUE(Convert(source.Bytes(), MAP_STAGE_BLOAT, &output));
    EXPECT_EQ(m_fake->live, 0);  // the conversion state's objects are gone
    EXPECT_EQ(output.Chunk(), 0x20000u);
    const Bytes out = ToBytes(output);
    ASSERT_EQ(out[4], 3);  // a client map container
    const Chunks chunks = MapWriterReadChunks(out);
    const Chunks sourceChunks = MapWriterReadChunks(source.Bytes());

    // Kind 0 is a chunk's data and kind 1 its Dependencies. The stage sits in the top four bits of
    // the id.
    auto id = [](uint32_t baseId, uint32_t kind = 0) { return CMapWriter::Id(baseId, MAP_STAGE_BLOAT, kind); };
    // Expanded by their parts: the source bytes and the part's mark.
    for (auto [baseId, part] : {std::pair{MAP_CHUNK_PROPS, "Props"}, {MAP_CHUNK_ZONES, "Zones"},
                                {MAP_CHUNK_TERRAIN, "Terrain"}, {MAP_CHUNK_PATH, "Path"}, {MAP_CHUNK_SIGHT, "Sight"}}) {
        const Bytes* from = Find(sourceChunks, CMapWriter::Id(baseId, MAP_STAGE_STRIP, 0));
        const Bytes* to = Find(chunks, id(baseId));
        ASSERT_TRUE(from && to) << part;
        Bytes expected = *from;
        // The fake part bloats by adding one mark byte of its own. Props go from {1, 2, 3} to four
        // bytes, the size looked for again further down.
        expected.push_back(FakeMapPartMark(part));
        EXPECT_EQ(*to, expected) << part;
    }
    // Copied: the header, parameters, collision, mission and path-engine mesh.
    for (uint32_t baseId : {MAP_CHUNK_HEADER, MAP_CHUNK_PARAMS, MAP_CHUNK_COLLISION, MAP_CHUNK_MISSION,
                            MAP_CHUNK_PATHENGINE}) {
        const Bytes* from = Find(sourceChunks, CMapWriter::Id(baseId, MAP_STAGE_STRIP, 0));
        ASSERT_TRUE(from && Find(chunks, id(baseId))) << baseId;
        EXPECT_EQ(*Find(chunks, id(baseId)), *from) << baseId;
    }
    // Locations as the writer writes the Bloated stage.
    CMapWriter bloated(MAP_STAGE_BLOAT);
    bloated.Locations(kList0, kList1);
    // Locations are neither copied nor marked: they are written anew in the Bloated layout. The
    // reference writer holds just this chunk, so its index is 0.
    EXPECT_EQ(*Find(chunks, id(MAP_CHUNK_LOCATIONS)), MapWriterReadChunks(bloated.Bytes())[0].second);
    // Dependencies: the same names in the same order; an empty one stays 5 bytes; an
    // entry without one gets none.
    CMapWriter deps(MAP_STAGE_BLOAT);
    deps.Dependencies(MAP_CHUNK_PROPS, kPropNames);
    EXPECT_EQ(*Find(chunks, id(MAP_CHUNK_PROPS, 1)), MapWriterReadChunks(deps.Bytes())[0].second);
    ASSERT_TRUE(Find(chunks, id(MAP_CHUNK_TERRAIN, 1)));
    EXPECT_EQ(Find(chunks, id(MAP_CHUNK_TERRAIN, 1))->size(), 5u);
    // The source has no Dependencies for Path, and the conversion must not make up an empty list
    // for it.
    EXPECT_FALSE(Find(chunks, id(MAP_CHUNK_PATH, 1)));
    // Later chunks bloat from what earlier ones imported: the props' new bytes, as bloated.
    bool propsReimported = false;
    // Four bytes imported as bloated can only be the converted Props, as the source chunk has
    // three.
    for (const FakeMapImport& import : m_fake->imports)
        propsReimported |= import.part == "Props" && import.bloated == 1 && import.bytes == 4;
    EXPECT_TRUE(propsReimported);
    for (const auto& chunk : chunks)
        EXPECT_EQ(chunk.first >> 28, MAP_STAGE_BLOAT) << std::hex << chunk.first;

    // The result loads.
    m_fake->imports.clear();
    CMap* map = MapDataLoad(MAP_TYPE_CLIENT, u"FILT", output.Count(), output.Ptr(), &m_progress);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->parameters.words[3], kWords[3]);
    // The second location of list 0 was written with angle byte 255. A byte step is 1/256 of a
    // full turn in radians, so 255 gives about 6.26, just short of the whole turn.
    EXPECT_EQ(map->locations->lists[0][1].angle, 255 * 0.024543693f);
    EXPECT_EQ(m_fake->imports[0].bytes, 4u);
    MapDataDestroy(map);
}

TEST_F(MapDataTest, ConvertingBelowBloatedCopiesEveryChunkByteForByte) {
    const Bytes source = ClientMap(MAP_STAGE_RAW).Bytes();
    TArray<uint8_t> output;
    ASSERT_TRUE(Convert(source, MAP_STAGE_STRIP, &output));
    Chunks expected;
    // The expected chunks are the source's with the stage in the top four bits exchanged. The
    // lower 28 bits, which tell chunk and kind, and the data stay as they are.
    for (auto& [id, data] : MapWriterReadChunks(source))
        expected.push_back({(id & 0x0FFFFFFF) | MAP_STAGE_STRIP << 28, data});
    Chunks got = MapWriterReadChunks(ToBytes(output));
    auto byId = [](const auto& a, const auto& b) { return a.first < b.first; };
    // Both lists are sorted by id because the order of chunks in the output is not part of what is
    // checked.
    std::sort(expected.begin(), expected.end(), byId);
    std::sort(got.begin(), got.end(), byId);
    EXPECT_EQ(got, expected);
    for (const std::string& line : m_fake->trace)
        EXPECT_NE(line.rfind("bloat", 0), 0u) << "no part converts below Bloated";
}

TEST_F(MapDataTest, AFailedConversionNamesTheSourceStageAndWritesNothing) {
    CMapWriter badLocations = ClientMap(MAP_STAGE_STRIP);
    badLocations.Chunk(MAP_CHUNK_LOCATIONS, {0xF8, 0x23, 0x09, 0x09, 0, 0, 0, 0, 0, 0, 0});  // no tag 255
    CMapWriter noZones(MAP_STAGE_STRIP);
    // Holds Terrain but no Zones, so nothing can receive the terrain when its turn comes.
    noZones.Header().Chunk(MAP_CHUNK_TERRAIN, {1});
    CMapWriter noHeader(MAP_STAGE_STRIP);
    noHeader.Chunk(MAP_CHUNK_TERRAIN, {1});
    const std::string name = DisplayName(kName);
    struct Case {
        Bytes file;
        const char* failingBloat;
        std::string line;
    };
    // The lines say "Stripped" although the target is Bloated, because the chunk at fault is one
    // of the source file.
    const Case cases[] = {
        {badLocations.Bytes(), "", "Map '" + name + "' corrupt chunk 'Locations Stripped Data'"},
        {ClientMap(MAP_STAGE_STRIP).Bytes(), "Path", "Map '" + name + "' corrupt chunk 'Path Stripped Data'"},
        // Terrain is handed to the zones: without them the file is refused, not fatal.
        {noZones.Bytes(), "", "Map '" + name + "' corrupt chunk 'Terrain Stripped Data'"},
        {noHeader.Bytes(), "", "Map '" + name + "' missing chunk 'Header Stripped Data'"},
    };
    for (const Case& c : cases) {
        m_fake->failingBloat = {c.failingBloat};
        TArray<uint8_t> output;
        // The output already holds a byte. It must be the sole content after a failure, so nothing
        // may be appended or cleared before the whole conversion has succeeded.
        output.Append(0x55);
        EXPECT_FALSE(Convert(c.file, MAP_STAGE_BLOAT, &output)) << c.line;
        EXPECT_EQ(ToBytes(output), Bytes{0x55}) << c.line;
        EXPECT_EQ(m_log.Take(LOG_TYPE_ERROR), std::vector<std::string>{c.line});
        EXPECT_EQ(m_fake->live, 0) << c.line;
    }
}

TEST_F(MapDataTest, TheDefaultMapHasEveryPartAndReportsOnePositionPerChunk) {
    std::vector<float> reported;
    // The callback captures nothing and reaches the vector through the user pointer, which
    // therefore has to stay valid while the map is made.
    MsProgressInit(
        &m_progress,
        [](uint32_t zero, void* user, float position) {
            EXPECT_EQ(zero, 0u);
            static_cast<std::vector<float>*>(user)->push_back(position);
        },
        &reported);
    CMap* map = MapDataCreate(MAP_TYPE_CLIENT, MAP_DEFAULT_SIZE, MAP_DEFAULT_SIZE, &m_progress);
    ASSERT_NE(map, nullptr);
    // The same order as for a loaded file, with each part created instead of imported, and the
    // terrain again goes to the zones at once.
    EXPECT_EQ(m_fake->trace, (std::vector<std::string>{"create Props", "create Zones", "create Terrain",
                                                       "zones get Terrain", "create Path", "create Sight",
                                                       "create PathEngine"}));
    EXPECT_EQ((std::vector<float>(map->parameters.rect, map->parameters.rect + 4)),
              (std::vector<float>{-3072.0f, -3072.0f, 3072.0f, 3072.0f}));
    EXPECT_EQ(MapMissionGetStartCount(&map->mission, 2), 1u);
    EXPECT_EQ(ModelGetShaderVariant(), 1u);
    ASSERT_EQ(reported.size(), 19u);  // the chunks of a client map
    // The positions have to add up to the whole task, so the last report is exactly the end.
    EXPECT_FLOAT_EQ(reported.back(), 1.0f);
    MapDataDestroy(map);
    EXPECT_EQ(m_fake->live, 0);
}

// A cost is a share of the enclosing task. The first inner task covers 0.5 of 0.5 and ends at
// 0.25, and the second ends at 0.5. Ending the outer task reports 0.5 again, since its children
// had used it up. The last task covers the other half of the whole and ends at 1.0.
TEST(MsProgress, NestedTasksReportTheirEndsScaledIntoTheirParents) {
    std::vector<float> reported;
    MsProgress progress;
    MsProgressInit(
        &progress, [](uint32_t, void* user, float at) { static_cast<std::vector<float>*>(user)->push_back(at); },
        &reported);
    MsProgressBeginTask(&progress, 0.5f);
    MsProgressBeginTask(&progress, 0.5f);  // a quarter of the whole
    EXPECT_TRUE(reported.empty());         // beginning reports nothing
    MsProgressEndTask(&progress);
    MsProgressBeginTask(&progress, 0.5f);
    MsProgressEndTask(&progress);
    MsProgressEndTask(&progress);
    MsProgressBeginTask(&progress, 0.5f);
    MsProgressEndTask(&progress);
    EXPECT_EQ(reported, (std::vector<float>{0.25f, 0.5f, 0.5f, 1.0f}));
    EXPECT_EQ(progress.position, 1.0f);
    // The root stays on the task stack, so ending a task needs more than one entry. With every
    // begun task ended, another end is fatal.
    EXPECT_FATAL(MsProgressEndTask(&progress), "m_tasks.Count() > 1");
    // A task cannot cost more than the whole of its parent.
    EXPECT_FATAL(MsProgressBeginTask(&progress, 1.5f), "cost <= 1.0f");
}

TEST(MapLight, TheChunkAddsOneRendererLightPerRecord) {
    CMapWriter writer(MAP_STAGE_BLOAT);
    // The fields of a record are position, near range, far range, three colour bytes and an
    // intensity code.
    writer.Light({{10, -20, 30, 5, 500, {255, 128, 1}, 128}, {0, 0, -7, 0, 1, {0, 0, 0}, 0}});
    const Bytes chunk = MapWriterReadChunks(writer.Bytes())[0].second;
    MapLight* light = MapLightCreate();
    ASSERT_TRUE(MapLightImport(light, uint32_t(chunk.size()), chunk.data()));
    ASSERT_EQ(light->records.Count(), 2u);
    ASSERT_EQ(light->lights.Count(), 2u);
    const MapLightRecord& first = light->records[0];
    EXPECT_EQ((std::vector<float>(first.position, first.position + 3)), (std::vector<float>{10, -20, 30}));
    // The chunk stores three colour bytes, the record keeps four, and the last one is 0.
    EXPECT_EQ((std::vector<uint8_t>(first.colour, first.colour + 4)), (std::vector<uint8_t>{255, 128, 1, 0}));
    EXPECT_EQ(first.intensity, 0.0f);  // code 128
    EXPECT_EQ(first.nearRange, 5.0f);
    EXPECT_EQ(first.farRange, 500.0f);
    EXPECT_EQ(light->records[1].intensity, -30.0f);  // code 0
    EXPECT_NE(light->lights[0], nullptr);
    MapLightDestroy(light);

    // Bad chunks add nothing; an empty one is valid.
    const Bytes empty = {'L', 'I', 'T', 'E', 2, 0, 0};
    // One byte is missing from the second record while the first is complete. No light may be
    // added even so, which means that the size has to be checked before a light is made.
    Bytes shortBy1 = chunk;
    shortBy1.pop_back();
    Bytes version = chunk;
    // Byte 4, right after the four letters, is the version. The chunks that are accepted have 2
    // there.
    version[4] = 1;
    struct Case {
        Bytes data;
        bool ok;
    };
    for (const Case& c : {Case{empty, true}, Case{shortBy1, false}, Case{version, false}, Case{{'L', 'I'}, false}}) {
        MapLight* other = MapLightCreate();
        EXPECT_EQ(MapLightImport(other, uint32_t(c.data.size()), c.data.data()), c.ok);
        EXPECT_EQ(other->lights.Count(), 0u);
        MapLightDestroy(other);
    }
    // Destroying nullptr is allowed and does nothing.
    MapLightDestroy(nullptr);
}

}  // namespace

}  // namespace MapDataTest_cpp
