#include "Ui/Game/AgentText/AtBase.h"

void AtLayerShutdown() {}
