#include "Char/Cli/ChCliBase.h"

#include "Base/Os/Assert.h"
#include "Char/Cli/ChCliContext.h"

namespace {

void ChCliBaseNotify(const AgentNotify* notify) {
    auto* targetChar = static_cast<ChCliBase*>(notify->targetParam);
    ASSERTMSG(targetChar, "targetChar");
    ASSERTMSG(notify->code == NOTIFY_CREATE || notify->targetAgent == targetChar->m_agent,
              "(notify.code == notify.NOTIFY_CREATE) || (notify.targetAgent == targetChar->m_agent)");
    if (notify->code != AGENT_NOTIFY_DESTROY)
        return;
    ChCliContext* context = ChCliContextGet();
    if (context->playerControlledChar == targetChar) {
        context->sentPosition = AGENT_INVALID_POSITION;
        context->playerControlledChar = nullptr;
    }
    delete targetChar;
}

}  // namespace

ChCliBase::ChCliBase(uint32_t agentId, uint32_t agentClass) : m_agent(agentId), m_class(agentClass) {
    ChCliContextGet()->charList.LinkTail(this);
}

ChCliBase::~ChCliBase() {
    m_link.Unlink();
}

void ChCliAgentCreate(uint32_t agentId, uint32_t agentClass, uint32_t, AgentNotifyFunc* notifyFunc,
                      void** notifyParam, float*, uint32_t*) {
    *notifyFunc = ChCliBaseNotify;
    *notifyParam = new ChCliBase(agentId, agentClass);
}
