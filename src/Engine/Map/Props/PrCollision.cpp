// The props' collision outlines as path-build input: each prop's model outline (read once
// per model file) is simplified, placed in the world on whole units, its walkable layers
// numbered as path planes after those of the props before it and its portals numbered on.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "Base/Os/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/Props/PrData.h"
#include "Engine/Map/Services/MsProgress.h"

namespace {

// A model collision vertex as the model file stores it.
struct ModelVertex {
    // A layer or portal of 0 means none. Flag bits 1 and 2 both keep a vertex out of
    // simplification, and bit 2 also ends an outline, so the vertex after it is never merged with
    // it.
    uint8_t layer, flags, portal, portalLayer;
    float x, y, z;
};
// FindModel copies file bytes straight into an array of these, so four bytes plus three floats
// must pack to exactly 16.
static_assert(sizeof(ModelVertex) == 16);

// A model's vertices are kept as a range of m_vertices rather than a pointer, because that vector
// moves its storage as further models are added.
struct CachedModel {
    uint32_t first = 0, count = 0;
    float radius = 0.0f;
};

// Plane and portal numbers are stored in 16 bits.
constexpr uint32_t kMaxNumber = 0xFFFF;

// Holds the running plane and portal counts, so props must be added in record order. FindModel
// comes before AddProp for the same model, and Emit comes last, once both vertex lists are
// complete.
class PrCollisionBuilder {
public:
    explicit PrCollisionBuilder(MsProgress* progress) : m_progress(progress) {}

    // Names that differ only in ASCII case share one entry. A model that gave no vertices is
    // stored too, with a count of 0, so its file is not tried again for the next prop.
    const CachedModel& FindModel(const char16_t* name) {
        std::u16string key(name);
        for (char16_t& c : key)
            if (c >= u'a' && c <= u'z')
                c = char16_t(c - u'a' + u'A');
        auto found = m_models.find(key);
        if (found != m_models.end())
            return found->second;
        CachedModel model;
        model.first = uint32_t(m_vertices.size());
        // An id of 0 skips the existence test and leaves it to loadCollision to find the file by
        // name.
        const uint32_t fileId = ExtractArchiveFileId(name, nullptr);
        if (fileId && !PrOps().fileExists(fileId)) {
            // A model the archive lacks gives no collision; the map still loads.
            LogMsg(LOG_TYPE_ERROR, u"Prop FileExists: %08x", fileId);
        } else if (HFile file = PrOps().loadCollision(name)) {
            TArray<uint8_t> vertices, radii;
            PrOps().getCollision(file, &vertices, &radii);
            HandleClose(file);
            // The division drops a partial vertex at the end: 40 bytes give 2 vertices.
            const uint32_t n = vertices.Count() / sizeof(ModelVertex);
            m_vertices.resize(model.first + n);
            if (n)
                std::memcpy(&m_vertices[model.first], vertices.Ptr(), n * sizeof(ModelVertex));
            model.count = n;
            // Each entry is 16 bytes, of which the kind and the value after it are read. The first
            // entry of kind 0 wins; if there is none, the last entry is used.
            const uint32_t entries = radii.Count() / 16;
            for (uint32_t i = 0; i < entries; ++i) {
                uint32_t kind;
                float value;
                std::memcpy(&kind, radii.Ptr() + 16 * i, 4);
                std::memcpy(&value, radii.Ptr() + 16 * i + 4, 4);
                if (kind == 0 || i + 1 == entries) {
                    // Infinite, NaN and negative values become 0, because the import refuses a
                    // negative or non-finite radius but replaces a zero one.
                    model.radius = std::isfinite(value) && value > 0.0f ? value : 0.0f;
                    break;
                }
            }
        }
        return m_models.emplace(std::move(key), model).first->second;
    }

    // Simplifies the model outline: runs of plain vertices that stay within 2 units of the
    // line from the run's first vertex to the vertex after them keep only their ends.
    void Simplify(const ModelVertex* v, uint32_t n) {
        // The result goes to m_tmpPointArray, which AddProp reads and then clears; leftovers would
        // be placed as part of the next prop.
        ASSERTMSG(m_tmpPointArray.empty(), "!m_tmpPointArray.Count()");
        uint32_t i = 0;
        while (i < n) {
            const ModelVertex& a = v[i];
            m_tmpPointArray.push_back(a);
            uint32_t j = i + 1;
            // A flagged vertex is copied alone and never starts a run, so outline ends survive.
            if (!(a.flags & 3)) {
                while (j + 1 < n) {
                    const ModelVertex& c = v[j];
                    const ModelVertex& next = v[j + 1];
                    if (c.flags != a.flags || c.layer != a.layer || c.portal != a.portal)
                        break;
                    const float cx = c.x - a.x, cy = c.y - a.y, nx = next.x - a.x, ny = next.y - a.y;
                    // The cross product divided by the length of the line is the distance of c
                    // from it. With a at (0,0), c at (5,1) and next at (10,0) it is 10 / 10 = 1,
                    // under 2, so c is dropped.
                    const float cross = std::fabs(cx * ny - cy * nx);
                    // Written as a negated less-than so that a NaN also ends the run and keeps the
                    // vertex.
                    if (!(cross * MathFastRecipSqrt(nx * nx + ny * ny) < 2.0f))
                        break;
                    ++j;
                }
            }
            // The vertex that stopped the run starts the next one. As the loop needs a vertex
            // after c, the last vertex is always kept.
            i = j;
        }
    }

    bool AddProp(uint32_t propIndex, const Coord3f& p, const Coord2f& r, float s, const CachedModel& model) {
        Simplify(m_vertices.data() + model.first, model.count);
        bool havePrevious = false;
        PrPathVertex previous{};
        uint32_t previousLayer = 0, maxPortal = 0, maxLayer = 0;
        for (const ModelVertex& v : m_tmpPointArray) {
            PrPathVertex out{};
            // r holds the x and y of the prop's forward vector, which the model's y axis follows.
            // With r (0,1), s 2, p (100,50) and v (3,4) the result is (106,58); height is scaled
            // and moved but not rounded.
            out.x = MathRound(s * (r.x * v.y + r.y * v.x) + p.x);
            out.y = MathRound(s * (r.y * v.y - r.x * v.x) + p.y);
            out.z = v.z * s + p.z;
            // Counted before repeats are skipped, so the numbers of a skipped vertex are still
            // reserved for this prop.
            maxPortal = std::max<uint32_t>(maxPortal, v.portal);
            maxLayer = std::max<uint32_t>(maxLayer, v.layer);
            // Rounding can put neighbours on the same point. The repeat is dropped unless the
            // previous vertex closed an outline, since then this one begins another.
            if (havePrevious && !(previous.flags & 2) && out.x == previous.x && out.y == previous.y &&
                out.z == previous.z && v.layer == previousLayer)
                continue;
            // Layers are numbered from 1 within a model. With 5 planes already taken, layer 2
            // becomes plane 7, while layer 0 stays on plane 0, the ground.
            out.plane = v.layer ? v.layer + m_planeCount : 0;
            out.flags = v.flags;
            if (v.portal) {
                out.portal = uint16_t(v.portal + m_portalCount);
                out.portalPlane = uint16_t(v.portalLayer ? v.portalLayer + m_planeCount : 0);
                out.flags |= 4;
            }
            (v.layer ? m_upper : m_ground).push_back(out);
            previous = out;
            previousLayer = v.layer;
            havePrevious = true;
        }
        m_tmpPointArray.clear();
        // Tested after the vertices are stored in 16-bit fields, which is enough because
        // PrBuildCollision then returns before Emit. The extra 1 is the table's slot for plane 0.
        if (m_portalCount + maxPortal > kMaxNumber || m_planeCount + maxLayer + 1 > kMaxNumber) {
            LogMsg(LOG_TYPE_ERROR, u"PrBuildCollision: more than %u path planes or portals", kMaxNumber);
            return false;
        }
        m_portalCount += maxPortal;
        if (maxLayer) {
            // With 3 planes before and 2 layers here the table grows to 6 entries, and entries 4
            // and 5 name this prop. Slot 0 stays 0.
            m_planeTable.resize(m_planeCount + maxLayer + 1, 0);
            for (uint32_t k = m_planeCount + 1; k <= m_planeCount + maxLayer; ++k)
                m_planeTable[k] = uint16_t(propIndex);
            m_planeCount += maxLayer;
        }
        return true;
    }

    void AddGround(const PrPathVertex& v) { m_ground.push_back(v); }
    // Needs at least one AddGround before it, as back() of an empty vector is undefined.
    void EndGround() { m_ground.back().flags |= 2; }

    void Progress(float fraction) {
        if (!m_progress || !m_progress->tasks.Count())
            return;
        const MsProgressTask& task = m_progress->tasks.Last();
        // Maps the fraction into the current task's share: a task from 0.2 to 0.6 at fraction 0.5
        // gives 0.4.
        const float value = task.start + (task.end - task.start) * fraction;
        m_progress->position = value;
        if (m_progress->callback) {
            m_progress->reported = value;
            m_progress->callback(0, m_progress->user, value);
        }
    }

    // Replaces the contents of vertices and planeTable but appends to portals, two entries for
    // each portal edge: its start and its end.
    void Emit(std::vector<PrPathVertex>* vertices, std::vector<uint16_t>* planeTable, std::vector<Coord3f>* portals) {
        *vertices = m_ground;
        // Ground vertices come first, then those of the upper layers.
        vertices->insert(vertices->end(), m_upper.begin(), m_upper.end());
        *planeTable = m_planeTable;
        // A portal vertex ends its edge at the next ground vertex; the last one has none
        // and gives no portal edge.
        for (size_t i = 0; i + 1 < m_ground.size(); ++i)
            if (m_ground[i].flags & 4) {
                portals->push_back({m_ground[i].x, m_ground[i].y, m_ground[i].z});
                portals->push_back({m_ground[i + 1].x, m_ground[i + 1].y, m_ground[i + 1].z});
            }
    }

private:
    // The highest plane number given out so far; the next prop's layers start right after it.
    uint32_t m_planeCount = 0;
    std::vector<uint16_t> m_planeTable;
    std::vector<PrPathVertex> m_upper, m_ground;
    uint32_t m_portalCount = 0;
    MsProgress* m_progress;
    std::unordered_map<std::u16string, CachedModel> m_models;
    std::vector<ModelVertex> m_vertices;
    std::vector<ModelVertex> m_tmpPointArray;
};

template <typename T>
T Load(const uint8_t* p) {
    // Record fields lie at odd offsets for their type, such as a float at byte 38, so they are
    // copied out rather than read through a cast pointer.
    T value;
    std::memcpy(&value, p, sizeof(T));
    return value;
}

}  // namespace

bool PrBuildCollision(uint32_t count, uint32_t bytes, uint8_t* records, const char16_t* names, MsProgress* progress,
                      std::vector<PrPathVertex>* vertices, std::vector<uint16_t>* planeTable,
                      std::vector<Coord3f>* portalEnds) {
    const std::vector<const char16_t*> index = PrNamesIndex(names);
    if (count && index.empty())
        return false;
    PrCollisionBuilder builder(progress);
    const float step = count ? 1.0f / float(count) : 0.0f;
    float fraction = 0.0f;
    uint8_t* at = records;
    uint8_t* end = records + bytes;
    for (uint32_t i = 0; i < count; ++i) {
        if (end - at < int64_t(PROPS_RECORD_BYTES))
            return false;
        const uint32_t name = Load<uint16_t>(at), points = at[47], flags = at[46];
        // The point count sits inside the fixed part, so that part is checked first and the points
        // only now.
        if (uint64_t(end - at) < PROPS_RECORD_BYTES + 8ull * points || name >= index.size())
            return false;
        const CachedModel model = builder.FindModel(index[name]);
        for (uint32_t k = 0; k < points; ++k) {
            const uint8_t* q = at + PROPS_RECORD_BYTES + 8 * k;
            // These points are already in world units, since PrBloat adds the prop's position, so
            // they are not transformed here.
            builder.AddGround({Load<float>(q), Load<float>(q + 4), 0.0f, 0, 0, 0, 0});
        }
        if (points)
            builder.EndGround();
        const float scale = Load<float>(at + 38);
        const float radius = scale * model.radius;
        // Written back into the record in place, also for props without collision: a model radius
        // of 50 at scale 1.5 is stored as 75.
        std::memcpy(at + 42, &radius, 4);
        if (model.count && !(flags & PROP_FLAG_NO_COLLISION)) {
            const Coord3f position{Load<float>(at + 2), Load<float>(at + 6), Load<float>(at + 10)};
            const Coord2f rotation{Load<float>(at + 26), Load<float>(at + 30)};
            if (!builder.AddProp(i, position, rotation, scale, model))
                return false;
        }
        fraction += step;
        builder.Progress(fraction);
        at += PROPS_RECORD_BYTES + 8 * points;
    }
    // Reached only when every record was good, so a failed build leaves the three output vectors
    // untouched.
    builder.Emit(vertices, planeTable, portalEnds);
    return true;
}
