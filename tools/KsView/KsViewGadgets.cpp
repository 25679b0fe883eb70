#include "KsViewGadgets.h"

#include <algorithm>
#include <cstring>

#include "AgentView/AvApi.h"
#include "AgentView/AvGadget.h"
#include "AgentView/AvItem.h"
#include "Base/Rtl/File.h"
#include "Engine/Model/MdlFile.h"
#include "Item/Cli/ItCliApi.h"
#include "Mission/Gadget/GdCliApi.h"
#include "ModelWriter/ModelWriterFile.h"
#include "KsViewInput.h"

namespace {

// Archive files of the script's chest and item (clear of the composite sample's).
constexpr uint32_t kChestFile = 0x6000;
constexpr uint32_t kChestTexture = 0x6001;
constexpr uint32_t kItemFile = 0x6100;
constexpr uint32_t kItemTexture = 0x6101;
constexpr uint32_t kMarkerTexture = 0x6200;
constexpr uint32_t kDropTexture = 0x6201;

// Model times are in 10 µs steps.
constexpr uint32_t kSecond = 100000;
constexpr float kChestHalf = 35.0f, kChestBody = 40.0f, kChestLid = 12.0f;

std::u16string IdName(uint32_t fileId) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileMakeIdPath(fileId, path);
    return path;
}

// A 16 × 16 texture of bands of two colours, period texels apart.
std::vector<uint8_t> Bands(uint32_t a, uint32_t b, uint32_t period) {
    std::vector<uint32_t> argb(16 * 16);
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            argb[y * 16 + x] = 0xFF000000u | ((y / period) % 2 ? a : b);
    return ModelWriterDds(16, 16, argb);
}

// One material drawing the model's one texture.
ModelWriterGeometry Textured(std::vector<ModelWriterGeoset> geosets) {
    ModelWriterGeometry geometry;
    ModelWriterLayer layer;
    layer.texFlags = 0x9;  // the texture, combined with the diffuse colour
    geometry.materials = {ModelWriterMaterial{0, 0, 0, 0, {layer}}};
    geometry.geosets = std::move(geosets);
    return geometry;
}

ModelWriterSkeleton Standing(float radius, float height, uint32_t nodes) {
    ModelWriterSkeleton skeleton;
    skeleton.cylinders = {{}};
    std::memcpy(&skeleton.cylinders[0][4], &radius, 4);
    std::memcpy(&skeleton.cylinders[0][8], &height, 4);
    skeleton.nodeTracks.resize(nodes);
    return skeleton;
}

std::vector<uint8_t> Model(const ModelWriterGeometry& geometry, const ModelWriterSkeleton& skeleton, uint32_t texture) {
    return CModelWriter().Geometry(geometry).Skeleton(skeleton).Names(MDL_CHUNK_TEXTURES, {IdName(texture)}).Bytes(2);
}

// A chest: a box with a lid hinged at its back (+y) edge. The open sequence (0.3 s) swings
// the lid up and back and releases at 0.1 s; the closed one holds it shut.
std::vector<uint8_t> Chest() {
    const ModelWriterGeometry geometry = Textured({ModelWriterBox(kChestHalf, 0.0f, -kChestBody, 0),
                                                   ModelWriterBox(kChestHalf + 0.5f, -kChestBody, -kChestBody - kChestLid, 1)});
    ModelWriterSkeleton skeleton = Standing(kChestHalf, kChestBody + kChestLid, 2);
    ModelWriterNodeTrack& lid = skeleton.nodeTracks[1];
    lid.pivot = {0.0f, kChestHalf + 0.5f, -kChestBody};
    const uint16_t shut = ModelWriterAngleWord(0.0f), open = ModelWriterAngleWord(-1.9f);
    lid.rotationTimes = {0, kSecond * 3 / 10, kSecond, kSecond * 11 / 10};
    lid.rotationWords = {{shut, shut, shut}, {open, shut, shut}, {shut, shut, shut}, {shut, shut, shut}};
    // In id order: open, then closed.
    skeleton.eventTimes = {kSecond / 10};
    skeleton.eventValues = {1};
    skeleton.sequences = {{AV_GADGET_SEQ_OPEN, 0, int32_t(kSecond * 3 / 10), 0, 1},
                          {AV_GADGET_SEQ_CLOSED, int32_t(kSecond), int32_t(kSecond * 11 / 10), 1, 1}};
    return Model(geometry, skeleton, kChestTexture);
}

// The item: a small blue box.
std::vector<uint8_t> Item() {
    ModelWriterSkeleton skeleton = Standing(9.0f, 14.0f, 1);
    skeleton.sequences = {{AV_ITEM_SEQ_GROUND, 0, int32_t(kSecond)}};
    return Model(Textured({ModelWriterBox(9.0f, 0.0f, -14.0f, 0)}), skeleton, kItemTexture);
}

// The drop: sequence 0 (0.4 s) carries its point from the chest's mouth, 85 units west and
// 50 north of where the item lands, in an arc down to the landing place. Its own box is a
// speck inside the item.
std::vector<uint8_t> Drop() {
    ModelWriterSkeleton skeleton = Standing(1.0f, 1.0f, 1);
    ModelWriterNodeTrack& carry = skeleton.nodeTracks[0];
    carry.flags = 1 << 8;
    skeleton.attachments = {{AV_ITEM_POINT_CARRY, {0.0f, 0.0f, 0.0f}}};
    carry.translationTimes = {0, kSecond * 2 / 10, kSecond * 4 / 10};
    carry.translations = {{-85.0f, 50.0f, -kChestBody - 4.0f}, {-35.0f, 20.0f, -kChestBody - 40.0f}, {0.0f, 0.0f, 0.0f}};
    skeleton.sequences = {{0, 0, int32_t(kSecond * 4 / 10)}};
    return Model(Textured({ModelWriterBox(0.5f, -1.0f, -2.0f, 0)}), skeleton, kDropTexture);
}

// The marker: a bright sparkle floating above the item.
std::vector<uint8_t> Marker() {
    ModelWriterSkeleton skeleton = Standing(4.0f, 40.0f, 1);
    skeleton.sequences = {{1, 0, int32_t(kSecond)}};
    return Model(Textured({ModelWriterBox(4.0f, -24.0f, -40.0f, 0)}), skeleton, kMarkerTexture);
}

// The camera a script chose.
bool s_camera = false;
float s_eye[3], s_target[3];

}  // namespace

std::vector<std::pair<uint32_t, std::vector<uint8_t>>> ViewGadgetFiles() {
    return {{kChestFile, Chest()},
            {kChestTexture, Bands(0x8A5A2A, 0x6A4020, 4)},
            {kItemFile, Item()},
            {kItemTexture, Bands(0x1830A0, 0x102070, 2)},
            {AV_ITEM_FILE_DROP, Drop()},
            {kDropTexture, Bands(0x1830A0, 0x1830A0, 1)},
            {AV_ITEM_FILE_MARKER, Marker()},
            {kMarkerTexture, Bands(0xFFFFFF, 0xFFFFA0, 2)}};
}

void ViewGadgetsConnect() {
    ItCliMsgRegister();
    GdCliMsgRegister();
}

bool ViewScriptCamera(float eye[3], float target[3]) {
    if (!s_camera)
        return false;
    std::copy(s_eye, s_eye + 3, eye);
    std::copy(s_target, s_target + 3, target);
    return true;
}

void ViewGadgetsDisconnect() {
    s_camera = false;
}

bool ViewScriptCall(const std::string& name, const std::vector<uint32_t>& words, std::string* error) {
    if (name == "carry" && words.size() == 2) {
        AvOnCarryEvent(words[0], words[1]);
        return true;
    }
    if (name == "camera" && words.size() == 6) {
        for (uint32_t i = 0; i < 6; ++i)
            std::memcpy(i < 3 ? &s_eye[i] : &s_target[i - 3], &words[i], 4);
        s_camera = true;
        return true;
    }
    return ViewInputCall(name, words, error);
}
