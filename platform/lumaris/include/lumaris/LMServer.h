#pragma once
// The object server: the database core with its meta model, the modules it loads, and the command
// line of `lumaris`.
#include <memory>
#include <istream>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "lodestore/Config.h"

class MTMeta;
class RKPlugIn;
class RKMessageCatalog;

namespace lumaris {

class LMModule;

// The command line (settings given here override those of the configuration file):
//   --config FILE     the configuration file (default: lumaris.conf in the working folder, when
//                     present); see LSServerConfig for its `key = value` lines
//   --module PATH     the module to load (default: Velmora-2.0-mt.lmx beside the executable)
//   --db FILE         the database file: opened, or created when it does not exist; the console
//                     then reads commands (without a database the server loads the module, reports
//                     it and exits)
//   --debug-dir DIR   where the scheduler writes "CRON.log" (default: the working folder)
//   --precision P     RKDouble::thePrecision, 0 < P <= 1 (default 1e-6)
//   --script FILE     the console reads its commands from FILE instead of standard input and stops
//                     at the first error
//   --echo            the console repeats each command line, after "> ", before its output
//   --dump-schema     print the schema the module registers and exit
//   --help            print the options and exit
// The database file is held (FileHold) from its load to the end of the process: a second server on
// the same file is refused at its start, and a save refuses when the path no longer names that file.
// The two passwords (the administrator's initial password, the scheduler's session password) are
// settings of the configuration file only: a command line is visible to every user of the machine.
struct LMOptions {
  std::string configPath;  // empty: lumaris.conf in the working folder when it exists
  // Settings given as flags, as (configuration key, value), in command-line order.
  std::vector<std::pair<std::string, std::string>> settings;
  std::string scriptPath;
  bool echo = false;
  bool dumpSchema = false;
  bool help = false;
};

// The text of --help.
extern const char* const kOptionsHelp;

// Reads the arguments after the program name. False, with one line in `error`, on an unknown
// option or a missing value.
bool ParseOptions(const std::vector<std::string>& args, LMOptions& options, std::string& error);

// The configuration file read when --config is not given.
inline constexpr const char* kDefaultConfigFile = "lumaris.conf";

// The server's settings: the configuration file (the one named, or the default one when present),
// then the flags. The module path is filled with DefaultModulePath() when nothing names one. False,
// with one line in `error` (never a setting's value), when the file cannot be read or a setting is
// invalid, or when the debug directory is not a directory. `warning` (may be null) receives a line
// when the file sets a password and its permissions let other users read it. A file other users can
// write is refused (it names the module that is loaded).
bool BuildConfig(const LMOptions& options, LSServerConfig& config, std::string& error,
                 std::string* warning = nullptr);

// The module loaded when --module is not given: Velmora-2.0-mt.lmx in the folder of the running
// executable.
std::string DefaultModulePath();

class LMServer {
 public:
  // Creates the database core's meta model and registers the core plug-in as provided.
  LMServer();
  // Shutdown: the meta plug-ins' Unload, then they and the meta model are destroyed, then the
  // loaded plug-ins' Unload. Loaded modules stay mapped until the process ends.
  ~LMServer();
  LMServer(const LMServer&) = delete;
  LMServer& operator=(const LMServer&) = delete;

  // Loads a module: opens it, obtains its plug-in, checks that every plug-in it depends on is
  // provided, calls Init, then has the core load the meta plug-ins (the schema). False, with one
  // line in `error`, when any step fails; a refused module is unmapped again.
  bool LoadModule(const std::string& path, std::string& error);

  MTMeta& Meta() const { return *meta_; }
  // The plug-ins the server provides: the core's, then those of the loaded modules.
  const std::vector<RKPlugIn*>& PlugIns() const { return plugIns_; }
  const std::vector<std::unique_ptr<LMModule>>& Modules() const { return modules_; }

 private:
  std::unique_ptr<RKMessageCatalog> catalog_;  // the message catalogue of the meta model
  std::unique_ptr<MTMeta> meta_;
  std::vector<RKPlugIn*> plugIns_;                  // borrowed: static objects of the core and modules
  std::vector<std::unique_ptr<LMModule>> modules_;  // loaded modules, in load order
};

// The whole program: `args` without the program name; the console reads `in` unless --script is
// given. Returns the exit code: 0, 1 when the module or the database cannot be used or a console
// command failed, 2 for a bad command line or configuration.
int Main(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace lumaris
