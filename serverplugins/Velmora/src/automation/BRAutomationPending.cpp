// The scheduler's operations whose rules are not built yet: schedules and next dates, groups, steps
// and links, the trigger's signal and its saved state. Each stands in with no effect (no date, no
// error, nothing run) until its own source replaces its lines here.
#include "classes/IBOAutomation.h"

// Schedules and next execution dates.
RKDateTime BOEvent::CalculateNextExecutionDate(DBTransaction*) { return RKDateTime::minimum; }
RKDateTime BOEventTrigger::CalculateNextExecutionDate(DBTransaction*) { return RKDateTime::minimum; }
void BOEventTrigger::SetFireTrigger(DBLObj_Traps_set* msg) { msg->PassOn(); }
void BOEventTrigger::SetValidate(DBLObj_Traps_set* msg) { msg->PassOn(); }
void BOEventTrigger::InsertOrRemoveValidate(DBIndex_Traps_insertOrRemove* msg) { msg->PassOn(); }
void BOSelectedDay::SetValidate(DBLObj_Traps_set* msg) { msg->PassOn(); }

// Groups, steps and links.
bool BOEventGroup::CanBeStopped() { return !IsStopRequested(); }
void BOEventGroup::StopNow(DBTransaction*) { groupRealTime_.stopRequest_.store(true); }
void BOEventGroup::EndRunNow(DBTransaction*) {}
void BOEventGroup::RunNow(BOEventRunArgs* args) { BOEvent::RunNow(args); }
bool BOEventGroup::InLoop(DBTransaction*, std::vector<BOEventGroup*>&) { return false; }
void BOEventStep::Run(DBTransaction*, bool) {}
void BOEventStep::Join(DBTransaction*) {}
void BOEventStep::RunSuccessors(DBTransaction*) {}
bool BOEventStep::InLoop(DBTransaction*, std::vector<BOEventStep*>&) { return false; }
void BOEventStep::DeleteNow(DBLObj_Traps_del* msg) { msg->PassOn(); }
void BOEventStep::SetValidate(DBLObj_Traps_set* msg) { msg->PassOn(); }
bool BOEventLink::CanRunSuccessors(DBTransaction*) { return false; }
void BOEventLink::SetValidate(DBLObj_Traps_set* msg) { msg->PassOn(); }

// The trigger's signal, its firing and the saved run-time state.
void BOEventTrigger::InitSignal(DBTransaction*) {}
void BOEventTrigger::Run(DBTransaction*) {}
void BOEventTrigger::LoadDatabaseTrigger(DBDatabase_Traps_common1* msg) { msg->PassOn(); }
void BOEventTrigger::SaveDatabaseTrigger(DBDatabase_Traps_common1* msg) { msg->PassOn(); }
void BOEventTrigger::DeleteFireTrigger(DBLObj_Traps_del* msg) { msg->PassOn(); }
void BOEventTrigger::DeleteNow(DBLObj_Traps_del* msg) { msg->PassOn(); }
