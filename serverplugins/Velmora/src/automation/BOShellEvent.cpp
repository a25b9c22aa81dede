// Shell events: run a command line through the system's shell. A command runs with the server's own
// rights, so only an administrator's session may set one or have one run.
#include "classes/IBOAutomation.h"
#include "lodestore/DBCore.h"
#include "rules/BRError.h"
#include "tarvandcore/RKSystem.h"

bool BOShellEvent::MayBeRunBy(DBTransaction* trn) { return BOIsAdministratorSession(trn); }

void BOShellEvent::RunNow(BOEventRunArgs* args)
{
  BOEvent::RunNow(args);
  DBTransaction* trn = args ? args->arg1 : nullptr;
  if (!trn) return;
  if (!MayBeRunBy(trn)) {
    BORefuseEventRun(trn, this);
    return;
  }
  RKString command;
  DBValue value(DBValue::STRINGI, 0, &command);
  Get(trn, qsBOShellEvent_MetaInfo_.commandString, value);
  const int result = RKShell::Run(command);
  if (result == RKShell::kEnded)
    BRError(trn, this, 20510);  // the server's stop ended the command (RKShell::EndAll)
  else if (result != 0)
    BRError(trn, this, 20509, result);
}

void BOShellEvent::SetCommandValidate(DBLObj_Traps_set* msg)
{
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  auto* event = static_cast<BOShellEvent*>(msg->objP);
  if (event->IsDeleted(trn, false)) return;
  if (!event->MayBeRunBy(trn)) BORefuseEventRun(trn, event);
}
