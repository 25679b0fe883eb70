// The numbers the renderer front end and its back ends agree on: DDI types, command
// types, queues, interface ids and back-end status codes. This is the one place they
// are defined; records and the callback table are in GrDdi.h.
#pragma once

#include <cstdint>

// ---- DDI types: the kinds of object a back end may mirror, each with its own ids ----
enum : uint32_t {
    DDI_TYPE_COLLAGE = 0,          // texture collage (a material's texture-layer set)
    DDI_TYPE_DEVICE = 1,           // graphics device; its id is the back end's device index
    DDI_TYPE_DYNASET = 2,          // dynaset, and the effects built on dynasets
    DDI_TYPE_FRUSTUM = 3,          // frustum snapshot of projection and view
    DDI_TYPE_GEOSET = 4,
    DDI_TYPE_MODEL = 5,
    DDI_TYPE_PERF_GRAPH = 6,
    DDI_TYPE_MATERIAL = 7,         // material shader: a material with its passes
    DDI_TYPE_PIXEL_PROGRAM = 8,
    DDI_TYPE_VERTEX_PROGRAM = 9,
    DDI_TYPE_TEXTURE = 10,         // texture data, 2D and cube alike
    DDI_IDS = 11,                  // count; as an object's type: the object has no id
};

// An id that names nothing.
inline constexpr uint32_t DDI_INVALID_ID = 0xFFFFFFFF;

// ---- Command types (record layouts in GrDdi.h) ----
enum : uint32_t {
    DDI_CMD_CLEAR = 0,
    DDI_CMD_SET_CLIP_PLANES = 1,
    DDI_CMD_DESTROY_WINDOW = 2,
    DDI_CMD_COPY_TO_TEXTURE = 3,
    DDI_CMD_SET_CURSOR = 4,
    DDI_CMD_DESTROY_DEVICE = 5,
    DDI_CMD_DISABLE_CAPS = 6,
    DDI_CMD_GET_DEVICE_TEXT = 7,
    DDI_CMD_GET_WINDOW = 8,
    DDI_CMD_SET_HAZE = 9,
    DDI_CMD_SET_HAZE_HEIGHT = 10,
    DDI_CMD_IME = 11,
    DDI_CMD_CREATE_DEVICE = 12,
    DDI_CMD_REFRESH = 13,
    DDI_CMD_PERF_HUD = 14,
    DDI_CMD_PRESENT = 15,
    DDI_CMD_READ_PIXELS = 16,
    DDI_CMD_APPLY_STATE = 17,
    DDI_CMD_SET_RENDER_TARGET = 18,
    // 19 is unused
    DDI_CMD_SET_VIEWPORT = 20,
    DDI_CMD_DRAW_BATCH = 21,
    DDI_CMD_BATCH_COLLAGE = 22,       // inside a draw batch only
    DDI_CMD_BATCH_DRAW_DYNASET = 23,  // inside a draw batch only
    DDI_CMD_BATCH_DRAW_GEOSET = 24,   // inside a draw batch only
    DDI_CMD_BATCH_MATERIAL = 25,      // inside a draw batch only
    DDI_CMD_GET_ADAPTER_INFO = 26,
    DDI_CMD_GET_DISPLAY_MODE = 27,
    DDI_CMD_RELEASE = 28,
    DDI_CMD_SET_LIGHT = 29,
    DDI_CMD_PERF_GRAPH = 30,
    // 31 is unused
    DDI_CMD_PREPARE_MATERIAL = 32,
    DDI_CMD_PRELOAD = 33,
    DDI_CMD_UPDATE_TEXTURE = 34,
    DDI_CMDS = 35,
};

// ---- A device's command queues, flushed in this order ----
enum : uint32_t {
    GR_QUEUE_RELEASE = 0,  // DDI_CMD_RELEASE
    GR_QUEUE_UPDATE = 1,   // DDI_CMD_PRELOAD, DDI_CMD_UPDATE_TEXTURE, DDI_CMD_PERF_HUD
    GR_QUEUE_RENDER = 2,   // everything else that is queued
    GR_QUEUES = 3,
};

// ---- Back ends, by interface id ----
enum : uint32_t {
    GR_INTERFACE_DEFAULT = 0,  // GrDeviceCreate and the adapter queries: the probed default
    GR_INTERFACE_DX9 = 1,
    GR_INTERFACE_GLES3 = 2,
    GR_INTERFACE_NULL = 3,
    GR_INTERFACES = 4,
};

// ---- Status of a command buffer, as a back-end entry returns it ----
enum : int32_t {
    DDI_STATUS_OK = 0,
    DDI_STATUS_NOT_APPLIED = 1,     // a state update did not complete; the dirty bits stay
    DDI_STATUS_DEVICE_LOST = 2,     // the command did nothing; the entry counts it as done
    DDI_STATUS_SKIPPED = 3,         // drawing skipped for now; counted as done
    DDI_STATUS_NO_DEVICE = 4,       // no device context, or an adapter index out of range
    DDI_STATUS_UNAVAILABLE = 5,     // the back end's graphics system is not available
    DDI_STATUS_BAD_MODE = 6,        // a display-mode index out of range
    DDI_STATUS_NULL = 7,            // the null interface: every buffer
    DDI_STATUS_OUT_OF_VIDEO_MEMORY = 8,  // a surface the command needs could not be had
    DDI_STATUS_NOT_IMPLEMENTED = 9, // command type unknown to this back end
    DDI_STATUS_FAILED = 9,          // the same code for a copy the device refused
};
