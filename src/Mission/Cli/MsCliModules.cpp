// The game channel's client modules, registered together so that the program and every
// harness that plays the game channel hear the same messages.
#include "Char/CharMsg.h"
#include "Char/Cli/AcctCliApi.h"
#include "Item/Cli/ItCliApi.h"
#include "Mission/Chat/CtApi.h"
#include "Mission/Cinematic/CiCliApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Gadget/GdCliApi.h"
#include "Mission/Guild/GuCliApi.h"
#include "Mission/Party/PyCliApi.h"
#include "Mission/Trade/TrdCliApi.h"

void MissionCliRegisterModules() {
    CharMsgRegister();
    AcctCliMsgRegister();
    ItCliMsgRegister();
    PyCliMsgRegister();
    GuCliMsgRegister();
    CiCliMsgRegister();
    GdCliMsgRegister();
    TrdCliMsgRegister();
    CommCliMsgRegister();
}
