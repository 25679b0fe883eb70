// The loading screen's snapshot of the map being left: the current map drawn from its own
// camera into the back buffer, read back and made a texture (LdSnapshotTexture).
#pragma once

#include "Ui/Loading/LdFrame.h"

// The snapshot texture and the back buffer's size; null when no map is loaded, the device
// cannot draw into a texture, the map has had no camera yet or the back buffer's size is
// unknown.
HGrTexture LdSnapshotMap(Coord2u* backBuffer);
