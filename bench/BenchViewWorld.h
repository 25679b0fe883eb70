// The agent views' world for a benchmark: a property context of its own (with a random
// generator) on the counting OpenGL ES 3 device and the flat default map, with the views
// started; all taken down again at the end of the scope. The process's default archive is
// opened first: it belongs to the default context.
#pragma once

#include "AgentView/AvApi.h"
#include "BenchArchive.h"
#include "BenchDrawCounter.h"
#include "BenchRatio.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/PropSlots.h"
#include "Base/Rtl/Random.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Map/Map.h"
#include "Engine/Model/ModelApi.h"
#include "fakes/FakeMapWorld.h"

class BenchViewWorld {
public:
    BenchViewWorld() {
        BenchSharedArchive();
        PropContextSet(m_context);
        GrDevSetEntryTable(&kBenchCounting);
        m_device = GrDeviceCreate(GR_INTERFACE_GLES3, 0, nullptr);
        if (!m_device) {
            // The case is skipped: the process goes on in the state it had.
            PropContextSet(m_previous);
            PropContextDestroy(m_context);
            BenchCheck(false, "the counting device is made");
        }
        GrDeviceSetDefault(m_device);  // other cases may keep a device of their own
        // Animation variety draws come from the context's generator.
        PropSet(PROP_ID_RANDOM, RandContextCreate());
        FakeMapWorldInstall();
        MapLoad(u"(null)", nullptr, nullptr);
        AvInitAll();
    }
    ~BenchViewWorld() {
        AvShutdownAll();
        ModelShutdown();
        MapUnload();
        FakeMapWorldRemove();
        RandContextDestroy(PropGet(PROP_ID_RANDOM));
        PropSet(PROP_ID_RANDOM, nullptr);
        HandleClose(m_device);
        PropContextSet(m_previous);
        PropContextDestroy(m_context);
    }
    BenchViewWorld(const BenchViewWorld&) = delete;
    BenchViewWorld& operator=(const BenchViewWorld&) = delete;

    PropContext* m_previous = PropContextGet();
    PropContext* m_context = PropContextCreate(PROP_FLAG_INTERACTIVE | PROP_FLAG_NO_CREATE);
    HGrDevice m_device = nullptr;
};
