// The card carousel: a row of cards on a curved path in front of the carousel's own camera,
// scrolled with the mouse at the edges, the wheel and the keys, flipping into view one after
// another when they appear, growing when hovered or current. The owner adds cards with
// control messages and learns of hover and choice through notifications.
// Policies: path, positions and scrolling are 32-bit float maths, exposed below so that the
// owner's layouts and the tests compute the same values. Indices out of range are ignored
// by disable, enable and the visibility question, and fatal for the material and label.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Base/Rtl/RtlMath.h"
#include "Engine/Frame/FrApi.h"

// Create parameter.
struct UiCardSelectParams {
    float cardWidth, cardHeight;
    float pathNearZ, pathFarZ;
    float labelScale;
    uint32_t visibleCards;  // at least 2
};

enum : uint32_t {
    CARDSELECT_MSG_ADD_CARD = 84,           // data: UiCardSelectAdd
    CARDSELECT_MSG_CLEAR = 85,
    CARDSELECT_MSG_DISABLE_CARD = 86,       // data: the index
    CARDSELECT_MSG_ENABLE_CARD = 87,        // data: the index
    CARDSELECT_MSG_GET_CURRENT = 88,        // result word: current, -1 none
    CARDSELECT_MSG_IS_CARD_VISIBLE = 89,    // data: the index; result word 1 or 0
    CARDSELECT_MSG_FADE_IN = 90,
    CARDSELECT_MSG_SET_CURRENT = 91,        // data: the index (-1 none)
    CARDSELECT_MSG_SET_CARD_MATERIAL = 92,  // data: UiCardSelectMaterial
    CARDSELECT_MSG_SET_CARD_LABEL = 93,     // data: UiCardSelectLabel
};
enum : uint32_t {
    CARDSELECT_NOTIFY_HIGHLIGHT = 7,  // data: UiCardSelectNotify {hit, index}
    CARDSELECT_NOTIFY_CURRENT = 8,    // data: UiCardSelectNotify {activated, index}
    CARDSELECT_NOTIFY_DISABLED = 9,   // data: the index
};
// Card flags.
enum : uint32_t {
    CARD_FLAG_APPEARED = 0x1,
    CARD_FLAG_ENABLED = 0x2,
    CARD_FLAG_HIGHLIGHTED = 0x4,
    CARD_FLAG_CHOSEN = 0x8,
    CARD_FLAG_VERTICAL = 0x10,
    CARD_FLAG_PLACED = 0x20,
};
// Interface sounds of the carousel.
inline constexpr uint32_t CARDSELECT_SOUND_APPEAR = 175326;
inline constexpr uint32_t CARDSELECT_SOUND_HIGHLIGHT = 175324;
inline constexpr uint32_t CARDSELECT_SOUND_CURRENT = 175330;

struct UiCardSelectAdd {
    uint32_t enabled;
    void* material;  // the owner's, not owned
    float texRect[4];
};
struct UiCardSelectMaterial {
    uint32_t index;
    void* material;
};
struct UiCardSelectLabel {
    uint32_t index;
    uint32_t flags;  // bit 0: vertical
    FrameId carousel;
    const char16_t* codedText;
};
struct UiCardSelectNotify {
    uint32_t value;  // hit or activated
    uint32_t index;
};

// A card as the owner and the tests may read it.
struct UiCardSelectCard {
    uint32_t flags;
    float fade;      // the fade spring's value
    float scale;     // the size spring's value
    float t;         // position on the path (placed when 0..1)
    Coord3f position, xAxis, yAxis;
    void* material;
    std::u16string label;  // decoded
    uint32_t labelModels;  // text models of the label's lines
};

uintptr_t UiCardSelectProc(const FrameMsgHdr* hdr, void* data, void* result);

// The path's control points for a frame of width x height, and its field of view and half
// width.
void UiCardSelectBuildPath(const UiCardSelectParams& params, float width, float height, std::vector<Coord3f>* path,
                           float* fov, float* pathHalfWidth);
// Position and tangent at t (0..1) on the Catmull-Rom path through the points.
void UiCardSelectEvalPath(const std::vector<Coord3f>& path, float t, Coord3f* position, Coord3f* tangent);
// Path position of card index of count at the scroll.
float UiCardSelectCardT(uint32_t count, uint32_t visibleCards, int32_t index, float scroll);
// The scroll held to its limit (0 when the cards fit).
float UiCardSelectClampScroll(uint32_t count, uint32_t visibleCards, float scroll);
// The normalised card axis for a path tangent: along x when the tangent vanishes.
Coord3f UiCardSelectCardAxis(const Coord3f& tangent);

// The decorative frame round a card: a bevelled square ring about the origin whose corner
// groups (0 top left, 1 top right, 2 bottom left, 3 bottom right) are moved to the card's
// corners, so the ring's straight sides stretch with the card.
struct UiCardSelectFrameVertex {
    float x, y, z;
    uint32_t group;
    float nx, ny, nz;
    float u, v;
};
void UiCardSelectBuildFrameMesh(std::vector<UiCardSelectFrameVertex>* vertices, std::vector<uint16_t>* indices);
// The frame's second texture: an opaque grey glow, brightest in the middle.
inline constexpr uint32_t CARDSELECT_GLOW_SIZE = 32;
uint8_t UiCardSelectGlowValue(uint32_t x, uint32_t y);

// The state of a carousel frame, for its owner's checks and the tests.
uint32_t UiCardSelectGetCards(FrameId frameId, std::vector<UiCardSelectCard>* cards);
float UiCardSelectGetScroll(FrameId frameId, float* target);
