// The server's configuration record and its key=value file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "lodestore/Config.h"
#include "tarvandcore/RKDouble.h"

namespace {

// These tests run the server's settings record from its built-in defaults, through parsing text or
// a file, to its effect on the rest of the process. Parse and ReadFile fill a record and report
// failure through a bool and an error string, and Install then publishes it to Get and to the
// static settings of RKDouble. Since those are shared by the whole process, a test that installs a
// record must put the defaults back. The later tests cover the paths derived from the record and
// touch the real file system in temporary directories.
TEST(ServerConfigTest, DefaultsAreTheDeliveredSettings) {
  const LSServerConfig c;
  EXPECT_EQ(c.debugDirectory, ".");
  EXPECT_EQ(c.adminInitialPassword.size(), 5u);
  EXPECT_EQ(c.schedulerPassword.size(), 6u);
  EXPECT_DOUBLE_EQ(c.precision, 1e-6);
  EXPECT_TRUE(c.zeroValueOnAssign);
  EXPECT_TRUE(c.deniedUsers.empty());
  EXPECT_EQ(c.consoleUser, RKString(u"admin"));
  EXPECT_EQ(c.exportDirectory, "exports");
}

TEST(ServerConfigTest, ReadsEveryKeyIgnoringCommentsAndBlanks) {
  LSServerConfig c;
  std::string error;
  // The database_file line has blanks before its key and blanks plus a carriage return after its
  // value; both are stripped, so a file with Windows line ends reads the same.
  ASSERT_TRUE(c.Parse("# server settings\n"
                      "\n"
                      "module_path = /opt/velmora/Velmora-2.0-mt.lmx\n"
                      "  database_file=/var/lib/velmora/main.lsdb  \r\n"
                      "debug_directory = /var/log/velmora\n"
                      "admin_initial_password = p=ss#1 \n"
                      "scheduler_password = \n"
                      "precision = 0.001\n"
                      "zero_value_on_assign = off\n"
                      "denied_users = guest, , auditor\n"
                      "console_user = planner\n"
                      "export_directory = /srv/exports\n",
                      &error))
      << error;
  EXPECT_EQ(c.modulePath, "/opt/velmora/Velmora-2.0-mt.lmx");
  EXPECT_EQ(c.databaseFile, "/var/lib/velmora/main.lsdb");
  EXPECT_EQ(c.debugDirectory, "/var/log/velmora");
  EXPECT_EQ(c.adminInitialPassword, RKString(u"p=ss#1"));  // everything after the first '='
  EXPECT_TRUE(c.schedulerPassword.empty());               // disabled
  EXPECT_DOUBLE_EQ(c.precision, 0.001);
  EXPECT_FALSE(c.zeroValueOnAssign);
  // The list is split at commas and its blank entry dropped: "guest, , auditor" gives two names,
  // with auditor at index 1.
  ASSERT_EQ(c.deniedUsers.size(), 2u);
  EXPECT_EQ(c.deniedUsers[1], RKString(u"auditor"));
  EXPECT_EQ(c.consoleUser, RKString(u"planner"));
  EXPECT_EQ(c.exportDirectory, "/srv/exports");
}

TEST(ServerConfigTest, ErrorsNameTheLineAndKeyButNeverTheValue) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"colour = blue\n", "line 1: unknown setting 'colour'"},
      {"\n# x\nscheduler_password Secret1\n", "line 3: expected 'key = value'"},
      {"precision = 0\n", "line 1: invalid value for setting 'precision'"},
      {"precision = 2\n", "line 1: invalid value for setting 'precision'"},
      {"precision = 1e-6x\n", "line 1: invalid value for setting 'precision'"},
      {"zero_value_on_assign = maybe\n", "line 1: invalid value for setting 'zero_value_on_assign'"},
      {"debug_directory =\n", "line 1: invalid value for setting 'debug_directory'"},
      {"admin_initial_password =\n", "line 1: invalid value for setting 'admin_initial_password'"},
      {"console_user =\n", "line 1: invalid value for setting 'console_user'"},
      {"export_directory =\n", "line 1: invalid value for setting 'export_directory'"},
      {"scheduler_password = a\nscheduler_password = Secret2\n", "line 2: setting 'scheduler_password' given twice"},
  };
  for (const Case& c : cases) {
    LSServerConfig config;
    std::string error;
    EXPECT_FALSE(config.Parse(c.text, &error)) << c.text;
    EXPECT_EQ(error, c.error);
    // Both passwords in the table start with "Secret", so one search covers the line without '='
    // as well as the repeated key.
    EXPECT_EQ(error.find("Secret"), std::string::npos);
  }
  // A refused value leaves the setting as it was.
  LSServerConfig config;
  EXPECT_FALSE(config.Set("precision", "-1"));
  EXPECT_DOUBLE_EQ(config.precision, 1e-6);
}

TEST(ServerConfigTest, FileIsReadAndInstalledRecordSetsThePrecision) {
  const auto path = std::filesystem::temp_directory_path() / "lodestore-config-test.conf";
  {
    // The inner block closes the stream, which flushes the text to disk before ReadFile opens the
    // path.
    std::ofstream out(path);
    out << "precision = 0.01\nzero_value_on_assign = 0\ndebug_directory = logs\n";
  }
  LSServerConfig c;
  std::string error;
  ASSERT_TRUE(c.ReadFile(path.string(), &error)) << error;
  std::filesystem::remove(path);
  // The same path now fails because the file is gone; a temporary record is used so that c keeps
  // the values to be installed below.
  EXPECT_FALSE(LSServerConfig().ReadFile(path.string(), &error));
  EXPECT_NE(error.find("cannot read"), std::string::npos);

  LSServerConfig::Install(c);
  EXPECT_DOUBLE_EQ(RKDouble::thePrecision, 0.01);
  EXPECT_FALSE(RKDouble::zeroValueOnAssign);
  EXPECT_EQ(LSServerConfig::Get().debugDirectory, "logs");
  // Installing a default record resets the process-wide precision and flag, which would otherwise
  // leak into tests that run later.
  LSServerConfig::Install(LSServerConfig());
  EXPECT_DOUBLE_EQ(RKDouble::thePrecision, 1e-6);
  EXPECT_TRUE(RKDouble::zeroValueOnAssign);
}

// The export directory is made owner-only on first use, each missing folder of its path; an existing
// one is used as it is; a path that names a file is refused.
TEST(ServerConfigTest, TheSchedulersLogLiesInTheDebugDirectory) {
  const struct {
    const char* directory;
    const char* path;
  } cases[] = {
      {".", "./CRON.log"},
      {"/var/log/lumaris", "/var/log/lumaris/CRON.log"},
      {"/var/log/lumaris/", "/var/log/lumaris/CRON.log"},  // one separator
      {"logs\\", "logs\\/CRON.log"},                      // only "/" separates
      {"", "./CRON.log"},                                    // never the root's
  };
  for (const auto& c : cases) {
    LSServerConfig config;
    config.debugDirectory = c.directory;
    EXPECT_EQ(config.SchedulerLogPath(), c.path) << c.directory;
  }
}

TEST(ServerConfigTest, TheSchedulersLogIsWritableUnlessItsPlaceIsTaken) {
  // The process id keeps parallel runs apart, and the removal that follows clears what an aborted
  // run with the same id may have left.
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / ("cronlog-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  LSServerConfig config;
  config.debugDirectory = dir.string();
  std::string reason;
  EXPECT_TRUE(config.SchedulerLogWritable(&reason));  // not there yet: made by the first block
  EXPECT_FALSE(std::filesystem::exists(dir / "CRON.log"));  // the check makes nothing
  // A directory under the log's name cannot be opened for writing even by root, so this case holds
  // whichever account runs the tests, unlike one built on permission bits.
  std::filesystem::create_directory(dir / "CRON.log");
  EXPECT_FALSE(config.SchedulerLogWritable(&reason));
  EXPECT_EQ(reason, "Is a directory");
  // Here the parent itself is absent, so the check fails instead of creating the debug directory.
  config.debugDirectory = (dir / "missing").string();
  EXPECT_FALSE(config.SchedulerLogWritable(&reason));
  EXPECT_EQ(reason, "No such file or directory");
  std::filesystem::remove_all(dir);
}

TEST(ServerConfigTest, TheExportDirectoryIsMadeOwnerOnlyOnFirstUse) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / ("lodestore-export-test-" + std::to_string(getpid()));
  fs::remove_all(root);
  // The test makes only the root itself, which leaves two missing levels, "a" and "a/exports", for
  // the call to create.
  fs::create_directory(root);
  LSServerConfig c;
  c.exportDirectory = (root / "a" / "exports").string();
  std::string error;
  // Success returns an open descriptor that the caller must close; failure returns -1 and fills
  // the error text.
  const int fd = c.OpenExportDirectory(&error);
  ASSERT_GE(fd, 0) << error;
  close(fd);
  // The mask keeps just the rwx bits, so a set-group-ID bit inherited from the parent does not
  // upset the comparison with 0700.
  for (const fs::path& made : {root / "a", root / "a" / "exports"})
    EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all) << made;
  // Used again as it stands, even when its mode was changed meanwhile.
  fs::permissions(root / "a" / "exports", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  // The folder's mode is 0750 by now, so this call would fail if an existing directory had to be
  // owner-only.
  const int again = c.OpenExportDirectory(&error);
  EXPECT_GE(again, 0) << error;
  if (again >= 0) close(again);
  // A file in its place: refused.
  std::ofstream(root / "file").put('x');
  c.exportDirectory = (root / "file").string();
  EXPECT_EQ(c.OpenExportDirectory(&error), -1);
  EXPECT_NE(error.find("cannot open the export directory"), std::string::npos) << error;
  fs::remove_all(root);
}

}  // namespace
