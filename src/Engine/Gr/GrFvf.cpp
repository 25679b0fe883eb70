/*
 * Works out vertex sizes from format bits and rewrites arrays of vertices from one format into
 * another. ConvertFvf decides whether matrices apply, then looks in a table for a converter with
 * the same destination, source and transform flag, and falls back to the general path when there
 * is none. Both routes run the same ConvertRun template, one with the formats as compile-time
 * constants and the other with run-time values. The table is shared by the whole process and must
 * be set up by a registration before a slot is read, which is why a lookup begins with
 * GrStartupInit.
 */
#include "Engine/Gr/GrFvf.h"

#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrStartup.h"

#include <array>
#include <bit>
#include <cstddef>

namespace {

// ---- Sizes ----

constexpr std::array<uint8_t, 16> LOW_SIZES = [] {
    // Each index bit adds the size of one component: position 12, group 4, normal 12, diffuse 4.
    // Index 7 gives 12 + 4 + 12 = 28.
    std::array<uint8_t, 16> t{};
    for (uint32_t i = 0; i < 16; ++i)
        t[i] = static_cast<uint8_t>((i & 1 ? 12 : 0) + (i & 2 ? 4 : 0) + (i & 4 ? 12 : 0) + (i & 8 ? 4 : 0));
    return t;
}();
constexpr std::array<uint8_t, 8> MID_SIZES = [] {
    // Tangent, bitangent and packed frame take 12 bytes apiece, so counting bits is enough: index
    // 3 gives 24.
    std::array<uint8_t, 8> t{};
    for (uint32_t i = 0; i < 8; ++i)
        t[i] = static_cast<uint8_t>(12 * std::popcount(i));
    return t;
}();
constexpr std::array<uint8_t, 16> TEX_SIZES = [] {
    // A set is two floats, 8 bytes wherever its bit is, so one table serves both nibbles of the
    // texture coordinate byte.
    std::array<uint8_t, 16> t{};
    for (uint32_t i = 0; i < 16; ++i)
        t[i] = static_cast<uint8_t>(8 * std::popcount(i));
    return t;
}();

// Sums the tables over the parts of the format. For 0xF37 that is 28 for the low nibble, 24 for
// tangent and bitangent and 32 for four sets, 84 in all. Bit 0x80 is masked off here and
// ConvertRun moves no data for it; the two must keep agreeing when a component is added.
constexpr uint32_t VertexSize(uint32_t fvf) {
    return LOW_SIZES[fvf & 0xF] + MID_SIZES[(fvf >> 4) & 0x7] + TEX_SIZES[(fvf >> 8) & 0xF] +
           TEX_SIZES[(fvf >> 12) & 0xF];
}
static_assert(VertexSize(0x001) == 12 && VertexSize(0x005) == 24 && VertexSize(0x10F) == 40);
static_assert(VertexSize(0x141) == 32 && VertexSize(0xF37) == 84 && VertexSize(0) == 0);

// ---- Per-vertex conversion, shared by the fast converters and the general path ----
// Layout answers which components each side has; for a fast converter it is a compile-time
// constant and every test below folds away.

struct RuntimeLayout {
    uint32_t dest;
    uint32_t source;
    bool transform;
    bool D(uint32_t bit) const { return dest & bit; }
    bool S(uint32_t bit) const { return source & bit; }
    bool Xform() const { return transform; }
};

template <uint32_t DEST, uint32_t SOURCE, bool TRANSFORM>
struct StaticLayout {
    static constexpr bool D(uint32_t bit) { return DEST & bit; }
    static constexpr bool S(uint32_t bit) { return SOURCE & bit; }
    static constexpr bool Xform() { return TRANSFORM; }
};

// Maps v in [-1, 1] to a byte without a float-to-int conversion. The sum lies between 1 and 2,
// where the exponent is fixed, so the top 8 of the 23 mantissa bits are the fraction times 256. 0
// gives 1.5 and 0x80, 1 gives 0xFF, -1 gives 0. The factor is just under 0.5 to keep 1 from
// reaching 2.0, where the mantissa restarts at 0. Outside the range the byte wraps: 1.01 gives 0.
uint32_t PackByte(float v) {
    return (std::bit_cast<uint32_t>(1.5f + 0.4999995231628418f * v) >> 15) & 0xFF;
}

// Copies bytes because a vertex pointer is a plain byte address that need not be aligned for
// float.
inline void Read3(float out[3], const uint8_t* p) {
    MemCopy(out, p, 12);
}

inline void Write3(uint8_t* p, const float v[3]) {
    MemCopy(p, v, 12);
}

inline uint32_t ReadU32(const uint8_t* p) {
    uint32_t v;
    MemCopy(&v, p, 4);
    return v;
}

// A 3-float component: copied, or through the matrix (with translation for positions).
template <class Layout>
inline void Vector3(const Layout& L, uint32_t bit, const uint8_t*& s, uint8_t*& d, const GrMatrix* m, bool point,
                    float keep[3]) {
    // The source cursor moves whenever the source has the component, wanted or not, and the
    // destination cursor only when the destination has it. That keeps both on the right component
    // when the formats differ.
    if (L.S(bit)) {
        // A vector the destination leaves out is still read when keep is set: 0x337 to 0x341 drops
        // the normal but needs it for the packed frame.
        if (L.D(bit) || keep) {
            float v[3];
            Read3(v, s);
            if (L.Xform()) {
                // The result goes to a separate array so that the transform does not overwrite the
                // input it is still reading.
                float r[3];
                if (point)
                    GrMatrixTransformPoint(r, *m, v);
                else
                    GrMatrixTransformVector(r, *m, v);
                v[0] = r[0];
                v[1] = r[1];
                v[2] = r[2];
            }
            if (keep) {
                keep[0] = v[0];
                keep[1] = v[1];
                keep[2] = v[2];
            }
            if (L.D(bit))
                Write3(d, v);
        }
        s += 12;
    } else if (L.D(bit)) {
        // A component the source lacks is written as zeros: 0x001 to 0x005 yields zero normals.
        MemZero(d, 12);
    }
    if (L.D(bit))
        d += 12;
}

// A component copied bit for bit or zeroed.
template <class Layout>
inline void Plain(const Layout& L, uint32_t bit, uint32_t bytes, const uint8_t*& s, uint8_t*& d) {
    if (L.S(bit)) {
        if (L.D(bit))
            MemCopy(d, s, bytes);
        s += bytes;
    } else if (L.D(bit)) {
        MemZero(d, bytes);
    }
    if (L.D(bit))
        d += bytes;
}

// Walks the vertices with two cursors, s and d, which Vector3 and Plain advance by reference. The
// calls must stay in component bit order: no offsets are stored, so a component is found only
// where the earlier calls left the cursor.
template <class Layout>
void ConvertRun(const Layout& L, uint8_t* d, const uint8_t* s, uint32_t count, const GrMatrix* matrices) {
    // The frame is packed from the source vectors only when the destination wants it and the
    // source has all three of them without a frame of its own.
    const bool pack = L.D(GR_FVF_TANGENT_FRAME) && !L.S(GR_FVF_TANGENT_FRAME) && L.S(GR_FVF_NORMAL) &&
                      L.S(GR_FVF_TANGENT) && L.S(GR_FVF_BITANGENT);
    for (uint32_t i = 0; i < count; ++i) {
        const GrMatrix* m = nullptr;
        if (L.Xform()) {
            // Transformed output already has its group's matrix applied; a group kept beside it
            // would make a later conversion apply one again.
            ASSERTMSG(!L.D(GR_FVF_GROUP), "!(destFvf & GR_FVF_GROUP)");
            // Looks ahead to the group word while s is still at the start of the vertex, because
            // the matrix is needed before the position is consumed. The word is at offset 12 after
            // a position, otherwise at 0. Without groups matrix 0 serves all vertices.
            uint32_t k = L.S(GR_FVF_GROUP) ? ReadU32(s + (L.S(GR_FVF_POSITION) ? 12 : 0)) & 0xFF : 0;
            m = &matrices[k];
        }
        float n[3], t[3], b[3];
        Vector3(L, GR_FVF_POSITION, s, d, m, true, nullptr);
        Plain(L, GR_FVF_GROUP, 4, s, d);
        Vector3(L, GR_FVF_NORMAL, s, d, m, false, pack ? n : nullptr);
        Plain(L, GR_FVF_DIFFUSE, 4, s, d);
        Vector3(L, GR_FVF_TANGENT, s, d, m, false, pack ? t : nullptr);
        Vector3(L, GR_FVF_BITANGENT, s, d, m, false, pack ? b : nullptr);
        if (pack) {
            // Packs the vectors as they are after the matrix, so the frame follows the transform.
            // s does not move here, since pack is true only when the source has no frame of its
            // own.
            const uint32_t words[3] = {GrFvfPackUnit(n[0], n[1], n[2]), GrFvfPackUnit(t[0], t[1], t[2]),
                                       GrFvfPackUnit(b[0], b[1], b[2])};
            MemCopy(d, words, 12);
            d += 12;
        } else {
            Plain(L, GR_FVF_TANGENT_FRAME, 12, s, d);
        }
        // Sets the destination lacks are stepped over: 0x305 to 0x105 copies set 0 and skips set
        // 1.
        for (uint32_t k = 0; k < 8; ++k)
            Plain(L, GR_FVF_TEXCOORD0 << k, 8, s, d);
    }
}

// ---- The converter table ----

struct Registry {
    THashTable<CGrFvfConverter> table;  // set up by the first registration
    uint32_t rows = 0;
};

Registry& Reg() {
    static Registry* s_registry = new Registry;  // lives for the whole process
    return *s_registry;
}

// Different keys may share a hash: destination 0x005 with transform 0 and 0x004 with transform 1
// give the same value for one source. Registration and lookup must both use this function.
uint32_t HashKey(uint32_t destFvf, uint32_t sourceFvf, uint32_t transform) {
    return destFvf ^ (destFvf >> 4) ^ (sourceFvf << 1) ^ transform;
}

template <uint32_t DEST, uint32_t SOURCE, uint32_t TRANSFORM>
class TGrFvfConverter final : public CGrFvfConverter {
public:
    void Convert(uint8_t* dest, uint8_t* destEnd, const uint8_t* source, uint32_t count,
                 const GrMatrix* matrices) const override {
        ConvertRun(StaticLayout<DEST, SOURCE, TRANSFORM != 0>{}, dest, source, count, matrices);
        uint8_t* destTerm = dest + size_t{count} * VertexSize(DEST);
        // The loop stops on count alone, so a destEnd that does not match count is noticed only
        // here, after the vertices are written.
        ASSERTMSG(destTerm == destEnd, "dest == destTerm");
    }
};

template <uint32_t DEST, uint32_t SOURCE, uint32_t TRANSFORM>
void Register() {
    // The table keeps a pointer to this object, so it has to outlive the registration; each
    // instantiation has its own static.
    static TGrFvfConverter<DEST, SOURCE, TRANSFORM> s_converter;
    GrFvfConverterRegister(&s_converter, DEST, SOURCE, TRANSFORM);
}

}  // namespace

uint32_t GrFvfGetVertexSize(uint32_t fvf) {
    return VertexSize(fvf);
}

// With a normal, 2 sets and 3 groups the format is 0x307 and the size 28 + 16 = 44. A group count
// of 0 or 1 leaves the group word out.
uint32_t GrFvfBuild(bool hasNormal, uint32_t texCoordCount, uint32_t groupCount, uint32_t* vertexSize) {
    uint32_t fvf = GR_FVF_POSITION | GR_FVF_TEXCOORDS(texCoordCount);
    if (hasNormal)
        fvf |= GR_FVF_NORMAL;
    if (groupCount > 1)
        fvf |= GR_FVF_GROUP;
    *vertexSize = VertexSize(fvf);
    return fvf;
}

// The vector (0, 0, 1) packs to 0x008080FF.
uint32_t GrFvfPackUnit(float x, float y, float z) {
    return PackByte(x) << 16 | PackByte(y) << 8 | PackByte(z);
}

void GrFvfConverterRegister(CGrFvfConverter* converter, uint32_t destFvf, uint32_t sourceFvf, uint32_t transform) {
    // ConvertFvf turns the transform flag on whenever groups are dropped, so it would not look for
    // a converter registered under such a key with 0.
    ASSERTMSG(transform || (destFvf & GR_FVF_GROUP) || !(sourceFvf & GR_FVF_GROUP),
              "transform || (destFvf & GR_FVF_GROUP) || !(sourceFvf & GR_FVF_GROUP)");
    Registry& reg = Reg();
    // A zero slot count marks a table not yet set up. The offset is relative to the
    // CGrFvfConverter base, so measuring it on one converter serves for the others too.
    if (!reg.table.m_slotCount) {
        // Converters are polymorphic, so the link's offset is measured rather than offsetof'd.
        auto offset = reinterpret_cast<uintptr_t>(&converter->m_link) - reinterpret_cast<uintptr_t>(converter);
        HashTableInit(&reg.table, static_cast<uint32_t>(offset), 1024);
    }
    HashLinkInit(&converter->m_link);
    converter->m_destFvf = destFvf;
    converter->m_sourceFvf = sourceFvf;
    converter->m_transform = transform;
    converter->m_row = ++reg.rows;
    reg.table.Add(converter, HashKey(destFvf, sourceFvf, transform));
}

const CGrFvfConverter* IGrFvfFindConverter(uint32_t destFvf, uint32_t sourceFvf, uint32_t transform) {
    // Must come before the slot array is touched, since that is set up only by the first
    // registration.
    GrStartupInit();
    const Registry& reg = Reg();
    uint32_t hash = HashKey(destFvf, sourceFvf, transform);
    const CListRaw* slot = &reg.table.m_slotListArray[hash & reg.table.m_slotMask];
    for (auto* node = static_cast<const CGrFvfConverter*>(ListHead(slot)); node;
         node = static_cast<const CGrFvfConverter*>(ListNext(slot, node))) {
        // Compares the whole key, because both slots and hashes can be shared by different keys.
        if (node->m_link.m_hash == hash && node->m_destFvf == destFvf && node->m_sourceFvf == sourceFvf &&
            node->m_transform == transform)
            return node;
    }
    return nullptr;
}

void IGrFvfUnregisterConverters() {
    Registry& reg = Reg();
    // Takes converters off the head until none is left. They are only unlinked, not deleted, as
    // Register makes them static objects. Resetting the row count lets a later registration number
    // from 1 again.
    while (CGrFvfConverter* node = reg.table.Head())
        reg.table.Unlink(node);
    reg.rows = 0;
}

void IGrFvfConvertGeneral(void* dest, uint32_t destFvf, const void* source, uint32_t sourceFvf, uint32_t count,
                          const GrMatrix* matrices, bool transform) {
    ConvertRun(RuntimeLayout{destFvf, sourceFvf, transform}, static_cast<uint8_t*>(dest),
               static_cast<const uint8_t*>(source), count, matrices);
}

void ConvertFvf(void* dest, uint32_t destStart, uint32_t destFvf, const void* source, uint32_t sourceFvf,
                uint32_t count, const GrMatrix* matrices, bool transform) {
    uint32_t size = VertexSize(destFvf);
    uint8_t* out = static_cast<uint8_t*>(dest) + size_t{destStart} * size;
    if (!transform) {
        // Tried only without transform: 0x105 to 0x105 with transform still has to go through the
        // matrices.
        if (destFvf == sourceFvf) {
            MemCopy(out, source, size_t{count} * size);
            return;
        }
        // Dropping groups means applying their matrices.
        transform = (sourceFvf & GR_FVF_GROUP) && !(destFvf & GR_FVF_GROUP);
    } else {
        ASSERTMSG(!transform || !(destFvf & GR_FVF_GROUP), "!transform || !(destFvf & GR_FVF_GROUP)");
    }
    // The flag used here is the effective one. A call for 0x107 to 0x105 with transform false has
    // become true by now and finds the row (0x105, 0x107, 1); true converts to the 1 used in the
    // keys.
    if (const CGrFvfConverter* converter = IGrFvfFindConverter(destFvf, sourceFvf, transform)) {
        converter->Convert(out, out + size_t{count} * size, static_cast<const uint8_t*>(source), count, matrices);
        return;
    }
    EmptyFunction("ConvertFvf(): No fast path for conversion from 0x%x to 0x%x transform %s", sourceFvf, destFvf,
                  transform ? "true" : "false");
    IGrFvfConvertGeneral(out, destFvf, source, sourceFvf, count, matrices, transform);
}

void GrFvfTransformTexCoords(void* vertices, uint32_t start, uint32_t fvf, uint32_t texCoord, uint32_t count,
                             const GrMatrix& matrix) {
    ASSERTMSG(texCoord < GR_FVF_TEXCOORD_COUNT(fvf), "texCoord < GR_FVF_TEXCOORD_COUNT(destFvf)");
    const float(*m)[4] = matrix.m;
    // With flags 0 the matrix is at most a translation, so a zero offset in both rows means
    // nothing would change.
    if (!matrix.flags && m[0][3] == 0 && m[1][3] == 0)
        return;
    uint32_t stride = VertexSize(fvf);
    // Set k starts 8 * k bytes after the components of the low byte, which holds only if the sets
    // are on the lowest bits without gaps. For 0x305 and set 1 that is 24 + 8 = 32.
    uint8_t* p = static_cast<uint8_t*>(vertices) + size_t{start} * stride + VertexSize(fvf & 0xFF) + 8 * texCoord;
    for (uint32_t i = 0; i < count; ++i, p += stride) {
        float uv[2];
        MemCopy(uv, p, 8);
        // Both inputs are saved first, because the full transform needs the old u after uv[0] has
        // been replaced.
        float u = uv[0], v = uv[1];
        if (matrix.flags == 0) {
            uv[0] = u + m[0][3];
            uv[1] = v + m[1][3];
        } else if (matrix.flags == GR_MATRIX_SCALE) {
            uv[0] = m[0][0] * u + m[0][3];
            uv[1] = m[1][1] * v + m[1][3];
        } else {
            uv[0] = m[0][0] * u + m[0][1] * v + m[0][3];
            uv[1] = m[1][0] * u + m[1][1] * v + m[1][3];
        }
        MemCopy(p, uv, 8);
    }
}

// Reads the position at offset 0 and the group at 12, so the format must have a position. planes
// needs at least one entry even if planeCount is 0.
void IGrFvfCalcPlaneDistances(float* out, const void* vertices, uint32_t fvf, uint32_t count, const float* planes,
                              uint32_t planeCount) {
    uint32_t stride = VertexSize(fvf);
    const uint8_t* p = static_cast<const uint8_t*>(vertices);
    for (uint32_t i = 0; i < count; ++i, p += stride) {
        float pos[3];
        Read3(pos, p);
        const float* plane = planes;
        if (fvf & GR_FVF_GROUP) {
            // The group comes from model data: an index past the planes falls back to the first.
            uint32_t g = ReadU32(p + 12) & 0xFF;
            if (g < planeCount)
                plane = planes + 4 * g;
        }
        out[i] = pos[0] * plane[0] + pos[1] * plane[1] + pos[2] * plane[2] + plane[3];
    }
}

void IGrFvfConvert(void* dest, uint32_t destFvf, const void* source, uint32_t sourceFvf, uint32_t count,
                   const GrMatrix* matrices) {
    // Passing false does not rule out matrices: if the destination drops the source's groups,
    // ConvertFvf applies them and matrices must be there.
    ConvertFvf(dest, 0, destFvf, source, sourceFvf, count, matrices, false);
}

// A row affects speed and not results, since fast and general paths share ConvertRun. Rows with
// transform 1 need a destination without the group bit, and rows with 0 must not drop groups, or
// the asserts fire.
void IGrFvfRegisterConverters() {
    // (destination, source, transform), in registration order.
    Register<0x001, 0x005, 0>();
    Register<0x005, 0x001, 0>();
    Register<0x005, 0x007, 1>();
    Register<0x101, 0x105, 0>();
    Register<0x105, 0x101, 0>();
    Register<0x105, 0x105, 1>();
    Register<0x101, 0x103, 1>();
    Register<0x105, 0x107, 1>();
    Register<0x301, 0x305, 0>();
    Register<0x305, 0x301, 0>();
    Register<0x305, 0x305, 1>();
    Register<0x305, 0x307, 1>();
    Register<0x701, 0x705, 0>();
    Register<0x705, 0x701, 0>();
    Register<0x705, 0x705, 1>();
    Register<0x705, 0x707, 1>();
    Register<0xF01, 0xF05, 0>();
    Register<0xF05, 0xF01, 0>();
    Register<0xF05, 0xF05, 1>();
    Register<0xF05, 0xF07, 1>();
    Register<0x005, 0x105, 0>();
    Register<0x005, 0x305, 0>();
    Register<0x005, 0x705, 0>();
    Register<0x005, 0xF05, 0>();
    Register<0x005, 0x107, 1>();
    Register<0x005, 0x307, 1>();
    Register<0x005, 0x707, 1>();
    Register<0x005, 0xF07, 1>();
    Register<0x705, 0x105, 0>();
    Register<0x705, 0x305, 0>();
    Register<0x105, 0x305, 0>();
    Register<0x705, 0x105, 1>();
    Register<0x705, 0x305, 1>();
    Register<0x105, 0x305, 1>();
    Register<0x141, 0x135, 0>();
    Register<0x341, 0x335, 0>();
    Register<0x341, 0x337, 1>();
    Register<0x343, 0x337, 0>();
    Register<0x741, 0x735, 0>();
    Register<0x741, 0x737, 1>();
    Register<0x743, 0x737, 0>();
    Register<0xF41, 0xF37, 1>();
    Register<0xF43, 0xF37, 0>();
    Register<0xF41, 0xF35, 0>();
}
