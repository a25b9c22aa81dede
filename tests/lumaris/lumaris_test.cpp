// The server as it runs: the real lumaris with the real module, and small modules it must refuse.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "running_server.h"

namespace {

struct ServerRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

std::string ReadFile(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs lumaris with `args` (already quoted for the shell) in the working folder `dir` (default: the
// test's), with `input` as its standard input, and collects what it wrote.
ServerRun RunLumaris(const std::string& args, const std::string& dir = "", const std::string& input = "")
{
  const std::string base = ::testing::TempDir() + "lumaris_" +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                           std::to_string(getpid());
  std::ofstream(base + ".in", std::ios::binary | std::ios::trunc) << input;
  const std::string command = (dir.empty() ? std::string() : "cd '" + dir + "' && ") + "TZ=UTC '" + LUMARIS_PATH +
                              "' " + args + " <'" + base + ".in' >'" + base + ".out' 2>'" + base + ".err'";
  const int status = std::system(command.c_str());
  ServerRun run;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = ReadFile(base + ".out");
  run.err = ReadFile(base + ".err");
  for (const char* ext : {".in", ".out", ".err"}) std::filesystem::remove(base + ext);
  return run;
}

// The tests' folders, removed when the test program ends.
struct Folders {
  std::vector<std::string> made;
  ~Folders()
  {
    std::error_code ignored;
    for (const std::string& dir : made) std::filesystem::remove_all(dir, ignored);
  }
};
Folders g_folders;

// An empty folder of the test's own.
std::string TestFolder()
{
  const std::string dir = ::testing::TempDir() + "lumaris_dir_" +
                          ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                          std::to_string(getpid());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  g_folders.made.push_back(dir);
  return dir;
}

// `text` with each object identifier "#<number>" written "#" (the first identifiers depend on what the
// database is created with).
std::string WithoutIds(const std::string& text)
{
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] == '#')
      while (i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9') ++i;
  }
  return out;
}

void WriteFile(const std::string& path, const std::string& text)
{
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string Quoted(const std::string& path)
{
  return "'" + path + "'";
}

// Runs the SQL `statements` on the database file `file` in `dir`, as a user changes a file behind the
// server's back (python3's sqlite3). False when that cannot run.
bool ChangeFile(const std::string& dir, const std::string& file, const std::string& statements)
{
  WriteFile(dir + "/change.sql", statements);
  const std::string command = "cd '" + dir + "' && python3 -c \"import sqlite3; c=sqlite3.connect('" + file +
                              "'); c.executescript(open('change.sql').read()); c.commit()\"";
  return std::system(command.c_str()) == 0;
}

TEST(Lumaris, LoadsTheModuleBesideItAndNamesItsPlugIn)
{
  const ServerRun run = RunLumaris("");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, std::string("lumaris: loaded plug-in \"Velmora PlugIn\" from ") + VELMORA_MODULE_PATH + "\n");
}

TEST(Lumaris, LoadsTheModuleGiven)
{
  const ServerRun run = RunLumaris("--module " + Quoted(VELMORA_MODULE_PATH));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("\"Velmora PlugIn\""), std::string::npos) << run.out;
}

// A database file that cannot be created stops the server before the console starts.
TEST(Lumaris, RefusesADatabaseFileItCannotCreate)
{
  const ServerRun run = RunLumaris("--db /nonexistent/velmora.db", "", "add BOSite code=S1\n");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.rfind("lumaris: cannot create the database /nonexistent/velmora.db: ", 0), 0u) << run.err;
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
}

// Each refusal: one line on standard error naming the cause, nothing on standard output, exit 1.
TEST(Lumaris, RefusesModulesItCannotUse)
{
  const std::string writable = TestFolder() + "/writable.lmx";
  std::filesystem::copy_file(NOENTRY_MODULE_PATH, writable);
  std::filesystem::permissions(writable, std::filesystem::perms::group_write, std::filesystem::perm_options::add);
  const struct {
    std::string module;
    std::string expected;  // part of the error line
  } cases[] = {
      {"/nonexistent/Velmora-2.0-mt.lmx", "cannot load module /nonexistent/Velmora-2.0-mt.lmx: "},
      {NOENTRY_MODULE_PATH, std::string("module ") + NOENTRY_MODULE_PATH + " has no entry GetPlugInObject"},
      {BADDEP_MODULE_PATH, std::string("module ") + BADDEP_MODULE_PATH +
                               ": plug-in \"Test PlugIn\" needs \"Unknown_PUID\", which this server does not provide"},
      {INITFAILS_MODULE_PATH, std::string("module ") + INITFAILS_MODULE_PATH +
                                  ": plug-in \"Test PlugIn\" failed to initialise (error 1022)"},
      {writable, "module " + writable + " can be changed by other users (writable by its group or by others): "
                                    "refused (chmod go-w " + writable + ")"},
  };
  for (const auto& c : cases) {
    const ServerRun run = RunLumaris("--module " + Quoted(c.module));
    EXPECT_EQ(run.exitCode, 1) << c.module;
    EXPECT_EQ(run.out, "") << c.module;
    EXPECT_EQ(run.err.rfind("lumaris: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.expected), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
  }
}

// The type and enum lines of the dump are the schema's 64 domain types in slot order and the
// values of its 39 enumerations, exactly.
TEST(Lumaris, DumpsTheDomainTypesAndEnumerations)
{
  const ServerRun run = RunLumaris("--dump-schema");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  std::istringstream lines(run.out);
  std::string typesAndEnums;
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("type ", 0) == 0 || line.rfind("enum ", 0) == 0) typesAndEnums += line + "\n";
  EXPECT_EQ(typesAndEnums, ReadFile(GOLDEN_DIR "/schema_types_enums.txt"));
  // The type lines come first, then the enum lines.
  EXPECT_EQ(run.out.rfind(typesAndEnums, 0), 0u);
}

// A link whose relation admits several classes is shown with the class it is declared with.
TEST(Lumaris, DumpsTheDeclaredTargetOfLinksToSeveralClasses)
{
  const ServerRun run = RunLumaris("--dump-schema");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  for (const char* line : {
           "member BOParameterValueOverride boP kind=link type=BO offset=0 status=90",
           "member BOUDFValue boP kind=link type=BO offset=0 status=90",
           "member BOForecastConsumption baseDemandTransactionP kind=link type=BOBaseTransaction offset=0 status=90",
       })
    EXPECT_NE(run.out.find(std::string("\n") + line + "\n"), std::string::npos) << line;
}

// The sourcing and recommendation classes as the dump shows them: class rows, stored and computed
// members with their offsets and statuses, collection keys and index statuses. Recommendations
// declare no index of their own; the warehouse item indexes them.
TEST(Lumaris, DumpsTheSourcingAndRecommendationClasses)
{
  const ServerRun run = RunLumaris("--dump-schema");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const char* const expected[] = {
      "class 121 BOSourcingProcess parent=BO number=33 id=66676 status=1 length=104",
      "class 140 BODistributionProcess parent=BOSourcingProcess number=81 id=67056 status=0 length=12",
      "class 162 BOSpecializedBOMItem parent=BOBOMItem number=172 id=67496 status=0 length=1",
      "class 108 BORecommendation parent=BO number=117 id=66416 status=1 length=24",
      "class 197 BOPostponeRcm parent=BODateChangeRcm number=136 id=68196 status=32 length=1",
      "member BOSourcingProcess code kind=stored type=BOCode offset=4 status=74",
      "member BOSourcingProcess weight kind=stored type=BOWeight offset=96 status=0",
      "member BODistributionProcess transportResourceP kind=pointer type=BOTransportResource offset=0 status=52",
      "member BOPurchasingProcess safetyTime kind=computed type=BODuration offset=0 status=4",
      "member BOProcessStep multiplier kind=stored type=BODouble offset=8 status=0",
      "member BOOperation baseOnStandardOperation kind=computed type=bool offset=0 status=4",
      "member BOBOMItem quantityQualifier kind=stored type=BOBOMQuantityQualifier offset=32 status=2",  // completion clears no-update
      "member BORecommendation rcmQty kind=stored type=BOQuantity offset=8 status=0",
      "member BOQuantityChangeRcm initialQty kind=stored type=BOQuantity offset=0 status=8",
      "member BOSOChangeRcm modifyDuration kind=computed type=BODuration offset=0 status=4",
      "collection BOSourcingProcess primary keys=cls,code",
      "collection BOStandardBOMItem primary keys=warehouseItemP,code,processStepP",
      "collection BORecommendation primary keys=warehouseItemP,rcmDate,id",
      "collection BOSONewRcm By_SourcingProcess keys=sourcingProcessP,id",
      "index BOProcessStep processStepPredPV status=1",
      "index BOSourcingProcess SONewRcmPV status=0",
      "index BOOperation potentialResourcePV status=1",
      "index BOWarehouseItem recommendationPV status=1",
  };
  for (const char* line : expected)
    EXPECT_NE(run.out.find(std::string("\n") + line + "\n"), std::string::npos) << line;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("index ", 0) == 0) {
      EXPECT_EQ(line.find("Rcm "), std::string::npos) << line;
    }
}

// The dump's class, member, collection and index lines of the given classes, in dump order.
std::string ClassLines(const std::string& dump, const std::set<std::string>& classes)
{
  std::istringstream lines(dump);
  std::string dumped;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string kind, first, second;
    fields >> kind >> first >> second;
    const bool ofClass = kind == "class" && classes.count(second);
    const bool ofMember = (kind == "member" || kind == "collection" || kind == "index") && classes.count(first);
    if (ofClass || ofMember) dumped += line + "\n";
  }
  return dumped;
}

// Compares `dumped` with the golden file; UPDATE_GOLDEN=1 rewrites the file after a deliberate change.
void ExpectGolden(const std::string& dumped, const std::string& golden)
{
  if (std::getenv("UPDATE_GOLDEN")) {
    std::ofstream(golden) << dumped;
    GTEST_SKIP() << "rewrote " << golden;
  }
  EXPECT_EQ(dumped, ReadFile(golden));
}

// The orders, demand orders, order steps, resource assignments, capacity use and planning
// constraints, exactly.
TEST(Lumaris, DumpsTheOrderAndStepClasses)
{
  const ServerRun run = RunLumaris("--dump-schema");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  ExpectGolden(ClassLines(run.out, {"BOOrder", "BODemandOrder", "BOSupplyOrder", "BOWarehouseSupplyOrder",
                                    "BOPlannedSupplyOrder", "BODistributionOrder", "BOManufacturingOrder",
                                    "BOPurchaseOrder", "BOSubstitutionOrder", "BOCustomerOrder", "BOCustomerOrderLine",
                                    "BOForecast", "BOWarehouseDemandOrder", "BOSOStep", "BOBOMStep",
                                    "BOIntShippingStep", "BOReceivingStep", "BOOperationStep", "BOResourceAssignment",
                                    "BOCapacityUsed", "BOPlanningConstraint"}),
               GOLDEN_DIR "/schema_orders.txt");
}

// The transactions, allocations and forecast consumptions: class lines (numbers, ids, statuses,
// own record lengths), members, collections and indexes, exactly.
TEST(Lumaris, DumpsTheTransactionClasses)
{
  const ServerRun run = RunLumaris("--dump-schema");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  ExpectGolden(ClassLines(run.out, {"BOAllocation", "BOForecastConsumption", "BOBaseTransaction", "BOTransaction",
                                    "BOSupplyTransaction", "BODemandTransaction", "BOSOStepSupplyTransaction",
                                    "BOSOStepDemandTransaction", "BOSupplyOrderTransaction",
                                    "BODemandOrderTransaction", "BOHistoricalDemandTransaction"}),
               GOLDEN_DIR "/schema_transactions.txt");
}

// The relations and the many-to-many classes that completion creates on them, exactly.
TEST(Lumaris, DumpsTheRelationsAndThePairClasses)
{
  const ServerRun run = RunLumaris("--dump-schema");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::istringstream lines(run.out);
  std::string dumped;
  std::set<std::string> pairClasses;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("relation ", 0) == 0) dumped += line + "\n";
    if (line.rfind("class 0 ", 0) == 0) pairClasses.insert(line.substr(8, line.find(' ', 8) - 8));
  }
  dumped += ClassLines(run.out, pairClasses);
  ExpectGolden(dumped, GOLDEN_DIR "/schema_relations.txt");
}

// The lines of one kind ("parameter ", "relation " ...) of a dump, in dump order.
std::vector<std::string> LinesOf(const std::string& dump, const std::string& kind)
{
  std::vector<std::string> found;
  std::istringstream lines(dump);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(kind, 0) == 0) found.push_back(line);
  return found;
}

// With --db the parameter lines are those of that database, by number, between the relation and the
// operation lines; the file is only read.
TEST(Lumaris, DumpsTheParametersOfTheDatabaseGiven)
{
  const std::string dir = TestFolder();
  const ServerRun made =
      RunLumaris("--db p.db", dir,
                 "add BOParameter code=X_B number=9502 type=PT_Int defaultValue=\" 7\" minValue=1 maxValue=9 "
                 "group=PG_NetChange typeBaseNumber=30 helpMsgBaseNumber=15001\n"
                 "add BOParameter code=X_A number=9501 type=PT_BOString defaultValue=\"a \\\"b\\\"\" group=PG_NetChange\n"
                 "save\nquit\n");
  ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
  const std::string before = ReadFile(dir + "/p.db");
  const ServerRun run = RunLumaris("--dump-schema --db p.db", dir);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::vector<std::string> params = LinesOf(run.out, "parameter ");
  params.erase(std::remove_if(params.begin(), params.end(),
                              [](const std::string& line) { return line.rfind("parameter 95", 0) != 0; }),
               params.end());
  EXPECT_EQ(params, (std::vector<std::string>{
                        "parameter 9501 X_A type=PT_BOString default=\"a \\\"b\\\"\" min=\"\" max=\"\" group=6 "
                        "typebase=0 help=0",
                        "parameter 9502 X_B type=PT_Int default=\" 7\" min=\"1\" max=\"9\" group=6 typebase=30 "
                        "help=15001"}));
  const std::size_t firstParameter = run.out.find("\nparameter ");
  EXPECT_LT(run.out.rfind("\nrelation "), firstParameter);
  EXPECT_GT(run.out.find("\ntrap "), firstParameter);
  EXPECT_EQ(ReadFile(dir + "/p.db"), before);
  const ServerRun missing = RunLumaris("--dump-schema --db missing.db", dir);
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.err.rfind("lumaris: cannot load the database missing.db", 0), 0u) << missing.err;
}

// The dump only reads its file, also one whose repeated keys make a server set rows aside.
TEST(Lumaris, DumpsTheSchemaOfAFileWithoutChangingIt)
{
  const std::string dir = TestFolder();
  ASSERT_EQ(RunLumaris("--db v.db", dir, "add BOSite code=S1\nadd BOSite code=S2\nsave\n").exitCode, 0);
  if (!ChangeFile(dir, "v.db", "UPDATE BOSite SET code='S1'"))
    GTEST_SKIP() << "python3 with sqlite3 is needed to write the file";
  const std::string before = ReadFile(dir + "/v.db");
  const ServerRun run = RunLumaris("--dump-schema --db v.db", dir);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("\nparameter "), std::string::npos);
  EXPECT_TRUE(ReadFile(dir + "/v.db") == before);
  EXPECT_FALSE(std::filesystem::exists(dir + "/v.db-journal"));
  // A server that opens the file sets the row aside.
  const ServerRun opened = RunLumaris("--db v.db", dir, "show BOSite\n");
  EXPECT_NE(opened.out.find("the row is set aside in table 'BOSite$aside'"), std::string::npos) << opened.out;
  EXPECT_FALSE(ReadFile(dir + "/v.db") == before);
}

// A new database holds the 137 parameters of the table, which the module builds when a database is
// created.
TEST(Lumaris, DumpsTheParametersOfANewDatabase)
{
  const ServerRun run = RunLumaris("--dump-schema");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  if (LinesOf(run.out, "trap \"CreateDatabaseTrigger\"").empty())
    GTEST_SKIP() << "the module builds no parameters on creation";
  const std::vector<std::string> params = LinesOf(run.out, "parameter ");
  ASSERT_EQ(params.size(), 137u);
  EXPECT_EQ(params.front(), "parameter 4102 PE_DEFAULT_CONSISTENT_DISPATCHING type=PT_BODuration default=\"7200\" "
                            "min=\"0\" max=\"\" group=2 typebase=0 help=15079");
  EXPECT_EQ(params[55], "parameter 4330 SYS_FirmingTimeFence type=PT_BODuration default=\" 2419200\" min=\"0\" "
                         "max=\"\" group=4 typebase=0 help=15046");
  EXPECT_EQ(params.back(), "parameter 4811 REQ_INFO_TotalAppliedRcm type=PT_Int default=\"0\" min=\"\" max=\"\" "
                           "group=3 typebase=0 help=15101");
}

TEST(Lumaris, RefusesUnknownOptionsAndMissingValues)
{
  for (const std::string args : {"--frobnicate", "--module", "--db", "--config", "--script", "--debug-dir",
                                 "--precision"}) {
    const ServerRun run = RunLumaris(args);
    EXPECT_EQ(run.exitCode, 2) << args;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("lumaris: ", 0), 0u) << run.err;
  }
}

// A debug directory where the scheduler's log cannot be written is named at the start, with the
// reason; the server runs all the same.
TEST(Lumaris, WarnsAtTheStartWhenTheSchedulersLogCannotBeWritten)
{
  const std::string dir = TestFolder();
  std::filesystem::create_directories(dir + "/ok");
  std::filesystem::create_directories(dir + "/blocked/CRON.log");  // a folder where the log would go
  std::filesystem::create_directories(dir + "/fifo");
  ASSERT_EQ(mkfifo((dir + "/fifo/CRON.log").c_str(), 0600), 0);
  // A link at the log's place, to a file anyone may write or to nothing: the appends would not follow it.
  std::filesystem::create_directories(dir + "/link");
  std::filesystem::create_directories(dir + "/dangling");
  { std::ofstream(dir + "/target.log"); }
  std::filesystem::create_symlink(dir + "/target.log", dir + "/link/CRON.log");
  std::filesystem::create_symlink(dir + "/nothing.log", dir + "/dangling/CRON.log");
  const ServerRun fine = RunLumaris("--module " + Quoted(VELMORA_MODULE_PATH) + " --debug-dir " + Quoted(dir + "/ok/"));
  EXPECT_EQ(fine.exitCode, 0);
  EXPECT_EQ(fine.err, "");
  const struct {
    const char* folder;
    const char* reason;
  } cases[] = {{"/blocked", "Is a directory"},
               {"/fifo", "it is not a regular file"},
               {"/link", "it is a symbolic link, which is not followed"},
               {"/dangling", "it is a symbolic link, which is not followed"}};
  for (const auto& c : cases) {
    const ServerRun run = RunLumaris("--module " + Quoted(VELMORA_MODULE_PATH) + " --debug-dir " + Quoted(dir + c.folder));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "lumaris: warning: the scheduler cannot write its log " + dir + c.folder + "/CRON.log: " +
                           c.reason + "\n");
    EXPECT_NE(run.out.find("loaded plug-in"), std::string::npos) << run.out;
  }
}

// A FIFO at the log's place (anyone who may write the debug directory can make one) never holds up an
// event run: the run writes no block and ends, and shutdown and SIGTERM end the server.
TEST(Lumaris, AFifoAtTheLogHoldsUpNeitherARunNorTheEnd)
{
  for (const bool bySignal : {false, true}) {
    SCOPED_TRACE(bySignal ? "SIGTERM" : "shutdown");
    const std::string dir = TestFolder();
    ASSERT_EQ(mkfifo((dir + "/CRON.log").c_str(), 0600), 0);
    RunningServer server(dir, {"--db", "v.db"});
    server.Send("add BOShellEvent code=S1 commandString=true\nset BOShellEvent S1 realTimeStart=true\n");
    ASSERT_TRUE(server.WaitFor("switched BOShellEvent S1")) << server.Seen();
    if (bySignal)
      ASSERT_EQ(kill(server.Pid(), SIGTERM), 0);
    else
      server.Send("shutdown\n");
    EXPECT_EQ(server.Wait(), 0) << server.Seen();
    EXPECT_NE(server.Seen().find("CRON: the log file ./CRON.log cannot be written: it is not a regular file\n"),
              std::string::npos)
        << server.Seen();
    EXPECT_NE(server.Seen().find("saved v.db\n"), std::string::npos) << server.Seen();
  }
}

// The settings: the configuration file named by --config, else lumaris.conf in the working folder
// when it is there; the flags override the file.
TEST(Lumaris, ReadsTheConfigurationFileAndLetsFlagsOverrideIt)
{
  const std::string dir = TestFolder();
  WriteFile(dir + "/lumaris.conf", "# settings\ndatabase_file = from_conf.db\nprecision = 1e-9\n");
  WriteFile(dir + "/other.conf", "database_file = from_other.db\n");
  const std::string input =
      "add BOSite code=S1\nadd BOOperationCost siteP=S1 startDate=2026/01/01 dailyCost=0.0000001\n"
      "show BOOperationCost S1/2026/01/01\nsave\n";
  const struct {
    std::string args;
    std::string file;   // the database file created
    std::string cost;   // dailyCost as shown: 1e-7 is below the default precision 1e-6
  } cases[] = {
      {"", "from_conf.db", "1e-07"},
      {"--db flag.db", "flag.db", "1e-07"},
      {"--precision 1e-6", "from_conf.db", "0"},
      {"--config other.conf", "from_other.db", "0"},
      {"--config other.conf --db flag2.db --precision 0.5e-8", "flag2.db", "1e-07"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(dir + "/" + c.file);
    const ServerRun run = RunLumaris(c.args, dir, input);
    EXPECT_EQ(run.err, "") << c.args;
    EXPECT_EQ(run.out.rfind("lumaris: created database " + c.file + "\n", 0), 0u) << c.args << "\n" << run.out;
    EXPECT_NE(run.out.find("  dailyCost=" + c.cost + "\n"), std::string::npos) << c.args << "\n" << run.out;
    EXPECT_TRUE(std::filesystem::exists(dir + "/" + c.file)) << c.args;
  }
}

// Bad settings stop the server with one line that names the setting but never its value (a
// password must not reach a console or a log).
TEST(Lumaris, RefusesBadSettingsWithoutShowingTheirValues)
{
  const std::string dir = TestFolder();
  WriteFile(dir + "/bad.conf", "admin_initial_password = Secret-1\nscheduler_password = Secret-2\nprecision = 7\n");
  WriteFile(dir + "/unknown.conf", "admin_initial_password = Secret-1\nadmin_password = Secret-3\n");
  const struct {
    std::string args;
    std::string expected;  // part of the error line
  } cases[] = {
      {"--config bad.conf --db x.db", "line 3: invalid value for setting 'precision'"},
      {"--config unknown.conf --db x.db", "line 2: unknown setting 'admin_password'"},
      {"--config missing.conf --db x.db", "cannot read the configuration file 'missing.conf'"},
      {"--db x.db --admin-password Secret-4", "passwords are read from the configuration file only"},
      {"--db x.db --scheduler-password=Secret-5", "option --scheduler-password: passwords are read from"},
      {"--db x.db --precision 0", "option --precision: invalid value"},
      {"--db x.db --debug-dir ''", "option --debug-dir: invalid value"},
      {"--db x.db --debug-dir missing-folder", "the debug directory missing-folder is not a directory"},
      {"--script missing.txt", "option --script needs a database (--db FILE)"},
      {"--db x.db --script missing.txt", "cannot read the script missing.txt"},
  };
  for (const auto& c : cases) {
    const ServerRun run = RunLumaris(c.args, dir);
    EXPECT_EQ(run.exitCode, 2) << c.args;
    EXPECT_EQ(run.out, "") << c.args;
    EXPECT_EQ(run.err.rfind("lumaris: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.expected), std::string::npos) << c.args << ": " << run.err;
    EXPECT_EQ(run.err.find("Secret"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir + "/x.db")) << c.args;
  }
}

// A configuration file that sets a password and that other users can read draws a warning (never
// the password); the server still starts.
TEST(Lumaris, WarnsWhenOthersCanReadAConfigurationFileWithAPassword)
{
  const std::string dir = TestFolder();
  const struct {
    std::string text;
    std::filesystem::perms perms;
    bool warns;
  } cases[] = {
      {"scheduler_password = Secret-6\n", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                               std::filesystem::perms::group_read, true},
      {"admin_initial_password = Secret-7\n", std::filesystem::perms::owner_read | std::filesystem::perms::others_read,
       true},
      {"admin_initial_password = Secret-7\n", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
       false},
      {"precision = 1e-6\n", std::filesystem::perms::owner_read | std::filesystem::perms::others_read, false},
  };
  for (const auto& c : cases) {
    WriteFile(dir + "/secret.conf", c.text);
    std::filesystem::permissions(dir + "/secret.conf", c.perms);
    const ServerRun run = RunLumaris("--config secret.conf", dir);
    EXPECT_EQ(run.exitCode, 0) << c.text << run.err;
    EXPECT_EQ(run.err, c.warns ? "lumaris: warning: the configuration file secret.conf sets a password and other "
                                 "users may read it (chmod 600 secret.conf)\n"
                               : "")
        << c.text;
    EXPECT_EQ(run.out.find("Secret"), std::string::npos);
    std::filesystem::permissions(dir + "/secret.conf", std::filesystem::perms::owner_all);
  }
}

// The console reads a script file as it reads standard input; the debug directory given is used.
TEST(Lumaris, RunsAScriptFile)
{
  const std::string dir = TestFolder();
  std::filesystem::create_directories(dir + "/debug");
  WriteFile(dir + "/script.txt", "add BOSite code=S1\nsave\nshow BOSite\n");
  const ServerRun run = RunLumaris("--db v.db --debug-dir debug --script script.txt", dir, "add BOSite code=S2\n");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(WithoutIds(run.out),
            "lumaris: created database v.db\nadded BOSite S1 # (committed)\nsaved v.db\nBOSite S1 #\n1 object\n");
}

// A failed command makes the exit code 1; the session goes on.
TEST(Lumaris, ExitsWithOneAfterAFailedCommand)
{
  const std::string dir = TestFolder();
  const ServerRun run = RunLumaris("--db v.db", dir, "frobnicate\nadd BOSite code=S1\nsave\n");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(WithoutIds(run.out),
            "lumaris: created database v.db\nerror: unknown command \"frobnicate\" (type help for the commands)\n"
            "added BOSite S1 # (committed)\nsaved v.db\n");
}

// "#<id>" names an object (and a link target) by its identifier, which survives a restart.
TEST(Lumaris, FindsObjectsByIdentifierAfterARestart)
{
  const std::string dir = TestFolder();
  const ServerRun first = RunLumaris("--db v.db", dir, "add BOSite code=S1\nsave\n");
  ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
  const std::string added = "added BOSite S1 #";
  const std::size_t at = first.out.find(added);
  ASSERT_NE(at, std::string::npos) << first.out;
  const std::string id = first.out.substr(at + added.size(), first.out.find(' ', at + added.size()) - at - added.size());
  const ServerRun second = RunLumaris("--db v.db", dir,
                                      "show BOSite #" + id + "\nadd BOWarehouse siteP=#" + id +
                                          " code=W1\nshow BOWarehouse S1/W1\nshow BOWarehouse #" + id + "\n");
  EXPECT_EQ(second.exitCode, 1) << second.err;
  EXPECT_NE(second.out.find("BOSite S1 #" + id + "\n  code=S1\n"), std::string::npos) << second.out;
  EXPECT_NE(second.out.find("  siteP=S1\n"), std::string::npos) << second.out;
  // An identifier of an object of another class names nothing, and the error says what it is.
  EXPECT_NE(second.out.find("error: BOSite S1 #" + id + " is not a BOWarehouse\n"), std::string::npos) << second.out;
}

// What show prints is what set takes: each member line of a site and a warehouse (a code that starts
// with "#", a boolean, an enumeration, links) typed back is accepted and changes nothing. A member
// left at a number outside its enumeration (a new warehouse's time zone) says so instead of showing a
// bare number that set refuses.
TEST(Lumaris, TakesBackWhatShowPrints)
{
  const std::string dir = TestFolder();
  const std::string show = "show BOSite \\#S\nshow BOWarehouse \\#S/W\n";
  const ServerRun first = RunLumaris("--db v.db", dir,
                                     "add BOSite code=\\#S timeZone=TZ_Pacific\n"
                                     "add BOWarehouse siteP=\\#S code=W nettable=true\n" + show + "save\n");
  ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
  const std::string shown = first.out.substr(first.out.find("\nBOSite \\#S #") + 1);
  for (const char* line : {"  code=\\#S\n", "  timeZone=TZ_Pacific\n", "  nettable=true\n", "  siteP=\\#S\n",
                           "  timeZone=0 (not a value of BOTimeZone, which takes TZ_DateLine, TZ_Samoa, ... or a "
                           "number from 1 to 62)\n"})
    EXPECT_NE(shown.find(line), std::string::npos) << line << shown;
  std::string input;
  std::string object;
  std::istringstream lines(shown);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("BO", 0) == 0) object = "set " + line.substr(0, line.find(" #")) + " ";
    else if (line.rfind("  ", 0) == 0 && line.find(" (not a value of ") == std::string::npos)
      input += object + line.substr(2) + "\n";
  }
  const ServerRun again = RunLumaris("--db v.db", dir, input + show);
  EXPECT_EQ(again.exitCode, 0) << input << again.out << again.err;
  EXPECT_EQ(again.out.find("error"), std::string::npos) << input << again.out;
  EXPECT_EQ(again.out.substr(again.out.find("\nBOSite \\#S #") + 1), shown.substr(0, shown.find("saved"))) << input;
}

}  // namespace

// A second server on a file another one holds is refused at its start with one line naming the
// file; the first one keeps working and its save is the only one.
TEST(Lumaris, RefusesASecondServerOnTheSameFile)
{
  const std::string dir = TestFolder();
  ASSERT_EQ(RunLumaris("--db v.db", dir, "add BOSite code=S1\nsave\n").exitCode, 0);
  RunningServer first(dir, {"--db", "v.db"});
  ASSERT_TRUE(first.WaitFor("lumaris: opened database v.db\n")) << first.Seen();
  const ServerRun second = RunLumaris("--db v.db", dir, "add BOSite code=S3\nsave\n");
  EXPECT_EQ(second.exitCode, 1);
  EXPECT_EQ(second.out, "");
  EXPECT_EQ(second.err, "lumaris: cannot open the database v.db: 'v.db' is in use by another server\n");
  first.Send("add BOSite code=S2\nsave\n");
  first.CloseInput();
  EXPECT_EQ(first.Wait(), 0) << first.Seen();
  EXPECT_NE(first.Seen().find("saved v.db"), std::string::npos) << first.Seen();
  const ServerRun after = RunLumaris("--db v.db", dir, "show BOSite\n");
  EXPECT_EQ(WithoutIds(after.out), "lumaris: opened database v.db\nBOSite S1 #\nBOSite S2 #\n2 objects\n");
}

// A file moved away from its path while a server holds it: a save of that server refuses to write to
// whatever the path names now (a file another server created there, or nothing), and says so; no
// line says "saved".
TEST(Lumaris, RefusesToSaveWhenItsFileWasReplacedAtItsPath)
{
  const std::string dir = TestFolder();
  for (const bool another : {true, false}) {
    SCOPED_TRACE(another ? "another server's file at the path" : "nothing at the path");
    for (const char* name : {"/v.db", "/old.db"}) std::filesystem::remove(dir + name);
    ASSERT_EQ(RunLumaris("--db v.db", dir, "add BOSite code=S1\nsave\n").exitCode, 0);
    RunningServer first(dir, {"--db", "v.db"});
    ASSERT_TRUE(first.WaitFor("lumaris: opened database v.db\n")) << first.Seen();
    std::filesystem::rename(dir + "/v.db", dir + "/old.db");
    if (another) {
      const ServerRun second = RunLumaris("--db v.db", dir, "add BOSite code=S3\nsave\n");
      EXPECT_EQ(WithoutIds(second.out), "lumaris: created database v.db\nadded BOSite S3 # (committed)\nsaved v.db\n");
    }
    first.Send("add BOSite code=S2\nsave\n");
    first.CloseInput();
    EXPECT_EQ(first.Wait(), 1) << first.Seen();
    const std::string out = first.Seen();
    EXPECT_NE(out.find("cannot save v.db: 'v.db' is no longer the file this server opened (it was moved, removed or "
                       "replaced meanwhile): the changes are not saved, and the file now at the path is left as it "
                       "is; quit, and start the server again to work on that file\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("saved v.db"), std::string::npos) << out;
    if (another)
      EXPECT_EQ(WithoutIds(RunLumaris("--db v.db", dir, "show BOSite\n").out),
                "lumaris: opened database v.db\nBOSite S3 #\n1 object\n");
    else
      EXPECT_FALSE(std::filesystem::exists(dir + "/v.db"));
    EXPECT_EQ(WithoutIds(RunLumaris("--db old.db", dir, "show BOSite\n").out),
              "lumaris: opened database old.db\nBOSite S1 #\n1 object\n");
  }
}

// A copy written into the path of a file a server holds (`cp other.db v.db` keeps the inode): the
// server's own saves go on until then, and its next save refuses to write over the copy.
TEST(Lumaris, RefusesToSaveOverACopyWrittenIntoItsFile)
{
  const std::string dir = TestFolder();
  ASSERT_EQ(RunLumaris("--db other.db", dir, "add BOSite code=S3\nsave\nadd BOSite code=S4\nsave\n").exitCode, 0);
  RunningServer server(dir, {"--db", "v.db"});
  ASSERT_TRUE(server.WaitFor("lumaris: created database v.db\n")) << server.Seen();
  server.Send("add BOSite code=S1\nsave\n");
  ASSERT_TRUE(server.WaitFor("saved v.db\n")) << server.Seen();
  struct stat before {}, after {};
  ASSERT_EQ(stat((dir + "/v.db").c_str(), &before), 0);
  std::filesystem::copy_file(dir + "/other.db", dir + "/v.db", std::filesystem::copy_options::overwrite_existing);
  ASSERT_EQ(stat((dir + "/v.db").c_str(), &after), 0);
  ASSERT_EQ(after.st_ino, before.st_ino);
  server.Send("add BOSite code=S2\nsave\n");
  server.CloseInput();
  EXPECT_EQ(server.Wait(), 1) << server.Seen();
  EXPECT_NE(server.Seen().find("cannot save v.db: 'v.db' was written by another program since this server loaded or "
                               "saved it (its change counter, size or modification time differ): the changes are not "
                               "saved, and the file is left as it is; quit, and start the server again to work on that "
                               "file\n"),
            std::string::npos)
      << server.Seen();
  EXPECT_EQ(WithoutIds(RunLumaris("--db v.db", dir, "show BOSite\n").out),
            "lumaris: opened database v.db\nBOSite S3 #\nBOSite S4 #\n2 objects\n");
}

// A FIFO at the path of the database's journal (anyone who can write the folder can make one) is
// refused with one line, at the start and at a save, instead of holding the server for ever.
TEST(Lumaris, RefusesAFifoAtItsJournalsPath)
{
  const std::string dir = TestFolder();
  const std::string journal = dir + "/v.db-journal";
  const std::string refused = "unable to open database file ('" + journal + "' is not a regular file: it is not opened)";
  ASSERT_EQ(RunLumaris("--db v.db", dir, "add BOSite code=S1\nsave\n").exitCode, 0);
  ASSERT_EQ(mkfifo(journal.c_str(), 0600), 0);
  RunningServer refusing(dir, {"--db", "v.db"});
  EXPECT_EQ(refusing.Wait(), 1);
  EXPECT_EQ(refusing.Seen(), "lumaris: cannot load the database v.db: cannot read 'v.db' to load the database: " +
                                 refused + "\n");
  ASSERT_TRUE(std::filesystem::remove(journal));
  RunningServer server(dir, {"--db", "v.db"});
  ASSERT_TRUE(server.WaitFor("lumaris: opened database v.db\n")) << server.Seen();
  ASSERT_EQ(mkfifo(journal.c_str(), 0600), 0);
  server.Send("add BOSite code=S2\nsave\n");
  ASSERT_TRUE(server.WaitFor("error: cannot save v.db: 'v.db': cannot read the file: " + refused +
                             "; the file is left as it is\n"))
      << server.Seen();
  ASSERT_TRUE(std::filesystem::remove(journal));
  server.Send("save\n");
  ASSERT_TRUE(server.WaitFor("saved v.db\n")) << server.Seen();
}

// A script stops at its first error: nothing after it runs (the save included), the exit code is
// 1 and standard error names the file and the line.
TEST(Lumaris, StopsAScriptAtItsFirstError)
{
  const std::string dir = TestFolder();
  WriteFile(dir + "/script.txt", "add BOSite code=S1\n\n# a comment\nadd BOSite code=S*2\nadd BOSite code=S3\nsave\n");
  const ServerRun run = RunLumaris("--db v.db --script script.txt", dir);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(WithoutIds(run.out), "lumaris: created database v.db\nadded BOSite S1 # (committed)\n"
                                 "error: \"S*2\" is refused by the type BOCode of BOSite.code: A code must not contain "
                                 "\"*\" or \"?\" (error 20856)\n");
  EXPECT_EQ(run.err, "lumaris: script.txt:4: stopped at the first error; nothing after it ran\n"
                     "lumaris: unsaved changes were discarded (save before quit keeps them)\n");
  EXPECT_EQ(WithoutIds(RunLumaris("--db v.db", dir, "show BOSite\n").out), "lumaris: opened database v.db\n0 objects\n");
}

// At a terminal, quit (or Ctrl-D) with unsaved changes asks to be given again.
TEST(Lumaris, AsksForASecondQuitWithUnsavedChangesAtATerminal)
{
  const std::string dir = TestFolder();
  const struct {
    std::string first, second;  // what ends the session: typed once, then again once the server asked
    bool saves;
  } cases[] = {{"quit\n", "quit\n", false}, {"\x04", "\x04", false}, {"quit\n", "save\nquit\n", true}};
  for (const auto& c : cases) {
    std::filesystem::remove(dir + "/v.db");
    RunningServer server(dir, {"--db", "v.db"}, RunningServer::Input::terminal);
    ASSERT_TRUE(server.WaitFor("lumaris> ")) << server.Seen();
    server.Send("add BOSite code=S1\n");
    ASSERT_TRUE(server.WaitFor("lumaris> ")) << server.Seen();
    server.Send(c.first);
    ASSERT_TRUE(server.WaitFor("there are unsaved changes: save, or quit again to discard them")) << server.Seen();
    ASSERT_TRUE(server.WaitFor("lumaris> ")) << server.Seen();
    server.Send(c.second);
    EXPECT_EQ(server.Wait(), 0) << server.Seen();
    const std::string& out = server.Seen();
    EXPECT_EQ(out.find("unsaved changes were discarded") != std::string::npos, !c.saves) << out;
    if (c.saves) {
      EXPECT_NE(out.find("saved v.db"), std::string::npos) << out;
    }
    EXPECT_EQ(WithoutIds(RunLumaris("--db v.db", dir, "show BOSite\n").out),
              c.saves ? "lumaris: opened database v.db\nBOSite S1 #\n1 object\n" : "lumaris: opened database v.db\n0 objects\n");
  }
}

// The database path is taken literally, and what is not a plain file path is refused at the start
// with one line; a creation that fails leaves no file behind.
TEST(Lumaris, TakesDatabasePathsLiterally)
{
  const std::string dir = TestFolder();
  std::filesystem::create_directory(dir + "/folder");
  std::filesystem::create_symlink("nowhere.db", dir + "/dangling.db");
  const struct {
    std::string path;
    int exitCode;
    std::string err;  // start of the error line ("" = none)
  } cases[] = {
      {"file:uri.db", 0, ""},
      {"'file:x?mode=memory'", 0, ""},
      {"trailing/", 1, "lumaris: cannot create the database trailing/: 'trailing/' ends with '/'"},
      {"folder", 1, "lumaris: cannot open the database folder: 'folder' is a directory"},
      {"dangling.db", 1, "lumaris: cannot open the database dangling.db: 'dangling.db' is a link to nothing"},
  };
  for (const auto& c : cases) {
    const ServerRun run = RunLumaris("--db " + c.path, dir, "add BOSite code=S1\nsave\n");
    EXPECT_EQ(run.exitCode, c.exitCode) << c.path << run.err;
    EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << c.path << ": " << run.err;
  }
  EXPECT_EQ(std::filesystem::status(dir + "/file:uri.db").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_TRUE(std::filesystem::exists(dir + "/file:x?mode=memory"));
  for (const char* absent : {"/uri.db", "/trailing", "/nowhere.db", "/x"})
    EXPECT_FALSE(std::filesystem::exists(std::string(dir) + absent)) << absent;
}

// A key repeated within its owner (two warehouses of one site whose codes differ only in case, two
// warehouse items of one warehouse with one code) is treated as a repeated site code: the lower id
// keeps it, the other row is set aside with a warning.
TEST(Lumaris, SetsAsideAKeyRepeatedWithinItsOwner)
{
  const struct {
    const char* name;
    std::string change;
    std::string warning;
    std::string shown;
  } cases[] = {
      {"warehouses W1 and w1 of one site", "UPDATE BOWarehouse SET code='w1' WHERE code='W2'",
       "warning: table 'BOWarehouse', row 141: BOWarehouse S1/W1 already exists (#) in the unique index "
       "'warehousePV'; the row is set aside in table 'BOWarehouse$aside'\n",
       "show BOWarehouse\n"},
      {"warehouse items of one warehouse with one code", "UPDATE BOWarehouseSKUItem SET code='I1' WHERE code='I2'",
       "warning: table 'BOWarehouseSKUItem', row 144: BOWarehouseSKUItem S1/W1/I1 already exists (#) in the unique "
       "index 'warehouseItemPV'; the row is set aside in table 'BOWarehouseSKUItem$aside'\n",
       "show BOWarehouseSKUItem\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = TestFolder();
    ASSERT_EQ(RunLumaris("--db v.db", dir,
                         "add BOSite code=S1\nadd BOWarehouse siteP=S1 code=W1\nadd BOWarehouse siteP=S1 code=W2\n"
                         "add BOSKUItem code=I1\nadd BOWarehouseSKUItem warehouseP=S1/W1 code=I1\n"
                         "add BOWarehouseSKUItem warehouseP=S1/W1 code=I2\nsave\n")
                  .exitCode,
              0);
    if (!ChangeFile(dir, "v.db", c.change)) GTEST_SKIP() << "python3 with sqlite3 is needed to change the file";
    const ServerRun run = RunLumaris("--db v.db", dir, c.shown);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::string out = WithoutIds(run.out);
    EXPECT_EQ(out.substr(0, out.find("lumaris: opened")), c.warning);
    EXPECT_NE(out.find("\n1 object\n"), std::string::npos) << out;
  }
}

// Load warnings show once, each naming table, row and member; a damaged file is called damaged.
TEST(Lumaris, ShowsLoadWarningsOnceAndCallsADamagedFileDamaged)
{
  const std::string dir = TestFolder();
  ASSERT_EQ(RunLumaris("--db v.db", dir, "add BOSite code=S1\nadd BOSite code=S2\nsave\n").exitCode, 0);
  // Both sites get the same code behind the server's back.
  if (!ChangeFile(dir, "v.db", "UPDATE BOSite SET code='S1'"))
    GTEST_SKIP() << "python3 with sqlite3 is needed to damage the file";
  const ServerRun run = RunLumaris("--db v.db", dir, "show BOSite\n");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(WithoutIds(run.out),
            "warning: table 'BOSite', row 140: BOSite S1 already exists (#) in the unique index 'primaryPV'; the row is "
            "set aside in table 'BOSite$aside'\nlumaris: opened database v.db\nBOSite S1 #\n1 object\n");
  const ServerRun next = RunLumaris("--db v.db", dir, "");
  EXPECT_EQ(next.out, "warning: table 'BOSite$aside' holds 1 row set aside at an earlier load; kept in the file, not "
                      "loaded\nlumaris: opened database v.db\n");

  std::string bytes = ReadFile(dir + "/v.db");
  ASSERT_GT(bytes.size(), 8192u);
  bytes.replace(4096, 4096, std::string(4096, 'Z'));
  WriteFile(dir + "/v.db", bytes);
  const ServerRun damaged = RunLumaris("--db v.db", dir, "");
  EXPECT_EQ(damaged.exitCode, 1);
  EXPECT_EQ(damaged.err.rfind("lumaris: cannot load the database v.db: 'v.db' is damaged (", 0), 0u) << damaged.err;
}

// A link to a row set aside names the table that holds the row, at each load until it is repaired.
TEST(Lumaris, SaysWhereTheTargetOfALinkWasSetAside)
{
  const std::string dir = TestFolder();
  ASSERT_EQ(RunLumaris("--db v.db", dir, "add BOSite code=S1\nadd BOSite code=S2\nadd BOWarehouse siteP=S2 code=W1\nsave\n")
                .exitCode,
            0);
  if (!ChangeFile(dir, "v.db", "UPDATE BOSite SET code='S1'"))
    GTEST_SKIP() << "python3 with sqlite3 is needed to write the file";
  for (int load = 0; load < 2; ++load) {
    const ServerRun run = RunLumaris("--db v.db", dir, "");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::string out = WithoutIds(run.out);
    EXPECT_NE(out.find(", member 'siteP': links to #, whose row is set aside in table 'BOSite$aside'; the link is "
                       "cleared\n"),
              std::string::npos)
        << load << "\n" << out;
  }
}

// A file a later version of the module wrote is refused at the start, naming both versions, and left
// as it is.
TEST(Lumaris, RefusesAFileOfANewerSchemaVersion)
{
  const std::string dir = TestFolder();
  ASSERT_EQ(RunLumaris("--db v.db", dir, "add BOSite code=S1\nsave\n").exitCode, 0);
  if (!ChangeFile(dir, "v.db", "UPDATE \"lodestore$meta\" SET value='2_010' WHERE key='version'"))
    GTEST_SKIP() << "python3 with sqlite3 is needed to write the file";
  const std::string before = ReadFile(dir + "/v.db");
  const ServerRun run = RunLumaris("--db v.db", dir, "add BOSite code=S2\nsave\n");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "lumaris: cannot load the database v.db: 'v.db': the file holds schema version '2_010', newer "
                     "than this server's version '2_009'; a server of that version or later opens it\n");
  EXPECT_TRUE(ReadFile(dir + "/v.db") == before);
}

// A file whose parameters an earlier build let the console change (a wider maximum with a value only
// it admits, another type with a text value, a parameter of its own in a group that every start
// cleans, holding an override) opens: each value the declaration refuses is reset to its default
// and the removed parameter takes its override with it, each named in a warning line. The next
// start opens without a word.
TEST(Lumaris, OpensAFileWhoseParametersBreakTheirDeclarations)
{
  const std::string dir = TestFolder();
  ASSERT_EQ(RunLumaris("--db v.db", dir,
                       "add BOSite code=S1\nset BOSite S1 PVOGenerateRcm=false\n"
                       "add BOParameter code=NC_Mine number=9402 type=PT_Int defaultValue=1 group=PG_NetChange\n"
                       "set BOParameter 4341 value=120\nsave\n")
                .exitCode,
            0);
  const std::string sql =
      "cd '" + dir + "' && python3 -c \"import sqlite3; c=sqlite3.connect('v.db'); "
      "c.execute(\\\"UPDATE BOParameter SET maxValue='100000', value='5000' WHERE number=4341\\\"); "
      "c.execute(\\\"UPDATE BOParameter SET type=4, value='many' WHERE number=4107\\\"); "
      "c.execute(\\\"UPDATE BOParameter SET \\\\\\\"group\\\\\\\"=4 WHERE number=9402\\\"); "
      "c.execute(\\\"UPDATE BOParameterValueOverrideInt SET parameterP="
      "(SELECT id FROM BOParameter WHERE number=9402)\\\"); "
      "c.commit()\"";
  if (std::system(sql.c_str()) != 0) GTEST_SKIP() << "python3 with sqlite3 is needed to write the file";
  const ServerRun run = RunLumaris("--db v.db", dir,
                                   "show BOParameter 4341 value\nshow BOParameter 4341 maxValue\n"
                                   "show BOParameter 4107 type\nshow BOParameter 4107 value\nshow BOParameter\n"
                                   "show BOParameterValueOverrideInt\nshow BOSite S1 PVOGenerateRcmClsType\nsave\n");
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  const std::string out = WithoutIds(run.out);
  EXPECT_EQ(out.substr(0, out.find("BOParameter 4341 #")),
            "Velmora: warning 20215 on BOParameter 4107: The stored value \"many\" of parameter 4107 "
            "PE_DEFAULT_BACKWARD_SCOPE is no value of its type PT_Int: it was reset to the default \"10\"\n"
            "Velmora: warning 20212 on BOParameter 4341: The stored value 5000 of parameter 4341 SYS_LockTimeout "
            "lies above its maximum 3600: it was reset to the default \"60\"\n"
            "Velmora: warning 20216 on BOParameter 9402: Parameter 9402 NC_Mine of the group PG_System is no longer "
            "declared: it was removed, and the overrides that named it (1) with it\n"
            "lumaris: opened database v.db\n");
  for (const char* shown : {"  value=\"\"\n", "  maxValue=3600\n", "  type=PT_Int\n", "\n137 objects\n",
                            "\n0 objects\n", "  PVOGenerateRcmClsType=CT_BOParameter\n"})
    EXPECT_NE(out.find(shown), std::string::npos) << shown << "\n" << out;
  const ServerRun next = RunLumaris("--db v.db", dir, "");
  EXPECT_EQ(next.exitCode, 0) << next.err;
  EXPECT_EQ(next.out, "lumaris: opened database v.db\n");
}

// --help lists the options and the exit codes; an unknown option or a password flag never shows a
// value; a configuration file that others can change is refused.
TEST(Lumaris, HelpsAndKeepsSecretsOutOfItsLines)
{
  const std::string dir = TestFolder();
  const ServerRun help = RunLumaris("--help", dir);
  EXPECT_EQ(help.exitCode, 0);
  for (const char* option : {"--db FILE", "--script FILE", "--echo", "--config FILE", "--precision P", "Exit codes"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  const std::string longOption = "--" + std::string(300, 'x');
  const struct {
    std::string args;
    std::string err;
  } refusals[] = {
      {"--admin-pasword=Secret-1 --db x.db", "lumaris: unknown option --admin-pasword=... (options: "},
      {longOption + "=Secret-2", "lumaris: unknown option --" + std::string(38, 'x') + "...=... (options: "},
      {"--db x.db --precision 2", "lumaris: option --precision: invalid value (a number above 0 and at most 1"},
  };
  for (const auto& c : refusals) {
    const ServerRun run = RunLumaris(c.args, dir);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << run.err;
    EXPECT_EQ(run.err.find("Secret"), std::string::npos) << run.err;
  }
  WriteFile(dir + "/open.conf", "module_path = /tmp/evil.lmx\n");
  std::filesystem::permissions(dir + "/open.conf", std::filesystem::perms::others_write, std::filesystem::perm_options::add);
  const ServerRun open = RunLumaris("--config open.conf --db x.db", dir);
  EXPECT_EQ(open.exitCode, 2);
  EXPECT_EQ(open.err, "lumaris: the configuration file open.conf can be changed by other users, and it names the "
                      "module that is loaded: refused (chmod go-w open.conf)\n");
  EXPECT_FALSE(std::filesystem::exists(dir + "/x.db"));
  // Nor is one of another owner, however its mode reads.
  WriteFile(dir + "/theirs.conf", "module_path = /tmp/evil.lmx\n");
  const uid_t other = geteuid() == 65534 ? 65533 : 65534;
  if (chown((dir + "/theirs.conf").c_str(), other, static_cast<gid_t>(-1)) != 0)
    GTEST_SKIP() << "giving a file to another user needs root";
  const ServerRun theirs = RunLumaris("--config theirs.conf --db x.db", dir);
  EXPECT_EQ(theirs.exitCode, 2);
  EXPECT_EQ(theirs.err, "lumaris: the configuration file theirs.conf belongs to another user (uid " +
                            std::to_string(other) + "), and it names the module that is loaded: refused\n");
  EXPECT_FALSE(std::filesystem::exists(dir + "/x.db"));
}

// A save past the process's file-size limit is a write error: the server says so, goes on, and the
// file keeps its previous image.
TEST(Lumaris, RefusesASavePastTheFileSizeLimitAndKeepsThePreviousImage)
{
  const std::string dir = TestFolder();
  ASSERT_EQ(RunLumaris("--db v.db", dir, "add BOSite code=S1\nsave\n").exitCode, 0);
  const auto size = static_cast<rlim_t>(std::filesystem::file_size(dir + "/v.db"));
  std::string input;
  for (int i = 0; i < 2000; ++i) input += "add BOSite code=N" + std::to_string(i) + " description=" + std::string(200, 'x') + "\n";
  input += "save\nshow BOSite S1\n";
  WriteFile(dir + "/in.txt", input);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit limit{size + 4096, size + 4096};
    if (chdir(dir.c_str()) != 0 || setrlimit(RLIMIT_FSIZE, &limit) != 0 || !freopen("in.txt", "r", stdin) ||
        !freopen("out.txt", "w", stdout) || !freopen("err.txt", "w", stderr))
      _exit(99);
    execl(LUMARIS_PATH, LUMARIS_PATH, "--db", "v.db", static_cast<char*>(nullptr));
    _exit(98);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const std::string out = ReadFile(dir + "/out.txt");
  EXPECT_NE(out.find("error: cannot save v.db: the file would exceed the file-size limit of this process (ulimit -f); "
                     "the previous image is kept\nBOSite S1 #"),
            std::string::npos)
      << out;
  EXPECT_EQ(WithoutIds(RunLumaris("--db v.db", dir, "show BOSite\n").out),
            "lumaris: opened database v.db\nBOSite S1 #\n1 object\n");
}

// At a terminal Ctrl-C is a quit: with unsaved changes it asks first, as quit does; without, it ends.
TEST(Lumaris, TakesCtrlCAtATerminalAsAQuit)
{
  const std::string dir = TestFolder();
  const struct {
    std::vector<std::string> typed;  // each typed at the next prompt (Ctrl-C empties the terminal's input)
    bool asks;
    std::string shown;  // the sites in the file afterwards
  } cases[] = {
      {{"add BOSite code=S1\n", "\003", "\003"}, true, "0 objects\n"},
      {{"add BOSite code=S1\n", "\003", "save\nquit\n"}, true, "BOSite S1 #\n1 object\n"},
      {{"\003", "add BOSite code=S2\nsave\n"}, false, "0 objects\n"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(dir + "/v.db");
    RunningServer server(dir, {"--db", "v.db"}, RunningServer::Input::terminal);
    std::size_t typed = 0;
    for (const std::string& text : c.typed) {
      if (!server.WaitFor("lumaris> ")) break;  // the server ended
      server.Send(text);
      ++typed;
    }
    EXPECT_EQ(server.Wait(), 0) << server.Seen();
    const std::string& out = server.Seen();
    EXPECT_EQ(out.find("there are unsaved changes: save, or quit again to discard them") != std::string::npos, c.asks)
        << out;
    // Without unsaved changes the first Ctrl-C ends the server: what follows is never read.
    EXPECT_EQ(typed, c.asks ? c.typed.size() : 1u) << out;
    EXPECT_EQ(WithoutIds(RunLumaris("--db v.db", dir, "show BOSite\n").out), "lumaris: opened database v.db\n" + c.shown)
        << out;
  }
}

// The rows of an SQL query on the database file `file` in `dir`, one line each, its columns joined
// by '|' (python3's sqlite3).
std::string QueryFile(const std::string& dir, const std::string& file, const std::string& query)
{
  WriteFile(dir + "/query.sql", query);
  const std::string command = "cd '" + dir + "' && python3 -c \"import sqlite3; c=sqlite3.connect('" + file +
                              "'); print(''.join('|'.join(str(v) for v in r) + chr(10) for r in "
                              "c.execute(open('query.sql').read())), end='')\" >query.out";
  return std::system(command.c_str()) == 0 ? ReadFile(dir + "/query.out") : "(the query failed)";
}

// The one value a query on "v.db" in `dir` gives (QueryFile without the line's end); empty for none.
std::string QueryValue(const std::string& dir, const std::string& query)
{
  const std::string line = QueryFile(dir, "v.db", query);
  return line.empty() ? line : line.substr(0, line.size() - 1);
}

// A link to a row set aside stays in the file through the saves that leave it empty, so that it comes
// back once the user has repaired the row as the README says; a site the user gives the warehouse
// meanwhile is what stays.
TEST(Lumaris, KeepsALinkToARowSetAsideUntilTheRowIsRepaired)
{
  const struct {
    const char* name;
    std::vector<std::string> runs;  // the input of each run on the file with the row set aside; "#W" = the warehouse
    bool kept;                      // the link stays: each run's load names it
    const char* after;              // what "show BOWarehouse" says once the row is back
  } cases[] = {
      {"one save", {"save\n"}, true, "BOWarehouse S2/W1 #\n1 object\n"},
      {"saves of two runs", {"add BOSite code=S3\nsave\nsave\n", "save\n"}, true, "BOWarehouse S2/W1 #\n1 object\n"},
      {"the user's site", {"set BOWarehouse #W siteP=S1\nsave\n", "save\n"}, false, "BOWarehouse S1/W1 #\n1 object\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = TestFolder();
    ASSERT_EQ(RunLumaris("--db v.db", dir, "add BOSite code=S1\nadd BOSite code=S2\nadd BOWarehouse siteP=S2 code=W1\nsave\n")
                  .exitCode,
              0);
    if (!ChangeFile(dir, "v.db", "UPDATE BOSite SET code='S1'"))
      GTEST_SKIP() << "python3 with sqlite3 is needed to write the file";
    const std::string warehouse = QueryFile(dir, "v.db", "SELECT id FROM BOWarehouse");
    ASSERT_FALSE(warehouse.empty());
    // "#" and the id, the query's line without its end.
    std::string warehouseRef = "#";
    warehouseRef.append(warehouse, 0, warehouse.size() - 1);
    for (std::size_t i = 0; i < c.runs.size(); ++i) {
      std::string input = c.runs[i];
      for (std::size_t at; (at = input.find("#W")) != std::string::npos;) input.replace(at, 2, warehouseRef);
      const ServerRun run = RunLumaris("--db v.db", dir, input);
      EXPECT_EQ(run.exitCode, 0) << run.err;
      EXPECT_EQ(run.out.find(", member 'siteP': links to #") != std::string::npos, i == 0 || c.kept) << run.out;
      EXPECT_EQ(run.err, "");
    }
    ASSERT_TRUE(ChangeFile(dir, "v.db",
                           "UPDATE \"BOSite$aside\" SET code = 'S2';"
                           "INSERT INTO \"BOSite\" SELECT * FROM \"BOSite$aside\";"
                           "DELETE FROM \"BOSite$aside\";"));
    const ServerRun repaired = RunLumaris("--db v.db", dir, "show BOWarehouse\n");
    EXPECT_EQ(repaired.exitCode, 0) << repaired.err;
    EXPECT_EQ(WithoutIds(repaired.out), std::string("lumaris: opened database v.db\n") + c.after);
  }
}

// The many-to-many entries of a row set aside stay in the file with their pair object through the
// saves before the repair; the load after it restores the entries and the pair together, so that an
// unlink then takes both out.
TEST(Lumaris, KeepsTheRelationEntriesOfARowSetAsideUntilTheRowIsRepaired)
{
  const std::string dir = TestFolder();
  ASSERT_EQ(RunLumaris("--db v.db", dir,
                       "add BOShellEvent code=E1 commandString=true\nadd BOShellEvent code=E2 commandString=true\n"
                       "add BOEventTrigger code=T\nlink BOEventTrigger T eventPV E1\nlink BOEventTrigger T eventPV E2\n"
                       "save\n")
                .exitCode,
            0);
  if (!ChangeFile(dir, "v.db", "UPDATE BOShellEvent SET code='e2' WHERE code='E1'"))
    GTEST_SKIP() << "python3 with sqlite3 is needed to write the file";
  auto id = [&](const std::string& query) { return QueryValue(dir, query); };
  const std::string e2 = id("SELECT id FROM BOShellEvent WHERE code='E2'");
  const std::string trigger = id("SELECT id FROM BOEventTrigger");
  const std::string pair = id("SELECT id FROM BOEventTriggerEvent WHERE succP=" + e2 + " OR predP=" + e2);
  ASSERT_FALSE(e2.empty() || trigger.empty() || pair.empty());
  const std::string entries = "SELECT \"index\", owner, element FROM \"lodestore$relation\" WHERE owner=" + e2 +
                              " OR element=" + e2 + " ORDER BY 1";
  const std::string stored = QueryFile(dir, "v.db", entries);
  EXPECT_EQ(stored, "BOEvent.eventTriggerPV|" + e2 + "|" + trigger + "\nBOEventTrigger.eventPV|" + trigger + "|" + e2 + "\n");
  const std::string pairRow = "SELECT predP, succP FROM BOEventTriggerEvent WHERE id=" + pair;
  const std::string storedPair = QueryFile(dir, "v.db", pairRow);
  std::filesystem::copy_file(dir + "/v.db", dir + "/prepared.db");
  auto repair = [&] {
    return ChangeFile(dir, "v.db",
                      "UPDATE \"BOShellEvent$aside\" SET code = 'E3';"
                      "INSERT INTO \"BOShellEvent\" SELECT * FROM \"BOShellEvent$aside\";"
                      "DELETE FROM \"BOShellEvent$aside\";");
  };

  for (int i = 0; i < 2; ++i) {
    const ServerRun run = RunLumaris("--db v.db", dir, "show BOEventTriggerEvent\nsave\n");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    for (const std::string& w :
         {"warning: table 'BOEventTrigger', row " + trigger + ", index 'eventPV': an entry for #" + e2 +
              ", whose row is set aside in table 'BOShellEvent$aside'; the entry is left out, and kept in the file until "
              "the row is repaired\n",
          "warning: table 'BOShellEvent', row " + e2 + ", index 'eventTriggerPV': the row is set aside in table "
              "'BOShellEvent$aside'; its entry for #" + trigger + " is left out, and kept in the file until the row is "
              "repaired\n",
          ": links to #" + e2 + ", whose row is set aside in table 'BOShellEvent$aside'; the link is cleared\n"})
      EXPECT_NE(run.out.find(w), std::string::npos) << w << "\nin:\n" << run.out;
    EXPECT_EQ(run.out.find("relation entries"), std::string::npos) << run.out;
    EXPECT_EQ(QueryFile(dir, "v.db", entries), stored);
    EXPECT_EQ(QueryFile(dir, "v.db", pairRow), storedPair);
  }

  ASSERT_TRUE(repair());
  const ServerRun repaired =
      RunLumaris("--db v.db", dir, "show BOEventTriggerEvent\nunlink BOEventTrigger T eventPV E3\nshow BOEventTriggerEvent\nsave\n");
  EXPECT_EQ(repaired.exitCode, 0) << repaired.err;
  EXPECT_EQ(repaired.out.find("warning"), std::string::npos) << repaired.out;
  EXPECT_NE(WithoutIds(repaired.out)
                .find("lumaris: opened database v.db\nBOEventTriggerEvent #\nBOEventTriggerEvent #\n2 objects\n"
                      "unlinked BOEventTrigger T # eventPV BOShellEvent E3 # (committed)\nBOEventTriggerEvent #\n1 object\n"
                      "saved v.db\n"),
            std::string::npos)
      << repaired.out;
  EXPECT_EQ(QueryFile(dir, "v.db", entries), "");
  EXPECT_EQ(QueryFile(dir, "v.db", "SELECT count(*) FROM BOEventTriggerEvent WHERE id=" + pair), "0\n");

  // The trigger deleted before the repair: its pairs go with it, the one whose event is aside too.
  std::filesystem::copy_file(dir + "/prepared.db", dir + "/v.db", std::filesystem::copy_options::overwrite_existing);
  const ServerRun deleted = RunLumaris("--db v.db", dir, "delete BOEventTrigger T\nshow BOEventTriggerEvent\nsave\n");
  EXPECT_EQ(deleted.exitCode, 0) << deleted.err;
  EXPECT_NE(deleted.out.find("deleted BOEventTrigger T #" + trigger + " (committed)\n0 objects\nsaved v.db\n"),
            std::string::npos)
      << deleted.out;
  ASSERT_TRUE(repair());
  const ServerRun after = RunLumaris("--db v.db", dir, "show BOEventTriggerEvent\n");
  EXPECT_EQ(after.out.find("warning"), std::string::npos) << after.out;
  EXPECT_NE(after.out.find("lumaris: opened database v.db\n0 objects\n"), std::string::npos) << after.out;
  EXPECT_EQ(QueryFile(dir, "v.db", entries), "");
}

// A row set aside because another table's row holds its id keeps its links as one set aside for a key:
// an entry or a pair object's pointer naming the id is the row's (the other object is of a class they
// do not admit), left out in memory, written back by each save, and restored with the row's repair.
TEST(Lumaris, KeepsTheLinksOfARowSetAsideForAnIdAnotherTableHolds)
{
  const std::string dir = TestFolder();
  ASSERT_EQ(RunLumaris("--db v.db", dir,
                       "add BOShellEvent code=OTHER commandString=true\nadd BOShellEvent code=HELLO commandString=true\n"
                       "add BOEventTrigger code=T\nadd BOEventTrigger code=T2\nlink BOEventTrigger T eventPV OTHER\n"
                       "link BOEventTrigger T eventPV HELLO\nlink BOEventTrigger T2 eventPV HELLO\nsave\n")
                .exitCode,
            0);
  auto id = [&](const std::string& query) { return QueryValue(dir, query); };
  const std::string hello = id("SELECT id FROM BOShellEvent WHERE code='HELLO'");
  ASSERT_FALSE(hello.empty());
  const std::string entries = "SELECT \"index\", owner, element FROM \"lodestore$relation\" WHERE owner=" + hello +
                              " OR element=" + hello + " ORDER BY 1, 2, 3";
  const std::string pairs = "SELECT id, predP, succP FROM BOEventTriggerEvent ORDER BY id";
  const std::string stored = QueryFile(dir, "v.db", entries);
  const std::string storedPairs = QueryFile(dir, "v.db", pairs);
  ASSERT_EQ(std::count(stored.begin(), stored.end(), '\n'), 4) << stored;
  if (!ChangeFile(dir, "v.db", "INSERT INTO BOCalendar(id, code) VALUES (" + hello + ", 'CX');"))
    GTEST_SKIP() << "python3 with sqlite3 is needed to write the file";

  for (int i = 0; i < 2; ++i) {
    const ServerRun run = RunLumaris("--db v.db", dir, "show BOEventTriggerEvent\nsave\n");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    for (const std::string& w :
         {", index 'eventPV': an entry for #" + hello + ", whose row is set aside in table 'BOShellEvent$aside'; the "
              "entry is left out, and kept in the file until the row is repaired\n",
          "warning: table 'BOShellEvent', row " + hello + ", index 'eventTriggerPV': the row is set aside in table "
              "'BOShellEvent$aside'; its entry for #",
          ": links to #" + hello + ", whose row is set aside in table 'BOShellEvent$aside'; the link is cleared\n"})
      EXPECT_NE(run.out.find(w), std::string::npos) << w << "\nin:\n" << run.out;
    for (const char* wrong : {"which the row is not", "does not admit", "/CX"})
      EXPECT_EQ(run.out.find(wrong), std::string::npos) << wrong << "\nin:\n" << run.out;
    EXPECT_EQ(QueryFile(dir, "v.db", entries), stored);
    EXPECT_EQ(QueryFile(dir, "v.db", pairs), storedPairs);
  }

  ASSERT_TRUE(ChangeFile(dir, "v.db",
                         "UPDATE BOCalendar SET id = 900 WHERE code = 'CX';"
                         "INSERT INTO \"BOShellEvent\" SELECT * FROM \"BOShellEvent$aside\";"
                         "DELETE FROM \"BOShellEvent$aside\";"));
  const ServerRun repaired =
      RunLumaris("--db v.db", dir, "unlink BOEventTrigger T eventPV HELLO\nshow BOEventTriggerEvent\nsave\n");
  EXPECT_EQ(repaired.exitCode, 0) << repaired.err;
  for (const char* gone : {"set aside", ", index '", "links to"})  // (the calendar's own warnings stay)
    EXPECT_EQ(repaired.out.find(gone), std::string::npos) << gone << "\nin:\n" << repaired.out;
  EXPECT_NE(WithoutIds(repaired.out)
                .find("unlinked BOEventTrigger T # eventPV BOShellEvent HELLO # (committed)\nBOEventTriggerEvent #\n"
                      "BOEventTriggerEvent #\n2 objects\nsaved v.db\n"),
            std::string::npos)
      << repaired.out;
  const std::string trigger2 = id("SELECT id FROM BOEventTrigger WHERE code='T2'");
  EXPECT_EQ(QueryFile(dir, "v.db", entries),
            "BOEvent.eventTriggerPV|" + hello + "|" + trigger2 + "\nBOEventTrigger.eventPV|" + trigger2 + "|" + hello + "\n");
  EXPECT_EQ(QueryFile(dir, "v.db", "SELECT count(*) FROM BOEventTriggerEvent WHERE predP=" + hello + " OR succP=" + hello),
            "1\n");
}

// A pair object whose pointer a load clears (here its class member, edited, names another class than
// its event's) could never go with its relation entry: the load sets the row aside, and leaves its
// entries out, both sides, keeping them in the file until the row is repaired. The trigger then has
// no entry and no pair object, so unlink and link behave as on any other entry; once the row is
// repaired, the entry and its pair load together again.
TEST(Lumaris, SetsAsideAPairObjectWhosePointerALoadClearsWithItsEntries)
{
  const std::string dir = TestFolder();
  ASSERT_EQ(RunLumaris("--db v.db", dir,
                       "add BOShellEvent code=B commandString=true\nadd BOEventTrigger code=T\n"
                       "link BOEventTrigger T eventPV B\nsave\n")
                .exitCode,
            0);
  auto id = [&](const std::string& query) { return QueryValue(dir, query); };
  const std::string event = id("SELECT id FROM BOShellEvent"), trigger = id("SELECT id FROM BOEventTrigger");
  const std::string pair = id("SELECT id FROM BOEventTriggerEvent"), ctTrigger = id("SELECT ctSucc FROM BOEventTriggerEvent");
  const std::string ctEvent = id("SELECT ctPred FROM BOEventTriggerEvent");
  ASSERT_FALSE(pair.empty());
  const std::string entries = "SELECT \"index\", owner, element FROM \"lodestore$relation\" ORDER BY 1";
  const std::string stored = QueryFile(dir, "v.db", entries);
  ASSERT_EQ(stored, "BOEvent.eventTriggerPV|" + event + "|" + trigger + "\nBOEventTrigger.eventPV|" + trigger + "|" + event + "\n");
  if (!ChangeFile(dir, "v.db", "UPDATE BOEventTriggerEvent SET ctPred=" + ctTrigger + ";"))
    GTEST_SKIP() << "python3 with sqlite3 is needed to write the file";
  std::filesystem::copy_file(dir + "/v.db", dir + "/edited.db");

  // Set aside with its entries: nothing to unlink, and a link makes an entry and a pair as on any trigger.
  const ServerRun run = RunLumaris("--db v.db", dir,
                                   "show BOEventTriggerEvent\nunlink BOEventTrigger T eventPV B\n"
                                   "link BOEventTrigger T eventPV B\nshow BOEventTriggerEvent\nsave\n");
  for (const std::string& w :
       {"warning: table 'BOEventTriggerEvent', row " + pair + ": its member 'predP' links to #" + event +
            ", a BOShellEvent, which the member does not admit, so the pair cannot go with its relation entries; the "
            "row is set aside in table 'BOEventTriggerEvent$aside'\n",
        "warning: table 'BOEventTrigger', row " + trigger + ", index 'eventPV': an entry for #" + event +
            ", whose pair object #" + pair + " is set aside in table 'BOEventTriggerEvent$aside'; the entry is left "
            "out, and kept in the file until the row is repaired\n",
        "warning: table 'BOShellEvent', row " + event + ", index 'eventTriggerPV': an entry for #" + trigger +
            ", whose pair object #" + pair + " is set aside"})
    EXPECT_NE(run.out.find(w), std::string::npos) << w << "\nin:\n" << run.out;
  EXPECT_EQ(run.out.find("the link is cleared"), std::string::npos) << run.out;
  EXPECT_NE(WithoutIds(run.out).find("lumaris: opened database v.db\n0 objects\n"), std::string::npos) << run.out;
  EXPECT_NE(WithoutIds(run.out).find("linked BOEventTrigger T # eventPV BOShellEvent B # (committed)\n"
                                     "BOEventTriggerEvent #\n1 object\nsaved v.db\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(QueryFile(dir, "v.db", entries), stored);
  EXPECT_EQ(QueryFile(dir, "v.db", "SELECT count(*) FROM BOEventTriggerEvent WHERE id<>" + pair), "1\n");
  EXPECT_EQ(QueryFile(dir, "v.db", "SELECT id FROM \"BOEventTriggerEvent$aside\""), pair + "\n");
  const ServerRun relinked = RunLumaris("--db v.db", dir, "show BOEventTriggerEvent\n");
  EXPECT_EQ(relinked.out.find("whose pair object"), std::string::npos) << relinked.out;
  EXPECT_NE(WithoutIds(relinked.out).find("lumaris: opened database v.db\nBOEventTriggerEvent #\n1 object\n"),
            std::string::npos)
      << relinked.out;

  // Kept in the file by each save until the repair; then the entry and its pair go together.
  std::filesystem::copy_file(dir + "/edited.db", dir + "/v.db", std::filesystem::copy_options::overwrite_existing);
  ASSERT_EQ(RunLumaris("--db v.db", dir, "save\n").exitCode, 0);
  EXPECT_EQ(QueryFile(dir, "v.db", entries), stored);
  ASSERT_TRUE(ChangeFile(dir, "v.db",
                         "UPDATE \"BOEventTriggerEvent$aside\" SET ctPred=" + ctEvent + ";"
                         "INSERT INTO BOEventTriggerEvent SELECT * FROM \"BOEventTriggerEvent$aside\";"
                         "DELETE FROM \"BOEventTriggerEvent$aside\";"));
  const ServerRun repaired =
      RunLumaris("--db v.db", dir, "show BOEventTriggerEvent\nunlink BOEventTrigger T eventPV B\nshow BOEventTriggerEvent\nsave\n");
  EXPECT_EQ(repaired.exitCode, 0) << repaired.err;
  EXPECT_EQ(repaired.out.find("warning"), std::string::npos) << repaired.out;
  EXPECT_NE(WithoutIds(repaired.out)
                .find("lumaris: opened database v.db\nBOEventTriggerEvent #\n1 object\nunlinked BOEventTrigger T # "
                      "eventPV BOShellEvent B # (committed)\n0 objects\nsaved v.db\n"),
            std::string::npos)
      << repaired.out;
  EXPECT_EQ(QueryFile(dir, "v.db", entries), "");
  EXPECT_EQ(QueryFile(dir, "v.db", "SELECT count(*) FROM BOEventTriggerEvent"), "0\n");
}

// A column of a class table that no member reads is named at the load, not loaded, and kept by each
// save with its values: a row the server adds leaves it empty, a row it deletes takes its value along.
TEST(Lumaris, KeepsAColumnItDoesNotKnowWithItsValues)
{
  const std::string dir = TestFolder();
  ASSERT_EQ(RunLumaris("--db v.db", dir, "add BOSite code=S1\nadd BOSite code=S2\nsave\n").exitCode, 0);
  if (!ChangeFile(dir, "v.db", "ALTER TABLE BOSite ADD COLUMN legacy TEXT; UPDATE BOSite SET legacy='old '||code;"))
    GTEST_SKIP() << "python3 with sqlite3 is needed to write the file";
  const ServerRun run = RunLumaris("--db v.db", dir, "delete BOSite S1\nadd BOSite code=S3\nsave\n");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out.rfind("warning: table 'BOSite': column 'legacy' is not a stored member of the class; not loaded, "
                          "kept in the file with its values\nlumaris: opened database v.db\n",
                          0),
            0u)
      << run.out;
  EXPECT_EQ(QueryFile(dir, "v.db", "SELECT code, legacy FROM BOSite ORDER BY code"), "S2|old S2\nS3|None\n");
}

// Each loaded value passes the checks a write of its member makes: one the console refuses is reset
// to the member's default, named in a warning. Enumerations load as stored.
TEST(Lumaris, ResetsLoadedValuesThatAWriteRefuses)
{
  const std::string dir = TestFolder();
  ASSERT_EQ(RunLumaris("--db v.db", dir, "add BOSite code=S1\nadd BOSite code=S2\nsave\n").exitCode, 0);
  if (!ChangeFile(dir, "v.db",
                  "UPDATE BOSite SET code='S*' WHERE code='S1';"
                  "UPDATE BOSite SET description=printf('%.251c', 'd'), timeZone=99 WHERE code='S2';"))
    GTEST_SKIP() << "python3 with sqlite3 is needed to write the file";
  const ServerRun run = RunLumaris("--db v.db", dir, "show BOSite S2\n");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out,
            "warning: table 'BOSite', row 139, member 'code': the value 'S*' is refused (error 20856); the default is "
            "kept\nwarning: table 'BOSite', row 139, member 'code': the member is required but empty; a commit that "
            "checks the object refuses it until it is set\nwarning: table 'BOSite', row 140, member 'description': the "
            "value '" + std::string(80, 'd') + "...' is refused (error 2102); the default is kept\n"
            "lumaris: opened database v.db\nBOSite S2 #140\n  code=S2\n  description=\"\"\n  timeZone=99 (not a value "
            "of BOTimeZone, which takes TZ_DateLine, TZ_Samoa, ... or a number from 1 to 62)\n  defaultCalendarP=-\n"
            "  siteGroupP=-\n");
}

// SIGTERM and SIGHUP end the server as shutdown does: committed work is saved and the server says so;
// a transaction still open is rolled back.
TEST(Lumaris, StopSignalsSaveAndEndAsShutdownDoes)
{
  const struct {
    int signal;
    const char* name;
    std::string open;  // commands of a transaction left open
    std::string said;
  } cases[] = {
      {SIGTERM, "SIGTERM", "", ""},
      {SIGHUP, "SIGHUP", "begin\nadd BOSite code=S2\n", "the open transaction was rolled back\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = TestFolder();
    ASSERT_EQ(RunLumaris("--db v.db", dir, "").exitCode, 0);
    RunningServer server(dir, {"--db", "v.db"});
    ASSERT_TRUE(server.WaitFor("lumaris: opened database v.db\n")) << server.Seen();
    server.Send("add BOSite code=S1\n" + c.open);
    ASSERT_TRUE(server.WaitFor(c.open.empty() ? "(committed)\n" : "added BOSite S2")) << server.Seen();
    ASSERT_EQ(kill(server.Pid(), c.signal), 0);
    EXPECT_EQ(server.Wait(), 0) << server.Seen();
    const std::string said = "lumaris: " + std::string(c.name) + " received: saving and ending as shutdown does\n" +
                             c.said + "saved v.db\n";
    EXPECT_NE(server.Seen().find(said), std::string::npos) << server.Seen();
    EXPECT_EQ(WithoutIds(RunLumaris("--db v.db", dir, "show BOSite\n").out),
              "lumaris: opened database v.db\nBOSite S1 #\n1 object\n");
  }
}

// A `shutdown` given inside an open transaction ends as SIGTERM does there: the open transaction is
// rolled back, saying so, and what was committed before it is saved; piped input then ends cleanly.
TEST(Lumaris, AShutdownInAnOpenTransactionRollsItBackAndSaves)
{
  const std::string dir = TestFolder();
  const ServerRun run = RunLumaris("--db v.db", dir, "add BOSite code=S1\nbegin\nadd BOSite code=S2\nshutdown\n");
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(WithoutIds(run.out).find("added BOSite S2 #\nthe open transaction was rolled back\nsaved v.db\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.err.find("discarded"), std::string::npos) << run.err;
  EXPECT_EQ(WithoutIds(RunLumaris("--db v.db", dir, "show BOSite\n").out),
            "lumaris: opened database v.db\nBOSite S1 #\n1 object\n");
}

// Whether the process `pid` has ended: it is gone, or a zombie nobody has reaped yet.
bool ProcessEnded(pid_t pid)
{
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  return close == std::string::npos || stat.compare(close, 3, ") Z") == 0;
}

// A shell command that hangs and ignores SIGTERM, started by hand or by its trigger (which runs it on
// the scheduler's own thread), holds up neither `shutdown`, SIGTERM, SIGINT (the input being no
// terminal, it stops the server as SIGTERM does) nor `quit`: past the bound of the
// wait (shortened here through LUMARIS_TEST_RUNS_WAIT_MS) the command's process group is ended, its
// run fails saying so, and the server ends, with what was committed saved (but by quit). The servers
// stop at once, so that the test waits for one bound.
TEST(Lumaris, EndsWithinTheBoundWhateverAShellCommandDoesAndSavesWhatWasCommitted)
{
  // The trigger runs at the next whole second after its link, however long the server took to get
  // there (a date of its own could pass before a loaded machine reaches it); its run holds the
  // scheduler's thread, so no second run starts.
  const std::string byTrigger = "add BOEventTrigger code=T repetitionType=RT_EverySeconds frequency=1 "
                                "startDate=\"2020/01/01 00:00:00\"\nlink BOEventTrigger T eventPV LONG\n";
  const std::string byHand = "set BOShellEvent LONG realTimeStart=true\n";
  const struct {
    const char* name;
    std::string start;
    const char* stop;  // a command, or "SIGTERM" or "SIGINT"
    bool saves;
  } cases[] = {
      {"shutdown", byHand, "shutdown\n", true},
      {"sigterm", byHand, "SIGTERM", true},
      {"sigint", byHand, "SIGINT", true},
      {"quit", byHand, "quit\n", false},
      {"trigger", byTrigger, "shutdown\n", true},
  };
  const std::string dir = TestFolder();
  std::vector<std::unique_ptr<RunningServer>> servers;
  for (const auto& c : cases) {
    const std::string folder = dir + "/" + c.name;
    std::filesystem::create_directories(folder);
    servers.push_back(std::make_unique<RunningServer>(
        folder, std::vector<std::string>{"--db", "v.db"}, RunningServer::Input::pipe,
        [] {
          // (SIGINT as a shell gives it to a job in the foreground, whatever the test runner ignores)
          return setenv("LUMARIS_TEST_RUNS_WAIT_MS", "300", 1) == 0 && setenv("TZ", "UTC", 1) == 0 &&
                 signal(SIGINT, SIG_DFL) != SIG_ERR;
        }));
    servers.back()->Send("add BOShellEvent code=LONG commandString=\"trap '' TERM; sleep 1000 & echo $! > child; wait\"\n"
                         "add BOSite code=S1\n" +
                         c.start);
  }
  for (std::size_t i = 0; i < servers.size(); ++i) {
    ASSERT_TRUE(servers[i]->WaitFor(". Starting event LONG")) << servers[i]->Seen();
    const std::string child = dir + "/" + cases[i].name + "/child";
    for (int n = 0; n < 1000 && ReadFile(child).empty(); ++n) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(ReadFile(child).empty()) << servers[i]->Seen();
  }
  const auto stopped = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < servers.size(); ++i) {
    if (const std::string stop = cases[i].stop; stop == "SIGTERM" || stop == "SIGINT")
      ASSERT_EQ(kill(servers[i]->Pid(), stop == "SIGTERM" ? SIGTERM : SIGINT), 0);
    else
      servers[i]->Send(cases[i].stop);
  }
  for (std::size_t i = 0; i < servers.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    RunningServer& server = *servers[i];
    const std::string folder = dir + "/" + c.name;
    // The bound (0.3 s) and the 2 s between SIGTERM and SIGKILL, far from what never ends.
    const int process = static_cast<int>(syscall(SYS_pidfd_open, server.Pid(), 0));
    pollfd ended{process, POLLIN, 0};
    const auto left = stopped + std::chrono::seconds(20) - std::chrono::steady_clock::now();
    EXPECT_GT(poll(&ended, 1, static_cast<int>(std::max<long long>(
                                  0, std::chrono::duration_cast<std::chrono::milliseconds>(left).count()))),
              0)
        << "the server has not ended";
    if (process >= 0) close(process);
    EXPECT_EQ(server.Wait(), 0) << server.Seen();
    const std::string& seen = server.Seen();
    EXPECT_NE(seen.find("waiting for the event runs under way to end (at most 0.3 s): LONG\n"
                        "the event runs under way have not ended within 0.3 s: ending the shell commands still "
                        "running (SIGTERM, then SIGKILL 2 s later); still running: LONG\n"),
              std::string::npos)
        << seen;
    EXPECT_EQ(seen.find("saved v.db\n") != std::string::npos, c.saves) << seen;
    // What the command started in its group ended too (a moment after its SIGKILL was sent).
    const auto child = static_cast<pid_t>(std::stol(ReadFile(folder + "/child")));
    for (int n = 0; n < 500 && !ProcessEnded(child); ++n) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(ProcessEnded(child));
    EXPECT_NE(ReadFile(folder + "/CRON.log").find("\n\nBOShellEvent LONG: The server's shutdown ended the shell command\n"),
              std::string::npos)
        << ReadFile(folder + "/CRON.log");
    const std::string sites = RunLumaris("--db v.db", folder, "show BOSite\n").out;
    EXPECT_EQ(sites.find("\nBOSite S1 #") != std::string::npos, c.saves) << sites;
  }
}

// A terminal that goes away (its window closed) ends the server as SIGHUP does: committed work is
// saved, whether the terminal was the server's controlling one (the signal and the hang-up both come,
// in either order) or not (only the read sees the hang-up). Each run adds a site to the file the
// previous runs left; a run that lost its site shows in the end.
TEST(Lumaris, AClosedTerminalSavesAndEndsAsSighupDoes)
{
  constexpr int kRuns = 20;
  for (const RunningServer::Input input : {RunningServer::Input::terminal, RunningServer::Input::otherTerminal}) {
    SCOPED_TRACE(input == RunningServer::Input::terminal ? "controlling terminal" : "other terminal");
    const std::string dir = TestFolder();
    ASSERT_EQ(RunLumaris("--db v.db", dir, "").exitCode, 0);
    std::string shown;
    for (int run = 0; run < kRuns; ++run) {
      const std::string code = "S" + std::to_string(100 + run);
      RunningServer server(dir, {"--db", "v.db"}, input);
      ASSERT_TRUE(server.WaitFor("lumaris> ")) << server.Seen();
      server.Send("add BOSite code=" + code + "\n");
      ASSERT_TRUE(server.WaitFor("(committed)")) << server.Seen();
      // A held quit does not keep the work from being saved either.
      if (run % 2 == 1) {
        server.Send("\x04");
        ASSERT_TRUE(server.WaitFor("quit again to discard them")) << server.Seen();
      }
      ASSERT_EQ(server.HangUp(), 0) << "run " << run;
      shown += "BOSite " + code + " #\n";
    }
    EXPECT_EQ(WithoutIds(RunLumaris("--db v.db", dir, "show BOSite\n").out),
              "lumaris: opened database v.db\n" + shown + std::to_string(kRuns) + " objects\n");
  }
}

// Runs lumaris as RunLumaris does, after `prepare` ran in the child (a limit, another user); false
// from `prepare` ends the child with 99.
ServerRun RunLumarisPrepared(const std::vector<std::string>& args, const std::string& dir, const std::string& input,
                             const std::function<bool()>& prepare)
{
  WriteFile(dir + "/in.txt", input);
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(dir.c_str()) != 0 || !freopen("in.txt", "r", stdin) || !freopen("out.txt", "w", stdout) ||
        !freopen("err.txt", "w", stderr) || !prepare())
      _exit(99);
    std::vector<char*> argv{const_cast<char*>(LUMARIS_PATH)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(LUMARIS_PATH, argv.data());
    _exit(98);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ServerRun run;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = ReadFile(dir + "/out.txt");
  run.err = ReadFile(dir + "/err.txt");
  for (const char* name : {"/in.txt", "/out.txt", "/err.txt"}) std::filesystem::remove(dir + name);
  return run;
}

// A new database takes its name only once its file is whole: a creation that fails leaves nothing at
// the path, and an empty file there (a creation killed half-way) is taken as no database yet.
TEST(Lumaris, CreatesTheFileWholeAndTakesAnEmptyOneAsNew)
{
  const std::string dir = TestFolder();
  WriteFile(dir + "/e.db", "");
  const ServerRun run = RunLumaris("--db e.db", dir, "add BOSite code=S1\nsave\n");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(WithoutIds(run.out), "lumaris: created database e.db\nadded BOSite S1 # (committed)\nsaved e.db\n");
  EXPECT_EQ(WithoutIds(RunLumaris("--db e.db", dir, "show BOSite\n").out),
            "lumaris: opened database e.db\nBOSite S1 #\n1 object\n");
  // Past the file-size limit: said as such, and no file is left, at the path or beside it.
  const ServerRun limited = RunLumarisPrepared({"--db", "big.db"}, dir, "", [] {
    const rlimit limit{8192, 8192};
    return setrlimit(RLIMIT_FSIZE, &limit) == 0;
  });
  EXPECT_EQ(limited.exitCode, 1);
  EXPECT_EQ(limited.err, "lumaris: cannot create the database big.db: the file would exceed the file-size limit of "
                         "this process (ulimit -f)\n");
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename());
  EXPECT_EQ(names, (std::set<std::string>{"e.db"}));
}

// The child ends, killed by the kernel, at its first call of one of `calls` (a seccomp filter that
// lumaris inherits): a kill at a known point of its work. False when the filter cannot be set.
bool KillAtCall(const std::vector<long>& calls)
{
  std::vector<sock_filter> code{BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr))};
  for (const long call : calls) {
    code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<__u32>(call), 0, 1));
    code.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
  }
  code.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  const sock_fprog program{static_cast<unsigned short>(code.size()), code.data()};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// The number of a process that has ended.
std::string GonePid()
{
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return std::to_string(child);
}

// The application id in the header of the SQLite file at `path` (bytes 68 to 71, big-endian).
std::uint32_t ApplicationId(const std::string& path)
{
  const std::string header = ReadFile(path).substr(0, 100);
  if (header.size() < 72) return 0;
  std::uint32_t id = 0;
  for (int i = 68; i < 72; ++i) id = id << 8 | static_cast<unsigned char>(header[i]);
  return id;
}

// A creation of the database v.db, in a folder of its own below `dir`, killed at its first call of one
// of `calls`: the files it left beside v.db, moved into `dir` under their names.
std::vector<std::string> KilledCreation(const std::string& dir, const std::vector<long>& calls)
{
  const std::string own = dir + "/killed";
  std::filesystem::create_directory(own);
  const ServerRun run = RunLumarisPrepared({"--db", "v.db"}, own, "", [&] {
    const rlimit noCore{0, 0};
    return setrlimit(RLIMIT_CORE, &noCore) == 0 && KillAtCall(calls);
  });
  EXPECT_EQ(run.exitCode, 128 + SIGSYS) << run.out << run.err;
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(own)) {
    left.push_back(entry.path().filename());
    std::filesystem::rename(entry.path(), dir + "/" + left.back());
  }
  std::filesystem::remove(own);
  std::sort(left.begin(), left.end());
  return left;
}

// The lines of `text`, as a set.
std::set<std::string> LineSet(const std::string& text)
{
  std::set<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.insert(line);
  return lines;
}

// The line a start prints for a file named as a creation's new file that it leaves as it is.
std::string LeftLine(const std::string& file)
{
  return "lumaris: left " + file + " as it is: not an unfinished creation of this server";
}

// A creation writes its new file beside the database ("<path>.new-<pid>"). What a start finds so named
// and does not show itself to be an unfinished creation stays, whether the start opens the database or
// creates it, however its name reads (a number no process reaches too), with a line naming it: a
// user's copy of a database, text, a folder, a FIFO (which holds up nothing), a journal alone, a link.
TEST(Lumaris, LeavesWhatIsNamedAsACreationsFileButIsNone)
{
  for (const bool exists : {true, false}) {
    SCOPED_TRACE(exists ? "the database exists" : "the database is created");
    const std::string dir = TestFolder();
    ASSERT_EQ(RunLumaris("--db u.db", dir, "").exitCode, 0);
    const std::string copy = "v.db.new-" + GonePid(), far = "v.db.new-99999999", text = "v.db.new-" + GonePid(),
                      folder = "v.db.new-" + GonePid(), fifo = "v.db.new-" + GonePid(),
                      journal = "v.db.new-" + GonePid() + "-journal", linked = "v.db.new-" + GonePid();
    std::filesystem::copy_file(dir + "/u.db", dir + "/" + copy);
    std::filesystem::copy_file(dir + "/u.db", dir + "/" + far);
    WriteFile(dir + "/" + text, "user table");
    std::filesystem::create_directory(dir + "/" + folder);
    ASSERT_EQ(mkfifo((dir + "/" + fifo).c_str(), 0600), 0);
    WriteFile(dir + "/" + journal, "journal");
    std::filesystem::create_symlink("u.db", dir + "/" + linked);
    if (exists) std::filesystem::copy_file(dir + "/u.db", dir + "/v.db");

    const ServerRun run = RunLumaris("--db v.db", dir, "");
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    std::set<std::string> lines{exists ? "lumaris: opened database v.db" : "lumaris: created database v.db"};
    for (const std::string& file : {copy, far, text, folder, fifo, journal, linked, std::string("u.db")}) {
      EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(dir + "/" + file))) << file;
      if (file != "u.db") lines.insert(LeftLine(file));
    }
    EXPECT_EQ(LineSet(run.out), lines) << run.out;
    EXPECT_TRUE(ReadFile(dir + "/" + copy) == ReadFile(dir + "/u.db")) << copy << " changed";
  }
}

// The new file of a creation is marked unfinished until just before it takes the database's name. A
// start removes a file so named when the file shows that it is such a leftover of a process that has
// ended: a creation killed during its first write leaves its marked file and its journal, which go,
// whether the start opens the database or creates it. What stays: a finished file that was not
// renamed yet (its mark cleared), and a marked file of a process that runs, held by a creation under
// way, of another user, reached through a link or under a name a creation does not give. The
// database carries no mark: other SQLite tools read it as any.
TEST(Lumaris, RemovesTheUnfinishedFilesOfAKilledCreation)
{
  std::vector<long> firstWrite{SYS_pwrite64};
  std::vector<long> rename{SYS_renameat2};
#ifdef SYS_rename
  rename.push_back(SYS_rename);
#endif
#ifdef SYS_renameat
  rename.push_back(SYS_renameat);
#endif
  constexpr std::uint32_t kMark = 0x6C6D6E77;
  for (const bool exists : {true, false}) {
    SCOPED_TRACE(exists ? "the database exists" : "the database is created");
    const std::string dir = TestFolder();
    const std::vector<std::string> unfinished = KilledCreation(dir, firstWrite);
    ASSERT_FALSE(unfinished.empty());
    const std::string building = unfinished.front();
    ASSERT_EQ(ApplicationId(dir + "/" + building), kMark) << building;
    const std::vector<std::string> renamedNot = KilledCreation(dir, rename);
    ASSERT_EQ(renamedNot.size(), 1u);
    EXPECT_EQ(ApplicationId(dir + "/" + renamedNot.front()), 0u);
    EXPECT_EQ(QueryFile(dir, renamedNot.front(), "PRAGMA integrity_check"), "ok\n");
    const std::string gone = GonePid();
    const std::string live = "v.db.new-" + std::to_string(getpid()), held = "v.db.new-" + GonePid(),
                      theirs = "v.db.new-" + GonePid(), linked = "v.db.new-" + GonePid();
    const std::vector<std::string> otherNames{"v.db.new-0" + gone, "v.db.new-" + gone + "x", "w.db.new-" + gone,
                                              "marked"};
    for (const std::string& copy : {live, held, theirs})
      std::filesystem::copy_file(dir + "/" + building, dir + "/" + copy);
    for (const std::string& copy : otherNames) std::filesystem::copy_file(dir + "/" + building, dir + "/" + copy);
    std::filesystem::create_symlink("marked", dir + "/" + linked);
    const int holding = open((dir + "/" + held).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(holding, LOCK_EX | LOCK_NB), 0);
    const uid_t other = geteuid() == 65534 ? 65533 : 65534;
    const bool chowned = chown((dir + "/" + theirs).c_str(), other, static_cast<gid_t>(-1)) == 0;
    if (exists) {
      ASSERT_EQ(RunLumaris("--db u.db", dir, "").exitCode, 0);
      std::filesystem::rename(dir + "/u.db", dir + "/v.db");
    }

    const ServerRun run = RunLumaris("--db v.db", dir, "");
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    close(holding);
    for (const std::string& file : unfinished)
      EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir + "/" + file))) << file;
    std::vector<std::string> stay{renamedNot.front(), live, held, linked};
    stay.insert(stay.end(), otherNames.begin(), otherNames.end());
    if (chowned) stay.push_back(theirs);
    for (const std::string& file : stay)
      EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(dir + "/" + file))) << file;
    std::set<std::string> lines{exists ? "lumaris: opened database v.db" : "lumaris: created database v.db",
                                LeftLine(renamedNot.front()), LeftLine(linked)};
    if (chowned) lines.insert(LeftLine(theirs));
    EXPECT_EQ(LineSet(run.out), lines) << run.out;
    EXPECT_EQ(ApplicationId(dir + "/v.db"), 0u);
    EXPECT_EQ(QueryFile(dir, "v.db", "PRAGMA integrity_check"), "ok\n");
  }
}

// Marks the SQLite file at `path` unfinished, as a creation killed between its save and the clearing
// of its mark leaves its new file: a whole database that carries the mark.
void MarkUnfinished(const std::string& path)
{
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  file.seekp(68);
  file.write("lmnw", 4);
  ASSERT_TRUE(file.flush()) << path;
}

// A file a server has opened as its database is never taken for a creation's leftover, marked
// unfinished as it may be when the operator opens it: a later start on the database leaves it, with
// the work saved in it, whether or not anything was saved, and names it. A dump of its schema only
// reads it, and leaves it to be removed.
TEST(Lumaris, NeverTakesAFileAServerOpenedForALeftover)
{
  const std::string dir = TestFolder();
  ASSERT_EQ(RunLumaris("--db u.db", dir, "").exitCode, 0);
  struct Use {
    std::string options;  // before the file's name
    std::string input;
    std::string shown;  // what `show BOSite` gives of the file afterwards; empty: the file is gone
  };
  const std::vector<Use> uses{{"--db", "add BOSite code=S1\nsave\n", "BOSite S1 #\n1 object\n"},
                              {"--db", "", "0 objects\n"},
                              {"--dump-schema --db", "", ""}};
  std::vector<std::string> files;
  for (const Use& use : uses) {
    files.push_back("v.db.new-" + GonePid());
    std::filesystem::copy_file(dir + "/u.db", dir + "/" + files.back());
    MarkUnfinished(dir + "/" + files.back());
    const ServerRun run = RunLumaris(use.options + " " + files.back(), dir, use.input);
    EXPECT_EQ(run.exitCode, 0) << use.options << run.out << run.err;
  }

  const ServerRun run = RunLumaris("--db v.db", dir, "");
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  std::set<std::string> lines{"lumaris: created database v.db"};
  for (std::size_t i = 0; i < uses.size(); ++i) {
    SCOPED_TRACE(uses[i].options + (uses[i].input.empty() ? ", nothing saved" : ", work saved"));
    const bool kept = std::filesystem::exists(dir + "/" + files[i]);
    EXPECT_EQ(kept, !uses[i].shown.empty());
    if (!kept) continue;
    lines.insert(LeftLine(files[i]));
    EXPECT_EQ(WithoutIds(RunLumaris("--db " + files[i], dir, "show BOSite\n").out),
              "lumaris: opened database " + files[i] + "\n" + uses[i].shown);
  }
  EXPECT_EQ(LineSet(run.out), lines) << run.out;
}

// A marked file that the server cannot write when it takes it on keeps its mark, as nothing can be
// saved into it. Made writable meanwhile, it loses the mark at the first save, before the work is
// written: a later start on the database leaves it.
TEST(Lumaris, ClearsTheMarkOfAFileMadeWritableBeforeItsSave)
{
  namespace fs = std::filesystem;
  const std::string dir = TestFolder();
  ASSERT_EQ(RunLumaris("--db u.db", dir, "").exitCode, 0);
  const std::string file = "v.db.new-" + GonePid(), path = dir + "/" + file;
  fs::copy_file(dir + "/u.db", path);
  MarkUnfinished(path);
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(dir, fs::perms::all);  // the journal, for another user
  // The owner's rights do not bind root: the server runs as another user then.
  RunningServer server(dir, {"--db", file}, RunningServer::Input::pipe,
                       [] { return geteuid() != 0 || setuid(65534) == 0; });
  ASSERT_TRUE(server.WaitFor("lumaris: opened database " + file + "\n")) << server.Seen();
  EXPECT_EQ(ApplicationId(path), 0x6C6D6E77u);
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                            fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
  server.Send("add BOSite code=S1\nsave\n");
  server.CloseInput();
  EXPECT_EQ(server.Wait(), 0) << server.Seen();
  EXPECT_NE(server.Seen().find("saved " + file + "\n"), std::string::npos) << server.Seen();
  EXPECT_EQ(ApplicationId(path), 0u);

  const ServerRun run = RunLumaris("--db v.db", dir, "");
  EXPECT_EQ(LineSet(run.out), (std::set<std::string>{"lumaris: created database v.db", LeftLine(file)})) << run.out;
  EXPECT_EQ(WithoutIds(RunLumaris("--db " + file, dir, "show BOSite\n").out),
            "lumaris: opened database " + file + "\nBOSite S1 #\n1 object\n");
}

// Modes for the owner, the group and others alike (a test run as root runs the server as another user).
constexpr std::filesystem::perms kReadOnly =
    std::filesystem::perms::owner_read | std::filesystem::perms::group_read | std::filesystem::perms::others_read;
constexpr std::filesystem::perms kWrite =
    std::filesystem::perms::owner_write | std::filesystem::perms::group_write | std::filesystem::perms::others_write;
constexpr std::filesystem::perms kWritable = kReadOnly | kWrite;
constexpr std::filesystem::perms kFolderReadOnly = std::filesystem::perms::all & ~kWrite;

// A database file that cannot be written is said to be so at the start, and so is a folder of the
// file that cannot be written, where a save cannot make its journal.
TEST(Lumaris, SaysAtTheStartThatAReadOnlyFileKeepsNoChanges)
{
  namespace fs = std::filesystem;
  const auto fileLine = [](const std::string& path) {
    return "warning: the database file " + path + " cannot be written (Permission denied): changes cannot be saved\n";
  };
  const auto folderLine = [](const std::string& path) {
    return "warning: the folder of " + path + " cannot be written (Permission denied): a save cannot make its journal "
           "there, so changes cannot be saved\n";
  };
  struct Case {
    std::string path;  // in the test's folder; its own folder gets `folder`
    fs::perms file, folder;
    std::string warnings;
  };
  const std::vector<Case> cases{
      {"v.db", kReadOnly, fs::perms::all, fileLine("v.db")},
      {"db/v.db", kWritable, kFolderReadOnly, folderLine("db/v.db")},
      {"db/v.db", kReadOnly, kFolderReadOnly, fileLine("db/v.db") + folderLine("db/v.db")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string dir = TestFolder();
    fs::create_directory(dir + "/db");
    ASSERT_EQ(RunLumaris("--db " + c.path, dir, "add BOSite code=S1\nsave\n").exitCode, 0);
    fs::permissions(dir + "/" + c.path, c.file);
    fs::permissions(dir, fs::perms::all);  // the output files, for another user
    const std::string folder = dir + "/" + fs::path(c.path).parent_path().string();
    fs::permissions(folder, c.folder);
    // The owner's rights do not bind root: the server runs as another user then.
    const ServerRun run = RunLumarisPrepared({"--db", c.path}, dir, "show BOSite\n",
                                             [] { return geteuid() != 0 || setuid(65534) == 0; });
    fs::permissions(folder, fs::perms::all);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(WithoutIds(run.out), c.warnings + "lumaris: opened database " + c.path + "\nBOSite S1 #\n1 object\n");
  }
}

// A save interrupted after it wrote the file leaves its journal, which the next start rolls back. When
// it cannot, as the file or its folder cannot be written, the start (and the schema dump) is refused
// with a line naming the journal; made writable once, the file is rolled back to the image before the
// save.
TEST(Lumaris, NamesTheJournalOfAnInterruptedSaveItCannotRollBack)
{
  namespace fs = std::filesystem;
  struct Case {
    fs::perms file, folder;
    std::string failure;  // SQLite's
  };
  const std::vector<Case> cases{
      {kReadOnly, fs::perms::all, "attempt to write a readonly database"},
      {kWritable, kFolderReadOnly, "disk I/O error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure);
    const std::string dir = TestFolder();
    fs::create_directory(dir + "/db");
    ASSERT_EQ(RunLumaris("--db db/v.db", dir, "add BOSite code=S1\nsave\n").exitCode, 0);
    // Killed as it removes the journal, the last step of its save: the file holds the new image.
    const ServerRun killed = RunLumarisPrepared({"--db", "db/v.db"}, dir, "add BOSite code=S2\nsave\n", [] {
      const rlimit noCore{0, 0};
      return setrlimit(RLIMIT_CORE, &noCore) == 0 && KillAtCall({SYS_unlink, SYS_unlinkat});
    });
    ASSERT_EQ(killed.exitCode, 128 + SIGSYS) << killed.out << killed.err;
    ASSERT_TRUE(fs::exists(dir + "/db/v.db-journal"));
    for (const char* file : {"/db/v.db", "/db/v.db-journal"}) fs::permissions(dir + file, c.file);
    fs::permissions(dir, fs::perms::all);  // the output files, for another user
    fs::permissions(dir + "/db", c.folder);
    const std::string refused = "lumaris: cannot load the database db/v.db: cannot read 'db/v.db' to load the "
                                "database: " + c.failure + " ('db/v.db-journal' was left by an interrupted save: the "
                                "file and its folder must be writable once for it to be rolled back)\n";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--db", "db/v.db"}, std::vector<std::string>{"--dump-schema", "--db", "db/v.db"}}) {
      // The owner's rights do not bind root: the server runs as another user then.
      const ServerRun run = RunLumarisPrepared(args, dir, "show BOSite\n",
                                               [] { return geteuid() != 0 || setuid(65534) == 0; });
      EXPECT_EQ(run.exitCode, 1) << args.front();
      EXPECT_EQ(run.err, refused) << args.front();
      EXPECT_EQ(run.out, "") << args.front();
    }
    fs::permissions(dir + "/db", fs::perms::all);
    for (const char* file : {"/db/v.db", "/db/v.db-journal"}) fs::permissions(dir + file, kWritable);
    EXPECT_EQ(WithoutIds(RunLumaris("--db db/v.db", dir, "show BOSite\n").out),
              "lumaris: opened database db/v.db\nBOSite S1 #\n1 object\n");
    EXPECT_FALSE(fs::exists(dir + "/db/v.db-journal"));
  }
}

// A changed key that another object holds names the object changed, the key it would take and its
// holder.
TEST(Lumaris, NamesTheObjectWhoseNewKeyIsTaken)
{
  const std::string dir = TestFolder();
  const ServerRun run =
      RunLumaris("--db v.db", dir, "add BOSite code=S1\nadd BOSite code=S2\nset BOSite S1 code=S2\nshow BOSite\n");
  EXPECT_NE(run.out.find("commit refused (1 error); nothing was changed\n"
                         "  1. error 2103 on BOSite S2 #139: a BOSite with code S2 already exists, #140; codes "
                         "compare without case and accents\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("BOSite S1 #139\nBOSite S2 #140\n2 objects\n"), std::string::npos) << run.out;
}
