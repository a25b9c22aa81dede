#pragma once
// The fixture of the scheduler's tests: the loaded schema, a new database, a transaction in a session
// of the built-in administrator, the log written into a temporary debug directory, the console's lines
// caught, the time zone pinned to Europe/Paris and the clock fixed at 2030/01/07 09:00:00 local. Test
// operations are declared on the schema for the service events.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "../classes/qsSchemaFixture.h"
#include "classes/IBOAutomation.h"
#include "frame/qsDatabaseTraps.h"
#include "lodestore/Config.h"
#include "lodestore/Services.h"
#include "lodestore/Users.h"
#include "rules/BRError.h"
#include "tarvandcore/RKConsole.h"
#include "tarvandcore/RKSystem.h"

// What the test operations share with the test: a gate the non-blocking operation waits at, its
// progression, and whether it was killed.
struct BOTestServiceState {
  std::mutex mutex;
  std::condition_variable changed;
  bool started = false;   // the non-blocking operation is running
  int starts = 0;         // its runs so far
  bool released = false;  // the test lets it end
  bool killed = false;
  bool locked = false;  // it reports its lock as in progress
  std::int16_t progress = 0;
  std::vector<std::string> calls;  // "warn" runs, with their argument texts
};
inline BOTestServiceState* g_testService = nullptr;

class BOAutomationFixture : public qsSchemaFixture {
 protected:
  void SetUp() override {
    RKClock::SetFixed(RKDateTime(1894003200));  // 2030/01/07 09:00:00 in Paris
    qsSchemaFixture::SetUp();
    ASSERT_TRUE(plugin_->GetLoadErrors().empty());
    g_testService = &service_;
    DeclareTestOperations();
    char folder[] = "/tmp/velmora-automation-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    root_ = folder;
    LSServerConfig config;
    config.debugDirectory = root_;
    LSServerConfig::Install(config);
    RKConsoleStream::SetSinkForTest([this](std::string_view line) {
      std::lock_guard<std::mutex> lock(consoleMutex_);
      console_.emplace_back(line);
      consoleChanged_.notify_all();
    });
    // A planner who is no administrator.
    AddUser(trn_, RKString(u"planner"), RKString(u"Pw-12345"));
    ASSERT_FALSE(trn_->Commit(0));
    session_ = db_->CreateSession(nameAdmin, LSServerConfig::Get().adminInitialPassword);
    ASSERT_NE(session_, nullptr);
    trn_ = Begin();
  }
  void TearDown() override {
    RKConsoleStream::SetSinkForTest({});
    LSServerConfig::Install(LSServerConfig());
    for (DBSessionI* session : {session_, plannerSession_})
      if (session) {
        session->Disconnect();
        session->Release();
      }
    std::error_code ignored;
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(root_, ignored);
    qsSchemaFixture::TearDown();
    g_testService = nullptr;
    RKClock::Restore();
  }

  // A transaction of the administrator's session (or of `session`).
  DBTransaction* Begin(DBSessionI* session = nullptr) {
    DBTransaction* trn =
        DBTransaction::Begin(db_.get(), session ? session : session_, RKString(u"test"), nullptr, 0, nullptr);
    EXPECT_NE(trn, nullptr);
    return trn;
  }
  DBSessionI* PlannerSession() {
    if (!plannerSession_) plannerSession_ = db_->CreateSession(RKString(u"planner"), RKString(u"Pw-12345"));
    return plannerSession_;
  }

  // Adds and commits a shell event; the fixture's transaction is then a new one.
  BOShellEvent* AddShell(const char16_t* code, const char16_t* command = u"true") {
    BOShellEvent* event = BOShellEvent::AddShellEvent(trn_, RKString(code), RKString(u"shell"), RKString(command));
    Commit();
    return event;
  }
  BOServiceEvent* AddService(const RKString& code, const char16_t* service,
                             std::vector<std::pair<std::uint32_t, RKString>> parameters = {}) {
    BOServiceEvent* event =
        BOServiceEvent::AddServiceEvent(trn_, code, RKString(u"service"), RKString(service));
    for (auto& [number, value] : parameters)
      BOEventParameter::AddEventParameter(trn_, number, BOParamType(1), value, event);
    Commit();
    return event;
  }
  void Commit() {
    ASSERT_FALSE(trn_->Commit(0)) << Errors(trn_);
    trn_ = Begin();
  }
  static std::string Errors(const DBTransaction* trn) {
    std::string text;
    for (const RKSmartPtr<RKErrorI>& error : trn->GetErrors()) text += std::to_string(error->GetNumber()) + " ";
    return text;
  }

  // The log file's bytes ("" when there is none).
  std::string Log() const {
    std::ifstream in(root_ + "/CRON.log", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::vector<std::string> Console() {
    std::lock_guard<std::mutex> lock(consoleMutex_);
    return console_;
  }
  // Waits (at most 10 s) until a console line contains `text`.
  bool WaitForConsole(const std::string& text) {
    std::unique_lock<std::mutex> lock(consoleMutex_);
    return consoleChanged_.wait_for(lock, std::chrono::seconds(10), [&] {
      for (const std::string& line : console_)
        if (line.find(text) != std::string::npos) return true;
      return false;
    });
  }
  // The text the catalogue gives error `number` with one parameter.
  std::string MessageText(std::int32_t number, std::int32_t param) {
    RKSmartPtr<RKErrorI> error = NewDBError(meta_.get(), number, RKErrorI::E_NORMAL);
    static_cast<DBError*>(error.GetPtr())->SetParam(0, param, meta_.get());
    return error->AsString().AsUTF8();
  }

  RKScopedTimeZone paris_{"Europe/Paris"};  // pinned before any thread starts
  BOTestServiceState service_;
  std::string root_;
  std::mutex consoleMutex_;
  std::condition_variable consoleChanged_;
  std::vector<std::string> console_;  // guarded by consoleMutex_
  DBSessionI* session_ = nullptr;          // the administrator's (one reference)
  DBSessionI* plannerSession_ = nullptr;   // the planner's, once asked for

 private:
  void DeclareTestOperations();
};

// ---------------------------------------------------------------------------------------------
// Test operations

// "Test: warn": a warning 20001 on no object, and the texts of its arguments in the calls. Blocking.
// Arguments: "First" (int, in), "Result" (int, out), "Third" (int array, in), "Stamp" (date, in),
// "Object" (object, in).
class BOTestWarn : public DBServiceImplI {
 public:
  using DBServiceImplI::DBServiceImplI;
  RKErrorID OnStart(const DBOperArgVals& args) override {
    auto* trn = static_cast<DBTransaction*>(GetTransactionP());
    std::string call = "warn ";
    for (int i = 0; i < 5; ++i) {
      if (i) call += "|";
      if (const DBValueGeneric* value = args.GetArgVal(i))
        for (int k = 0; k < value->GetCount(); ++k) call += (k ? "," : "") + value->AsString(k).AsUTF8();
    }
    {
      std::lock_guard<std::mutex> lock(g_testService->mutex);
      g_testService->calls.push_back(call);
    }
    BRWarning(trn, nullptr, 20001);
    return RKErrorID::SUCCESS;
  }
};

// "Test: refuse": blocking; its start reports 20002.
class BOTestRefuse : public DBServiceImplI {
 public:
  using DBServiceImplI::DBServiceImplI;
  RKErrorID OnStart(const DBOperArgVals&) override { return 20002; }
};

// "Test: wait": not blocking; runs until the test releases it or it is killed, reporting the
// progression the test sets and, while `locked`, a lock in progress.
class BOTestWait : public DBServiceImplI {
 public:
  using DBServiceImplI::DBServiceImplI;
  RKErrorID OnStart(const DBOperArgVals&) override {
    std::unique_lock<std::mutex> lock(g_testService->mutex);
    ++g_testService->starts;
    g_testService->started = true;
    g_testService->changed.notify_all();
    g_testService->changed.wait(lock, [] { return g_testService->released || g_testService->killed; });
    g_testService->started = false;
    return RKErrorID::SUCCESS;
  }
  void OnKill() override {
    {
      std::lock_guard<std::mutex> lock(g_testService->mutex);
      g_testService->killed = true;
    }
    g_testService->changed.notify_all();
  }
  std::int16_t GetProgressionInfo() override {
    std::lock_guard<std::mutex> lock(g_testService->mutex);
    return g_testService->progress;
  }
  DBServiceI::LockStatus GetLockStatusInfo() override {
    std::lock_guard<std::mutex> lock(g_testService->mutex);
    return g_testService->locked ? DBServiceI::DBSVC_LOCK_IN_PROGRESS : DBServiceI::DBSVC_NOT_APPLICABLE;
  }
};

inline void BOAutomationFixture::DeclareTestOperations() {
  auto declare = [this](const char16_t* name, MTCreateServiceImplCallback::Fn creator, int flags) {
    return meta_->AddNormalOperImpl(RKString(name), RKSmartPtr<MTCallbackI>(new MTCreateServiceImplCallback(creator)),
                                    RKSmartPtr<RKObjectI>(new ARGServiceImpl(flags)));
  };
  MTOperI* warn = declare(
      u"Test: warn",
      [](const MTOperI* oper, RKSmartPtr<DBTransactionI> trn) {
        return RKSmartPtr<DBServiceImplI>(new BOTestWarn(oper, trn));
      },
      MTOperI::IS_BLOCKING);
  warn->AddMTOperArgI(RKString(u"First"), db_MetaInfoP->intP, MTOperArgI::IS_IN, nullptr);
  warn->AddMTOperArgI(RKString(u"Result"), db_MetaInfoP->intP, MTOperArgI::IS_OUT, nullptr);
  warn->AddMTOperArgI(RKString(u"Third"), db_MetaInfoP->intP, MTOperArgI::IS_IN | MTOperArgI::IS_ARRAY, nullptr);
  warn->AddMTOperArgI(RKString(u"Stamp"), db_MetaInfoP->DBDateTimeP, MTOperArgI::IS_IN, nullptr);
  warn->AddMTOperArgI(RKString(u"Object"), db_MetaInfoP->DBLObjPP, MTOperArgI::IS_IN, nullptr);
  declare(
      u"Test: refuse",
      [](const MTOperI* oper, RKSmartPtr<DBTransactionI> trn) {
        return RKSmartPtr<DBServiceImplI>(new BOTestRefuse(oper, trn));
      },
      MTOperI::IS_BLOCKING);
  declare(
      u"Test: wait",
      [](const MTOperI* oper, RKSmartPtr<DBTransactionI> trn) {
        return RKSmartPtr<DBServiceImplI>(new BOTestWait(oper, trn));
      },
      0);
}
