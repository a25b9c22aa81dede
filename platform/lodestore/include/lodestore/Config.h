#pragma once
// The server's configuration record: where the schema module and the database file are, where the
// scheduler writes its log, the two built-in passwords and the quantity precision.
//
// The record is read from a small text file of `key = value` lines and may then be changed by the
// server's command-line flags (same keys). The process keeps one installed record, read by the core
// (the scheduler's session password, rights) and by the module (initial administrator password,
// debug directory).
//
// File form: one `key = value` per line; blanks around key and value are dropped; lines that are
// empty or start with '#' are ignored; the value is everything after the first '='. Texts are UTF-8.
// An unknown key, a line without '=', a repeated key or an invalid value is an error naming the line
// and the key, never the value (the passwords must not reach a console or a log).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lodestore/LSExport.h"
#include "tarvandcore/RKString.h"

struct LS_API LSServerConfig {
  // Keys of the file and of the command-line flags.
  static constexpr const char* kModulePath = "module_path";
  static constexpr const char* kDatabaseFile = "database_file";
  static constexpr const char* kDebugDirectory = "debug_directory";
  static constexpr const char* kAdminPassword = "admin_initial_password";
  static constexpr const char* kSchedulerPassword = "scheduler_password";
  static constexpr const char* kPrecision = "precision";
  static constexpr const char* kZeroValueOnAssign = "zero_value_on_assign";
  static constexpr const char* kDeniedUsers = "denied_users";
  static constexpr const char* kConsoleUser = "console_user";
  static constexpr const char* kExportDirectory = "export_directory";

  std::string modulePath;            // UTF-8 path of the schema module; empty = the server's default
  std::string databaseFile;          // UTF-8 path of the database file; empty = none given
  std::string debugDirectory = ".";  // folder of "CRON.log"; never empty (default: the working directory)
  // The built-in administrator's initial password, used only when that user is created.
  RKString adminInitialPassword = u"start";
  // The password with which the scheduler opens a session as any existing user; empty disables it.
  RKString schedulerPassword = u"runner";
  double precision = 1e-6;       // RKDouble::thePrecision, 0 < p <= 1
  bool zeroValueOnAssign = true;  // RKDouble::zeroValueOnAssign
  // Users refused the right to start operations (administrators are never refused).
  std::vector<RKString> deniedUsers;
  // The user for whom the server's console works (its session starts the operations); never empty.
  RKString consoleUser = u"admin";
  // The folder that exports are written in (UTF-8 path, relative to the working folder unless
  // absolute); never empty. Made owner-only on first use (OpenExportDirectory).
  std::string exportDirectory = "exports";

  // Sets one setting from its text form. False (and `error` says why, without the value) for an
  // unknown key or an invalid value; the record is then unchanged.
  bool Set(std::string_view key, std::string_view value, std::string* error = nullptr);
  // Reads `key = value` lines (see above) into this record. False at the first error, which names
  // the line; settings of earlier lines stay applied.
  bool Parse(std::string_view text, std::string* error = nullptr);
  // Reads the file at `path` (UTF-8) with Parse. False when it cannot be read or does not parse.
  bool ReadFile(const std::string& path, std::string* error = nullptr);

  // Opens the export directory as a directory (read-only descriptor, close-on-exec; the caller closes
  // it), first making each missing folder of its path with mode 0700. -1, with the reason in
  // `error`, when it cannot be made or is no directory.
  int OpenExportDirectory(std::string* error = nullptr) const;

  // The scheduler's log: "CRON.log" in the debug directory, joined by "/" unless the directory
  // already ends in one (UTF-8 path).
  std::string SchedulerLogPath() const;
  // Whether the scheduler can append to its log: the log is a regular file it may write, or it does not
  // exist and the debug directory lets it be made. False, with the system's reason, otherwise.
  // Nothing is created.
  bool SchedulerLogWritable(std::string* reason = nullptr) const;

  // Makes `config` the process's record and applies its precision settings to RKDouble.
  static void Install(const LSServerConfig& config);
  // A copy of the process's record (the defaults until Install).
  static LSServerConfig Get();
};
