#pragma once
// Automation events, triggers and their steps. Interface and business classes (see qsClassDef.h).
//
// Events, steps, groups, service events and triggers carry run-time state beside their stored
// values: it lives only in memory, is set up by the class's constructor (the placement constructor
// LCtor builds the object) and freed by its destructor. Several threads read and write it (the
// runs' worker threads, the signal thread, the requesters of manual starts): each object's state is
// guarded by its own lock, and readers take copies.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "classes/qsAllInterfaces.h"
#include "classes/qsClassDef.h"
#include "classes/tables/qsTablesAutomation.h"
#include "lodestore/Signals.h"
#include "tarvandcore/RKCallback.h"
#include "tarvandcore/RKDateTime.h"
#include "tarvandcore/RKString.h"
#include "tarvandcore/RKSync.h"
#include "types/qsEnums.h"

class DBService;
class DBServiceI;
class DBSignal;
class DBSignalI;
class DBSignalImplI;

// The name of the scheduler's signal type, one live signal per trigger.
#define CRON_SIGNAL_NAME u"Internal CRON signal"

// Names of the temporaries a run puts on its transactions.
#define STEP_TMP_NAME u"Step"          // run transaction: the step that runs the event
#define RESUME_TMP_NAME u"Resume"      // run transaction: the event, when the run resumes
#define PARENT_TRN_TMP_NAME u"Parent"  // run transaction: the caller's transaction
#define EVENT_TMP_NAME u"Event"        // run transaction: the event, while the run is in progress
#define TRN_TMP_NAME u"Trn"            // run transaction of a threaded run: itself
#define THREAD_TMP_NAME u"Thread"      // caller's transaction, followed by the event's code: its runs' threads
// The scheduler's log file, in the server's debug directory.
#define LOG_FILE u"CRON.log"

// The argument record of a run's body and of its end: the run transaction, then three unused values.
using BOEventRunArgs = RKCallbackArgsT<DBTransaction*, void*, void*, void*>;

// ---------------------------------------------------------------------------------------------
// Events

QS_DECLARE_RECORD(BOEvent, BO)
class VELMORA_API BOEventI : public BO {
  QS_INTERFACE(BOEvent)
};
// A unit of work the scheduler runs: on a trigger, as a step of a group, or by hand. Abstract: every
// event is a group, a service event or a shell event.
class VELMORA_API BOEvent : public BOEventI {
  QS_BUSINESS(BOEvent)
 public:
  // Run-time state of an event (not stored).
  struct RealTime {
    std::atomic<std::uint32_t> nbRunning_{0};  // runs in progress
    std::vector<RKString> lastErrorV_;         // error lines of the last finished run; guarded by cs_
    RKDateTime lastExecutionDate_;             // start of the last run; guarded by cs_
    BOEventStatus status_ = ES_Done;           // guarded by cs_
    mutable std::mutex cs_;                    // guards the members above it
  };

  BOEvent() = default;
  ~BOEvent() override = default;

  // Whether a stop request would be honoured now. Base: false.
  virtual bool CanBeStopped();
  // Asks the running work to stop. Base: nothing.
  virtual void StopNow(DBTransaction* trn);
  // Stops the run whose transaction `runTrn` is being deleted, and that run only. Base: StopNow.
  virtual void StopRun(DBTransaction* runTrn) { StopNow(runTrn); }
  // Called by EndRun in a child of the caller's transaction after the run's state is updated. Base:
  // nothing.
  virtual void EndRunNow(DBTransaction* trn);
  // The event's own work, in the run transaction arg1. Base: marks the transaction as used by the
  // calling thread.
  virtual void RunNow(BOEventRunArgs* args);
  // Whether the user of the session of `trn` may have the event's own work run (what a group's steps
  // run aside: BOFirstEventRefused walks it). Base: true.
  virtual bool MayBeRunBy(DBTransaction* trn);

  // Starts one run from the caller's transaction `trn`: on the calling thread (returns when the run
  // has ended and is committed) or, `threaded`, on a worker thread of its own (returns at once; the
  // caller joins it with Join). `step`: the group step that runs the event, or null. A run resumes
  // when `resume`, or, without a step, when `trn` holds the temporary "Resume".
  void Run(DBTransaction* trn, bool threaded, BOEventStep* step, bool resume);
  // Ends one run: commits the run transaction, writes the log's end block, records the outcome and
  // starts the step's successors.
  void EndRun(BOEventRunArgs* args);
  // Waits for the threaded runs of this event started from `trn` without a step (a trigger's runs)
  // that are not joined yet. Runs that steps started are joined by their steps (JoinStep), so that
  // two steps running one event never wait for each other's runs.
  void Join(DBTransaction* trn);
  // Waits for the threaded runs of this event that `step` started from `trn`.
  void JoinStep(DBTransaction* trn, const BOEventStep* step);
  // Whether the run transaction `trn` resumes an earlier run (it holds "Resume").
  static bool ShouldResume(DBTransaction* trn);
  // The event the run transaction `trn` runs (its "Event"); null once the run is stopped by the
  // deletion of its transaction, and for any other transaction.
  static BOEvent* RunEvent(DBTransaction* trn);

  // Run-time state, each read a copy taken under the state's lock.
  BOEventStatus GetRealTimeStatus() const;
  RKDateTime GetRealTimeLastExecutionDate() const;
  std::vector<RKString> GetRealTimeLastErrors() const;
  std::uint32_t GetNbRunning() const { return realTime_.nbRunning_.load(); }
  void SetRealTimeStatus(BOEventStatus status);
  void SetRealTimeLastExecutionDate(const RKDateTime& date);
  void SetRealTimeLastErrors(std::vector<RKString> lines);
  // Whether the run-time status is one of a run in progress: running, waiting or waiting for a lock.
  bool IsRunningStatus() const;
  static bool IsRunning(BOEventStatus status);
  // Takes the event for a run started by hand, at once under the state's lock, so that a second
  // request made before the run's thread got under way is refused: when the status allows it (a
  // start: no run in progress; a resume: ended with warnings or errors), marks the event running
  // and returns the status it had. None when the request is refused.
  std::optional<BOEventStatus> ClaimForManualRun(bool resume);
  // Gives up a claim whose run never began: `status` becomes the event's unless a run is in progress.
  void DropManualClaim(BOEventStatus status);

  // The soonest next execution date over the event's triggers; the minimum date when none.
  RKDateTime CalculateNextExecutionDate(DBTransaction* trn);

  // Trap "BOEvent::DeleteTransactionTrap" (deletion of any transaction): a run transaction deleted
  // while its run is in progress stops the event and waits for the run to end.
  static void DeleteTransactionTrap(DBTransaction_Traps_delete* msg);
  // Trap "BOEvent::DeleteNow" (delete of any event, immediate): a running or waiting event is not
  // deleted, error 20515.
  static void DeleteNow(DBLObj_Traps_del* msg);

 protected:
  RealTime realTime_;
};

// The path of the scheduler's log: the server's debug directory, "/" unless it already ends in a
// separator, "CRON.log".
VELMORA_API RKString GetLogFileName();

// ---------------------------------------------------------------------------------------------
// Steps, groups and links

QS_DECLARE_RECORD(BOEventStep, BO)
class VELMORA_API BOEventStepI : public BO {
  QS_INTERFACE(BOEventStep)
};
// A step of a group: runs one event once all its incoming links have let it.
class VELMORA_API BOEventStep : public BOEventStepI {
  QS_BUSINESS(BOEventStep)
 public:
  struct RealTime {
    RKCriticalSection nbPredecessorsDoneCS_;  // guards nbPredecessorsDone_ and the start of the run
    std::int32_t nbPredecessorsDone_ = 0;     // incoming links that reported since the step last ran
    std::atomic<BOEventStatus> status_{ES_Done};
  };

  BOEventStep() = default;
  ~BOEventStep() override = default;

  // Adds a step and sets code, eventGroupP, eventP in this order.
  static BOEventStep* AddEventStep(DBTransaction* trn, const RKString& code, BOEventGroup* group, BOEvent* event);

  // Counts one call; runs the step's event at the call that completes its incoming links.
  void Run(DBTransaction* trn, bool threaded);
  // Runs the step's event at once on this thread, whatever its count of calls (a group's resume).
  void RunAgain(DBTransaction* trn);
  // Sets the count of calls back to 0 (a group's fresh run).
  void ResetPredecessorsDone();
  // Waits for the threaded run of the step's event that this step started from `trn`.
  void Join(DBTransaction* trn);
  // Starts the steps waiting for this one whose links allow it, among the steps of the group that the
  // run transaction `trn` runs.
  void RunSuccessors(DBTransaction* trn);
  // Whether a path of links from this step comes back to a step of `visited`.
  bool InLoop(DBTransaction* trn, std::vector<BOEventStep*>& visited);

  BOEventStatus GetRealTimeStatus() const { return realTime_.status_.load(); }
  void SetRealTimeStatus(BOEventStatus status) { realTime_.status_.store(status); }

  // Trap "BOEventStep::DeleteNow" (delete, immediate): a running or waiting step is not deleted,
  // error 20516.
  static void DeleteNow(DBLObj_Traps_del* msg);
  // Trap "BOEventStep::InsertOrRemoveLinkValidate" (removal from eventLinkPredPV, validate): a link
  // that no longer holds the step back (deleted, or given another waiting step) lets it run; checked
  // by BOCheckRunRight.
  static void InsertOrRemoveLinkValidate(DBIndex_Traps_insertOrRemove* msg);
  // Trap "BOEventStep::SetValidate" (set of any member, validate): duplicate codes in a group, 20507
  // for a group that contains itself, 20522 for a set of eventGroupP that leaves a link of the step
  // joining two groups, 20525 for one that takes it out of a group whose run it runs or waits in,
  // and, checked by BOCheckRunRight, for a set of eventGroupP the
  // step (its event and the steps waiting behind it) as its group runs it, for a set of eventP the
  // step's event.
  static void SetValidate(DBLObj_Traps_set* msg);

 protected:
  RealTime realTime_;
};

QS_DECLARE_RECORD(BOEventGroup, BOEvent)
class VELMORA_API BOEventGroupI : public BOEvent {
  QS_INTERFACE(BOEventGroup)
};
// An event made of steps.
class VELMORA_API BOEventGroup : public BOEventGroupI {
  QS_BUSINESS(BOEventGroup)
 public:
  struct RealTime {
    std::atomic<bool> stopRequest_{false};
  };

  BOEventGroup() = default;
  ~BOEventGroup() override = default;

  // Adds a group and sets code, then description.
  static BOEventGroup* AddEventGroup(DBTransaction* trn, const RKString& code, const RKString& description);

  bool CanBeStopped() override;
  void StopNow(DBTransaction* trn) override;
  void EndRunNow(DBTransaction* trn) override;
  void RunNow(BOEventRunArgs* args) override;

  // Whether the group contains itself through the groups its steps run.
  bool InLoop(DBTransaction* trn, std::vector<BOEventGroup*>& visited);
  bool IsStopRequested() const { return groupRealTime_.stopRequest_.load(); }

 protected:
  RealTime groupRealTime_;
};

QS_DECLARE_RECORD(BOEventLink, BO)
class VELMORA_API BOEventLinkI : public BO {
  QS_INTERFACE(BOEventLink)
};
// Orders two steps of one group: eventStepSuccP runs first, eventStepPredP waits for it. A link whose
// steps lie in different groups is refused at commit (20522).
class VELMORA_API BOEventLink : public BOEventLinkI {
  QS_BUSINESS(BOEventLink)
 public:
  // Adds a link and sets eventStepSuccP (`first`, the step that runs first), eventStepPredP (`second`)
  // and type in this order.
  static BOEventLink* AddEventLink(DBTransaction* trn, BOEventStep* first, BOEventStep* second, BOEventLinkType type);
  // Whether the link lets its waiting step run after the outcome of the step that ran first.
  bool CanRunSuccessors(DBTransaction* trn);
  // Trap "BOEventLink::SetValidate" (set of eventStepPredP, eventStepSuccP or type, validate): 20506
  // for a loop of links, 20522 for steps of two groups, and the waiting step (its event and the steps
  // waiting behind it) as the step that runs first has it run, checked by BOCheckRunRight, for either
  // end and for a type that lets it run after more outcomes than its type before the transaction.
  static void SetValidate(DBLObj_Traps_set* msg);
};

// ---------------------------------------------------------------------------------------------
// Service and shell events

QS_DECLARE_RECORD(BOServiceEvent, BOEvent)
class VELMORA_API BOServiceEventI : public BOEvent {
  QS_INTERFACE(BOServiceEvent)
};
// Runs a database operation (not private) by its name, with arguments from its parameters.
class VELMORA_API BOServiceEvent : public BOServiceEventI {
  QS_BUSINESS(BOServiceEvent)
 public:
  struct RealTime {
    DBService* serviceP_ = nullptr;  // the service the current run started; guarded by serviceCS_
    RKCriticalSection serviceCS_;
    std::condition_variable_any serviceFree_;  // signalled when serviceP_ is cleared
    // Run transactions waiting for the service of an earlier run; a stop aimed at one of them removes
    // it, and that run then starts nothing. Guarded by serviceCS_.
    std::vector<DBTransaction*> waitingRuns_;
    DBTransaction* serviceOwnerP_ = nullptr;  // the run transaction that started serviceP_
    // Runs stopped before they reached their service: each starts none. Guarded by serviceCS_.
    std::vector<DBTransaction*> stoppedRuns_;
  };

  BOServiceEvent() = default;
  ~BOServiceEvent() override = default;

  // Adds a service event and sets code, description, serviceName in this order.
  static BOServiceEvent* AddServiceEvent(DBTransaction* trn, const RKString& code, const RKString& description,
                                         const RKString& serviceName);

  bool CanBeStopped() override;
  void StopNow(DBTransaction* trn) override;
  void StopRun(DBTransaction* runTrn) override;
  void RunNow(BOEventRunArgs* args) override;
  // The right to start its operation (for an operation it does not find, the right to start
  // operations at all); none without a session user.
  bool MayBeRunBy(DBTransaction* trn) override;

  // Trap "BOServiceEvent::SetRunValidate" (set of serviceName, validate) and
  // "BOServiceEvent::InsertOrRemoveParameterValidate" (insertion into or removal from
  // eventParameterPV, validate): a change of what a trigger runs, checked by BOCheckRunRight.
  static void SetRunValidate(DBLObj_Traps_set* msg);
  static void InsertOrRemoveParameterValidate(DBIndex_Traps_insertOrRemove* msg);

  // The progression the running service reports, 0 when none runs.
  double GetRealTimeProgression();

 protected:
  RealTime serviceRealTime_;
};

QS_DECLARE_RECORD(BOShellEvent, BOEvent)
class VELMORA_API BOShellEventI : public BOEvent {
  QS_INTERFACE(BOShellEvent)
};
// Runs a command line through the system's shell.
class VELMORA_API BOShellEvent : public BOShellEventI {
  QS_BUSINESS(BOShellEvent)
 public:
  // Adds a shell event and sets code, description, commandString in this order.
  static BOShellEvent* AddShellEvent(DBTransaction* trn, const RKString& code, const RKString& description,
                                     const RKString& command);
  void RunNow(BOEventRunArgs* args) override;
  // Only an administrator's session.
  bool MayBeRunBy(DBTransaction* trn) override;
  // Trap "BOShellEvent::SetCommandValidate" (set of commandString, validate): only a session that may
  // run the event may set the command (20511).
  static void SetCommandValidate(DBLObj_Traps_set* msg);
};

QS_DECLARE_RECORD(BOEventParameter, BO)
class VELMORA_API BOEventParameterI : public BO {
  QS_INTERFACE(BOEventParameter)
};
// A value for one argument of a service event's operation, by the argument's position.
class VELMORA_API BOEventParameter : public BOEventParameterI {
  QS_BUSINESS(BOEventParameter)
 public:
  // Adds a parameter and sets number, value, serviceEventP in this order; `type` is not stored.
  static BOEventParameter* AddEventParameter(DBTransaction* trn, std::uint32_t number, BOParamType type,
                                             const RKString& value, BOServiceEvent* event);
  // Trap "BOEventParameter::SetValidate" (set of number or value, validate): a change of the
  // arguments of its service event, checked by BOCheckRunRight.
  static void SetValidate(DBLObj_Traps_set* msg);
};

// Whether the session of `trn` belongs to an administrator (false without session).
VELMORA_API bool BOIsAdministratorSession(DBTransaction* trn);

// Rights to run events. What a trigger runs runs in the session of the user who set its schedule,
// so a change that has a trigger run something - an event linked into its eventPV, a step put into a
// group it runs, a link that has a step wait for one it runs, a link's type that lets such a step run
// after more outcomes, a link deleted or given another waiting step, which lets the step it held run,
// a new operation or new arguments for a service event it runs - is checked at commit against the
// committing user's right to run that, as a start by hand is. So is a change to what a run under way
// has still to do: it reads its steps, links and events as it reaches them, in the session of the
// user it runs for, and hands over only to steps of the group it runs.
//
// A trigger's run goes from each event linked into it to the steps of a group (at any depth), from a
// step to its event, and from a step to the steps waiting behind its links, whatever the link's type
// (a link joins two steps of one group: 20522 refuses one across groups, but a database may still
// hold one, and the walks follow it, although a run hands over only to steps of the group it runs).
// That is all: a step reached through a link runs
// its own event and what waits for it, not the other steps of its group, and nothing a step waits for
// is run for it. A step counts as run once one way reaches it, whatever else it waits for: the calls
// its links make add up across runs.
//
// A point of such a run: an event, or a step of a group. Neither: the trigger itself.
struct BORunPoint {
  BORunPoint(std::nullptr_t = nullptr) {}
  BORunPoint(BOEvent* runEvent) : event(runEvent) {}
  BORunPoint(BOEventStep* runStep) : step(runStep) {}
  BOEvent* event = nullptr;
  BOEventStep* step = nullptr;
};
// The first event that the user of the session of `trn` may not run among those a run from `from`
// goes through; null when it may run them all (an administrator may run any).
VELMORA_API BOEvent* BOFirstEventRefused(DBTransaction* trn, BORunPoint from);
// Error 20511 on `event`: the session's user and `what` (the event's code when empty). Without a
// session user: the console's user as the setting console_user names it, said to name no user, when
// no user has that name; "???" otherwise.
VELMORA_API void BORefuseEventRun(DBTransaction* trn, BOEvent* event, const RKString& what = RKString());
// Whether a trigger's run, or a run under way (an event of it runs now), goes through `point`.
VELMORA_API bool BOIsRunByTrigger(DBTransaction* trn, BORunPoint point);
// The check of a change that has `runner` run `what` (`runner` the trigger: a link into it; `what`
// the same as `runner`: a change of its own work): when a trigger's run or a run under way goes
// through `runner`, 20511 on the first event of a run from `what` that the committing user may not
// run. Walks up from `runner` only for users who are no administrator.
VELMORA_API void BOCheckRunRight(DBTransaction* trn, BORunPoint runner, BORunPoint what);

// Fills one argument value from its text: an object by its identifier, a date-time from seconds,
// anything else by the type's own conversion. False when the text does not convert.
VELMORA_API bool FieldValueFromString(DBTransaction* trn, DBValueGeneric& value, const RKString& text, int element = 0);

QS_PLAIN_CLASS(BOEventLastError, BO)

// ---------------------------------------------------------------------------------------------
// Triggers

QS_DECLARE_RECORD(BOEventTrigger, BO)
class VELMORA_API BOEventTriggerI : public BO {
  QS_INTERFACE(BOEventTrigger)
};
// Says when its events run: once, every so many seconds, or on selected days.
class VELMORA_API BOEventTrigger : public BOEventTriggerI {
  QS_BUSINESS(BOEventTrigger)
 public:
  struct RealTime {
    // The date the scheduler acts on; guarded by cs_, under which a commit hands the trigger's signal
    // to its new owner before it gives the date, and an evaluation reads the owner with the date.
    RKDateTime nextExecutionDate_;
    // How many dates commits have given the trigger (guarded by cs_).
    std::uint64_t datesGiven_ = 0;
    mutable std::mutex cs_;
  };

  BOEventTrigger() = default;
  ~BOEventTrigger() override = default;

  // Adds a trigger and sets code, description, startDate, endDate, frequency, repetitionType in
  // this order.
  static BOEventTrigger* AddEventTrigger(DBTransaction* trn, const RKString& code, const RKString& description,
                                         const RKDateTime& startDate, const RKDateTime& endDate,
                                         std::int32_t frequency, BORepetitionType repetitionType);

  // Declares the scheduler's signal and registers the automation traps, in their order.
  // Registration failures are appended to `failures` (when given), one line each.
  static void Initialize(MTMeta* meta, std::vector<std::string>* failures = nullptr);

  // The next execution date as of now (or as of `asOf`); the minimum date when there is none.
  RKDateTime CalculateNextExecutionDate(DBTransaction* trn);
  RKDateTime CalculateNextExecutionDate(DBTransaction* trn, const RKDateTime& asOf);
  // The first execution date strictly after `after`; the minimum date when there is none.
  RKDateTime NextExecutionDateAfter(DBTransaction* trn, const RKDateTime& after);
  // Creates or refreshes the trigger's signal record: its next run, check interval, owner (the
  // transaction's user; kept when the transaction has none) and suspension. The trigger's run-time
  // next date follows once the transaction has handed the change to the main version.
  void InitSignal(DBTransaction* trn);
  // The console lines about triggers that have nobody to run as, said once the commit of `trn` has
  // reached the main version and none when it does not (a rollback, a refused commit, a transaction
  // it is nested in rolled back): one line per trigger and commit, read from what was committed. A
  // trigger without signal record, or whose record names no user or a user who does not exist, is
  // named with why it waits; any other says nothing. NoteUserLine notes a trigger whose schedule or
  // record the transaction set up; NoteRecordUserLine the trigger of `record` (a record without
  // trigger is named itself).
  static void NoteUserLine(DBTransaction* trn, const BOEventTrigger* trigger);
  static void NoteRecordUserLine(DBTransaction* trn, const SIGInstance* record);
  // Runs every event of the trigger; returns when all have ended.
  void Run(DBTransaction* trn);
  // Remembers that the trigger points at its signal record, so that its signal finds it (after a
  // write of signalInstanceP).
  void NoteSignalRecord(DBTransaction* trn);
  // A trigger other than `except` that points at `record` as `trn` sees it, or null: a lookup among
  // the triggers remembered for the record.
  static BOEventTrigger* OtherTriggerOf(DBTransaction* trn, SIGInstance* record, const BOEventTrigger* except);
  // The live signal of the trigger's signal record, or null.
  RKSmartPtr<DBSignal> GetSignalP(DBTransaction* trn) const;
  // One evaluation of a trigger's live signal, on a worker of the signal thread: runs the trigger's
  // events when their time has come, in a session of the signal's owner as it was when the date was
  // read, and moves the next date on (unless a commit gave another date meanwhile), past the times
  // that passed while the run was due or under way (skipped, with a line).
  static void EvaluateFunction(DBSignalI* signal, DBTransaction* trn, const std::vector<DBValueGeneric>& args);
  // Tests: `pause` (null: none) is called by each evaluation, with the signal's identifier, once it
  // has read the user it runs as and before it opens that user's session. Unset, it costs an
  // evaluation the load of a pointer.
  using EvaluationPause = void (*)(std::uint32_t signalID);
  static void SetEvaluationPauseForTest(EvaluationPause pause);
  // The scheduler's run-time state and the stored members that keep it across a restart.
  static void RestoreRealTimeMembers(DBTransaction* trn);
  static void SaveRealTimeMembers(DBTransaction* trn);

  RKDateTime GetRealTimeNextExecutionDate() const;
  void SetRealTimeNextExecutionDate(const RKDateTime& date);

  static void LoadDatabaseTrigger(DBDatabase_Traps_common1* msg);
  static void SaveDatabaseTrigger(DBDatabase_Traps_common1* msg);
  static void DeleteFireTrigger(DBLObj_Traps_del* msg);
  static void DeleteNow(DBLObj_Traps_del* msg);
  static void SetFireTrigger(DBLObj_Traps_set* msg);
  static void SetValidate(DBLObj_Traps_set* msg);
  static void InsertOrRemoveValidate(DBIndex_Traps_insertOrRemove* msg);
  // Trap "BOEventTrigger::TakeOnNextDates" (any transaction, fire-notifications): the next dates
  // that the transaction's schedule changes gave, taken on as it commits, each once the trigger's
  // signal is its record's user's.
  static void TakeOnNextDates(DBTransaction_Traps_common* msg);
  // Trap "BOEventTrigger::InsertOrRemoveEventValidate" (insertion into eventPV, validate): the event
  // linked, checked by BOCheckRunRight.
  static void InsertOrRemoveEventValidate(DBIndex_Traps_insertOrRemove* msg);

 protected:
  RealTime realTime_;

 private:
  // At the end of an evaluation that read the date `acted` (in `trn`, as of `asOf`): moves the next
  // date on, unless a commit gave another one meanwhile; the date moved to, none when it did not move.
  // After a run (`ran`) the date moves to the first one after both `acted` and `asOf`.
  std::optional<RKDateTime> MoveOnFrom(DBTransaction* trn, const RKDateTime& acted, const RKDateTime& asOf, bool ran);
  // Suspends the trigger's signal if its owner and the trigger's next date are still `owner` and
  // `next` (those an evaluation read); says whether it did.
  bool SuspendIfStanding(DBSignalI* signal, SYSUser* owner, const RKDateTime& next);
};

// The implementation of one live signal of the scheduler's type: its evaluation is the trigger's.
class VELMORA_API BRTriggerSignalImpl : public DBSignalImplI {
 public:
  using DBSignalImplI::DBSignalImplI;
  void OnEvaluate(DBTransaction* trn, const std::vector<DBValueGeneric>& args) override;
};
// The creator the signal type is declared with.
VELMORA_API RKSmartPtr<DBSignalImplI> BRGetNewSignalImplObject(DBSignalI* signal);

QS_DECLARE_RECORD(BOSelectedDay, BO)
class VELMORA_API BOSelectedDayI : public BO {
  QS_INTERFACE(BOSelectedDay)
};
// A day of the week or of the month on which a trigger runs.
class VELMORA_API BOSelectedDay : public BOSelectedDayI {
  QS_BUSINESS(BOSelectedDay)
 public:
  // Adds a selected day and sets day, then eventTriggerP.
  static BOSelectedDay* AddSelectedDay(DBTransaction* trn, std::uint32_t day, BOEventTrigger* trigger);
  // Trap "BOSelectedDay::SetFireTrigger" (set of any member, fire-triggers): a day added, changed,
  // moved or deleted sets the schedule of its trigger, and of the trigger it left, up again.
  static void SetFireTrigger(DBLObj_Traps_set* msg);
  static void SetValidate(DBLObj_Traps_set* msg);
};
