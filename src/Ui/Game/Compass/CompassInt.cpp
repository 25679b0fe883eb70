/*
 * Turns world positions into points of the compass's layer rectangle and back, and wraps the map,
 * hero and graphics calls that go with it. A world point goes through CompassOffset,
 * CompassRotate, optionally CompassClamp, then CompassToLayer; CompassToWorld undoes the layer,
 * turn and offset steps in one go. Agent queries go through a replaceable table of function
 * pointers, whose address is the one piece of changing state held here.
 */
#include "Ui/Game/Compass/CompassInt.h"

#include "AgentView/AvApi.h"
#include "AgentView/AvSelect.h"
#include "Base/Os/Assert.h"
#include "Char/Cli/ChCliHero.h"
#include "Const/ConstApi.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapCore.h"
#include "Mission/Cli/MsCliApi.h"

#include <algorithm>
#include <cmath>

Coord2f CompassOffset(Coord2f point, Coord2f centre) {
    const Coord2f offset{(point.x - centre.x) * COMPASS_SCALE, (point.y - centre.y) * COMPASS_SCALE};
    if (std::isfinite(offset.x) && std::isfinite(offset.y))
        return offset;
    // Two places near the ends of the float range (a marker from the server, say) differ by
    // more than a float holds; in double the scaled offset is finite again and lands on the rim.
    return {static_cast<float>((double{point.x} - centre.x) * COMPASS_SCALE),
            static_cast<float>((double{point.y} - centre.y) * COMPASS_SCALE)};
}

// (0, 1) leaves the offset as it is and (1, 0) turns (x, y) into (-y, x). The vector has to be of
// unit length, or the offset changes size as well.
Coord2f CompassRotate(Coord2f offset, Coord2f rotation) {
    return {offset.x * rotation.y - offset.y * rotation.x, offset.y * rotation.y + offset.x * rotation.x};
}

Coord2f CompassClamp(Coord2f offset, float radius) {
    const float length = std::sqrt(offset.x * offset.x + offset.y * offset.y);
    // Negated so that a NaN length also returns the offset unchanged; with a radius of at least 0,
    // a zero length cannot reach the division. For radius 0.375, (0.6, 0.8) of length 1 becomes
    // (0.225, 0.3).
    if (!(length > radius))
        return offset;
    return {offset.x * radius / length, offset.y * radius / length};
}

Coord2f CompassToLayer(Coord2f uv, float width, float height, float y0) {
    return {(uv.x + 0.5f) * width, (uv.y + 0.5f) * height + y0};
}

FrameRect CompassLayerRect(float w, float h) {
    const float a = std::min(w, h / COMPASS_ASPECT);
    // CompassMeasure makes some heights as COMPASS_ASPECT * width; for these the exact comparison
    // holds and w is used as it is, without the rounding of a division.
    const float right = w * COMPASS_ASPECT == h ? w : h / COMPASS_ASPECT;
    return {0, h - a, right, h};
}

Coord2f CompassMeasure(float width, float height) {
    if (height < COMPASS_ASPECT * width)
        return {height / COMPASS_ASPECT, height};
    if (height > COMPASS_ASPECT * width)
        return {width, COMPASS_ASPECT * width};
    return {width, height};
}

bool CompassInsideDisc(Coord2f point, const FrameRect& rect) {
    const float dx = (point.x - rect.x0) / (rect.x1 - rect.x0) - 0.5f;
    const float dy = (point.y - rect.y0) / (rect.y1 - rect.y0) - 0.5f;
    // Strict, so a point exactly on the rim counts as outside.
    return dx * dx + dy * dy < COMPASS_RADIUS_SQ;
}

Coord2f CompassToWorld(Coord2f point, const FrameRect& rect, Coord2f rotation, Coord2f a) {
    constexpr float UNITS = COMPASS_RANGE / COMPASS_RADIUS;
    const float d = point.x / (rect.x1 - rect.x0) - 0.5f;
    const float g = (point.y - rect.y0) / (rect.y1 - rect.y0) - 0.5f;
    // The transpose of CompassRotate's matrix. Turned by (0, 1) in a layer 200 wide, point.x =
    // 181.25 gives d = 0.40625, which lands 4500 units from a.x.
    return {a.x + (rotation.y * d + rotation.x * g) * UNITS, a.y + (g * rotation.y - rotation.x * d) * UNITS};
}

Coord2f CompassPointToWorld(Coord2f point, const FrameRect& rect, Coord2f rotation) {
    const CompassOps* ops = CompassGetOps();
    if (const uint32_t agent = ops->viewAgent())
        return CompassToWorld(point, rect, rotation, ops->agentPoint(agent));
    return CompassToWorld(point, rect, {1, 0}, {0, 0});
}

uint32_t CompassIntGetHeroAgent(uint32_t commandFlag) {
    ASSERTMSG(commandFlag < 8, "commandFlag < AI_COMMAND_FLAGS");
    uint32_t cursor = 0, n = 0;
    const CharHeroActive* hero = nullptr;
    // Stops on the hero whose count reaches commandFlag: for 3, n goes 1, 2, 3 and the loop ends
    // on the third hero. Running out of heroes leaves null for the assertion below.
    while ((hero = CharCliHeroEnumActive(&cursor)) && ++n < commandFlag) {
    }
    ASSERTMSG(hero && commandFlag > 0, "hero");
    return hero->agent;
}

float CompassSide(const FrameRect& rect) {
    return std::min(rect.x1 - rect.x0, rect.y1 - rect.y0);
}

// The format flags in CompassCreateVertexSet describe the same layout, so the two have to change
// together.
static_assert(sizeof(CompassVertex) == 24, "position, colour, one texture coordinate pair");

HGrDynaset CompassCreateVertexSet() {
    constexpr float FAR_ENOUGH = 100000;
    HGrDynaset set = GrDynasetCreate(GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORD0, 0);
    GrDynasetLockVertices(set, 0);
    const Coord3f low{-FAR_ENOUGH, -FAR_ENOUGH, -1}, high{FAR_ENOUGH, FAR_ENOUGH, 1};
    GrDynasetUnlockVertices(set, &low, &high);
    return set;
}

void CompassSetIdentity(HGrModel model) {
    GrTransPush(GR_TRANSFORM_WORLD);
    GrTransIdentity(GR_TRANSFORM_WORLD);
    // No matrix is passed: the model takes the one on top of the world stack, and the push and pop
    // keep the caller's own transform intact.
    GrModelSetWorldTransform(model, 0);
    GrTransPop(GR_TRANSFORM_WORLD, 1);
}

HGrMaterial CompassVertexColorMaterial(HGrTexture texture) {
    const uint32_t op = 7, flags = 0x1 | GR_TEXFLAG_ARG_COLOR_DIFFUSE | GR_TEXFLAG_ARG_ALPHA_DIFFUSE;
    return GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, GR_MATERIAL_DISABLE_CULLING, 0);
}

void CompassGetMapRect(float rect[4]) {
    if (MapIsCreated()) {
        MapGetRect(rect);
        return;
    }
    for (int i = 0; i < 4; ++i)
        rect[i] = 0;
}

const ConstMissionRec* CompassGetMapRecord() {
    return ConstMissionTryGetClientData(MissionCliGetMapId());
}

namespace {

const CompassOps DEFAULT_OPS = {
    .viewAgent = AvGetViewAgent,
    .viewMarker = AvGetViewMarker,
    .agentValid = [](uint32_t agent) { return AvValidate(agent) != 0; },
    .enumAgents = AvEnumAgents,
    .target = AvSelectGetTarget,
    .nameColor = [](uint32_t agent) { return AvCharValidate(agent) ? AvCharGetNameColor(agent, 0) : 0xFFFFFFFFu; },
    .agentPoint =
        [](uint32_t agent) {
            float xy[2];
            AgentGetPoint(xy, agent);
            return Coord2f{xy[0], xy[1]};
        },
};
// Never null, since CompassSetOps replaces null with the defaults, so callers use the table
// without a test.
const CompassOps* s_compassOps = &DEFAULT_OPS;

}  // namespace

const CompassOps* CompassGetOps() {
    return s_compassOps;
}

const CompassOps* CompassDefaultOps() {
    return &DEFAULT_OPS;
}

void CompassSetOps(const CompassOps* ops) {
    s_compassOps = ops ? ops : &DEFAULT_OPS;
}
