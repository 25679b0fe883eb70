// Two small pieces other windows embed. The re-authentication panel: a message and a button
// that opens the re-authentication dialog (the friends list shows it while the account
// must confirm its credentials again). The map picture: a map's picture in a square, with
// an optional caption; a map without a picture shows solid magenta.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"
#include "Engine/Gr/GrMat.h"

inline constexpr int32_t UI_REAUTH_CHILD_BUTTON = 0;
inline constexpr int32_t UI_REAUTH_CHILD_TEXT = 1;
inline constexpr int32_t UI_REAUTH_CHILD_DIALOG = 2;

inline constexpr int32_t UI_MAP_PICTURE_CHILD_IMAGE = 0;
inline constexpr int32_t UI_MAP_PICTURE_CHILD_CAPTION = 1;
inline constexpr uint32_t UI_MAP_PICTURE_STYLE_NO_BORDER = 0x1000;
inline constexpr uint32_t UI_MAP_PICTURE_STYLE_NO_CAPTION = 0x2000;
inline constexpr uint32_t UI_MAP_PICTURE_MSG_LOAD = 84;  // data: the map id itself
inline constexpr uint32_t UI_MAP_NONE = 877;
inline constexpr uint32_t UI_MAP_PICTURE_MAGENTA = 0xffff00ff;

uintptr_t UiReauthProc(const FrameMsgHdr* hdr, void* data, void* result);
// Create parameter: the map id itself (UI_MAP_NONE: no picture yet).
uintptr_t UiMapPictureProc(const FrameMsgHdr* hdr, void* data, void* result);
// Shows the picture of a map (map 0: the default picture) in the control.
void UiMapPictureLoad(FrameId control, uint32_t mapId);
// The material of a picture file (solid magenta for 0); the caller closes it.
HGrMaterial UiMapPictureMaterial(uint32_t fileId);
