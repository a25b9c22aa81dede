#pragma once
// The object server: the database core with its meta model, the modules it loads, and the command
// line of `lumaris`.
#include <memory>
#include <ostream>
#include <string>
#include <vector>

class MTMeta;
class RKPlugIn;
class RKMessageCatalog;

namespace lumaris {

class LMModule;

// The command line:
//   --module PATH   the module to load (default: Velmora-2.0-mt.lmx beside the executable)
//   --db FILE       the database file (accepted; the database comes with a later version)
//   --dump-schema   print the schema the module registers and exit
struct LMOptions {
  std::string modulePath;
  std::string dbPath;
  bool dumpSchema = false;
};

// Reads the arguments after the program name. False, with one line in `error`, on an unknown
// option or a missing value.
bool ParseOptions(const std::vector<std::string>& args, LMOptions& options, std::string& error);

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

// The whole program: `args` without the program name. Returns the exit code.
int Main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace lumaris
