// The download flow: the only door to the file client for the game's modules.
#pragma once

// Downloading is enabled from start-up on unless the start-up turns it off.
void DownloadEnable(bool enable);
bool DownloadIsEnabled();
