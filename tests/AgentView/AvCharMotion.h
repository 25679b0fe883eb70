// The fixture of the character animation tests (AvCharMotionTest.cpp, AvCharActionsTest.cpp):
// character views on the recording device whose composites are models written by the test, the
// class records and item answers a test scripts, and the messages the views post to the windows.
// One fixture type for both files, so its helpers are inline rather than file-local.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <set>
#include <string>

#include "AgentView/AvApi.h"
#include "AgentView/AvChar.h"
#include "AgentView/AvGhost.h"
#include "AgentView/AvItem.h"
#include "AgentView/AvCharAnim.h"
#include "AgentView/AvFootprint.h"
#include "AgentView/AvManager.h"
#include "AgentView/AvProj.h"
#include "AgentView/AvModelWorld.h"
#include "AgentView/AvSeq.h"
#include "AgentView/AvSound.h"
#include "AgentView/AvStreak.h"
#include "AgentView/AvTrigger.h"
#include "Base/Rtl/File.h"
#include "Const/ConstApi.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Model/ModelObj.h"
#include "Engine/Model/ModelPreload.h"
#include "Engine/Sound/SndMain.h"
#include "Engine/Text/TextApi.h"
#include "Support/FilesIdle.h"
#include "fakes/FakeAgentView.h"

namespace AvTest {

using IAgentView::CTrigger;
using IAgentView::CViewChar;

constexpr uint32_t kMonster = 0x20000000;
constexpr uint32_t kClassHero = 0x10;
constexpr uint32_t kClassOneOff = 0x200;
constexpr uint32_t kSeqWaterStandForTest = 0xC45A93E0;

struct Script {
    std::map<uint32_t, std::vector<uint32_t>> classes;
    uint32_t ownPlayer = 0;
    uint32_t mapMode = 0;
    uint32_t mapId = 0;
    std::map<uint32_t, uint32_t> itemTypes;  // the items the item client holds
    std::map<uint32_t, uint32_t> itemFiles;  // their model files
};
inline Script s_script;

inline const uint32_t* ClassRecord(uint32_t classId) {
    auto it = s_script.classes.find(classId);
    return it == s_script.classes.end() ? nullptr : it->second.data();
}
inline constexpr AvCharQueries kQueries = {
    .ownAgent = [] { return 0u; },
    .agentGetRelation = [](uint32_t) { return 1u; },
    .markerGetPosition = [](uint32_t, AgentPoint* p) { *p = {}; return false; },
    .classRecord = ClassRecord,
    .ownPlayerId = [] { return s_script.ownPlayer; },
    .itemKnown = [](uint32_t item) { return s_script.itemTypes.count(item) != 0; },
    .mapMode = [] { return s_script.mapMode; },
    .itemType = [](uint32_t item) { return s_script.itemTypes.at(item); },
    .itemModelFile = [](uint32_t item) { return s_script.itemFiles.count(item) ? s_script.itemFiles.at(item) : 0u; },
    .mapId = [] { return s_script.mapId; },
};

inline std::vector<uint32_t> s_posted;
inline uintptr_t PostedProc(const FrameMsgHdr* hdr, void* data, void* result) {
    s_posted.push_back(hdr->msgId);
    s_posted.push_back(uint32_t(reinterpret_cast<uintptr_t>(data)));
    return FrameCallBaseProc(hdr, data, result);
}

// The sequence code a row answers in the plain variant.
inline uint32_t Code(uint32_t row) {
    return SeqCode(CharAnimGetRow(row).sequenceId, 'u');
}

// Loads the model file into the preload cache.
inline void Preloaded(const char16_t* name) {
    for (int i = 0; i < 100 && !ModelPreload(name); ++i) {
        WaitFilesIdle();
        ModelPreloadUpdate();
    }
}

class AvCharMotionTest : public AvModelWorld {
protected:
    void SetUp() override {
        AvModelWorld::SetUp();
        // Models animate on the (recording) device.
        m_device = GrDeviceCreate(GR_INTERFACE_GLES3, 0, nullptr);
        ASSERT_TRUE(m_device);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        s_script = {};
        s_posted.clear();
        AvSetCharQueries(&kQueries);
        FrameId listener = FrameCreate(0, 0, 1, PostedProc, nullptr, nullptr);
        for (uint32_t id : {UI_MSG_AV_CHAR_DYING_DONE, UI_MSG_AV_CHAR_RESURRECTED})
            FrameRegisterBroadcast(listener, id);
    }
    void TearDown() override {
        AvSetCharQueries(nullptr);
        AvModelWorld::TearDown();
        if (m_device)
            HandleClose(m_device);
        GrDevShutdown();
    }
    // The composites are models of a file with a sequence of each row's code.
    void Rows(uint32_t fileId, std::vector<SeqSpec> specs) {
        FakeCharCompositeState().modelFile = SeqFile(fileId, std::move(specs));
    }
    static void Class(uint32_t classId, uint32_t flags) { s_script.classes[classId] = {1234, 0, 0, 0, flags, 0, 0, 1}; }
    CViewChar* Char(uint32_t id, uint32_t classId, uint32_t playerId = 0) {
        EXPECT_TRUE(AgAgentCreate(Standing(id, 100.0f * id, 0.0f)));
        AgentUpdate(0);
        if (playerId)
            AvCreatePlayerView(id, classId, playerId);
        else
            AvCreateCharView(id, classId);
        return static_cast<CViewChar*>(AvCharFind(id));
    }
    // One frame: triggers, views and the collection that hands sequences to the models.
    static void Step(float dt) {
        AvUpdate(dt);
        Collect(dt);
    }
    static void Run(float seconds, float dt = 0.05f) {
        for (float t = 0.0f; t < seconds - 1e-4f; t += dt)
            Step(dt);
    }
    // The view's pending triggers of a type, as seconds until they fall due.
    static std::vector<float> Due(CViewChar* view, uint32_t type) {
        std::vector<float> due;
        for (CTrigger* t = view->m_triggerList.Head(); t; t = view->m_triggerList.Next(t))
            if (t->type == type)
                due.push_back(t->fireTime - float(AvTriggerGetClock()));
        return due;
    }
    static CTrigger* Pending(CViewChar* view, uint32_t type) {
        for (CTrigger* t = view->m_triggerList.Head(); t; t = view->m_triggerList.Next(t))
            if (t->type == type)
                return t;
        return nullptr;
    }
    // The character and its agent go, so a next case may use the id again.
    static void Gone(uint32_t id) {
        AvCharRelease(id);
        AgAgentDestroy(id);
        AgentUpdate(0);
    }
    HGrDevice m_device = nullptr;

    // Error lines with the text since the last look.
    uint32_t Logged(const std::string& text) {
        uint32_t n = 0;
        for (const std::string& line : m_log.Take(LOG_TYPE_ERROR))
            n += line.find(text) != std::string::npos;
        return n;
    }
};

}  // namespace AvTest
