// The console's word splitter and its quoting, and `run` on a schema that declares operations, with a
// test module's operation (the other commands: scenarios/*.scn).
#include "lumaris/LMConsole.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lodestore/Config.h"
#include "lodestore/DBCore.h"
#include "lodestore/MTMeta.h"
#include "lodestore/Runs.h"
#include "lodestore/Services.h"
#include "lodestore/Users.h"
#include "tarvandcore/RKDateTime.h"
#include "tarvandcore/RKError.h"
#include "tarvandcore/RKSystem.h"

namespace {

// Each word as name=text for an assignment, else [text].
std::string Shape(const std::string& line)
{
  std::vector<lumaris::LMWord> words;
  std::string error;
  if (!lumaris::SplitCommandLine(line, words, error)) return "error: " + error;
  std::string shape;
  for (const lumaris::LMWord& w : words) shape += w.assignment ? w.name + "=" + w.text + ";" : "[" + w.text + "];";
  return shape;
}

TEST(LMConsole, SplitsWordsAssignmentsAndQuotes)
{
  const struct {
    const char* line;
    const char* shape;
  } cases[] = {
      {"", ""},
      {"  \t ", ""},
      {"show BOSite S1", "[show];[BOSite];[S1];"},
      {"add BOSite code=S1 description=\"Main site\"", "[add];[BOSite];code=S1;description=Main site;"},
      {"set X a==b c=", "[set];[X];a==b;c=;"},                    // the first '=' separates
      {"x \"a=b\" \"#1\"", "[x];[a=b];[#1];"},                     // quoted: never an assignment
      {"x a\"b c\"d", "[x];[ab cd];"},                             // quotes inside a word
      {"x \"\" =v", "[x];[];=v;"},                                 // empty word, empty name
      {"x \"q\\\"\\\\\\n\\t\\r\\x41\"", "[x];[q\"\\\n\t\rA];"},   // escapes
      {"x a\\nb", "[x];[a\\nb];"},                                 // no escapes outside quotes
      {"x \"open", "error: unterminated quote"},
      {"x \"a\\", "error: unterminated quote"},
      {"x \"\\x4\"", "error: bad escape \\x in quotes (two hexadecimal digits expected)"},
      {"x \"\\q\"", "error: unknown escape \\q in quotes (known: \\\" \\\\ \\n \\t \\r \\xHH)"},
  };
  for (const auto& c : cases) EXPECT_EQ(Shape(c.line), c.shape) << c.line;
}

TEST(LMConsole, QuotesOnlyWhatCannotBeReadAsOnePlainWord)
{
  const struct {
    std::string text;
    std::string word;
  } cases[] = {
      {"S1", "S1"},
      {"S1/W1", "S1/W1"},
      {"", "\"\""},
      {"-", "\"-\""},  // a plain - is "no object"
      {"#1", "\"#1\""},
      {"a b", "\"a b\""},
      {"a=b", "\"a=b\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {std::string("a\x01\x7f", 3), "\"a\\x01\\x7f\""},
      {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
  };
  for (const auto& c : cases) EXPECT_EQ(lumaris::QuoteWord(c.text), c.word) << c.text;
}

// `run` alone lists each declared operation as it would be typed (required arguments bare, the
// others in brackets, names with blanks quoted, results left out).
TEST(LMConsole, RunListsTheOperations)
{
  MTMeta meta;
  MTOperI* plan = meta.AddNormalOperImpl(RKString(u"Plan orders"), RKSmartPtr<MTCallbackI>(),
                                         RKSmartPtr<RKObjectI>(new ARGServiceImpl(0)));
  plan->AddMTOperArgI(RKString(u"site"), db_MetaInfoP->DBStringP, MTOperArgI::IS_IN | MTOperArgI::IS_MANDATORY,
                      nullptr);
  plan->AddMTOperArgI(RKString(u"days "), db_MetaInfoP->intP, MTOperArgI::IS_IN, nullptr);
  plan->AddMTOperArgI(RKString(u"made"), db_MetaInfoP->intP, MTOperArgI::IS_OUT, nullptr);
  meta.AddNormalOperImpl(RKString(u"Clean"), RKSmartPtr<MTCallbackI>(), RKSmartPtr<RKObjectI>(new ARGServiceImpl(0)));
  DBDatabase db(&meta, RKString(u"operations"));
  std::ostringstream out;
  lumaris::LMConsole console(db, "operations.db", out);
  console.Execute("run");
  EXPECT_FALSE(console.HadErrors());
  EXPECT_EQ(out.str(),
            "  run \"Plan orders\" site=<DBString> [\"days \"=<int>]\n"
            "  run \"Clean\"\n"
            "2 operations\n");
}

// What a console with --echo prints for the input `line`.
std::string RunEchoed(DBDatabase& db, const std::string& line)
{
  std::ostringstream out;
  lumaris::LMConsole console(db, "echo.db", out);
  console.SetEcho(true);
  std::istringstream in(line);
  console.Run(in, false);
  return out.str();
}

// --echo shows no password value, however the line writes it; the other words stay as typed.
TEST(LMConsole, EchoMasksEveryFormOfAPasswordValue)
{
  const struct {
    const char* line;
    const char* echo;
  } cases[] = {
      {"set BOUser p2 password=Secret1", "set BOUser p2 password=***"},
      {"set BOUser p2 password = Secret2", "set BOUser p2 password = ***"},
      {"set BOUser p2 password =Secret3", "set BOUser p2 password =***"},
      {"set BOUser p2 password= Secret4", "set BOUser p2 password= ***"},
      {"set BOUser p2 \tPassword=\"Secret 5\"", "set BOUser p2 \tPassword=***"},
      {"set BOUser p2 \"pass\\x77ord\"=Secret6", "set BOUser p2 \"pass\\x77ord\"=***"},
      {"set BOUser p2 \"password\"=Secret7 data=x", "set BOUser p2 \"password\"=*** data=***"},
      {"add BOUser name=p3 PASSWORD=Secret8", "add BOUser name=p3 PASSWORD=***"},
      {"show BOUser p2", "show BOUser p2"},
  };
  MTMeta meta;
  DBDatabase db(&meta, RKString(u"echo"));
  for (const auto& c : cases) {
    const std::string shown = RunEchoed(db, c.line);
    EXPECT_EQ(shown.substr(0, shown.find('\n')), std::string("> ") + c.echo) << c.line;
    EXPECT_EQ(shown.find("Secret"), std::string::npos) << shown;
  }
}

// A line the console cannot decode (a bad escape or quote anywhere, bytes that are not UTF-8, raw or
// made by \x) has no sure reading of its member names: the echo masks every value on it, everything
// after the first '=' of each word whatever the quotes, and the value after "name =". No line of the
// output shows a value. A line that decodes is echoed as before.
TEST(LMConsole, EchoMasksEveryValueOfALineItCannotDecode)
{
  const struct {
    std::string line;
    std::string echo;
  } cases[] = {
      {R"(set BOUser p "pass\x7word"=SECRET06)", R"(set BOUser p "pass\x7word"=***)"},
      {R"(set BOUser p "pass\qword"=SECRET07)", R"(set BOUser p "pass\qword"=***)"},
      {R"(set BOUser p "pass\qword"="SECRET08)", R"(set BOUser p "pass\qword"=***)"},
      {R"(set BOUser p "pass\qword=SECRET09)", R"(set BOUser p "pass\qword=***)"},
      {R"(set BOUser p pass"word=SECRET10 name=x)", R"(set BOUser p ***)"},
      {R"(set BOUser p "pass\q=SECRET11")", R"(set BOUser p "pass\q=***)"},
      {"set BOUser p pass\xffword=SECRET12", "set BOUser p pass\xffword=***"},
      {R"(set BOUser p "pass\xffword"=SECRET13)", R"(set BOUser p "pass\xffword"=***)"},
      {R"(set BOUser p pass"word=SECRET14\xff"=x)", R"(set BOUser p pass"word=***)"},
      {R"(set BOUser p "pass\qword" = SECRET15 x)", R"(set BOUser p "pass\qword" = *** ***)"},
      {R"(set BOUser p "pass\qword"= SECRET16)", R"(set BOUser p "pass\qword"= ***)"},
      {R"(set BOUser p "pass\qword" =SECRET17)", R"(set BOUser p "pass\qword" =***)"},
      {R"(set BOUser p n=SECRET18 "pass\qword"=SECRET19 m="SECRET20" k=)",
       R"(set BOUser p n=*** "pass\qword"=*** m=*** k=)"},
      {R"(set BOSite S1 description="bad \xff SECRET21")", R"(set BOSite S1 description=***)"},
      // Lines that decode.
      {R"(set BOSite S1 description="caf\xc3\xa9" name=x)", R"(set BOSite S1 description="caf\xc3\xa9" name=x)"},
      {R"(set BOSite S1 "de=scription"=x)", R"(set BOSite S1 "de=scription"=x)"},
  };
  MTMeta meta;
  DBDatabase db(&meta, RKString(u"echo"));
  for (const auto& c : cases) {
    const std::string shown = RunEchoed(db, c.line);
    EXPECT_EQ(shown.substr(0, shown.find('\n')), "> " + c.echo) << c.line;
    EXPECT_NE(shown.find("\nerror: "), std::string::npos) << shown;
    EXPECT_EQ(shown.find("SECRET"), std::string::npos) << shown;
  }
}

// A line beyond the stated length is refused with one line, without its text, and the console goes
// on with the next; a line of exactly that length is read.
TEST(LMConsole, RefusesALineBeyondItsLengthAndGoesOn)
{
  const std::size_t longest = lumaris::LMConsole::kLongestLine;
  ASSERT_EQ(longest, 1u << 20);
  MTMeta meta;
  DBDatabase db(&meta, RKString(u"lines"));
  std::ostringstream out;
  lumaris::LMConsole console(db, "lines.db", out);
  std::istringstream in("#" + std::string(longest - 1, 'x') + "\n" + "frob" + std::string(longest, 'y') +
                        "\nclasses\n");
  console.Run(in, false);
  const std::string shown = out.str();
  EXPECT_EQ(shown.substr(0, shown.find('\n') + 1),
            "error: the line is longer than 1048576 bytes (1 MB): refused; nothing was done\n");
  EXPECT_EQ(shown.find("yyy"), std::string::npos);
  EXPECT_NE(shown.find(" classes\n"), std::string::npos) << "the next line ran";
  EXPECT_TRUE(console.HadErrors());
}

// A test module's operation, "Add user": adds a user of the name given and returns its identifier;
// with a quantity it adds warning 20049; it returns the result asked for.
int g_created = 0;  // services the creator made

class AddUser : public DBServiceImplI {
 public:
  using DBServiceImplI::DBServiceImplI;
  RKErrorID OnStart(const DBOperArgVals& args) override
  {
    auto* trn = static_cast<DBTransaction*>(GetTransactionP());
    MTClass* user = trn->GetMetaP()->GetSYSUserClass();
    DBLObj* added = trn->Add(user);
    added->Set(trn, user->FindMember(u"name", true), args.GetArgVal(0)->AsDBValue());
    id_ = static_cast<std::int32_t>(added->GetObjectID());
    if (const DBValueGeneric* quantity = args.GetArgVal(2)) {
      RKSmartPtr<DBErrorGeneric> warning =
          DBErrorGeneric::Create(trn->GetMetaP()->GetMessageSource(), 20049, RKErrorI::E_WARNING);
      warning->SetParam(0, static_cast<const RKDouble*>(quantity->GetValueP())->GetValue());
      trn->AddError(RKSmartPtr<RKErrorI>(warning.GetPtr()), added);
    }
    const DBValueGeneric* result = args.GetArgVal(1);
    return result ? *static_cast<const std::int32_t*>(result->GetValueP()) : 0;
  }
  DBValueGeneric GetReturnValue() override
  {
    DBValueGeneric value(GetOperP()->GetResultTypeI());
    value.Set(DBValue(DBValue::LONG, 0, &id_));
    return value;
  }

 private:
  std::int32_t id_ = 0;
};

RKSmartPtr<DBServiceImplI> CreateAddUser(const MTOperI* oper, RKSmartPtr<DBTransactionI> trn)
{
  ++g_created;
  return RKSmartPtr<DBServiceImplI>(new AddUser(oper, trn));
}

// A database with the operation, the administrator "admin" and the user "planner"; each test makes
// its console after setting the configuration.
class ConsoleRunTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    catalog.Add(1022, u"The operation could not be carried out with the values given");
    catalog.Add(LS_ERR_NO_RIGHT, u"User %1 may not start the operation \"%2\"");
    catalog.Add(20049, u"Only %1 released");
    meta.SetMessageSource(&catalog);
    MTOperI* oper = meta.AddNormalOperImpl(RKString(u"Add user"),
                                           RKSmartPtr<MTCallbackI>(new MTCreateServiceImplCallback(&CreateAddUser)),
                                           RKSmartPtr<RKObjectI>(new ARGServiceImpl(12)));
    const int required = MTOperArgI::IS_IN | MTOperArgI::IS_MANDATORY;
    oper->AddMTOperArgI(RKString(u"User name "), db_MetaInfoP->DBStringP, required, nullptr);
    oper->AddMTOperArgI(RKString(u"Result"), db_MetaInfoP->intP, MTOperArgI::IS_IN, nullptr);
    oper->AddMTOperArgI(RKString(u"Quantity"), db_MetaInfoP->RKDoubleP, MTOperArgI::IS_IN, nullptr);
    oper->AddMTOperArgI(RKString(u"Due"), db_MetaInfoP->RKDateTimeP, MTOperArgI::IS_IN, nullptr);
    oper->AddMTOperArgI(RKString(u"Owner"), db_MetaInfoP->DBLObjIDP, MTOperArgI::IS_IN, nullptr);
    oper->AddMTOperArgI(RKString(u"ret"), db_MetaInfoP->DBLObjIDP, MTOperArgI::IS_OUT, nullptr);
    db = std::make_unique<DBDatabase>(&meta, RKString(u"run"));
    db->Create();
    const lodestore::ServerWork asServer;
    DBTransaction* t = DBTransaction::Begin(db.get(), nullptr, u"users", nullptr, 0, nullptr);
    for (const char16_t* name : {u"admin", u"planner"}) {
      MTClass* user = meta.GetSYSUserClass();
      DBLObj* u = t->Add(user);
      const RKString text(name);
      u->Set(t, user->FindMember(u"name", true), DBValue(DBValue::STRINGI, 0, &text));
      const unsigned char isAdmin = text == RKString(u"admin") ? 1 : 0;
      u->Set(t, user->FindMember(u"isAdmin", true), DBValue(DBValue::BOOL, 0, &isAdmin));
    }
    ASSERT_FALSE(t->Commit(0));
    g_created = 0;
  }
  void TearDown() override { LSServerConfig::Install(LSServerConfig()); }
  // Runs `lines` in a console of the configured user; returns what it printed.
  std::string Run(const std::vector<std::string>& lines, const LSServerConfig& config = LSServerConfig())
  {
    LSServerConfig::Install(config);
    std::ostringstream out;
    lumaris::LMConsole console(*db, "run.db", out);
    for (const std::string& line : lines) console.Execute(line);
    hadErrors = console.HadErrors();
    return out.str();
  }
  std::string Described(const char16_t* user)
  {
    const SYSUser* u = db->FindUser(user);
    return u ? "SYSUser " + RKString(user).AsUTF8() + " #" + std::to_string(u->GetObjectID()) : "no user";
  }

  RKMessageCatalog catalog;
  MTMeta meta;
  std::unique_ptr<DBDatabase> db;
  bool hadErrors = false;
};

// A password value stays out of the echo and of every error line however the line writes the member
// (with \x escapes too) and whatever refuses it: a bad escape, an unterminated quote, a word where a
// class, an object or member=value is expected.
TEST_F(ConsoleRunTest, NoLineShowsAPasswordValue)
{
  const struct {
    const char* line;
    const char* echo;
  } cases[] = {
      {R"(set SYSUser admin "pass\x77ord"="Secret1\q")", R"(set SYSUser admin "pass\x77ord"=***)"},
      {R"(set SYSUser admin "pass\x77ord"="Secret2)", R"(set SYSUser admin "pass\x77ord"=***)"},
      {R"(set SYSUser admin "pass\x77ord"="Secret3\x4")", R"(set SYSUser admin "pass\x77ord"=***)"},
      {R"(set SYSUser admin "pass\x77ord=Secret4)", R"(set SYSUser admin ***)"},
      {R"(set SYSUser admin "pass\x77ord=Secret5")", R"(set SYSUser admin ***)"},
      {R"(set SYSUser admin "pass\x77ord"="Secret6\xff")", R"(set SYSUser admin "pass\x77ord"=***)"},
      {R"(set SYSUser admin password= Secret7)", R"(set SYSUser admin password= ***)"},
      {R"(set SYSUser "pass\x77ord=Secret8" name=x)", R"(set SYSUser *** name=***)"},
      {R"(add "pass\x77ord"=Secret9)", R"(add "pass\x77ord"=***)"},
      {R"(set SYSUser admin pass"word"=Secret10 isAdmin=maybe)", R"(set SYSUser admin pass"word"=*** isAdmin=***)"},
  };
  for (const auto& c : cases) {
    const std::string shown = RunEchoed(*db, c.line);
    EXPECT_EQ(shown.substr(0, shown.find('\n')), std::string("> ") + c.echo) << c.line;
    EXPECT_NE(shown.find("\nerror: "), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Secret"), std::string::npos) << shown;
  }
}

// Outside begin..commit the run commits when its result is 0 and rolls back otherwise; in an open
// transaction it leaves the transaction to the user. The result, "ret" (an object as show names
// it; none for a failed run) and the transaction's errors and warnings are printed.
TEST_F(ConsoleRunTest, RunPrintsResultReturnValueAndTheTransactionsErrors)
{
  const std::string added = Run({"run \"Add user\" \"User name \"=carol"});
  EXPECT_EQ(added, "result 0\nret=" + Described(u"carol") + "\ncommitted\n");
  EXPECT_FALSE(hadErrors);
  const std::string warned = Run({"run \"Add user\" \"User name \"=dave Quantity=6"});
  EXPECT_EQ(warned, "result 0\nret=" + Described(u"dave") + "\ncommitted (with 1 warning)\n  1. warning 20049 on " +
                        Described(u"dave") + ": Only 6 released\n");
  const std::string failed = Run({"run \"Add user\" \"User name \"=erin Result=1022 Quantity=2"});
  EXPECT_EQ(db->FindUser(u"erin"), nullptr);
  EXPECT_TRUE(hadErrors);
  EXPECT_EQ(failed.substr(0, failed.find('\n') + 1),
            "result 1022: The operation could not be carried out with the values given\n");
  EXPECT_EQ(failed.find("ret="), std::string::npos) << failed;  // a failed run shows no result
  EXPECT_NE(failed.find("\n  1. warning 20049 on SYSUser erin #"), std::string::npos) << failed;
  EXPECT_EQ(failed.substr(failed.rfind(": Only")), ": Only 2 released\nrolled back: nothing was changed\n");
  // In an open transaction: run, then the user's rollback.
  const std::string open = Run({"begin", "run \"Add user\" \"User name \"=frank Owner=#1", "rollback"});
  EXPECT_EQ(open.substr(0, open.find("ret=")), "transaction begun\nresult 0\n");
  EXPECT_NE(open.find("ret=SYSUser frank #"), std::string::npos) << open;
  EXPECT_EQ(open.substr(open.rfind('\n', open.size() - 2) + 1), "rolled back\n");
  EXPECT_EQ(db->FindUser(u"frank"), nullptr);
  EXPECT_EQ(g_created, 4);
}

// The console's user must have the right to start the operation; otherwise, or without such a
// user, one line says why and nothing runs.
TEST_F(ConsoleRunTest, RunIsRefusedToAUserWithoutTheRight)
{
  LSServerConfig denied;
  denied.deniedUsers = {u"planner", u"admin"};
  denied.consoleUser = u"planner";
  EXPECT_EQ(Run({"run \"Add user\" \"User name \"=carol"}, denied),
            "error: error 2116: User planner may not start the operation \"Add user\"; nothing ran\n");
  EXPECT_TRUE(hadErrors);
  EXPECT_EQ(g_created, 0);
  EXPECT_EQ(db->FindUser(u"carol"), nullptr);
  LSServerConfig admin = denied;  // an administrator is never denied
  admin.consoleUser = u"admin";
  const std::string ran = Run({"run \"Add user\" \"User name \"=carol"}, admin);
  EXPECT_EQ(ran, "result 0\nret=" + Described(u"carol") + "\ncommitted\n");
  LSServerConfig nobody;
  nobody.consoleUser = u"ghost";
  EXPECT_EQ(Run({"run \"Add user\" \"User name \"=dave"}, nobody),
            "error: the console works for \"ghost\" (setting console_user), who is no user of this database: no "
            "operation can be started\n");
  EXPECT_EQ(g_created, 1);
}

// Bad input: one clear line, and nothing runs.
TEST_F(ConsoleRunTest, RunRefusesBadInputWithOneLineAndRunsNothing)
{
  RKScopedTimeZone utc("UTC");  // the range of dates is named on the local clock
  const struct {
    const char* line;
    const char* error;
  } cases[] = {
      {"run \"No such\" a=1", "unknown operation \"No such\""},
      // A name close to a declared one (letters compared without case) names it.
      {"run \"add USER\"", "unknown operation \"add USER\" (did you mean \"Add user\"?)"},
      {"run \"Ad usr\" a=1", "unknown operation \"Ad usr\" (did you mean \"Add user\"?)"},
      {"run \"Add user\" Name=x", "operation \"Add user\" has no argument \"Name\""},
      {"run \"Add user\" ret=1 \"User name \"=x", "operation \"Add user\" has no argument \"ret\""},
      {"run \"Add user\" \"User name\"=x", "operation \"Add user\" has no argument \"User name\""},
      {"run \"Add user\" \"User name \"=x \"User name \"=y", "argument \"User name \" is given twice"},
      {"run \"Add user\" Result=1", "operation \"Add user\" needs the argument \"User name \""},
      {"run \"Add user\" \"User name \"", "argument=value expected, not \"User name \""},
      {"run \"Add user\" \"User name \"=x Result=abc",
       "\"abc\" is not a valid value for argument \"Result\" (int): a whole number from -2147483648 to "
       "2147483647 expected"},
      {"run \"Add user\" \"User name \"=x Quantity=nan",
       "\"nan\" is not a valid value for argument \"Quantity\" (RKDouble): a finite number, such as 12.5 or 1e-3 "
       "expected"},
      {"run \"Add user\" \"User name \"=x Due=2024/13/01",
       "\"2024/13/01\" is not a valid value for argument \"Due\" (RKDateTime): a date \"YYYY/MM/DD HH:MM:SS\" or "
       "\"YYYY/MM/DD\" from \"1970/01/01 00:00:00\" to \"9999/12/31 23:59:59\" expected"},
      {"run \"Add user\" \"User name \"=x Owner=#x",
       "\"#x\" is not a valid value for argument \"Owner\" (DBLObjID): an object as #<id>, its id or "
       "\"<Class> <code>\" expected"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Run({c.line}), std::string("error: ") + c.error + "\n") << c.line;
    EXPECT_TRUE(hadErrors) << c.line;
  }
  EXPECT_EQ(g_created, 0);
  EXPECT_EQ(db->FindUser(u"x"), nullptr);
}

// What each save chain saw: IN_SHUTDOWN set, the signal thread running.
struct SaveSeen {
  bool inShutdown;
  bool threadRunning;
  bool operator==(const SaveSeen&) const = default;
};
std::vector<SaveSeen> g_saves;

void RecordSave(DBDatabase_Traps_common1* msg)
{
  g_saves.push_back({(msg->dbP->flags & DBDatabaseI::IN_SHUTDOWN) != 0, msg->dbP->IsSignalThreadRunning()});
  msg->PassOn();
}

// `shutdown` stops the signal thread and saves with IN_SHUTDOWN, then ends; `quit` saves nothing; a
// plain `save` is no shutdown save.
class ConsoleShutdownTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    meta.GetDatabaseMethod(DBDatabase_MTMethod::SAVE)->AddTrap(u"RecordSave", &RecordSave);
    dir = std::filesystem::temp_directory_path() / ("lumaris-shutdown-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    g_saves.clear();
  }
  void TearDown() override
  {
    LSRuns::ReopenForTest();
    std::filesystem::remove_all(dir);
  }
  std::unique_ptr<DBDatabase> NewDatabase()
  {
    auto db = std::make_unique<DBDatabase>(&meta, RKString(u"shutdown"));
    db->Create();
    db->StartSignalThread();
    return db;
  }

  MTMeta meta;
  std::filesystem::path dir;
};

TEST_F(ConsoleShutdownTest, ShutdownSavesWithTheFlagQuitSavesNothing)
{
  const struct {
    const char* name;
    std::vector<std::string> lines;
    std::vector<SaveSeen> saves;
    bool ended;
    bool fileWritten;
    const char* outputHas;
    bool missingFolder = false;  // the file's folder does not exist: the save fails
  } cases[] = {
      {"shutdown", {"shutdown"}, {{true, false}}, true, true, "saved "},
      {"quit", {"quit"}, {}, true, false, ""},
      {"save, then quit", {"save", "quit"}, {{false, true}}, true, true, "saved "},
      {"shutdown takes no argument", {"shutdown now"}, {}, false, false, "error: usage: shutdown"},
      {"an open transaction is rolled back first", {"begin", "shutdown"}, {{true, false}}, true, true,
       "the open transaction was rolled back\nsaved "},
      {"a failed save: the server goes on, its signals too", {"shutdown"}, {{true, false}}, false, false,
       "the server goes on", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_saves.clear();
    const std::string path =
        (dir / (c.missingFolder ? "missing" : "") / (std::string(c.name).substr(0, 4) + ".db")).string();
    std::filesystem::remove(path);
    std::unique_ptr<DBDatabase> db = NewDatabase();
    std::ostringstream out;
    bool goOn = true;
    {
      lumaris::LMConsole console(*db, path, out);
      for (const std::string& line : c.lines) goOn = console.Execute(line);
    }
    EXPECT_EQ(g_saves, c.saves);
    EXPECT_EQ(!goOn, c.ended);
    EXPECT_EQ(std::filesystem::exists(path), c.fileWritten);
    EXPECT_NE(out.str().find(c.outputHas), std::string::npos) << out.str();
    EXPECT_EQ(db->IsSignalThreadRunning(), !c.ended);
    EXPECT_EQ((db->flags & DBDatabaseI::IN_SHUTDOWN) != 0, c.ended && !c.saves.empty() && c.saves.back().inShutdown);
    LSRuns::ReopenForTest();
  }
}

// A run under way at shutdown is waited for before the save; no new run is admitted meanwhile.
TEST_F(ConsoleShutdownTest, ShutdownThreadsWaitForTheRunsUnderWay)
{
  std::unique_ptr<DBDatabase> db = NewDatabase();
  const std::string path = (dir / "wait.db").string();
  auto run = std::make_unique<LSRunTicket>(LSRunTicket::NEW_RUN);
  ASSERT_TRUE(run->Admitted());
  std::ostringstream out;
  lumaris::LMConsole console(*db, path, out);
  std::thread shutdown([&] { console.Execute("shutdown"); });
  RKPollPoint poll;
  poll.WaitUntil([] { return LSRuns::IsShuttingDown(); }, 5);
  EXPECT_FALSE(LSRunTicket(LSRunTicket::NEW_RUN).Admitted());
  EXPECT_TRUE(g_saves.empty());  // still waiting for the run
  run.reset();
  shutdown.join();
  EXPECT_EQ(g_saves, (std::vector<SaveSeen>{{true, false}}));
}

}  // namespace
