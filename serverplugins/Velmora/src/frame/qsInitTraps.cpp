// Trap installation: the rule classes' triggers.
#include "classes/qsInterfaces.h"
#include "frame/qsMTPlugin.h"
#include "rules/BRTrigger.h"
#include "rules/BRTriggerClasses.h"

void qsMTPlugin::InitTraps()
{
  BRTriggerContainer container(metaP);
#define QS_INIT_TRIGGERS(X) X::InitTrigger(&container);
  BR_TRIGGER_CLASSES(QS_INIT_TRIGGERS)
#undef QS_INIT_TRIGGERS
  // A rule that could not be set where it belongs fails the load.
  for (const std::string& failure : container.GetFailures()) loadErrorV.push_back(failure);
}
