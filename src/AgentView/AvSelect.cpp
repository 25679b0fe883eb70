#include "AgentView/AvSelect.h"

void SelectInit() {}
void SelectShutdown() {}
void SelectUpdate(float) {}
void SelectOnCharViewCreated(uint32_t) {}
void SelectOnViewRemoved(uint32_t, bool) {}
void SelectSaveAndClear() {}
void SelectRestore() {}
