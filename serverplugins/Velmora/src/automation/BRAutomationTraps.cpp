// The scheduler's signal type "Internal CRON signal" (kind 0, made by BRGetNewSignalImplObject),
// declared once at schema load by BOEventTrigger::Initialize before its traps, in this order (names
// repeat where one rule watches two members):
//   "BOEventTrigger::LoadDatabaseTrigger"     database load                     (kept for Unload)
//   "BOEventTrigger::SaveDatabaseTrigger"     database save                     (kept for Unload)
//   "BOEventTrigger::DeleteFireTrigger"       delete, fire-triggers, triggers and subclasses
//   "BOEventTrigger::DeleteNow"               delete, immediate, triggers and subclasses
//   "BOEventTrigger::SetFireTrigger"          set, fire-triggers, triggers and subclasses
//   "BOEventTrigger::SetValidate"             set, validate, triggers and subclasses
//   "BOEventTrigger::InsertOrRemoveValidate"  index selectedDayPV, validate
//   "BOSelectedDay::SetValidate"              set, validate, selected days and subclasses
//   "BOSelectedDay::SetFireTrigger"           set, fire-triggers, selected days and subclasses
//   "BOEvent::DeleteTransactionTrap"          deletion of any transaction
//   "BOEventTrigger::TakeOnNextDates"         fire-notifications of any transaction
//   "BOEvent::DeleteNow"                      delete, immediate, events of every kind
//   "BOEventStep::DeleteNow"                  delete, immediate, steps and subclasses
//   "BOEventStep::SetValidate"                set, validate, steps and subclasses
//   "BOEventLink::SetValidate"                set of eventStepPredP, validate
//   "BOEventLink::SetValidate"                set of eventStepSuccP, validate
//   "BOEventLink::SetValidate"                set of type, validate
//   "BOEventStep::InsertOrRemoveLinkValidate" index eventLinkPredPV, validate
//   "BOShellEvent::SetCommandValidate"        set of commandString, validate
//   "BOEventTrigger::InsertOrRemoveEventValidate"      index eventPV, validate
//   "BOServiceEvent::SetRunValidate"                   set of serviceName, validate
//   "BOServiceEvent::InsertOrRemoveParameterValidate"  index eventParameterPV, validate
//   "BOEventParameter::SetValidate"                    set of number, validate
//   "BOEventParameter::SetValidate"                    set of value, validate
// Every trap is kept by the meta plug-in (the two database traps through AddDatabaseTrap), so that
// its Unload removes them all.
#include <string>
#include <vector>

#include "automation/BOEventManual.h"
#include "classes/IBOAutomation.h"
#include "frame/qsMTPlugin.h"
#include "frame/qsMetaInfo.h"

namespace {

class TrapRegistrar {
 public:
  TrapRegistrar(MTMeta* meta, std::vector<std::string>* failures)
      : meta_(meta), plugin_(dynamic_cast<qsMTPlugin*>(qs_MetaInfo_.pluginP)), failures_(failures) {}

  void Keep(const char16_t* name, MTTrap* trap) {
    if (!trap) {
      if (failures_) failures_->push_back("the database core refused the trap " + RKString(name).AsUTF8());
      return;
    }
    trap->extraInfoP = meta_;
    if (plugin_) plugin_->KeepTrap(trap);
  }
  DBTransaction_MTMethod* Phase(DBTrapPhase phase) const {
    return phase == PHASE_NOW ? nullptr : meta_->GetPhaseMethod(phase);
  }
  template <class Msg>
  void Hier(const char16_t* name, DBLObj_MTMethod::Op op, void (*fn)(Msg*), DBTrapPhase phase, MTClassI* cls) {
    Keep(name, meta_->GetLObjMethod(op)->AddTrapHier(RKString(name), fn, Phase(phase), cls));
  }
  void Member(const char16_t* name, void (*fn)(DBLObj_Traps_set*), DBTrapPhase phase, MTClassI* cls,
              MTMemberI* member) {
    Keep(name, meta_->GetLObjMethod(DBLObj_MTMethod::SET)->AddTrap(RKString(name), fn, Phase(phase), cls, member));
  }
  void Index(const char16_t* name, void (*fn)(DBIndex_Traps_insertOrRemove*), DBTrapPhase phase, MTIndexI* index) {
    Keep(name, meta_->GetIndexMethod()->AddTrap(RKString(name), fn, Phase(phase), index));
  }
  void Database(const char16_t* name, DBDatabase_MTMethod::Op op, void (*fn)(DBDatabase_Traps_common1*)) {
    MTTrap* trap = meta_->GetDatabaseMethod(op)->AddTrap(RKString(name), fn);
    if (trap && plugin_) {
      trap->extraInfoP = meta_;
      plugin_->AddDatabaseTrap(trap);
      return;
    }
    Keep(name, trap);
  }
  // Declares the scheduler's signal type through the meta plug-in.
  void Signal() {
    if (plugin_ && plugin_->AddMTSignal(CRON_SIGNAL_NAME, &BRGetNewSignalImplObject, MTSignalI::PFNONLY_SIGNAL))
      return;
    if (failures_) failures_->push_back("the database core refused the signal type " + RKString(CRON_SIGNAL_NAME).AsUTF8());
  }
  void Transaction(const char16_t* name, DBTrapPhase phase, void (*fn)(DBTransaction_Traps_common*)) {
    Keep(name, meta_->GetPhaseMethod(phase)->AddTrap(RKString(name), fn));
  }

 private:
  MTMeta* meta_;
  qsMTPlugin* plugin_;  // borrowed: the meta plug-in of slot 0
  std::vector<std::string>* failures_;
};

}  // namespace

void BOEventTrigger::Initialize(MTMeta* meta, std::vector<std::string>* failures)
{
  if (!meta) return;
  BOMarkEventSwitches();
  TrapRegistrar r(meta, failures);
  MTClassI* trigger = qs_MetaInfo_.BOEventTriggerP;
  MTClassI* event = qs_MetaInfo_.BOEventP;
  MTClassI* step = qs_MetaInfo_.BOEventStepP;
  MTClassI* link = qs_MetaInfo_.BOEventLinkP;
  using Op = DBLObj_MTMethod::Op;

  r.Signal();
  r.Database(u"BOEventTrigger::LoadDatabaseTrigger", DBDatabase_MTMethod::LOAD, &BOEventTrigger::LoadDatabaseTrigger);
  r.Database(u"BOEventTrigger::SaveDatabaseTrigger", DBDatabase_MTMethod::SAVE, &BOEventTrigger::SaveDatabaseTrigger);
  r.Hier(u"BOEventTrigger::DeleteFireTrigger", Op::DEL, &BOEventTrigger::DeleteFireTrigger, PHASE_FIRE_TRIGGERS,
         trigger);
  r.Hier(u"BOEventTrigger::DeleteNow", Op::DEL, &BOEventTrigger::DeleteNow, PHASE_NOW, trigger);
  r.Hier(u"BOEventTrigger::SetFireTrigger", Op::SET, &BOEventTrigger::SetFireTrigger, PHASE_FIRE_TRIGGERS, trigger);
  r.Hier(u"BOEventTrigger::SetValidate", Op::SET, &BOEventTrigger::SetValidate, PHASE_VALIDATE, trigger);
  r.Index(u"BOEventTrigger::InsertOrRemoveValidate", &BOEventTrigger::InsertOrRemoveValidate, PHASE_VALIDATE,
          qsBOEventTrigger_MetaInfo_.selectedDayPV);
  r.Hier(u"BOSelectedDay::SetValidate", Op::SET, &BOSelectedDay::SetValidate, PHASE_VALIDATE,
         qs_MetaInfo_.BOSelectedDayP);
  r.Hier(u"BOSelectedDay::SetFireTrigger", Op::SET, &BOSelectedDay::SetFireTrigger, PHASE_FIRE_TRIGGERS,
         qs_MetaInfo_.BOSelectedDayP);
  r.Transaction(u"BOEvent::DeleteTransactionTrap", PHASE_DELETE, &BOEvent::DeleteTransactionTrap);
  r.Transaction(u"BOEventTrigger::TakeOnNextDates", PHASE_FIRE_NOTIFS, &BOEventTrigger::TakeOnNextDates);
  r.Hier(u"BOEvent::DeleteNow", Op::DEL, &BOEvent::DeleteNow, PHASE_NOW, event);
  r.Hier(u"BOEventStep::DeleteNow", Op::DEL, &BOEventStep::DeleteNow, PHASE_NOW, step);
  r.Hier(u"BOEventStep::SetValidate", Op::SET, &BOEventStep::SetValidate, PHASE_VALIDATE, step);
  r.Member(u"BOEventLink::SetValidate", &BOEventLink::SetValidate, PHASE_VALIDATE, link,
           qsBOEventLink_MetaInfo_.eventStepPredP);
  r.Member(u"BOEventLink::SetValidate", &BOEventLink::SetValidate, PHASE_VALIDATE, link,
           qsBOEventLink_MetaInfo_.eventStepSuccP);
  r.Member(u"BOEventLink::SetValidate", &BOEventLink::SetValidate, PHASE_VALIDATE, link, qsBOEventLink_MetaInfo_.type);
  r.Index(u"BOEventStep::InsertOrRemoveLinkValidate", &BOEventStep::InsertOrRemoveLinkValidate, PHASE_VALIDATE,
          qsBOEventStep_MetaInfo_.eventLinkPredPV);
  r.Member(u"BOShellEvent::SetCommandValidate", &BOShellEvent::SetCommandValidate, PHASE_VALIDATE,
           qs_MetaInfo_.BOShellEventP, qsBOShellEvent_MetaInfo_.commandString);
  r.Index(u"BOEventTrigger::InsertOrRemoveEventValidate", &BOEventTrigger::InsertOrRemoveEventValidate,
          PHASE_VALIDATE, qsBOEventTrigger_MetaInfo_.eventPV);
  r.Member(u"BOServiceEvent::SetRunValidate", &BOServiceEvent::SetRunValidate, PHASE_VALIDATE,
           qs_MetaInfo_.BOServiceEventP, qsBOServiceEvent_MetaInfo_.serviceName);
  r.Index(u"BOServiceEvent::InsertOrRemoveParameterValidate", &BOServiceEvent::InsertOrRemoveParameterValidate,
          PHASE_VALIDATE, qsBOServiceEvent_MetaInfo_.eventParameterPV);
  MTClassI* parameter = qs_MetaInfo_.BOEventParameterP;
  r.Member(u"BOEventParameter::SetValidate", &BOEventParameter::SetValidate, PHASE_VALIDATE, parameter,
           qsBOEventParameter_MetaInfo_.number);
  r.Member(u"BOEventParameter::SetValidate", &BOEventParameter::SetValidate, PHASE_VALIDATE, parameter,
           qsBOEventParameter_MetaInfo_.value);
}
