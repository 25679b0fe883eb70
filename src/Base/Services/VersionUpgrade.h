// Record version upgrades: a chain of converters brings a serialised record from an old
// format version to the current one, each converter turning version v into v + 1. Stored
// preference records and character data use it; callers compare the version reached with the
// one they need before using the record.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

// Turns version-v data into version v + 1 data in out (emptied before the call); false on failure.
using VersionConverter = bool (*)(uint32_t bytes, const void* data, void* context, TArray<uint8_t>* out);

// Runs converters[fromVersion], converters[fromVersion + 1] … until toVersion, a null entry or
// a failing converter; output then holds the data of the version returned. The table must
// have an entry for every version below toVersion.
uint32_t VersionUpgradeData(uint32_t bytes, const void* data, uint32_t fromVersion, uint32_t toVersion,
                            const VersionConverter* converters, void* context, TArray<uint8_t>* output);
