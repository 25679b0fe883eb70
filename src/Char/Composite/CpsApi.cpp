/*
 * Turns handles into composite objects and passes calls on to their methods. Player and monster
 * handles share one key, so calls that need a player check the object's class as well. One
 * file-level pointer holds the controlled player's composite with a reference of its own, and
 * several player calls fall back on it when given a null handle. Slot changes store data and mark
 * links, which CpsUpdate works off later. Questions about composite ids go through a checked
 * record lookup instead of a handle.
 */
#include "Char/Composite/CpsApi.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/FourCC.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/ChCliRoster.h"
#include "Char/Composite/CpsBase.h"
#include "Char/Composite/CpsCache.h"
#include "Char/Composite/CpsPlayer.h"
#include "Char/Composite/CpsTex.h"
#include "Char/Composite/Data/CpsData.h"
#include "Engine/Model/ModelViewStack.h"

namespace {

// MakeHandle creates handles with this key and Resolve looks them up with it, so both must use the
// same one.
constexpr uint32_t COMPOSITE_KEY = FourCC("comp");
// One past the last type, so it equals no record's type but does pass a "type >= first item" test.
constexpr uint32_t NO_TYPE = CPS_DATA_TYPES;
// Added to the caller's item flags by the picture calls that take a file id. CpsLoadItemUiTexture
// leaves it out and uses the flags of the item data as they are.
constexpr uint32_t UI_TABLE_COLOUR = 0x20000000;
constexpr uint32_t TABARD_BLIT_FLAGS = 64;

// Owns one reference while it is set. Change it only through CpsSetControlledPlayer, which keeps
// the count balanced.
CICompositePlayer* s_controlledPlayer = nullptr;

// MakeHandle takes the object as a CICompositeBase pointer, the same type the cast here restores.
// A lookup that yields nothing is fatal, so callers can use the result unchecked.
CICompositeBase* Resolve(HComposite handle) {
    auto* composite = static_cast<CICompositeBase*>(HandleGetObject(handle, COMPOSITE_KEY));
    ASSERTMSG(composite, "ptr");
    return composite;
}

// The key alone does not tell a player from a monster. The dynamic cast gives null for a monster's
// handle, and the assertion stops there.
CICompositePlayer* ResolvePlayer(HCompositePlayer handle) {
    auto* player = dynamic_cast<CICompositePlayer*>(Resolve(handle));
    ASSERTMSG(player, "composite");
    return player;
}

// The composite, or the controlled player's for null (may be null).
CICompositePlayer* PlayerOrControlled(HCompositePlayer handle) {
    // A handle that is given must be a player's. Only a null one selects the controlled player,
    // and callers must then allow for there being none.
    return handle ? ResolvePlayer(handle) : s_controlledPlayer;
}

// Id 0 means no composite, and the record count bounds the rest: with 100 records, ids 1 to 99 are
// found, while 0 and 100 give null.
const CpsDataRecord* RecordOf(uint32_t id) {
    uint32_t count = 0;
    CpsDataGetRecords(&count);
    return id && id < count ? CpsDataGetRecord(id) : nullptr;
}

// The type fills the top bits of the word, so the shift alone isolates it and no mask is needed.
uint32_t TypeOf(const CpsDataRecord* record) {
    return record ? record->word >> CPS_WORD_TYPE_SHIFT : NO_TYPE;
}

// The model is duplicated only while *model is still null, because the player's constructor is
// also given the pointer and may have filled it. The caller must therefore have set *model before
// this runs. The duplicate belongs to the caller.
HComposite MakeHandle(CICompositeBase* composite, const char* typeName, HModel* model) {
    HComposite handle = HandleCreate(composite, typeName, COMPOSITE_KEY, nullptr, nullptr);
    if (model && !*model)
        *model = HandleDuplicate(composite->m_model);
    return handle;
}

// A manifest's files of a record: none for a development record, else every file the
// archive may hold, in slot order.
void AppendManifestFiles(const CpsDataRecord& record, TArray<uint32_t>* files) {
    // Duplicates are not filtered: a file used by two records is appended twice.
    if (record.word & CPS_WORD_DEV)
        return;
    for (uint32_t file : record.file)
        if (file && !CpsDataCheckFile(file))
            files->Append(file);
}

}  // namespace

// Must come before any lookup of a composite id, since the record lookups read the loaded data.
void CpsInitialize() {
    CpsDataLoad(CPS_DATA_FILE_ID);
}

void CpsUpdate() {
    CpsBaseUpdateDirty();
}

void CpsReleaseAll() {
    CpsCacheClear();
    // Dropping this reference may destroy the last composite, whose destructor then empties the
    // caches once more.
    CpsSetControlledPlayer(nullptr);
}

HCompositePlayer CpsCreatePlayer(uint32_t flags, uint32_t resolution, uint32_t appearance, const Coord3f& position,
                                 HModel* model, float* scale) {
    // Cleared before the constructor runs. MakeHandle would otherwise take an uninitialised value
    // for a handle that is already there and leave it in place.
    if (model)
        *model = nullptr;
    auto* composite = new CICompositePlayer(flags, resolution, appearance, position, model, scale);
    return MakeHandle(composite, "HCompositePlayer", model);
}

HComposite CpsCreateMonster(uint32_t modelFile, uint32_t geometryFile, const Coord3f& position, HModel* model,
                            float* scale) {
    auto* composite = new CICompositeMonster();
    // A geometry file of 0 selects the plain model file.
    composite->m_model = CpsCreateMonsterModel(modelFile, geometryFile, position);
    if (model)
        *model = nullptr;
    if (scale)
        *scale = 1.0f;
    return MakeHandle(composite, "HComposite", model);
}

HComposite CpsCreateMonsterForAgent(uint32_t agentId, uint32_t classId, const Coord3f& position, HModel* model,
                                    float* scale) {
    auto* composite = new CICompositeMonster();
    composite->m_model = CpsCacheCreateMonsterModel(agentId, classId, position);
    ASSERTMSG(composite->m_model, "model");
    // The top byte is the body size in percent: 0x96000000 gives 150 and a scale of 1.5. The lower
    // three bytes are the colour shift that CpsCacheCreateMonsterModel reads.
    const uint32_t percent = CharCliAgentGetModelParams(agentId) >> 24;
    const float bodyScale = static_cast<float>(percent) * 0.01f;
    // At 100 percent the model is left as created. The caller still receives 1.0.
    if (percent != 100)
        ModelSetScale(composite->m_model, bodyScale);
    if (model)
        *model = nullptr;
    if (scale)
        *scale = bodyScale;
    return MakeHandle(composite, "HComposite", model);
}

HModel CpsGetModel(HComposite composite) {
    ASSERTMSG(composite, "composite");
    // The composite keeps its own handle. The duplicate is the caller's to close.
    return HandleDuplicate(Resolve(composite)->m_model);
}

void CpsSetSlotItem(HComposite composite, uint32_t slot, uint32_t itemId, uint32_t colour) {
    ASSERTMSG(composite, "composite");
    // A colour of 0 leaves the choice to the item data, or to the costume for a slot that one
    // covers.
    Resolve(composite)->SetSlotItem(slot, itemId, colour);
}

uint32_t CpsGetSlotItem(HComposite composite, uint32_t slot) {
    ASSERTMSG(composite, "composite");
    return Resolve(composite)->GetSlotItemId(slot);
}

HModel CpsGetSlotModel(HComposite composite, uint32_t equipSlot, bool second) {
    ASSERTMSG(composite, "composite");
    ASSERTMSG(equipSlot < CPS_SLOTS, "equipSlot < ITEM_EQUIP_SLOTS");
    return Resolve(composite)->GetSlotModel(equipSlot, second);
}

uint32_t CpsGetSlotClassFlags(HComposite composite, uint32_t equipSlot) {
    ASSERTMSG(composite, "composite");
    ASSERTMSG(equipSlot < CPS_SLOTS, "equipSlot < ITEM_EQUIP_SLOTS");
    return Resolve(composite)->GetItemClassFlags(equipSlot);
}

void CpsItemChanged(uint32_t itemId) {
    ASSERTMSG(itemId, "itemId");
    // One item id may sit in several composites and slots, so the search does not stop at the
    // first match.
    for (CICompositeBase* c = CICompositeBase::First(); c; c = c->Next()) {
        for (uint32_t slot = 0; slot < CPS_SLOTS; ++slot) {
            if (c->m_slotItemId[slot] != itemId)
                continue;
            CpsSlotItemData& data = c->m_slotItemData[slot];
            // The fresh item data replaces the whole slot entry, including the file and flags a
            // costume had forced on it. The block below puts those back.
            data = CpsBaseGetOps().itemGetData(itemId);
            if (const uint32_t override = c->m_slotOverride[slot]) {
                data.fileId = override;
                data.flags |= CPS_ITEM_OVERRIDE_FLAGS;
                if (slot == CPS_SLOT_HEAD_COSTUME || slot == CPS_SLOT_BODY_COSTUME) {
                    // The covered slots wear the costume's colour.
                    static constexpr uint32_t s_covered[] = {CPS_SLOT_HEAD, 5, 3, 6, 2};
                    const bool head = slot == CPS_SLOT_HEAD_COSTUME;
                    // The head costume covers only entry 0, the head slot. The body costume covers
                    // entries 1 to 4, which are slots 5, 3, 6 and 2.
                    for (uint32_t i = head ? 0 : 1; i < (head ? 1u : 5u); ++i) {
                        const uint32_t covered = s_covered[i];
                        c->m_slotItemData[covered].colour = data.colour;
                        c->m_slotItemData[covered].colourIndex = data.colourIndex;
                        c->OnSlotRefresh(covered);
                    }
                } else {
                    // A covered slot works the other way round: its own item changed, but it goes
                    // on wearing the colour of the costume above it.
                    const CpsSlotItemData& costume =
                        c->m_slotItemData[slot == CPS_SLOT_HEAD ? CPS_SLOT_HEAD_COSTUME : CPS_SLOT_BODY_COSTUME];
                    data.colour = costume.colour;
                    data.colourIndex = costume.colourIndex;
                }
            }
            // Comes last, when the slot's data is final, because a refresh works from the stored
            // data.
            c->OnSlotRefresh(slot);
        }
    }
}

void CpsSetItem(HCompositePlayer composite, uint32_t compositeId, uint32_t colour, uint32_t colourIndex) {
    ASSERTMSG(compositeId, "id");
    // A non-zero colour index also sets the table colour flag. With index 0 the flags are 0 and
    // only the colour counts.
    if (CICompositePlayer* player = PlayerOrControlled(composite))
        player->SetItem(compositeId, colour, colourIndex ? CPS_ITEM_TABLE_COLOUR : 0, colourIndex);
}

void CpsClearItems(HCompositePlayer composite) {
    if (CICompositePlayer* player = PlayerOrControlled(composite))
        player->ClearItems();
}

bool CpsSetAppearance(HCompositePlayer composite, uint32_t appearance, float* scale) {
    // The result of PlayerOrControlled is dereferenced below, so a missing controlled player has
    // to stop here.
    ASSERTMSG(composite || s_controlledPlayer, "composite || s_controlledPlayer");
    // Gives SetAppearance a place to write when the caller does not want the scale.
    float ignored = 0;
    return PlayerOrControlled(composite)->SetAppearance(appearance, scale ? scale : &ignored);
}

void CpsSetComponentVisibility(HCompositePlayer composite, uint32_t showBase, uint32_t hideBase, uint32_t showItem,
                               uint32_t hideItem) {
    // Null is fatal here and in the tabard, team colour and emblem calls. They do not fall back on
    // the controlled player.
    ASSERTMSG(composite, "composite");
    ResolvePlayer(composite)->SetVisibility(showBase, hideBase, showItem, hideItem);
}

void CpsSetTabard(HCompositePlayer composite, const CpsTabard* tabard, uint32_t teamColorId) {
    ASSERTMSG(composite, "composite");
    ResolvePlayer(composite)->SetTabard(teamColorId, tabard);
}

void CpsSetTeamColor(HCompositePlayer composite, uint32_t teamColorId) {
    ASSERTMSG(composite, "composite");
    ASSERTMSG(teamColorId, "teamColorId");
    // Shares SetTabard with CpsSetTabard but passes no tabard. A team colour of 0 is refused here,
    // whereas CpsSetTabard passes it on.
    ResolvePlayer(composite)->SetTabard(teamColorId, nullptr);
}

void CpsClearEmblem(HCompositePlayer composite) {
    ASSERTMSG(composite, "composite");
    ResolvePlayer(composite)->ClearEmblem();
}

bool CpsGetSummary(HCompositePlayer composite, CpsSummary* summary) {
    ASSERTMSG(summary, "summary");
    CICompositePlayer* player = PlayerOrControlled(composite);
    // The summary is zeroed even on failure, so a caller that ignores the result still reads
    // defined values.
    if (!player) {
        *summary = {};
        return false;
    }
    player->GetSummary(summary);
    return true;
}

void CpsRefreshMonsterGeometry(HComposite composite, uint32_t agentId) {
    ASSERTMSG(composite, "composite");
    ASSERTMSG(agentId, "agentId");
    // Changes nothing unless the agent's class is marked as built from composite geometry.
    Resolve(composite)->SetCompositeGeometry(agentId);
}

void CpsSetControlledPlayer(HCompositePlayer composite) {
    CICompositePlayer* player = composite ? ResolvePlayer(composite) : nullptr;
    // The new reference first, so that making the controlled composite controlled again keeps it.
    if (player)
        RefObjectAddRef(player);
    // The pointer is cleared before the release, because the release may run the destructor and
    // nothing should find a dying composite here.
    if (CICompositePlayer* previous = s_controlledPlayer) {
        ASSERTMSG(previous->m_refCount.load() > 0, "prevCount");
        s_controlledPlayer = nullptr;
        RefObjectRelease(previous);
    }
    s_controlledPlayer = player;
}

HModel CpsCreateItemModel(uint32_t itemId, const Coord3f& position) {
    // The controlled player may be null here, as in CpsGetItemGeometry. It is passed on as it is.
    return CICompositePlayer::CreateItemModel(s_controlledPlayer, itemId, position);
}

uint32_t CpsGetItemGeometry(uint32_t compositeId) {
    return CICompositePlayer::GetCompositeGeometry(compositeId, s_controlledPlayer);
}

const uint16_t* CpsGetTypeList(uint32_t type, uint32_t race, uint32_t profession, uint32_t* count) {
    return CpsDataGetTypeList(type, race, profession, count);
}

uint32_t CpsGetCompositeType(uint32_t compositeId) {
    return TypeOf(RecordOf(compositeId));
}

bool CpsIsItem(uint32_t compositeId) {
    const CpsDataRecord* record = RecordOf(compositeId);
    // The record test is needed: for an unknown id TypeOf returns NO_TYPE, which would pass the
    // comparison.
    return record && TypeOf(record) >= CPS_TYPE_FIRST_ITEM;
}

bool CpsIsOfType(uint32_t compositeId, uint32_t profession, uint32_t type) {
    const CpsDataRecord* record = RecordOf(compositeId);
    // The profession field is four bits wide and must match exactly, so a value of 16 or more
    // matches nothing.
    return record && TypeOf(record) == type &&
           ((record->word >> CPS_WORD_PROFESSION_SHIFT) & 0xF) == profession;
}

void CpsGetManifestFiles(uint32_t idCount, const uint32_t* ids, TArray<uint32_t>* files) {
    ASSERTMSG(!idCount || ids, "!idCount || ids");
    ASSERTMSG(files, "files");
    for (uint32_t i = 0; i < idCount; ++i) {
        const CpsDataRecord* record = RecordOf(ids[i]);
        // A bad id costs only its own files. The loop goes on with the others.
        if (!record) {
            LogMsg(LOG_TYPE_ERROR, u"Composite %u requested for manifest is not in the composite data", ids[i]);
            continue;
        }
        // Only reported. The files of a composite that is not an item are still appended below.
        if (TypeOf(record) < CPS_TYPE_FIRST_ITEM)
            LogMsg(LOG_TYPE_PERF, u"Non-item composite %u requested for manifest", ids[i]);
        AppendManifestFiles(*record, files);
    }
}

void CpsGetManifestBaseFiles(TArray<uint32_t>* files) {
    ASSERTMSG(files, "files");
    uint32_t count = 0;
    const CpsDataRecord* records = CpsDataGetRecords(&count);
    // Starts at 1 because id 0 stands for no composite. The base parts are the types below the
    // first item type.
    for (uint32_t id = 1; id < count; ++id)
        if (TypeOf(&records[id]) < CPS_TYPE_FIRST_ITEM)
            AppendManifestFiles(records[id], files);
}

void CpsGetAllManifestFiles(TArray<uint32_t>* files) {
    ASSERTMSG(files, "files");
    uint32_t count = 0;
    const CpsDataRecord* records = CpsDataGetRecords(&count);
    for (uint32_t id = 1; id < count; ++id) {
        if (records[id].word & CPS_WORD_DEV)
            continue;
        // Unlike the other lists, this one does not ask CpsDataCheckFile. A texture slot
        // contributes the id after its own: file 1000 is listed as 1001 there and as 1000 in
        // another slot.
        for (uint32_t k = 0; k < CPS_DATA_FILE_SLOTS; ++k)
            if (const uint32_t file = records[id].file[k])
                files->Append(file + (CpsDataIsTextureSlot(k) ? 1 : 0));
    }
}

HGrTexture CpsCreateTabardTexture(uint32_t resolution) {
    return CpsTexCreateBlitTexture(CPS_TEX_BLITID_TABARD, resolution, TABARD_BLIT_FLAGS);
}

void CpsDrawTabard(HGrTexture texture, uint32_t resolution, const CpsTabard* tabard, uint32_t teamColorId) {
    CpsTexDrawTabard(texture, resolution, teamColorId, tabard);
}

HGrTexture CpsLoadUiTexture(uint32_t fileId) {
    ASSERTMSG(fileId, "fileId");
    return LoadUiTexture(fileId, UI_TABLE_COLOUR, 0, 0);
}

HGrTexture CpsLoadUiTextureFlags(uint32_t fileId, uint32_t itemFlags) {
    // File 0 is accepted for anything but a composite item, which must name one.
    ASSERTMSG(fileId || !(itemFlags & ITEM_FLAG_COMPOSITE), "fileId || !(itemFlags & ITEM_FLAG_COMPOSITE)");
    return LoadUiTexture(fileId, itemFlags | UI_TABLE_COLOUR, 0, 0);
}

HGrTexture CpsLoadUiTextureDyed(uint32_t fileId, uint32_t itemFlags, uint32_t colour, uint32_t colourIndex) {
    ASSERTMSG(fileId || !(itemFlags & ITEM_FLAG_COMPOSITE), "fileId || !(itemFlags & ITEM_FLAG_COMPOSITE)");
    return LoadUiTexture(fileId, itemFlags | UI_TABLE_COLOUR, colour, colourIndex);
}

HGrTexture CpsLoadItemUiTexture(uint32_t itemId) {
    ASSERTMSG(itemId, "itemId");
    const CpsSlotItemData data = CpsBaseGetOps().itemGetData(itemId);
    // File, flags and colours all come from the item's current data, so the picture shows the
    // item's own dye.
    return LoadUiTexture(data.fileId, data.flags, data.colour, data.colourIndex);
}
