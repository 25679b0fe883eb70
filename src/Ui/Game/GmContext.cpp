#include "Ui/Game/GmContext.h"

#include "Base/Os/Assert.h"

namespace {

bool s_context;

}  // namespace

void GmContextCreate() {
    ASSERTMSG(!s_context, "!s_context");
    s_context = true;
}

void GmContextDestroy() {
    s_context = false;
}

void GmContextReset() {}

bool GmContextExists() {
    return s_context;
}
