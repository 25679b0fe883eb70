// The warm-up strip: the player's own activations of GM_SK_WARMUP_MIN_SECONDS or more, each
// a bar that fades in over 1 s and fades out when the activation completes (1 s) or is cut
// short (2 s). It takes no mouse input.
#pragma once

#include "Engine/Frame/FrApi.h"

#include <cstdint>

inline constexpr float GM_SK_WARMUP_MIN_SECONDS = 1.5f;
// Item codes, used round.
inline constexpr int32_t GM_SK_WARMUP_ITEM_FIRST = 0x1000000;
inline constexpr int32_t GM_SK_WARMUP_ITEM_TERM = 0x1FFFFFF;

// The strip's size for an offered size: the offered width, 8 % of it high within the offered
// height, never below 20.
Coord2f GmSkWarmupMeasure(float width, float height);

uintptr_t GmSkWarmupProc(const FrameMsgHdr* hdr, void* data, void* result);
