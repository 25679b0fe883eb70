// The device object, shared by the device's source files (creation and state, command
// stream, frame operations, model rendering).
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/grint.h"

class CGrDebug;
class CGrPerfGraph;
class CIGrTexture;

// One haze record; GrDeviceSetHazeHeight stores its first argument in `first`.
struct GrHaze {
    uint32_t color;  // ARGB
    float start;
    float end;
    float second;
    float first;
};

struct GrDevConstant {
    float value[4];
};

inline constexpr uint32_t GR_QUEUE_GROWTH = 65536;
inline constexpr uint32_t GR_CONSTANT_GROWTH = 16;
inline constexpr uint32_t GR_LAYERS = 9;

class CGrDevice : public CIGrIdObject {
public:
    CGrDevice();
    ~CGrDevice() override;

    bool InFrame() const { return m_inFrame; }
    bool InSubFrame() const { return m_inSubFrame; }

    CGrDebug* m_debugHook = nullptr;  // one reference, null for modes 0 and 1
    uint32_t m_debugMode = 0;
    bool m_skipPresent = false;  // set by the back end's reset notice, sent with the next present
    TArray<GrHaze> m_hazeStack;  // never empty
    bool m_inFrame = false;
    bool m_inSubFrame = false;
    uint32_t m_interfaceId = 0xFFFFFFFF;
    TArray<GrDevConstant> m_constants{GR_CONSTANT_GROWTH};
    int32_t m_metrics[GR_MODES][GR_METRICS] = {};
    uint32_t m_metricValid[GR_MODES] = {};
    uint32_t m_mode = GR_MODES;
    TArray<uint8_t> m_queue[GR_QUEUES] = {TArray<uint8_t>(GR_QUEUE_GROWTH), TArray<uint8_t>(GR_QUEUE_GROWTH),
                                          TArray<uint8_t>(GR_QUEUE_GROWTH)};
    uint32_t m_queueFlushing = GR_QUEUES;
    uint32_t m_resetCount = 0;
    char* m_title = nullptr;  // UTF-8, owned
    uint32_t m_dirty = GR_DIRTY_ALL;
    uint32_t m_state = 0;  // window-state word; no front-end operation changes it
    CIGrTexture* m_cursor = nullptr;       // one reference, null when none
    CIGrTexture* m_colorTarget = nullptr;  // one reference, null for the back buffer
    CIGrTexture* m_depthTarget = nullptr;  // one reference, null when none
    uint64_t m_lastPresentTime = 0;  // 100 ns units of the monotonic counter
    CGrPerfGraph* m_frameGraph = nullptr;
    float m_layerTriangles[GR_LAYERS] = {};
};

// The device of a handle (null: the default device); fatal when there is none.
CGrDevice* GrDevFromHandle(HGrDevice device);
// The device of a DDI id; fatal when there is none.
CGrDevice* IGrDevFromId(uint32_t device);
// Appends a record to a device's queue (see GrDevCommandAlloc).
void* GrDevCommandAllocObj(CGrDevice* device, uint32_t queue, uint32_t size);
// Sub-frame entry: in frame, and at the first drawing of a sub-frame the dirty state is sent.
void IGrDevEnterSubFrame(CGrDevice* device);
// Sub-frame end: flush, drop the model render references, clear the lights' changed marks.
bool IGrDevEndSubFrame(CGrDevice* device);
// Runs a hook slot when its module installed one.
void IGrDevRunHook(uint32_t slot, uint32_t arg);
// GrDevFlush and GrDevSendState by object.
// Hands every queue to the back end; the plain form also forgets the lights sent, which the back end
// does not keep across a flush.
bool GrDevFlushObj(CGrDevice* device);
bool GrDevFlushQueues(CGrDevice* device);
bool GrDevSendStateObj(CGrDevice* device);
