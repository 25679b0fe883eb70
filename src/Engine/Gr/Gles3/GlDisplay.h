// What the OpenGL ES back end's display offers beyond the device commands, for the options
// that must know it before they offer a setting.
#pragma once

// Whether the X server lets the screen's gamma be set (RandR 1.2 CRTC gamma ramps); false
// without a display.
bool GlDisplayCanSetGamma();
