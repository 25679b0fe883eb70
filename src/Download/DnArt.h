// The artwork of the start-up windows, compiled in (src/Download/DnArt.cpp is made by
// tools/make-art): the splash window's background, logo and progress fill as image
// files, and the dialog pictures in the program's block form.
#pragma once

#include <cstdint>

#include "Download/DnCtl.h"

struct DnArtFile {
    const uint8_t* data;
    uint32_t bytes;
};

extern const DnArtFile g_dnSplashBackground;  // JPEG, 1280 x 800
extern const DnArtFile g_dnSplashLogo;        // PNG, 740 x 250
extern const DnArtFile g_dnSplashFill;        // PNG, the progress bar's fill
extern const DnPictureRec g_dnLogoPicture;    // 460 x 136
extern const DnPictureRec g_dnBoxPicture;     // 80 x 64
extern const DnPictureRec g_dnFolderPicture;  // 16 x 16
