#pragma once
// Tables of the scheduler's classes: events and their kinds, steps, links, parameters, triggers,
// selected days and last errors (row kinds: qsTablesRoot.h). The realTime members read and drive
// the run-time state that the objects carry beside their stored values.

// Abstract: every event is a group, a service event or a shell event. Triggers and events meet
// through the pair class of their many-to-many relation.
#define QS_DEF_BOEvent(Self, C, I, M, D) \
  C(Self, By_EventId, NOPARENT, "id") \
  C(Self, primary, NOPARENT, "code") \
  I(Self, eventLastErrorPV, 1, INVERSE, BOEventLastError, primary, eventP) \
  I(Self, eventStepPV, 1, INVERSE, BOEventStep, primary, eventP) \
  I(Self, eventTriggerPV, 1, RELEND, BOEventTrigger, By_EventTriggerID, None) \
  I(Self, primaryPV, 1, EXTENT) \
  M(Self, code, Code, VAL, BOCode, 74) \
  M(Self, description, Description, VAL, BODescription, 0) \
  M(Self, lastExecutionDate, LastExecutionDate, VAL, BODateTime, 0) \
  M(Self, realTimeLastErrors, RealTimeLastErrors, CVAL, BOString, 4) \
  M(Self, realTimeLastExecutionDate, RealTimeLastExecutionDate, CVAL, BODateTime, 4) \
  M(Self, realTimeNextExecutionDate, RealTimeNextExecutionDate, CVAL, BODateTime, 4) \
  M(Self, realTimeResume, RealTimeResume, CVALRW, BOBoolean, 4) \
  M(Self, realTimeStart, RealTimeStart, CVALRW, BOBoolean, 4) \
  M(Self, realTimeStatus, RealTimeStatus, CVAL, BOEventStatus, 4) \
  M(Self, realTimeStop, RealTimeStop, CVALRW, BOBoolean, 4) \
  M(Self, status, Status, VAL, BOEventStatus, 2) \
  D(Self, status, BOEventStatus, ES_Done)

#define QS_DEF_BOEventLastError(Self, C, I, M, D) \
  C(Self, primary, NOPARENT, "eventP", "id") \
  M(Self, errorString, ErrorString, VAL, BOString, 10) \
  M(Self, eventP, EventP, LINK, BOEvent, 82)

// A link orders two steps of a group: the successor runs after the predecessor.
#define QS_DEF_BOEventLink(Self, C, I, M, D) \
  C(Self, primary, NOPARENT, "eventStepSuccP", "eventStepPredP") \
  M(Self, eventStepPredP, EventStepPredP, LINK, BOEventStep, 82) \
  M(Self, eventStepSuccP, EventStepSuccP, LINK, BOEventStep, 82) \
  M(Self, type, Type, VAL, BOEventLinkType, 2) \
  D(Self, type, BOEventLinkType, ELT_StopOnAnyError)

#define QS_DEF_BOEventParameter(Self, C, I, M, D) \
  C(Self, primary, NOPARENT, "serviceEventP", "number") \
  M(Self, number, Number, VAL, BOUInt, 64) \
  M(Self, serviceEventP, ServiceEventP, LINK, BOServiceEvent, 82) \
  M(Self, value, Value, VAL, BOParamUnion, 0)

// A step runs one event inside a group.
#define QS_DEF_BOEventStep(Self, C, I, M, D) \
  C(Self, primary, NOPARENT, "eventGroupP", "eventP", "code") \
  I(Self, eventLinkPredPV, 1, INVERSE, BOEventLink, primary, eventStepPredP) \
  I(Self, eventLinkSuccPV, 1, INVERSE, BOEventLink, primary, eventStepSuccP) \
  M(Self, code, Code, VAL, BOCode, 74) \
  M(Self, eventGroupP, EventGroupP, LINK, BOEventGroup, 82) \
  M(Self, eventP, EventP, LINK, BOEvent, 82) \
  M(Self, realTimeStatus, RealTimeStatus, CVAL, BOEventStatus, 4) \
  M(Self, status, Status, VAL, BOEventStatus, 2) \
  D(Self, status, BOEventStatus, ES_Done)

// signalInstanceP is the archived record of the trigger's signal.
#define QS_DEF_BOEventTrigger(Self, C, I, M, D) \
  C(Self, By_EventTriggerID, NOPARENT, "id") \
  C(Self, primary, NOPARENT, "code") \
  I(Self, eventPV, 1, RELEND, BOEvent, By_EventId, None) \
  I(Self, primaryPV, 1, EXTENT) \
  I(Self, selectedDayPV, 1, INVERSE, BOSelectedDay, primary, eventTriggerP) \
  M(Self, code, Code, VAL, BOCode, 74) \
  M(Self, description, Description, VAL, BODescription, 0) \
  M(Self, endDate, EndDate, VAL, BODateTime, 0) \
  M(Self, frequency, Frequency, VAL, BODuration, 0) \
  M(Self, nextExecutionDate, NextExecutionDate, VAL, BODateTime, 0) \
  M(Self, realTimeNextExecutionDate, RealTimeNextExecutionDate, CVAL, BODateTime, 4) \
  M(Self, realTimeStart, RealTimeStart, CVALRW, BOBoolean, 4) \
  M(Self, repetitionType, RepetitionType, VAL, BORepetitionType, 2) \
  M(Self, signalInstanceP, SignalInstanceP, LOBJP, SIGInstance, 48) \
  M(Self, startDate, StartDate, VAL, BODateTime, 2) \
  D(Self, repetitionType, BORepetitionType, RT_Once)

#define QS_DEF_BOSelectedDay(Self, C, I, M, D) \
  C(Self, primary, NOPARENT, "eventTriggerP", "day") \
  M(Self, day, Day, VAL, BOUInt, 66) \
  M(Self, eventTriggerP, EventTriggerP, LINK, BOEventTrigger, 82)

#define QS_DEF_BOEventGroup(Self, C, I, M, D) \
  C(Self, primary, PARENT) \
  I(Self, eventStepParentPV, 1, INVERSE, BOEventStep, primary, eventGroupP)

#define QS_DEF_BOServiceEvent(Self, C, I, M, D) \
  C(Self, primary, PARENT) \
  I(Self, eventParameterPV, 1, INVERSE, BOEventParameter, primary, serviceEventP) \
  M(Self, realTimeProgression, RealTimeProgression, CVAL, BODouble, 4) \
  M(Self, serviceName, ServiceName, VAL, BOString, 2)

#define QS_DEF_BOShellEvent(Self, C, I, M, D) \
  C(Self, primary, PARENT) \
  M(Self, commandString, CommandString, VAL, BOString, 2)
