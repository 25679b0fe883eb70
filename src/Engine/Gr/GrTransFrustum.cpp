// Frustum snapshots: built lazily from the current projection and view, recycled through a
// spare list so that DDI ids stay small and nothing is allocated per camera change.
#include "Base/Os/Assert.h"
#include "Base/Rtl/Array.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/GrTransInt.h"
#include "Engine/Gr/grint.h"

#include <cmath>

// Each snapshot is a reference-counted object that moves between three places: current in the
// manager, captured by other holders, or waiting on the spare list. IGrTransGetFrustum takes or
// allocates one and Build fills it; a camera change only drops the manager's reference, so a
// captured snapshot keeps its id and planes while the next request fills another object. Occluder
// planes belong to the snapshot, so they must be set again after the camera changes.
class CGrFrustum : public CIGrIdObject {
public:
    CGrFrustum() : CIGrIdObject(DDI_IDS) {}

    float m_depth = 0;
    GrMatrix m_view;
    GrMatrix m_projection;
    Plane3f m_planes[5] = {};
    Coord3f m_points[5] = {};
    TArray<Plane3f> m_occluderPlanes{16};
    CGrFrustum* m_nextSpare = nullptr;
};

namespace {

struct FrustumManager {
    CGrFrustum* m_current = nullptr;
    CGrFrustum* m_spareHead = nullptr;
    CGrFrustum* m_spareTail = nullptr;
};

FrustumManager s_manager;

int32_t RefCount(const CGrFrustum* f) {
    return f->m_refCount.load();
}

// The world image of (x', y', w') under the snapshot's projection and view.
Coord3f WorldPoint(const GrMatrix& inverseProjection, const GrMatrix& view, float x, float y, float w) {
    // The point is given before the perspective divide, so x' and y' equal NDC only at w' = 1. The
    // inverse projection leads to view space and the inverse view to world space; with far = 100
    // in a perspective projection, (0, 0, 1) becomes view depth 100.
    const float p[3] = {x, y, w};
    float q[3], out[3];
    GrMatrixTransformPoint(q, inverseProjection, p);
    IGrTransInverseRigidPoint(out, view, q, true);
    return {out[0], out[1], out[2]};
}

void Build(CGrFrustum* f) {
    // A snapshot must arrive here without an id, either new or after IdDrop in the release.
    ASSERTMSG(f->m_id == DDI_INVALID_ID, "m_id == DDI_INVALID_ID");
    ASSERTMSG(f->m_type == DDI_IDS, "m_type == DDI_IDS");
    f->IdAssign(DDI_TYPE_FRUSTUM);
    f->m_view = *GrTransGetMatrix(GR_TRANSFORM_VIEW);
    f->m_projection = *GrTransGetMatrix(GR_TRANSFORM_PROJECTION);
    const GrMatrix& inv = *IGrTransGetInverseProjection();
    static const float corners[5][2] = {{0, 0}, {-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    Coord3f* p = f->m_points;
    p[0] = WorldPoint(inv, f->m_view, 0, 0, 0);
    for (int k = 1; k < 5; ++k)
        p[k] = WorldPoint(inv, f->m_view, corners[k][0], corners[k][1], 1);
    Plane3f* planes = f->m_planes;
    if (!(f->m_projection.flags & GR_MATRIX_ORTHO)) {
        // Through the eye and each edge of the far rectangle, then the far plane; no near plane.
        GrTransPlaneFromPoints(&planes[0], p[1], p[4], p[0]);
        GrTransPlaneFromPoints(&planes[1], p[2], p[1], p[0]);
        GrTransPlaneFromPoints(&planes[2], p[3], p[2], p[0]);
        GrTransPlaneFromPoints(&planes[3], p[4], p[3], p[0]);
        GrTransPlaneFromPoints(&planes[4], p[1], p[2], p[3]);
    } else {
        // Parallel sides do not meet in an apex, so each side plane takes its third point from a
        // corner at depth 0 instead.
        Coord3f n[4];
        for (int k = 0; k < 4; ++k)
            n[k] = WorldPoint(inv, f->m_view, corners[k + 1][0], corners[k + 1][1], 0);
        GrTransPlaneFromPoints(&planes[0], p[1], p[4], n[3]);
        GrTransPlaneFromPoints(&planes[1], p[2], p[1], n[0]);
        GrTransPlaneFromPoints(&planes[2], p[3], p[2], n[1]);
        GrTransPlaneFromPoints(&planes[3], p[4], p[3], n[2]);
        GrTransPlaneFromPoints(&planes[4], p[3], p[4], p[1]);
    }
    Coord3f farCentre = {(p[1].x + p[2].x + p[3].x + p[4].x) / 4, (p[1].y + p[2].y + p[3].y + p[4].y) / 4,
                         (p[1].z + p[2].z + p[3].z + p[4].z) / 4};
    // The depth runs along the ray through the NDC centre, from w' = 1/1024 to w' = 1. For a
    // centred perspective with far = 1024 that is 1024 - 1 = 1023.
    Coord3f nearCentre = WorldPoint(inv, f->m_view, 0, 0, 1.0f / 1024);
    Coord3f d;
    MathSubtract(&d, farCentre, nearCentre);
    f->m_depth = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

void LinkSpare(CGrFrustum* f) {
    f->m_nextSpare = nullptr;
    if (s_manager.m_spareTail)
        s_manager.m_spareTail->m_nextSpare = f;
    else
        s_manager.m_spareHead = f;
    s_manager.m_spareTail = f;
}

CGrFrustum* TakeSpare() {
    CGrFrustum* f = s_manager.m_spareHead;
    if (f) {
        // Spares leave at the head and join at the tail. The tail must be cleared with the last
        // one, or LinkSpare would append to an object no longer on the list and leave the head
        // null.
        s_manager.m_spareHead = f->m_nextSpare;
        if (!s_manager.m_spareHead)
            s_manager.m_spareTail = nullptr;
        f->m_nextSpare = nullptr;
    }
    return f;
}

Plane3f PlaneFrom(const Coord3f& n, const Coord3f& through) {
    Coord3f unit;
    MathNormalize(&unit, n);
    return {unit.x, unit.y, unit.z, -(unit.x * through.x + unit.y * through.y + unit.z * through.z)};
}

}  // namespace

void IGrTransFrustumInvalidate() {
    if (CGrFrustum* current = s_manager.m_current) {
        // Cleared first, so the manager never points at a snapshot whose reference it has given
        // up.
        s_manager.m_current = nullptr;
        IGrTransReleaseFrustum(current);
    }
}

CGrFrustum* IGrTransGetFrustum() {
    if (s_manager.m_current)
        return s_manager.m_current;
    ASSERTMSG(IGrDeviceGetCount(), "IGrDeviceGetCount()");
    CGrFrustum* f = TakeSpare();
    if (!f) {
        f = new CGrFrustum;
        // This gives a new object the single reference that a spare already carries, so both pass
        // the check below.
        IGrIdObjectAddRef(f);
    }
    s_manager.m_current = f;
    ASSERTMSG(RefCount(f) == 1, "m_current->GetRefCount() == 1");
    Build(f);
    return f;
}

void IGrTransAddRefFrustum(CGrFrustum* snapshot) {
    IGrIdObjectAddRef(snapshot);
}

void IGrTransReleaseFrustum(CGrFrustum* snapshot) {
    int32_t count = RefCount(snapshot);
    // The count is not lowered here: the remaining reference passes to the spare list, and later
    // back to the manager.
    if (count == 1) {
        // The last holder: back to the spare list with the one reference the list owns.
        snapshot->IdDrop();
        // Build leaves the occluder planes alone, so without this a recycled snapshot would start
        // with those of its previous use.
        snapshot->m_occluderPlanes.Grow(0, 0);
        LinkSpare(snapshot);
        return;
    }
    ASSERTMSG(count > 0, "prevCount");
    IGrIdObjectRelease(snapshot);
}

void GrTransSetOccluders(uint32_t count, const float (*quads)[4][3]) {
    // Builds the snapshot if there is none, so projection and view must already be set. A snapshot
    // that a model has captured while still current gets the new planes too.
    CGrFrustum* f = IGrTransGetFrustum();
    const float origin[3] = {0, 0, 0};
    float eyeWorld[3];
    IGrTransInverseRigidPoint(eyeWorld, f->m_view, origin, true);
    const Coord3f eye = {eyeWorld[0], eyeWorld[1], eyeWorld[2]};
    TArray<Plane3f>& planes = f->m_occluderPlanes;
    planes.Grow(5 * count, 5 * count);
    for (uint32_t i = 0; i < count; ++i) {
        Coord3f q[4];
        for (int k = 0; k < 4; ++k)
            q[k] = {quads[i][k][0], quads[i][k][1], quads[i][k][2]};
        Coord3f a, b, toEye;
        MathSubtract(&a, q[2], q[1]);
        MathSubtract(&b, q[0], q[1]);
        Plane3f quadPlane = PlaneFrom(MathVec3Cross(a, b), q[0]);
        MathSubtract(&toEye, eye, q[0]);
        // Quads may be wound either way. For (-1,-1,5), (1,-1,5), (1,1,5), (-1,1,5) and the eye at
        // the origin, the normal is (0,0,1) with d = -5, giving -5 at the eye; flipping makes it
        // +5.
        bool flipped = quadPlane.x * toEye.x + quadPlane.y * toEye.y + quadPlane.z * toEye.z < 0;
        if (flipped)
            quadPlane = {-quadPlane.x, -quadPlane.y, -quadPlane.z, -quadPlane.d};
        Plane3f* out = planes.Ptr() + 5 * i;
        out[0] = quadPlane;
        for (int k = 0; k < 4; ++k) {
            Coord3f edge, toEyeK;
            MathSubtract(&edge, q[(k + 1) % 4], q[k]);
            MathSubtract(&toEyeK, eye, q[k]);
            // Each side plane holds the eye and one edge. Its sign follows the winding, so it
            // flips together with the quad plane; the region hidden behind the quad is then where
            // all five planes are negative.
            Plane3f p = PlaneFrom(MathVec3Cross(edge, toEyeK), eye);
            if (flipped)
                p = {-p.x, -p.y, -p.z, -p.d};
            out[1 + k] = p;
        }
    }
}

void IGrTransDestroyFrustums() {
    // Puts the current snapshot on the spare list if nobody else holds it, so the loop below
    // destroys it too. Snapshots still held elsewhere are not touched.
    IGrTransFrustumInvalidate();
    while (CGrFrustum* curr = s_manager.m_spareHead) {
        ASSERTMSG(curr->m_id == DDI_INVALID_ID, "curr->GetId() == DDI_INVALID_ID");
        ASSERTMSG(curr->m_type == DDI_IDS, "curr->GetType() == DDI_IDS");
        ASSERTMSG(RefCount(curr) == 1, "curr->GetRefCount() == 1");
        // Unlinked while the object still has its reference, because TakeSpare reads and writes
        // its link.
        TakeSpare();
        IGrIdObjectRelease(curr);
        ASSERTMSG(curr != s_manager.m_spareHead, "curr != m_spareList.Head()");
    }
}

// The plane pointers lead into the snapshot itself, so the caller needs it to stay referenced
// while using them; GrTransSetOccluders resizes the occluder array behind the last one.
void IGrTransGetFrustumCullData(const CGrFrustum* snapshot, uint32_t* id, const Plane3f** planes, float* depth,
                                uint32_t* occluderPlaneCount, const Plane3f** occluderPlanes) {
    *id = snapshot->m_id;
    *planes = snapshot->m_planes;
    *depth = snapshot->m_depth;
    *occluderPlaneCount = snapshot->m_occluderPlanes.Count();
    *occluderPlanes = snapshot->m_occluderPlanes.Ptr();
}

void IGrTransGetFrustumGeometry(const CGrFrustum* snapshot, const Plane3f** planes, const Coord3f** points) {
    *planes = snapshot->m_planes;
    *points = snapshot->m_points;
}

// Points at the snapshot's own copy, which later stack changes do not affect but which Build
// overwrites once the snapshot is recycled.
const GrMatrix* IGrTransGetFrustumView(const CGrFrustum* snapshot) {
    return &snapshot->m_view;
}

const GrMatrix* IGrTransGetFrustumProjection(const CGrFrustum* snapshot) {
    return &snapshot->m_projection;
}

uint32_t IGrTransGetFrustumId(const CGrFrustum* snapshot) {
    return snapshot->m_id;
}

uint32_t IGrTransGetSpareFrustumCount() {
    uint32_t count = 0;
    for (CGrFrustum* f = s_manager.m_spareHead; f; f = f->m_nextSpare)
        ++count;
    return count;
}

// The downcast relies on ids of this type being assigned to CGrFrustum objects, as Build does.
CGrFrustum* IGrTransFrustumFromId(uint32_t frustumId) {
    return static_cast<CGrFrustum*>(IGrIdObjectDeref(DDI_TYPE_FRUSTUM, frustumId));
}
