#include "Mission/MissionCli.h"

// The mission client does not receive the server's configuration yet, so every name is
// absent and answers its default.
bool MissionCliConfigTest(const char*, bool defaultValue) {
    return defaultValue;
}
