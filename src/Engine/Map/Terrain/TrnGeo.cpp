/*
 * Builds the drawable form of terrain chunks and hands it to the renderer. A build task passes
 * through two phases: TrnBuildChunkVertices fills a vertex buffer in terrain->update, then
 * TrnBuildChunkGeoset turns it into a pending geoset, lists the chunk for installation and pops
 * the task. TrnInstallChunk later moves pending geoset, material and index list into the live
 * model, and TrnQueueModels collects the models of visible chunks. The vertex buffers are shared
 * by all chunks, so the two phases of one task must not be interleaved with those of another.
 */
#include "Engine/Map/Terrain/TrnGeo.h"

#include <cstring>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/Terrain/TrnApi.h"
#include "Engine/Map/Terrain/TrnAtlas.h"
#include "Engine/Map/Terrain/TrnBlendLo.h"
#include "Engine/Map/Terrain/TrnChunk.h"
#include "Engine/Map/Terrain/TrnLod.h"
#include "Engine/Map/Terrain/TrnTables.h"
#include "Engine/Map/Terrain/TrnTask.h"
#include "Engine/Map/Terrain/TrnUpdate.h"

namespace {

// Vertices per side: one more than the tiles, so neighbouring chunks both hold the vertices of
// their common edge.
constexpr uint32_t GRID = CHUNK_SIZE + 1;
constexpr uint32_t VIS_LEVEL = 4;
// The camera's chunk lies at this row and at this bit of the visibility rows.
constexpr int32_t VIS_CENTRE = 12;
// Boxes of sizes 2, 4, 8, 16 and 32 start at these numbers.
constexpr uint32_t FIRST_BOX_OF_SIZE2 = 85;
// Subtracted from the ground height, because smaller z values are higher up.
constexpr float GRID_RIM = 50.0f;
constexpr float GRID_HALF_WIDTH = 12.0f;
constexpr uint32_t GRID_TEX_OP = 7;
constexpr uint32_t GRID_MATERIAL_FLAGS = 192;

float Height(const CTerrain* terrain, uint32_t x, uint32_t y) {
    return terrain->mapMgr.heightMap.Height(x, y);
}

// Texture coordinate i of 33, inset by half a texel of a 1024-texel image.
float Inset(uint32_t i) {
    // Column 0 maps to 1/2048, column 16 to 0.5 and column 32 to 2047/2048.
    constexpr float t0 = 1.0f / 2048.0f, t32 = 1.0f - 1.0f / 2048.0f;
    return t0 + (float(i) / 32.0f) * (t32 - t0);
}

// The task stays at the head of the queue; both phases fetch it this way, and the second one
// removes it.
CTrnChunk* HeadChunk(CTerrain* terrain, ITerrain::BuildTask** task) {
    *task = reinterpret_cast<ITerrain::BuildTask*>(TrnTaskHead(&terrain->taskMgr, TASK_BUILD));
    ASSERTMSG(*task, "task");
    CTrnChunk* chunk = TrnChunkFind(terrain, (*task)->coord);
    ASSERTMSG(chunk, "chunk");
    return chunk;
}

// The field is addressed as bytes, two for each box, so the number is copied in rather than stored
// through a cast pointer. TrnChunkPeak reads it back the same way.
void SetPeak(CTrnChunk* chunk, uint32_t box, uint32_t vertex) {
    uint16_t v = uint16_t(vertex);
    std::memcpy(chunk->m_peakField + 2 * box, &v, 2);
}

// vertex is a number in the order of TrnVertexOrder, not row by row; the table gives its column
// and row within the chunk.
float VertexZ(const CTerrain* terrain, Coord2u chunk, uint32_t vertex) {
    Coord2u p = TrnVertexOrder[vertex];
    return Height(terrain, CHUNK_SIZE * chunk.x + p.x, CHUNK_SIZE * chunk.y + p.y);
}

void Close(HandleRec** handle) {
    HandleCloseSafe(*handle);
    *handle = nullptr;
}

// True when the part marked by flag has the same detail kind as the live model. Such a part can be
// swapped into the model, while a differing one calls for a new model.
bool SameKind(const CTrnChunk* chunk, uint32_t flag) {
    return chunk->FlagTest(CHUNK_FLAG_MODEL_HI) == chunk->FlagTest(flag);
}

// The vertices already hold absolute map positions, so the model must not move them again. The
// push and pop leave the caller's world transform as it was.
void SetIdentityWorld(HandleRec* model) {
    GrTransPush(GR_TRANSFORM_WORLD);
    GrTransIdentity(GR_TRANSFORM_WORLD);
    GrModelSetWorldTransform(model, 0);
    GrTransPop(GR_TRANSFORM_WORLD, 1);
}

// ---- The grid display ----

struct GridLine {
    // Counted in vertices of the whole map, not of the chunk. The line runs CHUNK_SIZE steps from
    // here.
    Coord2u start;
    bool alongX;
};

// One trough per tile step along the line: rims 50 units above the ground, 24 units apart.
HandleRec* GridGeoset(const CTerrain* terrain, const GridLine* lines, uint32_t count) {
    // Corners 0 and 3 form the first rim, 1 and 2 the second, 4 and 5 the ground line. The first
    // two triangles fill the second side, the last two the first side.
    constexpr uint16_t kTris[12] = {4, 2, 1, 4, 5, 2, 4, 3, 5, 4, 0, 3};
    // Room for two lines, the most that a caller passes: six vertices and twelve indices for each
    // step.
    TArray<Coord3f> vertices{6 * CHUNK_SIZE * 2};
    TArray<uint16_t> indices{12 * CHUNK_SIZE * 2};
    for (uint32_t l = 0; l < count; ++l) {
        const GridLine& line = lines[l];
        // First side +y and second −y along x; first −x and second +x along y.
        Coord2f side = line.alongX ? Coord2f{0.0f, GRID_HALF_WIDTH} : Coord2f{-GRID_HALF_WIDTH, 0.0f};
        for (uint32_t s = 0; s < CHUNK_SIZE; ++s) {
            Coord2u p = line.alongX ? Coord2u{line.start.x + s, line.start.y} : Coord2u{line.start.x, line.start.y + s};
            Coord2u q = line.alongX ? Coord2u{p.x + 1, p.y} : Coord2u{p.x, p.y + 1};
            // Rows count downward from the top edge rect[3], so y falls as p.y grows.
            float px = terrain->rect[0] + XY_DIST * float(p.x), py = terrain->rect[3] - XY_DIST * float(p.y);
            float qx = terrain->rect[0] + XY_DIST * float(q.x), qy = terrain->rect[3] - XY_DIST * float(q.y);
            float hp = Height(terrain, p.x, p.y), hq = Height(terrain, q.x, q.y);
            uint16_t base = uint16_t(vertices.Count());
            vertices.Append({px + side.x, py + side.y, hp - GRID_RIM});
            vertices.Append({px - side.x, py - side.y, hp - GRID_RIM});
            vertices.Append({qx - side.x, qy - side.y, hq - GRID_RIM});
            vertices.Append({qx + side.x, qy + side.y, hq - GRID_RIM});
            vertices.Append({px, py, hp});
            vertices.Append({qx, qy, hq});
            for (uint16_t k : kTris)
                indices.Append(uint16_t(base + k));
        }
    }
    return GrGeosetCreate(vertices.Count(), GR_FVF_POSITION, vertices.Ptr(), indices.Count(), indices.Ptr(), 0);
}

HandleRec* GridMaterial(uint32_t colour) {
    HandleRec* texture = GrTextureCreateSolid(colour);
    const uint32_t op = GRID_TEX_OP;
    HandleRec* material = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, GRID_MATERIAL_FLAGS, 0);
    // Drops the local reference to the texture; the material goes to the caller, who has to close
    // it.
    HandleClose(texture);
    return material;
}

}  // namespace

// ---- Vertices ----

Coord3f TrnVertexNormal(const CTerrain* terrain, uint32_t x, uint32_t y) {
    // Neighbours are clamped to the grid: at x = 0 the left one is the vertex itself, at x =
    // dims.x the right one is.
    uint32_t left = x ? x - 1 : x, right = x < terrain->dims.x ? x + 1 : x;
    uint32_t up = y ? y - 1 : y, down = y < terrain->dims.y ? y + 1 : y;
    // Inside the map the difference spans two steps but is divided by one, which gives twice the
    // slope; the z of -2 matches that. A rise of XY_DIST over both steps gives 1 against -2, a
    // slope of one half. The result is not normalised.
    return {(Height(terrain, right, y) - Height(terrain, left, y)) / XY_DIST,
            (Height(terrain, x, up) - Height(terrain, x, down)) / XY_DIST, -2.0f};
}

void TrnBuildVertices(CTerrain* terrain, Coord2u coord) {
    CTrnUpdate& u = terrain->update;
    // The test compares coordinates alone. After a change of heights the cached coordinate must be
    // made not to match, or the old vertices are used again.
    if (u.cachedChunk[0] == int32_t(coord.x) && u.cachedChunk[1] == int32_t(coord.y))
        return;
    const CTrnChunk* chunk = TrnChunkFind(terrain, coord);
    ASSERTMSG(chunk, "chunk");
    for (uint32_t row = 0; row < GRID; ++row)
        for (uint32_t col = 0; col < GRID; ++col) {
            uint32_t x = CHUNK_SIZE * coord.x + col, y = CHUNK_SIZE * coord.y + row;
            Coord3f n = TrnVertexNormal(terrain, x, y);
            // Vertices are stored in table order rather than by rows, so that their places agree
            // with the vertex numbers used for the peaks.
            u.sharedVertices[TrnVertexIndex[col + GRID * row]] = {chunk->origin.x + XY_DIST * float(col),
                                                                  chunk->origin.y - XY_DIST * float(row),
                                                                  Height(terrain, x, y),
                                                                  n.x,
                                                                  n.y,
                                                                  n.z,
                                                                  Inset(col),
                                                                  Inset(row)};
        }
    u.cachedChunk[0] = int32_t(coord.x);
    u.cachedChunk[1] = int32_t(coord.y);
}

void TrnBuildHiVertices(CTerrain* terrain, Coord2u coord) {
    CTrnUpdate& u = terrain->update;
    const CTrnChunk* chunk = TrnChunkFind(terrain, coord);
    ASSERTMSG(chunk, "chunk");
    // Frees a buffer left by an earlier build that never reached its geoset; normally
    // TrnBuildChunkGeoset has already released it and this is null.
    delete[] u.hiVertices;
    u.hiVertices = new CTrnHiVertex[TRN_HI_VERTICES];
    // Computed once for all 33 × 33 vertices, since up to four cells share a vertex and each cell
    // writes its own copy.
    Coord3f normals[GRID * GRID];
    uint32_t x0 = CHUNK_SIZE * coord.x, y0 = CHUNK_SIZE * coord.y;
    for (uint32_t row = 0; row < GRID; ++row)
        for (uint32_t col = 0; col < GRID; ++col)
            normals[col + GRID * row] = TrnVertexNormal(terrain, x0 + col, y0 + row);
    CTrnTex* tex = &terrain->tex;
    // Both calls come before the cell loop, which reads tex->cornerOrder and blends through tex.
    TrnTexSortCorners(tex, terrain, coord);
    TrnTexReseed(tex, coord);
    CTrnHiVertex* out = u.hiVertices;
    for (uint32_t row = 0; row < CHUNK_SIZE; ++row)
        for (uint32_t col = 0; col < CHUNK_SIZE; ++col, out += 4) {
            // Upper left, upper right, lower left, lower right. Vertices are not shared between
            // cells, because blending works on the four of one cell; the loop thus writes 4 · 32 ·
            // 32 = 4096 of them.
            const uint32_t corners[4][2] = {{col, row}, {col + 1, row}, {col, row + 1}, {col + 1, row + 1}};
            for (uint32_t k = 0; k < 4; ++k) {
                uint32_t c = corners[k][0], r = corners[k][1];
                out[k].position = {chunk->origin.x + XY_DIST * float(c), chunk->origin.y - XY_DIST * float(r),
                                   Height(terrain, x0 + c, y0 + r)};
                out[k].normal = normals[c + GRID * r];
                out[k].u = float(c) / 32.0f;
                out[k].v = float(r) / 32.0f;
            }
            uint8_t tiles[4];
            TrnTileCornerTiles(terrain, x0 + col, y0 + row, tiles);
            TrnTexBlendHiCell(tex, terrain, tiles, tex->cornerOrder[CHUNK_SIZE * row + col],
                              TrnTileVariant(terrain, x0 + col, y0 + row), out);
        }
}

// Finds the chunk's height limits and, for each split box, the number of its highest vertex, which
// is the one with the smallest z. The smallest boxes are searched vertex by vertex; larger ones
// take the best of their four children.
void TrnComputePeaks(CTerrain* terrain, Coord2u coord) {
    CTrnChunk* chunk = TrnChunkFind(terrain, coord);
    ASSERTMSG(chunk, "chunk");
    float maxZ = VertexZ(terrain, coord, 0), minZ = maxZ;
    for (uint32_t v = 0; v < TRN_VERTICES; ++v) {
        float z = VertexZ(terrain, coord, v);
        maxZ = std::max(maxZ, z);
        minZ = std::min(minZ, z);
    }
    chunk->maxZ = maxZ;
    chunk->minZ = minZ;
    for (uint32_t box = FIRST_BOX_OF_SIZE2; box < TRN_SPLIT_BOXES; ++box) {
        Coord2u pos = TrnBoxPos[box];
        uint32_t best = 0;
        float bestZ = 0.0f;
        for (uint32_t r = 0; r < 3; ++r)
            for (uint32_t c = 0; c < 3; ++c) {
                uint32_t v = TrnVertexIndex[pos.x + c + GRID * (pos.y + r)];
                float z = VertexZ(terrain, coord, v);
                // The first vertex is taken unconditionally to start the search; on equal heights
                // the earlier one stays.
                if ((r == 0 && c == 0) || z < bestZ)
                    best = v, bestZ = z;
            }
        SetPeak(chunk, box, best);
    }
    // The children of box b are 4b + 1 to 4b + 4, always higher numbers, so counting down finds
    // their peaks already set. Box 84 reads 337 to 340, and box 0 reads 1 to 4 at the end.
    for (uint32_t box = FIRST_BOX_OF_SIZE2; box-- > 0;) {
        uint32_t best = TrnChunkPeak(chunk, 4 * box + 1);
        float bestZ = VertexZ(terrain, coord, best);
        for (uint32_t k = 2; k <= 4; ++k) {
            uint32_t v = TrnChunkPeak(chunk, 4 * box + k);
            float z = VertexZ(terrain, coord, v);
            if (z < bestZ)
                best = v, bestZ = z;
        }
        SetPeak(chunk, box, best);
    }
}

// Returns a vertex number, not a height; VertexZ turns it into one.
uint32_t TrnChunkPeak(const CTrnChunk* chunk, uint32_t box) {
    uint16_t v;
    std::memcpy(&v, chunk->m_peakField + 2 * box, 2);
    return v;
}

// ---- Build phases ----

void TrnBuildChunkVertices(CTerrain* terrain) {
    ITerrain::BuildTask* task;
    // The task is not popped here: phase 1 marks it for TrnBuildChunkGeoset, which needs the
    // vertices left in terrain->update.
    CTrnChunk* chunk = HeadChunk(terrain, &task);
    Coord2u coord = task->coord;
    // Position, neighbours, corner heights and distance are set up on the first build alone; later
    // builds of the chunk renew just its vertices.
    if (!chunk->FlagTest(CHUNK_FLAG_BUILT)) {
        TrnChunkSetCoord(chunk, coord, terrain->rect);
        TrnLinkChunkNeighbours(terrain, coord);
        uint32_t x = CHUNK_SIZE * coord.x, y = CHUNK_SIZE * coord.y;
        TrnChunkSetCornerHeights(chunk, Height(terrain, x, y), Height(terrain, x + CHUNK_SIZE, y),
                                 Height(terrain, x, y + CHUNK_SIZE), Height(terrain, x + CHUNK_SIZE, y + CHUNK_SIZE));
        TrnChunkUpdateDistance(chunk, terrain, terrain->update.camera);
        chunk->flags |= CHUNK_FLAG_BUILT;
    }
    if (chunk->FlagTest(CHUNK_FLAG_HI_DETAIL))
        TrnBuildHiVertices(terrain, coord);
    else
        TrnBuildVertices(terrain, coord);
    chunk->flags &= ~CHUNK_FLAG_BUILD_QUEUED;
    chunk->flags |= CHUNK_FLAG_VERTICES_READY;
    task->phase = 1;
}

void TrnBuildChunkGeoset(CTerrain* terrain) {
    ITerrain::BuildTask* task;
    CTrnChunk* chunk = HeadChunk(terrain, &task);
    Coord2u coord = task->coord;
    CTrnUpdate& u = terrain->update;
    // Errors and peaks are derived from the heights, so they are renewed before the chunk is
    // marked for retriangulation below.
    if (chunk->FlagTest(CHUNK_FLAG_HEIGHTS_CHANGED)) {
        TrnChunkComputeErrors(terrain, coord);
        TrnComputePeaks(terrain, coord);
        chunk->flags &= ~CHUNK_FLAG_HEIGHTS_CHANGED;
    }
    HandleRec* geoset;
    // The first phase chose its buffer by this same flag, so the flag must not change between the
    // phases. Otherwise the high-detail buffer is missing or the shared one holds other vertices.
    if (chunk->FlagTest(CHUNK_FLAG_HI_DETAIL)) {
        ASSERTMSG(u.hiVertices, "vertex");
        uint16_t indices[TRN_HI_INDICES];
        TrnChunkFillQuadIndices(indices);
        geoset = GrGeosetCreate(TRN_HI_VERTICES, TRN_FVF_HI, u.hiVertices, TRN_HI_INDICES, indices, 0);
        delete[] u.hiVertices;
        u.hiVertices = nullptr;
    } else {
        // Created without indices: the triangle list arrives later through m_indexBuffer, and
        // TrnInstallChunk attaches it.
        geoset = GrGeosetCreate(TRN_VERTICES, TRN_FVF, u.sharedVertices, 0, nullptr, 0);
    }
    TrnChunkSetGeoset(chunk, geoset);
    HandleClose(geoset);
    chunk->flags &= ~CHUNK_FLAG_VERTICES_READY;
    chunk->flags |= CHUNK_FLAG_RETRIANGULATE;
    // The awaiting flag keeps a chunk from entering the list twice; TrnInstallChunk clears it.
    if (chunk->FlagTest(CHUNK_FLAG_BUILT) && !chunk->FlagTest(CHUNK_FLAG_AWAITING_INSTALL)) {
        chunk->flags |= CHUNK_FLAG_AWAITING_INSTALL;
        u.installList.Append(coord);
    }
    // Comes last because task points into the queue; coord was copied for that reason and must be
    // used for anything after this.
    TrnTaskPop(&terrain->taskMgr, TASK_BUILD);
}

// ---- Installation ----

void TrnInstallChunk(CTerrain* terrain, CTrnChunk* chunk) {
    bool newModel = false;
    if (chunk->pendingGeoset) {
        // The grid follows the old heights, so it is dropped here and TrnUpdateChunkGridModel
        // makes a new one when needed.
        Close(&chunk->debugModel);
        // With a matching kind the pending geoset replaces the old one inside the live model, and
        // ownership moves with the pointer.
        if (chunk->model && SameKind(chunk, CHUNK_FLAG_GEOSET_HI)) {
            Close(&chunk->geoset);
            chunk->geoset = chunk->pendingGeoset;
            chunk->pendingGeoset = nullptr;
            GrModelSetSubmodelGeometry(chunk->model, 0, chunk->geoset);
        } else {
            newModel = true;
        }
    }
    if (chunk->pendingMaterial) {
        if (chunk->model && SameKind(chunk, CHUNK_FLAG_MATERIAL_HI)) {
            Close(&chunk->material);
            chunk->material = chunk->pendingMaterial;
            chunk->pendingMaterial = nullptr;
            GrModelSetSubmodelMaterial(chunk->model, 0, chunk->material);
        } else {
            newModel = true;
        }
    }
    // A new model needs both parts, and of one kind. If a high-detail geoset arrives before its
    // material, it stays pending and the old model continues to be drawn until a later
    // installation finds the pair.
    if (newModel && chunk->pendingGeoset && chunk->pendingMaterial &&
        chunk->FlagTest(CHUNK_FLAG_GEOSET_HI) == chunk->FlagTest(CHUNK_FLAG_MATERIAL_HI)) {
        Close(&chunk->geoset);
        Close(&chunk->material);
        Close(&chunk->model);
        chunk->geoset = chunk->pendingGeoset;
        chunk->material = chunk->pendingMaterial;
        chunk->pendingGeoset = chunk->pendingMaterial = nullptr;
        chunk->model = GrModelCreate(1, &chunk->geoset, &chunk->material, nullptr, nullptr);
        SetIdentityWorld(chunk->model);
        GrModelSetLayer(chunk->model, TRN_MODEL_LAYER);
        // Records the kind of the live model, against which SameKind compares the next pending
        // parts.
        if (chunk->FlagTest(CHUNK_FLAG_GEOSET_HI))
            chunk->flags |= CHUNK_FLAG_MODEL_HI;
        else
            chunk->flags &= ~CHUNK_FLAG_MODEL_HI;
    }
    CTrnIndexBuffer& ib = chunk->m_indexBuffer;
    if (ib.indices) {
        // High-detail geosets carry their own quad indices, so a list made for the shared vertex
        // order does not fit them and is discarded.
        if (chunk->FlagTest(CHUNK_FLAG_HI_DETAIL) || chunk->FlagTest(CHUNK_FLAG_MODEL_HI)) {
            delete[] ib.indices;
            ib = {};
        } else if (chunk->geoset) {
            GrGeosetSetIndices(chunk->geoset, ib.count, ib.indices, ib.vertexCount, 0);
            chunk->triangleCount = ib.count / 3;
            delete[] ib.indices;
            ib = {};
        }
        // Without a current geoset the list waits for the installation that brings one.
    }
    // Cleared even if a part is still pending, so that the next build can put the chunk on the
    // install list again.
    chunk->flags &= ~(CHUNK_FLAG_UPGRADE_PENDING | CHUNK_FLAG_AWAITING_INSTALL);
    // Maps the chunk's 0 to 1 coordinates onto its share of an image that spans the whole map. For
    // chunk 2 of 8 the scale is 0.125 and the offset (2 - 1/64) / 8, about 0.248; 1/64 of a chunk
    // is half a tile.
    if (chunk->model && terrain->tex.m_displayMode == 1) {
        float w = float(terrain->chunkDims.x), h = float(terrain->chunkDims.y);
        const float offset[3] = {(float(chunk->coord.x) - 1.0f / 64.0f) / w, (float(chunk->coord.y) - 1.0f / 64.0f) / h,
                                 0.0f};
        const float scale[3] = {1.0f / w, 1.0f / h, 0.0f};
        GrTransPush(GR_TRANSFORM_TEXTURE);
        GrTransIdentity(GR_TRANSFORM_TEXTURE);
        GrTransTranslate(GR_TRANSFORM_TEXTURE, offset);
        GrTransScale(GR_TRANSFORM_TEXTURE, scale);
        GrModelSetTextureTransform(chunk->model, 0);
        GrTransPop(GR_TRANSFORM_TEXTURE, 1);
    }
}

// ---- Render list ----

void TrnQueueModels(CTerrain* terrain, uint32_t view, MapModelList* models) {
    TrnCheckClient(terrain);
    ASSERTMSG(models, "models");
    // The rectangle is half open: its right and lower limits are not visited, and equal limits
    // leave nothing to draw.
    const uint32_t* rect = terrain->update.activeRect;
    ASSERTMSG(rect[2] >= rect[0] && rect[3] >= rect[1], "MathRectIsValid(rect)");
    uint32_t chunks = (rect[2] - rect[0]) * (rect[3] - rect[1]);
    if (!chunks)
        return;
    // Two entries per chunk are the most the loop can append: the terrain model and the grid
    // model.
    models->Grow(models->Count() + 2 * chunks, models->Count());
    const uint32_t* end = nullptr;
    const uint32_t* bits = MapGetVisBits(view, VIS_LEVEL, &end);
    int64_t cx0 = terrain->update.cameraChunk[0], cy0 = terrain->update.cameraChunk[1];
    for (uint32_t y = rect[1]; y < rect[3]; ++y) {
        // Signed 64-bit arithmetic keeps chunks left of or above the camera from wrapping. With
        // the camera in chunk (20, 7), chunk (23, 5) is tested at row 10, bit 15.
        int64_t row = int64_t(y) - cy0 + VIS_CENTRE;
        if (row < 0 || bits + row >= end)
            continue;
        for (uint32_t x = rect[0]; x < rect[2]; ++x) {
            int64_t bit = int64_t(x) - cx0 + VIS_CENTRE;
            // A row has 32 bits, so chunks from 12 before to 19 after the camera's column can be
            // seen; others are skipped.
            if (bit < 0 || bit > 31 || !((bits[row] >> bit) & 1))
                continue;
            CTrnChunk* chunk = TrnChunkFind(terrain, {x, y});
            if (!chunk || !chunk->FlagTest(CHUNK_FLAG_BUILT))
                continue;
            // Must precede the test of debugModel, as it may create or close that model. It relies
            // on chunk->coord, which is why unbuilt chunks are skipped first.
            TrnUpdateChunkGridModel(chunk, terrain);
            if (chunk->model)
                models->Append(chunk->model);
            if (chunk->debugModel)
                models->Append(chunk->debugModel);
        }
    }
}

void TrnUpdateChunkGridModel(CTrnChunk* chunk, const CTerrain* terrain) {
    // Switching the grid off takes effect as each visible chunk is next queued, and its model is
    // closed then.
    if (!terrain->showChunkGrid) {
        Close(&chunk->debugModel);
        return;
    }
    if (chunk->debugModel)
        return;
    uint32_t cx = chunk->coord.x, cy = chunk->coord.y;
    uint32_t w = terrain->chunkDims.x, h = terrain->chunkDims.y;
    uint32_t x0 = CHUNK_SIZE * cx, y0 = CHUNK_SIZE * cy;
    HandleRec* geosets[3];
    HandleRec* materials[3];
    uint32_t count = 0;
    // The upper and left edges suffice, since the right and lower ones are the left and upper
    // edges of the neighbours.
    const GridLine edge[2] = {{{x0, y0}, true}, {{x0, y0}, false}};
    geosets[count] = GridGeoset(terrain, edge, 2);
    materials[count++] = GridMaterial(TRN_GRID_EDGE_COLOR);
    // Adds a line through the middle of chunks in the second column from either side, leaving out
    // the outermost rows. With 8 × 8 chunks these are columns 1 and 6, rows 1 to 6. The next test
    // does the same for rows, so chunk (1, 1) gets both and fills all three slots.
    if ((cx == 1 || cx + 2 == w) && cy >= 1 && cy + 2 <= h) {
        const GridLine column = {{x0 + CHUNK_SIZE / 2, y0}, false};
        geosets[count] = GridGeoset(terrain, &column, 1);
        materials[count++] = GridMaterial(TRN_GRID_MIDDLE_COLOR);
    }
    if ((cy == 1 || cy + 2 == h) && cx >= 1 && cx + 2 <= w) {
        const GridLine row = {{x0, y0 + CHUNK_SIZE / 2}, true};
        geosets[count] = GridGeoset(terrain, &row, 1);
        materials[count++] = GridMaterial(TRN_GRID_MIDDLE_COLOR);
    }
    chunk->debugModel = GrModelCreate(count, geosets, materials, nullptr, nullptr);
    SetIdentityWorld(chunk->debugModel);
    // Releases the local references once the model has been made from them; the chunk keeps the
    // model alone.
    for (uint32_t i = 0; i < count; ++i) {
        HandleClose(geosets[i]);
        HandleClose(materials[i]);
    }
}
