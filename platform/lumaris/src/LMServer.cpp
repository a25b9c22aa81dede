#include "lumaris/LMServer.h"

#include <unistd.h>

#include <climits>

#include "lodestore/LodestorePlugIn.h"
#include "lodestore/MTMeta.h"
#include "lumaris/LMModule.h"
#include "lumaris/LMSchemaDump.h"
#include "lumaris/LMSchemaSlots.h"
#include "tarvandcore/RKError.h"
#include "tarvandcore/RKPlugIn.h"

namespace lumaris {

namespace {

constexpr const char* kModuleFileName = "Velmora-2.0-mt.lmx";

std::string Quote(const RKString& text)
{
  return "\"" + text.AsUTF8() + "\"";
}

}  // namespace

bool ParseOptions(const std::vector<std::string>& args, LMOptions& options, std::string& error)
{
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--dump-schema") {
      options.dumpSchema = true;
    } else if (arg == "--module" || arg == "--db") {
      if (i + 1 == args.size()) {
        error = "option " + arg + " needs a value";
        return false;
      }
      (arg == "--module" ? options.modulePath : options.dbPath) = args[++i];
    } else {
      error = "unknown option " + arg + " (options: --module PATH, --db FILE, --dump-schema)";
      return false;
    }
  }
  if (options.modulePath.empty()) options.modulePath = DefaultModulePath();
  return true;
}

std::string DefaultModulePath()
{
  char buffer[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return kModuleFileName;
  std::string exe(buffer, static_cast<std::size_t>(n));
  const std::size_t slash = exe.rfind('/');
  return (slash == std::string::npos ? std::string() : exe.substr(0, slash + 1)) + kModuleFileName;
}

LMServer::LMServer() : catalog_(std::make_unique<RKMessageCatalog>()), meta_(std::make_unique<MTMeta>())
{
  meta_->SetMessageSource(catalog_.get());
  plugIns_.push_back(GetLodestorePlugIn());
}

LMServer::~LMServer()
{
  meta_->UnloadPlugins();
  // The meta model does not own its plug-ins; the server, which had them loaded, deletes them
  // before the meta model.
  const std::vector<MTPlugin*> plugins = meta_->GetPlugins();
  for (MTPlugin* plugin : plugins) {
    meta_->UnregisterPlugin(plugin);
    delete plugin;
  }
  meta_.reset();
  // Then the loaded plug-ins themselves, newest first (the core's is static and stays).
  for (auto module = modules_.rbegin(); module != modules_.rend(); ++module) (*module)->PlugIn()->Unload();
}

bool LMServer::LoadModule(const std::string& path, std::string& error)
{
  std::unique_ptr<LMModule> module = LMModule::Open(path, error);
  if (!module) return false;
  RKPlugIn* plugIn = module->PlugIn();
  const std::string name = Quote(plugIn->GetName());
  for (const RKPlugIn::PlugInIdEx& needed : plugIn->GetDependentV()) {
    bool provided = false;
    for (RKPlugIn* other : plugIns_) provided = provided || other->GetID() == needed.guid_;
    if (!provided) {
      error = "module " + path + ": plug-in " + name + " needs " + Quote(needed.name_) +
              ", which this server does not provide";
      module->Close();
      return false;
    }
  }
  const RKErrorID result = plugIn->Init(RKApplicationWithPlugIns(RKString(u"lumaris")));
  if (result != RKErrorID::SUCCESS) {
    error = "module " + path + ": plug-in " + name + " failed to initialise (error " +
            std::to_string(result.value) + ")";
    // The plug-in may have registered on the meta model already: the module stays mapped.
    return false;
  }
  plugIns_.push_back(plugIn);
  modules_.push_back(std::move(module));
  // The core loads the schema of the new meta plug-ins once, after Init.
  meta_->LoadPlugins();
  return true;
}

int Main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
  LMOptions options;
  std::string error;
  if (!ParseOptions(args, options, error)) {
    err << "lumaris: " << error << '\n';
    return 2;
  }
  LMServer server;
  if (!server.LoadModule(options.modulePath, error)) {
    err << "lumaris: " << error << '\n';
    return 1;
  }
  const LMModule& module = *server.Modules().back();
  if (options.dumpSchema) {
    auto slots = reinterpret_cast<LMGetSchemaSlotsFn>(module.FindSymbol(kSchemaSlotsEntry));
    DumpSchema(server.Meta(), slots ? slots() : nullptr, out);
    out.flush();
    return out ? 0 : 1;
  }
  out << "lumaris: loaded plug-in " << Quote(module.PlugIn()->GetName()) << " from " << module.Path() << '\n';
  return 0;
}

}  // namespace lumaris
