// Shell events: run a command line through the system's shell. A command runs with the server's own
// rights, so only an administrator's session may set one or have one run.
#include "classes/IBOAutomation.h"
#include "lodestore/DBCore.h"
#include "rules/BRError.h"
#include "tarvandcore/RKSystem.h"

bool BOIsAdministratorSession(DBTransaction* trn)
{
  DBSessionI* session = trn ? trn->GetSessionP() : nullptr;
  SYSUser* user = session ? session->GetUserP() : nullptr;
  if (!user) return false;
  unsigned char isAdmin = 0;
  DBValue value(DBValue::BOOL, 0, &isAdmin);
  return user->Get(trn->GetDatabaseP()->GetRootP(), dbSYSUser_MetaInfoP->isAdmin, value) && isAdmin != 0;
}

namespace {

// Error 20511 on the shell event: the session's user ("???" without one) and the event's code.
void RefuseCommand(DBTransaction* trn, BOShellEvent* event)
{
  RKString user = trn->GetUserNameW();
  if (user.IsEmpty()) user = RKString(u"???");
  RKString code;
  DBValue value(DBValue::STRINGI, 0, &code);
  event->Get(trn, qsBOEvent_MetaInfo_.code, value);
  BRError error(trn, event, 20511);
  error.AddParam(user);
  error.AddParam(code);
}

}  // namespace

void BOShellEvent::RunNow(BOEventRunArgs* args)
{
  BOEvent::RunNow(args);
  DBTransaction* trn = args ? args->arg1 : nullptr;
  if (!trn) return;
  if (!BOIsAdministratorSession(trn)) {
    RefuseCommand(trn, this);
    return;
  }
  RKString command;
  DBValue value(DBValue::STRINGI, 0, &command);
  Get(trn, qsBOShellEvent_MetaInfo_.commandString, value);
  const int result = RKShell::Run(command);
  if (result != 0) BRError(trn, this, 20509, result);
}

void BOShellEvent::SetCommandValidate(DBLObj_Traps_set* msg)
{
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  auto* event = static_cast<BOShellEvent*>(msg->objP);
  if (event->IsDeleted(trn, false)) return;
  if (!BOIsAdministratorSession(trn)) RefuseCommand(trn, event);
}
