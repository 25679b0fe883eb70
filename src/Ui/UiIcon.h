// Icon textures that many windows show at once: one cache per kind (item, PvP item, PvP
// unlock and skill icons) keeps the most recently used textures up to its maximum, makes
// a texture on first use and closes the least recently used one when full. The textures
// come from the kind's maker in UiIconOps.
#pragma once

#include <cstdint>

struct HandleRec;
using HGrTexture = HandleRec*;
using HFrameImageList = HandleRec*;

inline constexpr uint32_t UI_ICON_CACHE_ITEMS = 89;
inline constexpr uint32_t UI_ICON_CACHE_SKILLS = 64;
// A two-part key is part 1 x 340 + part 2.
inline constexpr uint32_t UI_ICON_KEY_PARTS = 340;

// The makers of the kinds' textures (each returns a new handle the cache keeps).
struct UiIconOps {
    HGrTexture (*itemTexture)(uint32_t itemId);
    HGrTexture (*pvpItemTexture)(uint32_t pvpIndex, uint32_t variant);
    HGrTexture (*pvpUnlockTexture)(uint32_t unlockIndex);
    HGrTexture (*skillTexture)(uint32_t skillId);
};
const UiIconOps* UiIconGetOps();
// Null restores the default.
void UiIconSetOps(const UiIconOps* ops);

// A new handle to an item's icon (fatal "itemId" for 0).
HGrTexture UiIconGetItemTexture(uint32_t itemId);
// The archive file of an item's icon: the item's own file, or for a composite item the
// geometry file its icon is made from; 0 for an item not known.
uint32_t UiIconGetItemFile(uint32_t itemId);
// A new handle to a PvP item's icon (fatal "pvpIndex" for 0).
HGrTexture UiIconGetPvpItemTexture(uint32_t pvpIndex, uint32_t variant);
// A new handle to a PvP unlock's icon (fatal "unlockIndex" for 0).
HGrTexture UiIconGetPvpUnlockTexture(uint32_t unlockIndex);
// The skill cache's texture (not duplicated).
HGrTexture UiIconGetSkillTexture(uint32_t skillId);
// Closes the item's entry when cached and broadcasts UI_MSG_ITEM_ICON_CHANGED either way.
void UiIconForgetItem(uint32_t itemId);
// Closes the item's entry without a broadcast.
void UiIconDropItem(uint32_t itemId);
// Whether an item's icon is cached, and how many are (tests and diagnostics).
bool UiIconIsItemCached(uint32_t itemId);
uint32_t UiIconItemCount();
// Closes the skill overlays and the locked slot's texture, then every entry of the four caches.
void UiIconShutdown();

// Flag of UiIconCreateImageList: pages compressed with one-bit alpha and drawn blended,
// instead of opaque luminance-scaled pages.
inline constexpr uint32_t UI_ICON_LIST_ALPHA = 0x1;
inline constexpr uint32_t UI_ICON_IMAGE_SIDE = 56;
// A new two-layer image list of 56 x 56 icons (layer 1 for overlays); count is how many
// images the caller means to hold (the list keeps one image per page whatever it is).
HFrameImageList UiIconCreateImageList(uint32_t count, uint32_t flags);

// The skill slots' overlay images (art UI_ICON_OVERLAY_ART), copied over an icon into an image
// list's overlay layer.
inline constexpr uint32_t UI_ICON_OVERLAY_ART = 104946;
enum : uint32_t {
    UI_ICON_OVERLAY_BORDER = 0,
    UI_ICON_OVERLAY_EMPTY = 1,
    UI_ICON_OVERLAY_ELITE = 2,
    UI_ICON_OVERLAY_STATE_3 = 3,
    UI_ICON_OVERLAY_STATE_4 = 4,
    UI_ICON_OVERLAYS = 5,
};
// Flags of UiIconSetSkillImage.
inline constexpr uint32_t UI_ICON_SKILL_DIMMED = 0x1;   // the finished image desaturated
inline constexpr uint32_t UI_ICON_SKILL_LOCKED = 0x4;   // the locked slot's picture instead of the skill
inline constexpr uint32_t UI_ICON_SKILL_STATE_3 = 0x8;  // overlay 3 on top (over overlay 4)
inline constexpr uint32_t UI_ICON_SKILL_STATE_4 = 0x10;

// Makes the overlay images (fatal "!s_overlaysSkills" when they exist); UiIconShutdown
// closes them.
void UiIconCreateOverlays();
// The overlay images (null before UiIconCreateOverlays).
HFrameImageList UiIconGetOverlays();
// Puts a skill's icon (the middle 56 x 56 of its 64 x 64 art) into the image with the
// border over it (and the elite border for an elite skill); skill 0 shows the empty slot.
// A skill id past the skill table is logged and shown as none. Needs the overlays.
void UiIconSetSkillImage(HFrameImageList list, uint32_t index, uint32_t skillId, uint32_t flags);
// Puts an image file (from its top left) into the image with the border over it (fatal
// "filename && filename[0]" without a name). Needs the overlays.
void UiIconSetImageFromFile(HFrameImageList list, uint32_t index, const char16_t* filename);
