/*
 * Builds, draws, drops and removes the views of ground items. Item data comes through a
 * replaceable query table, and three static lists hold announced drops, items waiting on a source
 * and pick-ups waiting on the picker. A view normally shows itself when constructed; one with an
 * announced drop waits for Drop, which may first play a drop model whose timed trigger leads back
 * to the view and shows it. A queued pick-up freezes the view until the picker's event removes it.
 */
#include "AgentView/AvItem.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "AgentView/AvCharQuery.h"
#include "AgentView/AvGadget.h"
#include "AgentView/AvManager.h"
#include "AgentView/AvSelect.h"
#include "AgentView/AvSeq.h"
#include "AgentView/AvSound.h"
#include "AgentView/AvTrigger.h"
#include "AgentView/AvUtil.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Const/ConstApi.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Gr/GrTexMod.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Model/ModelIface.h"
#include "Engine/Model/ModelObj.h"
#include "Engine/Model/ModelSeq.h"
#include "Engine/Model/ModelViewStack.h"
#include "Engine/Text/TextApi.h"

namespace {

constexpr uint32_t kModelFlags = 2;
constexpr uint32_t kStyleMine = 255;
constexpr uint32_t kStyleOthers = 254;
constexpr uint32_t kOthersColour = 0xFF808080;
constexpr uint32_t kTextReservedFor = 2502;
constexpr float kPickWiden = 1.5f;
constexpr float kPickMinHeight = 25.0f;
constexpr uint32_t kDefaultDrop = 0x165D7;
constexpr uint32_t kDefaultPickup = 0x165DE;

bool NoRecord(uint32_t, AvItemRecord*) {
    return false;
}
const void* NoName(uint32_t, uint32_t) {
    return nullptr;
}
const void* NoOtherName(uint32_t) {
    return nullptr;
}
HModel NoComposite(uint32_t, const float*) {
    return nullptr;
}
// Stands in when no client is installed, so the code here calls through s_queries without testing
// it for null.
constexpr AvItemQueries kNoItemClient = {NoRecord, NoName, NoOtherName, NoComposite};
const AvItemQueries* s_queries = &kNoItemClient;

// Items whose views start hidden, and pick-ups waiting for the picker's event.
std::vector<uint32_t> s_pendingDrops;
// Items waiting for their source to let them go: (item agent, source agent).
std::vector<std::pair<uint32_t, uint32_t>> s_sources;
// Pairs of item agent and picking agent. Removal moves the last pair into the gap, so the order is
// not kept.
std::vector<std::pair<uint32_t, uint32_t>> s_pickups;

struct TypeSounds {
    uint32_t types[4];
    uint32_t drop;
    uint32_t pickup;
};
constexpr uint32_t kNoType = 0xFFFFFFFF;
// Unused slots hold kNoType. A type found in no row gets the default sounds.
constexpr TypeSounds kTypeSounds[] = {
    {{0, 19, kNoType, kNoType}, 0x165D2, 0x165D3}, {{2, 15, 16, 24}, 0x165DC, 0x165DD},
    {{4, 13, 27, 32}, 0x165E1, 0x165E2},           {{5, 26, kNoType, kNoType}, 0x165EA, 0x165EB},
    {{7, kNoType, kNoType, kNoType}, 0x165D4, 0x165D5}, {{10, kNoType, kNoType, kNoType}, 0x165E3, 0x165E4},
    {{20, kNoType, kNoType, kNoType}, 0x165D6, 0x165DB},
};
const TypeSounds* SoundsOf(uint32_t type) {
    for (const TypeSounds& row : kTypeSounds)
        if (std::find(std::begin(row.types), std::end(row.types), type) != std::end(row.types))
            return &row;
    return nullptr;
}

// Null for an agent without an item view, which makes the entry points below do nothing.
IAgentView::CItemView* Find(uint32_t agentId) {
    return dynamic_cast<IAgentView::CItemView*>(ManagerFindItem(agentId));
}

// The caller owns the returned handle and must close it or hand it on.
HModel CreateFromFile(uint32_t fileId, const float position[3]) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileMakeIdPath(fileId, path);
    return ModelCreate(path, position, kModelFlags, nullptr);
}

// An owner that was set but no longer validates counts as no owner.
bool ValidOwner(uint32_t owner) {
    return owner && AgentValidate(owner);
}

void PlayTypeSound(const IAgentView::CItemView* view, uint32_t fileId) {
    if (HSound sound = AvSoundPlayAt(fileId, {view->m_pos[0], view->m_pos[1], view->m_pos[2]}, 0))
        AvSoundClose(sound);
}

}  // namespace

void AvItemSetQueries(const AvItemQueries* queries) {
    s_queries = queries ? queries : &kNoItemClient;
}

const AvItemQueries& AvItemGetQueries() {
    return *s_queries;
}

uint32_t AvItemDropSound(uint32_t type) {
    const TypeSounds* row = SoundsOf(type);
    return row ? row->drop : kDefaultDrop;
}

uint32_t AvItemPickupSound(uint32_t type) {
    const TypeSounds* row = SoundsOf(type);
    return row ? row->pickup : kDefaultPickup;
}

namespace IAgentView {

// The model is built even for a hidden item, so that Drop has something to attach to the drop
// model.
CItemView::CItemView(uint32_t agentId, uint32_t itemId) : CView(agentId, AV_TYPE_ITEM), m_item(itemId) {
    BuildModel();
    const auto pending = std::find(s_pendingDrops.begin(), s_pendingDrops.end(), agentId);
    if (pending != s_pendingDrops.end()) {
        s_pendingDrops.erase(pending);
        // Leaves AV_ITEM_SHOWN clear, so CollectModels yields nothing until Drop sets it. The
        // announcement is used up by this one view.
        return;
    }
    m_flags |= AV_ITEM_SHOWN;
    Show();
}

CItemView::~CItemView() {
    // A view that goes before its picker's event takes its queue entry along.
    // AvItemCompletePickups clears the flag beforehand, so this search is skipped on that path.
    if (m_flags & AV_ITEM_PICKUP_PENDING) {
        const auto it = std::find_if(s_pickups.begin(), s_pickups.end(),
                                     [&](const auto& pair) { return pair.first == m_agentId; });
        if (it != s_pickups.end()) {
            *it = s_pickups.back();
            s_pickups.pop_back();
        }
    }
    if (m_marker)
        HandleClose(m_marker);
    if (m_dropModel)
        HandleClose(m_dropModel);
}

// The record is zeroed first, so for an item the client does not know, callers can go on with type
// 0 and no flags.
bool CItemView::Known(AvItemRecord* record) const {
    *record = {};
    return s_queries->record(m_item, record);
}

// Every early return leaves the view without a model; the marker and sounds do not depend on it.
void CItemView::BuildModel() {
    AvItemRecord record;
    if (!Known(&record))
        return;
    HModel model = nullptr;
    if (record.flags & AV_ITEM_COMPOSITE) {
        model = s_queries->compositeModel(m_item, m_pos);
    } else if (record.modelFile) {
        model = CreateFromFile(record.modelFile, m_pos);
        // Dye is applied only to models loaded from a file, by adjusting their first blit texture.
        // A composite model is taken as the client delivers it.
        if (!ConstItemColorIsIdentity(record.dye, record.dyeFlags)) {
            HGrTexture texture = nullptr;
            ModelGetBlitTextures(model, 1, &texture, nullptr);
            if (texture) {
                float colour[5];
                ConstItemColorDecode(record.dye, record.dyeFlags, 0, colour);
                GrTextureAdjust(texture, colour[0], colour[1], colour[2], colour[3], colour[4]);
                HandleClose(texture);
            }
        }
    }
    if (!model)
        return;
    SetModel(model);
    // Closes the local handle; from here on the view works through m_model.
    HandleClose(model);
    ModelPlaySequence(m_model, AV_ITEM_SEQ_GROUND, 3);
    ModelSetPositionForward(m_model, {m_pos[0], m_pos[1], m_pos[2]}, {m_dir[0], m_dir[1], 0.0f});
}

void CItemView::Show() {
    AvItemRecord record;
    Known(&record);  // an unknown item shows the default marker and sound
    // The marker is made once, so a second Show does not load another over it.
    if (!m_marker && !(record.flags & AV_ITEM_NO_MARKER))
        m_marker = CreateFromFile(AV_ITEM_FILE_MARKER, m_pos);
    PlayTypeSound(this, AvItemDropSound(record.type));
    RefreshNameSuppression();
}

// Two grounds suppress the passive name: the item's own flag, or a reservation for anyone but the
// viewed agent. It must run again whenever the owner changes on a shown item.
void CItemView::RefreshNameSuppression() {
    AvItemRecord record;
    const bool suppress = (Known(&record) && (record.flags & AV_ITEM_NO_NAME)) ||
                          (m_owner && m_owner != ManagerGetViewAgent());
    SetFlags(AV_FLAG_NO_PASSIVE_NAME, suppress);
}

void CItemView::GetSelectStyle(int kind, SelectStyle* out) {
    AvGadgetSelectStyle(kind, out);
}

// Either output may be null. An unknown item yields empty texts.
void CItemView::GetText(TextInfo* name, TextInfo* title) {
    AvItemRecord record;
    if (!Known(&record)) {
        if (name)
            *name = {};
        if (title)
            *title = {};
        return;
    }
    const bool validOwner = ValidOwner(m_owner);
    // An item without a valid owner reads as the player's own: 255 style and colour 0 instead of
    // 254 and grey.
    const bool mine = !validOwner || m_owner == ManagerGetViewAgent();
    if (name) {
        const uint32_t colour = mine ? 0 : kOthersColour;
        *name = {s_queries->name(m_item, mine ? kStyleMine : kStyleOthers), 1, colour, colour, 0};
    }
    // Forgets a stale owner, so reading the text can change the view.
    if (!validOwner)
        m_owner = 0;
    if (!title)
        return;
    *title = {};
    const auto* other = static_cast<const char16_t*>(s_queries->otherName(m_item));
    const auto* ownerName = validOwner ? static_cast<const char16_t*>(AvQueryAgentName(m_owner)) : nullptr;
    // Without an owner name the title is the second name alone, possibly null. With one, the
    // reservation text is appended to the second name or stands by itself.
    if (!ownerName) {
        title->text = other;
        return;
    }
    title->text = other ? TextConcat(other, kTextReservedFor, TEXT_PARAM_CODED1, ownerName, TEXT_PARAM_END)
                        : TextEncode(kTextReservedFor, TEXT_PARAM_CODED1, ownerName, TEXT_PARAM_END);
}

// A pending pick-up halts the base update, so the view stays as it was until it is removed.
void CItemView::Update(float dt) {
    if (!(m_flags & AV_ITEM_PICKUP_PENDING))
        CView::Update(dt);
}

// Enlarges the bounds for this one test and then puts them back, as they are the view's real
// bounds. The first value grows by half, 20 to 30; the second is raised to at least 25, so 10
// becomes 25 and 40 stays.
int CItemView::IntersectRay(const float origin[3], const float dir[3], float* dist) {
    const float saved[2] = {m_bounds[1][0], m_bounds[1][1]};
    m_bounds[1][0] *= kPickWiden;
    m_bounds[1][1] = std::max(m_bounds[1][1], kPickMinHeight);
    const int hit = CView::IntersectRay(origin, dir, dist);
    m_bounds[1][0] = saved[0];
    m_bounds[1][1] = saved[1];
    return hit;
}

int CItemView::CollectModels(int culled, float elapsed, AvModelList* out) {
    if (culled)
        return 0;
    UpdateFade();
    // During the drop animation the drop model is appended in place of the item's model, which
    // Drop has linked to it.
    HModel carried = m_dropModel ? m_dropModel : m_model;
    if (!(m_flags & AV_ITEM_SHOWN) || !m_opacity || !carried)
        return 0;
    AvAnimateInto(carried, elapsed, out);
    if (m_marker)
        AvAnimateInto(m_marker, elapsed, out);
    m_flags |= AV_FLAG_MODEL_HITS;
    return 1;
}

// Returns nonzero if the mask accepts this item. The mask must contain the view type, and an item
// being picked up is refused whatever the mask.
uint32_t CItemView::TestKind(uint32_t mask, float* pickBias) {
    if (pickBias)
        *pickBias = 0.0f;
    if (!(mask & m_viewType) || (m_flags & AV_ITEM_PICKUP_PENDING))
        return 0;
    if (!(mask & AV_ITEM_MASK_OWN_ONLY))
        return 1;
    // Unreserved items and those of the viewed agent pass; one reserved for another valid agent
    // fails.
    return !(ValidOwner(m_owner) && m_owner != ManagerGetViewAgent());
}

// End of the drop animation. Without a drop model there is nothing to finish, so a stray trigger
// does not show the item again.
void CItemView::OnAgentEvent(CTrigger* trigger) {
    if (trigger->type != AV_ITEM_TRIGGER_DROPPED || !m_dropModel)
        return;
    // The link has to go before the drop model does, or the item's model would stay attached to
    // it.
    if (m_model)
        ModelUnlink(m_dropModel, AV_ITEM_POINT_CARRY, m_model);
    // The manager closes the handle at the start of its next update, not in the middle of this
    // event.
    ManagerDeferModelClose(m_dropModel);
    m_dropModel = nullptr;
    Show();
}

// Marks the item shown at once, but the marker and the drop sound wait for the animation's end.
// Without a model, or while a drop model already exists, it shows directly.
void CItemView::Drop(bool animate) {
    m_flags |= AV_ITEM_SHOWN;
    if (animate && m_model && !m_dropModel) {
        HModel drop = CreateFromFile(AV_ITEM_FILE_DROP, m_pos);
        const int32_t index = AvSeqFind(drop, 0, 0);
        // A negative index means the drop file has no such sequence; the model is then given up
        // and the item shows without animation.
        if (index >= 0) {
            m_dropModel = drop;
            ModelPlaySequenceIndex(drop, uint32_t(index), 0);
            ModelLink(drop, AV_ITEM_POINT_CARRY, m_model, 0);
            // Timed to the sequence's length; its trigger reaches OnAgentEvent, which completes
            // the drop.
            AvTriggerCreateForView(AV_ITEM_TRIGGER_DROPPED, AvSeqGetDuration(drop, index), 0, 0, m_agentId);
            return;
        }
        ManagerDeferModelClose(drop);
    }
    Show();
}

void CItemView::SetOwner(uint32_t owner) {
    if (owner == m_owner)
        return;
    m_owner = owner;
    SelectRefreshAgent(m_agentId);
    // A hidden item needs no refresh here, because Show does it later.
    if (m_flags & AV_ITEM_SHOWN)
        RefreshNameSuppression();
}

void CItemView::Rebuild() {
    if (m_model)
        ReleaseModel();
    BuildModel();
}

}  // namespace IAgentView

// The new view is not registered here. It belongs to the caller until ManagerAdd takes it, after
// which ManagerRemove deletes it.
IAgentView::CView* AvItemMakeView(uint32_t agentId, uint32_t itemId) {
    return new IAgentView::CItemView(agentId, itemId);
}

// Must precede the creation of the view, since only the constructor looks at this list.
void AvItemQueueDrop(uint32_t itemAgentId) {
    s_pendingDrops.push_back(itemAgentId);
}

void AvItemAddSource(uint32_t itemAgentId, uint32_t sourceAgentId) {
    s_sources.emplace_back(itemAgentId, sourceAgentId);
}

void AvItemReleaseFromSource(uint32_t sourceAgentId) {
    std::vector<uint32_t> released;
    std::erase_if(s_sources, [&](const std::pair<uint32_t, uint32_t>& pair) {
        if (pair.second != sourceAgentId)
            return false;
        // Collects the items while their pairs are erased, which keeps the order in which they
        // were added.
        released.push_back(pair.first);
        return true;
    });
    // Dropping may run view code: the list is settled first.
    for (uint32_t item : released)
        AvItemDrop(item, 1);
}

void AvItemDrop(uint32_t agentId, uint32_t animate) {
    if (IAgentView::CItemView* view = Find(agentId))
        view->Drop(animate != 0);
}

void AvItemSetOwner(uint32_t agentId, uint32_t owner) {
    if (IAgentView::CItemView* view = Find(agentId))
        view->SetOwner(owner);
}

void AvItemSetState(uint32_t agentId, uint32_t state) {
    if (IAgentView::CItemView* view = Find(agentId))
        view->m_assignState = state;
}

// From here on the view refuses selection, skips updates and survives AvItemRemove until the
// picking agent's event arrives.
void AvItemQueuePickup(uint32_t agentId, uint32_t pickingAgent) {
    IAgentView::CItemView* view = Find(agentId);
    if (!view)
        return;
    s_pickups.emplace_back(agentId, pickingAgent);
    view->m_flags |= AV_ITEM_PICKUP_PENDING;
}

void AvItemCompletePickups(uint32_t pickingAgent) {
    for (size_t i = 0; i < s_pickups.size();) {
        if (s_pickups[i].second != pickingAgent) {
            ++i;
            continue;
        }
        const uint32_t itemAgent = s_pickups[i].first;
        // Fills the gap with the last pair and leaves i alone, so the pair moved in is examined
        // next.
        s_pickups[i] = s_pickups.back();
        s_pickups.pop_back();
        IAgentView::CItemView* view = Find(itemAgent);
        if (!view)
            continue;
        // Only pick-ups by the viewed agent are heard and announced to the interface.
        if (pickingAgent == ManagerGetViewAgent()) {
            AvItemRecord record{};
            s_queries->record(view->m_item, &record);
            PlayTypeSound(view, AvItemPickupSound(record.type));
            FrameBroadcast(UI_MSG_ITEM_PICKED_UP, reinterpret_cast<void*>(uintptr_t{view->m_item}), nullptr);
        }
        // Cleared before the removal because the pair has already left s_pickups and the
        // destructor need not look for it.
        view->m_flags &= ~AV_ITEM_PICKUP_PENDING;
        ManagerRemove(view);
    }
}

// A pending item is left to AvItemCompletePickups, which still needs the view for its sound and
// item id.
void AvItemRemove(uint32_t agentId) {
    IAgentView::CItemView* view = Find(agentId);
    if (view && !(view->m_flags & AV_ITEM_PICKUP_PENDING))
        ManagerRemove(view);
}

void AvItemRebuild(uint32_t agentId) {
    if (IAgentView::CItemView* view = Find(agentId))
        view->Rebuild();
}

// Frees the storage of the lists as well as their entries. The installed query table stays.
void AvItemShutdown() {
    s_pendingDrops.clear();
    s_pendingDrops.shrink_to_fit();
    s_sources.clear();
    s_sources.shrink_to_fit();
    s_pickups.clear();
    s_pickups.shrink_to_fit();
}
