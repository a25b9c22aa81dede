// Trap installation: the rule classes' triggers, then the module's database and transaction traps,
// then the rights traps on access rights and users.
// Every trap installed here is kept by the plug-in, so that Unload removes it and no trap calls into
// the module once it is unloaded.
#include <vector>

#include "classes/qsInterfaces.h"
#include "frame/qsDatabaseTraps.h"
#include "frame/qsMTPlugin.h"
#include "lodestore/Users.h"
#include "rules/BRTrigger.h"
#include "rules/BRTriggerClasses.h"

void qsMTPlugin::InitTraps()
{
  {
    BRTriggerContainer container(metaP);
#define QS_INIT_TRIGGERS(X) X::InitTrigger(&container);
    BR_TRIGGER_CLASSES(QS_INIT_TRIGGERS)
#undef QS_INIT_TRIGGERS
    // A rule that could not be set where it belongs fails the load.
    for (const std::string& failure : container.GetFailures()) loadErrorV.push_back(failure);
    for (const BRTriggerBase* trigger : container.GetTriggers())
      if (trigger && trigger->GetTrapP()) KeepTrap(trigger->GetTrapP());
  }

  // Each carries the meta model: the create and load traps serve only databases of this schema.
  struct DatabaseTrap {
    const char16_t* name;
    DBDatabase_MTMethod::Op op;
  };
  for (const DatabaseTrap& t : {DatabaseTrap{u"CreateDatabaseTrigger", DBDatabase_MTMethod::CREATE},
                                DatabaseTrap{u"LoadDatabaseTrigger", DBDatabase_MTMethod::LOAD}}) {
    MTTrap* trap = metaP->GetDatabaseMethod(t.op)->AddTrap(RKString(t.name), &CreateOrLoadDatabaseTrigger);
    if (!trap) {
      loadErrorV.push_back("the database core refused the trap " + RKString(t.name).AsUTF8());
      continue;
    }
    trap->extraInfoP = metaP;
    AddDatabaseTrap(trap);
  }
  MTTrap* fire = metaP->GetPhaseMethod(PHASE_FIRE_TRIGGERS)->AddTrap(RKString(u"DatabaseFireTrigger"), &DatabaseFireTrigger);
  if (!fire) {
    loadErrorV.push_back("the database core refused the trap DatabaseFireTrigger");
    return;
  }
  fire->extraInfoP = metaP;
  KeepTrap(fire);

  // Access rights are what clients read to decide what a user may do: like the users' own records,
  // they are an administrator's. A user may set its own free text as it sets its own password.
  const std::vector<MTTrap*> rights =
      lodestore::KeepForAdministrators(static_cast<MTClass*>(qs_MetaInfo_.BOAccessRightP));
  for (MTTrap* trap : rights) KeepTrap(trap);
  if (rights.size() != 3)
    loadErrorV.push_back("the database core refused the traps that keep access rights for administrators");
  MTTrap* ownData = lodestore::LetUsersSetTheirOwn(static_cast<MTMember*>(qsBOUser_MetaInfoP->data));
  if (!ownData) loadErrorV.push_back("the database core refused to let users set their own data");
  KeepTrap(ownData);
}
