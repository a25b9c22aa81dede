// Service events: run a database operation by its name with arguments from the event's parameters.
#include "classes/IBOAutomation.h"

bool BOServiceEvent::CanBeStopped() { return false; }
void BOServiceEvent::StopNow(DBTransaction*) {}
void BOServiceEvent::RunNow(BOEventRunArgs* args) { BOEvent::RunNow(args); }
double BOServiceEvent::GetRealTimeProgression() { return 0; }
bool FieldValueFromString(DBTransaction*, DBValueGeneric&, const RKString&, int) { return false; }
