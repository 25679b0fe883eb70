#include "GmGoldenFixture.h"

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/PropSlots.h"
#include "Base/Rtl/Random.h"
#include "Char/Cli/ChCliContext.h"
#include "Engine/Frame/FrFrame.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Party/PyCliApi.h"
#include "Pref/PrApi.h"
#include "UiChFake.h"
#include "GmViewLoopEmpty.h"
#include "UiGameFake.h"
#include "Ui/UiGame.h"
#include "Ui/Game/GmContext.h"
#include "Ui/Game/GmViewDialog.h"

namespace {

// The modules' slots this fixture fills when the test's context has none (the agent views
// draw random numbers).
constexpr uint32_t kSlots[4] = {PROP_ID_RANDOM, PROP_ID_CHAR, PROP_ID_PARTY, PROP_ID_MISSION};
// Entry i of this table and of kDestroy belongs to slot i of kSlots, so the three must keep the
// same order.
void* (*const kCreate[4])() = {RandContextCreate, ChCliContextCreate, PyCliContextCreate, MsCliCreate};
void (*const kDestroy[4])(void*) = {RandContextDestroy, ChCliContextDestroy, PyCliContextDestroy, MsCliDestroy};

// The game view's stand-in: a plain frame that carries the view's form.
uintptr_t ViewStandInProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameCallBaseProc(hdr, data, result);
}

}  // namespace

void GmGoldenFixture::SetUp() {
    UiGoldenFixture::SetUp();
    // A skip or fatal assertion in the base SetUp returns only from that function, so it has to be
    // checked again here.
    if (IsSkipped() || HasFatalFailure())
        return;
    for (int i = 0; i < 4; ++i) {
        // A context already in its slot is left alone; m_own stays null for it, and TearDown then
        // does not destroy it.
        if (!PropGet(kSlots[i])) {
            m_own[i] = kCreate[i]();
            PropSet(kSlots[i], m_own[i]);
        }
    }
    m_server.Open();
    // Window preferences are stored without the save that needs the program's event context.
    m_ops = *UiGetOps();
    m_ops.prefSetWindow = [](uint32_t pref, const PrefWindow& window) { PrefStoreWindow(pref, window, false); };
    UiSetOps(&m_ops);
    UiChFakeStart();
    GmContextCreate();
    LoadForms();
}

void GmGoldenFixture::TearDown() {
    // gtest calls TearDown even when SetUp stopped early, so there may be no root frame yet.
    if (FrameIsValid(FRAME_ID_ROOT))
        FrameShutdown();
    if (m_gameServices) {
        GmViewLoopSetOps(nullptr);
        GmViewSetOps(nullptr);
        UiGameFakeStop();
    }
    m_gameServices = false;
    GmContextDestroy();
    UiChFakeStop();
    UiSetOps(nullptr);
    m_server.Close();
    PartyCliReset();
    // Runs 3, 2, 1, 0, the reverse of creation; each slot keeps its pointer until its destroy
    // function has returned.
    for (int i = 4; i-- > 0;) {
        if (m_own[i]) {
            kDestroy[i](m_own[i]);
            PropSet(kSlots[i], nullptr);
        }
    }
    UiGoldenFixture::TearDown();
}

FrameId GmGoldenFixture::Enter(uint32_t mapId, uint32_t mapKind, const std::string& seed, bool agentViews) {
    m_ground = StartGround();
    if (agentViews)
        m_server.StartAgentViews();
    // Enter(11, 0, seed) serves "words 408 77 11 0 1 0 0", and only then the seed.
    m_server.Serve("words 408 " + std::to_string(kPlayer) + " " + std::to_string(mapId) + " " +
                   std::to_string(mapKind) + " 1 0 0");
    m_server.Serve(seed);
    return m_ground;
}

void GmGoldenFixture::StartGameView(bool (*featureOn)(uint32_t feature), const GmViewOps& viewOps) {
    UiGameFakeStart();
    m_gameServices = true;
    m_ops.featureOn = featureOn;
    m_ops.eventRegister = [](uint32_t, EvtHandler) {};
    m_ops.eventUnregister = [](uint32_t, EvtHandler) {};
    m_ops.chatInit = m_ops.chatShutdown = m_ops.chatLogEnable = m_ops.chatLogDisable = m_ops.commReset =
        m_ops.chatEditRefresh = [] {};
    m_ops.chatLogAdd = [](const char16_t*, uint32_t) {};
    m_ops.msgBoxSetImageList = [](HandleRec*) {};
    m_ops.setFlushDelay = [](uint32_t) {};  // no game connection of the program's own
    UiSetOps(&m_ops);
    // Copied into the fixture because the operations are installed by pointer and the caller's
    // object may be a temporary.
    m_viewOps = viewOps;
    GmViewSetOps(&m_viewOps);
    m_loopOps = GmViewLoopEmptyWorldOps();
    GmViewLoopSetOps(&m_loopOps);
}

FrameId GmGoldenFixture::EnterGameView(uint32_t mapId, const std::string& characters) {
    SetMap(mapId, 2);
    g_gameWorld.mapKinds[mapId] = 2;
    g_gameWorld.map = 1;
    g_gameWorld.mapId = mapId;
    const FrameId game = Make(StartGround(), UiGameProc, nullptr, 0, {0, 0}, {kWidth, kHeight});
    Serve("words 408 " + std::to_string(kPlayer) + " " + std::to_string(mapId) + " 1 1 0 0");
    uint32_t found = 0;
    UiMsgMapLoad load{nullptr, mapId, 0, 0, 0, 0, 0, &found};
    FrameBroadcast(UI_MSG_MAP_LOAD, &load, nullptr);
    Serve(characters + ";words 170");
    return game;
}

FrameId GmGoldenFixture::OpenDialog(uint32_t dialog, void* param) {
    // Later calls reuse this view, so several dialogs can share one parent.
    if (!m_view) {
        m_view = Make(m_ground ? m_ground : StartGround(), ViewStandInProc, nullptr, 0, {0, 0}, {kWidth, kHeight});
        FrameApplyForm(m_view, u"GmView");
    }
    return GmViewDialogShow(m_view, dialog, true, param);
}
