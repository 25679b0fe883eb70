/*
 * Provides a fake of the functions a graphics driver calls back into, so a driver can run against
 * plain test data. The constructor fills m_table with free functions that find their data through
 * one file-wide pointer to the live DdiFakeCore. Some answer queries from its maps and vectors;
 * others log what the driver asked for or changed, so a test can check it afterwards. A test
 * therefore creates the object, fills its fields, runs the driver through the table and reads the
 * logs while the object still exists.
 */
#include "Engine/Gr/DdiFakeCore.h"

#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/Img/ImgFmt.h"

#include <algorithm>
#include <cstring>

namespace {

// The table entries take no context argument, so the object has to be reachable from here. They
// use the pointer without a null check. Only one DdiFakeCore may live at a time: a second would
// take over the calls meant for the first, and destroying either clears the pointer for both.
DdiFakeCore* s_core;

// The device id is ignored. A metric that was never set returns false and leaves *value untouched.
bool GetMetric(uint32_t, uint32_t metric, int32_t* value) {
    auto at = s_core->metrics.find(metric);
    if (at == s_core->metrics.end())
        return false;
    *value = at->second;
    return true;
}
bool GetMode(uint32_t, uint32_t* mode) {
    *mode = s_core->mode;
    return true;
}
uint32_t GetState(uint32_t) { return 0; }
const char* GetTitle(uint32_t) { return "fake"; }
void SetMetric(uint32_t, uint32_t mode, uint32_t metric, int32_t value, bool mark) {
    // The value is stored twice. metrics ignores the mode and feeds GetMetric, while written keeps
    // one value per mode. Setting metric 5 to 7 in mode 1 and then to 9 in mode 2 makes GetMetric
    // return 9, but written still holds both.
    s_core->metrics[metric] = value;
    s_core->written[{mode, metric}] = value;
    if (mark)
        s_core->marked.push_back(metric);
}
void NotifyReset(uint32_t) { ++s_core->resets; }
void SetModeIndex(uint32_t, uint32_t mode, bool) { s_core->mode = mode; }
void GraphInfo(uint32_t id, const char16_t** title, uint32_t* seriesCount, const char16_t* const** seriesNames,
               const uint32_t** colours, float* range, uint32_t* toggleCount, const char16_t* const** toggleNames,
               uint32_t* toggleBits) {
    auto at = s_core->graphs.find(id);
    // For an unknown id only the two counts are written, so a caller must check them before it
    // reads any other output.
    if (at == s_core->graphs.end()) {
        *seriesCount = *toggleCount = 0;
        return;
    }
    DdiFakeGraph& g = at->second;
    // The name arrays are rebuilt on each call because the strings may have changed. The pointers
    // handed out lead into this graph's own storage and hold only until the next query of the same
    // graph or a change to its names.
    g.seriesPtrs.clear();
    for (const auto& name : g.series)
        g.seriesPtrs.push_back(name.c_str());
    g.togglePtrs.clear();
    for (const auto& name : g.toggleNames)
        g.togglePtrs.push_back(name.c_str());
    *title = g.title.c_str();
    *seriesCount = static_cast<uint32_t>(g.series.size());
    *seriesNames = g.seriesPtrs.data();
    *colours = g.colours.data();
    range[0] = g.range[0];
    range[1] = g.range[1];
    *toggleCount = static_cast<uint32_t>(g.toggleNames.size());
    *toggleNames = g.togglePtrs.data();
    *toggleBits = g.toggles;
}
// Unlike GraphInfo, at() throws for an unknown id, so a wrong id shows up at once.
void GraphToggles(uint32_t id, uint32_t bits) { s_core->graphs.at(id).toggles = bits; }

void Query(uint32_t id, uint32_t* dims, uint32_t* levels, uint32_t* flags) {
    const DdiFakeTexture& t = s_core->textures.at(id);
    dims[0] = t.width;
    dims[1] = t.height;
    *levels = t.levels;
    *flags = t.flags;
}
// Callers can step attempt up from 0 until this returns false. With two formats listed, attempts 0
// and 1 succeed and 2 fails.
bool Format(uint32_t id, uint32_t attempt, uint32_t* format, uint32_t* bits) {
    const DdiFakeTexture& t = s_core->textures.at(id);
    if (attempt >= t.formats.size())
        return false;
    *format = t.formats[attempt];
    *bits = ImgFmtGetBitCount(*format);
    return true;
}
uint32_t Type(uint32_t id) { return s_core->textures.at(id).type; }
void FakeBlt(uint32_t id, void* dest, uint32_t format, uint32_t pitch, uint32_t level) {
    const DdiFakeTexture& t = s_core->textures.at(id);
    // Small mip levels stop at one row: height 4 at level 3 shifts to 0 and becomes 1.
    uint32_t height = std::max<uint32_t>(1, t.height >> level);
    // Compressed formats store one pitch per row of 4-pixel blocks, rounded up, so height 10 fills
    // 3 rows.
    if (ImgFmtClassify(format) & IMG_FMT_COMPRESSED)
        height = (height + 3) / 4;  // rows of blocks
    // Each level gets its own byte value, which lets a test tell which level landed in dest.
    // memset keeps only the low 8 bits of the sum. dest must have room for pitch times the row
    // count.
    memset(dest, t.fill + level, size_t{pitch} * height);
    s_core->blts.push_back({id, format, pitch, level});
}
// Only the rectangle is logged; no pixels are written.
void BltRect(uint32_t, void* const*, uint32_t, const uint32_t*, const uint32_t*, const uint32_t*, const uint32_t* rect,
             uint32_t) {
    s_core->rects.push_back({rect[0], rect[1], rect[2], rect[3]});
}
void Transferred(uint32_t id) { s_core->transferred.push_back(id); }
void MarkHeld(uint32_t, uint32_t type, uint32_t id) { s_core->held.push_back({type, id}); }
// The count comes from vertexCount, not from the size of the vertex data, so a test must keep the
// two in step.
void Vertices(uint32_t id, uint32_t* count, const void** vertices, uint32_t* fvf) {
    const DdiFakeGeoset& g = s_core->geosets.at(id);
    *count = g.vertexCount;
    *vertices = g.vertices.data();
    *fvf = g.fvf;
}
void Indices(uint32_t id, uint32_t* count, const uint16_t** indices, uint32_t* active) {
    const DdiFakeGeoset& g = s_core->geosets.at(id);
    *count = static_cast<uint32_t>(g.indices.size());
    *indices = g.indices.data();
    *active = g.vertexCount;
}
void Counter(uint32_t counter, uint32_t amount) { s_core->counters[counter] += amount; }

uint32_t DynFvf(uint32_t id) { return s_core->dynasets.at(id).fvf; }
uint32_t DynIndexCount(uint32_t id) { return static_cast<uint32_t>(s_core->dynasets.at(id).indices.size()); }
uint32_t DynVertexCount(uint32_t id) { return s_core->dynasets.at(id).vertexCount; }
// Copies the stored vertex bytes as they are, ignoring the matrix, and reports 0 transformed. The
// caller's buffers must hold the whole set; a null indices skips the index copy.
void DynOutput(uint32_t, void* vertices, uint32_t, uint32_t, uint16_t* indices, uint32_t id, uint32_t,
               const GrMatrix*, uint32_t* transformed, uint32_t) {
    const DdiFakeGeoset& d = s_core->dynasets.at(id);
    memcpy(vertices, d.vertices.data(), d.vertices.size());
    if (indices)
        memcpy(indices, d.indices.data(), d.indices.size() * 2);
    *transformed = 0;
}

// stageCount[pass] works both ways: on entry it is the room in stages, on success the number of
// records written. flags and mask are filled in even when the call fails, but last is not.
bool PassData(uint32_t id, uint32_t pass, uint32_t* stageCount, void* stages, uint32_t* flags, uint32_t* mask,
              uint32_t* last) {
    ++s_core->passQueries;
    const DdiFakeMaterial& m = s_core->materials.at(id);
    *flags = m.stateFlags;
    *mask = m.targetMask;
    // Logged before the entry is overwritten below, so passLimits keeps the limit the caller asked
    // with.
    s_core->passLimits.push_back(stageCount[pass]);
    if (pass >= m.passes.size())
        return false;
    const std::vector<GrMatStage>* records = &m.passes[pass];
    // Only pass 0 has a fallback. With 3 stages, a limit of 2 and a 2-stage smaller list, the
    // smaller list is returned and stageCount[0] becomes 2.
    if (records->size() > stageCount[pass] && pass == 0 && !m.smaller.empty())
        records = &m.smaller;
    // Tested again because the smaller list may not fit either, and the memcpy below relies on
    // this check.
    if (records->size() > stageCount[pass])
        return false;
    memcpy(stages, records->data(), records->size() * sizeof(GrMatStage));
    stageCount[pass] = static_cast<uint32_t>(records->size());
    *last = pass + 1 == m.passes.size();
    return true;
}
bool IsBinary(uint32_t id) { return !s_core->materials.at(id).chunk.empty(); }
const void* BinaryChunk(uint32_t id, uint32_t, uint32_t* flags, uint32_t* mask, uint32_t* count,
                        const uint32_t** values) {
    const DdiFakeMaterial& m = s_core->materials.at(id);
    *flags = m.stateFlags;
    *mask = m.targetMask;
    *count = static_cast<uint32_t>(m.genValues.size());
    *values = m.genValues.data();
    return m.chunk.data();
}
// A name's index is its position in constantNames. Registering the same text again returns the
// same index, and entries are only appended here, so earlier indices stay valid.
uint32_t RegisterConstant(const char* name, uint32_t) {
    auto& names = s_core->constantNames;
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name)
            return static_cast<uint32_t>(i);
    names.push_back(name);
    return static_cast<uint32_t>(names.size() - 1);
}
const char* ConstantName(uint32_t index) {
    return index < s_core->constantNames.size() ? s_core->constantNames[index].c_str() : nullptr;
}
// Constants are counted in groups of four floats; a partial group is dropped, so 10 floats count
// as 2.
void Constants(uint32_t, uint32_t* count, const float** values) {
    *count = static_cast<uint32_t>(s_core->constants.size() / 4);
    *values = s_core->constants.data();
}
void TextureSet(uint32_t id, uint32_t* count, const uint32_t** ids) {
    const std::vector<uint32_t>& set = s_core->textureSets.at(id);
    *count = static_cast<uint32_t>(set.size());
    *ids = set.data();
}
constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
void FrustumMatrices(uint32_t, float* view, float* projection, float* eye) {
    // 64 bytes is 16 floats, so a view or projection set by a test needs at least 16 entries; an
    // empty one gives the identity.
    memcpy(view, s_core->view.empty() ? kIdentity : s_core->view.data(), 64);
    memcpy(projection, s_core->projection.empty() ? kIdentity : s_core->projection.data(), 64);
    // The eye stays at the origin even when a test supplies its own view matrix.
    eye[0] = eye[1] = eye[2] = 0.0f;
}
void Palette(uint32_t model, uint32_t, uint32_t* count, const float** buffer) {
    // Logged before the lookup, so models without a palette are recorded too. Those get a single
    // identity matrix; otherwise each 16 floats count as one matrix.
    s_core->paletteCalls.push_back(model);
    auto at = s_core->palettes.find(model);
    if (at == s_core->palettes.end()) {
        *count = 1;
        *buffer = kIdentity;
        return;
    }
    *count = static_cast<uint32_t>(at->second.size() / 16);
    *buffer = at->second.data();
}

void ModelTransform(uint32_t, uint32_t, const GrMatrix** first) {
    *first = s_core->modelTransforms.empty() ? nullptr : s_core->modelTransforms.data();
}
void Palette2x2(uint32_t model, uint32_t count, const uint32_t* indices, const float** buffer) {
    s_core->paletteCalls.push_back(model);
    // Each call replaces bumpIndices, so it shows the latest request only, whereas Palette4x4
    // appends to texTransformIndices and builds up a history.
    s_core->bumpIndices.assign(indices, indices + count);
    *buffer = s_core->bumpPalette.data();
}
void Palette4x4(uint32_t, uint32_t count, const uint32_t* indices, bool, const float** buffer) {
    s_core->texTransformIndices.insert(s_core->texTransformIndices.end(), indices, indices + count);
    *buffer = s_core->texTransform.data();
}
void FrustumModelTransforms(uint32_t, uint32_t, uint32_t, const float** buffer) {
    *buffer = s_core->depthPlanes.empty() ? nullptr : s_core->depthPlanes.data();
}

}  // namespace

DdiFakeCore::DdiFakeCore() {
    s_core = this;
    m_table.IGrDeviceGetMetric = GetMetric;
    m_table.IGrDeviceGetMode = GetMode;
    m_table.IGrDeviceGetState = GetState;
    m_table.IGrDeviceGetTitle = GetTitle;
    m_table.IGrDeviceSetMetric = SetMetric;
    m_table.IGrDeviceSetModeIndex = SetModeIndex;
    m_table.IGrPerfGraphGetInfo = GraphInfo;
    m_table.IGrPerfGraphSetToggles = GraphToggles;
    m_table.IGrDeviceNotifyReset = NotifyReset;
    m_table.IGrTextureQuery = Query;
    m_table.IGrTextureGetDdiFormat = Format;
    m_table.IGrTextureGetTypeById = Type;
    m_table.DdiTextureBlt = FakeBlt;
    m_table.DdiTextureBltRect = BltRect;
    m_table.IGrTextureCallback = Transferred;
    m_table.IGrIdMarkHeld = MarkHeld;
    m_table.IGrGeosetGetVertices = Vertices;
    m_table.IGrGeosetGetIndices = Indices;
    // This entry and the next point straight at the functions of the same name, so these calls
    // leave no trace in the logs.
    m_table.IGrFvfConvert = IGrFvfConvert;
    m_table.IGrFvfCalcPlaneDistances = IGrFvfCalcPlaneDistances;
    m_table.GrPerfAddCounter = Counter;
    m_table.IGrDynasetGetFvf = DynFvf;
    m_table.IGrDynasetGetIndexCount = DynIndexCount;
    m_table.IGrDynasetGetVertexCount = DynVertexCount;
    m_table.IGrDynasetOutputVertices = DynOutput;
    m_table.IGrMatGetPassData = PassData;
    m_table.IGrMatIsBinary = IsBinary;
    m_table.IGrMatGetBinaryChunk = BinaryChunk;
    m_table.GrMatConstRegisterCount = RegisterConstant;
    m_table.IGrMatConstGetName = ConstantName;
    m_table.IGrDeviceGetConstants = Constants;
    m_table.IGrIdObjectQuery = TextureSet;
    m_table.IGrTransGetFrustumMatrices = FrustumMatrices;
    m_table.IGrTransGetSubmodelPalette4x4 = Palette;
    m_table.IGrTransGetModelTransform = ModelTransform;
    m_table.IGrTransGetFrustumModelTransforms = FrustumModelTransforms;
    m_table.IGrTransGetModelPalette2x2 = Palette2x2;
    m_table.IGrTransGetModelPalette4x4 = Palette4x4;
}

DdiFakeCore::~DdiFakeCore() {
    // From here on, a call through a copy of the table that needs s_core would dereference null.
    s_core = nullptr;
}

