// The server as it runs: the real lumaris with the real module, and small modules it must refuse.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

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

// Runs lumaris with `args` (already quoted for the shell) and collects what it wrote.
ServerRun RunLumaris(const std::string& args)
{
  const std::string base = ::testing::TempDir() + "lumaris_" +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name();
  const std::string command =
      std::string("'") + LUMARIS_PATH + "' " + args + " >'" + base + ".out' 2>'" + base + ".err'";
  const int status = std::system(command.c_str());
  ServerRun run;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = ReadFile(base + ".out");
  run.err = ReadFile(base + ".err");
  return run;
}

std::string Quoted(const std::string& path)
{
  return "'" + path + "'";
}

TEST(Lumaris, LoadsTheModuleBesideItAndNamesItsPlugIn)
{
  const ServerRun run = RunLumaris("");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, std::string("lumaris: loaded plug-in \"Velmora PlugIn\" from ") + VELMORA_MODULE_PATH + "\n");
}

TEST(Lumaris, LoadsTheModuleGivenAndIgnoresTheDatabaseOption)
{
  const ServerRun run = RunLumaris("--db /nonexistent/velmora.db --module " + Quoted(VELMORA_MODULE_PATH));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("\"Velmora PlugIn\""), std::string::npos) << run.out;
}

// Each refusal: one line on standard error naming the cause, nothing on standard output, exit 1.
TEST(Lumaris, RefusesModulesItCannotUse)
{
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

TEST(Lumaris, RefusesUnknownOptionsAndMissingValues)
{
  for (const std::string args : {"--frobnicate", "--module", "--db"}) {
    const ServerRun run = RunLumaris(args);
    EXPECT_EQ(run.exitCode, 2) << args;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("lumaris: ", 0), 0u) << run.err;
  }
}

}  // namespace
