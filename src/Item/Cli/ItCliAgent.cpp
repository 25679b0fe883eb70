// Item agents: an item lying in the world is shown as an agent of definition
// KS_AGENTDEF_ITEM whose creation parameter is the item id; its client object links the
// agent and the item, and the item's view lives as long as the agent and asks this client
// what the item is.
#include "AgentView/AvItem.h"
#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Char/Composite/CpsApi.h"
#include "Engine/Agent/AgApi.h"
#include "Item/Cli/ItCliApi.h"
#include "Item/Cli/ItCliContext.h"
#include "Item/Cli/ItemTimer.h"

#include <string>

namespace {

struct ItemAgentObject {
    uint32_t agentId;
    uint32_t itemId;
};

void OnNotify(const AgentNotify* notify) {
    auto* object = static_cast<ItemAgentObject*>(notify->targetParam);
    const ItCliOps* ops = ItCliGetOps();
    switch (notify->code) {
        case NOTIFY_CREATE: {
            object->agentId = notify->targetAgent;
            ItemClient::CItem* item = ItCliItemFind(object->itemId);
            if (!item) {
                // The server named an item it never announced: the agent shows nothing.
                LogMsgAnsi(2, "ItemAgent %u: item %u does not exist", notify->targetAgent, object->itemId);
                return;
            }
            item->agent = object->agentId;
            if (ops->viewCreate)
                ops->viewCreate(object->agentId, item->id);
            if ((item->internalFlags & ITEM_FLAG_INTERNAL_ASSIGNED) && ops->viewSetState)
                ops->viewSetState(object->agentId, ItemCliAssignValue(item->id));
            break;
        }
        case AGENT_NOTIFY_DESTROY:
            if (ItemClient::CItem* item = ItCliItemFind(object->itemId); item && item->agent == object->agentId)
                item->agent = 0;
            if (ops->viewRemove)
                ops->viewRemove(object->agentId);
            delete object;
            break;
        default: break;
    }
}

bool ViewRecord(uint32_t itemId, AvItemRecord* out) {
    const ItemClient::CItem* item = ItCliItemFind(itemId);
    if (!item)
        return false;
    const ItemCliData data = ItemCliGetData(itemId);
    // The 16-bit colour is the dye; the item's flags say how it applies.
    *out = {data.type, data.flags, data.fileId, data.modelParam2, data.flags};
    return true;
}

// Names are built from the full detail only; a ground item known in low detail has none.
const void* ViewName(uint32_t itemId, uint32_t style) {
    static std::u16string s_name;
    const ItemClient::CItem* item = ItCliItemFind(itemId);
    if (!item || !(item->internalFlags & ITEM_FLAG_INTERNAL_DETAIL_HIGH))
        return nullptr;
    s_name = ItemCliGetName(itemId, style, 0);
    return s_name.c_str();
}

// A composite item lies on the ground as the controlled player would wear it.
HModel ViewCompositeModel(uint32_t itemId, const float position[3]) {
    return CpsCreateItemModel(itemId, {position[0], position[1], position[2]});
}

AvItemQueries s_viewAnswers;

}  // namespace

void ItCliAgentConnectViews(bool connect) {
    if (!connect) {
        AvItemSetQueries(nullptr);
        return;
    }
    // The second name keeps the views' answer of none.
    AvItemSetQueries(nullptr);
    s_viewAnswers = AvItemGetQueries();
    s_viewAnswers.record = ViewRecord;
    s_viewAnswers.name = ViewName;
    s_viewAnswers.compositeModel = ViewCompositeModel;
    AvItemSetQueries(&s_viewAnswers);
}

void ItCliAgentFactory(uint32_t, uint32_t agentClass, uint32_t creationParam, AgentNotifyFunc* notifyFunc,
                       void** notifyParam, float*, uint32_t*) {
    *notifyFunc = OnNotify;
    // The server's agents come with creation parameter 0: their class word names the item.
    *notifyParam = new ItemAgentObject{0, creationParam ? creationParam : agentClass};
}

uint32_t ItemCliGetAgentItem(uint32_t agentId) {
    uint32_t def = 0;
    void* object = nullptr;
    ASSERTMSG(AgentGetDefData(agentId, def, object) && def == KS_AGENTDEF_ITEM, "agentDef == KS_AGENTDEF_ITEM");
    return static_cast<ItemAgentObject*>(object)->itemId;
}
