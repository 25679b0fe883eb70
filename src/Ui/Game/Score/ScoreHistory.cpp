/*
 * Draws team scores over time as thick curves on a background with dashed grid lines, ticks and
 * time labels. All geometry is kept in graph units whose x is the absolute time axis, and the
 * projection picks the window that starts at the scroll position. New slices, scrolling and a new
 * kind only mark the curves dirty; the next frame prepare rebuilds them and the render call draws
 * what is there. Each rebuild goes through shared scratch vectors into dynamic vertex sets that
 * the models refer to. The parent is told how much of the axis does not fit, and answers with
 * scroll messages.
 */
#include "Ui/Game/Score/ScoreHistory.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Char/Cli/ChCliScore.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrFont.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Game/Observe/ObGameList.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

// Upload copies these structs raw into a buffer described by VERTEX_FVF, so the fields must match
// it in order and size: 12 bytes of position, 4 of colour and 8 of texture coordinates.
static_assert(sizeof(ScoreVertex) == 24, "position, colour, one texture coordinate pair");

namespace {

constexpr uint32_t VERTEX_FVF = GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORD0;
constexpr uint32_t MATERIAL_FLAGS = 0x20003E0;
constexpr float INITIAL_WIDTH = 512, INITIAL_HEIGHT = 256;
constexpr float BASELINE = 12;             // the labels' strip under the value scale
constexpr float GRID_STEP = 32;            // time axis units between ticks and labels
constexpr uint32_t LABEL_SECONDS = 30;     // seconds per grid step
// Fifteen slices span one grid step, which the labels count as 30 seconds, so a slice covers two
// seconds of the axis.
constexpr float SLICE_STEP = 32.0f / 15;   // curve units between slices
constexpr float HALF_THICKNESS = 1.5f;
constexpr float LABEL_SIZE = 7;
constexpr uint32_t GRID_COLOR = 0xFF808080, TICK_COLOR = 0xFFFFFFFF, BACK_COLOR = 0xC0000000;
constexpr uint32_t LABEL_COLOR = 0xFFFFEAB8, CURVE_ALPHA = 0xC0000000;
constexpr float DASH = 4;
// Grid lines and ticks thick enough to cover a pixel on a scaled-down screen.
constexpr float GRID_LINE = 2.5f;
constexpr uint32_t MAX_VALUE = 255;
// 16-bit indices: a graph wider than this draws its curves over this width only.
constexpr float MAX_CURVE_WIDTH = 16384;

// Maps 0..255 onto the area above the label strip and holds larger values at the top. At height
// 256, value 0 gives 12, 51 gives 12 + 0.2 * 244 = 60.8, and 255 gives 256.
float ValueY(uint32_t value, float height) {
    return BASELINE + static_cast<float>(std::min(value, MAX_VALUE)) / MAX_VALUE * (height - BASELINE);
}

uint32_t Floor32(uint32_t x) {
    return x / 32 * 32;
}

// Axis-aligned rectangles as indexed triangles of one colour.
void AddRect(std::vector<ScoreVertex>* v, std::vector<uint16_t>* i, float x0, float y0, float x1, float y1) {
    constexpr uint32_t color = 0xFFFFFFFF;
    // Indices count from the start of the vector, so several rectangles can share one set. The
    // last corner must still fit 16 bits, so base may be 65532 at most.
    const auto base = static_cast<uint16_t>(v->size());
    v->push_back({x0, y0, 0, color, 0.5f, 0.5f});
    v->push_back({x1, y0, 0, color, 0.5f, 0.5f});
    v->push_back({x1, y1, 0, color, 0.5f, 0.5f});
    v->push_back({x0, y1, 0, color, 0.5f, 0.5f});
    for (uint16_t k : {0, 1, 2, 0, 2, 3})
        i->push_back(static_cast<uint16_t>(base + k));
}

// Replaces the whole content of a set. The corners passed with the unlock come from the caller and
// not from the vertices. An empty curve arrives here as zero vertices and a null index pointer.
void Upload(HGrDynaset set, const std::vector<ScoreVertex>& v, const std::vector<uint16_t>& i, float x0, float x1,
            float height) {
    auto* out = static_cast<ScoreVertex*>(GrDynasetLockVertices(set, static_cast<uint32_t>(v.size())));
    std::copy(v.begin(), v.end(), out);
    const Coord3f low{x0, 0, 0}, high{x1, height, 0};
    GrDynasetUnlockVertices(set, &low, &high);
    GrDynasetSetIndices(set, static_cast<uint32_t>(i.size()), i.empty() ? nullptr : i.data());
}

struct Vec2 {
    float x, y;
};

// Unit vector at a left turn from the direction a to b: (0,0) to (3,4) gives (-0.8, 0.6). Two
// equal points have no direction and give straight up, which avoids a division by zero.
Vec2 Normal(Vec2 a, Vec2 b) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float length = std::sqrt(dx * dx + dy * dy);
    return length > 0 ? Vec2{-dy / length, dx / length} : Vec2{0, 1};
}

// The point where the edge a0..a1 meets the line through b0..b1, its parameter along a0..a1
// held to the edge.
Vec2 Intersect(Vec2 a0, Vec2 a1, Vec2 b0, Vec2 b1) {
    // Solves a0 + t * r = b0 + u * s for t with cross products. For (0,0)..(2,0) and (1,-1)..(1,1)
    // the denominator is 4 and t is 2 / 4, so the result is (1,0). Nearly parallel lines keep t =
    // 1, which returns a1.
    const float rx = a1.x - a0.x, ry = a1.y - a0.y, sx = b1.x - b0.x, sy = b1.y - b0.y;
    const float denominator = rx * sy - ry * sx;
    float t = 1;
    if (std::fabs(denominator) > 1e-6f)
        t = ((b0.x - a0.x) * sy - (b0.y - a0.y) * sx) / denominator;
    t = std::clamp(t, 0.0f, 1.0f);
    return {a0.x + t * rx, a0.y + t * ry};
}


// One graph instance. Entry i of m_series, m_teamEnable and the m_series* arrays belongs to the
// same team, so these arrays must be filled and released together. m_values, m_vertices and
// m_indices are scratch space that each builder refills before use.
class CScoreHistory : public CUiCtlInstance {
public:
    float m_width = INITIAL_WIDTH, m_height = INITIAL_HEIGHT;
    // Set when the curves no longer match the data, kind or scroll position; BuildCurves clears
    // it.
    bool m_dirty = true;
    bool m_laidOut = false;
    HGrFont m_font = nullptr;
    HGrDynaset m_backSet = nullptr, m_gridSet = nullptr, m_tickSet = nullptr;
    HGrMaterial m_backMaterial = nullptr, m_gridMaterial = nullptr, m_tickMaterial = nullptr;
    HGrModel m_background = nullptr, m_grid = nullptr;
    // These handles are borrowed from m_labelCache, which owns them, so dropping one from this
    // list must not close it.
    TArray<HGrModel> m_labels;               // shown now
    std::map<uint32_t, HGrModel> m_labelCache;  // by time in seconds, made once
    TArray<uint32_t> m_series;               // the score history's columns with data
    TArray<uint32_t> m_teamEnable;
    TArray<HGrModel> m_seriesModel;
    TArray<HGrDynaset> m_seriesSet;
    TArray<HGrMaterial> m_seriesMaterial;
    TArray<uint32_t> m_seriesVertices;
    TArray<uint32_t> m_values;
    uint32_t m_sliceCount = 0;
    uint32_t m_kind = 0;
    uint32_t m_scroll = 0;
    std::vector<ScoreVertex> m_vertices;
    std::vector<uint16_t> m_indices;

    void OnCreate(void* data) override {
        // The creation data is a pointer to the parameter given to FrameCreate, and that parameter
        // is the kind itself, carried as a pointer value.
        const uintptr_t kind = data ? reinterpret_cast<uintptr_t>(*static_cast<void* const*>(data)) : 0;
        ASSERTMSG(kind < CHAR_SCORE_SLICE_VALUES, "scoreType < CHAR_SCORES_TEAM");
        m_kind = static_cast<uint32_t>(kind);
        m_font = GrFontCreateDefault();
        m_backSet = GrDynasetCreate(VERTEX_FVF, 0);
        m_gridSet = GrDynasetCreate(VERTEX_FVF, 0);
        m_tickSet = GrDynasetCreate(VERTEX_FVF, 0);
        // The materials give the colours; the vertices are white.
        m_backMaterial = GrMaterialCreateSolidEx(BACK_COLOR, MATERIAL_FLAGS, 0);
        m_gridMaterial = GrMaterialCreateSolidEx(GRID_COLOR, MATERIAL_FLAGS, 0);
        m_tickMaterial = GrMaterialCreateSolidEx(TICK_COLOR, MATERIAL_FLAGS, 0);
        BuildGrid();
        BuildBackground();
        m_background = GrModelCreate(1, &m_backSet, &m_backMaterial, nullptr, nullptr);
        const HGrGeoset gridSets[2] = {m_gridSet, m_tickSet};
        const HGrMaterial gridMaterials[2] = {m_gridMaterial, m_tickMaterial};
        m_grid = GrModelCreate(2, gridSets, gridMaterials, nullptr, nullptr);
        // Reset picks up the teams that already have data, so a graph opened in mid-game starts
        // with their curves. Scroll(0) then makes the first labels, which need m_font.
        Reset();
        Scroll(0);
        FrameRegisterBroadcast(m_frameId, FRAME_MSG_PREPARE);
        FrameRegisterBroadcast(m_frameId, UI_MSG_SCORE_HISTORY);
        FrameRegisterBroadcast(m_frameId, UI_MSG_SCORE_SLICE);
    }

    void OnDestroy() override {
        ReleaseTeams();
        for (auto& [seconds, model] : m_labelCache)
            HandleClose(model);
        m_labelCache.clear();
        for (HandleRec* h : {m_background, m_grid, m_backMaterial, m_gridMaterial, m_tickMaterial, m_backSet,
                             m_gridSet, m_tickSet, m_font})
            HandleClose(h);
    }

    // Leaves m_series and m_teamEnable alone; Reset releases those itself before it enumerates
    // again.
    void ReleaseTeams() {
        for (uint32_t i = 0; i < m_seriesModel.Count(); ++i) {
            HandleClose(m_seriesModel[i]);
            HandleClose(m_seriesMaterial[i]);
            HandleClose(m_seriesSet[i]);
        }
        m_seriesModel.Release();
        m_seriesMaterial.Release();
        m_seriesSet.Release();
        m_seriesVertices.Release();
    }

    // The score history's columns again, every team shown, each with a curve model.
    void Reset() {
        ReleaseTeams();
        m_series.Release();
        m_teamEnable.Release();
        uint32_t position = 0;
        // The enumeration reports its end by leaving position unchanged, so the column returned by
        // that last call is dropped.
        for (;;) {
            const uint32_t before = position;
            const uint32_t column = CharCliScoreEnum(&position);
            if (position == before)
                break;
            m_series.Append(column);
            m_teamEnable.Append(1);
        }
        for (uint32_t i = 0; i < m_series.Count(); ++i) {
            // Keeps the team's red, green and blue and replaces the alpha: 0xFF3366CC becomes
            // 0xC03366CC, so crossing curves can show through each other.
            const uint32_t color = (ConstColorGetArgb(ObColorId(m_series[i])) & 0x00FFFFFF) | CURVE_ALPHA;
            HGrDynaset set = GrDynasetCreate(VERTEX_FVF, 0);
            HGrMaterial material = GrMaterialCreateSolidEx(color, MATERIAL_FLAGS, 0);
            m_seriesSet.Append(set);
            m_seriesMaterial.Append(material);
            m_seriesModel.Append(GrModelCreate(1, &set, &material, nullptr, nullptr));
            // A count of 0 keeps the still empty model out of OnRender3d until BuildCurves has
            // filled it.
            m_seriesVertices.Append(0);
        }
    }

    void BuildCurves() {
        for (uint32_t i = 0; i < m_seriesModel.Count(); ++i) {
            m_values.Grow(0, 0);
            CharCliScoreGet(m_series[i], m_kind, &m_values);
            // Every pass overwrites this, so the count of the last team remains for ReportExtent.
            m_sliceCount = m_values.Count();
            m_vertices.clear();
            m_indices.clear();
            const float width = std::min(m_width, MAX_CURVE_WIDTH);
            m_seriesVertices[i] =
                ScoreHistoryBuildCurve(m_values.Ptr(), m_values.Count(), m_scroll, width, m_height, &m_vertices,
                                       &m_indices);
            const float x0 = static_cast<float>(m_scroll);
            Upload(m_seriesSet[i], m_vertices, m_indices, x0, x0 + m_width, m_height);
        }
        m_dirty = false;
    }

    void BuildGrid() {
        // Starting on a multiple of 32 keeps dashes and ticks fixed to the time axis while the
        // window moves over them. The extra step makes up for the rounding: scroll 70 and width
        // 512 give 64..608, which covers the visible 70..582.
        const float start = static_cast<float>(Floor32(m_scroll));
        const float end = start + m_width + GRID_STEP;
        m_vertices.clear();
        m_indices.clear();
        for (float fraction : {0.25f, 0.5f, 0.75f}) {
            // Centres each line on a quarter of the value scale. At height 256 the lowest one is
            // centred on 12 + 244 * 0.25 = 73, the height of value 63.75.
            const float y = BASELINE + (m_height - BASELINE) * fraction - GRID_LINE / 2;
            // A dash and a gap of 4 units each; the last dash is cut off at end.
            for (float x = start; x < end; x += 2 * DASH)
                AddRect(&m_vertices, &m_indices, x, y, std::min(x + DASH, end), y + GRID_LINE);
        }
        Upload(m_gridSet, m_vertices, m_indices, start, end, m_height);
        m_vertices.clear();
        m_indices.clear();
        for (float x = start; x < end; x += GRID_STEP)
            AddRect(&m_vertices, &m_indices, x, BASELINE - 3, x + GRID_LINE, BASELINE + 3);
        Upload(m_tickSet, m_vertices, m_indices, start, end, m_height);
    }

    void BuildBackground() {
        // Covers just the visible window, so it has to be rebuilt whenever the scroll position or
        // the size changes.
        const float x0 = static_cast<float>(m_scroll);
        m_vertices.clear();
        m_indices.clear();
        AddRect(&m_vertices, &m_indices, x0, 0, x0 + m_width, m_height);
        Upload(m_backSet, m_vertices, m_indices, x0, x0 + m_width, m_height);
    }

    // A label sits at an absolute x that follows from its time, so a cached model stays right at
    // any scroll position. Callers pass multiples of 32, which gives each label its own number of
    // seconds: 32 is 30 seconds, 3840 is 3600 and reads 1:00:00.
    HGrModel Label(uint32_t x) {
        // The product is formed in 64 bits because x can come near INT32_MAX, and 30 times that
        // does not fit 32 bits.
        const uint32_t seconds = static_cast<uint32_t>(uint64_t{x} * LABEL_SECONDS / 32);
        // The lookup inserts a null entry for a new time. If building the model yields null, the
        // entry stays null and the next call tries again.
        HGrModel& label = m_labelCache[seconds];
        if (!label) {
            char16_t text[24];
            const uint32_t length =
                seconds < 3600 ? StrPrintf(text, 24, u"%02u:%02u", seconds / 60, seconds % 60)
                               : StrPrintf(text, 24, u"%u:%02u:%02u", seconds / 3600, seconds / 60 % 60, seconds % 60);
            // The text starts 2 units right of its tick and may run over two grid steps, but not
            // above the baseline.
            const float origin[2] = {static_cast<float>(x) + 2, 2};
            const float clip[4] = {static_cast<float>(x), 0, static_cast<float>(x) + 2 * GRID_STEP, BASELINE};
            label = GrFontBuildModel(m_font, text, length, LABEL_SIZE, origin, clip, LABEL_COLOR, 0);
        }
        return label;
    }

    void BuildLabels() {
        m_labels.Grow(0, 0);
        const uint32_t start = Floor32(m_scroll);
        const float end = static_cast<float>(start) + m_width + GRID_STEP;
        // Walks the same range as the ticks in BuildGrid, so each tick gets a label.
        for (uint32_t x = start; static_cast<float>(x) < end; x += 32)
            if (HGrModel model = Label(x))
                m_labels.Append(model);
    }

    // Negative positions are a caller's error, while large ones are capped. Labels, background and
    // grid follow at once; the curves wait for the next prepare, so several scrolls within a frame
    // cost one curve build.
    void Scroll(int64_t position) {
        ASSERTMSG(position >= 0, "scrollPos >= 0");
        m_dirty = true;
        // Two scroll units stand for one slice, as ScoreHistoryBuildCurve starts at value scroll /
        // 2. Clearing the lowest bit makes every step a whole slice: 71 becomes 70, which is slice
        // 35.
        m_scroll = static_cast<uint32_t>(std::min<int64_t>(position, INT32_MAX)) & ~1u;
        BuildLabels();
        BuildBackground();
        BuildGrid();
    }

    void ReportExtent() {
        // Signed 64-bit arithmetic lets the difference go below zero before it is held at 0: 300
        // slices in a width of 512 give 88, 200 slices give -112 and so 0.
        const int64_t extent = 2 * int64_t{m_sliceCount} - static_cast<int64_t>(m_width);
        uintptr_t e = static_cast<uintptr_t>(std::max<int64_t>(0, extent));
        FrameNotifyParent(m_frameId, SCORE_HISTORY_NOTIFY_EXTENT, reinterpret_cast<void*>(e), nullptr);
    }

    void OnLayout(void* data) override {
        const auto* layout = static_cast<const FrameLayoutMsg*>(data);
        if (layout->width != m_width || layout->height != m_height) {
            m_width = layout->width;
            m_height = layout->height;
            BuildGrid();
            BuildBackground();
            BuildLabels();
        }
        if (m_laidOut)
            return;
        m_laidOut = true;
        // The first extent needs the laid out width, and no slice message need have come by then,
        // so the count is read from the first team's history.
        if (m_series.Count()) {
            m_values.Grow(0, 0);
            CharCliScoreGet(m_series[0], m_kind, &m_values);
            m_sliceCount = m_values.Count();
        }
        m_dirty = true;
        ReportExtent();
    }

    // The dirty flag gathers all changes since the last frame into one rebuild of all curves.
    void OnFramePrepare(void*) override {
        if (m_dirty)
            BuildCurves();
    }

    void OnRender3d(void*) override {
        const float x0 = static_cast<float>(m_scroll);
        GrTransPush(GR_TRANSFORM_PROJECTION);
        GrTransPush(GR_TRANSFORM_VIEW);
        GrTransPush(GR_TRANSFORM_WORLD);
        GrTransIdentity(GR_TRANSFORM_VIEW);
        GrTransIdentity(GR_TRANSFORM_WORLD);
        GrTransIdentity(GR_TRANSFORM_PROJECTION);
        // The window in graph units: what lies at m_scroll on the time axis lands on the left
        // edge. This is why scrolling needs no change to the cached labels.
        const float visible[4] = {x0, 0, x0 + m_width, m_height};
        GrTransOrtho(GR_TRANSFORM_PROJECTION, visible, 1.0f);
        // The order of this list is the drawing order: background, grid, labels, then the curves
        // on top. All geometry has z = 0, so its depth does not separate the layers.
        TArray<HGrModel> models;
        models.Append(m_background);
        models.Append(m_grid);
        for (uint32_t i = 0; i < m_labels.Count(); ++i)
            models.Append(m_labels[i]);
        for (uint32_t i = 0; i < m_seriesModel.Count(); ++i)
            if (m_teamEnable[i] && m_seriesVertices[i])
                models.Append(m_seriesModel[i]);
        for (uint32_t i = 0; i < models.Count(); ++i) {
            GrModelSetWorldTransform(models[i], 0);
            GrModelCaptureFrustum(models[i]);
            GrDeviceRenderModels(nullptr, 1, &models[i], 0);
        }
        // Each push above needs its pop here, or the graph's transforms would stay in force for
        // whatever is drawn next.
        GrTransPop(GR_TRANSFORM_WORLD, 1);
        GrTransPop(GR_TRANSFORM_VIEW, 1);
        GrTransPop(GR_TRANSFORM_PROJECTION, 1);
    }

    // series is an index into m_series, not a score column. Only drawing looks at the flag, so the
    // curve stays built and can be shown again without a rebuild.
    void Enable(const ScoreHistoryEnable& e) {
        ASSERTMSG(e.series < m_teamEnable.Count(), "series < m_teamEnable.Count()");
        m_teamEnable[e.series] = e.enable;
    }

    void SetKind(uint32_t kind) {
        ASSERTMSG(kind < CHAR_SCORE_SLICE_VALUES, "scoreType < CHAR_SCORES_TEAM");
        m_kind = kind;
        m_dirty = true;
        BuildLabels();
    }

    void State(ScoreHistoryState* state) const {
        state->kind = m_kind;
        state->scroll = m_scroll;
        state->width = m_width;
        state->height = m_height;
        state->dirty = m_dirty;
        // The caller's list is refilled from scratch, so a state object can be used again.
        state->teams.clear();
        for (uint32_t i = 0; i < m_series.Count(); ++i)
            state->teams.push_back({m_series[i], m_teamEnable[i] != 0,
                                    i < m_seriesVertices.Count() ? m_seriesVertices[i] : 0});
    }
};

}  // namespace

// Turns one team's values into a ribbon of triangles and appends it to both vectors. Returns the
// number of vertices added, or 0 with nothing added when fewer than two values remain from the
// scroll position on.
uint32_t ScoreHistoryBuildCurve(const uint32_t* values, uint32_t count, uint32_t scroll, float width, float height,
                                std::vector<ScoreVertex>* vertices, std::vector<uint16_t>* indices) {
    const uint32_t first = scroll / 2;
    // first >= count must be tested first, since count - first is unsigned and would wrap.
    if (first >= count || count - first < 2 || width <= 0)
        return 0;
    // The visible points, and one past the right edge so the line reaches it.
    const auto fit = static_cast<uint32_t>(std::min(width, MAX_CURVE_WIDTH) * 15 / 32) + 2;
    // A width of 512 gives 240 + 2 points, the last at 241 * 32 / 15, about 514 and so past the
    // edge. At the width cap of 16384 there are 7682 points and at most 23044 vertices, which
    // 16-bit indices can address.
    const uint32_t points = std::min(count - first, fit);
    const float x0 = static_cast<float>(scroll);
    // k counts from the left edge: with scroll 64, point 15 takes value 47 and stands at x = 64 +
    // 32 = 96.
    auto point = [&](uint32_t k) {
        return Vec2{x0 + static_cast<float>(k) * SLICE_STEP, ValueY(values[first + k], height)};
    };
    auto rise = [&](uint32_t k) { return point(k + 1).y - point(k).y; };
    // Joins whose neighbouring segments turn sharply get a filling triangle.
    uint32_t sharp = 0;
    // Counts inner points only, as the ends have no join. At height 256 one value unit is about
    // 0.96 high, so a change of slope by 3 units (2.87) is sharp and by 2 units (1.91) is not. The
    // same test returns twice in the loop below and has to agree with this one.
    for (uint32_t k = 1; k + 1 < points; ++k)
        if (std::fabs(rise(k) - rise(k - 1)) >= SLICE_STEP)
            ++sharp;
    const size_t vertexBase = vertices->size(), indexBase = indices->size();
    // Each segment is two triangles and each sharp join one more: 5 points with one sharp join
    // make 4 * 6 + 3 = 27 indices and 11 vertices.
    const size_t indexCount = size_t{points - 1} * 6 + size_t{sharp} * 3;
    vertices->reserve(vertexBase + size_t{points} * 2 + sharp);
    indices->reserve(indexBase + indexCount);
    const uint32_t color = 0xFFFFFFFF;
    for (uint32_t k = 0; k < points; ++k) {
        const Vec2 p = point(k);
        // The end points have one segment only and use its normal for both sides, which ends the
        // ribbon square to the line.
        const Vec2 before = k > 0 ? Normal(point(k - 1), p) : Normal(p, point(k + 1));
        const Vec2 after = k + 1 < points ? Normal(p, point(k + 1)) : before;
        Vec2 n{before.x + after.x, before.y + after.y};
        const float length = std::sqrt(n.x * n.x + n.y * n.y);
        n = length > 0 ? Vec2{n.x / length, n.y / length} : before;
        const auto upper = static_cast<uint16_t>(vertices->size());
        // x grows from point to point, so the normal points upwards and the first vertex of the
        // pair is the upper one. The indices below rely on this pair being adjacent.
        vertices->push_back({p.x + n.x * HALF_THICKNESS, p.y + n.y * HALF_THICKNESS, 0, color, 0.5f, 0.5f});
        vertices->push_back({p.x - n.x * HALF_THICKNESS, p.y - n.y * HALF_THICKNESS, 0, color, 0.5f, 0.5f});
        if (k > 0 && k + 1 < points && std::fabs(rise(k) - rise(k - 1)) >= SLICE_STEP) {
            // The upper offset edges of both segments meet here; their meeting point fills
            // the thin spot the averaged normal leaves.
            const Vec2 a = point(k - 1), b = point(k + 1);
            const Vec2 c = Intersect({a.x + before.x * HALF_THICKNESS, a.y + before.y * HALF_THICKNESS},
                                     {p.x + before.x * HALF_THICKNESS, p.y + before.y * HALF_THICKNESS},
                                     {p.x + after.x * HALF_THICKNESS, p.y + after.y * HALF_THICKNESS},
                                     {b.x + after.x * HALF_THICKNESS, b.y + after.y * HALF_THICKNESS});
            const auto extra = static_cast<uint16_t>(vertices->size());
            vertices->push_back({c.x, c.y, 0, color, 0.5f, 0.5f});
            for (uint16_t v : {upper, static_cast<uint16_t>(upper + 1), extra})
                indices->push_back(v);
        }
        if (k + 1 < points) {
            // The next point's pair follows this one's (and its join vertex, if any).
            const bool sharpHere = k > 0 && k + 1 < points && std::fabs(rise(k) - rise(k - 1)) >= SLICE_STEP;
            const auto next = static_cast<uint16_t>(upper + 2 + (sharpHere ? 1 : 0));
            // Two triangles share the diagonal from this lower vertex to the next upper one: with
            // upper 10 and no join vertex the indices are 10, 11, 12 and 11, 13, 12.
            for (uint16_t v : {upper, static_cast<uint16_t>(upper + 1), next, static_cast<uint16_t>(upper + 1),
                               static_cast<uint16_t>(next + 1), next})
                indices->push_back(v);
        }
    }
    // Fails if the sharpness tests in the loop ever differ from the one that counted the joins.
    ASSERTMSG(indices->size() - indexBase == indexCount, "curIndex == indexCount");
    return static_cast<uint32_t>(vertices->size() - vertexBase);
}

uintptr_t ScoreHistoryProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        // Answered before any instance is looked up, as this message sets up the class with its
        // styles and base procedure.
        case FRAME_MSG_CLASS_CREATE: {
            auto* create = static_cast<FrameClassCreateMsg*>(data);
            *create->styles |= FRAME_STYLE_NORMALIZED;
            *create->baseProc = CtlDefProc;
            return 0;
        }
        case SCORE_HISTORY_MSG_ENABLE:
            UiCtlInstanceGet<CScoreHistory>(hdr)->Enable(*static_cast<const ScoreHistoryEnable*>(data));
            return 0;
        case SCORE_HISTORY_MSG_SET_KIND:
            UiCtlInstanceGet<CScoreHistory>(hdr)->SetKind(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)));
            return 0;
        case SCORE_HISTORY_MSG_SCROLL:
            UiCtlInstanceGet<CScoreHistory>(hdr)->Scroll(static_cast<intptr_t>(reinterpret_cast<uintptr_t>(data)));
            return 0;
        case SCORE_HISTORY_MSG_GET_STATE:
            UiCtlInstanceGet<CScoreHistory>(hdr)->State(static_cast<ScoreHistoryState*>(result));
            return 0;
        // The set of teams may have changed, so the models are made anew and every team is shown
        // again. The curves are built at once and not left to the next prepare.
        case UI_MSG_SCORE_HISTORY: {
            CScoreHistory* self = UiCtlInstanceGet<CScoreHistory>(hdr);
            self->Reset();
            self->BuildCurves();
            return 0;
        }
        case UI_MSG_SCORE_SLICE: {
            CScoreHistory* self = UiCtlInstanceGet<CScoreHistory>(hdr);
            // Marked before the report because the parent may answer it with a scroll message to
            // this graph.
            self->m_dirty = true;
            // The message may carry the new slice count; without data the score client is asked
            // for it.
            self->m_sliceCount = data ? *static_cast<const uint32_t*>(data) : CharCliScoreGetSliceCount();
            self->ReportExtent();
            return 0;
        }
        default: break;
    }
    return UiCtlInstanceProc<CScoreHistory>(hdr, data, result);
}
