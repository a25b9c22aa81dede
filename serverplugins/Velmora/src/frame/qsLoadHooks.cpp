// Load steps whose registrations come with later parts of the module. Each is an empty step of the
// load sequence until its part moves it into its own source.
#include "classes/IBOAutomation.h"
#include "frame/qsMTPlugin.h"

// Automation: the scheduler's signal type and traps. (The service operations are declared in
// src/services, the signal records' traps in src/signals.)
void qsMTPlugin::InitSignals()
{
  BOEventTrigger::Initialize(metaP, &loadErrorV);
}
