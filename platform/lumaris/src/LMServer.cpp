#include "lumaris/LMServer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <vector>

#include "lodestore/DBCore.h"
#include "lodestore/LodestorePlugIn.h"
#include "lodestore/MTMeta.h"
#include "lodestore/Persist.h"
#include "lodestore/Runs.h"
#include "lodestore/Services.h"
#include "lumaris/LMConsole.h"
#include "lumaris/LMModule.h"
#include "lumaris/LMSchemaDump.h"
#include "lumaris/LMSchemaSlots.h"
#include "lumaris/LMTerminal.h"
#include "tarvandcore/RKError.h"
#include "tarvandcore/RKPlugIn.h"

#include "LMUnfinishedMark.h"

namespace lumaris {

namespace {

constexpr const char* kModuleFileName = "Velmora-2.0-mt.lmx";

std::string Quote(const RKString& text)
{
  std::string quoted = "\"";
  quoted += text.AsUTF8();
  quoted += '"';
  return quoted;
}

}  // namespace

namespace {

// The flags that carry a setting of the configuration record.
const struct {
  const char* flag;
  const char* key;
  const char* expected;  // what an invalid value should have been
} kSettingFlags[] = {
    {"--module", LSServerConfig::kModulePath, "a path"},
    {"--db", LSServerConfig::kDatabaseFile, "a file path"},
    {"--debug-dir", LSServerConfig::kDebugDirectory, "a directory"},
    {"--precision", LSServerConfig::kPrecision, "a number above 0 and at most 1, such as 1e-6"},
};

// Texts of the database core's own error numbers (parameters as %1..%9); numbers without a text
// render as "Message <n>" and their parameters.
const struct {
  std::int32_t number;
  const char16_t* text;
} kCoreMessages[] = {
    {LS_ERR_REQUIRED, u"A value is required"},
    {LS_ERR_MAXLEN, u"The text is longer than its maximum length"},
    {LS_ERR_DUPLICATE, u"Another object already holds the key %2"},
    {LS_ERR_READONLY, u"The transaction cannot write (%1)"},
    {LS_ERR_ABSTRACT, u"An abstract class has no objects of its own"},
    {LS_ERR_PASS_LIMIT, u"The rules did not settle within 1000 passes"},
    {LS_ERR_EXCEPTION, u"A rule failed with an exception"},
    {LS_ERR_NO_SETTER, u"The computed member cannot be set"},
    {LS_ERR_BAD_VALUE, u"The value is of the wrong kind"},
    {LS_ERR_NO_ID, u"No object identifier is left: the database cannot add objects"},
    {LS_ERR_DELETED_LINK, u"A link names a deleted object"},
    {LS_ERR_NOT_FINITE, u"The number is not a finite value"},
    {LS_ERR_LINK_CLASS, u"The link cannot name an object of this class"},
    {LS_ERR_HELD, u"The object is held by %1 until it commits or rolls back"},
    {LS_ERR_OPEN_CHILD, u"A rule left %1 open during the commit: the commit cannot take effect"},
    {LS_ERR_RELATION_ENTRY, u"A relation's entries are made and removed only by link and unlink through its "
                            u"indexes (%1)"},
    // Signal records.
    {LS_ERR_2111, u"The signal record names an unknown user"},
    {LS_ERR_2112, u"The signal record names an unknown signal type"},
    {LS_ERR_2121, u"Signal records exist only in the main version"},
    // Service operations.
    {LS_ERR_API, u"The request to the database core failed"},
    {LS_ERR_API_1022, u"The operation could not be carried out with the values given"},
    {LS_ERR_NO_RIGHT, u"User %1 may not start the operation \"%2\""},
    // The module's type checks.
    {20852, u"A quantity must not be negative"},
    {20853, u"A percentage must not be negative"},
    {20854, u"A price must not be negative"},
    {20855, u"A duration must not be negative"},
    {20856, u"A code must not contain \"*\" or \"?\""},
    {20857, u"A weight must not be negative"},
    {20858, u"A priority must lie from 1 to 9"},
    // The system parameters.
    {20205, u"The default %1 of parameter %2 lies above its maximum %3"},
    {20206, u"The default %1 of parameter %2 lies below its minimum %3"},
    {20207, u"The value %1 of parameter %2 lies above its maximum %3"},
    {20208, u"The value %1 of parameter %2 lies below its minimum %3"},
    {20209, u"There is no parameter %2"},
    {20210, u"The %3 of parameter %1 %2 comes from its declaration and cannot be changed"},
    {20211, u"Parameter %1 %2 cannot be added to the group %3: every load removes the parameters of that "
            u"group that the module does not declare (add it to PG_NetChange or PG_ForecastConsumption)"},
    {20212, u"The stored value %1 of parameter %2 %3 lies above its maximum %5: it was reset to the default \"%4\""},
    {20213, u"The stored value %1 of parameter %2 %3 lies below its minimum %5: it was reset to the default \"%4\""},
    {20215, u"The stored value \"%1\" of parameter %2 %3 is no value of its type %5: it was reset to the default "
            u"\"%4\""},
    {20216, u"Parameter %1 %2 of the group %3 is no longer declared: it was removed, and the overrides that "
            u"named it (%4) with it"},
    {20217, u"Parameter %1 %2 is declared by the module and cannot be deleted (value=\"\" gives its default back)"},
    {20227, u"The text \"%1\" is no value of the type of parameter %2"},
    {20220, u"The overrides of parameter %1 %2 are of class %4: a %3 would never be read (add a %4 in its place)"},
    {20221, u"An override of parameter %2 cannot hold %1: its member type %3 takes %4"},
    // Sites and orders.
    {20202, u"Site group %1 is its own ancestor: its chain of parents loops"},
    {20228, u"Order number %1 of this site is held twice, or a released order would have needed it"},
    {20910, u"The planned order has no supplying step"},
    {20911, u"The supply order has no supplying transaction"},
    {20918, u"The supply order has no code"},
    {20929, u"The planned order has no due start date: one of its steps could not be dated"},
    {20930, u"An order that is not released cannot have a quantity in process or supplied"},
    {20931, u"A phantom sub-order goes with the demand it supplies; it cannot be deleted on its own"},
    {20933, u"The phantom sub-order was put back in line with the demand it supplies"},
    {20934, u"An order of a warehouse item family cannot be confirmed"},
    // Items and warehouse items.
    {20001, u"The SKU item still has warehouse SKU items: it cannot be deleted"},
    {20003, u"The item family still has warehouse item families: it cannot be deleted"},
    {20022, u"The safety stock %1 exceeds the maximum level %2"},
    {20023, u"The minimum order quantity %1 exceeds the maximum order quantity %2"},
    {20026, u"The warehouse item's code differs from the code of its item %1"},
    {20033, u"The warehouse item family lies at another site than the warehouse SKU item"},
    {20047, u"The default warehouse holds no warehouse item of this code"},
    {20049, u"Only %2 of the %1 asked for could be moved"},
    {20054, u"The warehouse item belongs to two groups of the same kind"},
    {20058, u"A project warehouse SKU item cannot be copied from another project warehouse SKU item"},
    {20059, u"The sourcing profile's bucket period is of another bucket type than its warehouse item"},
    {20060, u"The storage resource's warehouse %1 is not the warehouse item's warehouse %2"},
    {20061, u"Order quantities based on the bucket type need an order grouping bucket type"},
    {20063, u"The distribution process %1 cannot supply this warehouse item"},
    {20064, u"Another warehouse item of this item defaults to a warehouse of the same site and cluster %1"},
    {20072, u"The order quantity increment %1 exceeds the maximum order quantity %2"},
    // Allocations.
    {20034, u"An allocation joins a supply and a demand of different warehouse items"},
    {20036, u"The allocation exceeds the quantity of its demand"},
    {20037, u"The demand is allocated beyond its quantity"},
    {20038, u"The allocation exceeds the quantity of its supply"},
    {20039, u"The supply is allocated beyond its quantity"},
    // Supply transactions and capacity use.
    {20005, u"A transaction to receive from a purchase order belongs to a purchase order"},
    {20006, u"A transaction to produce belongs to a manufacturing or distribution order"},
    {20007, u"A transaction to receive from a distribution order belongs to a distribution order"},
    {20040, u"An on-hand quantity belongs to no order"},
    {20041, u"Transaction type %1 is not a type of supply"},
    {20042, u"The supplying transaction's quantity differs from its supply order's"},
    {20043, u"The supplying transaction's due date differs from its supply order's"},
    {20044, u"The supplying transaction's planned date differs from its supply order's planned end date"},
    {20055, u"A substitution transaction belongs to a substitution order"},
    {20056, u"This inventory-plan transaction belongs to no order"},
    {20057, u"A transaction to increase or decrease belongs to a warehouse supply or demand order"},
    {20070, u"An order step keeps at least one output of its order's item"},
    {20627, u"The capacity use of %1 ends at %3, before it starts at %2"},
    {20628, u"The capacity use from %1 to %2 overlaps the one from %3 to %4 of %5"},
    // Calendars, periods and resources.
    {20601, u"The calendar %1 belongs to site %2, its resource to site %3"},
    {20602, u"The period of calendar %3 ends at %2, before it starts at %1"},
    {20605, u"The period from %1 to %2 overlaps the period from %3 to %4 of calendar %5"},
    {20606, u"The resource %1 feeds a warehouse and potential resources still use it: it was not deleted"},
    {20633, u"The resource's calendar changed: exception periods that reach none of its periods were deleted"},
    // Planning groups.
    {20016, u"The default sourcing process %1 is not one of the sourcing processes attached"},
    {20031, u"Sourcing processes are attached but none is the default"},
    // Bills of material.
    {20710, u"The warehouse item %1 lies at site %2, the manufacturing process %3 at site %4"},
    {20713, u"The BOM item has neither a quantity nor a constant quantity"},
    {20740, u"The BOM item's use-up chain loops"},
    {20741, u"The BOM item uses up an item of another sourcing process"},
    // Setup classes, values, transitions and their overrides.
    {20401, u"The resource's transition override from setup value %1 to setup value %2 has no duration"},
    {20402, u"The transition from setup value %1 to setup value %2 has no duration"},
    {20405, u"The setup class of start value %1 is not applied to the production resource %2"},
    {20407, u"Setup value %2 does not belong to the overridden setup class %1"},
    {20408, u"The transition override from setup value %1 to setup value %2 joins two class overrides"},
    {20409, u"The transition from setup value %1 to setup value %2 joins values of two setup classes"},
    // Production resources, resource groups, exception periods, unit exceptions and capacity.
    {20214, u"Resource group %1 is its own ancestor: its chain of parents loops"},
    {20609, u"The unit exception from %1 to %2 of resource %3 ends before it starts"},
    {20610, u"The unit exception from %1 to %2 overlaps the one from %3 to %4 of resource %5"},
    {20612, u"The exception period from %1 to %2 of resource %3 ends before it starts"},
    {20615, u"The exception period from %1 to %2 overlaps the one from %3 to %4 of resource %5"},
    {20631, u"Production resource %1 has no units"},
    {20635, u"The costing default unit %1 is the unit of none of the resource's capacity profiles"},
    {20636, u"The storage resource's default warehouse %1 differs from its own warehouse %2"},
    {20637, u"The transport resource leaves warehouse %1 for the same warehouse %2"},
    {20639, u"The minimum capacity lies above the maximum capacity"},
    // Order steps and operation steps.
    {20905, u"The step %1 of another order cannot precede this step"},
    {20906, u"The operation step has no operation"},
    {20907, u"The operation step's planned date lies before its planned start date"},
    {20908, u"The operation step's due date lies before its due start date"},
    {20915, u"The steps' predecessor links form a loop"},
    {20917, u"A step that supplies a phantom order cannot have a successor"},
    {20921, u"The step that supplies a phantom order has two outputs of the warehouse item %1"},
    {20922, u"A step of the order could not be dated: its dates leave the range of dates"},
    {20924, u"An operation step has at most one finite and one infinite resource assignment"},
    {20937, u"The step that makes the order's output cannot be deleted while the order remains"},
    // Demand transactions, demand orders and forecasts.
    {20008, u"A transaction to ship to a customer belongs to a customer order line"},
    {20009, u"A transaction to ship a forecast belongs to a forecast"},
    {20010, u"A transaction to consume belongs to a manufacturing or distribution order"},
    {20011, u"A transaction to ship to another warehouse belongs to a distribution order"},
    {20012, u"Transaction type %1 is not a type of demand"},
    {20045, u"A transaction to ship to another warehouse is demanded per order step"},
    {20803, u"The demand order has no demand transaction"},
    {20806, u"The forecast is consumed beyond its original quantity"},
    {20808, u"The transaction consumes forecasts beyond its own quantity"},
    // The kinds of planned orders and warehouse supply orders.
    {20912, u"The distribution order's origin stocks another item than the ordered warehouse item, or that has no item"},
    {20913, u"The distribution order has no origin warehouse item"},
    {20919, u"The manufacturing order needs a manufacturing process that is a source of its warehouse item"},
    {20923, u"The distribution order has no transfer time"},
    {20925, u"The substitution order has no substituted warehouse item"},
    {20926, u"A warehouse item cannot substitute for itself"},
    {20927, u"The substituted warehouse item belongs to another site"},
    {20928, u"A substitution order has no sourcing process"},
    {20932, u"A warehouse supply order has no sourcing process"},
    {20935, u"An order that substitutes for forecast consumption stays planned: its status was set back"},
    // Recommendations.
    {20062, u"The recommendation's status has left New: it cannot change again"},
    {20901, u"The supply order %1 has more than one open date change recommendation"},
    {20902, u"The supply order %1 has more than one open quantity change recommendation"},
    {20903, u"The supply order %1 has more than one open cancel recommendation"},
    {20904, u"The supply order %1 has an open cancel recommendation beside an open quantity change recommendation"},
    // Distribution and purchasing processes.
    {20729, u"A shipment step follows a reception or transportation step, or a transportation step a reception step"},
    {20730, u"The distribution process needs a shipment step and a reception step"},
    {20732, u"The purchasing process has no reception step"},
    {20736, u"The generic distribution process %1 already serves this lane"},
    {20737, u"The distribution process %1 of %2 already serves this lane"},
    {20742, u"The distribution process receives into the warehouse it supplies from"},
    // Operations and potential resources.
    {20618, u"The quantity %1 does not suit the duration of operation %2: a rated operation needs a positive one, a fixed one none"},
    {20619, u"A potential resource of operation %1 has no resource, while the operation has %2 potential resources"},
    {20620, u"The resource %1 is a potential resource of operation %2 twice"},
    {20621, u"The resources of operation %1 belong to different sites"},
    {20634, u"The resource's class does not suit the type of the operation's process step"},
    {20638, u"The potential resource is the default of another operation, %1"},
    {20712, u"The effectivity date %1 is not before the expiry date %3"},
    {20715, u"No potential resource of the operation has the resource %1"},
    {20727, u"The operation duration of a potential resource must be positive"},
    {20728, u"A specialized operation belongs to exactly one operation step"},
    // The user-defined fields.
    {20218, u"Class %1 cannot carry the user-defined field %2"},
    {20219, u"The value \"%1\" of a field of class %2 cannot be given to an object of class %3"},
    {20230, u"The user-defined field %1 is already declared on a class above or below this one"},
    // Sourcing processes and process steps.
    {20704, u"The supplying step is not one of the process's steps"},
    {20705, u"The process %1 works for site %2: its warehouse item %3 lies at site %4"},
    {20706, u"The successor %1 belongs to another sourcing process"},
    {20709, u"The process's steps form a loop through %1"},
    {20711, u"The process supplies the warehouse item %1 that its bills of material consume"},
    {20720, u"The supplying step cannot have successors"},
    {20721, u"Some steps of the process are linked to none of the others"},
    {20724, u"The process has no supplying step"},
    {20726, u"The step supplies the process %1 but belongs to the process %2"},
    {20731, u"A generic distribution process cannot have warehouse items or planning groups of its own"},
    {20733, u"The effectivity quantity %2 exceeds the expiry quantity %1"},
    {20734, u"The effectivity date lies after the expiry date"},
    {20738, u"Order quantities based on the bucket type need an order grouping bucket type"},
    {20739, u"Order quantities based on the maximum level are not supported for a sourcing process"},
    {20743, u"The change of the sourcing process could not reach its orders"},
    // The scheduler: triggers, events, groups, steps and links.
    {20501, u"The trigger's start date must lie before its end date"},
    {20502, u"A trigger that repeats on selected days needs at least one selected day"},
    {20503, u"A selected week day lies from 1 (Sunday) to 7 (Saturday)"},
    {20504, u"A selected month day lies from 1 to 31"},
    {20505, u"Only a trigger that repeats on selected week or month days takes selected days"},
    {20506, u"The step lies in a loop of linked steps"},
    {20507, u"The event group contains itself through the events of its steps"},
    {20508, u"The operation \"%1\" does not exist or cannot be run by an event"},
    {20509, u"The shell command ended with exit code %1"},
    {20510, u"The server's shutdown ended the shell command"},
    {20511, u"User %1 has no right to run \"%2\""},
    {20512, u"A step of the group ended with errors"},
    {20513, u"A step of the group ended with warnings"},
    {20514, u"The trigger's signal is being evaluated: the trigger cannot be deleted now"},
    {20515, u"The event is running or waiting: it cannot be deleted now"},
    {20516, u"The step is running or waiting: it cannot be deleted now"},
    {20518, u"The event cannot be stopped"},
    {20519, u"The event is running or waiting: it was not started again"},
    {20520, u"The event has neither errors nor warnings: there is nothing to resume"},
    {20521, u"The parameter of argument \"%1\" holds \"%2\", which is no value of the argument's type"},
    {20522, u"The step %1 cannot wait for the step %2 of another group: a step waits only for steps of its own group"},
    {20523, u"The signal record %1 is the trigger %2's: a signal record belongs to one trigger"},
    {20524, u"The trigger has a next date but no signal record: its signal would never run"},
    {20525, u"The step runs or waits in a run of its group: it cannot leave the group until the run ends"},
    // Bucket periods and bucket types.
    {21001, u"The bucket period is used by a capacity or a sourcing profile: it cannot be deleted"},
    {21002, u"The time of a calendar bucket type lies within one day (below 86400 seconds)"},
    {21003, u"The day of the calendar bucket type is outside the range of its period type"},
    {21004, u"The bucket period lies inside the used periods of its bucket type or starts before the last used one"},
    {21005, u"The last period of a bucket type never ends: it cannot be used"},
    {21006, u"The bucket type is used: it cannot be deleted"},
    {21007, u"The bucket period has no start date (%1)"},
};

constexpr const char* kUsage =
    "options: --config FILE, --module PATH, --db FILE, --debug-dir DIR, --precision P, --script FILE, "
    "--echo, --dump-schema, --help";

// An argument as an error line may show it: no value after '=' (it may be a password), at most 40
// characters.
std::string ShownArgument(const std::string& arg)
{
  std::string shown = arg.substr(0, arg.find('='));
  if (shown.size() > 40) shown = shown.substr(0, 40) + "...";
  if (arg.find('=') != std::string::npos) shown += "=...";
  return shown;
}

}  // namespace

const char* const kOptionsHelp =
    "usage: lumaris [options]\n"
    "  --db FILE         the database file: loaded, or created when it does not exist; then the\n"
    "                    console reads commands (without it: load the module, report it, exit)\n"
    "  --script FILE     read the console commands from FILE (stops at the first error)\n"
    "  --echo            repeat each command line after \"> \" before its output\n"
    "  --module PATH     the module to load (default: Velmora-2.0-mt.lmx beside the executable)\n"
    "  --config FILE     the configuration file (default: lumaris.conf in the working folder)\n"
    "  --debug-dir DIR   the scheduler's debug directory (default: the working folder)\n"
    "  --precision P     the quantity precision, above 0 and at most 1 (default 1e-6)\n"
    "  --dump-schema     print the schema the module registers and exit\n"
    "  --help            this text\n"
    "Passwords are read from the configuration file only.\n"
    "Exit codes: 0 done; 1 the module or the database cannot be used, or a command failed; 2 a bad\n"
    "command line or configuration.\n";

bool ParseOptions(const std::vector<std::string>& args, LMOptions& options, std::string& error)
{
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--dump-schema") {
      options.dumpSchema = true;
      continue;
    }
    if (arg == "--echo") {
      options.echo = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      continue;
    }
    // Passwords never travel on a command line, where every user of the machine can read them.
    if (arg.rfind("--", 0) == 0 && arg.find("password") != std::string::npos) {
      error = "option " + ShownArgument(arg.substr(0, arg.find('='))) + ": passwords are read from the configuration file only (" +
              LSServerConfig::kAdminPassword + ", " + LSServerConfig::kSchedulerPassword + ")";
      return false;
    }
    const char* key = nullptr;
    for (const auto& f : kSettingFlags)
      if (arg == f.flag) key = f.key;
    if (!key && arg != "--config" && arg != "--script") {
      error = "unknown option " + ShownArgument(arg) + " (" + kUsage + ")";
      return false;
    }
    if (i + 1 == args.size()) {
      error = "option " + arg + " needs a value";
      return false;
    }
    const std::string& value = args[++i];
    if (arg == "--config")
      options.configPath = value;
    else if (arg == "--script")
      options.scriptPath = value;
    else
      options.settings.emplace_back(key, value);
  }
  return true;
}

bool BuildConfig(const LMOptions& options, LSServerConfig& config, std::string& error, std::string* warning)
{
  config = LSServerConfig();
  std::string path = options.configPath;
  if (path.empty() && access(kDefaultConfigFile, F_OK) == 0) path = kDefaultConfigFile;
  // The file names the module that is loaded: a file others can change is not trusted.
  struct stat conf {};
  if (!path.empty() && stat(path.c_str(), &conf) == 0 && (conf.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    error = "the configuration file " + path + " can be changed by other users, and it names the module that is "
            "loaded: refused (chmod go-w " + path + ")";
    return false;
  }
  if (!path.empty() && stat(path.c_str(), &conf) == 0 && conf.st_uid != geteuid()) {
    error = "the configuration file " + path + " belongs to another user (uid " + std::to_string(conf.st_uid) +
            "), and it names the module that is loaded: refused";
    return false;
  }
  if (!path.empty() && !config.ReadFile(path, &error)) return false;
  // A file that sets a password should be readable by its owner only.
  const LSServerConfig defaults;
  struct stat file {};
  if (warning && !path.empty() && stat(path.c_str(), &file) == 0 && (file.st_mode & (S_IRWXG | S_IRWXO)) != 0 &&
      (config.adminInitialPassword != defaults.adminInitialPassword ||
       config.schedulerPassword != defaults.schedulerPassword))
    *warning = "the configuration file " + path + " sets a password and other users may read it (chmod 600 " +
               path + ")";
  for (const auto& [key, value] : options.settings) {
    std::string why;
    if (!config.Set(key, value, &why)) {
      // The flag, not the key, is what the user typed.
      for (const auto& f : kSettingFlags)
        if (key == f.key) error = "option " + std::string(f.flag) + ": invalid value (" + f.expected + " expected)";
      return false;
    }
  }
  struct stat info {};
  if (stat(config.debugDirectory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    error = "the debug directory " + config.debugDirectory + " is not a directory";
    return false;
  }
  if (config.modulePath.empty()) config.modulePath = DefaultModulePath();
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
  for (const auto& message : kCoreMessages) catalog_->Add(message.number, message.text);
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

namespace {

// The folder that holds `path`, and the file's name in it.
std::pair<std::string, std::string> FolderAndName(const std::string& path)
{
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// The suffix of the file a creation of the database at a path builds beside it, named after the
// creating process.
std::string BuildingSuffix(pid_t pid) { return ".new-" + std::to_string(pid); }

// An empty SQLite database that carries the mark, as the bytes of its file. False, with the reason in
// `why`, when SQLite cannot make it.
bool MarkedImage(std::string& image, std::string& why)
{
  sqlite3* conn = nullptr;
  int rc = sqlite3_open_v2(":memory:", &conn, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  const std::string mark = "PRAGMA application_id=" + std::to_string(static_cast<std::int32_t>(kUnfinishedMark));
  if (rc == SQLITE_OK) rc = sqlite3_exec(conn, mark.c_str(), nullptr, nullptr, nullptr);
  sqlite3_int64 size = 0;
  unsigned char* bytes = rc == SQLITE_OK ? sqlite3_serialize(conn, "main", &size, 0) : nullptr;
  if (bytes && size >= static_cast<sqlite3_int64>(kFileHeaderSize))
    image.assign(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
  if (image.empty())
    why = "cannot make the new file: " + std::string(rc == SQLITE_OK ? "no image" : sqlite3_errstr(rc));
  sqlite3_free(bytes);
  sqlite3_close(conn);
  return !image.empty();
}

// Writes all of `bytes` to `fd`.
bool WriteAll(int fd, std::string_view bytes)
{
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Puts at `path`, which must not exist, a new file of its owner only that holds an empty database
// with the mark from its first moment: the file is written unnamed, then linked to the path, so that
// a kill leaves at the path no file that does not show what it is. (Where the file system has no
// unnamed files, the file is created at the path and written at once.) False, with the reason in
// `why` (errno kept), when it cannot.
bool PlaceMarkedFile(const std::string& path, std::string& why)
{
  std::string image;
  if (!MarkedImage(image, why)) return false;
  int fd = ::open(FolderAndName(path).first.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  const bool unnamed = fd >= 0;
  if (!unnamed) fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int error = errno;
    why = error == EEXIST ? "'" + path + "' is there already" : "cannot create '" + path + "': " + std::strerror(error);
    errno = error;
    return false;
  }
  bool placed = WriteAll(fd, image) && ::fsync(fd) == 0;
  const int writeError = errno;
  if (placed && unnamed) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    placed = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
             (errno == ENOENT && ::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0);
    const int error = errno;
    if (!placed)
      why = error == EEXIST ? "'" + path + "' is there already"
                            : "cannot give the new file the name '" + path + "': " + std::strerror(error);
    errno = error;
  } else if (!placed) {
    why = "cannot write '" + path + "': " + std::strerror(writeError);
    errno = writeError;
  }
  const int error = errno;
  if (!placed && !unnamed) ::unlink(path.c_str());
  ::close(fd);
  errno = error;
  return placed;
}

// What a file named as a creation's new file turned out to be.
enum class Building {
  UNFINISHED,  // a creation of this server that stopped before its rename: removed
  BUSY,        // a creation under way holds it
  OTHER,       // anything else: left as it is
};

// Looks at the file `file` in the folder `dirFd`, read-only, and removes it (with its SQLite journal)
// when it is an unfinished creation: a regular file of this user (never through a link; nothing else
// is opened, so that a FIFO cannot block) that no creation holds locked, whose header carries the mark.
Building RemoveWhenUnfinished(int dirFd, const std::string& file)
{
  const auto plainOfThisUser = [dirFd](const std::string& name, struct stat& info) {
    return ::fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
           info.st_uid == ::geteuid();
  };
  struct stat named {};
  if (!plainOfThisUser(file, named)) return Building::OTHER;
  const int fd = ::openat(dirFd, file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Building::OTHER;
  Building what = Building::OTHER;
  struct stat opened {};
  unsigned char header[kFileHeaderSize] = {};
  if (::fstat(fd, &opened) == 0 && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino) {
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
      what = Building::BUSY;
    else if (::pread(fd, header, sizeof header, 0) == static_cast<ssize_t>(sizeof header) &&
             HeaderCarriesUnfinishedMark(header))
      what = Building::UNFINISHED;
  }
  if (what == Building::UNFINISHED) {
    // Held locked meanwhile; the journal first, so that a stop between the two leaves the marked file.
    const std::string journal = file + "-journal";
    struct stat info {};
    if (plainOfThisUser(journal, info)) ::unlinkat(dirFd, journal.c_str(), 0);
    if (::fstatat(dirFd, file.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && info.st_dev == opened.st_dev &&
        info.st_ino == opened.st_ino)
      ::unlinkat(dirFd, file.c_str(), 0);
  }
  ::close(fd);
  return what;
}

// Removes what creations of the database at `path` left when they stopped before their rename:
// "<path>.new-<pid>" (and its SQLite journal), which holds the user table with its password hashes,
// where process <pid> is gone (or is this one, which has not begun its creation: an earlier process
// had the same number), and only when the file itself shows that it is such a leftover (see
// RemoveWhenUnfinished). Anything else so named beside the database (a user's copy, a file of
// another user, a link, a folder) is left as it is, with one line in `out` naming it.
void RemoveStaleBuildingFiles(const std::string& path, std::ostream& out)
{
  const auto [folder, name] = FolderAndName(path);
  const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return;
  DIR* listing = ::fdopendir(dirFd);
  if (!listing) {
    ::close(dirFd);
    return;
  }
  const std::string prefix = name + ".new-";
  constexpr std::string_view kJournal = "-journal";
  std::map<pid_t, std::vector<std::string>> left;  // by process: the files named after it
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view file(entry->d_name);
    if (file.substr(0, prefix.size()) != prefix) continue;
    std::string_view number = file.substr(prefix.size());
    if (number.ends_with(kJournal)) number.remove_suffix(kJournal.size());
    if (number.empty() || number.size() > 9 || number.find_first_not_of("0123456789") != std::string_view::npos) continue;
    const auto pid = static_cast<pid_t>(std::stol(std::string(number)));
    if (pid <= 0 || std::to_string(pid) != number) continue;  // exactly as a creation names it
    left[pid].emplace_back(file);
  }
  const std::string shownFolder = path.substr(0, path.size() - name.size());
  for (const auto& [pid, files] : left) {
    if (pid != ::getpid() && !(::kill(pid, 0) != 0 && errno == ESRCH)) continue;
    const Building what = RemoveWhenUnfinished(dirFd, name + BuildingSuffix(pid));
    if (what != Building::OTHER) continue;
    for (const std::string& file : files)
      out << "lumaris: left " << shownFolder << file << " as it is: not an unfinished creation of this server\n";
  }
  ::closedir(listing);
}

// Writes the names in the folder of `path` to the disk (after a rename into it), so that a power
// loss keeps them. False, with the reason in `why`, when it cannot.
bool SyncFolder(const std::string& path, std::string& why)
{
  const int fd = ::open(FolderAndName(path).first.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool synced = fd >= 0 && ::fsync(fd) == 0;
  if (!synced) why = std::strerror(errno);
  if (fd >= 0) ::close(fd);
  return synced;
}

// Holds the database file for the session (`hold`), then loads it, or creates it. A new database is
// written whole to a file of its own beside the path, marked unfinished until it is whole, which then
// takes the path's name: a creation that stops half-way (a kill) leaves nothing at the path (and a
// marked file the next start removes), and one that fails leaves no file. An
// empty file at the path (left by a creation that stopped half-way) is taken as no database yet.
// Null, with one line in `error`, on failure.
std::unique_ptr<DBDatabase> OpenDatabase(MTMeta& meta, const std::string& path,
                                         std::unique_ptr<lodestore::FileHold>& hold, std::ostream& out,
                                         std::string& error)
{
  RemoveStaleBuildingFiles(path, out);
  std::unique_ptr<DBDatabase> db;
  const RKString name = RKString::FromUTF8(path);
  struct stat info {};
  const bool exists = lstat(path.c_str(), &info) == 0;
  const bool empty = exists && S_ISREG(info.st_mode) && info.st_size == 0;
  if (exists && !empty) {
    const lodestore::PersistResult held = lodestore::FileHold::Take(path, false, hold);
    if (!held.Ok()) {
      error = "cannot open the database " + path + ": " + held.message;
      return nullptr;
    }
    const lodestore::PersistResult result = lodestore::LoadDatabase(&meta, path, name, db);
    for (const std::string& warning : result.warnings) out << "warning: " << warning << '\n';
    if (!result.Ok() || !db) {
      error = "cannot load the database " + path + ": " + result.message;
      return nullptr;
    }
    // Taken on as the database, the file is no creation's leftover whatever its header says: the mark
    // goes before any work can be saved into it. (One this server cannot write keeps it; its first save
    // clears it if it can be written by then, see LMConsole::Save.)
    if (std::string why; ClearMarkOfDatabase(path, why) == MarkClearing::FAILED) {
      error = "cannot open the database " + path + ": it is marked as the unfinished new file of a creation, and "
              "the mark cannot be cleared: " + why;
      return nullptr;
    }
    // As loaded, rows set aside and a cleared mark included: a save refuses a file written since.
    hold->NoteState();
    if (::access(path.c_str(), W_OK) != 0)
      out << "warning: the database file " << path << " cannot be written (" << std::strerror(errno)
          << "): changes cannot be saved\n";
    // A save makes its journal beside the file itself (SQLite follows a link to it).
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (::access(FolderAndName(real ? real.get() : path).first.c_str(), W_OK) != 0)
      out << "warning: the folder of " << path << " cannot be written (" << std::strerror(errno)
          << "): a save cannot make its journal there, so changes cannot be saved\n";
    out << "lumaris: opened database " << path << '\n';
    return db;
  }
  if (const lodestore::PersistResult checked = lodestore::CheckDatabasePath(path); !checked.Ok()) {
    error = "cannot create the database " + path + ": " + checked.message;
    return nullptr;
  }
  std::unique_ptr<lodestore::FileHold> emptyHold;  // another server's creation is not taken over
  if (empty) {
    const lodestore::PersistResult held = lodestore::FileHold::Take(path, false, emptyHold);
    if (!held.Ok()) {
      error = "cannot create the database " + path + ": " + held.message;
      return nullptr;
    }
  }
  constexpr const char* kTooLarge = "the file would exceed the file-size limit of this process (ulimit -f)";
  const std::string building = path + BuildingSuffix(::getpid());
  if (std::string why; !PlaceMarkedFile(building, why)) {
    const bool tooLarge = errno == EFBIG;
    error = "cannot create the database " + path + ": " + (tooLarge ? std::string(kTooLarge) : why);
    return nullptr;
  }
  const lodestore::PersistResult held = lodestore::FileHold::Take(building, false, hold);
  if (!held.Ok()) {
    const auto [folder, file] = FolderAndName(building);
    if (const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dirFd >= 0) {
      RemoveWhenUnfinished(dirFd, file);  // what it placed, unless it is not that any more
      ::close(dirFd);
    }
    error = "cannot create the database " + path + ": " + held.message;
    return nullptr;
  }
  lodestore::TakeFileSizeLimitHit();
  db = lodestore::CreateDatabase(&meta, name);
  lodestore::PersistResult result =
      db ? lodestore::SaveDatabase(db.get(), building, hold.get()) : lodestore::PersistResult{};
  std::string unmarked;
  const bool finished = db && result.Ok() && ClearUnfinishedMark(building, unmarked);
  if (finished) hold->NoteState();  // the cleared mark is this server's own write
  // The whole file takes the name; never over a file that appeared at the path meanwhile (but over
  // the empty one held).
  const int renamed = !finished ? 0
                      : empty   ? ::rename(building.c_str(), path.c_str())
                                : ::renameat2(AT_FDCWD, building.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
  if (!finished || renamed != 0) {
    const int why = errno;
    const bool tooLarge = lodestore::TakeFileSizeLimitHit();
    // The file held is this creation's own, marked or not: it goes.
    if (hold->Names(building)) {
      ::unlink(building.c_str());
      ::unlink((building + "-journal").c_str());
    }
    hold->Abandon();
    error = "cannot create the database " + path + ": " +
            (!db              ? std::string("refused by the core")
             : tooLarge       ? std::string(kTooLarge)
             : !result.Ok()   ? result.message
             : !finished      ? "cannot finish the new file: " + unmarked
             : why == EEXIST  ? "'" + path + "' was created by another process meanwhile"
                              : "cannot give the new file its name: " + std::string(std::strerror(why)));
    return nullptr;
  }
  if (std::string why; !SyncFolder(path, why))
    out << "warning: the folder of " << path << " cannot be synced (" << why
        << "): a power loss may lose the new file's name\n";
  out << "lumaris: created database " << path << '\n';
  return db;
}

}  // namespace

int Main(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err)
{
  LMOptions options;
  LSServerConfig config;
  std::string error;
  std::string warning;
  if (!ParseOptions(args, options, error) || !BuildConfig(options, config, error, &warning)) {
    err << "lumaris: " << error << '\n';
    return 2;
  }
  if (options.help) {
    out << kOptionsHelp;
    return out ? 0 : 1;
  }
  if (!warning.empty()) err << "lumaris: warning: " << warning << '\n';
  if (std::string why; !config.SchedulerLogWritable(&why))
    err << "lumaris: warning: the scheduler cannot write its log " << config.SchedulerLogPath() << ": " << why << '\n';
  if (!options.scriptPath.empty() && config.databaseFile.empty()) {
    err << "lumaris: option --script needs a database (--db FILE)\n";
    return 2;
  }
  std::ifstream script;
  if (!options.scriptPath.empty()) {
    script.open(options.scriptPath);
    if (!script) {
      err << "lumaris: cannot read the script " << options.scriptPath << '\n';
      return 2;
    }
  }
  // A write past the file-size limit (ulimit -f) fails with EFBIG instead of ending the process: the
  // save reports it and the file keeps its previous image.
  std::signal(SIGXFSZ, SIG_IGN);
  LSServerConfig::Install(config);
  LMServer server;
  if (!server.LoadModule(config.modulePath, error)) {
    err << "lumaris: " << error << '\n';
    return 1;
  }
  const LMModule& module = *server.Modules().back();
  if (options.dumpSchema) {
    auto slots = reinterpret_cast<LMGetSchemaSlotsFn>(module.FindSymbol(kSchemaSlotsEntry));
    // The parameter lines come from the database named, else from a new one in memory.
    std::unique_ptr<DBDatabase> db;
    if (!config.databaseFile.empty()) {
      // The dump only reads the file: rows a server would set aside are left out and stay where they are.
      const lodestore::PersistResult loaded = lodestore::LoadDatabase(
          &server.Meta(), config.databaseFile, RKString::FromUTF8(config.databaseFile), db, lodestore::LoadWrites::NONE);
      if (!loaded.Ok() || !db) {
        err << "lumaris: cannot load the database " << config.databaseFile << ": " << loaded.message << '\n';
        return 1;
      }
    } else {
      db = lodestore::CreateDatabase(&server.Meta(), RKString(u"schema"));
    }
    DumpSchema(server.Meta(), slots ? slots() : nullptr, out, db.get());
    db.reset();
    out.flush();
    return out ? 0 : 1;
  }
  if (config.databaseFile.empty()) {
    out << "lumaris: loaded plug-in " << Quote(module.PlugIn()->GetName()) << " from " << module.Path() << '\n';
    return 0;
  }
  std::unique_ptr<lodestore::FileHold> hold;  // held until the process ends
  CatchStopSignals();
  std::unique_ptr<DBDatabase> db = OpenDatabase(server.Meta(), config.databaseFile, hold, out, error);
  if (!db) {
    out.flush();
    err << "lumaris: " << error << '\n';
    return 1;
  }
  bool failed = false;
  {
    const bool interactive = options.scriptPath.empty() && &in == &std::cin && isatty(STDIN_FILENO);
    if (interactive) out << "type help for the commands\n";
    LMConsole console(*db, config.databaseFile, out, &err);
    console.SetEcho(options.echo);
    console.SetFileHold(hold.get());
    console.SetStopCheck(StopSignal);
    // At a terminal Ctrl-C asks as quit does.
    if (interactive) {
      const LMInterruptCatch interrupts;
      console.SetInterruptCheck(LMInterruptCatch::Take);
      LMTerminalInput terminal(STDIN_FILENO);
      std::istream typed(&terminal);
      console.Run(typed, true);
    } else if (!options.scriptPath.empty()) {
      console.RunScript(script, options.scriptPath);
    } else {
      console.Run(in, false);
    }
    failed = console.HadErrors();
  }
  // Shutdown: no signal is evaluated, no event starts any more and those under way end; then the
  // database goes before the meta model and the modules (the server's destructor).
  db->StopSignalThread();
  LSRuns::BeginShutdown();
  LSRuns::WaitForRuns();
  db->flags |= DBDatabaseI::IN_SHUTDOWN;
  db.reset();
  out.flush();
  return failed ? 1 : 0;
}

}  // namespace lumaris
