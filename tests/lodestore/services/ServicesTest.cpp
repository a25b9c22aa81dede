// The service run time: a test module declares two operations, one blocking ("Add article") and one
// that runs on a worker ("Wait for release", which waits until the test releases or kills it).
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../persist/PersistSchema.h"
#include "lodestore/Config.h"
#include "lodestore/Services.h"
#include "tarvandcore/RKSystem.h"

using namespace lodestore;

namespace {

// What the test module's services did, in order, and the gate the waiting operation waits at.
struct ModuleLog {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> events;
  bool released = false;
  bool killed = false;
  int progress = 0;

  void Add(const std::string& event) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      events.push_back(event);
    }
    changed.notify_all();
  }
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> lock(mutex);
    return events;
  }
  // Waits until `event` has been logged.
  void WaitFor(const std::string& event) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return std::find(events.begin(), events.end(), event) != events.end(); });
  }
  void Release() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      released = true;
    }
    changed.notify_all();
  }
};

ModuleLog* g_log = nullptr;
std::thread::id g_onStartThread;

// "Add article": adds an article with the code given; "Throw" makes it throw.
class AddArticle : public DBServiceImplI {
 public:
  using DBServiceImplI::DBServiceImplI;
  RKErrorID OnStart(const DBOperArgVals& args) override {
    g_onStartThread = std::this_thread::get_id();
    g_log->Add("add:start");
    const DBValueGeneric* code = args.GetArgVal(0);
    if (code && *static_cast<const RKString*>(code->GetValueP()) == RKString(u"Throw"))
      throw std::runtime_error("refused");
    auto* trn = static_cast<DBTransaction*>(GetTransactionP());
    MTClass* article = trn->GetMetaP()->FindClass(u"Article");
    DBLObj* obj = trn->Add(article);
    if (!obj || !code) return LS_ERR_API_1022;
    obj->Set(trn, article->FindMember(u"code"), code->AsDBValue());
    id_ = static_cast<std::int32_t>(obj->GetObjectID());
    return RKErrorID::SUCCESS;
  }
  DBValueGeneric GetReturnValue() override {
    DBValueGeneric value(GetOperP()->GetResultTypeI());
    value.Set(DBValue(DBValue::LONG, 0, &id_));
    return value;
  }

 private:
  std::int32_t id_ = 0;
};

// "Wait for release": waits until the test releases it (result SUCCESS, return value 7) or kills
// it (result 1022); reports the progress the test sets.
class WaitForRelease : public DBServiceImplI {
 public:
  using DBServiceImplI::DBServiceImplI;
  ~WaitForRelease() override { g_log->Add("wait:destroyed"); }
  RKErrorID OnStart(const DBOperArgVals&) override {
    g_onStartThread = std::this_thread::get_id();
    g_log->Add("wait:start");
    bool killed = false;
    {
      std::unique_lock<std::mutex> lock(g_log->mutex);
      g_log->changed.wait(lock, [] { return g_log->released || g_log->killed; });
      killed = g_log->killed;
    }
    g_log->Add("wait:end");
    return killed ? RKErrorID(LS_ERR_API_1022) : RKErrorID::SUCCESS;
  }
  void OnKill() override {
    {
      std::lock_guard<std::mutex> lock(g_log->mutex);
      g_log->killed = true;
    }
    g_log->changed.notify_all();
  }
  std::int16_t GetProgressionInfo() override {
    std::lock_guard<std::mutex> lock(g_log->mutex);
    return static_cast<std::int16_t>(g_log->progress);
  }
  DBValueGeneric GetReturnValue() override {
    DBValueGeneric value(db_MetaInfoP->intP);
    const std::int32_t seven = 7;
    value.Set(DBValue(DBValue::INT, 0, &seven));
    return value;
  }
};

RKSmartPtr<DBServiceImplI> CreateAddArticle(const MTOperI* oper, RKSmartPtr<DBTransactionI> trn) {
  g_log->Add("add:created");
  return RKSmartPtr<DBServiceImplI>(new AddArticle(oper, trn));
}
RKSmartPtr<DBServiceImplI> CreateWaitForRelease(const MTOperI* oper, RKSmartPtr<DBTransactionI> trn) {
  return RKSmartPtr<DBServiceImplI>(new WaitForRelease(oper, trn));
}

// The test module's meta plug-in: declares the operations at its load, logs its unload.
class ServiceModule : public MTPlugin {
 public:
  explicit ServiceModule(MTMeta* meta) : MTPlugin(meta, u"ServiceModule", u"1_000", u"sm", false) {}
  void Load() override {
    addArticle = Declare(u"Add article", &CreateAddArticle, MTOperI::IS_BLOCKING);
    addArticle->AddMTOperArgI(u"Code ", db_MetaInfoP->DBStringP, MTOperArgI::IS_IN | MTOperArgI::IS_MANDATORY, nullptr);
    addArticle->AddMTOperArgI(u"ret", db_MetaInfoP->DBLObjIDP, MTOperArgI::IS_OUT, nullptr);
    waitForRelease = Declare(u"Wait for release", &CreateWaitForRelease, 0);
  }
  void Unload() override { g_log->Add("unload"); }
  MTOperI* Declare(const char16_t* name, MTCreateServiceImplCallback::Fn creator, int flags) {
    return metaP->AddNormalOperImpl(name, RKSmartPtr<MTCallbackI>(new MTCreateServiceImplCallback(creator)),
                                    RKSmartPtr<RKObjectI>(new ARGServiceImpl(flags)));
  }
  MTOperI* addArticle = nullptr;
  MTOperI* waitForRelease = nullptr;
};

// Installs a configuration for one test and restores the defaults after it.
struct ScopedConfig {
  explicit ScopedConfig(const LSServerConfig& c) { LSServerConfig::Install(c); }
  ~ScopedConfig() { LSServerConfig::Install(LSServerConfig()); }
};

class ServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log = &log;
    schema = std::make_unique<PersistSchema>();
    module = std::make_unique<ServiceModule>(schema->meta.get());
    schema->meta->LoadPlugins();
    db = CreateDatabase(schema->meta.get(), u"services");
    DBTransaction* t = BeginTrn(db.get());
    AddUser(t, u"boss", true);
    AddUser(t, u"planner", false);
    ASSERT_FALSE(t->Commit(0));
  }
  void TearDown() override {
    db.reset();
    schema->meta->UnloadPlugins();
    schema->meta->UnregisterPlugin(module.get());
    module.reset();
    schema.reset();
    g_log = nullptr;
  }
  void AddUser(DBTransaction* t, const RKString& name, bool isAdmin) {
    const ServerWork asServer;
    DBLObj* u = t->Add(schema->appUser);
    SetValue(t, u, schema->appUser->FindMember(u"name"), DBValue::STRINGI, &name);
    const RKString password(u"Pw-12345");
    SetValue(t, u, schema->appUser->FindMember(u"password"), DBValue::STRINGI, &password);
    const unsigned char flag = isAdmin ? 1 : 0;
    SetValue(t, u, schema->appUser->FindMember(u"isAdmin"), DBValue::BOOL, &flag);
  }
  // A transaction in a session of `user` (null: no session); the session is held by the fixture.
  DBTransaction* BeginAs(const RKString& user) {
    DBSessionI* session = user.empty() ? nullptr : OpenSession(db.get(), user, u"Pw-12345");
    if (session) {
      RKSmartPtr<DBSessionI> held;
      held.Attach(session);  // the reference OpenSession gave
      sessions.push_back(std::move(held));
    }
    return DBTransaction::Begin(db.get(), session, u"client", nullptr, 0, nullptr);
  }
  DBOperArgVals Code(const RKString& code) {
    DBValueGeneric value(db_MetaInfoP->DBStringP);
    value.Set(DBValue(DBValue::STRINGI, 0, &code));
    DBOperArgVals args;
    args.AddArgVal(0, value);
    return args;
  }
  // "Wait for release" running on its worker in `t` (once its OnStart has begun), or null.
  DBService* StartWaiting(DBTransaction* t) {
    DBService* service = DBOper::CreateService(module->waitForRelease, t);
    if (service && service->Start(DBOperArgVals(), DBServiceI::SM_DEFAULT) != RKErrorID::SUCCESS) {
      DBOper::Delete(service);
      return nullptr;
    }
    if (service) log.WaitFor("wait:start");
    return service;
  }
  std::size_t Articles(DBTransaction* t) {
    std::size_t n = 0;
    DBLObj* current = nullptr;
    DBIterator it(t, schema->article, &current);
    while (it.FetchNext()) n += current->IsDeleted(t, false) ? 0 : 1;
    return n;
  }

  ModuleLog log;
  std::unique_ptr<PersistSchema> schema;
  std::unique_ptr<ServiceModule> module;
  std::unique_ptr<DBDatabase> db;
  std::vector<RKSmartPtr<DBSessionI>> sessions;
};

TEST_F(ServicesTest, TheDeclarationKeepsFlagsArgumentsAndTheResultType) {
  MTOperI* add = schema->meta->FindOper(u"Add article");
  ASSERT_EQ(add, module->addArticle);
  EXPECT_EQ(add->GetStatus(), MTOperI::IS_BLOCKING);
  EXPECT_TRUE(add->IsBlocking());
  EXPECT_FALSE(module->waitForRelease->IsBlocking());
  ASSERT_EQ(add->GetArgs().size(), 2u);
  EXPECT_EQ(add->GetArgs()[0]->GetName(), RKString(u"Code "));
  EXPECT_EQ(add->GetResultTypeI(), db_MetaInfoP->DBLObjIDP);  // from the output argument "ret"
  EXPECT_EQ(module->waitForRelease->GetResultTypeI(), nullptr);
}

// Rights are asked before the creator runs; a refusal names the user and the operation, and
// nothing runs.
TEST_F(ServicesTest, OnlyUsersWithTheRightStartAnOperation) {
  struct Case {
    const char* name;
    RKString user;  // empty: a transaction without session
    std::vector<RKString> denied;
    bool runs;
    const char* refusedAs;  // parameter %1 of the refusal
  };
  const Case cases[] = {
      {"administrator", u"boss", {}, true, ""},
      {"user", u"planner", {}, true, ""},
      {"denied user", u"planner", {u"planner"}, false, "planner"},
      {"denied administrator", u"boss", {u"boss"}, true, ""},
      {"no session", u"", {}, false, "(no user)"},
  };
  for (const Case& c : cases) {
    LSServerConfig config;
    config.deniedUsers = c.denied;
    ScopedConfig scoped(config);
    log.events.clear();
    DBTransaction* t = BeginAs(c.user);
    RKSmartPtr<RKErrorI> refusal;
    DBService* service = DBOper::CreateService(module->addArticle, t, &refusal);
    EXPECT_EQ(service != nullptr, c.runs) << c.name;
    if (service) {
      EXPECT_EQ(service->Start(Code(u"A1"), DBServiceI::SM_DEFAULT), RKErrorID::SUCCESS) << c.name;
      DBOper::Delete(service);
      EXPECT_EQ(Articles(t), 1u) << c.name;
    } else {
      ASSERT_TRUE(refusal) << c.name;
      EXPECT_EQ(refusal->GetNumber(), LS_ERR_NO_RIGHT) << c.name;
      EXPECT_EQ(refusal->GetParams(),
                (std::vector<RKString>{RKString::FromUTF8(c.refusedAs), RKString(u"Add article")}))
          << c.name;
      EXPECT_TRUE(log.Events().empty()) << c.name;  // not even the creator ran
      EXPECT_EQ(Articles(t), 0u) << c.name;
      EXPECT_FALSE(t->HasErrors()) << c.name;
    }
    t->Rollback(true);
  }
}

// A blocking run is OnStart on the caller's thread, in the transaction the service was made for,
// which it leaves open; its return value is the implementation's.
TEST_F(ServicesTest, ABlockingRunWorksOnTheCallersThreadInItsTransaction) {
  DBTransaction* t = BeginAs(u"boss");
  DBService* service = DBOper::CreateService(module->addArticle, t);
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(service->GetStatus(), DBServiceI::ST_NOT_STARTED);
  EXPECT_EQ(service->GetProgressionInfo(), 0);
  EXPECT_EQ(service->Start(Code(u"A1"), DBServiceI::SM_DEFAULT), RKErrorID::SUCCESS);
  EXPECT_EQ(g_onStartThread, std::this_thread::get_id());
  EXPECT_EQ(service->GetStatus(), DBServiceI::ST_DONE);
  EXPECT_EQ(service->GetProgressionInfo(), 1);
  const DBValueGeneric ret = service->GetReturnValue();
  ASSERT_EQ(ret.GetTypeI(), db_MetaInfoP->DBLObjIDP);
  DBLObj* added = t->GetPFromID(static_cast<std::uint32_t>(*static_cast<const std::int32_t*>(ret.GetValueP())));
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->GetClassP(), schema->article);
  EXPECT_EQ(t->GetState(), DBTransactionI::READWRITE);
  // A service runs once.
  EXPECT_EQ(service->Start(Code(u"A2"), DBServiceI::SM_DEFAULT), RKErrorID(LS_ERR_API));
  EXPECT_EQ(Articles(t), 1u);
  DBOper::Delete(service);
  t->Rollback(true);
}

TEST_F(ServicesTest, AnExceptionLeavingOnStartIsACoreError) {
  DBTransaction* t = BeginAs(u"boss");
  DBService* service = DBOper::CreateService(module->addArticle, t);
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(service->Start(Code(u"Throw"), DBServiceI::SM_DEFAULT), RKErrorID(LS_ERR_EXCEPTION));
  EXPECT_EQ(service->GetStatus(), DBServiceI::ST_DONE);
  ASSERT_EQ(t->GetErrors().size(), 1u);
  EXPECT_EQ(t->GetErrors()[0]->GetNumber(), LS_ERR_EXCEPTION);
  DBOper::Delete(service);
  t->Rollback(true);
}

// A worker run: in process until OnStart returns, progress from the implementation, then 1; Kill
// reaches OnKill; the result and the return value are read once it is done.
TEST_F(ServicesTest, WorkerThreadsReportStatusProgressAndKill) {
  DBTransaction* t = BeginAs(u"planner");
  DBService* service = DBOper::CreateService(module->waitForRelease, t);
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(service->Kill(), RKErrorID(LS_ERR_API));  // nothing to kill yet
  EXPECT_EQ(service->Start(DBOperArgVals(), DBServiceI::SM_DEFAULT), RKErrorID::SUCCESS);
  log.WaitFor("wait:start");
  EXPECT_NE(g_onStartThread, std::this_thread::get_id());
  EXPECT_EQ(service->GetStatus(), DBServiceI::ST_IN_PROCESS);
  EXPECT_EQ(service->GetLockStatusInfo(), DBServiceI::DBSVC_NOT_APPLICABLE);
  EXPECT_EQ(service->GetProgressionInfo(), 0);
  EXPECT_EQ(service->GetReturnValue().GetTypeI(), nullptr);  // nothing before the end
  EXPECT_EQ(service->Start(DBOperArgVals(), DBServiceI::SM_DEFAULT), RKErrorID(LS_ERR_API));
  EXPECT_EQ(service->Kill(), RKErrorID::SUCCESS);
  service->Wait();
  EXPECT_EQ(service->GetStatus(), DBServiceI::ST_DONE);
  EXPECT_EQ(service->GetProgressionInfo(), 1);
  EXPECT_EQ(service->GetResult(), RKErrorID(LS_ERR_API_1022));
  EXPECT_EQ(service->Kill(), RKErrorID(LS_ERR_API));  // done: OnKill is not called again
  DBOper::Delete(service);
  EXPECT_EQ(log.Events(), (std::vector<std::string>{"wait:start", "wait:end", "wait:destroyed"}));
  t->Rollback(true);
}

// A wait that polls the service's status wakes as soon as the worker ends, not a period later.
TEST_F(ServicesTest, WorkerThreadsWakeThePollsWhenTheyEnd) {
  DBTransaction* t = BeginAs(u"planner");
  DBService* service = DBOper::CreateService(module->waitForRelease, t);
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(service->Start(DBOperArgVals(), DBServiceI::SM_DEFAULT), RKErrorID::SUCCESS);
  log.WaitFor("wait:start");
  const auto start = std::chrono::steady_clock::now();
  std::thread releaser([&] { log.Release(); });
  RKPollPoint::Global().WaitUntil([&] { return service->GetStatus() != DBServiceI::ST_IN_PROCESS; }, 60'000);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  releaser.join();
  DBOper::Delete(service);
  t->Rollback(true);
}

// DBOper::Delete waits for the worker; a blocking start of the same operation runs it on the
// caller's thread.
TEST_F(ServicesTest, WorkerThreadsEndBeforeDeleteFreesTheService) {
  DBTransaction* t = BeginAs(u"planner");
  DBService* service = StartWaiting(t);
  ASSERT_NE(service, nullptr);
  {
    std::lock_guard<std::mutex> lock(log.mutex);
    log.progress = 1;
  }
  EXPECT_EQ(service->GetProgressionInfo(), 1);  // the implementation's, while in process
  std::thread deleter([&] { DBOper::Delete(service); });
  log.Release();
  deleter.join();
  EXPECT_EQ(log.Events(), (std::vector<std::string>{"wait:start", "wait:end", "wait:destroyed"}));
  // Released before it starts: a blocking start returns OnStart's result at once.
  DBService* blocking = DBOper::CreateService(module->waitForRelease, t);
  EXPECT_EQ(blocking->Start(DBOperArgVals(), DBServiceI::SM_BLOCKING), RKErrorID::SUCCESS);
  EXPECT_EQ(g_onStartThread, std::this_thread::get_id());
  const DBValueGeneric ret = blocking->GetReturnValue();
  EXPECT_EQ(*static_cast<const std::int32_t*>(ret.GetValueP()), 7);
  DBOper::Delete(blocking);
  t->Rollback(true);
}

// No worker runs past the module's unload: UnloadPlugins waits for it.
TEST_F(ServicesTest, WorkerThreadsEndBeforeTheModuleUnloads) {
  DBTransaction* t = BeginAs(u"planner");
  DBService* service = StartWaiting(t);
  ASSERT_NE(service, nullptr);
  std::thread unloader([&] { schema->meta->UnloadPlugins(); });
  log.Release();
  unloader.join();
  const std::vector<std::string> events = log.Events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1], "wait:end");
  EXPECT_EQ(events[2], "unload");
  DBOper::Delete(service);
  t->Rollback(true);
}

// Closing the database waits for a worker run in one of its transactions; the service, deleted
// afterwards, no longer touches that transaction (it went with the database).
TEST_F(ServicesTest, WorkerThreadsEndBeforeTheDatabaseCloses) {
  DBTransaction* t = BeginAs(u"planner");
  DBService* service = StartWaiting(t);
  ASSERT_NE(service, nullptr);
  std::thread closer([&] { db.reset(); });
  log.Release();
  closer.join();
  EXPECT_EQ(service->GetStatus(), DBServiceI::ST_DONE);
  DBOper::Delete(service);
  EXPECT_EQ(log.Events(), (std::vector<std::string>{"wait:start", "wait:end", "wait:destroyed"}));
}

}  // namespace
