#include "Engine/Gr/GrStartup.h"

#include "Engine/Gr/Fnt/FntConv.h"
#include "Engine/Gr/GrCloth.h"
#include "Engine/Gr/GrDdiIds.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/grint.h"

#include <atomic>
#include <mutex>

namespace {

// Lookups may come from any thread before anyone called GrStartupInit explicitly.
std::atomic<bool> s_registered{false};
std::mutex s_lock;

}  // namespace

void GrStartupInit() {
    if (s_registered.load(std::memory_order_acquire))
        return;
    std::lock_guard<std::mutex> hold(s_lock);
    if (s_registered.load(std::memory_order_relaxed))
        return;
    // Id managers first: every DDI id handed out afterwards is at least 1.
    for (uint32_t type = 0; type < DDI_IDS; ++type)
        IGrIdGetManager(type);
    IGrFvfRegisterConverters();
    IFntRegisterConverters();
    IGrClothRegisterWriters();
    s_registered.store(true, std::memory_order_release);
}

void GrStartupShutdown() {
    std::lock_guard<std::mutex> hold(s_lock);
    if (!s_registered.load(std::memory_order_relaxed))
        return;
    IGrFvfUnregisterConverters();
    IFntUnregisterConverters();
    IGrClothUnregisterWriters();
    s_registered.store(false, std::memory_order_release);
}
