// Load steps whose registrations come with later parts of the module. Each is an empty step of the
// load sequence until its part moves it into its own source.
#include "frame/qsMTPlugin.h"

// Automation and signals: the signal archive's traps, the service operations, the scheduler's
// signal type and traps.
void qsMTPlugin::InstallSignalTraps()
{
}

void qsMTPlugin::InitOpers()
{
}

void qsMTPlugin::InitSignals()
{
}
