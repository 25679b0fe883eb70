// The viewer's script mode: a timed script of the server's messages played through the
// game channel's loopback into the real agent, character and agent view modules, in a
// property context of its own, one fixed 1/30 s frame at a time.
#pragma once

#include <string>

struct ViewScript;

// The script file at path (a bare name: the one of that name among the viewer's scripts),
// its property context made current (before the device and the map, which live in it);
// null with the reason in *error.
ViewScript* ViewScriptStart(const char* path, std::string* error);
// Once the map is in: the channels and the loopback, the agents' world and the views.
bool ViewScriptConnect(ViewScript* script);
// Plays the next frame's messages and advances the agents' clock; false when the client
// refused what the server sent.
bool ViewScriptStep(ViewScript* script);
// Agents, views and connections go (before the map and the models).
void ViewScriptDisconnect(ViewScript* script);
// The context goes, the one before is current again (after the device and the map went).
void ViewScriptStop(ViewScript* script);
