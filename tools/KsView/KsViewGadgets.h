// The script mode's gadgets and ground items: the gadget and item clients on the game
// channel (the item client shows its agents through the item views itself), the script's
// own calls (an item leaving its carrier, the camera), and the writer-made files they show
// (a chest that opens, an item, its drop and its marker).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The chest, item, drop and marker models and their textures, by archive file id (stored).
std::vector<std::pair<uint32_t, std::vector<uint8_t>>> ViewGadgetFiles();
// Registers the gadget and item messages (before the rest of the catalogue is registered).
void ViewGadgetsConnect();
// Forgets the script's camera.
void ViewGadgetsDisconnect();
// A call step of the script: "carry ITEM CARRIER" (the item agent leaves its carrier, a chest
// or a character, when it arrives) or "camera EX EY EZ TX TY TZ" (floats: where the camera
// stands and looks from then on); the player's input calls otherwise (KsViewInput.h). False
// with the reason in *error for any other.
bool ViewScriptCall(const std::string& name, const std::vector<uint32_t>& words, std::string* error);
// The camera the script chose; false while it chose none.
bool ViewScriptCamera(float eye[3], float target[3]);
