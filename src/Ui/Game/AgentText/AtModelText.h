// Model texts: a decoded text over an agent drawn as text models, floating along curve set 2.
// A text that decodes empty never gets a model and waits for its clear.
// Create parameter: an AvUiFloatEffect.
#pragma once

#include "Engine/Frame/FrApi.h"

uintptr_t AtModelTextProc(const FrameMsgHdr* hdr, void* data, void* result);
