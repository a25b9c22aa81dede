// Definitions of the classes declared in IBOAutomation.h, expanded from their tables.
#include "classes/IBOAutomation.h"

#include "qsClassDefine.h"

QS_DEFINE_CLASS(BOEvent, BO)
QS_DEFINE_CLASS(BOEventLastError, BO)
QS_DEFINE_CLASS(BOEventLink, BO)
QS_DEFINE_CLASS(BOEventParameter, BO)
QS_DEFINE_CLASS(BOEventStep, BO)
QS_DEFINE_CLASS(BOEventTrigger, BO)
QS_DEFINE_CLASS(BOSelectedDay, BO)
QS_DEFINE_CLASS(BOEventGroup, BOEvent)
QS_DEFINE_CLASS(BOServiceEvent, BOEvent)
QS_DEFINE_CLASS(BOShellEvent, BOEvent)
