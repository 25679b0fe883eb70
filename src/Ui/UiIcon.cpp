#include "Ui/UiIcon.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Engine/Frame/FrImgList.h"
#include "Engine/Gr/GrMatFlags.h"
#include "Engine/Gr/GrTexFile.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Ui/UiApi.h"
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

// The composites build no icon textures yet: those kinds draw nothing.
HGrTexture NoTexture(uint32_t) {
    return nullptr;
}
HGrTexture NoTexture2(uint32_t, uint32_t) {
    return nullptr;
}

// A skill's icon file, as the skill bars draw it.
HGrTexture SkillTexture(uint32_t skillId) {
    constexpr uint32_t SKILL_TEXTURE_FLAGS = 80;
    const uint32_t fileId = UiGetSkillIcon(skillId);
    if (!fileId)
        return nullptr;  // a skill without icon art shows none
    char16_t path[FILE_ID_PATH_CHARS];
    FileMakeIdPath(fileId, path);
    return GrTextureCreateFromFile(path, SKILL_TEXTURE_FLAGS);
}

constexpr UiIconOps kDefaultOps = {NoTexture, NoTexture2, NoTexture, SkillTexture};
const UiIconOps* s_ops = &kDefaultOps;

CIconCache& Items() {
    static CIconCache s_cache(UI_ICON_CACHE_ITEMS, [](uint32_t key) { return s_ops->itemTexture(key); });
    return s_cache;
}
CIconCache& PvpItems() {
    static CIconCache s_cache(UI_ICON_CACHE_ITEMS, [](uint32_t key) {
        return s_ops->pvpItemTexture(key / UI_ICON_KEY_PARTS, key % UI_ICON_KEY_PARTS);
    });
    return s_cache;
}
CIconCache& PvpUnlocks() {
    static CIconCache s_cache(UI_ICON_CACHE_ITEMS, [](uint32_t key) { return s_ops->pvpUnlockTexture(key); });
    return s_cache;
}
CIconCache& Skills() {
    static CIconCache s_cache(UI_ICON_CACHE_SKILLS, [](uint32_t key) { return s_ops->skillTexture(key); });
    return s_cache;
}

HGrTexture Duplicate(HGrTexture texture) {
    return texture ? HandleDuplicate(texture) : nullptr;
}

}  // namespace

const UiIconOps* UiIconGetOps() {
    return s_ops;
}

void UiIconSetOps(const UiIconOps* ops) {
    s_ops = ops ? ops : &kDefaultOps;
}

HGrTexture UiIconGetItemTexture(uint32_t itemId) {
    ASSERTMSG(itemId, "itemId");
    return Duplicate(Items().Get(itemId));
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
