// Character agents with views standing in rows on the default map, in a property context of
// their own on the counting OpenGL ES 3 device; all taken down again at the end of the scope.
#pragma once

#include "AgentView/AvApi.h"
#include "AgentView/AvChar.h"
#include "BenchDrawCounter.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/PropSlots.h"
#include "Base/Rtl/Random.h"
#include "Engine/Agent/AgAgent.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapVis.h"
#include "fakes/FakeMap.h"
#include "fakes/FakeMapWorld.h"
#include "fakes/NullCharComposites.h"

class BenchCharWorld {
public:
    // count characters (agent ids 1..count), perRow to a row spaced by spacing units from
    // (-1000, -1000); views with the given composites.
    BenchCharWorld(uint32_t count, uint32_t perRow, float spacing,
                   const AvCharCompositeOps* composites = &NullCharComposites::kOps) {
        PropContextSet(m_context);
        // Collected models are placed through the default device; a counting back end
        // keeps the figures to the views' own work.
        GrDevSetEntryTable(&kBenchCounting);
        m_device = GrDeviceCreate(GR_INTERFACE_GLES3, 0, nullptr);
        if (m_device)
            GrDeviceSetDefault(m_device);  // other cases may keep a device of their own
        FakeMapInstall();
        FakeMapWorldInstall();
        MapLoad(u"(null)", nullptr, nullptr);
        MapVisSetAllVisible();  // as the map's first update leaves it: every cell in sight
        AgentSetWorldBounds(-3072, -3072, 3072, 3072);
        AgentRegisterDef(KS_AGENTDEF_CHAR, [](uint32_t, uint32_t, uint32_t, AgentNotifyFunc* func, void** param,
                                              float*, uint32_t*) {
            *func = [](const AgentNotify*) {};
            *param = nullptr;
        });
        for (uint32_t id = 1; id <= count; ++id) {
            AgentCreateParams p{};
            p.agentId = id;
            p.agentDef = KS_AGENTDEF_CHAR;
            p.point = {float(id % perRow) * spacing - 1000.0f, float(id / perRow) * spacing - 1000.0f, 0, 0};
            p.facing[0] = 1;
            p.maxSpeed = 300;
            p.moveSpeed = 1;
            p.boundingRadius = 20;
            p.targetPoint = p.segmentPoint = AGENT_INVALID_POSITION;
            AgAgentCreate(p);
        }
        AgentUpdate(0);
        AvCharSetCompositeOps(composites);
        // Idle and variety draws come from the context's generator.
        PropSet(PROP_ID_RANDOM, RandContextCreate());
        AvInitAll();
        for (uint32_t id = 1; id <= count; ++id) {
            AvCreateCharView(id, 0x20000001);
            AvCharOnEvent41(id, AV_CHAR_STAT_HEALTH, 1000);
        }
    }
    ~BenchCharWorld() {
        AvShutdownAll();
        RandContextDestroy(PropGet(PROP_ID_RANDOM));
        PropSet(PROP_ID_RANDOM, nullptr);
        AvCharSetCompositeOps(nullptr);
        MapUnload();
        FakeMapWorldRemove();
        FakeMapRemove();
        HandleClose(m_device);
        PropContextSet(m_previous);
        PropContextDestroy(m_context);
    }
    BenchCharWorld(const BenchCharWorld&) = delete;
    BenchCharWorld& operator=(const BenchCharWorld&) = delete;

private:
    PropContext* m_previous = PropContextGet();
    PropContext* m_context = PropContextCreate(PROP_FLAG_INTERACTIVE | PROP_FLAG_NO_CREATE);
    HGrDevice m_device = nullptr;
};
