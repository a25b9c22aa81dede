// Live signals and the database's signal thread.
#include "lodestore/Signals.h"

DBSignalImplI::~DBSignalImplI() = default;

void DBDatabase::StartSignalThread() {}
void DBDatabase::StopSignalThread() {}
bool DBDatabase::IsSignalThreadRunning() const { return false; }
std::size_t DBDatabase::RunDueSignals() { return 0; }
