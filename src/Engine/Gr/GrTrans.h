// Transform stacks, projections and frustum snapshots.
// Five matrix stacks (projection, view, world, two texture transforms) in the manner of a
// fixed-function pipeline, plus a sixth that keeps the exact inverse of the projection
// incrementally, so that nothing ever inverts a projection. Each stack is a pool of 96
// matrices and 30 saved push levels: a product is written into the next pool slot, so a push
// only saves an index. A perspective projection's third row is w' = z / far (the near plane
// lies at far / 1024); an orthographic one carries GR_MATRIX_ORTHO and its third row is depth.
// View space is left-handed: x right, y up, z forward.
// A frustum snapshot freezes the projection and view with five planes (four sides and far,
// normals out: n . p + d <= 0 inside), five points (apex, then the far corners at NDC
// (-1,-1), (1,-1), (1,1), (-1,1)), the depth and optional occluder planes; it has a DDI id of
// type 3 while in use. Every change of the projection or view (but GrTransLoadMatrix)
// releases the current snapshot; the next request builds a new one, recycling spare ones.
// Everything runs on the renderer's thread without locks; misuse is fatal.
#pragma once

#include "Base/Os/Assert.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrMatrixRows.h"
#include "Engine/Gr/GrTransStack.h"

#include <cstdint>

enum : uint32_t {
    GR_TRANSFORM_PROJECTION = 0,
    GR_TRANSFORM_VIEW = 1,      // world to camera; no scale, no perspective
    GR_TRANSFORM_WORLD = 2,
    GR_TRANSFORM_TEXTURE = 3,
    GR_TRANSFORM_TEXTURE2 = 4,
    GR_TRANSFORMS = 5,
};

enum EGrPerspectiveType : uint32_t {
    GR_PERSPECTIVE_DIAGONAL = 0,    // the diagonal spans the angle; height capped at the 16:9 value
    GR_PERSPECTIVE_HORIZONTAL = 1,
    GR_PERSPECTIVE_VERTICAL = 2,
};

// ---- Stacks ----
// Push, pop, the current matrix and the product are inline: they run for every placed object.

// The current matrix; valid until the next operation on the transform.
inline const GrMatrix* GrTransGetMatrix(uint32_t transform) {
    ASSERTMSG(transform < GR_TRANSFORMS, "transform < GR_TRANSFORMS");
    const IGrTrans::GrTransStack& st = IGrTrans::g_stacks[transform];
    return &st.matrices[st.m_matrixIndex];
}
// Drops everything multiplied since the last push: identity one above the saved matrix.
void GrTransIdentity(uint32_t transform);
// As GrTransIdentity, then the matrix copied there (world transform only: it neither
// releases the snapshot nor touches the inverse projection).
void GrTransLoadMatrix(uint32_t transform, const GrMatrix& matrix);
inline void GrTransPush(uint32_t transform) {
    ASSERTMSG(transform < GR_TRANSFORMS, "transform < GR_TRANSFORMS");
    IGrTrans::GrTransStack& st = IGrTrans::g_stacks[transform];
    ASSERTMSG(st.m_pushIndex + 1 != IGrTrans::PUSH_COUNT, "m_pushIndex != PUSH_COUNT");
    st.pushLevels[++st.m_pushIndex] = st.m_matrixIndex;
    if (transform <= GR_TRANSFORM_VIEW)
        IGrTrans::CameraPushed(transform);
}
// Back to the matrix that was current when the oldest of count levels was pushed.
inline void GrTransPop(uint32_t transform, uint32_t count) {
    ASSERTMSG(transform < GR_TRANSFORMS, "transform < GR_TRANSFORMS");
    IGrTrans::GrTransStack& st = IGrTrans::g_stacks[transform];
    ASSERTMSG(count, "popCount");
    ASSERTMSG(st.m_pushIndex >= count, "m_pushIndex >= popCount");
    st.m_pushIndex -= count;
    st.m_matrixIndex = st.pushLevels[st.m_pushIndex + 1];
    if (transform <= GR_TRANSFORM_VIEW)
        IGrTrans::CameraPopped(transform, count);
}
// A push followed by a pop of count levels.
void GrTransRestore(uint32_t transform, uint32_t count);
// Pops one level and makes (inverse of the matrix before) x (the saved matrix) current.
void GrTransPopInverse(uint32_t transform);
// current x R, flags | GR_MATRIX_ROTATION.
inline void GrTransMultiply(uint32_t transform, const float row0[4], const float row1[4], const float row2[4]) {
    ASSERTMSG(transform < GR_TRANSFORMS, "transform < GR_TRANSFORMS");
    if (transform <= GR_TRANSFORM_VIEW) {
        IGrTrans::CameraMultiply(transform, row0, row1, row2);
        return;
    }
    IGrTrans::GrTransStack& st = IGrTrans::g_stacks[transform];
    ASSERTMSG(st.m_matrixIndex + 1 != IGrTrans::MATRIX_COUNT, "m_matrixIndex != MATRIX_COUNT");
    const GrMatrix& current = st.matrices[st.m_matrixIndex];
    GrMatrix& product = st.matrices[st.m_matrixIndex + 1];
    IGrMatrix::MultiplyRows(product.m, current.m[0], current.m[1], current.m[2], row0, row1, row2);
    product.flags = current.flags | GR_MATRIX_ROTATION;
    ++st.m_matrixIndex;
}
// current x T(v), in place above the level's base.
void GrTransTranslate(uint32_t transform, const float v[3]);
// GrTransMultiply then GrTransTranslate in one step, the product written once (world and
// texture transforms): what a posed node does to the world transform.
inline void GrTransMultiplyTranslate(uint32_t transform, const float row0[4], const float row1[4],
                                     const float row2[4], const float v[3]) {
    ASSERTMSG(transform > GR_TRANSFORM_VIEW && transform < GR_TRANSFORMS, "transform");
    IGrTrans::GrTransStack& st = IGrTrans::g_stacks[transform];
    ASSERTMSG(st.m_matrixIndex + 1 != IGrTrans::MATRIX_COUNT, "m_matrixIndex != MATRIX_COUNT");
    const GrMatrix& current = st.matrices[st.m_matrixIndex];
    GrMatrix& product = st.matrices[st.m_matrixIndex + 1];
    IGrMatrix::MultiplyRowsTranslate(product.m, current.m[0], current.m[1], current.m[2], row0, row1, row2, v);
    product.flags = current.flags | GR_MATRIX_ROTATION;
    ++st.m_matrixIndex;
}
// current x rotation by angle (radians) about a unit axis.
void GrTransRotate(uint32_t transform, float angle, const float axis[3]);
// current x diag(scale); positive on all but the texture transforms, never on the view.
void GrTransScale(uint32_t transform, const float scale[3]);
void GrTransScaleUniform(uint32_t transform, float scale);
// current x (diag(scale) with translation offset).
void GrTransScaleTranslate(uint32_t transform, const float scale[3], const float offset[3]);
// current x (current view)^-1: camera-space texture coordinates back to world space.
void GrTransMultiplyInverseView(uint32_t transform);
// current x the mapping of rectangle from onto to (x0, y0, x1, y1), scaled and offset; with
// texLayout in the layout of a 2D texture-coordinate transform. Not on the view.
void GrTransMapRect(uint32_t transform, const float from[4], const float to[4], const float offset[2],
                    const float scale[2], bool texLayout);
// Removes translation, rotation and/or scale (GR_STRIP_*) from the current matrix.
void GrTransStrip(uint32_t transform, uint32_t parts);
// In place by the current matrix, or with inverse by its inverse (vectors skip translation).
void GrTransTransformPoints(uint32_t transform, bool inverse, uint32_t count, float (*points)[3]);
void GrTransTransformVectors(uint32_t transform, bool inverse, uint32_t count, float (*vectors)[3]);

// ---- Projections and screen mapping ----
// Perspective through rect (x0, y0, x1, y1) on the plane at far, which is also the far distance.
void GrTransPerspective(uint32_t transform, const float rect[4], float far);
void GrTransOrtho(uint32_t transform, const float rect[4], float depth);
// Perspective of an angle (radians) at distance, by perspective type.
void GrTransPerspectiveFov(uint32_t transform, float fov, float distance, float aspect, uint32_t type);
// The same with the aspect of the default device's drawing area (1 when it has none).
void GrTransPerspectiveFovViewport(uint32_t transform, float fov, float distance, uint32_t type);
// A camera at eye looking at target; up must be a unit vector.
void GrTransLookAt(uint32_t transform, const float eye[3], const float target[3], const float up[3]);
// The angle under toType that spans the same rectangle as fov under fromType (no 16:9 cap).
float GrTransConvertFov(float fov, float aspect, uint32_t fromType, uint32_t toType);
// The world point under NDC (x, y) on the far plane (far nonzero) or the near plane. Returns out.
float* GrTransScreenToWorld(float out[3], float x, float y, float far);
// The unit world direction of the ray through NDC (x, y).
void GrTransScreenToRay(float out[3], float x, float y);
// The NDC position of a world point (no clipping).
void GrTransPointToView(float out[2], const float point[3]);
// Each (x, y, z, w) as a row vector times the back-end form of the current projection.
void GrTransProjectVectors(uint32_t count, float (*vectors)[4]);
// (m[2][2] / m[0][0], m[2][2] / m[1][1]) of the current projection.
void GrTransGetProjectionSlopes(float out[2]);
// Plane through a, b, c: normal unit((c - b) x (a - b)) (table root), d = -normal . a.
void GrTransPlaneFromPoints(Plane3f* plane, const Coord3f& a, const Coord3f& b, const Coord3f& c);

// ---- Back-end matrix forms: 16 floats, row by row, for row vectors ----
// The transpose with the translation in the last row.
void IGrTransMatrixToAffine4x4(float out[16], const GrMatrix& m);
// A perspective projection with depth (1024/1023)(1 - 1/(1024 w')), normalised so [2][3] is 1.
void IGrTransMatrixToPerspective4x4(float out[16], const GrMatrix& m);
// The current view and projection of the stacks in those forms (as the back ends get a
// snapshot's).
void GrTransGetMatrices4x4(float view[16], float projection[16]);

// ---- Frustum snapshots ----
class CGrFrustum;

// The current snapshot, built first when there is none; a device must exist.
CGrFrustum* IGrTransGetFrustum();
// One more reference, for a model that captures the snapshot.
void IGrTransAddRefFrustum(CGrFrustum* snapshot);
// Drops one reference: the holder of the last one sends the snapshot to the spare list and
// releases its DDI id. Models take theirs with IGrIdObjectAddRef.
void IGrTransReleaseFrustum(CGrFrustum* snapshot);
// Replaces the current snapshot's occluders by five planes per quad (four world points each,
// in order around the quad); the eye is on the positive side of each quad plane.
void GrTransSetOccluders(uint32_t count, const float (*quads)[4][3]);
// Releases the current snapshot and destroys the spare ones (the last device went).
void IGrTransDestroyFrustums();
// What the view cull of a bound needs (GrBoundCullView takes occluderPlaneCount / 5).
void IGrTransGetFrustumCullData(const CGrFrustum* snapshot, uint32_t* id, const Plane3f** planes, float* depth,
                                uint32_t* occluderPlaneCount, const Plane3f** occluderPlanes);
// The five planes and the five points.
void IGrTransGetFrustumGeometry(const CGrFrustum* snapshot, const Plane3f** planes, const Coord3f** points);
// The view and projection the snapshot was built from.
const GrMatrix* IGrTransGetFrustumView(const CGrFrustum* snapshot);
const GrMatrix* IGrTransGetFrustumProjection(const CGrFrustum* snapshot);
// The snapshot's DDI id (DDI_INVALID_ID while spare).
uint32_t IGrTransGetFrustumId(const CGrFrustum* snapshot);
// The snapshot of a DDI id (type 3); fatal when there is none.
CGrFrustum* IGrTransFrustumFromId(uint32_t frustumId);
// Snapshots on the spare list (diagnostics and tests).
uint32_t IGrTransGetSpareFrustumCount();

// Back to the start: every stack at the identity, no snapshot current (tests).
void IGrTransReset();
