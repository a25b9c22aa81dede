#pragma once
// The schema's meta plug-in: schema "Quessa", version "2_009", prefix "qs". Created once by the
// module's Init; the database core calls Load, which builds the schema, and Unload at shutdown.
#include <string>
#include <vector>

#include "VelmoraExport.h"
#include "lodestore/MTMeta.h"
#include "lodestore/Signals.h"
#include "tarvandcore/RKDateTime.h"
#include "tarvandcore/RKVector.h"

class SIGInstance;

class VELMORA_API qsMTPlugin : public MTPlugin, public MTPluginSignals {
 public:
  // Registers on `meta` and clears qs_MetaInfo, putting itself in slot 0.
  explicit qsMTPlugin(MTMeta* meta);
  // Frees the list of kept traps without touching the traps (they belong to the meta model).
  ~qsMTPlugin() override;

  // The load sequence, each step to its end before the next: FillMeta, CompleteMeta, InitTraps,
  // InstallSignalTraps, InitOpers, InitSignals; then the plug-in is the meta model's signal archive.
  // A step that fails (GetLoadErrors) ends the load, and the traps installed so far are removed
  // again.
  void Load() override;
  // Deletes every kept trap (rule, database and transaction traps) in the order they were added and
  // forgets them, so that no trap calls into the module any more, and stops archiving signals; the
  // schema itself stays. A second call finds nothing to delete.
  void Unload() override;

  // Types; the four class passes 'c', 'm', 'l', 'i' over all classes (each pass over every class
  // before the next); relations.
  void FillMeta();
  // String lengths, enumerations, many-to-many classes, flags, computed and override members.
  void CompleteMeta();
  // The rule classes' triggers, then the database create and load traps and the fire-triggers trap,
  // all kept for Unload. A trigger whose class, member or index is not in the schema is a load error.
  void InitTraps();
  // The traps that keep the live signals in step with their records (SIGInstance): validation,
  // completion of a new record, and creation, update, suspension and deletion of the live signal;
  // kept for Unload like the others.
  void InstallSignalTraps();
  // The service operations.
  void InitOpers();
  // The scheduler's signal type and the automation traps.
  void InitSignals();

  // Keeps a trap the module installed, for Unload (null is ignored). AddDatabaseTrap is the same, for
  // the traps on database operations.
  void KeepTrap(MTTrap* trap);
  void AddDatabaseTrap(MTTrap* trap) { KeepTrap(trap); }
  // Declares a service operation with its initialisation flags; returns the new operation (to
  // which the caller adds arguments), or what the meta model returns on failure.
  MTOperI* AddService(const char16_t* name, RKSmartPtr<MTCallbackI> factory, int initFlags);
  // Declares a signal type with its create function and kind.
  MTSignalI* AddMTSignal(const char16_t* name, MTCreateSignalImplCallback::Fn create, MTSignalI::Kind kind);

  // The signal archive: one SIGInstance per live signal (its object id is the signal's identifier),
  // one SIGInstanceParam per argument, one SIGResult per object the signal was raised on.
  // Saves the signal into its record (found by identifier, else added with the signal's arguments);
  // returns the record's object id.
  unsigned long SaveSignalToArchive(DBSignal* signal, DBTransaction* trn) override;
  // Deletes the signal's record (main version only; nothing once `trn` has passed its first phase).
  void DeleteSignalFromArchive(DBSignal* signal, DBTransaction* trn) override;
  // Rebuilds the live signals of the database's main version from their records.
  void RestoreSignalsFromArchive(DBDatabase* db) override;
  void RestoreSignalsFromArchive(DBTransaction* trn);
  // Records a raising of the signal on `obj` (a new result takes the signal's next run time, an
  // existing one `date`); a signal without record records nothing. Returns 0.
  int SaveSignalDataToArchive(DBSignal* signal, DBLObj* obj, DBTransaction* trn, const RKDateTime& date) override;
  // Removes the raisings on `objs` (all of them when empty).
  void DeleteSignalDataFromArchive(DBSignal* signal, const RKPointerVector<DBLObj*>& objs, DBTransaction* trn) override;
  // The objects the signal was raised on at `date` (all when zero), in the order of its results.
  std::vector<DBLObj*> GetActualSignalData(DBSignal* signal, DBTransaction* trn, const RKDateTime& date) override;

  // Rebuilds the live signal of `record` (its arguments, suspension, interval, next run, user and
  // identifier) in the version of `trn`; a user that no longer exists leaves it suspended, without
  // owner, with a console warning. Null when the core refuses it.
  static RKSmartPtr<DBSignal> CreateRAMInstance(MTSignalI* signal, SIGInstance* record, DBTransaction* trn,
                                                DBSessionI* session);
  // Deletes the signal's results on `objs` (all when empty) under the results' write lock.
  static void DeleteSignalResults(DBSignal* signal, DBTransaction* trn, const RKPointerVector<DBLObj*>& objs);

  const std::vector<MTTrap*>& GetKeptTraps() const { return trapPV; }
  // Why the last load failed, one line each; empty when it succeeded.
  const std::vector<std::string>& GetLoadErrors() const { return loadErrorV; }

 private:
  // The record traps (see InstallSignalTraps).
  static void TrapAddSignal(DBLObj_Traps_add* msg);
  static void TrapDelSignal(DBLObj_Traps_del* msg);
  static void TrapSetSignal(DBLObj_Traps_set* msg);
  static void TrapAddSignalValidate(DBLObj_Traps_add* msg);
  static void TrapSetValidate(DBLObj_Traps_set* msg);
  static void TrapDelValidate(DBLObj_Traps_del* msg);

  std::vector<std::string> loadErrorV;
  std::vector<MTTrap*> trapPV;  // borrowed: the meta model owns the traps
};

// Relations of the schema (FillMeta's last step).
void qs_FillMetaRelations(MTMeta* meta);
