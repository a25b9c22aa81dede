#pragma once
// Automation events, triggers and their steps. Interface and business classes (see qsClassDef.h).
#include "classes/qsClassDef.h"
#include "classes/qsAllInterfaces.h"
#include "classes/tables/qsTablesAutomation.h"

QS_PLAIN_CLASS(BOEvent, BO)
QS_PLAIN_CLASS(BOEventLastError, BO)
QS_PLAIN_CLASS(BOEventLink, BO)
QS_PLAIN_CLASS(BOEventParameter, BO)
QS_PLAIN_CLASS(BOEventStep, BO)
QS_PLAIN_CLASS(BOEventTrigger, BO)
QS_PLAIN_CLASS(BOSelectedDay, BO)
QS_PLAIN_CLASS(BOEventGroup, BOEvent)
QS_PLAIN_CLASS(BOServiceEvent, BOEvent)
QS_PLAIN_CLASS(BOShellEvent, BOEvent)
