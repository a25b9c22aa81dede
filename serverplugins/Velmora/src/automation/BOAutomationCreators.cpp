// The scheduler's creators: each adds its object in the caller's transaction, then writes the given
// members one by one through their setters, so that every member's traps run. Null when the add is
// refused.
#include "classes/IBOAutomation.h"

// Creates the scheduler's objects from the bottom up: events, groups and triggers take plain
// values, while steps, links, parameters and selected days also take pointers to the objects they
// belong to or join. A runnable chain is therefore built as events and a group first, then the
// steps that place an event in the group, then the links between those steps. The rules on steps
// and links report at validation, so a returned pointer does not mean that the object has passed
// them.
BOServiceEvent* BOServiceEvent::AddServiceEvent(DBTransaction* trn, const RKString& code, const RKString& description,
                                                const RKString& serviceName)
{
  BOServiceEvent* event = static_cast<BOServiceEvent*>(Add(trn));
  if (!event) return nullptr;
  event->SetCode(trn, code);
  event->SetDescription(trn, description);
  event->SetServiceName(trn, serviceName);
  return event;
}

BOShellEvent* BOShellEvent::AddShellEvent(DBTransaction* trn, const RKString& code, const RKString& description,
                                          const RKString& command)
{
  BOShellEvent* event = static_cast<BOShellEvent*>(Add(trn));
  if (!event) return nullptr;
  event->SetCode(trn, code);
  event->SetDescription(trn, description);
  event->SetCommandString(trn, command);
  return event;
}

BOEventGroup* BOEventGroup::AddEventGroup(DBTransaction* trn, const RKString& code, const RKString& description)
{
  BOEventGroup* group = static_cast<BOEventGroup*>(Add(trn));
  if (!group) return nullptr;
  group->SetCode(trn, code);
  group->SetDescription(trn, description);
  return group;
}

BOEventStep* BOEventStep::AddEventStep(DBTransaction* trn, const RKString& code, BOEventGroup* group, BOEvent* event)
{
  BOEventStep* step = static_cast<BOEventStep*>(Add(trn));
  if (!step) return nullptr;
  step->SetCode(trn, code);
  // With a null group the step rules stop before their duplicate-code and loop checks; with a null
  // event, running the step starts nothing.
  step->SetEventGroupP(trn, group);
  step->SetEventP(trn, event);
  return step;
}

BOEventLink* BOEventLink::AddEventLink(DBTransaction* trn, BOEventStep* first, BOEventStep* second,
                                      BOEventLinkType type)
{
  BOEventLink* link = static_cast<BOEventLink*>(Add(trn));
  if (!link) return nullptr;
  // The member names read opposite to the run order: eventStepSuccP holds the step that runs
  // first, eventStepPredP the one that waits. A call with A, B and ELT_StopOnAnyError lets B run
  // once A has ended done; swapping the two would make A wait for B.
  link->SetEventStepSuccP(trn, first);
  link->SetEventStepPredP(trn, second);
  link->SetType(trn, type);
  return link;
}

BOEventParameter* BOEventParameter::AddEventParameter(DBTransaction* trn, std::uint32_t number, BOParamType,
                                                      const RKString& value, BOServiceEvent* event)
{
  BOEventParameter* parameter = static_cast<BOEventParameter*>(Add(trn));
  if (!parameter) return nullptr;
  parameter->SetNumber(trn, number);
  parameter->SetValue(trn, value);
  parameter->SetServiceEventP(trn, event);
  return parameter;
}

BOEventTrigger* BOEventTrigger::AddEventTrigger(DBTransaction* trn, const RKString& code, const RKString& description,
                                                const RKDateTime& startDate, const RKDateTime& endDate,
                                                std::int32_t frequency, BORepetitionType repetitionType)
{
  BOEventTrigger* trigger = static_cast<BOEventTrigger*>(Add(trn));
  if (!trigger) return nullptr;
  trigger->SetCode(trn, code);
  trigger->SetDescription(trn, description);
  trigger->SetStartDate(trn, startDate);
  trigger->SetEndDate(trn, endDate);
  trigger->SetFrequency(trn, frequency);
  trigger->SetRepetitionType(trn, repetitionType);
  return trigger;
}

// One call stores one day, so a trigger with three selected days takes three calls with the same
// trigger.
BOSelectedDay* BOSelectedDay::AddSelectedDay(DBTransaction* trn, std::uint32_t day, BOEventTrigger* trigger)
{
  BOSelectedDay* selected = static_cast<BOSelectedDay*>(Add(trn));
  if (!selected) return nullptr;
  selected->SetDay(trn, day);
  selected->SetEventTriggerP(trn, trigger);
  return selected;
}
