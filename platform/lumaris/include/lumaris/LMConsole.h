#pragma once
// The server's console: commands that list the classes, show objects, change them in transactions,
// start service operations and save the database. `help` prints the grammar (kConsoleHelp).
//
// Transactions: `begin` opens one; add, set and delete then work in it until `commit` or `rollback`.
// Outside begin..commit each add, set and delete runs in a transaction of its own that commits at
// once. A refused commit lists each error (number, object, text) and rolls back.
// A bad command or value prints one "error: ..." line and changes nothing: every word of a command
// is checked (class, members, values converted by the member type's text conversion and checked by
// its validity rule and maximum length, links resolved) before anything is written.
//
// Objects are named by their code, the key parts of their class's primary collection (the class
// part left out) joined by "/", a link part by its target's code; or by "#<id>", the only name of an
// object whose key holds its identifier. The change lines name an object as the commit leaves it.
// Within a code a backslash takes the next character as it stands: a part holding "/" or "\" writes
// it "\/" or "\\", and a code that starts with "#" or is "-" starts with a backslash ("\#1", "\-"). Codes
// are printed in that form, and so is written and shown the value of a member that is a text part of
// a code (code=\#y gives the code "#y"). What show prints is what add and set take back: booleans
// as true or false, enumerations by name, a text that holds a date's seconds (a system parameter of
// date type) as the date; a number outside its member's enumeration (a default 0) is shown with a
// note of what the member takes. An operation's object argument is given as #<id>, its id, or
// "<Class> <code>".
//
// Texts must be valid UTF-8 (raw or through \xHH): anything else is refused.
//
// Saving: `save` writes the committed state to the database file. `quit` does not save: with
// unsaved changes (committed since the last save by the console, an event run or any other client)
// an interactive `quit` (or end of input) asks for a second one; then, and at the end
// of piped input or of a script, an open transaction is rolled back and discarded changes are
// reported on the error stream. A script stops at its first error.
#include <cstdint>
#include <functional>
#include <istream>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tarvandcore/RKRefCount.h"

class DBDatabase;
class DBSessionI;
class DBTransaction;
class DBValueGeneric;
class DBErrorIdxDuplicate;
class DBLObj;
class MTClass;
class MTMember;
class RKErrorI;
namespace lodestore {
class FileHold;
}

namespace lumaris {

// One word of a command line.
struct LMWord {
  std::string text;          // the word without its quotes (for an assignment: the value)
  bool assignment = false;   // the word had an '=' outside quotes
  std::string name;          // assignment: what came before that '='
};

// Splits a command line into words: blanks separate words; double quotes enclose text with blanks,
// '=' or '#', with the escapes \" \\ \n \t \r and \xHH. False, with the reason in `error`, for an
// unterminated quote or a bad escape.
bool SplitCommandLine(std::string_view line, std::vector<LMWord>& words, std::string& error);

// A text as the console prints it: as it stands when it can be read back as one plain word, else
// in double quotes with the escapes above.
std::string QuoteWord(std::string_view text);

// Objects named as the console names them (see above), for other tools that name objects the same
// way. The object of `cls` (or a subclass) named by `ref` ("#<id>" or a code), alive in `trn`;
// null, with the reason in `error`, when there is none.
DBLObj* FindObjectByCode(DBTransaction* trn, MTClass* cls, const std::string& ref, std::string& error);
// The code of `obj` as the console prints it (a link part as its target's code, a "/" within a part
// and a backslash escaped, a code read as "#<id>" or "-" starting with a backslash), which
// FindObjectByCode reads back; empty for an object whose class has no code.
std::string ObjectCode(DBTransaction* trn, const DBLObj* obj);

// The text of the `help` command.
extern const char* const kConsoleHelp;

class LMConsole {
 public:
  // A console on `db` (borrowed), whose file is `dbPath` (UTF-8). Output goes to `out`, the notes on
  // how a session ended to `err` (null: `out`).
  LMConsole(DBDatabase& db, std::string dbPath, std::ostream& out, std::ostream* err = nullptr);
  // Rolls back a transaction still open.
  ~LMConsole();
  LMConsole(const LMConsole&) = delete;
  LMConsole& operator=(const LMConsole&) = delete;

  // Repeat each line read by Run, after "> ", before its output (transcripts).
  void SetEcho(bool echo) { echo_ = echo; }
  // The hold on the database file (borrowed): `save` then refuses when the path no longer names the
  // file held, or when another program wrote to the file since it was loaded or saved.
  void SetFileHold(lodestore::FileHold* hold) { hold_ = hold; }
  // Asked by an interactive Run before and after each line read: true (once) for each Ctrl-C, which
  // then counts as a quit (a read it interrupts fails).
  void SetInterruptCheck(std::function<bool()> taken) { interruptTaken_ = std::move(taken); }
  // Asked by Run and RunScript before each line and when a read ends: the number of a stop signal
  // (SIGTERM, SIGHUP, SIGINT) that came, else 0. The session then ends as `shutdown` does: an open
  // transaction is rolled back, the runs end, the database is saved and the session quits.
  void SetStopCheck(std::function<int()> taken) { stopTaken_ = std::move(taken); }

  // The longest command line read (1 MB): a longer one is refused with one line, without being kept
  // whole in memory, and the next line is read.
  static constexpr std::size_t kLongestLine = 1 << 20;

  // Runs one command line. False when it asks to quit (the quit has been done).
  bool Execute(std::string_view line);
  // Runs the lines of `in` until `quit` or the end of the input, which then quits. With
  // `interactive` a prompt is printed before each line, and with unsaved changes `quit` or the end
  // of the input (Ctrl-D) must come twice.
  void Run(std::istream& in, bool interactive);
  // Runs the script `in` (named `name`) until its end, `quit` or its first error: an error stops it,
  // with "<name>:<line>: stopped at the first error" on the error stream.
  void RunScript(std::istream& in, const std::string& name);
  // Ends the session as `quit` does (once; later calls do nothing).
  void Quit();

  // True once a command has failed (an error line or a refused commit).
  bool HadErrors() const { return hadErrors_; }

 private:
  struct Assignment;
  struct Given;
  using Words = std::vector<LMWord>;

  bool CmdHelp(const Words& w);
  bool CmdClasses(const Words& w);
  bool CmdMembers(const Words& w);
  bool CmdShow(const Words& w);
  bool CmdAdd(const Words& w);
  bool CmdSet(const Words& w);
  bool CmdDelete(const Words& w);
  // link and unlink: an object into or out of a relation's index that no link member holds.
  bool CmdLink(const Words& w);
  bool CmdBegin(const Words& w);
  bool CmdCommit(const Words& w);
  bool CmdRollback(const Words& w);
  bool CmdRun(const Words& w);
  // The return value of an operation as show prints a value of its type (an object identifier as
  // the object it names, when that is alive in `trn`).
  std::string ReturnText(DBTransaction* trn, const DBValueGeneric& value) const;
  bool CmdSave(const Words& w);
  bool CmdQuit(const Words& w);
  bool CmdShutdown(const Words& w);
  // Writes the committed state to the file (at shutdown: DBDatabaseI::IN_SHUTDOWN set for the save
  // chain) and reports it; false, with the reason printed, when it failed.
  bool Save(bool atShutdown);
  // Stops the signal thread, refuses new event runs and waits for those under way (saying so).
  void EndRuns();
  // The wait of EndRuns: at most a bound, naming the events it waits for; then the shell commands
  // still running are ended (RKShell::EndAll), and the runs end after them.
  void WaitForRunsWithinBound();
  // Ends the session for the stop signal `signal` (see SetStopCheck).
  void StopBySignal(int signal);

  // Prints "error: <text>" and marks the session as failed; returns false.
  bool Fail(const std::string& text);
  // The transaction reads and writes see: the open one, else the main version.
  DBTransaction* ReadTrn() const;
  MTClass* FindClass(const LMWord& word, std::string& error) const;
  // `set`: the object set, which a date given as the text show prints for the date it holds keeps
  // (in the hour that repeats when the clock goes back the text alone names the first instant).
  bool ParseAssignments(DBTransaction* trn, MTClass* cls, const Words& w, std::size_t from,
                        std::vector<Assignment>& out, std::string& error, const DBLObj* set = nullptr) const;
  // Writes the assignments; false (the errors printed) when the core refused one.
  bool Apply(DBTransaction* trn, DBLObj* obj, const std::vector<Assignment>& values);
  // Notes the stored members `values` give `obj`, which the commit compares with what it stores.
  void NoteGiven(const DBLObj* obj, const std::vector<Assignment>& values);
  // Before the commit of `trn`: what each member given holds as it begins.
  void NoteHeld(DBTransaction* trn);
  // After the commit: for each stored member given whose committed value differs from the value
  // given, "<member> is <value>: <why>" ("<member> of <object> is ..." for an object other than
  // `named`). Only the objects and members given are read.
  std::vector<std::string> StoredOtherwise(const DBLObj* named) const;
  // A write command's transaction: the open one, or a new one committed by FinishWrite.
  DBTransaction* WriteTrn();
  // Commits an implicit transaction (reports it); for the open one only notes the change.
  // `changed`: false when the command changed nothing ("done" then says so and is not "committed").
  // `named`: the object the command wrote, named after `done` as the transaction leaves it.
  // `before`: what `named` showed before the command (MemberTexts); when the commit's rules leave it
  // so, "changed" is said "unchanged".
  // `note`: said after the object's name (before " (committed)").
  bool FinishWrite(DBTransaction* trn, bool ok, const std::string& done, bool changed = true,
                   const DBLObj* named = nullptr, const std::string& note = "",
                   const std::vector<std::string>* before = nullptr);
  // Commits `trn` and reports the result ("<done>", or the refusal with its errors); `changed`: it
  // holds writes of the console. True on success. With `named`, "<done> <its name after the
  // commit><tail>"; then each member given that the database holds otherwise (StoredOtherwise).
  // `before`: named's MemberTexts before the command; when the commit leaves them so, "unchanged"
  // stands for `done`.
  bool CommitAndReport(DBTransaction* trn, const std::string& done, bool changed, const DBLObj* named = nullptr,
                       const std::string& tail = "", const std::vector<std::string>* before = nullptr);
  void PrintErrors(DBTransaction* trn, std::size_t from);
  // The text of an error in the user's words.
  std::string ErrorText(DBTransaction* trn, const RKErrorI* e) const;
  // The key `holder` holds in the index of `duplicate`, in the user's words; `asSubject`: with its
  // article, as the subject of a sentence ("the code ...", "the key ...").
  std::string HeldKey(DBTransaction* trn, const DBErrorIdxDuplicate* duplicate, const DBLObj* holder,
                      bool asSubject = false) const;
  // Describe, or for an object the console wrote in the current transaction, or one the errors of a
  // refused commit name, its description at the last commit attempt (a refused commit has rolled its
  // values back).
  std::string DescribeWritten(DBTransaction* trn, const DBLObj* obj) const;
  // The value as show prints it; a computed member through its getter.
  std::string ValueText(DBTransaction* trn, const DBLObj* obj, MTMember* member) const;
  bool Shown(const MTMember* member) const;
  // Whether the member can be read: every stored one (links included); a computed one needs a getter.
  static bool Readable(const MTMember* member);
  // Whether the member can be set (a computed one needs a setter).
  static bool Writable(const MTMember* member);
  // show <Class> <code> <member>: one member, a computed one too.
  bool ShowMember(DBTransaction* trn, DBLObj* obj, const std::string& name);
  // The texts of every member the object stores or computes, as `trn` sees them (read in a child of
  // `trn` that is rolled back), a stored number's exact and a date's seconds; none when that child cannot be
  // begun.
  std::optional<std::vector<std::string>> MemberTexts(DBTransaction* trn, const DBLObj* obj);

  // The line as echoed: password values masked, cut when long.
  static std::string EchoText(std::string_view line);
  // The values EchoText masks in `line`, as the console reads them (bad escapes and an unterminated
  // quote taken as they stand): no error message shows them.
  static std::vector<std::string> PasswordValues(std::string_view line);
  // Reads the lines of `in`; `stopOnError`: the first failing command ends the run (false returned,
  // `lineNo` its line).
  bool RunLines(std::istream& in, bool interactive, bool stopOnError, std::size_t& lineNo);
  // For an interactive session with unsaved changes: true the first time (a note asks again). Else
  // the open transaction is rolled back and the runs under way are waited for (EndRuns): true, asking
  // again, when they committed meanwhile; true without a word when a stop signal came meanwhile (the
  // session then ends as the signal ends it).
  bool HoldQuit();
  // Rolls the open transaction back, saying so; nothing when none is open.
  void RollBackOpen();
  // Whether work committed since the last save, by the console or any other client, would be lost.
  bool Unsaved() const;
  // A Ctrl-C came at a terminal (see SetInterruptCheck).
  bool Interrupted() const { return interactive_ && interruptTaken_ && interruptTaken_(); }

  DBDatabase& db_;
  std::string dbPath_;
  // The session the console works in: of the user the setting console_user names (null when the
  // database has no such user; then no operation can be started).
  DBSessionI* session_ = nullptr;
  std::string sessionUser_;
  lodestore::FileHold* hold_ = nullptr;
  std::function<bool()> interruptTaken_;
  std::function<int()> stopTaken_;
  std::ostream& out_;
  std::ostream& err_;
  bool interactive_ = false;
  bool quitAsked_ = false;  // an interactive quit was held back for unsaved changes
  RKSmartPtr<DBTransaction> open_;  // the transaction of begin..commit, or null
  RKSmartPtr<DBTransaction> autoTrn_;  // the last command's own transaction (see WriteTrn), or null
  bool openChanged_ = false;       // the open transaction has had a write
  bool unsaved_ = false;           // the console committed writes since the last save (switches too)
  bool echo_ = false;
  bool hadErrors_ = false;
  bool quit_ = false;
  std::vector<std::string> passwordValues_;  // of the line being run (PasswordValues)
  // Objects written by the console in the current write transaction, with their descriptions.
  std::map<const DBLObj*, std::string> written_;
  // The other objects the errors of a refused commit name that it added, described before its rollback.
  std::map<const DBLObj*, std::string> refused_;
  // The stored members its add and set commands gave, in order (NoteGiven).
  std::vector<Given> given_;
  // The switches set in the open transaction: they acted at once, which its rollback does not undo.
  std::vector<std::string> switchedOpen_;
};

}  // namespace lumaris
