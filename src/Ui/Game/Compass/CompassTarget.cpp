/*
 * Draws the agents' dots, the ring round the target, the arrow for the viewed character and the
 * quest marker, and records in a view what was drawn. CompassTargetUpdate first stores the centre,
 * direction and target, since the drawing helpers read them, then draws dots, arrow and quest. The
 * dots are rebuilt as one vertex set; the other three are fixed quads that get a new pose. Between
 * updates CompassTargetShowQuest and CompassTargetHideQuest change the quest.
 */
#include "Ui/Game/Compass/CompassTarget.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/ChCliQuest.h"
#include "Engine/Frame/FrModel.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Mission/Cli/MsCliApi.h"
#include "Pref/PrApi.h"
#include "Pref/PrIds.h"
#include "Ui/Game/Compass/CompassInt.h"
#include "Ui/Game/Compass/CompassQuestEffect.h"
#include "Ui/Game/GmViewOps.h"
#include "Ui/UiArt.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace {

constexpr float PI = std::numbers::pi_v<float>;
constexpr float INF = std::numeric_limits<float>::infinity();
constexpr uint32_t DOT_LAYER = 4, RING_LAYER = 4, QUEST_LAYER = 8, ARROW_LAYER = 8;
constexpr uint32_t ART_OP = 7;
constexpr uint32_t RING_COLOR = 0xFFFFFF00;



enum DotStyle : uint32_t { DOT_DIMMED, DOT_SECOND_HALF, DOT_NORMAL };
struct DotPass {
    uint32_t mask;
    DotStyle style;
};
// The passes fill one vertex set in this order, so later dots cover earlier ones. Nothing filters
// repeats: an agent listed by two passes gets a dot from each.
constexpr DotPass DOT_PASSES[7] = {{0xFC0008, DOT_DIMMED},       {0x140900, DOT_DIMMED}, {0x40001, DOT_DIMMED},
                                   {0x1F8D0, DOT_SECOND_HALF}, {0x1F808, DOT_NORMAL},  {0x5F900, DOT_NORMAL},
                                   {0x801, DOT_NORMAL}};

HGrModel Quad(const FrameRect& rect, Coord2f uv0, Coord2f uv1, uint32_t art, uint32_t flags) {
    HGrMaterial material = FrModelCreateArtMaterial(UiArtName(art), ART_OP, flags);
    HGrModel model = FrModelCreateQuad(rect, uv0, uv1, material);
    HandleClose(material);
    GrModelSetLayer(model, COMPASS_MODEL_LAYER);
    return model;
}

// Translation, turn about (0, 0, -1) and uniform scale.
void Pose(HGrModel model, Coord2f at, float angle, float scale) {
    const float offset[3] = {at.x, at.y, 0}, axis[3] = {0, 0, -1};
    GrTransPush(GR_TRANSFORM_WORLD);
    GrTransIdentity(GR_TRANSFORM_WORLD);
    // The scale acts on the quad first, then the turn, then the move, so it turns about its own
    // origin wherever it stands.
    GrTransTranslate(GR_TRANSFORM_WORLD, offset);
    if (angle != 0)
        GrTransRotate(GR_TRANSFORM_WORLD, angle, axis);
    GrTransScaleUniform(GR_TRANSFORM_WORLD, scale);
    GrModelSetWorldTransform(model, 0);
    GrTransPop(GR_TRANSFORM_WORLD, 1);
}

// Texture transform: half the width (and height, when asked), shifted by u.
void HalfTexture(HGrModel model, float u, float v = 1) {
    const float scale[3] = {0.5f, v, 1}, offset[3] = {u, 0, 0};
    GrTransPush(GR_TRANSFORM_TEXTURE);
    GrTransIdentity(GR_TRANSFORM_TEXTURE);
    GrTransScaleTranslate(GR_TRANSFORM_TEXTURE, scale, offset);
    GrModelSetTextureTransform(model, 0);
    GrTransPop(GR_TRANSFORM_TEXTURE, 1);
}

bool Locked() {
    return PrefGetFlag(PREF_FLAG_COMPASS_LOCK) != 0;
}

}  // namespace

struct CompassTarget {
    std::vector<uint32_t> agents, scratch;
    HGrDynaset dots = nullptr;
    HGrModel dotModel = nullptr;
    FrameId compass = 0;
    Coord2f centre{}, viewDir{0, 1};
    uint32_t questId = CHAR_QUEST_NONE;
    // Both coordinates infinite means there is no quest position, and DrawQuest draws nothing.
    Coord2f quest{INF, INF};
    HGrModel questModel = nullptr;
    float spin = 0;
    FrameRect rect{};
    uint32_t targetAgent = 0;
    HGrModel ring = nullptr, arrow = nullptr;
    std::vector<CompassVertex> vertices;
    std::vector<uint16_t> indices;
    CompassTargetView view{};
};

CompassTarget* CompassTargetCreate(FrameId compass, const FrameRect& rect) {
    auto* t = new CompassTarget;
    t->compass = compass;
    t->dots = CompassCreateVertexSet();
    HGrMaterial dotMaterial = CompassVertexColorMaterial(FrModelGetArtTexture(UiArtName(COMPASS_DOT_ART)));
    HGrGeoset geometry = t->dots;
    t->dotModel = GrModelCreate(1, &geometry, &dotMaterial, nullptr, nullptr);
    HandleClose(dotMaterial);
    GrModelSetLayer(t->dotModel, COMPASS_MODEL_LAYER);
    CompassSetIdentity(t->dotModel);
    t->questModel = Quad({-0.5f, -0.5f, 0.5f, 0.5f}, {0, 0}, {1, 1}, COMPASS_QUEST_ART, GR_TEXFLAG_TRANSFORM);
    t->ring = Quad({-0.5f, -0.5f, 0.5f, 0.5f}, {0, 0}, {1, 1}, COMPASS_RING_ART, GR_TEXFLAG_TRANSFORM);
    GrModelSetColor(t->ring, RING_COLOR);
    // Selects a quarter of the picture; DrawDots later moves it to the half that goes with the
    // target's dot.
    HalfTexture(t->ring, 0, 0.5f);
    GrModelSetVisible(t->ring, 0);
    constexpr float EDGE = 1.0f / 64, FAR_EDGE = 63.0f / 64;
    // A 32 x 32 quad set off centre: the origin it turns about lies 4.5 below its middle. The
    // picture is chosen once, by whether the client is an observer at creation.
    t->arrow = Quad({-16, -11.5f, 16, 20.5f}, {EDGE, EDGE}, {FAR_EDGE, FAR_EDGE},
                    MissionCliIsObserver() ? COMPASS_ARROW_OBSERVE_ART : COMPASS_ARROW_ART, 0);
    GrModelSetVisible(t->arrow, 0);
    CompassTargetPlace(t, rect);
    uint32_t questId = 0;
    AgentPoint marker{INF, INF, 0, 0};
    // A quest that is already active appears without the burst and sound that
    // CompassTargetShowQuest can add.
    if (CharCliQuestGetActive(&questId, &marker, nullptr) && !(std::isinf(marker.x) && std::isinf(marker.y))) {
        t->questId = questId;
        t->quest = {marker.x, marker.y};
        t->view.questShown = true;
    } else {
        CompassTargetHideQuest(t);
    }
    GrModelSetVisible(t->questModel, t->view.questShown ? 1 : 0);
    return t;
}

void CompassTargetPlace(CompassTarget* t, const FrameRect& rect) {
    t->rect = rect;
}

void CompassTargetAddContent(CompassTarget* t, FrameId frameId) {
    // All four models are added even while hidden; showing and hiding them is done with
    // GrModelSetVisible alone.
    FrameAddContentModels(frameId, 1, &t->dotModel, DOT_LAYER);
    FrameAddContentModels(frameId, 1, &t->questModel, QUEST_LAYER);
    FrameAddContentModels(frameId, 1, &t->ring, RING_LAYER);
    FrameAddContentModels(frameId, 1, &t->arrow, ARROW_LAYER);
}

void CompassTargetShowQuest(CompassTarget* t, uint32_t questId, Coord2f position, bool effect) {
    t->questId = questId;
    t->quest = position;
    t->view.questShown = true;
    GrModelSetVisible(t->questModel, 1);
    if (!effect)
        return;
    // One child id serves all bursts, so a running one has to go before the new one is made.
    if (const FrameId old = FrameGetChild(t->compass, COMPASS_CHILD_QUEST_EFFECT))
        FrameDestroy(old);
    float size = COMPASS_QUEST_EFFECT_SIZE;
    const FrameId burst =
        FrameCreate(t->compass, 0, COMPASS_CHILD_QUEST_EFFECT, CompassQuestEffectProc, &size, nullptr);
    FrameSetDepth(burst, 1);
    // Only the size is set here; DrawQuest moves the burst onto the quest marker at the next
    // update.
    FrameSetSize(burst, {COMPASS_QUEST_EFFECT_SIZE, COMPASS_QUEST_EFFECT_SIZE});
    if (const GmViewOps* ops = GmViewGetOps(); ops && ops->playSound)
        ops->playSound(COMPASS_QUEST_SOUND, 0);
}

void CompassTargetHideQuest(CompassTarget* t) {
    // The infinite position is what stops DrawQuest. The quest id is kept, so
    // CompassTargetGetQuest still returns it.
    t->quest = {INF, INF};
    t->view.questShown = false;
    GrModelSetVisible(t->questModel, 0);
    if (const FrameId burst = FrameGetChild(t->compass, COMPASS_CHILD_QUEST_EFFECT))
        FrameDestroy(burst);
}

uint32_t CompassTargetGetQuest(const CompassTarget* t) {
    return t->questId;
}

namespace {

Coord2f DotPosition(const CompassTarget* t, Coord2f offset, Coord2f rotation) {
    return CompassToLayer(CompassRotate(offset, rotation), t->rect.x1 - t->rect.x0, t->rect.y1 - t->rect.y0,
                          t->rect.y0);
}

void DrawDots(CompassTarget* t, Coord2f rotation, bool locked, uint32_t viewAgent) {
    const float s = CompassSide(t->rect), d = s * 6 / 256;
    t->vertices.clear();
    t->view.dots.clear();
    bool capped = false;
    for (const DotPass& pass : DOT_PASSES) {
        t->scratch.clear();
        CompassGetOps()->enumAgents(pass.mask, &t->scratch);
        for (uint32_t agent : t->scratch) {
            if (locked && agent == viewAgent)
                continue;
            const Coord2f o = CompassOffset(CompassGetOps()->agentPoint(agent), t->centre);
            // Agents beyond the disc are dropped, unlike the quest marker, which is held on the
            // rim. Comparing squares saves a root.
            if (o.x * o.x + o.y * o.y > COMPASS_RADIUS_SQ)
                continue;
            // Counted over all passes together: once the limit is reached, the agents of later
            // passes get no dot.
            if (t->view.dots.size() >= COMPASS_TARGET_MAX_DOTS) {
                capped = true;
                continue;
            }
            const Coord2f at = DotPosition(t, o, rotation);
            uint32_t color = CompassGetOps()->nameColor(agent);
            // Halves red, green and blue and keeps alpha; the mask clears the bit that each
            // channel shifts into the next. 0xFFFF8040 becomes 0xFF7F4020.
            if (pass.style == DOT_DIMMED)
                color = (color & 0xFF000000) | (color >> 1 & 0x7F7F7F);
            const float u0 = pass.style == DOT_SECOND_HALF ? 0.5f : 0;
            constexpr float V1 = 0.484375f;
            t->vertices.push_back({at.x - d, at.y - d, 0, color, u0, V1});
            t->vertices.push_back({at.x + d, at.y - d, 0, color, u0 + 0.5f, V1});
            t->vertices.push_back({at.x - d, at.y + d, 0, color, u0, 0});
            t->vertices.push_back({at.x + d, at.y + d, 0, color, u0 + 0.5f, 0});
            t->view.dots.push_back({agent, at, color, u0});
            // Reached only when the target's dot is drawn, so a target off the disc has no ring.
            // At a side of 256, d is 6: the dot is 12 across and the ring, a quad of side 1 scaled
            // by 3 d, is 18.
            if (agent == t->targetAgent) {
                Pose(t->ring, at, 0, 3 * d);
                HalfTexture(t->ring, u0, 0.5f);
                GrModelSetVisible(t->ring, 1);
                t->view.ringShown = true;
                t->view.ringAt = at;
                t->view.ringScale = 3 * d;
            }
        }
    }
    if (capped)
        LogMsgAnsi(2, "CompassTargetUpdate: more than %u dots; the rest are not drawn", COMPASS_TARGET_MAX_DOTS);
    const auto count = static_cast<uint32_t>(t->view.dots.size());
    ASSERTMSG(t->vertices.size() == count * 4, "v == vertex + targetCount * 4");
    auto* out = static_cast<CompassVertex*>(GrDynasetLockVertices(t->dots, count * 4));
    for (uint32_t i = 0; i < count * 4; ++i)
        out[i] = t->vertices[i];
    const Coord3f low{t->rect.x0 - d, t->rect.y0 - d, 0}, high{t->rect.x1 + d, t->rect.y1 + d, 0};
    GrDynasetUnlockVertices(t->dots, &low, &high);
    t->indices.clear();
    // Indices are 16 bits wide, so COMPASS_TARGET_MAX_DOTS must not exceed 65536 / 4 = 16384.
    for (uint32_t i = 0; i < count; ++i)
        for (uint32_t k : QUAD_CORNERS)
            t->indices.push_back(static_cast<uint16_t>(i * 4 + k));
    GrDynasetSetIndices(t->dots, static_cast<uint32_t>(t->indices.size()), t->indices.data());
    // No dot (alone, north-up: the arrow stands for the character): nothing to draw, and the
    // renderer takes no empty vertex set.
    GrModelSetVisible(t->dotModel, count ? 1 : 0);
}

void DrawArrow(CompassTarget* t, Coord2f rotation, bool locked, uint32_t viewAgent) {
    // When unlocked, the viewed agent is treated as a dot like the others and there is no arrow.
    t->view.arrowShown = locked && viewAgent;
    GrModelSetVisible(t->arrow, t->view.arrowShown ? 1 : 0);
    if (!t->view.arrowShown)
        return;
    t->view.arrowAt = DotPosition(t, CompassOffset(CompassGetOps()->agentPoint(viewAgent), t->centre), rotation);
    // The arrow points along the view direction; it is drawn pointing up (+y).
    const float angle = std::atan2(t->viewDir.x, t->viewDir.y);
    // A direction of (0, 1) gives angle 0, and (1, 0) a quarter turn clockwise, to the right. At a
    // side of 256 the arrow is 32 x 0.6 = 19.2 across.
    Pose(t->arrow, t->view.arrowAt, angle, CompassSide(t->rect) * 0.6f / 256);
}

void DrawQuest(CompassTarget* t, Coord2f rotation, float elapsed) {
    if (std::isinf(t->quest.x) && std::isinf(t->quest.y))
        return;
    // One turn takes 16 seconds. Adding a full turn does not break the pulses below, because they
    // use whole multiples of the spin, 12 and 8.
    t->spin -= elapsed * 0.0625f * 2 * PI;
    if (t->spin < 0)
        t->spin += 2 * PI;
    Coord2f o = CompassOffset(t->quest, t->centre);
    Coord2f uv = CompassRotate(o, rotation);
    // The direction from the centre after the rotation. On the rim it alone sets the marker's
    // turn; inside the disc the spin is added to it.
    const float angle = std::atan2(uv.y, uv.x);
    const float lengthSq = o.x * o.x + o.y * o.y;
    float turn, pulse;
    uint32_t alpha = 255;
    const bool onRim = lengthSq > COMPASS_RADIUS_SQ;
    if (onRim) {
        o = CompassClamp(o, COMPASS_RADIUS);
        uv = CompassRotate(o, rotation);
        turn = angle;
        // Swings between 1.4 and 1.6 about every 1.3 seconds; inside the disc the range is 0.8 to
        // 1.2, every 2 seconds.
        pulse = std::sin(t->spin * 12) * 0.1f + 1.5f;
    } else {
        const float length = std::sqrt(lengthSq);
        // Fades the marker out toward the centre: half of 0.1015625 gives 127, and the centre
        // itself 0.
        if (length < 0.1015625f)
            alpha = static_cast<uint32_t>(std::floor(length * 255 / 0.1015625f));
        turn = t->spin + angle;
        pulse = std::sin(t->spin * 8) * 0.2f + 1;
    }
    HalfTexture(t->questModel, onRim ? 0.5f : 0);
    GrModelSetColor(t->questModel, alpha << 24 | 0xFFFFFF);
    const float s = CompassSide(t->rect);
    const Coord2f at = CompassToLayer(uv, s, s, t->rect.y0);
    Pose(t->questModel, at, turn, pulse * 16 * s / 256);
    if (const FrameId burst = FrameGetChild(t->compass, COMPASS_CHILD_QUEST_EFFECT))
        FrameMove(burst, {at.x - COMPASS_QUEST_EFFECT_SIZE / 2, at.y - COMPASS_QUEST_EFFECT_SIZE / 2});
    t->view.questOnRim = onRim;
    t->view.questAt = at;
    t->view.questPulse = pulse;
    t->view.questAlpha = alpha;
    t->view.questSpin = t->spin;
}

}  // namespace

void CompassTargetUpdate(CompassTarget* t, Coord2f centre, Coord2f rotation, Coord2f viewDir, float elapsed) {
    const bool locked = Locked();
    const uint32_t viewAgent = CompassGetOps()->viewAgent();
    // For an observer the ring goes to the viewed agent; with the lock on, that agent has no dot
    // and therefore no ring.
    t->targetAgent = MissionCliIsObserver() ? viewAgent : CompassGetOps()->target();
    t->centre = centre;
    t->viewDir = viewDir;
    // Hidden first, because DrawDots only ever turns the ring on.
    GrModelSetVisible(t->ring, 0);
    t->view.ringShown = false;
    DrawDots(t, rotation, locked, viewAgent);
    DrawArrow(t, rotation, locked, viewAgent);
    DrawQuest(t, rotation, elapsed);
}

// The reference follows later updates and ends with CompassTargetDestroy. Positions of hidden
// parts keep their last values, so check the shown flags before using them.
const CompassTargetView& CompassTargetGetView(const CompassTarget* t) {
    return t->view;
}

void CompassTargetDestroy(CompassTarget* t) {
    for (HGrModel model : {t->dotModel, t->questModel, t->ring, t->arrow})
        HandleClose(model);
    HandleClose(t->dots);
    delete t;
}
