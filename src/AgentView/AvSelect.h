// Selection and targeting of the agent views: the manual and automatic targets, the
// selected agent and the cycling list. Minimal body until selection lands: the state is
// only what the manager hands over (views coming and going, the hidden views' save and
// restore), and no target is ever chosen.
#pragma once

#include <cstdint>

void SelectInit();
void SelectShutdown();
void SelectUpdate(float dt);
// A character view was made for the agent.
void SelectOnCharViewCreated(uint32_t agentId);
// The agent's view is going (wasChar: it was a character view).
void SelectOnViewRemoved(uint32_t agentId, bool wasChar);
// The views are hidden: the selection is saved and cleared; shown again: restored.
void SelectSaveAndClear();
void SelectRestore();
