// The agent text layer: the overlays over agents (texts, images, speech bubbles, party
// name tags) that the game view makes in its per-agent child code ranges. For now the layer
// keeps no state of its own; its shut-down at the view's end has nothing to release.
#pragma once

void AtLayerShutdown();
