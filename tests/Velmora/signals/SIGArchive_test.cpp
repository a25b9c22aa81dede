// The signal archive: saving a live signal into its record and arguments, rebuilding live signals
// from their records (also after a restart), and the raisings of a signal.
#include "SIGFixture.h"
#include "frame/qsMTPlugin.h"
#include "lodestore/Persist.h"

namespace {

// A live signal the test makes itself, so that the archive sees exactly the arguments and state it
// is given. Not known to the core: the signal the archive rebuilds from its record is the core's.
class SIGFakeSignal : public DBSignal {
 public:
  SIGFakeSignal(MTSignalI* type, DBTransaction* version, SYSUser* user, std::vector<DBValueGeneric> args)
      : DBSignal(type, version, user), args_(std::move(args)) {}
  std::uint32_t GetID() const override { return id_; }
  SYSUser* GetOwnerSYSUser() const override { return ownerUserP.load(); }
  void ChangeOwnerUser(SYSUser* user) override { ownerUserP.store(user); }
  const std::vector<DBValueGeneric>& GetArgV() const override { return args_; }
  RKDateTime GetNextRunTime() const override { return next_; }
  std::int32_t GetCheckTimeInterval() const override { return interval_; }
  bool IsSuspended() const override { return suspended_; }
  bool SendUserEventOnRaise() const override { return send_; }
  void SendUserEventOnRaise(bool send) override { send_ = send; }
  void Suspend() override { suspended_ = true; }
  void Resume() override { suspended_ = false; }
  bool IsNowEvaluating() const override { return false; }
  int EvaluateNow() override { return 0; }
  int Delete(DBTransaction*) override { return 0; }
  bool IsDeleted() const override { return false; }
  void ChangeCheckTimeInterval(std::int32_t seconds) override { interval_ = seconds; }
  void ChangeNextRunTime(const RKDateTime& next) override { next_ = next; }
  int Raise(DBTransaction*, DBLObj*, const RKDateTime&) override { return 0; }
  std::vector<DBLObj*> GetRaisedObjects(DBTransaction*, const RKDateTime&) override { return {}; }
  void ClearRaised(DBTransaction*, const RKPointerVector<DBLObj*>&) override {}

  std::uint32_t id_ = 0;
  std::vector<DBValueGeneric> args_;
  RKDateTime next_ = RKDateTime(1894010400);
  std::int32_t interval_ = 3600;
  bool suspended_ = false;
  bool send_ = true;
};

class SIGArchiveTest : public SIGFixture {
 protected:
  SYSUser* Admin() { return db_->FindUser(nameAdmin); }
  static DBValueGeneric Value(MTTypeI* type, const DBValue& value) {
    DBValueGeneric generic(type);
    generic.Set(value);
    return generic;
  }
  // The signal with an int, a text, a date and an object argument.
  RKSmartPtr<SIGFakeSignal> Fake(DBLObj* object) {
    const std::int32_t number = 42;
    const RKString text(u"a text, with blanks");
    const RKDateTime date(1894003200 + 17);
    std::vector<DBValueGeneric> args{Value(db_MetaInfoP->intP, DBValue(DBValue::INT, 0, &number)),
                                     Value(db_MetaInfoP->DBStringP, DBValue(DBValue::STRINGI, 0, &text)),
                                     Value(db_MetaInfoP->DBDateTimeP, DBValue(DBValue::DBDATETIME, 0, &date)),
                                     Value(db_MetaInfoP->DBLObjPP, DBValue(DBValue::OBJECTP, 0, &object))};
    return RKSmartPtr<SIGFakeSignal>(new SIGFakeSignal(type_, Root(), Admin(), std::move(args)));
  }
  std::vector<SIGInstanceParam*> Params(SIGInstance* record) {
    std::vector<SIGInstanceParam*> params;
    for (DBLObj* obj : Entries(trn_, record, static_cast<MTIndex*>(qsSIGInstance_MetaInfo_.SIGInstanceParamPV)))
      params.push_back(static_cast<SIGInstanceParam*>(obj));
    return params;
  }
  static std::vector<std::string> Texts(const std::vector<DBValueGeneric>& values) {
    std::vector<std::string> texts;
    for (const DBValueGeneric& v : values) texts.push_back(v.AsString().AsUTF8());
    return texts;
  }
};

// Saved twice, a signal keeps one record (found by its identifier) and its first arguments.
TEST_F(SIGArchiveTest, SavingTwiceKeepsOneRecordAndItsFirstArguments) {
  RKSmartPtr<SIGFakeSignal> signal = Fake(AddSite(u"S1"));
  const unsigned long id = plugin_->SaveSignalToArchive(signal.GetPtr(), trn_);
  ASSERT_NE(id, 0u);
  signal->id_ = static_cast<std::uint32_t>(id);
  auto* record = static_cast<SIGInstance*>(trn_->GetPFromID(signal->id_));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->GetSignalID(trn_), signal->id_);
  EXPECT_EQ(record->GetSignalname(trn_), RKString(kTestSignal));
  EXPECT_EQ(record->GetUserNameW(trn_), nameAdmin);
  EXPECT_EQ(record->GetTrnName(trn_), Root()->GetName());
  Commit();

  signal->args_.pop_back();
  signal->next_ = RKDateTime(1894020000);
  signal->interval_ = 60;
  signal->suspended_ = true;
  EXPECT_EQ(plugin_->SaveSignalToArchive(signal.GetPtr(), trn_), id);
  Commit();
  EXPECT_EQ(DBIndex::Count(trn_, nullptr, qsSIGInstance_MetaInfo_.primaryPV), 1);
  EXPECT_EQ(record->GetNextRun(trn_), RKDateTime(1894020000));
  EXPECT_EQ(record->GetTimeInterval(trn_), 60);
  EXPECT_TRUE(record->GetIsSuspended(trn_));
  EXPECT_EQ(Params(record).size(), 4u);
}

// Arguments are kept by family; the live signal rebuilt from the record has the same values.
TEST_F(SIGArchiveTest, ArgumentsComeBackAsTheyWere) {
  BOSiteI* site = AddSite(u"S1");
  RKSmartPtr<SIGFakeSignal> signal = Fake(site);
  const unsigned long id = plugin_->SaveSignalToArchive(signal.GetPtr(), trn_);
  auto* record = static_cast<SIGInstance*>(trn_->GetPFromID(static_cast<std::uint32_t>(id)));
  struct Kept {
    const char* text;
    bool object;
  };
  const std::vector<Kept> expected{{"42", false}, {"a text, with blanks", false}, {"1894003217", false}, {"", true}};
  const std::vector<SIGInstanceParam*> params = Params(record);
  ASSERT_EQ(params.size(), expected.size());
  for (std::size_t i = 0; i < params.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(params[i]->GetParamSeq(trn_), static_cast<std::int32_t>(i));
    EXPECT_EQ(params[i]->GetMtTypeNo(trn_), signal->args_[i].GetTypeI()->GetTypeNo());
    EXPECT_EQ(params[i]->GetValueAsStr(trn_).AsUTF8(), expected[i].text);
    EXPECT_EQ(params[i]->GetValueAsObjP(trn_), expected[i].object ? static_cast<BOI*>(site) : nullptr);
  }
  Commit();  // the add trap rebuilds the live signal from the record
  RKSmartPtr<DBSignal> live = Live(static_cast<std::uint32_t>(id));
  ASSERT_TRUE(live);
  EXPECT_EQ(Texts(live->GetArgV()), Texts(signal->args_));
  EXPECT_EQ(*static_cast<DBLObj* const*>(live->GetArgV()[3].GetValueP()), site);
  EXPECT_EQ(live->GetNextRunTime(), signal->next_);
  EXPECT_EQ(live->GetCheckTimeInterval(), signal->interval_);
  EXPECT_TRUE(live->SendUserEventOnRaise());
  EXPECT_EQ(live->GetOwnerSYSUser(), Admin());
}

// A raising: a new result takes the signal's next run time, an existing one the date given; results
// are listed by date (zero: all) and removed for some objects or all; a signal without record records
// nothing.
TEST_F(SIGArchiveTest, RaisingsAreRecordedListedAndRemoved) {
  BOSiteI* a = AddSite(u"A");
  BOSiteI* b = AddSite(u"B");
  RKSmartPtr<SIGFakeSignal> signal = Fake(a);
  signal->id_ = static_cast<std::uint32_t>(plugin_->SaveSignalToArchive(signal.GetPtr(), trn_));
  const RKDateTime later(1894099999);
  for (DBLObj* obj : {static_cast<DBLObj*>(a), static_cast<DBLObj*>(b)})
    EXPECT_EQ(plugin_->SaveSignalDataToArchive(signal.GetPtr(), obj, trn_, later), 0);
  EXPECT_EQ(plugin_->SaveSignalDataToArchive(signal.GetPtr(), b, trn_, later), 0);
  Commit();
  using Objects = std::vector<DBLObj*>;
  EXPECT_EQ(plugin_->GetActualSignalData(signal.GetPtr(), trn_, RKDateTime(0)), (Objects{a, b}));
  EXPECT_EQ(plugin_->GetActualSignalData(signal.GetPtr(), trn_, signal->next_), (Objects{a}));
  EXPECT_EQ(plugin_->GetActualSignalData(signal.GetPtr(), trn_, later), (Objects{b}));

  RKPointerVector<DBLObj*> some;
  some.push_back(b);
  plugin_->DeleteSignalDataFromArchive(signal.GetPtr(), some, trn_);
  EXPECT_EQ(plugin_->GetActualSignalData(signal.GetPtr(), trn_, RKDateTime(0)), (Objects{a}));
  plugin_->DeleteSignalDataFromArchive(signal.GetPtr(), RKPointerVector<DBLObj*>(), trn_);
  EXPECT_TRUE(plugin_->GetActualSignalData(signal.GetPtr(), trn_, RKDateTime(0)).empty());
  Commit();

  RKSmartPtr<SIGFakeSignal> unrecorded = Fake(a);
  EXPECT_EQ(plugin_->SaveSignalDataToArchive(unrecorded.GetPtr(), a, trn_, later), 0);
  EXPECT_TRUE(plugin_->GetActualSignalData(unrecorded.GetPtr(), trn_, RKDateTime(0)).empty());
  Commit();
}

// A live signal deleted without transaction takes its record with it at once (in a transaction of its
// own); deleted in a transaction, its record goes with that transaction.
TEST_F(SIGArchiveTest, DeletingALiveSignalDeletesItsRecord) {
  for (bool inTransaction : {false, true}) {
    SCOPED_TRACE(inTransaction ? "in a transaction" : "without transaction");
    SIGInstance* record = AddRecord();
    Commit();
    const std::uint32_t id = record->GetObjectID();
    RKSmartPtr<DBSignal> live = Live(id);
    ASSERT_TRUE(live);
    EXPECT_EQ(live->Delete(inTransaction ? trn_ : nullptr), 0);
    EXPECT_EQ(trn_->GetPFromID(id), nullptr);
    EXPECT_EQ(record->IsDeleted(trn_, false), inTransaction);  // else deleted and committed already
    Commit();
    EXPECT_EQ(Root()->GetPFromID(id), nullptr);
    EXPECT_FALSE(Live(id));
  }
  EXPECT_TRUE(Lines().empty());
}

// Outside the main version's root the restore only warns.
TEST_F(SIGArchiveTest, RestoreOutsideTheMainVersionOnlyWarns) {
  AddRecord();
  Commit();
  const std::size_t live = LiveCount();
  plugin_->RestoreSignalsFromArchive(trn_);
  EXPECT_EQ(Lines(), std::vector<std::string>{"Warning: Signals are no more allowed in scenarios!"});
  EXPECT_EQ(LiveCount(), live);
}

// After a restart each record of the main version is a live signal again with its identifier and
// state; a record of another transaction stays with a warning, one of an unknown signal type goes
// with a warning, one whose user is gone is suspended with a warning.
TEST_F(SIGArchiveTest, RestartRebuildsTheLiveSignalsFromTheirRecords) {
  SIGInstance* running = AddRecord(trn_, nameAdmin, kTestSignal, false, 120);
  SIGInstance* suspended = AddRecord(trn_, nameAdmin, kTestSignal, true, 60);
  SIGInstance* elsewhere = AddRecord();
  SIGInstance* unknown = AddRecord();
  SIGInstance* orphan = AddRecord(trn_, RKString(u"planner"));
  Commit();
  elsewhere->SetTrnName(trn_, RKString(u"what-if"));
  unknown->SetSignalname(trn_, RKString(u"Retired signal"));
  SYSUser::Find(trn_, RKString(u"planner"))->Delete(trn_);
  Commit();
  const std::uint32_t ids[] = {running->GetObjectID(), suspended->GetObjectID(), elsewhere->GetObjectID(),
                               unknown->GetObjectID(), orphan->GetObjectID()};

  trn_->Rollback(true);  // no transaction stays open across the save
  const std::string path = root_ + "/signals.db";
  const lodestore::PersistResult saved = lodestore::SaveDatabase(db_.get(), path);
  ASSERT_TRUE(saved.Ok()) << saved.message;
  trn_ = Begin();
  {
    std::lock_guard<std::mutex> lock(consoleMutex_);
    console_.clear();
  }
  std::unique_ptr<DBDatabase> loaded;
  ASSERT_TRUE(lodestore::LoadDatabase(meta_.get(), path, RKString(u"loaded"), loaded).Ok());
  DBTransaction* root = loaded->GetRootP();

  struct Expect {
    const char* what;
    bool live;
    bool suspended;
    std::int32_t interval;
    bool recordKept;
  };
  const Expect expected[] = {{"running", true, false, 120, true},
                             {"suspended", true, true, 60, true},
                             {"other transaction", false, false, 0, true},
                             {"unknown type", false, false, 0, false},
                             {"user gone", true, true, 60, true}};
  for (std::size_t i = 0; i < std::size(ids); ++i) {
    SCOPED_TRACE(expected[i].what);
    RKSmartPtr<DBSignal> live = type_->FindInstance(root, ids[i]);
    ASSERT_EQ(static_cast<bool>(live), expected[i].live);
    if (live) {
      EXPECT_EQ(live->GetID(), ids[i]);
      EXPECT_EQ(live->IsSuspended(), expected[i].suspended);
      EXPECT_EQ(live->GetCheckTimeInterval(), expected[i].interval);
      EXPECT_EQ(live->GetNextRunTime(), RKClock::Now() + 3600);
    }
    EXPECT_EQ(root->GetPFromID(ids[i]) != nullptr, expected[i].recordKept);
  }
  EXPECT_EQ(type_->FindInstance(root, ids[4])->GetOwnerSYSUser(), nullptr);
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         "Warning: Signal <Test signal> does not belongs to the correct transaction. Ignored.",
                         "Warning :Signal <Retired signal> deleted (no MTSignal match the signal name).",
                         "Warning: Signal <Test signal> " + std::to_string(ids[4]) +
                             ": user <planner> does not exist. Suspended."}));
}

}  // namespace
