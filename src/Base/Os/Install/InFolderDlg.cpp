// The program's own folder dialog.
#include "Base/Os/Install/InFolder.h"

uint32_t InFolderDialog(uint32_t chars, char16_t* folder) {
    (void)chars;
    (void)folder;
    return 0;
}
