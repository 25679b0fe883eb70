/*
 * Keeps a stack of matrices for each transform and builds changes as products on top of the
 * current one. Rotations, scales and projections compute 3x4 rows and hand them to Apply, which
 * writes current x rows into the next slot; vectors are columns, so the operation issued last acts
 * on a point first. A push only records an index, so the matrix at that index must stay intact for
 * the pop. The projection has a second stack holding its inverse, updated by products from the
 * left, and the screen-to-world functions read it instead of inverting a matrix.
 */
#include "Engine/Gr/GrTrans.h"

#include "Base/Os/Assert.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrTransInt.h"

#include <cmath>

IGrTrans::GrTransStack IGrTrans::g_stacks[IGrTrans::INVERSE_PROJECTION + 1];

namespace {

// The inverse projection sits directly behind the public transforms, so the range check in Stack
// keeps callers from addressing it.
static_assert(IGrTrans::INVERSE_PROJECTION == GR_TRANSFORMS);

IGrTrans::GrTransStack& Stack(uint32_t transform) {
    ASSERTMSG(transform < GR_TRANSFORMS, "transform < GR_TRANSFORMS");
    return IGrTrans::g_stacks[transform];
}

GrMatrix& Current(IGrTrans::GrTransStack& st) {
    return st.matrices[st.m_matrixIndex];
}

// Index of the matrix that was current at the last push. Slots up to and including it belong to
// outer levels and must not be written.
uint32_t Base(const IGrTrans::GrTransStack& st) {
    return st.pushLevels[st.m_pushIndex];
}

// The slot above the current matrix, where a product goes.
GrMatrix* NextSlot(IGrTrans::GrTransStack& st) {
    // Each product uses up a slot until a pop, a restore, a load or an identity takes the index
    // back, so a long chain of products within one level can run into this limit.
    ASSERTMSG(st.m_matrixIndex + 1 != IGrTrans::MATRIX_COUNT, "m_matrixIndex != MATRIX_COUNT");
    return &st.matrices[st.m_matrixIndex + 1];
}

void Advance(IGrTrans::GrTransStack& st) {
    ++st.m_matrixIndex;
}

// The current matrix, made writable: a level's base is copied up first so it stays intact.
GrMatrix& Writable(IGrTrans::GrTransStack& st) {
    if (st.m_matrixIndex <= Base(st)) {
        *NextSlot(st) = Current(st);
        Advance(st);
    }
    return Current(st);
}

bool IsCamera(uint32_t transform) {
    return transform == GR_TRANSFORM_PROJECTION || transform == GR_TRANSFORM_VIEW;
}

// The frustum depends on the view and the projection, so a change to either makes it stale; other
// transforms leave it alone.
void Changed(uint32_t transform) {
    if (IsCamera(transform))
        IGrTransFrustumInvalidate();
}

// current x (rows, flags); on the projection also inverse' = (inverse rows) x inverse.
void Apply(uint32_t transform, const float (*rows)[4], uint32_t flags, const float (*inverseRows)[4],
           uint32_t inverseFlags) {
    IGrTrans::GrTransStack& st = Stack(transform);
    // The result goes to a different slot from the operand, so the multiplication never overwrites
    // its own input and the old matrix survives for a pop.
    GrMatrixMultiplyRows(NextSlot(st), Current(st), rows[0], rows[1], rows[2], flags);
    Advance(st);
    if (transform == GR_TRANSFORM_PROJECTION) {
        IGrTrans::GrTransStack& inv = IGrTrans::g_stacks[IGrTrans::INVERSE_PROJECTION];
        // The order is reversed because the inverse of P x R is inverse(R) x inverse(P).
        // inverseRows is read only here, so callers may leave it unfilled for other transforms.
        GrMatrixRowsMultiply(NextSlot(inv), inverseRows[0], inverseRows[1], inverseRows[2], inverseFlags,
                             Current(inv));
        Advance(inv);
    }
    Changed(transform);
}

void ToRows(float rows[3][4], const GrMatrix& m) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            rows[r][c] = m.m[r][c];
}

// The rigid inverse of rows: transposed block, translation -R^T t.
void RigidInverse(float out[3][4], const float (*rows)[4]) {
    // Valid only when the 3x3 block is a pure rotation, whose inverse is its transpose. With no
    // rotation and a translation of (1, 2, 3) the result translates by (-1, -2, -3).
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            out[r][c] = rows[c][r];
        out[r][3] = -(rows[0][r] * rows[0][3] + rows[1][r] * rows[1][3] + rows[2][r] * rows[2][3]);
    }
}

uint32_t ScaleFlags(const float scale[3]) {
    // Nearly equal factors count as uniform, with an absolute tolerance. (1, 1.005, 1) sums to
    // 0.00005 and is uniform; (1, 1.01, 1) sums to 0.0002 and is not.
    float a = scale[0] - scale[1], b = scale[1] - scale[2];
    return a * a + b * b < 0.0001f ? GR_MATRIX_SCALE : GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE;
}

void CheckScale(uint32_t transform, const float scale[3]) {
    ASSERTMSG(scale[0] > 0, "scale.x > 0");
    ASSERTMSG(scale[1] > 0, "scale.y > 0");
    ASSERTMSG(scale[2] > 0, "scale.z > 0");
    // The view takes no scale: its inverse is formed by GrMatrixInvertOrthogonal and
    // IGrTransInverseRigidPoint, and the latter refuses a non-uniform one.
    ASSERTMSG(transform != GR_TRANSFORM_VIEW, "transform != GR_TRANSFORM_VIEW");
}

// current x (diag(scale) with translation offset), and its inverse on the projection.
void ApplyScale(uint32_t transform, const float scale[3], const float offset[3], uint32_t flags) {
    const float rows[3][4] = {{scale[0], 0, 0, offset[0]}, {0, scale[1], 0, offset[1]}, {0, 0, scale[2], offset[2]}};
    float inverse[3][4] = {};
    if (transform == GR_TRANSFORM_PROJECTION) {
        ASSERTMSG(scale[0] != 0, "scale.x");
        ASSERTMSG(scale[1] != 0, "scale.y");
        ASSERTMSG(scale[2] != 0, "scale.z");
        // Solves x' = s * x + o for x, giving x'/s - o/s. Scale 2 with offset 6 becomes scale 0.5
        // with offset -3.
        for (int k = 0; k < 3; ++k) {
            inverse[k][k] = 1 / scale[k];
            inverse[k][3] = -offset[k] / scale[k];
        }
    }
    Apply(transform, rows, flags, inverse, flags);
}

void TransformArray(uint32_t transform, bool inverse, uint32_t count, float (*items)[3], bool points) {
    IGrTrans::GrTransStack& st = Stack(transform);
    const GrMatrix& m = Current(st);
    for (uint32_t i = 0; i < count; ++i) {
        // A separate result is needed because items are changed in place and each output component
        // reads all three inputs.
        float out[3];
        if (!inverse) {
            if (points)
                GrMatrixTransformPoint(out, m, items[i]);
            else
                GrMatrixTransformVector(out, m, items[i]);
        } else if (transform == GR_TRANSFORM_PROJECTION) {
            // A projection is not rigid, so its kept inverse is used; the other transforms are
            // inverted on the fly and may carry at most a uniform scale.
            const GrMatrix& inv = Current(IGrTrans::g_stacks[IGrTrans::INVERSE_PROJECTION]);
            if (points)
                GrMatrixTransformPoint(out, inv, items[i]);
            else
                GrMatrixTransformVector(out, inv, items[i]);
        } else {
            IGrTransInverseRigidPoint(out, m, items[i], points);
        }
        items[i][0] = out[0];
        items[i][1] = out[1];
        items[i][2] = out[2];
    }
}

float Dot3(const float* a, const float* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void Normalize3(float v[3]) {
    Coord3f c = {v[0], v[1], v[2]};
    MathVec3NormalizeInPlace(&c);
    v[0] = c.x;
    v[1] = c.y;
    v[2] = c.z;
}

void Cross3(float out[3], const float a[3], const float b[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

}  // namespace

// ---- Shared ----

const GrMatrix* IGrTransGetInverseProjection() {
    return &Current(IGrTrans::g_stacks[IGrTrans::INVERSE_PROJECTION]);
}

// Solves view x out = p for a matrix of rotation, uniform scale and translation. With point false
// the translation is left out, as a direction needs. p is copied first, so out may be the same
// array.
void IGrTransInverseRigidPoint(float out[3], const GrMatrix& view, const float p[3], bool point) {
    ASSERTMSG(!(view.flags & GR_MATRIX_NON_UNIFORM_SCALE), "!(flags & GR_MATRIX_NON_UNIFORM_SCALE)");
    float q[3] = {p[0], p[1], p[2]};
    if (point) {
        q[0] -= view.m[0][3];
        q[1] -= view.m[1][3];
        q[2] -= view.m[2][3];
    }
    for (int c = 0; c < 3; ++c)
        out[c] = view.m[0][c] * q[0] + view.m[1][c] * q[1] + view.m[2][c] * q[2];
    if (view.flags & GR_MATRIX_SCALE) {
        // With scale s the transposed block is s times the rotation's inverse, while s times less
        // than that inverse is wanted, hence the division by s squared, the squared length of a
        // column. At scale 2, (4, 0, 0) gives 8, then 8 / 4 = 2.
        float s2 = view.m[0][0] * view.m[0][0] + view.m[1][0] * view.m[1][0] + view.m[2][0] * view.m[2][0];
        out[0] /= s2;
        out[1] /= s2;
        out[2] /= s2;
    }
}

void IGrTransReset() {
    IGrTransFrustumInvalidate();
    for (IGrTrans::GrTransStack& st : IGrTrans::g_stacks)
        st = IGrTrans::GrTransStack{};
}

// ---- Stacks ----

void GrTransIdentity(uint32_t transform) {
    GrTransLoadMatrix(transform, GrMatrix{});
    if (transform == GR_TRANSFORM_PROJECTION) {
        IGrTrans::GrTransStack& inv = IGrTrans::g_stacks[IGrTrans::INVERSE_PROJECTION];
        // Identity is its own inverse, so the inverse stack gets the same treatment as in
        // GrTransLoadMatrix: back to the base, then one slot up.
        inv.m_matrixIndex = Base(inv);
        *NextSlot(inv) = GrMatrix{};
        Advance(inv);
    }
    Changed(transform);
}

void GrTransLoadMatrix(uint32_t transform, const GrMatrix& matrix) {
    IGrTrans::GrTransStack& st = Stack(transform);
    // Drops the products made since the last push. With base 3 and current slot 7 the new matrix
    // lands in slot 4, and slot 3 stays as the pop expects it.
    st.m_matrixIndex = Base(st);
    *NextSlot(st) = matrix;
    Advance(st);
}

void IGrTrans::CameraPushed(uint32_t transform) {
    if (transform == GR_TRANSFORM_PROJECTION) {
        IGrTrans::GrTransStack& inv = IGrTrans::g_stacks[IGrTrans::INVERSE_PROJECTION];
        // Saves the index of the inverse at the new depth, so that popping the projection brings
        // back the matching inverse. Only the inverse stack is handled here.
        inv.pushLevels[++inv.m_pushIndex] = inv.m_matrixIndex;
    }
    Changed(transform);
}

void IGrTrans::CameraPopped(uint32_t transform, uint32_t count) {
    if (transform == GR_TRANSFORM_PROJECTION) {
        IGrTrans::GrTransStack& inv = IGrTrans::g_stacks[IGrTrans::INVERSE_PROJECTION];
        inv.m_pushIndex -= count;
        // The index was stored at the depth entered by the push, one above the depth returned to.
        // Popping two levels from depth 3 goes to depth 1 and takes the index saved at depth 2.
        inv.m_matrixIndex = inv.pushLevels[inv.m_pushIndex + 1];
    }
    Changed(transform);
}

void GrTransRestore(uint32_t transform, uint32_t count) {
    // A push and a pop of count levels: the depth ends one above depth - count and the current
    // matrix is the one saved at that depth.
    IGrTrans::GrTransStack& st = Stack(transform);
    // The depth never really rises here, but the limit of the push that this call stands for is
    // kept.
    ASSERTMSG(st.m_pushIndex + 1 != IGrTrans::PUSH_COUNT, "m_pushIndex != PUSH_COUNT");
    ASSERTMSG(count, "popCount");
    ASSERTMSG(st.m_pushIndex + 1 >= count, "m_pushIndex >= popCount");
    // pushLevels needs no new entry, since the slot at the final depth already holds the index
    // being restored. At depth 2 a count of 1 stays at depth 2, and a count of 2 ends at depth 1.
    auto restore = [count](IGrTrans::GrTransStack& s) {
        s.m_pushIndex = s.m_pushIndex + 1 - count;
        s.m_matrixIndex = s.pushLevels[s.m_pushIndex];
    };
    restore(st);
    if (transform == GR_TRANSFORM_PROJECTION)
        restore(IGrTrans::g_stacks[IGrTrans::INVERSE_PROJECTION]);
    Changed(transform);
}

void GrTransPopInverse(uint32_t transform) {
    IGrTrans::GrTransStack& st = Stack(transform);
    GrMatrix inverse;
    // Copied, because after the pop the product is written to the slot above the restored matrix,
    // which can be the very slot this one occupies.
    GrMatrix before = Current(st);
    if (transform == GR_TRANSFORM_PROJECTION) {
        inverse = *IGrTransGetInverseProjection();
    } else {
        inverse = before;
        // Non-uniform scale and shear need the general inversion; a matrix without them takes the
        // orthogonal route.
        if (inverse.flags & (GR_MATRIX_NON_UNIFORM_SCALE | GR_MATRIX_SHEAR))
            GrMatrixInvert(&inverse);
        else
            GrMatrixInvertOrthogonal(&inverse);
    }
    GrTransPop(transform, 1);
    GrMatrixMultiply(NextSlot(st), inverse, Current(st));
    Advance(st);
    if (transform == GR_TRANSFORM_PROJECTION) {
        // Not exact in general; the program uses this on the world transform only.
        IGrTrans::GrTransStack& inv = IGrTrans::g_stacks[IGrTrans::INVERSE_PROJECTION];
        GrMatrixMultiply(NextSlot(inv), before, Current(inv));
        Advance(inv);
    }
}

void IGrTrans::CameraMultiply(uint32_t transform, const float row0[4], const float row1[4], const float row2[4]) {
    const float rows[3][4] = {{row0[0], row0[1], row0[2], row0[3]},
                              {row1[0], row1[1], row1[2], row1[3]},
                              {row2[0], row2[1], row2[2], row2[3]}};
    float inverse[3][4];
    // Holds only if the three rows are a rotation with an optional translation, which the flags
    // passed below also claim.
    if (transform == GR_TRANSFORM_PROJECTION)  // only the projection keeps its inverse
        RigidInverse(inverse, rows);
    Apply(transform, rows, GR_MATRIX_ROTATION, inverse, GR_MATRIX_ROTATION);
}

void GrTransTranslate(uint32_t transform, const float v[3]) {
    IGrTrans::GrTransStack& st = Stack(transform);
    // Edited in place, so a run of translations takes at most one slot. Writable keeps the level's
    // base from being changed.
    GrMatrix& m = Writable(st);
    GrMatrixPostTranslate(&m, m, v);
    if (transform == GR_TRANSFORM_PROJECTION) {
        GrMatrix& inv = Writable(IGrTrans::g_stacks[IGrTrans::INVERSE_PROJECTION]);
        // The inverse undoes the newest step first, so the opposite translation is applied on its
        // left.
        const float back[3] = {-v[0], -v[1], -v[2]};
        GrMatrixPreTranslate(&inv, back, inv);
    }
    Changed(transform);
}

void GrTransRotate(uint32_t transform, float angle, const float axis[3]) {
    float x = axis[0], y = axis[1], z = axis[2];
    float magSq = x * x + y * y + z * z;
    // The axis is not normalised here, so it must arrive with a length within about one percent of
    // 1.
    ASSERTMSG(std::fabs(magSq - 1.0f) < 0.02f, "fabs(magSq - 1.0f) < 0.02f");
    float c = std::cos(angle), s = std::sin(angle), k = 1 - c;
    // A quarter turn about z gives the rows (0, 1, 0), (-1, 0, 0), (0, 0, 1), which send (1, 0, 0)
    // to (0, -1, 0). A positive angle thus turns x towards -y.
    const float rows[3][4] = {{c + k * x * x, k * x * y + s * z, k * x * z - s * y, 0},
                              {k * x * y - s * z, c + k * y * y, k * y * z + s * x, 0},
                              {k * x * z + s * y, k * y * z - s * x, c + k * z * z, 0}};
    float inverse[3][4];
    if (transform == GR_TRANSFORM_PROJECTION)  // only the projection keeps its inverse
        RigidInverse(inverse, rows);
    Apply(transform, rows, GR_MATRIX_ROTATION, inverse, GR_MATRIX_ROTATION);
}

void GrTransScale(uint32_t transform, const float scale[3]) {
    // Both texture transforms skip the checks, so zero and negative factors pass there.
    if (transform != GR_TRANSFORM_TEXTURE && transform != GR_TRANSFORM_TEXTURE2)
        CheckScale(transform, scale);
    const float zero[3] = {0, 0, 0};
    ApplyScale(transform, scale, zero, ScaleFlags(scale));
}

void GrTransScaleUniform(uint32_t transform, float scale) {
    if (transform != GR_TRANSFORM_TEXTURE) {
        ASSERTMSG(scale > 0, "scale > 0");
        ASSERTMSG(scale < 10000.0f, "scale < 10000.0f");
        ASSERTMSG(transform != GR_TRANSFORM_VIEW, "transform != GR_TRANSFORM_VIEW");
    }
    if (transform == GR_TRANSFORM_PROJECTION)
        ASSERTMSG(scale != 0, "scale");
    const float s[3] = {scale, scale, scale};
    const float zero[3] = {0, 0, 0};
    // A single factor is uniform by construction, so the flag is given directly instead of through
    // ScaleFlags.
    ApplyScale(transform, s, zero, GR_MATRIX_SCALE);
}

void GrTransScaleTranslate(uint32_t transform, const float scale[3], const float offset[3]) {
    if (transform != GR_TRANSFORM_TEXTURE)
        CheckScale(transform, scale);
    ApplyScale(transform, scale, offset, ScaleFlags(scale));
}

void GrTransMultiplyInverseView(uint32_t transform) {
    // Copied before Apply, since transform may be the view itself.
    GrMatrix view = Current(Stack(GR_TRANSFORM_VIEW));
    GrMatrix inverseView = view;
    GrMatrixInvertOrthogonal(&inverseView);
    float rows[3][4], inverse[3][4];
    ToRows(rows, inverseView);
    // The inverse of the inverse view is the view, so the projection's second stack can be updated
    // without another inversion.
    ToRows(inverse, view);
    Apply(transform, rows, inverseView.flags, inverse, view.flags);
}

void GrTransMapRect(uint32_t transform, const float from[4], const float to[4], const float offset[2],
                    const float scale[2], bool texLayout) {
    ASSERTMSG(transform != GR_TRANSFORM_VIEW, "transform != GR_TRANSFORM_VIEW");
    // from must have width and height, and so must to, because the inverse below divides by these
    // factors.
    float sx = (to[2] - to[0]) / (from[2] - from[0]) * scale[0];
    float sy = (to[3] - to[1]) / (from[3] - from[1]) * scale[1];
    // The distance between the two centres, plus the extra offset. From (-1, -1, 1, 1) to (0, 0,
    // 1, 1), with scale 1 and offset 0, this gives factor 0.5 and offset 0.5, which send -1 to 0
    // and 1 to 1.
    float ox = ((to[0] + to[2]) - (from[0] + from[2])) / 2 + offset[0];
    float oy = ((to[1] + to[3]) - (from[1] + from[3])) / 2 + offset[1];
    uint32_t flags = sx == 1 && sy == 1 ? 0u : sx == sy ? uint32_t{GR_MATRIX_SCALE} : GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE;
    // Column 3 adds the offset to points as a translation. Column 2 multiplies it by the third
    // coordinate instead, for texture coordinates that carry a 1 there.
    int col = texLayout ? 2 : 3;  // where the offset goes
    float rows[3][4] = {{sx, 0, 0, 0}, {0, sy, 0, 0}, {0, 0, 1, 0}};
    float inverse[3][4] = {{1 / sx, 0, 0, 0}, {0, 1 / sy, 0, 0}, {0, 0, 1, 0}};
    rows[0][col] = ox;
    rows[1][col] = oy;
    inverse[0][col] = -ox / sx;
    inverse[1][col] = -oy / sy;
    // An offset in column 2 lies inside the 3x3 block, where it is a shear and rules out the
    // simple inversion.
    if (texLayout && (ox != 0 || oy != 0))
        flags |= GR_MATRIX_SHEAR;
    Apply(transform, rows, flags, inverse, flags);
}

void GrTransStrip(uint32_t transform, uint32_t parts) {
    IGrTrans::GrTransStack& st = Stack(transform);
    // Stripping edits the matrix in place, so the base of the level is copied up first.
    GrMatrixStrip(&Writable(st), parts);
    if (transform == GR_TRANSFORM_PROJECTION)
        GrMatrixStrip(&Writable(IGrTrans::g_stacks[IGrTrans::INVERSE_PROJECTION]), parts);
    Changed(transform);
}

void GrTransTransformPoints(uint32_t transform, bool inverse, uint32_t count, float (*points)[3]) {
    TransformArray(transform, inverse, count, points, true);
}

void GrTransTransformVectors(uint32_t transform, bool inverse, uint32_t count, float (*vectors)[3]) {
    TransformArray(transform, inverse, count, vectors, false);
}

// ---- Projections ----

void GrTransPerspective(uint32_t transform, const float rect[4], float far) {
    ASSERTMSG(transform != GR_TRANSFORM_VIEW, "transform != GR_TRANSFORM_VIEW");
    float x0 = rect[0], y0 = rect[1], x1 = rect[2], y1 = rect[3];
    float w = x1 - x0, h = y1 - y0;
    // rect lies at distance far, and the third row yields z / far, which later serves as the
    // divisor. With rect (-4, -3, 4, 3) and far 100 the corner (4, 3, 100) becomes (1, 1, 1).
    const float rows[3][4] = {{2 / w, 0, -(x0 + x1) / (w * far), 0},
                              {0, 2 / h, -(y0 + y1) / (h * far), 0},
                              {0, 0, 1 / far, 0}};
    uint32_t flags = GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE;
    // A rectangle off the axis puts terms into the third column, so x and y then depend on depth.
    if (rows[0][2] != 0 || rows[1][2] != 0)
        flags |= GR_MATRIX_SHEAR;
    const float inverse[3][4] = {{w / 2, 0, (x0 + x1) / 2, 0}, {0, h / 2, (y0 + y1) / 2, 0}, {0, 0, far, 0}};
    Apply(transform, rows, flags, inverse, flags);
}

void GrTransOrtho(uint32_t transform, const float rect[4], float depth) {
    float x0 = rect[0], y0 = rect[1], x1 = rect[2], y1 = rect[3];
    // Maps rect to -1..1 on both axes and depths 0..depth to 0..1. The offsets sit in column 3 and
    // do not grow with depth, unlike in GrTransPerspective.
    const float rows[3][4] = {{2 / (x1 - x0), 0, 0, -(x1 + x0) / (x1 - x0)},
                              {0, 2 / (y1 - y0), 0, -(y1 + y0) / (y1 - y0)},
                              {0, 0, 1 / depth, 0}};
    const float inverse[3][4] = {
        {(x1 - x0) / 2, 0, 0, (x1 + x0) / 2}, {0, (y1 - y0) / 2, 0, (y1 + y0) / 2}, {0, 0, depth, 0}};
    constexpr uint32_t flags = GR_MATRIX_ORTHO | GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE;
    Apply(transform, rows, flags, inverse, flags);
}

void GrTransPerspectiveFov(uint32_t transform, float fov, float distance, float aspect, uint32_t type) {
    // Half the extent that the angle covers at the given distance; type decides which extent of
    // the rectangle it measures.
    float r = distance * std::tan(fov / 2);
    float hx, hy;
    switch (type) {
    case GR_PERSPECTIVE_HORIZONTAL:
        hx = r;
        hy = r / aspect;
        break;
    case GR_PERSPECTIVE_VERTICAL:
        hy = r;
        hx = r * aspect;
        break;
    case GR_PERSPECTIVE_DIAGONAL: {
        // Up to the cap, the half diagonal equals r: aspect 4/3 gives hy = 0.6 r and hx = 0.8 r.
        // Beyond it hy stays fixed and only the width grows.
        float a = MathMin(aspect, 1.777778f);
        hy = r / std::sqrt(a * a + 1);
        hx = hy * aspect;
        break;
    }
    default:
        ErrAssertFail("No valid case for switch variable 'EGrPerspectiveType'", __FILE__, __LINE__);
    }
    const float rect[4] = {-hx, -hy, hx, hy};
    GrTransPerspective(transform, rect, distance);
}

void GrTransPerspectiveFovViewport(uint32_t transform, float fov, float distance, uint32_t type) {
    int32_t width = GrDeviceGetMetric(nullptr, GR_METRIC_WIDTH);
    int32_t height = GrDeviceGetMetric(nullptr, GR_METRIC_HEIGHT);
    // Without a width or height the aspect falls back to 1, which also avoids a division by zero.
    float aspect = width && height ? static_cast<float>(width) / static_cast<float>(height) : 1.0f;
    GrTransPerspectiveFov(transform, fov, distance, aspect, type);
}

void GrTransLookAt(uint32_t transform, const float eye[3], const float target[3], const float up[3]) {
    float upMag = std::sqrt(Dot3(up, up));
    ASSERTMSG(std::fabs(upMag - 1.0f) < 0.01f, "fabs(upMag - 1.0f) < 0.01f");
    // Eye and target must differ, and up must not be parallel to the line between them, or a zero
    // vector would be normalised.
    float f[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
    Normalize3(f);
    float s[3], u[3];
    // up need not be perpendicular to f, so s is normalised and the true up is rebuilt from f and
    // s. With the eye at (0, 0, -5), the target at the origin and up (0, 1, 0), the axes are x, y
    // and z, and the target lands at depth 5.
    Cross3(s, up, f);
    Normalize3(s);
    Cross3(u, f, s);
    Normalize3(u);
    const float rows[3][4] = {{s[0], s[1], s[2], -Dot3(s, eye)},
                              {u[0], u[1], u[2], -Dot3(u, eye)},
                              {f[0], f[1], f[2], -Dot3(f, eye)}};
    // The axes become columns and the eye becomes the translation, which is the rigid inverse
    // written out directly.
    const float inverse[3][4] = {{s[0], u[0], f[0], eye[0]}, {s[1], u[1], f[1], eye[1]}, {s[2], u[2], f[2], eye[2]}};
    Apply(transform, rows, GR_MATRIX_ROTATION, inverse, GR_MATRIX_ROTATION);
}

float GrTransConvertFov(float fov, float aspect, uint32_t fromType, uint32_t toType) {
    if (fromType == toType && fromType <= GR_PERSPECTIVE_VERTICAL)
        return fov;
    // Scales the tangent of the half angle by b / a, where a and b are the extents measured by the
    // old and new type. A vertical 90 degrees at aspect 2 has tangent 1, becomes 2, and gives
    // about 126.9 degrees horizontally.
    auto h = [fov](float a, float b) { return 2 * std::atan2(b, a / std::tan(fov / 2)); };
    float diagonal = std::sqrt(aspect * aspect + 1);
    // Encodes the pair as one number, with diagonal 0, horizontal 1 and vertical 2. The equal
    // pairs 0, 4 and 8 have already returned above.
    switch (toType + 3 * fromType) {
    case 1:  // diagonal to horizontal
        return h(diagonal, aspect);
    case 2:  // diagonal to vertical
        return h(diagonal, 1);
    case 3:  // horizontal to diagonal
        return h(aspect, diagonal);
    case 5:  // horizontal to vertical
        return h(aspect, 1);
    case 6:  // vertical to diagonal
        return h(1, diagonal);
    case 7:  // vertical to horizontal
        return h(1, aspect);
    default:
        ErrAssertFail("No valid case for switch variable 'EGrPerspectiveType'", __FILE__, __LINE__);
    }
}

float* GrTransScreenToWorld(float out[3], float x, float y, float far) {
    // For a perspective projection, depth 1 is the far plane and 1/1024 the near plane of
    // IGrTransMatrixToPerspective4x4. far only selects between them; its size does not matter.
    float w = far != 0 ? 1.0f : 1.0f / 1024;
    // x and y are multiplied by the depth to undo the perspective division before the inverse is
    // applied.
    const float point[3] = {x * w, y * w, w};
    float q[3];
    GrMatrixTransformPoint(q, *IGrTransGetInverseProjection(), point);
    IGrTransInverseRigidPoint(out, Current(IGrTrans::g_stacks[GR_TRANSFORM_VIEW]), q, true);
    return out;
}

void GrTransScreenToRay(float out[3], float x, float y) {
    // Transformed as a direction in both steps, so the camera position drops out and only the
    // ray's direction remains.
    const float v[3] = {x, y, 1};
    float d[3];
    GrMatrixTransformVector(d, *IGrTransGetInverseProjection(), v);
    IGrTransInverseRigidPoint(out, Current(IGrTrans::g_stacks[GR_TRANSFORM_VIEW]), d, false);
    float k = MathFastRecipSqrt(Dot3(out, out));
    out[0] *= k;
    out[1] *= k;
    out[2] *= k;
}

void GrTransPointToView(float out[2], const float point[3]) {
    float v[3], p[3];
    GrMatrixTransformPoint(v, Current(IGrTrans::g_stacks[GR_TRANSFORM_VIEW]), point);
    GrMatrixTransformPoint(p, Current(IGrTrans::g_stacks[GR_TRANSFORM_PROJECTION]), v);
    // The projected third component is the divisor of the perspective, so the point must lie in
    // front of the eye; at depth zero this would divide by zero.
    out[0] = p[0] / p[2];
    out[1] = p[1] / p[2];
}

void GrTransProjectVectors(uint32_t count, float (*vectors)[4]) {
    float m[16];
    IGrTransMatrixToPerspective4x4(m, Current(IGrTrans::g_stacks[GR_TRANSFORM_PROJECTION]));
    for (uint32_t i = 0; i < count; ++i) {
        // Copied because the vector is overwritten while all four of its inputs are still needed.
        // The result is not divided by its fourth component.
        const float v[4] = {vectors[i][0], vectors[i][1], vectors[i][2], vectors[i][3]};
        for (int c = 0; c < 4; ++c)
            vectors[i][c] = v[0] * m[c] + v[1] * m[4 + c] + v[2] * m[8 + c] + v[3] * m[12 + c];
    }
}

void GrTransGetProjectionSlopes(float out[2]) {
    const GrMatrix& p = Current(IGrTrans::g_stacks[GR_TRANSFORM_PROJECTION]);
    // For a centred perspective this is half the extent divided by the distance. A half width of 4
    // at far 100 gives 0.01 / 0.25 = 0.04.
    out[0] = p.m[2][2] / p.m[0][0];
    out[1] = p.m[2][2] / p.m[1][1];
}

void GrTransPlaneFromPoints(Plane3f* plane, const Coord3f& a, const Coord3f& b, const Coord3f& c) {
    Coord3f cb, ab;
    MathSubtract(&cb, c, b);
    MathSubtract(&ab, a, b);
    // The cross product of c - b and a - b, so the order of the points sets the side: b at the
    // origin, c on +x and a on +y give +z, and swapping a and c flips it. Points on one line have
    // no normal.
    Coord3f n = {cb.y * ab.z - cb.z * ab.y, cb.z * ab.x - cb.x * ab.z, cb.x * ab.y - cb.y * ab.x};
    MathNormalize(&n, n);
    *plane = {n.x, n.y, n.z, -(n.x * a.x + n.y * a.y + n.z * a.z)};
}

// ---- Back-end forms ----

void IGrTransMatrixToAffine4x4(float out[16], const GrMatrix& m) {
    // Written transposed, for row vectors, so the translation ends up in elements 12 to 14.
    for (int j = 0; j < 4; ++j) {
        out[4 * j + 0] = m.m[0][j];
        out[4 * j + 1] = m.m[1][j];
        out[4 * j + 2] = m.m[2][j];
        out[4 * j + 3] = j == 3 ? 1.0f : 0.0f;
    }
}

void IGrTransMatrixToPerspective4x4(float out[16], const GrMatrix& m) {
    // Together with the offset in element 14 this maps depth 1/1024 to 0 and depth 1 to 1:
    // 1024/1023 x (1 - 1/1024) = 1.
    constexpr float k = 1.0009775f;  // 1024 / 1023
    const float(*p)[4] = m.m;
    for (int j = 0; j < 3; ++j) {
        out[4 * j + 0] = p[0][j];
        out[4 * j + 1] = p[1][j];
        out[4 * j + 2] = k * p[2][j];
        out[4 * j + 3] = p[2][j];
    }
    out[12] = p[0][3];
    out[13] = p[1][3];
    out[14] = k * (p[2][3] - 0.0009765625f);
    out[15] = p[2][3];
    // Scaling all sixteen elements leaves the projected result unchanged but makes the fourth
    // output component the plain view depth. With far 100, element 11 is 0.01 and everything grows
    // a hundredfold.
    if (out[11] != 1) {
        ASSERTMSG(out[11] != 0, "m[2][3]");
        // Kept in a local because element 11 is itself divided during the loop.
        float w = out[11];
        for (int i = 0; i < 16; ++i)
            out[i] /= w;
    }
    // The depth row may hold only its z term; a projection tilted by a rotation or shifted in
    // depth fails these checks.
    ASSERTMSG(out[3] == 0, "m[0][3] == 0");
    ASSERTMSG(out[7] == 0, "m[1][3] == 0");
    ASSERTMSG(out[11] == 1, "m[2][3] == 1");
    ASSERTMSG(out[15] == 0, "m[3][3] == 0");
}
