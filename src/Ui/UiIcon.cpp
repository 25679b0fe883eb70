#include "Ui/UiIcon.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Char/Composite/CpsApi.h"
#include "Char/Composite/CpsPlayer.h"
#include "Engine/Frame/FrImgList.h"
#include "Engine/Gr/GrMatFlags.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTexFile.h"
#include "Engine/Gr/GrTexMod.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Item/Cli/ItCliApi.h"
#include "Item/Cli/ItCliCode.h"
#include "Ui/UiApi.h"
#include "Ui/UiArt.h"
#include "Ui/Game/GmSkHelpers.h"
#include "Engine/Frame/FrApi.h"

#include <cstddef>

namespace {

struct Entry {
    uint32_t key;  // first: the table finds nodes by their leading word
    HGrTexture texture = nullptr;
    HashLink hashLink;
    TLink recency;
};

// The texture of a kind's key; the key already combines two-part keys.
using Maker = HGrTexture (*)(uint32_t key);

class CIconCache {
public:
    CIconCache(uint32_t maxCount, Maker maker)
        : m_maxCount(maxCount), m_maker(maker), m_table(static_cast<uint32_t>(offsetof(Entry, hashLink))),
          m_recent(static_cast<uint32_t>(offsetof(Entry, recency))) {
        ASSERTMSG(maxCount, "maxCount");
    }

    HGrTexture Get(uint32_t key) {
        Entry* entry = m_table.FindDword(key);
        if (!entry) {
            entry = new Entry{key, nullptr, {}, {}};
            entry->texture = m_maker(key);
            m_table.Add(entry, HashKeyDword(key));
            if (m_count == m_maxCount)
                Free(m_recent.Head());
            ++m_count;
        } else {
            m_recent.UnlinkNode(entry);
        }
        m_recent.LinkTail(entry);
        return entry->texture;
    }

    bool Forget(uint32_t key) {
        Entry* entry = m_table.FindDword(key);
        if (entry)
            Free(entry);
        return entry != nullptr;
    }

    bool Has(uint32_t key) const { return m_table.FindDword(key) != nullptr; }
    uint32_t Count() const { return m_count; }

    void Clear() {
        while (Entry* entry = m_recent.Head())
            Free(entry);
    }

private:
    void Free(Entry* entry) {
        m_table.Unlink(entry);
        m_recent.UnlinkNode(entry);
        HandleCloseSafe(entry->texture);
        delete entry;
        --m_count;
    }

    uint32_t m_maxCount, m_count = 0;
    Maker m_maker;
    THashTable<Entry> m_table;
    TList<Entry> m_recent;  // least recent first
};

// The PvP item and unlock records name no model or picture file: those kinds draw nothing.
HGrTexture NoTexture(uint32_t) {
    return nullptr;
}
HGrTexture NoTexture2(uint32_t, uint32_t) {
    return nullptr;
}

// The texture of an archive file by id. An icon keeps its full-size level whatever the
// texture quality, and a file not downloaded yet loads once it comes.
HGrTexture FileTexture(uint32_t fileId, uint32_t flags) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileMakeIdPath(fileId, path);
    return GrTextureCreateFromFile(path, flags);
}

// An item's icon: the picture file the item names; a composite item's is the picture the
// composites keep with its model, in the item's dye.
HGrTexture ItemTexture(uint32_t itemId) {
    if (!ItemCliValidate(itemId))
        return nullptr;
    if (ItemCliGetData(itemId).flags & ITEM_FLAG_COMPOSITE)
        return CpsLoadItemUiTexture(itemId);
    return FileTexture(ItemCliGetData(itemId).fileId, GR_TEXTURE_NO_LEVEL_SKIP);
}

// A skill's icon file, as the skill bars draw it.
HGrTexture SkillTexture(uint32_t skillId) {
    constexpr uint32_t SKILL_TEXTURE_FLAGS = 80;
    const uint32_t fileId = UiGetSkillIcon(skillId);
    if (!fileId)
        return nullptr;  // a skill without icon art shows none
    return FileTexture(fileId, SKILL_TEXTURE_FLAGS);
}

constexpr UiIconOps kDefaultOps = {ItemTexture, NoTexture2, NoTexture, SkillTexture};
const UiIconOps* s_uiIconOps = &kDefaultOps;

CIconCache& Items() {
    static CIconCache s_cache(UI_ICON_CACHE_ITEMS, [](uint32_t key) { return s_uiIconOps->itemTexture(key); });
    return s_cache;
}
CIconCache& PvpItems() {
    static CIconCache s_cache(UI_ICON_CACHE_ITEMS, [](uint32_t key) {
        return s_uiIconOps->pvpItemTexture(key / UI_ICON_KEY_PARTS, key % UI_ICON_KEY_PARTS);
    });
    return s_cache;
}
CIconCache& PvpUnlocks() {
    static CIconCache s_cache(UI_ICON_CACHE_ITEMS, [](uint32_t key) { return s_uiIconOps->pvpUnlockTexture(key); });
    return s_cache;
}
CIconCache& Skills() {
    static CIconCache s_cache(UI_ICON_CACHE_SKILLS, [](uint32_t key) { return s_uiIconOps->skillTexture(key); });
    return s_cache;
}

HGrTexture Duplicate(HGrTexture texture) {
    return texture ? HandleDuplicate(texture) : nullptr;
}

// The skill slots' overlays and the picture of a locked slot, made once.
constexpr uint32_t OVERLAY_ART = UI_ICON_OVERLAY_ART, LOCKED_ART = 122685;
constexpr Coord2u OVERLAY_ART_DIMS{256, 128};
HFrameImageList s_overlaysSkills = nullptr;
HGrTexture s_lockedTexture = nullptr;

// Overlay copies replace the overlay layer; marks drawn over an overlay blend.
constexpr uint32_t OVERLAY_REPLACE = FRAME_IMAGE_LIST_LAYER_1;
constexpr uint32_t OVERLAY_BLEND = FRAME_IMAGE_LIST_LAYER_1 | FRAME_IMAGE_LIST_BLEND;

void CopyOverlay(HFrameImageList list, uint32_t index, uint32_t overlay, uint32_t flags) {
    ASSERTMSG(s_overlaysSkills, "s_overlaysSkills");
    FrameImageListCopyImage(list, index, s_overlaysSkills, overlay, flags);
}

HGrTexture LockedTexture() {
    if (!s_lockedTexture)
        s_lockedTexture = GrTextureCreateFromFile(UiArtName(LOCKED_ART), 0x10);
    return s_lockedTexture;
}

}  // namespace

const UiIconOps* UiIconGetOps() {
    return s_uiIconOps;
}

void UiIconSetOps(const UiIconOps* ops) {
    s_uiIconOps = ops ? ops : &kDefaultOps;
}

HGrTexture UiIconGetItemTexture(uint32_t itemId) {
    ASSERTMSG(itemId, "itemId");
    return Duplicate(Items().Get(itemId));
}

uint32_t UiIconGetItemFile(uint32_t itemId) {
    if (!ItemCliValidate(itemId))
        return 0;
    const ItemCliData data = ItemCliGetData(itemId);
    return (data.flags & ITEM_FLAG_COMPOSITE) ? CICompositePlayer::GetCompositeGeometry(data.fileId, nullptr)
                                              : data.fileId;
}

HGrTexture UiIconGetPvpItemTexture(uint32_t pvpIndex, uint32_t variant) {
    ASSERTMSG(pvpIndex, "pvpIndex");
    return Duplicate(PvpItems().Get(pvpIndex * UI_ICON_KEY_PARTS + variant));
}

HGrTexture UiIconGetPvpUnlockTexture(uint32_t unlockIndex) {
    ASSERTMSG(unlockIndex, "unlockIndex");
    return Duplicate(PvpUnlocks().Get(unlockIndex));
}

HGrTexture UiIconGetSkillTexture(uint32_t skillId) {
    ASSERTMSG(skillId, "id");
    return Skills().Get(skillId);
}

void UiIconForgetItem(uint32_t itemId) {
    Items().Forget(itemId);
    FrameBroadcast(UI_MSG_ITEM_ICON_CHANGED, reinterpret_cast<void*>(static_cast<uintptr_t>(itemId)), nullptr);
}

void UiIconDropItem(uint32_t itemId) {
    Items().Forget(itemId);
}

bool UiIconIsItemCached(uint32_t itemId) {
    return Items().Has(itemId);
}

uint32_t UiIconItemCount() {
    return Items().Count();
}

void UiIconShutdown() {
    HandleCloseSafe(s_overlaysSkills);
    s_overlaysSkills = nullptr;
    HandleCloseSafe(s_lockedTexture);
    s_lockedTexture = nullptr;
    Items().Clear();
    PvpItems().Clear();
    PvpUnlocks().Clear();
    Skills().Clear();
}

HFrameImageList UiIconCreateImageList(uint32_t count, uint32_t flags) {
    (void)count;
    // Layer 0 holds the icon, layer 1 the borders and marks drawn over it. The overlay layer
    // keeps full colour and alpha: borders are blended into it one over another, which no
    // compressed format takes, and its transparent middle must let the icon through. It
    // carries no constant-alpha argument beside a luminance-scaled icon layer.
    constexpr uint32_t OVERLAY_OP = 7, ALPHA_LAYER_FLAGS = 18, SORT_ORDER = 2;
    const bool alpha = flags & UI_ICON_LIST_ALPHA;
    const uint32_t format = alpha ? GR_FORMAT_DXT1 : GR_FORMAT_DXTL;
    const uint32_t layerFlags = alpha ? ALPHA_LAYER_FLAGS : GR_TEXFLAG_DXTL;
    HFrameImageList list = FrameImageListCreate(format, alpha ? OVERLAY_OP : GR_TEXOP_LOAD, layerFlags,
                                                Coord2u{UI_ICON_IMAGE_SIDE, UI_ICON_IMAGE_SIDE});
    FrameImageListAddLayer(list, GR_FORMAT_ARGB8888, OVERLAY_OP, alpha ? ALPHA_LAYER_FLAGS : 0);
    FrameImageListSetValues(list, 0, SORT_ORDER);
    return list;
}

void UiIconCreateOverlays() {
    ASSERTMSG(!s_overlaysSkills, "!s_overlaysSkills");
    s_overlaysSkills = FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, GR_TEXOP_LOAD, 0,
                                                   Coord2u{UI_ICON_IMAGE_SIDE, UI_ICON_IMAGE_SIDE},
                                                   OVERLAY_ART_DIMS, UiArtName(OVERLAY_ART), UI_ICON_OVERLAYS);
}

HFrameImageList UiIconGetOverlays() {
    return s_overlaysSkills;
}

void UiIconSetSkillImage(HFrameImageList list, uint32_t index, uint32_t skillId, uint32_t flags) {
    // Skill art is 64 x 64 with the picture's edge in the outer four texels, under the border.
    constexpr Coord2u SKILL_ART_INSET{4, 4};
    if (skillId >= GM_SKILL_NONE) {
        LogMsg(2, u"Icon: skill %u is not a skill; shown as an empty slot", skillId);
        skillId = 0;
    }
    if (flags & UI_ICON_SKILL_LOCKED) {
        FrameImageListSetImage(list, index, LockedTexture(), Coord2u{0, 0}, 0, 0);
        CopyOverlay(list, index, UI_ICON_OVERLAY_BORDER, OVERLAY_REPLACE);
    } else if (skillId) {
        if (HGrTexture icon = UiIconGetSkillTexture(skillId))
            FrameImageListSetImage(list, index, icon, SKILL_ART_INSET, 0, 0);
        CopyOverlay(list, index, UI_ICON_OVERLAY_BORDER, OVERLAY_REPLACE);
        if (GmSkGetFlags(skillId) & SKILLFLAG_ELITE)
            CopyOverlay(list, index, UI_ICON_OVERLAY_ELITE, OVERLAY_BLEND);
    } else {
        CopyOverlay(list, index, UI_ICON_OVERLAY_EMPTY, OVERLAY_REPLACE);
    }
    if (flags & UI_ICON_SKILL_STATE_4)
        CopyOverlay(list, index, UI_ICON_OVERLAY_STATE_4, OVERLAY_BLEND);
    if (flags & UI_ICON_SKILL_STATE_3)
        CopyOverlay(list, index, UI_ICON_OVERLAY_STATE_3, OVERLAY_BLEND);
    if (flags & UI_ICON_SKILL_DIMMED) {
        // The icon and its overlays together, a quarter saturated, become the icon.
        Coord2f texDims{}, texPos{};
        HGrTexture image = FrameImageListCreateImageTexture(list, index, &texDims, &texPos);
        GrTextureAdjust(image, 0.0f, 1.0f, 0.0f, 0.25f, 1.0f);
        FrameImageListSetImage(list, index, image, Coord2u{0, 0}, 0, 0);
        HandleClose(image);
    }
}

void UiIconSetImageFromFile(HFrameImageList list, uint32_t index, const char16_t* filename) {
    ASSERTMSG(filename && filename[0], "filename && filename[0]");
    constexpr uint32_t FILE_TEXTURE_FLAGS = 80;
    HGrTexture texture = GrTextureCreateFromFile(filename, FILE_TEXTURE_FLAGS);
    FrameImageListSetImage(list, index, texture, Coord2u{0, 0}, 0, 0);
    HandleClose(texture);
    CopyOverlay(list, index, UI_ICON_OVERLAY_BORDER, OVERLAY_REPLACE);
}
