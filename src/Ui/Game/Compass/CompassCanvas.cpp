/*
 * Keeps the pings, command flags and freehand drawings of the compass and shows them as models on
 * its disc. The event calls record world positions, and CompassCanvasUpdate then ages everything,
 * places it for the given centre and rotation, sends the player's own knots and rebuilds the
 * ribbons. Own drawings and those of others share one map, told apart by a player key that is 0
 * for the own ones. All ribbons go into one vertex set, while pings and flags have models of their
 * own that CompassCanvasAddContent hands to the frame, so adding or removing one invalidates the
 * frame.
 */
#include "Ui/Game/Compass/CompassCanvas.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Char/Cli/ChCliHero.h"
#include "Char/Cli/ChCliMap.h"
#include "Char/Cli/ChCliRequest.h"
#include "Engine/Frame/FrImgList.h"
#include "Engine/Frame/FrModel.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/MapCore.h"
#include "Engine/Sound/SndSound.h"
#include "AgentView/AvMannequin.h"
#include "Ui/Game/GmViewOps.h"
#include "Ui/UiArt.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>

namespace {

constexpr uint32_t DRAWING_LAYER = 4, PING_LAYER = 8, FLAG_LAYER = 8;
constexpr uint32_t SOUND_FLAGS = 0x2002;  // kept by its handle: a ping that ends stops it
constexpr float PING_LIFE = 3, FLAG_IMAGE_SCALE = 32.0f / 256, PING_ICON_SCALE = 19.2f;
constexpr uint32_t FLAGS = 8, LOCAL_IDS = 8;

// One clock for all canvases; null means the system's milliseconds.
uint32_t (*s_nowMs)() = nullptr;
uint32_t Now() {
    return s_nowMs ? s_nowMs() : TimeGetMs();
}

// Copied by value and without a destructor, so its handles must be released through ClosePing
// exactly once, before the entry is overwritten or dropped.
struct Ping {
    // Seconds since the ping was added.
    float age = 0;
    uint32_t agent = 0;
    uint32_t color = COMPASS_PING_RED;
    HGrModel icon = nullptr, ring = nullptr;
    Coord2f world{};
    HSound sound = nullptr;
    uint32_t kind = 0;  // 1 follows the agent
};

// A flag is shown exactly while it has an icon; the updates skip slots without one.
struct Flag {
    HGrModel icon = nullptr;
    Coord2f world{};
};

struct Point {
    uint32_t reveal;  // ms; 0 at once
    float age;
    Coord2f world;
};

// Points stand oldest first, which RenderDrawings relies on when it drops expired ones from the
// front.
struct Drawing {
    uint32_t color = 0xFFFFFFFF;
    std::vector<Point> points;
};
using DrawingKey = std::pair<uint32_t, uint32_t>;  // player key, drawing id

bool Finite(const AgentPoint& p) {
    return std::isfinite(p.x) || std::isfinite(p.y);
}

// The top byte of the colour, scaled and rounded down: 0xFF at 0.75 gives 191.
uint32_t Alpha(uint32_t color, float scale) {
    return static_cast<uint32_t>(std::floor(static_cast<float>(color >> 24) * scale));
}

// Rounds to the nearest step of the knot grid. The result must fit 16 signed bits, as the knots
// are stored that way.
CharKnot Knot(Coord2f world) {
    return {static_cast<int16_t>(std::lround(world.x / COMPASS_KNOT_UNITS)),
            static_cast<int16_t>(std::lround(world.y / COMPASS_KNOT_UNITS))};
}

}  // namespace

struct CompassCanvas {
    Flag flags[FLAGS];
    HGrDynaset vertexSet = nullptr;
    HGrModel drawingModel = nullptr;
    FrameId compass = 0;
    // Released ids of own drawings, reused oldest first, so an id just given up rests as long as
    // possible before it names another drawing.
    std::deque<uint32_t> freeIds;
    uint32_t nextId = LOCAL_IDS;
    HFrameImageList flagImages = nullptr;
    uint32_t lastKnot = 0, lastUpdate = 0;
    bool drawing = false;
    std::vector<Ping> pings;
    FrameRect rect{};
    // Outlives the stroke: knots still waiting after the mouse is released are sent under this id.
    uint32_t localId = 0;
    std::map<DrawingKey, Drawing> drawings;
    // Knots not sent yet, all of them belonging to localId.
    std::vector<CharKnot> outgoing;
    uint32_t countdown = COMPASS_SEND_MS;
    Coord2f centre{}, rotation{0, 1};
    bool capLogged = false;
    // The per-tick draw lists.
    std::vector<Coord2f> points;
    std::vector<float> intensities;
    std::vector<uint32_t> colors, counts;
    std::vector<CompassVertex> vertices;
    std::vector<uint16_t> indices;
    // Mutable because CompassCanvasGetView fills part of it through a const canvas.
    mutable CompassCanvasView view{};
};

namespace {

float Side(const CompassCanvas* c) {
    return CompassSide(c->rect);
}

// The frame point of a world point, its offset shortened to radius first.
Coord2f Place(const CompassCanvas* c, Coord2f world, float radius) {
    const Coord2f uv = CompassRotate(CompassClamp(CompassOffset(world, c->centre), radius), c->rotation);
    return CompassToLayer(uv, c->rect.x1 - c->rect.x0, c->rect.y1 - c->rect.y0, c->rect.y0);
}

// The models posed here are quads of one unit about the origin, so at becomes the centre and scale
// the width in layer units.
void Pose(HGrModel model, Coord2f at, float scale) {
    const float offset[3] = {at.x, at.y, 0};
    GrTransPush(GR_TRANSFORM_WORLD);
    GrTransIdentity(GR_TRANSFORM_WORLD);
    GrTransTranslate(GR_TRANSFORM_WORLD, offset);
    GrTransScaleUniform(GR_TRANSFORM_WORLD, scale);
    GrModelSetWorldTransform(model, 0);
    GrTransPop(GR_TRANSFORM_WORLD, 1);
}

HGrModel ArtQuad(const FrameRect& rect, uint32_t art) {
    HGrMaterial material = FrModelCreateArtMaterial(UiArtName(art), 7, GR_TEXFLAG_TRANSFORM);
    HGrModel model = FrModelCreateQuad(rect, {0, 0}, {1, 1}, material);
    HandleClose(material);
    GrModelSetLayer(model, COMPASS_MODEL_LAYER);
    return model;
}

HGrModel FlagIcon(const CompassCanvas* c, uint32_t slot, bool onMarker) {
    // Heroes 4..7 share the image of hero 1, and the marker images follow four further on: slot 2
    // uses 2 or 6, slot 5 uses 1 or 5.
    const uint32_t image = (slot < 4 ? slot : 1) + (onMarker ? 4 : 0);
    Coord2f dims{1, 1}, pos{0, 0};
    // Without an image list the quad is made with no material and the default texture rectangle.
    HGrMaterial material = c->flagImages ? FrameImageListGetImage(c->flagImages, image, &dims, &pos) : nullptr;
    HGrModel model = FrModelCreateQuad({-0.5f, -0.5f, 0.5f, 0.5f}, pos, {pos.x + dims.x, pos.y + dims.y}, material);
    HandleCloseSafe(material);
    GrModelSetLayer(model, COMPASS_MODEL_LAYER);
    return model;
}

void CloseFlag(CompassCanvas* c, uint32_t slot) {
    // The handle goes first, since the reset below would lose it.
    HandleCloseSafe(c->flags[slot].icon);
    c->flags[slot] = {};
    c->view.flags[slot] = {};
}

void ShowFlag(CompassCanvas* c, uint32_t slot, Coord2f world, bool onMarker) {
    // The icon is made once and kept while the flag moves, so onMarker counts only when the slot
    // was empty.
    if (!c->flags[slot].icon) {
        c->flags[slot].icon = FlagIcon(c, slot, onMarker);
        c->view.flags[slot].image = (slot < 4 ? slot : 1) + (onMarker ? 4 : 0);
    }
    c->flags[slot].world = world;
    c->view.flags[slot].shown = true;
    c->view.flags[slot].world = world;
}

// With stop the sound is silenced, which needs its handle and so comes before the close; without
// it the handle is merely given up.
void ClosePing(Ping& p, bool stop) {
    HandleCloseSafe(p.icon);
    HandleCloseSafe(p.ring);
    if (p.sound && stop)
        SndStop(p.sound, 0);
    HandleCloseSafe(p.sound);
}

uint32_t TakeLocalId(CompassCanvas* c) {
    // The first eight ids come from the queue; when all are in use, numbering goes on from 8, and
    // those ids join the queue once freed.
    if (c->freeIds.empty())
        return c->nextId++;
    const uint32_t id = c->freeIds.front();
    c->freeIds.pop_front();
    return id;
}

// The key is taken by value because CompassCanvasDrawEnd passes it->first, which dies with the
// erased entry. The result of erase keeps an id from being queued twice, and ids of other players
// never enter the queue.
void FreeDrawing(CompassCanvas* c, DrawingKey key) {
    if (c->drawings.erase(key) && key.first == 0)
        c->freeIds.push_back(key.second);
}

Coord2f WorldAt(const CompassCanvas* c, Coord2f point) {
    return CompassPointToWorld(point, c->rect, c->rotation);
}

void UpdatePings(CompassCanvas* c, float elapsed) {
    bool changed = false;
    for (size_t i = 0; i < c->pings.size();) {
        Ping& p = c->pings[i];
        p.age += elapsed;
        if (p.age > PING_LIFE || (p.agent && !CompassGetOps()->agentValid(p.agent))) {
            // The last ping moves into the freed place, so i stays put and that ping is handled
            // next. The order of the pings is not kept.
            ClosePing(p, false);
            p = c->pings.back();
            c->pings.pop_back();
            changed = true;
            continue;
        }
        float l = 1;
        if (p.kind == 1) {
            // A ping on an agent is moved to the agent's point on each update, so the position it
            // was added with does not matter.
            p.world = CompassGetOps()->agentPoint(p.agent);
            l = 2;
        }
        // The ring pulses once a second. At age 0.5 it has r 0.5 and fade 1 - 0.25 = 0.75 of the
        // colour's alpha; at age 1.5 the fade is the same but r is only 0.2.
        const float m = std::fmod(p.age, 1.0f);
        const uint32_t fade = Alpha(p.color, 1 - m * m);
        GrModelSetColor(p.ring, fade << 24 | (p.color & 0xFFFFFF));
        float r = p.age > 1 ? m * 0.4f : m;
        // At the start of each pulse r would be 0 and the model's scale with it.
        r = std::max(r, 0.001f);
        const Coord2f at = Place(c, p.world, COMPASS_PING_RADIUS);
        // The ring grows about the ping: at r = 1 it is as wide as the disc (half that for an
        // agent's ping).
        Pose(p.ring, at, 2 * COMPASS_RADIUS * Side(c) * r / l);
        Pose(p.icon, at, PING_ICON_SCALE);
        // The icon stays at full alpha for two seconds and then fades in step with the ring's last
        // pulse.
        const uint32_t iconAlpha = p.age > 2 ? fade : p.color >> 24;
        GrModelSetColor(p.icon, iconAlpha << 24 | (p.color & 0xFFFFFF));
        GrModelSetVisible(p.ring, 1);
        GrModelSetVisible(p.icon, 1);
        c->view.pings.push_back({p.agent, p.world, at, r, fade, iconAlpha, p.sound != nullptr});
        ++i;
    }
    // The removed models must leave the frame's content too.
    if (changed)
        FrameInvalidate(c->compass);
}

void UpdateFlags(CompassCanvas* c) {
    const float s = Side(c);
    for (uint32_t slot = 0; slot < FLAGS; ++slot) {
        if (!c->flags[slot].icon)
            continue;
        // A flag out of range is pulled in to the rim, so its icon still shows the direction.
        const Coord2f at = Place(c, c->flags[slot].world, COMPASS_RADIUS);
        Pose(c->flags[slot].icon, at, s * FLAG_IMAGE_SCALE);
        c->view.flags[slot].at = at;
    }
}

void Send(CompassCanvas* c, uint32_t elapsedMs) {
    if (c->countdown > elapsedMs) {
        c->countdown -= elapsedMs;
        return;
    }
    c->countdown = COMPASS_SEND_MS - c->countdown;
    // A long stroke goes out as several messages with the same drawing id, each within the limit
    // on knots.
    for (size_t first = 0; first < c->outgoing.size(); first += CHAR_MAX_DRAW_MINIMAP_KNOT_COUNT) {
        const auto count = static_cast<uint32_t>(
            std::min<size_t>(CHAR_MAX_DRAW_MINIMAP_KNOT_COUNT, c->outgoing.size() - first));
        CharCliCompassDraw(c->localId, count, c->outgoing.data() + first);
    }
    // Also opens the way for the next stroke, which CompassCanvasDrawBegin refuses while knots are
    // waiting.
    c->outgoing.clear();
}

void RenderDrawings(CompassCanvas* c, float elapsed, uint32_t now) {
    c->points.clear();
    c->intensities.clear();
    c->colors.clear();
    c->counts.clear();
    std::vector<DrawingKey> empty;
    for (auto& [key, d] : c->drawings) {
        const size_t before = c->points.size();
        for (size_t index = 0; index < d.points.size();) {
            Point& p = d.points[index];
            p.age += elapsed;
            if (p.age > COMPASS_DRAWING_LIFE) {
                // New points are appended with age 0 and all age alike, so an expired point can
                // only be at the front.
                ASSERTMSG(!index, "!index");
                d.points.erase(d.points.begin());
                continue;
            }
            c->points.push_back(Place(c, p.world, COMPASS_PING_RADIUS));
            float intensity;
            // Knots of others appear one after another: with half of COMPASS_KNOT_MS left the
            // intensity is 0.5, and with more than a whole one it is negative and ends as 0. The
            // signed difference keeps the comparison right when the millisecond counter wraps.
            // Later the point fades with the square of its age, to 0.75 at half its life.
            if (key.first != 0 && static_cast<int32_t>(now - p.reveal) < 0)
                intensity = 1 - static_cast<float>(p.reveal - now) / COMPASS_KNOT_MS;
            else
                intensity = 1 - (p.age / COMPASS_DRAWING_LIFE) * (p.age / COMPASS_DRAWING_LIFE);
            c->intensities.push_back(std::max(intensity, 0.0f));
            ++index;
        }
        const size_t added = c->points.size() - before;
        // One point makes no ribbon, and CompassRibbonBuild asserts at least two. It is taken out
        // again so that the counts still add up to the points.
        if (added == 1) {
            c->points.pop_back();
            c->intensities.pop_back();
        } else if (added >= 2) {
            c->colors.push_back(d.color);
            c->counts.push_back(static_cast<uint32_t>(added));
        }
        if (d.points.empty())
            empty.push_back(key);
    }
    // Erased only after the loop, because removing an entry there would invalidate the iterator in
    // use.
    for (const DrawingKey& key : empty)
        FreeDrawing(c, key);
    ASSERTMSG(c->intensities.size() == c->points.size(), "m_intensities.Count() == m_points.Count()");
    CompassRibbonBuild(c->points.data(), c->intensities.data(), c->colors.data(), c->counts.data(),
                       static_cast<uint32_t>(c->counts.size()), c->rect, &c->vertices, &c->indices);
    const auto vertexCount = static_cast<uint32_t>(c->vertices.size());
    auto* out = static_cast<CompassVertex*>(GrDynasetLockVertices(c->vertexSet, vertexCount));
    std::copy(c->vertices.begin(), c->vertices.end(), out);
    // The ribbons stay inside the disc, so the layer rectangle (and a ribbon's width) bounds them.
    const Coord3f low{c->rect.x0 - 2, c->rect.y0 - 2, -1}, high{c->rect.x1 + 2, c->rect.y1 + 2, 1};
    GrDynasetUnlockVertices(c->vertexSet, &low, &high);
    GrDynasetSetIndices(c->vertexSet, static_cast<uint32_t>(c->indices.size()), c->indices.data());
    // No ribbon, nothing to draw (the renderer takes no empty vertex set).
    GrModelSetVisible(c->drawingModel, c->vertices.empty() ? 0 : 1);
}

}  // namespace

CompassCanvas* CompassCanvasCreate(FrameId compass, const FrameRect& rect, HFrameImageList flagImages) {
    auto* c = new CompassCanvas;
    c->compass = compass;
    c->rect = rect;
    c->flagImages = flagImages ? HandleDuplicate(flagImages) : nullptr;
    // Queues 7 down to 0, so the first drawing gets id 7.
    for (uint32_t id = LOCAL_IDS; id-- > 0;)
        c->freeIds.push_back(id);
    c->vertexSet = CompassCreateVertexSet();
    HGrMaterial material = CompassVertexColorMaterial(FrModelGetArtTexture(UiArtName(COMPASS_DRAWING_ART)));
    HGrGeoset geometry = c->vertexSet;
    c->drawingModel = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    HandleClose(material);
    GrModelSetLayer(c->drawingModel, COMPASS_MODEL_LAYER);
    CompassSetIdentity(c->drawingModel);
    GrModelSetVisible(c->drawingModel, 0);
    // Otherwise the first update would see all the time since the clock's zero as elapsed.
    c->lastUpdate = Now();
    AgentPoint party{};
    CharCliCompassPointGet(&party);
    if (Finite(party))
        ShowFlag(c, 0, {party.x, party.y}, false);
    uint32_t cursor = 0;
    // Restores the flags set before the canvas existed. The slot advances for heroes without a
    // flag too, so it stays equal to the hero's place in the list.
    for (uint32_t slot = 1; const CharHeroActive* hero = CharCliHeroEnumActive(&cursor); ++slot) {
        if (slot >= FLAGS)
            break;
        if (Finite(hero->commandPoint))
            ShowFlag(c, slot, {hero->commandPoint.x, hero->commandPoint.y}, false);
    }
    return c;
}

// Stores the rectangle only; the models move with the next update.
void CompassCanvasPlace(CompassCanvas* c, const FrameRect& rect) {
    c->rect = rect;
}

// Hands over the models that exist now, so it must run again after a ping or flag comes or goes.
void CompassCanvasAddContent(CompassCanvas* c, FrameId frameId) {
    FrameAddContentModels(frameId, 1, &c->drawingModel, DRAWING_LAYER);
    for (Ping& p : c->pings) {
        FrameAddContentModels(frameId, 1, &p.ring, PING_LAYER);
        FrameAddContentModels(frameId, 1, &p.icon, PING_LAYER);
    }
    for (Flag& f : c->flags)
        if (f.icon)
            FrameAddContentModels(frameId, 1, &f.icon, FLAG_LAYER);
}

bool CompassCanvasHitTest(const CompassCanvas* c, Coord2f point) {
    return CompassInsideDisc(point, c->rect);
}

void CompassCanvasAddPing(CompassCanvas* c, Coord2f world, uint32_t color) {
    // A ping beyond the limit is dropped without a word; CompassCanvasAddAgentPing notices this by
    // the unchanged count.
    if (c->pings.size() >= COMPASS_MAX_PINGS)
        return;
    Ping p;
    p.color = color;
    p.world = world;
    p.icon = ArtQuad({-0.5f, -0.5f, 0.5f, 0.5f}, COMPASS_PING_ICON_ART);
    p.ring = ArtQuad({-0.5f, -0.5f, 0.5f, 0.5f}, COMPASS_PING_RING_ART);
    GrModelSetVisible(p.ring, 0);  // placed by the first update
    GrModelSetVisible(p.icon, 0);
    // A hidden compass stays silent, but the ping is kept and ages as usual.
    if (FrameIsVisible(c->compass)) {
        char16_t path[FILE_ID_PATH_CHARS];
        FileMakeIdPath(COMPASS_PING_SOUND, path);
        p.sound = SndPlay(path, SOUND_FLAGS);
    }
    c->pings.push_back(p);
    FrameInvalidate(c->compass);
}

void CompassCanvasAddPingAt96(CompassCanvas* c, int32_t x, int32_t y, uint32_t color) {
    CompassCanvasAddPing(c, {static_cast<float>(x) * COMPASS_KNOT_UNITS, static_cast<float>(y) * COMPASS_KNOT_UNITS},
                         color);
}

void CompassCanvasAddAgentPing(CompassCanvas* c, uint32_t agent) {
    if (!agent)
        return;
    const size_t before = c->pings.size();
    CompassCanvasAddPing(c, {0, 0}, COMPASS_PING_RED);
    if (c->pings.size() == before)
        return;
    c->pings.back().agent = agent;
    c->pings.back().kind = 1;
}

// Agent 0 means the party's flag in slot 0; a hero's slot is its 1-based place among the active
// heroes. An agent that is not among the first seven is ignored.
void CompassCanvasFlagMoved(CompassCanvas* c, uint32_t agent, const AgentPoint& position, bool onMarker) {
    uint32_t slot = 0;
    if (agent) {
        // Only the first seven active heroes have flags.
        uint32_t cursor = 0, n = 0;
        bool found = false;
        while (const CharHeroActive* hero = CharCliHeroEnumActive(&cursor)) {
            if (++n >= FLAGS)
                break;
            if (hero->agent == agent) {
                found = true;
                break;
            }
        }
        if (!found)
            return;
        slot = n;
    }
    if (Finite(position) || position.plane != 0) {
        ShowFlag(c, slot, {position.x, position.y}, onMarker);
        if (const GmViewOps* ops = GmViewGetOps(); ops && ops->playSound)
            ops->playSound(COMPASS_FLAG_SOUND, 0);
        // The 3-D flag stands on the ground: before the map is in place only the icon shows.
        if (MapIsCreated())
            AvFlagPlace(slot, position.x, position.y, position.plane);
    } else {
        // Takes away both the flag on the ground and the icon on the compass.
        AvFlagRemove(slot);
        CloseFlag(c, slot);
    }
    FrameInvalidate(c->compass);
}

void CompassCanvasUpdate(CompassCanvas* c, Coord2f centre, Coord2f rotation) {
    const uint32_t now = Now();
    // Unsigned subtraction gives the right span even across a wrap of the counter.
    const uint32_t elapsedMs = now - c->lastUpdate;
    const float elapsed = static_cast<float>(elapsedMs) / 1000;
    // Centre and rotation must be set before the steps below, which all place their points through
    // them or convert with them.
    c->centre = centre;
    c->rotation = rotation;
    // UpdatePings appends to this list, so without the clear it would grow on each tick.
    c->view.pings.clear();
    UpdatePings(c, elapsed);
    UpdateFlags(c);
    Send(c, elapsedMs);
    RenderDrawings(c, elapsed, now);
    c->lastUpdate = now;
}

void CompassCanvasDrawBegin(CompassCanvas* c, Coord2f point) {
    // The waiting knots would be sent under the new id, so no stroke starts until the last one has
    // gone out.
    if (!c->outgoing.empty())
        return;
    c->localId = TakeLocalId(c);
    const Coord2f world = WorldAt(c, point);
    Drawing& d = c->drawings[{0, c->localId}];
    d = {};
    // The first point stays at the start; the second follows the mouse until a knot is fixed.
    d.points = {{0, 0, world}, {0, 0, world}};
    c->lastKnot = Now();
    c->drawing = true;
}

void CompassCanvasDrawContinue(CompassCanvas* c, Coord2f point) {
    if (!c->drawing)
        return;
    // Looked up on each call, since a stroke held still may have aged away and been freed by
    // RenderDrawings.
    const auto it = c->drawings.find({0, c->localId});
    if (it == c->drawings.end())
        return;
    Drawing& d = it->second;
    const Coord2f world = WorldAt(c, point);
    const uint32_t now = Now();
    // Within the interval only the last point moves with the mouse; after it a new point is added
    // and queued for sending.
    if (now - c->lastKnot > COMPASS_KNOT_MS) {
        c->lastKnot = now;
        // The first knot of a stroke takes the start point with it, so the receivers get the line
        // from its beginning.
        if (c->outgoing.empty() && d.points.size() == 2)
            c->outgoing.push_back(Knot(d.points.front().world));
        d.points.push_back({0, 0, world});
        c->outgoing.push_back(Knot(world));
    } else if (!d.points.empty()) {
        d.points.back().world = world;
    }
}

void CompassCanvasDrawEnd(CompassCanvas* c, Coord2f point) {
    if (!c->drawing)
        return;
    c->drawing = false;
    const auto it = c->drawings.find({0, c->localId});
    if (it == c->drawings.end())
        return;
    Drawing& d = it->second;
    const Coord2f world = WorldAt(c, point);
    if (!d.points.empty())
        d.points.back().world = world;
    c->outgoing.push_back(Knot(world));
    // No knot was fixed during the stroke, so it was a click: the drawing gives way to a ping. The
    // single knot stays in outgoing and is still sent; at the receiver CompassCanvasAddKnots turns
    // a lone knot of an unknown drawing into a ping as well.
    if (d.points.size() <= 2 && c->outgoing.size() == 1) {
        CompassCanvasAddPing(c, world, COMPASS_PING_RED);
        FreeDrawing(c, it->first);
    }
}

void CompassCanvasAddKnots(CompassCanvas* c, uint32_t player, uint32_t id, uint32_t count, const int32_t* knots) {
    if (!count)
        return;
    // Key 0 names the player's own drawings and the last key the preview: a sender with
    // either would write into them (and hand its ids to the own drawings' free queue).
    if (player == 0 || player == COMPASS_PREVIEW_PLAYER) {
        LogMsgAnsi(2, "CompassCanvasAddKnots: player key %u is no sender's; the knots are dropped", player);
        return;
    }
    auto it = c->drawings.find({player, id});
    if (it == c->drawings.end()) {
        if (count == 1) {
            CompassCanvasAddPingAt96(c, knots[0], knots[1], COMPASS_PING_RED);
            return;
        }
        // Limits the drawings one sender can hold at a time. Knots for a drawing that already
        // exists skip this check.
        uint32_t ofPlayer = 0;
        for (const auto& [key, d] : c->drawings)
            ofPlayer += key.first == player ? 1 : 0;
        if (ofPlayer >= COMPASS_REMOTE_DRAWINGS_PER_PLAYER) {
            if (!c->capLogged)
                LogMsgAnsi(2, "CompassCanvasAddKnots: player %u has %u drawings; more are dropped", player, ofPlayer);
            // Shared by both limits, so one canvas logs a single such line however much is
            // dropped.
            c->capLogged = true;
            return;
        }
        it = c->drawings.emplace(DrawingKey{player, id}, Drawing{}).first;
    }
    // Counts the points of all senders together, and those of the preview too, as its key is not
    // 0.
    size_t remote = 0;
    for (const auto& [key, d] : c->drawings)
        if (key.first != 0)
            remote += d.points.size();
    const uint32_t now = Now();
    for (uint32_t i = 0; i < count; ++i) {
        if (remote >= COMPASS_REMOTE_POINTS) {
            if (!c->capLogged)
                LogMsgAnsi(2, "CompassCanvasAddKnots: %u remote points drawn; more are dropped", COMPASS_REMOTE_POINTS);
            c->capLogged = true;
            break;
        }
        // The knots come as x, y pairs, so the array must hold 2 * count values. The low 16 bits
        // are read as signed: 65535 becomes -1.
        const Coord2f world{static_cast<float>(static_cast<int16_t>(knots[2 * i])) * COMPASS_KNOT_UNITS,
                            static_cast<float>(static_cast<int16_t>(knots[2 * i + 1])) * COMPASS_KNOT_UNITS};
        // Each knot is shown one interval after the one before, at the pace of drawing: the first
        // after one COMPASS_KNOT_MS, the third after three.
        it->second.points.push_back({now + COMPASS_KNOT_MS * (i + 1), 0, world});
        ++remote;
    }
    // With the limit reached before the first knot, the entry just made would stay behind without
    // points.
    if (it->second.points.empty())
        c->drawings.erase(it);
}

// Replaces the whole preview; a count of 0 removes it. The points are revealed at the current
// time, so they show at once, and they age like those of other drawings.
void CompassCanvasSetPreview(CompassCanvas* c, uint32_t count, const Coord2f* world) {
    const DrawingKey key{COMPASS_PREVIEW_PLAYER, COMPASS_PREVIEW_PLAYER};
    c->drawings.erase(key);
    Drawing& d = c->drawings[key];
    d.color = COMPASS_PREVIEW_COLOR;
    const uint32_t now = Now();
    for (uint32_t i = 0; i < count; ++i)
        d.points.push_back({now, 0, world[i]});
    if (d.points.empty())
        c->drawings.erase(key);
}

// Returns a reference into the canvas that the next call overwrites. Drawings are gathered here,
// while pings and flag positions are those of the last update.
const CompassCanvasView& CompassCanvasGetView(const CompassCanvas* c) {
    CompassCanvasView& v = c->view;
    v.drawings.clear();
    for (const auto& [key, d] : c->drawings) {
        CompassDrawingView dv{key.first, key.second, d.color, {}, {}};
        for (const Point& p : d.points) {
            dv.world.push_back(p.world);
            dv.age.push_back(p.age);
        }
        v.drawings.push_back(std::move(dv));
    }
    v.points = c->points;
    v.intensities = c->intensities;
    v.vertices = static_cast<uint32_t>(c->vertices.size());
    v.indices = static_cast<uint32_t>(c->indices.size());
    v.localId = c->localId;
    v.outgoing = c->outgoing.size();
    return v;
}

void CompassCanvasDestroy(CompassCanvas* c) {
    // Unlike a ping that runs out, one cut off here has its sound stopped.
    for (Ping& p : c->pings)
        ClosePing(p, true);
    HandleClose(c->drawingModel);
    HandleClose(c->vertexSet);
    for (uint32_t slot = 0; slot < FLAGS; ++slot)
        HandleCloseSafe(c->flags[slot].icon);
    HandleCloseSafe(c->flagImages);
    delete c;
}

// Changing the clock under a living canvas makes its next elapsed time jump, because lastUpdate
// was read from the earlier one.
void CompassCanvasSetClock(uint32_t (*nowMs)()) {
    s_nowMs = nowMs;
}

namespace {

Coord2f Normalised(Coord2f v, Coord2f previous) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y);
    // Two knots on one spot give no direction: the ribbon keeps the last one.
    if (!(length > 0))
        return previous;
    Coord2f dir{v.x / length, v.y / length};
    // Turns the direction to the side of the previous one, so that the ribbon's two edges do not
    // swap and twist it. After (1, 0), a step of (-2, 0) gives (1, 0) again.
    if (dir.x * previous.x + dir.y * previous.y < 0)
        dir = {-dir.x, -dir.y};
    return dir;
}

}  // namespace

void CompassRibbonBuild(const Coord2f* points, const float* intensities, const uint32_t* colors,
                        const uint32_t* counts, uint32_t drawings, const FrameRect& rect,
                        std::vector<CompassVertex>* vertices, std::vector<uint16_t>* indices) {
    constexpr float HALF_WIDTH = 1.92f;
    // A drawing of k points gives 4k - 3 pairs (the point and three between each two), each
    // after the first with two triangles. Both arrays are sized once and written in place;
    // from one tick to the next their sizes seldom change, so nothing is cleared or grown.
    size_t pairs = 0, links = 0;
    // Three points, for example, give 9 pairs and 8 links: 18 vertices and 48 indices.
    for (uint32_t d = 0; d < drawings; ++d) {
        ASSERTMSG(counts[d] >= 2, "knotCount >= 2");
        pairs += 4 * size_t{counts[d]} - 3;
        links += 4 * size_t{counts[d]} - 4;
    }
    vertices->resize(2 * pairs);
    indices->resize(6 * links);
    // Taken after the resize, which may move the array.
    CompassVertex* const vertexBase = vertices->data();
    CompassVertex* vertexOut = vertexBase;
    uint16_t* indexOut = indices->data();
    const Coord2f mid{(rect.x0 + rect.x1) / 2, (rect.y0 + rect.y1) / 2};
    const float rim = COMPASS_PING_RADIUS * (rect.x1 - rect.x0);
    size_t first = 0;
    for (uint32_t d = 0; d < drawings; ++d) {
        const uint32_t k = counts[d];
        const Coord2f* p = points + first;
        Coord2f dir{1, 0};
        bool firstPair = true;
        // Appends the two edge vertices at a point and joins them to the pair before. It also
        // updates dir, so pairs must be added in order along the ribbon.
        const auto pair = [&](Coord2f at, Coord2f direction, float w, uint32_t color) __attribute__((always_inline)) {
            dir = Normalised(direction, dir);
            const Coord2f side{-dir.y * HALF_WIDTH, dir.x * HALF_WIDTH};
            if (!firstPair) {
                // Index of the previous pair's first vertex. For the third pair it is 2, giving
                // the triangles 2, 4, 3 and 3, 4, 5. Indices have 16 bits and count across all
                // drawings, so together these must stay within 65536 vertices.
                const auto v = static_cast<uint16_t>(vertexOut - vertexBase - 2);
                for (uint16_t o : {0, 2, 1, 1, 2, 3})
                    *indexOut++ = static_cast<uint16_t>(v + o);
            }
            firstPair = false;
            *vertexOut++ = {at.x + side.x, at.y + side.y, 0, color, 0, w};
            *vertexOut++ = {at.x - side.x, at.y - side.y, 0, color, 0.5f, w};
        };
        for (uint32_t i = 0; i < k; ++i) {
            // At the ends the missing neighbours are replaced by the nearest point, so two points
            // are enough for a curve.
            const Coord2f P1 = p[i], P0 = i > 0 ? p[i - 1] : P1, P2 = i + 1 < k ? p[i + 1] : P1;
            const Coord2f P3 = i + 2 < k ? p[i + 2] : P2;
            // Coefficients of the Catmull-Rom cubic from P1 at t = 0 to P2 at t = 1. For 0, 10,
            // 20, 30 both a and b are 0 and c is 10, so t = 0.5 gives 15.
            const Coord2f a{(3 * P1.x + P3.x - P0.x - 3 * P2.x) / 2, (3 * P1.y + P3.y - P0.y - 3 * P2.y) / 2};
            const Coord2f b{2 * P2.x + P0.x - (5 * P1.x + P3.x) / 2, 2 * P2.y + P0.y - (5 * P1.y + P3.y) / 2};
            const Coord2f c{(P2.x - P0.x) / 2, (P2.y - P0.y) / 2};
            // The intensity replaces the colour's own alpha, rounded down: 0.5 gives 127. The
            // three pairs that follow a point use its alpha too.
            const auto alpha = static_cast<uint32_t>(std::floor(std::clamp(intensities[first + i], 0.0f, 1.0f) * 255));
            const uint32_t color = (colors[d] & 0xFFFFFF) | alpha << 24;
            pair(P1, c, i == 0 ? 0 : i + 1 == k ? 0.5f : 0.25f, color);
            if (i + 1 == k)
                break;
            for (float t : {0.25f, 0.5f, 0.75f}) {
                Coord2f at{((a.x * t + b.x) * t + c.x) * t + P1.x, ((a.y * t + b.y) * t + c.y) * t + P1.y};
                const Coord2f slope{3 * a.x * t * t + 2 * b.x * t + c.x, 3 * a.y * t * t + 2 * b.y * t + c.y};
                const float dx = at.x - mid.x, dy = at.y - mid.y, r = std::sqrt(dx * dx + dy * dy);
                // The curve can swing outside its points, so a step beyond the rim is pulled back
                // onto it; the points themselves were already clamped by Place.
                if (r > rim)
                    at = {mid.x + dx * rim / r, mid.y + dy * rim / r};
                pair(at, slope, 0.25f, color);
            }
        }
        first += k;
    }
}
