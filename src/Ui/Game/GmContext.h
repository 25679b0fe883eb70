// The game view's context of the interface: what the game view keeps for the account
// that is signed in. Only its lifetime exists so far: the game view is built later.
#pragma once

void GmContextCreate();
void GmContextDestroy();
// Another account signed in.
void GmContextReset();
// Whether the context exists.
bool GmContextExists();
