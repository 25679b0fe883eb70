// The model services' switches that the client start-up sets: keep unused models loaded,
// suppress impostors, suppress level of detail; and the models' shutdown. For now only the
// switches are kept; the model cache that reads them comes with the models.
#pragma once

#include <cstdint>

void ModelSetKeepUnused(uint32_t keep);
void ModelSuppressImpostors(uint32_t suppress);
void ModelSuppressLod(uint32_t suppress);
uint32_t ModelGetKeepUnused();
uint32_t ModelGetSuppressImpostors();
uint32_t ModelGetSuppressLod();
// Forgets the switches.
void ModelShutdown();
