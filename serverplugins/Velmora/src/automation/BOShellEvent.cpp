// Shell events: run a command line through the system's shell.
#include "classes/IBOAutomation.h"

void BOShellEvent::RunNow(BOEventRunArgs* args) { BOEvent::RunNow(args); }
void BOShellEvent::SetCommandValidate(DBLObj_Traps_set* msg) { msg->PassOn(); }
