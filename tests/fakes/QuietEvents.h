// An event layer driven only by the test: no window messages, gamepads or input sources,
// a scheduler that never idles or sleeps, and a performance counter that moves a fixed
// step each time it is read. Contexts then run exactly the passes the test asks for.
#pragma once

// Installs the quiet operations and the stepping counter; Remove restores the real ones.
void QuietEventsInstall();
void QuietEventsRemove();
