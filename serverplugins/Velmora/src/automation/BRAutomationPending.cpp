// The scheduler's operations whose rules are not built yet: the trigger's signal and its saved
// state. Each stands in with no effect (nothing run) until its own source replaces its lines here.
#include "classes/IBOAutomation.h"

// The trigger's signal, its firing and the saved run-time state.
void BOEventTrigger::InitSignal(DBTransaction*) {}
void BOEventTrigger::Run(DBTransaction*) {}
void BOEventTrigger::LoadDatabaseTrigger(DBDatabase_Traps_common1* msg) { msg->PassOn(); }
void BOEventTrigger::SaveDatabaseTrigger(DBDatabase_Traps_common1* msg) { msg->PassOn(); }
void BOEventTrigger::DeleteFireTrigger(DBLObj_Traps_del* msg) { msg->PassOn(); }
void BOEventTrigger::DeleteNow(DBLObj_Traps_del* msg) { msg->PassOn(); }
