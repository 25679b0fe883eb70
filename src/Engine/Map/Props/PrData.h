// The props object and its records, shared by the props modules (object, chunk import and
// expansion, collision outlines, models, frames). Not for other callers: they use PrApi.h.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "Engine/Map/Props/PrApi.h"
#include "Engine/Services/Partition.h"

// Blit texture slots of a model.
inline constexpr uint32_t PR_BLIT_SLOTS = 6;

struct PrModelData {
    std::u16string name;
    float radius = 0.0f, upper = 0.0f, lower = 0.0f;
    uint32_t flags = 0;  // PR_MODEL_DATA_*
};
enum : uint32_t {
    PR_MODEL_DATA_BOUNDS = 0x1,
    PR_MODEL_DATA_NO_FADE = 0x2,
};

namespace IProps {
struct Prop {
    CPartitionLink link;  // the partition's tags
    uint16_t adjust = 0, painter = 0;
    uint32_t mainStamp = 0xFFFFFFFF, reflectStamp = 0xFFFFFFFF;
    uint32_t index = 0;
    Coord3f position{}, forward{}, up{};
    float scale = 1.0f;
    PrModelData* modelData = nullptr;
    HModel model = nullptr;
    uint32_t lastFrame = 0xFFFFFFFF;
    uint32_t lastRender = 0;
    uint32_t grIndex = 0, grCount = 0;
    uint32_t sequence = 0, sequenceFlags = 0;
    uint32_t flags = 0;
    float opacity = 1.0f, fadeDelay = 1.5f;
    uint32_t pointCount = 0, firstPoint = 0;
    uint32_t id = 0xFFFFFFFF;
    std::u16string texture;  // empty: none
};
}  // namespace IProps

struct PrAdjust {
    uint32_t key;
    float value[5];
};
struct PrPaint {
    uint32_t value;
    PrPainter painter;
};

struct CProps {
    std::unordered_map<uint32_t, uint32_t> ids;  // chunk id -> prop index
    std::unordered_map<std::u16string, PrModelData*> modelData;  // by upper-cased name
    std::vector<PrAdjust> adjusts{PrAdjust{}};
    std::vector<PrPaint> painters{PrPaint{}};
    std::vector<Coord2f> vertices;  // the props' own outline points
    Coord3f camera{}, view{}, unitView{0.0f, 1.0f, 0.0f};
    float distance = 0.0f;
    float viewDistance = 0.0f;
    uint32_t inCinematic = 0;
    uint32_t visMode = 6;
    std::vector<IProps::Prop*> globals;
    CPartition partition;
    std::vector<IProps::Prop*> props;
    TArray<HGrModel> grModels;
    std::vector<IProps::Prop*> reflectList;
    uint32_t renderStamp = 1;
    std::vector<IProps::Prop*> mainList;
    std::vector<PrPathVertex> collisionPoints;
    std::vector<uint16_t> planeTable;
    std::vector<Coord2f> portalPoints;
    HGrTexture boundTarget = nullptr;
};

// The table in use.
const PrModelOps& PrOps();
// A props object as PrCreate makes it, over the rectangle.
CProps* PrNew(const float rect[4]);
// The model data of a name, made (with zero bounds) on first use.
PrModelData* PrFindModelData(CProps* props, const char16_t* name);
// Checked prop of an index (fatal past the count).
IProps::Prop* PrGetProp(CProps* props, uint32_t index);

// The names of a names block (zero-terminated strings ended by an empty one; null: none).
std::vector<const char16_t*> PrNamesIndex(const char16_t* names);

// Models: creation and dressing, gadget appearance, debug display.
void PrCreatePropModel(CProps* props, IProps::Prop* prop);
void PrApplyAdjust(CProps* props, IProps::Prop* prop);
void PrApplyBlitCallback(CProps* props, IProps::Prop* prop);
void PrApplyVisMode(IProps::Prop* prop, uint32_t mode, uint32_t previous);
// Fading of a prop that hides the camera's target.
void PrUpdateOpacity(CProps* props, float elapsed, IProps::Prop* prop);

// Collision outlines of count Bloated records (each followed by its points): path vertices,
// plane table and portal ends (x, y, z); writes each record's radius. False on a cut-off
// record or a bad name index.
bool PrBuildCollision(uint32_t count, uint32_t bytes, uint8_t* records, const char16_t* names, MsProgress* progress,
                      std::vector<PrPathVertex>* vertices, std::vector<uint16_t>* planeTable,
                      std::vector<Coord3f>* portalEnds);
