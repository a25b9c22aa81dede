#pragma once
// The schema's meta plug-in: schema "Quessa", version "2_009", prefix "qs". Created once by the
// module's Init; the database core calls Load, which builds the schema, and Unload at shutdown.
#include <string>
#include <vector>

#include "VelmoraExport.h"
#include "lodestore/MTMeta.h"

class VELMORA_API qsMTPlugin : public MTPlugin, public MTPluginSignals {
 public:
  // Registers on `meta` and clears qs_MetaInfo, putting itself in slot 0.
  explicit qsMTPlugin(MTMeta* meta);
  // Frees the list of kept traps without touching the traps (they belong to the meta model).
  ~qsMTPlugin() override;

  // The load sequence, each step to its end before the next: FillMeta, CompleteMeta, InitTraps,
  // InstallSignalTraps, InitOpers, InitSignals. A step that fails (GetLoadErrors) ends the load, and
  // the traps installed so far are removed again.
  void Load() override;
  // Deletes every kept trap (rule, database and transaction traps) in the order they were added and
  // forgets them, so that no trap calls into the module any more; the schema itself stays. A second
  // call finds nothing to delete.
  void Unload() override;

  // Types; the four class passes 'c', 'm', 'l', 'i' over all classes (each pass over every class
  // before the next); relations.
  void FillMeta();
  // String lengths, enumerations, many-to-many classes, flags, computed and override members.
  void CompleteMeta();
  // The rule classes' triggers, then the database create and load traps and the fire-triggers trap,
  // all kept for Unload. A trigger whose class, member or index is not in the schema is a load error.
  void InitTraps();
  // The traps of the signal archive.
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

  const std::vector<MTTrap*>& GetKeptTraps() const { return trapPV; }
  // Why the last load failed, one line each; empty when it succeeded.
  const std::vector<std::string>& GetLoadErrors() const { return loadErrorV; }

 private:
  std::vector<std::string> loadErrorV;
  std::vector<MTTrap*> trapPV;  // borrowed: the meta model owns the traps
};

// Relations of the schema (FillMeta's last step).
void qs_FillMetaRelations(MTMeta* meta);
