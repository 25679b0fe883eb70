/*
 * Builds and tears down the char context and ties it to its property slot. A static initializer
 * registers the create and destroy functions and the reset run on leaving a game, before any
 * context is needed. The constructor prepares the character list and the agent factory; the
 * destructor frees the texts and buffers that the records hold as raw pointers, then leaves the
 * arrays to their own destructors.
 */
#include "Char/Cli/ChCliContext.h"

#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Base/Rtl/Prop.h"
#include "Char/Cli/ChCliApi.h"
#include "Mission/Cli/CliModule.h"

#include <cstddef>

namespace {

void FreeText(char16_t*& text) {
    MemFree(text);
    text = nullptr;
}

// These records have no destructors, so their buffers must be released before the array drops the
// only pointers to them.
template <class T, class Release>
void ReleaseEach(TArray<T>& array, Release release) {
    for (T& record : array)
        release(record);
    array.Release();
}

bool RegisterCharSlot() {
    PropRegisterCreate(PROP_ID_CHAR, ChCliContextCreate);
    PropRegisterDestroy(PROP_ID_CHAR, ChCliContextDestroy);
    // Leaving a game empties the character stores.
    CliModuleSetReset(CLI_MODULE_CHAR, CharCliContextReset);
    return true;
}

[[maybe_unused]] const bool s_slotRegistered = RegisterCharSlot();

}  // namespace

ChCliContext::ChCliContext() {
    // Must precede the first insertion: the list reaches each object's link through this offset.
    charList.SetLinkOffset(static_cast<uint32_t>(offsetof(ChCliBase, m_link)));
    // Registered here, so that no character agent can arrive before its factory.
    AgentRegisterDef(KS_AGENTDEF_CHAR, ChCliAgentCreate);
    AgentRegisterClassCheck(KS_AGENTDEF_CHAR, ChCliAgentCheckClass);
}

ChCliContext::~ChCliContext() {
    ReleaseEach(labelledPairs, [](CharLabelledPair& r) { FreeText(r.text); });
    ReleaseEach(titles, [](CharTitle& r) {
        FreeText(r.text[0]);
        FreeText(r.text[1]);
    });
    ReleaseEach(players, [](CharPlayer& r) {
        FreeText(r.codedName);
        FreeText(r.plainName);
        MemFree(r.members);
    });
    ReleaseEach(pets.records, [](CharPet& r) { FreeText(r.name); });
    ReleaseEach(monsterClasses, [](CharMonsterClass& r) {
        FreeText(r.name);
        MemFree(r.compositeIds);
    });
    ReleaseEach(markers, [](CharMarker& r) { FreeText(r.name); });
    ReleaseEach(agentCharRecords, [](CharAgentCharRecord& r) { FreeText(r.name); });
    FreeText(ownName);
    // Cleared without a delete, because the object belongs to its agent.
    playerControlledChar = nullptr;
    ReleaseEach(missionGoals, [](CharMissionGoal& r) { FreeText(r.text); });
    ReleaseEach(challengeSortArray, [](CharQuestRecord& r) {
        for (char16_t*& text : r.text)
            FreeText(text);
    });
    ReleaseEach(questTaskLines, [](CharTaskLine& r) { FreeText(r.text); });
    // Objects still alive belong to their agents, which free them on their destroy
    // notification.
    charList.UnlinkAll();
    delete acctNameData;
    acctNameData = nullptr;
    // The arrays release themselves.
}

void* ChCliContextCreate() {
    return new ChCliContext;
}

void ChCliContextDestroy(void* context) {
    delete static_cast<ChCliContext*>(context);
}

// The slot stays empty until PropSet, so nothing the constructor runs may call ChCliContextGet: it
// would make a second context.
ChCliContext* ChCliContextMake() {
    auto* context = static_cast<ChCliContext*>(ChCliContextCreate());
    PropSet(PROP_ID_CHAR, context);
    return context;
}
