/*
 * Keeps what composites of both kinds share: the list of all composites, the slots with their
 * items, and the links that attach item models to a body. A slot change stores the item data,
 * marks the links it feeds as invalid and puts the composite on a dirty list. CpsBaseUpdateDirty
 * later walks that list and lets each composite rebuild its marked links, so several changes in
 * between cost one rebuild per link. Costumes complicate the slots, since they force files and
 * colours into the ones they cover. The rest builds monster models and shares one coloured skin
 * among the agents of a class.
 */
#include "Char/Composite/CpsBase.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/ChCliRoster.h"
#include "Char/Composite/CpsCache.h"
#include "Char/Composite/CpsTex.h"
#include "Char/Cli/ChCliContext.h"
#include "Const/ConstApi.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Model/ModelComposite.h"
#include "Engine/Model/ModelIface.h"
#include "Engine/Model/ModelParam.h"
#include "Engine/Model/ModelViewStack.h"
#include "Mission/Cli/MsCliApi.h"

#include <algorithm>

namespace {

// Attachment point ids of links 0..3.
constexpr uint32_t MONSTER_GEOMETRY_FILES = 8;
// Tested in the class record's flag word. It adds a creation flag on the outpost map only, but
// sets the keyed value on the model on any map.
constexpr uint32_t MONSTER_OUTPOST_FLAG = 0x8000;
// Marks classes whose model is put together from the geometry files that CpsBaseEnumGeometry
// lists.
constexpr uint32_t MONSTER_COMPOSITE_FLAG = 0x4;
constexpr uint32_t MONSTER_OUTPOST_KEY = 0xD0997AE3;
constexpr uint32_t MONSTER_SKIN_FLAGS = 0x40;
// Link scale: bodies outside this height range scale their linked models.
constexpr float HUE_STEP = 0.062800005f;

// Both lists are intrusive: their links lie inside the composite, so a composite can be in each
// list at most once and must leave both before it dies.
struct Lists {
    TList<CICompositeBase> all;
    TList<CICompositeBase> dirty;
    // False until the first composite is constructed. Until then the lists do not know where their
    // links lie and must not be walked.
    bool ready = false;
};

Lists& L() {
    // A local static is built on first use, so the lists exist whichever caller comes first.
    static Lists s_lists;
    return s_lists;
}

}  // namespace

void CpsBaseInitLists(CICompositeBase* composite) {
    Lists& lists = L();
    if (lists.ready)
        return;
    // The offsets are measured on a live object because the class has virtual functions, for which
    // offsetof is not guaranteed. They count from the CICompositeBase part, so they fit players
    // and monsters alike.
    auto* base = reinterpret_cast<const char*>(composite);
    lists.all.SetLinkOffset(static_cast<uint32_t>(reinterpret_cast<const char*>(&composite->m_allLink) - base));
    lists.dirty.SetLinkOffset(static_cast<uint32_t>(reinterpret_cast<const char*>(&composite->m_dirtyLink) - base));
    lists.ready = true;
}

namespace {

HModel CreateModelOfFile(uint32_t fileId, const Coord3f& position, uint32_t flags, const HGrTexture* textures) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileMakeIdPath(fileId, path);
    const float at[3] = {position.x, position.y, position.z};
    return ModelCreate(path, at, flags, textures);
}

// A skeleton model of the file with geometry files; null when it cannot be built.
HModel CreateComposed(uint32_t modelFile, const Coord3f& position, uint32_t flags, const HGrTexture* textures,
                      uint32_t count, const uint32_t* files) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileMakeIdPath(modelFile, path);
    HModel model = ModelCreateSkeleton(path, position, flags, textures);
    // Null goes back to the caller, which then falls back on CreateModelOfFile.
    if (model)
        ModelSetGeometryFileIds(model, count, files, nullptr);
    return model;
}

}  // namespace

// ---- Construction ----

CICompositeBase::CICompositeBase() {
    // Zero would not do as the empty mark, since 0 is a valid slot number.
    for (uint8_t& slot : m_linkSlot)
        slot = CPS_LINK_NO_SLOT;
    // The link offsets must be known before the first LinkTail.
    CpsBaseInitLists(this);
    L().all.LinkTail(this);
}

// Destructors are noexcept by default. Without noexcept(false), an exception leaving one of the
// release calls would end the program.
CICompositeBase::~CICompositeBase() noexcept(false) {
    ReleaseLinks();
    HandleCloseSafe(m_model);
    L().all.UnlinkNode(this);
    // A dead composite left on the dirty list would have Update called on it in the next pass.
    if (L().dirty.IsLinked(this))
        L().dirty.UnlinkNode(this);
    // The cached textures are only worth keeping while some composite may use them.
    if (!L().all.Head())
        CpsCacheClear();
}

CICompositeBase* CICompositeBase::First() {
    // Gives null before the first composite exists, so loops over all composites simply do not
    // run.
    return L().ready ? L().all.Head() : nullptr;
}

CICompositeBase* CICompositeBase::Next() const {
    return L().all.Next(this);
}

bool CICompositeBase::IsDirty() const {
    // Needs no ready test: this object's constructor has already set the lists up.
    return L().dirty.IsLinked(this);
}

// ---- Virtual operations of the base ----

uint32_t CICompositeBase::GetItemClassFlags(uint32_t slot) {
    // GetSlotModel returns a new handle, which is closed again below. The result is 0 while no
    // model is linked for the slot.
    HModel model = GetSlotModel(slot, false);
    if (!model)
        return 0;
    const uint32_t flags = ModelGetFileFlags(model);
    HandleClose(model);
    return flags;
}

void CICompositeBase::OnSlotSet(uint32_t slot) {
    BaseOnSlotSet(slot);
}

void CICompositeBase::OnSlotRefresh(uint32_t slot) {
    BaseOnSlotRefresh(slot);
}

void CICompositeBase::RemoveItem(uint32_t slot) {
    BaseRemoveItem(slot);
}

bool CICompositeBase::AcceptLinkModel(HModel) {
    return true;
}

uint32_t CICompositeBase::GetProfession() {
    return CPS_NO_PROFESSION;
}

// Maps an item type to the link its model hangs on. Type 24 gives link 3, type 32 takes links 0
// and 1 together, and a type not listed gives CPS_LINKS, which the callers read as no link.
uint32_t CICompositeBase::GetSlotLink(uint32_t itemType) {
    switch (itemType) {
    case 5: case 12: case 15: case 35:
        return 0;
    case 1: case 2: case 6: case 22: case 26: case 27: case 28: case 36: case 42:
        return 1;
    case 16:
        return 2;
    case 24:
        return 3;
    case 32:
        return CPS_LINK_BOTH;
    default:
        return CPS_LINKS;
    }
}

void CICompositeBase::BaseOnSlotSet(uint32_t slot) {
    // Reads the type from the slot's stored data, so the new data must be in place before this
    // runs.
    SetLinkSlot(GetSlotLink(m_slotItemData[slot].type), slot);
}

void CICompositeBase::BaseRemoveItem(uint32_t slot) {
    // Needs the data of the item being removed. SetSlotItem therefore calls RemoveItem before it
    // overwrites the slot.
    SetLinkSlot(GetSlotLink(m_slotItemData[slot].type), CPS_LINK_NO_SLOT);
}

void CICompositeBase::BaseOnSlotRefresh(uint32_t slot) {
    // Looks for the links fed by the slot. An item on two links marks both, for example links 0
    // and 1 as bits 1 and 2. A slot that feeds none leaves the composite untouched.
    for (uint32_t k = 0; k < CPS_LINKS; ++k)
        if (m_linkSlot[k] == slot) {
            m_linkInvalid |= 1u << k;
            MarkDirty();
        }
}

void CICompositeBase::SetLinkSlot(uint32_t link, uint32_t slot) {
    if (link == CPS_LINKS)
        return;
    // An item with two models is entered as two single links that name the same slot.
    if (link == CPS_LINK_BOTH) {
        SetLinkSlot(0, slot);
        SetLinkSlot(1, slot);
        return;
    }
    ASSERTMSG(link < CPS_LINKS, "link < (sizeof(s_actionPoint) / sizeof((s_actionPoint)[0]))");
    m_linkSlot[link] = static_cast<uint8_t>(slot);
    // Only marks the link: link 2 sets bit 4. The model itself changes when Update runs.
    m_linkInvalid |= 1u << link;
    MarkDirty();
}

// ---- Slots ----

uint32_t CICompositeBase::GetSlotItemId(uint32_t slot) const {
    ASSERTMSG(slot < CPS_SLOTS, "slot < arrsize(m_slotItemId)");
    return m_slotItemId[slot];
}

const CpsSlotItemData& CICompositeBase::GetSlotItemData(uint32_t slot) const {
    ASSERTMSG(slot < CPS_SLOTS, "slot < arrsize(m_slotItemData)");
    return m_slotItemData[slot];
}

CpsSlotItemData& CICompositeBase::SlotItemData(uint32_t slot) {
    ASSERTMSG(slot < CPS_SLOTS, "slot < arrsize(m_slotItemData)");
    return m_slotItemData[slot];
}

HModel CICompositeBase::GetSlotModel(uint32_t slot, bool second) const {
    // A slot without an item has no model to hand out, even if a costume gives it a file.
    if (!GetSlotItemId(slot))
        return nullptr;
    uint32_t link = GetSlotLink(m_slotItemData[slot].type);
    if (link == CPS_LINKS)
        return nullptr;
    // "second" matters only for an item on both links. Otherwise the type alone decides.
    if (link == CPS_LINK_BOTH)
        link = second ? 1 : 0;
    ASSERTMSG(link < CPS_LINKS, "link < arrsize(m_linkModels)");
    return m_linkModels[link] ? HandleDuplicate(m_linkModels[link]) : nullptr;
}

void CICompositeBase::MarkDirty() {
    TList<CICompositeBase>& dirty = L().dirty;
    // Unlinked first so that a composite already waiting is not linked twice. It moves to the end
    // of the list.
    if (dirty.IsLinked(this))
        dirty.UnlinkNode(this);
    dirty.LinkTail(this);
}

// Works out the file a costume forces on the slot, merges it with the item data, then compares the
// result with what is stored and chooses between doing nothing, a refresh and a full exchange. A
// change to a costume slot finally passes through the slots it covers.
void CICompositeBase::SetSlotItem(uint32_t slot, uint32_t itemId, uint32_t colour) {
    ASSERTMSG(slot < CPS_SLOTS, "slot < arrsize(m_slotItemId)");
    const uint32_t p = GetProfession();

    // A costume forces its looks into the slots it covers.
    uint32_t override = 0;
    // Costumes take effect only for professions 1 to 10. For others the override stays 0.
    if (p >= 1 && p <= 10) {
        if (slot == CPS_SLOT_BODY_COSTUME || slot == CPS_SLOT_HEAD_COSTUME) {
            // A costume slot is its own override: it shows the costume item's file, or nothing
            // when emptied.
            override = itemId ? CpsBaseGetOps().itemGetData(itemId).fileId : 0;
        } else if ((slot == 2 || slot == 3 || slot == 5 || slot == 6) && m_slotItemId[CPS_SLOT_BODY_COSTUME]) {
            if (uint32_t set = ConstCostumeFindBodySet(m_slotItemData[CPS_SLOT_BODY_COSTUME].fileId, 1)) {
                // Maps the equipment slot to its position in the costume set: slot 5 to 0, slot 3
                // to 1, slot 6 to 2 and slot 2 to 3. The other entries are not reached.
                static constexpr uint32_t s_bodySlot[CPS_SLOTS] = {0, 0, 3, 1, 0, 0, 2, 0, 0};
                override = ConstCostumeGetBodySlotValue(set, s_bodySlot[slot], p);
            }
        } else if (slot == CPS_SLOT_HEAD && m_slotItemId[CPS_SLOT_HEAD_COSTUME]) {
            if (uint32_t set = ConstCostumeFindHatSet(m_slotItemData[CPS_SLOT_HEAD_COSTUME].fileId, 1))
                override = ConstCostumeGetHatProfessionValue(set, p);
        }
    }
    // True whenever a costume acts on the slot now or has just stopped doing so. Old 500 and new 0
    // force, and so do 500 and 500; 0 and 0 do not. It keeps the early returns below from skipping
    // such a slot.
    const bool force = override != m_slotOverride[slot] || override;
    m_slotOverride[slot] = override;

    // An empty slot starts from blank data so that a costume can still dress it: item 0 with
    // override 700 stores item id 0 and file 700.
    CpsSlotItemData data = itemId ? CpsBaseGetOps().itemGetData(itemId) : CpsSlotItemData{};
    if (!itemId && !override) {
        if (!m_slotItemId[slot] && !force)
            return;
        // Must come before the data is cleared, because the item's type decides which link to
        // free.
        RemoveItem(slot);
        m_slotItemData[slot] = {};
        m_slotItemId[slot] = 0;
    } else {
        if (override) {
            data.fileId = override;
            data.flags |= CPS_ITEM_OVERRIDE_FLAGS;
            if (slot == CPS_SLOT_BODY_COSTUME || slot == CPS_SLOT_HEAD_COSTUME) {
                if (colour)
                    data.colour = static_cast<uint16_t>(colour);
            } else {
                // A covered slot takes its colours from the costume, so a colour passed in by the
                // caller has no effect on it.
                const CpsSlotItemData& costume =
                    m_slotItemData[slot == CPS_SLOT_HEAD ? CPS_SLOT_HEAD_COSTUME : CPS_SLOT_BODY_COSTUME];
                data.colour = costume.colour;
                data.colourIndex = costume.colourIndex;
            }
        } else if (colour) {
            // The flag marks the colour as a table colour, replacing the one from the item data.
            data.flags |= CPS_ITEM_TABLE_COLOUR;
            data.colour = static_cast<uint16_t>(colour);
        }
        const CpsSlotItemData& current = m_slotItemData[slot];
        const bool changed = (data.flags & CPS_ITEM_TABLE_COLOUR) != (current.flags & CPS_ITEM_TABLE_COLOUR) ||
                             data.colour != current.colour;
        if (itemId == m_slotItemId[slot] && !changed && !force)
            return;
        // Same item in another colour: the links stay with the slot and are only marked for a
        // rebuild.
        if (itemId == m_slotItemId[slot] && !force) {
            m_slotItemData[slot] = data;
            OnSlotRefresh(slot);
        } else {
            // The order matters: RemoveItem reads the old type, and OnSlotSet reads the new one
            // from the data stored in between.
            if (m_slotItemId[slot])
                RemoveItem(slot);
            m_slotItemId[slot] = itemId;
            m_slotItemData[slot] = data;
            OnSlotSet(slot);
        }
    }
    // Runs last because the covered slots read the costume's item and colours from the stored
    // slot. The recursion is one level deep, since CostumeRefresh does nothing for a covered slot.
    if (force)
        CostumeRefresh(slot);
}

void CICompositeBase::CostumeRefresh(uint32_t slot) {
    if (slot == CPS_SLOT_BODY_COSTUME) {
        // Each covered slot is set again to the item it already holds, which makes SetSlotItem
        // work out its override afresh. This both dresses the slots and restores them when the
        // costume comes off.
        for (uint32_t k : {5u, 3u, 6u, 2u})
            SetSlotItem(k, m_slotItemId[k], 0);
        // The head slot is redone as well unless this setting reads as zero.
        if (CpsBaseGetOps().configGet("CostumeRefreshFix", 1))
            SetSlotItem(CPS_SLOT_HEAD, m_slotItemId[CPS_SLOT_HEAD], 0);
    } else if (slot == CPS_SLOT_HEAD_COSTUME) {
        SetSlotItem(CPS_SLOT_HEAD, m_slotItemId[CPS_SLOT_HEAD], 0);
    }
}

// ---- Links ----

void CpsBaseDyeLink(HModel link, const CpsSlotItemData& data) {
    // A colour that changes nothing leaves the texture alone and avoids the error below for models
    // that have none to dye.
    if (ConstItemColorIsIdentity(data.colour, data.flags))
        return;
    HGrTexture texture = nullptr;
    HGrTexture defaultTexture = nullptr;
    // Both handles are closed at the end on every path from here on.
    ModelGetBlitTextures(link, 1, &texture, &defaultTexture);
    float tint[5];
    if (!texture) {
        LogMsg(LOG_TYPE_ERROR,
               u"Linked item specifies a custom color but uses a model file %xthat does not define an armor texture.",
               data.fileId);
    } else if (ConstItemColorTryDecode(data.colour, data.flags, data.colourIndex, tint)) {
        const CpsTexOps& ops = CpsTexGetOps();
        if (!defaultTexture) {
            // Without a default texture the tint covers the whole texture.
            ops.adjust(texture, tint[0], tint[1], tint[2], tint[3], tint[4]);
        } else {
            // The file's default texture limits the dye to its alpha.
            const uint32_t origin[2] = {0, 0};
            // The tint goes on a copy. The copy then takes the default texture's alpha while
            // keeping its tinted colours, and is blended over the original, whose own alpha
            // survives. Where that alpha is zero the original colour stays; at half, a channel of
            // 100 tinted to 200 ends near 150.
            HGrTexture clone = ops.clone(texture);
            ops.adjust(clone, tint[0], tint[1], tint[2], tint[3], tint[4]);
            ops.bltWhole(clone, origin, defaultTexture, GR_BLT_PRESERVE_DEST_RGB);
            ops.bltWhole(texture, origin, clone, GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_ALPHA);
            HandleClose(clone);
        }
    }
    HandleCloseSafe(texture);
    HandleCloseSafe(defaultTexture);
}

bool CICompositeBase::Update() {
    uint32_t k = 0;
    // Works from a copy of the mask, lowest link first: a mask of 5 updates links 0 and 2. Marking
    // a link that has already been passed would trip the assertion below.
    for (uint32_t mask = m_linkInvalid; mask && k < CPS_LINKS; mask >>= 1, ++k) {
        if (mask & 1)
            UpdateLink(k);
        m_linkInvalid &= ~(1u << k);
    }
    ASSERTMSG(!m_linkInvalid, "!m_linkInvalid");
    // True lets CpsBaseUpdateDirty take the composite off the dirty list.
    return true;
}

// ---- Monsters ----

uint32_t CpsBaseEnumGeometry(uint32_t agentId, uint32_t files[MONSTER_GEOMETRY_FILES]) {
    uint32_t count = 0;
    uint32_t iterator = 0;
    uint32_t id = 0;
    while (CharCliCharacterEnumCompositeData(agentId, &iterator, &id)) {
        if (count == MONSTER_GEOMETRY_FILES) {
            LogMsg(LOG_TYPE_PERF,
                   u"CharCliCharacterEnumCompositeData() returned more than %u composite ids and the model geometry "
                   u"was truncated.",
                   MONSTER_GEOMETRY_FILES - 1);
            break;
        }
        // The highest index written is 7, because the test above leaves the loop once eight ids
        // are stored. Callers must supply an array of that size.
        files[count++] = id;
    }
    return count;
}

void CICompositeBase::SetCompositeGeometry(uint32_t agentId) {
    const uint32_t* record = CharCliAgentGetClassRecord(agentId);
    if (!record || !(record[CHAR_CLASS_WORD_FLAGS] & MONSTER_COMPOSITE_FLAG))
        return;
    uint32_t files[MONSTER_GEOMETRY_FILES];
    // With no ids the model keeps the geometry it has.
    if (uint32_t count = CpsBaseEnumGeometry(agentId, files))
        ModelSetGeometryFileIds(m_model, count, files, nullptr);
}

HModel CpsCreateMonsterModel(uint32_t modelFile, uint32_t geometryFile, const Coord3f& position) {
    HModel model = geometryFile ? CreateComposed(modelFile, position, 0, nullptr, 1, &geometryFile) : nullptr;
    if (!model)
        model = CreateModelOfFile(modelFile, position, 0, nullptr);
    ModelSetRenderGroup(model, 1);
    return model;
}

HModel CpsCacheCreateMonsterModel(uint32_t agentId, uint32_t classId, const Coord3f& position) {
    const uint32_t params = CharCliAgentGetModelParams(agentId);
    // Three signed bytes, lowest first. For 0x6400F60A the hue is 10, the saturation -10 (0xF6)
    // and the value 0. The top byte, the body size, is not used here.
    const int8_t hue = static_cast<int8_t>(params);
    const int8_t saturation = static_cast<int8_t>(params >> 8);
    const int8_t value = static_cast<int8_t>(params >> 16);
    const bool hueShift = params & 0xFFFFFF;

    const uint32_t* classRecord = CharCliGetClassRecord(classId);
    const uint32_t modelFile = classRecord[CHAR_CLASS_WORD_MODEL];
    const uint32_t skinFile = classRecord[CHAR_CLASS_WORD_TEXTURE];
    HGrTexture skin = CpsCacheGetMonsterSkin(classId);
    // Recorded now because skin may be filled from a file below. A cached skin already carries the
    // class's colours and must not be shifted a second time.
    const bool cached = skin != nullptr;
    if (!skin && skinFile) {
        char16_t path[FILE_ID_PATH_CHARS];
        FileMakeIdPath(skinFile, path);
        skin = CpsTexGetOps().createFromFile(path, MONSTER_SKIN_FLAGS);
    }
    const uint32_t* agentRecord = CharCliAgentGetClassRecord(agentId);
    // Without a class record for the agent the flags are 0, which leads to a plain model without
    // the outpost handling.
    const uint32_t classFlags = agentRecord ? agentRecord[CHAR_CLASS_WORD_FLAGS] : 0;
    const uint32_t flags =
        (classFlags & MONSTER_OUTPOST_FLAG) && MissionCliGetMap() == MISSION_MAP_OUTPOST ? 4 : 0;
    // The skin goes into the first entry. The initialiser sets the others to null.
    HGrTexture textures[MODEL_NUM_TEX_BLITIDS] = {skin};

    HModel model = nullptr;
    if (classFlags & MONSTER_COMPOSITE_FLAG) {
        uint32_t files[MONSTER_GEOMETRY_FILES];
        if (uint32_t count = CpsBaseEnumGeometry(agentId, files))
            model = CreateComposed(modelFile, position, flags, textures, count, files);
    }
    // Reached by classes without composite geometry, by agents that list no ids and when the
    // skeleton could not be built.
    if (!model)
        model = CreateModelOfFile(modelFile, position, flags, textures);
    if (classFlags & MONSTER_OUTPOST_FLAG)
        ModelSetKeyedValue(model, MONSTER_OUTPOST_KEY, 1);
    ModelSetRenderGroup(model, 1);
    HandleCloseSafe(skin);

    // Skipped when the skin came from the cache, and when there is neither a colour shift nor a
    // skin file to keep.
    if (!cached && (hueShift || skinFile)) {
        // The shift is applied to the model's own skin texture. Hue 10, saturation -10 and value 0
        // become the arguments 0.628, 0.9 and 1.
        HGrTexture blit0 = CpsTexGetOps().getBlitTexture(model, MODEL_TEX_BLITID_SKIN);
        if (hueShift && !blit0)
            LogMsg(LOG_TYPE_ERROR,
                   u"Monster class %u specifies a hue shift but model does not use MODEL_TEX_BLITID_SKIN.  FileId=%x.",
                   classId, modelFile);
        else if (hueShift)
            CpsTexGetOps().adjust(blit0, 0, 1.0f, hue * HUE_STEP, saturation * 0.01f + 1, value * 0.01f + 1);
        // The first agent of a class fixes the skin of every later one.
        if (blit0) {
            // Stored after the adjustment, so that later agents receive the finished colours.
            CpsCacheSetMonsterSkin(classId, blit0);
            HandleClose(blit0);
        }
    }
    return model;
}

// ---- The dirty list ----

void CpsBaseUpdateDirty() {
    TList<CICompositeBase>& dirty = L().dirty;
    if (!L().ready)
        return;
    CICompositeBase* composite = dirty.Head();
    while (composite) {
        // Taken before Update, because unlinking the composite would lose the way to the next one.
        CICompositeBase* next = dirty.Next(composite);
        // A composite whose Update returns false stays on the list and is tried again in the next
        // pass.
        if (composite->Update())
            dirty.UnlinkNode(composite);
        composite = next;
    }
}

// Counted by walking the list, so the cost grows with the number of composites. Before the first
// one exists the result is 0.
uint32_t CpsBaseGetCount() {
    uint32_t count = 0;
    for (CICompositeBase* c = CICompositeBase::First(); c; c = c->Next())
        ++count;
    return count;
}

uint32_t CpsBaseGetDirtyCount() {
    // Reads the dirty list directly, not through First, and so needs a ready test of its own.
    if (!L().ready)
        return 0;
    uint32_t count = 0;
    for (CICompositeBase* c = L().dirty.Head(); c; c = L().dirty.Next(c))
        ++count;
    return count;
}
