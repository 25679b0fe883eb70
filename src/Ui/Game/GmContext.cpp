/*
 * Keeps the one GmContext record behind s_context and runs the create, reset and destroy functions
 * of the window families around it. Those functions come from a GmUiContextOps table, either the
 * built-in kOwnFamilies or one handed to GmContextSetUiOps, and RunFamilies walks it in enum
 * order, skipping null entries. GmContextCreate has to come before GmContextGet or GmContextReset,
 * and after GmContextDestroy a new context can be created.
 */
#include "Ui/Game/GmContext.h"

#include <initializer_list>

#include "Base/Os/Assert.h"
#include "Ui/Game/AutoTourn/AtnContext.h"
#include "Ui/Game/Controls/GmCtlSkListContext.h"
#include "Ui/Game/GmPerson.h"
#include "Ui/Game/Guild/GuildContext.h"
#include "Ui/Game/Help/HelpGuide.h"
#include "Ui/Game/Observe/ObContext.h"

namespace {

GmContext* s_context;
// The program's own families (the tournaments, the guild, the help guide, the observer browser
// and the friend notices).
constexpr GmUiContextOps MakeOwnFamilies() {
    GmUiContextOps ops{};
    ops.create[GM_UI_CONTEXT_AUTO_TOURN] = AtnContextCreate;
    ops.reset[GM_UI_CONTEXT_AUTO_TOURN] = AtnContextReset;
    ops.destroy[GM_UI_CONTEXT_AUTO_TOURN] = AtnContextDestroy;
    ops.create[GM_UI_CONTEXT_GUILD] = GuildContextCreate;
    ops.reset[GM_UI_CONTEXT_GUILD] = GuildContextReset;
    ops.destroy[GM_UI_CONTEXT_GUILD] = GuildContextDestroy;
    ops.create[GM_UI_CONTEXT_HELP_GUIDE] = GmHelpGuideCreate;
    ops.reset[GM_UI_CONTEXT_HELP_GUIDE] = GmHelpGuideReset;
    ops.destroy[GM_UI_CONTEXT_HELP_GUIDE] = GmHelpGuideDestroy;
    ops.create[GM_UI_CONTEXT_FRIEND_NOTICES] = GmPersonCreate;
    ops.destroy[GM_UI_CONTEXT_FRIEND_NOTICES] = GmPersonDestroy;
    // The friend notices leave their reset entry null and use this hook instead, so GmContextReset
    // reaches GmPersonReset after the family resets and GmCtlSkListContextReset.
    ops.friendNoticesClearList = GmPersonReset;
    ops.create[GM_UI_CONTEXT_OBSERVE_BROWSER] = ObContextCreate;
    ops.reset[GM_UI_CONTEXT_OBSERVE_BROWSER] = ObContextReset;
    ops.destroy[GM_UI_CONTEXT_OBSERVE_BROWSER] = ObContextDestroy;
    return ops;
}
const GmUiContextOps kOwnFamilies = MakeOwnFamilies();
const GmUiContextOps* s_uiOps = &kOwnFamilies;

void RunFamilies(void (*const ops[GM_UI_CONTEXT_FAMILIES])()) {
    for (uint32_t family = 0; family < GM_UI_CONTEXT_FAMILIES; ++family)
        if (ops[family])
            ops[family]();
}

void ResetRecord(GmContext* context) {
    for (uint32_t& word : context->head)
        word = 0;
    context->heroCommanders.SetCount(GM_CONTEXT_HERO_COMMANDER_ROOM, 0);
    for (uint32_t& hero : context->heroCommanderSlot)
        hero = 0;
    context->worldMapZoom = GM_CONTEXT_MAP_ZOOM_DEFAULT;
    context->word11 = GM_CONTEXT_WORD_DEFAULT;
    for (TArray<uint16_t>* list : {&context->partyBattleList, &context->partySearchList}) {
        list->SetCount(1, 0);
        list->Append(0);
    }
    context->partySearchTab = 0;
}

}  // namespace

void GmContextSetUiOps(const GmUiContextOps* ops) {
    // The pointer is kept, not a copy, so the caller's table has to outlive its use here.
    s_uiOps = ops ? ops : &kOwnFamilies;
}

void GmContextCreate() {
    ASSERTMSG(!s_context, "!s_context");
    auto* context = new GmContext{};
    ResetRecord(context);
    // Published before the families run, so that a create function can already call GmContextGet.
    s_context = context;
    RunFamilies(s_uiOps->create);
}

void GmContextDestroy() {
    if (!s_context)
        return;
    // The families end while the record still exists, so a destroy function can still reach it
    // through GmContextGet.
    RunFamilies(s_uiOps->destroy);
    delete s_context;
    s_context = nullptr;
}

void GmContextReset() {
    // Fetched first so that a reset without a context stops here, before a family is touched.
    GmContext* context = GmContextGet();
    RunFamilies(s_uiOps->reset);
    GmCtlSkListContextReset();
    if (s_uiOps->friendNoticesClearList)
        s_uiOps->friendNoticesClearList();
    ResetRecord(context);
}

GmContext* GmContextGet() {
    ASSERTMSG(s_context, "s_context");
    return s_context;
}

bool GmContextExists() {
    return s_context != nullptr;
}
