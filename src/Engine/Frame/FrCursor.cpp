#include "Engine/Frame/FrCursor.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrModel.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTexFile.h"
#include "Engine/Gr/GrTexMod.h"
#include "Engine/Gr/Img/ImgFmt.h"

#include <array>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Cursor images stay modifiable (standard cursors change in place) and are cursor-capable.
constexpr uint32_t CURSOR_TEXTURE_FLAGS = 0x44;
constexpr uint32_t ADAPTER_HARDWARE_CURSOR = 0x40;
// The software cursor's material: the art's texture as is, drawn after everything else.
constexpr uint32_t SOFTWARE_TEXTURE_OP = 7;
constexpr uint32_t SOFTWARE_MATERIAL_FLAGS = 0x20003e0;
constexpr uint32_t SOFTWARE_SORT_ORDER = 11;

// The built-in arrow: B black, W white, anything else transparent.
constexpr const char* ARROW_ROWS[] = {
    "B",          "BB",          "BWB",          "BWWB",        "BWWWB",       "BWWWWB",     "BWWWWWB",
    "BWWWWWWB",   "BWWWWWWWB",   "BWWWWWWWWB",   "BWWWWWWWWWB", "BWWWWWWBBBBB", "BWWWBWWB",   "BWWBBWWB",
    "BWB--BWWB",  "BB---BWWB",   "B-----BWWB",   "------BWWB",  "-------BWWB", "-------BWWB", "--------BB",
};
constexpr uint32_t ARROW_ROW_COUNT = sizeof(ARROW_ROWS) / sizeof(ARROW_ROWS[0]);

constexpr uint32_t ArrowIndex(uint32_t x, uint32_t y) {
    if (y >= ARROW_ROW_COUNT)
        return 3;
    const char* row = ARROW_ROWS[y];
    for (uint32_t i = 0; i < x; ++i)
        if (!row[i])
            return 3;
    return row[x] == 'B' ? 0 : row[x] == 'W' ? 1 : 3;
}

// DXT1 blocks with colours black and white; in that order the fourth index is transparent.
constexpr std::array<uint8_t, 512> MakeArrow() {
    std::array<uint8_t, 512> bytes{};
    for (uint32_t by = 0; by < 8; ++by)
        for (uint32_t bx = 0; bx < 8; ++bx) {
            uint32_t at = (by * 8 + bx) * 8;
            bytes[at + 2] = 0xFF;
            bytes[at + 3] = 0xFF;
            for (uint32_t row = 0; row < 4; ++row) {
                uint8_t bits = 0;
                for (uint32_t col = 0; col < 4; ++col)
                    bits |= static_cast<uint8_t>(ArrowIndex(bx * 4 + col, by * 4 + row) << (2 * col));
                bytes[at + 4 + row] = bits;
            }
        }
    return bytes;
}
constexpr std::array<uint8_t, 512> ARROW = MakeArrow();
static_assert(ARROW[4] == 0xFC && ARROW[5] == 0xF0, "arrow tip: black, then two black pixels");

struct CursorArt {
    Coord2u hotSpot{};
    std::u16string file;  // the file its image was last taken from by name, empty otherwise
    HGrMaterial material = nullptr;  // for the software cursor, made on first use
    HGrTexture texture = nullptr;
    bool changed = false;
    bool standardArrow = false;
};

CursorArt s_sysArt[FRAME_CURSORS];
CursorArt* s_active;
Frame* s_owner;
uint32_t s_index;  // standard cursor used without an owner
int32_t s_showCount;
uint32_t s_cursorCount;  // live frames
bool s_software;
Coord2f s_mouse;
Coord2f s_dragOffset;
HGrDevice s_device;
uint32_t s_adapter;
std::unordered_map<Frame*, CursorArt> s_frameArt;
struct CacheEntry {
    std::u16string name;
    HGrTexture texture;
};
std::vector<CacheEntry> s_cache;
// The software cursor: a 32-pixel quad whose world slot puts the hot-spot texel's centre on
// the origin and whose view moves the origin to the mouse point.
HGrModel s_model;
bool s_placeLater;  // placed at the next draw (no root yet)

void FreeArt(CursorArt* art) {
    HandleCloseSafe(art->material);
    HandleCloseSafe(art->texture);
    *art = CursorArt{};
}

HGrTexture CachedTexture(const char16_t* filename) {
    for (const CacheEntry& entry : s_cache)
        if (!StrCmpI(entry.name.c_str(), filename, 0xFFFFFFFF))
            return entry.texture;
    HGrTexture texture = GrTextureCreateFromFile(filename, CURSOR_TEXTURE_FLAGS);
    s_cache.push_back({filename, texture});
    return texture;
}

// The art's image becomes source's: copied in place when it has a texture of its own.
void SetImage(CursorArt* art, HGrTexture source) {
    static const uint32_t origin[2] = {0, 0};
    if (art->texture)
        GrTextureBltWhole(art->texture, origin, source, 0);
    else
        art->texture = GrTextureClone(source);
}

void CopyArt(CursorArt* dst, const CursorArt& src) {
    SetImage(dst, src.texture);
    dst->file.clear();
    dst->hotSpot = src.hotSpot;
    dst->changed = true;
}

// The art's material and hot spot go to the software model.
// The art's material for the software cursor, made on first use.
HGrMaterial SoftwareMaterial(CursorArt* art) {
    if (!art->material) {
        const uint32_t op = SOFTWARE_TEXTURE_OP, layerFlags = 0;
        art->material = GrMaterialCreate(1, &art->texture, &op, &layerFlags, nullptr, nullptr, SOFTWARE_MATERIAL_FLAGS,
                                         SOFTWARE_SORT_ORDER);
    }
    return art->material;
}

void ApplyToModel(CursorArt* art) {
    GrModelSetSubmodelMaterial(s_model, 0, SoftwareMaterial(art));
    float pixel = FrameGetPixelSize();
    const float offset[3] = {-(static_cast<float>(art->hotSpot.x) + 0.5f) * pixel,
                             -(31.5f - static_cast<float>(art->hotSpot.y)) * pixel, 0};
    GrTransIdentity(GR_TRANSFORM_WORLD);
    GrTransTranslate(GR_TRANSFORM_WORLD, offset);
    GrModelSetWorldTransform(s_model, 0);
    GrTransIdentity(GR_TRANSFORM_WORLD);
    art->changed = false;
}

// The screen's transforms with the origin moved to the mouse point.
void PlaceModel() {
    Frame* root = FrRelationGetRoot();
    if (!root) {
        s_placeLater = true;
        return;
    }
    FrRectSetOuterClipTransform(root);
    Coord2f screen = FrameGetScreenSize();
    const float at[3] = {s_mouse.x * screen.x, s_mouse.y * screen.y, 0};
    GrTransTranslate(GR_TRANSFORM_VIEW, at);
    GrModelCaptureFrustum(s_model);
    s_placeLater = false;
}

// The quad is 32 pixels: it is made again when the pixel size changes.
void MakeModel() {
    HandleCloseSafe(s_model);
    s_model = nullptr;
    float side = static_cast<float>(FRAME_CURSOR_SIDE) * FrameGetPixelSize();
    CursorArt* art = s_active ? s_active : &s_sysArt[0];
    s_model = FrModelCreateQuad(FrameRect{0, 0, side, side}, Coord2f{0, 0}, Coord2f{1, 1}, SoftwareMaterial(art));
    if (s_active)
        ApplyToModel(s_active);
    PlaceModel();
}

void Activate(CursorArt* art) {
    if (art == s_active)
        return;
    s_active = art;
    if (s_model)
        ApplyToModel(art);
    else
        art->changed = true;
    // The gamepad cursor shows the same image; none for the standard arrow.
    FrGamepadSetCursorImage(art->standardArrow ? nullptr : art->texture);
}

CursorArt* PrivateArt(Frame* frame) {
    auto it = s_frameArt.find(frame);
    return it == s_frameArt.end() ? nullptr : &it->second;
}

// The frame's own art, copied from standard cursor 0 when it had none; had tells which.
CursorArt* MakePrivateArt(Frame* frame, bool* had) {
    *had = PrivateArt(frame) != nullptr;
    CursorArt* art = &s_frameArt[frame];
    if (!*had) {
        CopyArt(art, s_sysArt[0]);
        art->standardArrow = s_sysArt[0].standardArrow;
    }
    return art;
}

// A setter changed the frame's art: it shows when the frame owns the cursor.
void ShowIfOwner(Frame* frame, CursorArt* art, bool had) {
    if (frame != s_owner)
        return;
    if (!had)
        Activate(art);
    else
        art->changed = true;
}

void Startup() {
    void* levels[1] = {const_cast<uint8_t*>(ARROW.data())};
    HGrTexture arrow = GrTextureCreate(levels, GR_FORMAT_DXT1, {FRAME_CURSOR_SIDE, FRAME_CURSOR_SIDE}, 1,
                                       CURSOR_TEXTURE_FLAGS);
    for (CursorArt& art : s_sysArt) {
        SetImage(&art, arrow);
        art.hotSpot = {0, 0};
        art.changed = true;
        art.standardArrow = true;
    }
    HandleClose(arrow);
    s_software = false;
    s_active = nullptr;
    if (s_device) {
        uint32_t caps = 0, value = 0;
        GrDeviceQueryAdapter(GrDeviceGetInterface(s_device), s_adapter, 0, nullptr, &caps, &value);
        s_software = !(caps & ADAPTER_HARDWARE_CURSOR);
        if (s_software)
            MakeModel();
    }
    Activate(&s_sysArt[s_index]);
    s_owner = nullptr;
}

void Shutdown() {
    s_active = nullptr;
    HandleCloseSafe(s_model);
    s_model = nullptr;
    s_placeLater = false;
    for (CursorArt& art : s_sysArt)
        FreeArt(&art);
    for (CacheEntry& entry : s_cache)
        HandleClose(entry.texture);
    s_cache.clear();
    s_software = false;
    // A frame system started again begins as the first did: shown, with the arrow. Hides
    // left over (a played-back run's) must not hide the next one's cursor for good.
    s_showCount = 0;
    s_index = 0;
}

}  // namespace

void FrCursorSetDevice(HGrDevice device, uint32_t adapter) {
    s_device = device;
    s_adapter = adapter;
}

void FrCursorFrameCreated() {
    if (!s_cursorCount++)
        Startup();
}

void FrCursorFrameDestroyed(Frame* frame) {
    ASSERTMSG(s_cursorCount, "s_cursorCount");
    --s_cursorCount;
    if (frame == s_owner) {
        Activate(&s_sysArt[s_index]);
        s_owner = nullptr;
    }
    if (CursorArt* art = PrivateArt(frame)) {
        FreeArt(art);
        s_frameArt.erase(frame);
    }
    if (!s_cursorCount)
        Shutdown();
}

void FrCursorSetOwner(Frame* frame) {
    s_owner = frame;
    if (!frame) {
        Activate(&s_sysArt[s_index]);
        return;
    }
    CursorArt* art = PrivateArt(frame);
    Activate(art ? art : &s_sysArt[0]);
}

void FrCursorSetNonclient(uint32_t cursor) {
    ASSERTMSG(cursor < FRAME_CURSORS, "cursor < arrsize(s_sysArt)");
    s_index = cursor;
    if (!s_owner)
        Activate(&s_sysArt[cursor]);
}

uint32_t FrCursorGetNonclient() {
    return s_index;
}

void FrCursorSetDragOffset(Coord2f offset) {
    s_dragOffset = offset;
}

void FrCursorMouseMove(Coord2f position) {
    s_mouse = position;
    if (s_model)
        PlaceModel();
    if (Frame* drag = FrDragGetFrame()) {
        Coord2f screen = FrameGetScreenSize();
        FrameMove(drag->msg.m_id, {position.x * screen.x - s_dragOffset.x, position.y * screen.y - s_dragOffset.y});
    }
}

void FrCursorUpdate() {
    if (s_software || s_showCount < 0 || !s_active || !s_active->changed || !s_device)
        return;
    ASSERTMSG(s_active->texture, "m_texture");
    const int32_t hotSpot[2] = {static_cast<int32_t>(s_active->hotSpot.x), static_cast<int32_t>(s_active->hotSpot.y)};
    GrDeviceSetCursor(s_device, s_active->texture, hotSpot);
    s_active->changed = false;
}

void FrCursorScreenChanged() {
    if (s_model)
        MakeModel();
}

void FrCursorDraw(HGrDevice device) {
    if (s_showCount < 0 || !s_model)
        return;
    // A setter changed the shown art's image or hot spot.
    if (s_active && s_active->changed)
        ApplyToModel(s_active);
    if (s_placeLater)
        PlaceModel();
    GrDeviceRenderModels(device, 1, &s_model, 1);
}

HGrModel FrCursorGetSoftwareModel() {
    return s_model;
}

bool FrCursorIsSoftware() {
    return s_software;
}

void FrameSetStandardCursorArt(uint32_t cursor, const char16_t* filename, Coord2u hotSpot) {
    ASSERTMSG(cursor < FRAME_CURSORS, "cursor < FRAME_CURSORS");
    ASSERTMSG(filename, "filename");
    CursorArt* art = &s_sysArt[cursor];
    SetImage(art, CachedTexture(filename));
    art->hotSpot = hotSpot;
    art->changed = true;
}

void FrameSetCursor(FrameId frameId, uint32_t cursor) {
    ASSERTMSG(cursor < FRAME_CURSORS, "cursor < arrsize(s_sysArt)");
    Frame* frame = FrameFromId(frameId);
    bool had = PrivateArt(frame) != nullptr;
    CursorArt* art = &s_frameArt[frame];
    CopyArt(art, s_sysArt[cursor]);
    art->standardArrow = cursor == 0;
    ShowIfOwner(frame, art, had);
}

void FrameSetCursorFile(FrameId frameId, const char16_t* filename) {
    ASSERTMSG(filename, "filename");
    Frame* frame = FrameFromId(frameId);
    bool had;
    CursorArt* art = MakePrivateArt(frame, &had);
    SetImage(art, CachedTexture(filename));
    art->file = filename;
    art->changed = true;
    ShowIfOwner(frame, art, had);
    if (had && frame == s_owner)
        FrGamepadSetCursorImage(art->texture);
}

void FrameSetCursorTexture(FrameId frameId, HGrTexture texture) {
    ASSERTMSG(texture, "texture");
    Frame* frame = FrameFromId(frameId);
    bool had;
    CursorArt* art = MakePrivateArt(frame, &had);
    SetImage(art, texture);
    art->file.clear();
    art->changed = true;
    ShowIfOwner(frame, art, had);
    if (had && frame == s_owner)
        FrGamepadSetCursorImage(art->texture);
}

void FrameSetCursorArt(FrameId frameId, const char16_t* filename, Coord2u hotSpot) {
    ASSERTMSG(filename, "filename");
    Frame* frame = FrameFromId(frameId);
    CursorArt* art = &s_frameArt[frame];
    SetImage(art, CachedTexture(filename));
    art->file = filename;
    art->hotSpot = hotSpot;
    art->changed = true;
    s_owner = frame;
    Activate(art);
}

std::u16string FrameGetCursorFile(FrameId frameId) {
    const CursorArt* art = PrivateArt(FrameFromId(frameId));
    return art ? art->file : std::u16string();
}

void FrameClearCursor(FrameId frameId) {
    Frame* frame = FrameFromId(frameId);
    CursorArt* art = PrivateArt(frame);
    if (frame == s_owner)
        Activate(&s_sysArt[0]);
    if (art) {
        FreeArt(art);
        s_frameArt.erase(frame);
    }
}

void FrameShowCursor(uint32_t show) {
    bool wasShown = s_showCount >= 0;
    s_showCount += show ? 1 : -1;
    bool shown = s_showCount >= 0;
    if (shown == wasShown || s_software)
        return;
    if (shown) {
        if (s_active)
            s_active->changed = true;
    } else if (s_device) {
        const int32_t none[2] = {0, 0};
        GrDeviceSetCursor(s_device, nullptr, none);
    }
    FrMsgBroadcast(FRAME_MSG_CURSOR_SHOWN, reinterpret_cast<void*>(uintptr_t{shown ? 1u : 0u}), nullptr);
}

bool FrameIsCursorShown() {
    return s_showCount >= 0;
}
