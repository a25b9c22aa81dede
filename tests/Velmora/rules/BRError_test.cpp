// Numbered errors and warnings: once per number and object, "" first without object, an error never
// hidden by a warning; errors made for other modules; transaction flags.
#include "rules/BRError.h"

#include <functional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "BRRulesFixture.h"
#include "rules/BRTrnTrigger.h"

namespace {

// One line per error of the transaction: "<number> <severity> <owner id> <params...>".
std::vector<std::string> Errors(DBTransaction* trn) {
  std::vector<std::string> lines;
  for (const RKSmartPtr<RKErrorI>& e : trn->GetErrors()) {
    const auto* error = dynamic_cast<const DBError*>(e.GetPtr());
    std::string line = std::to_string(e->GetNumber()) + (e->GetSeverity() == RKErrorI::E_WARNING ? " W" : " E") +
                       " #" + std::to_string(error && error->GetOwnerP() ? error->GetOwnerP()->GetObjectID() : 0);
    for (const RKString& p : e->GetParams()) line += " [" + p.AsUTF8() + "]";
    lines.push_back(line);
  }
  return lines;
}

using BRErrorTest = BRRulesTest;

TEST_F(BRErrorTest, AnErrorIsAttachedOncePerNumberAndObject) {
  BOSiteI* a = AddSite(u"A");
  BOSiteI* b = AddSite(u"B");
  const std::string ida = std::to_string(a->GetObjectID()), idb = std::to_string(b->GetObjectID());
  {
    BRError first(trn_, a, 17, RKString(u"first"));
    EXPECT_NE(first.GetErrorP(), nullptr);
    first.AddParam(3);
  }
  BRError again(trn_, a, 17, RKString(u"again"));  // suppressed: its parameters go nowhere
  again.AddParam(RKDouble(2.5));
  again.AddPlayer(b);
  EXPECT_EQ(again.GetErrorP(), nullptr);
  EXPECT_EQ(again.GetParamCount(), 0);
  BRError other(trn_, b, 17);      // another object
  BRError next(trn_, a, 18, 42);   // another number
  BRWarning warning(trn_, a, 17);  // a warning after the error: suppressed
  EXPECT_EQ(warning.GetErrorP(), nullptr);
  EXPECT_EQ(Errors(trn_), (std::vector<std::string>{"17 E #" + ida + " [first] [3]", "17 E #" + idb,
                                                    "18 E #" + ida + " [42]"}));
}

TEST_F(BRErrorTest, AnErrorWithoutObjectGetsAnEmptyFirstParameter) {
  BRError error(trn_, nullptr, 20202, RKString(u"SG1"));
  error.AddParam(RKDateTime(86400));
  error.AddParam(7L);
  BRError twice(trn_, nullptr, 20202, RKString(u"SG2"));  // also once without object
  BRWarning warning(trn_, nullptr, 20228);
  EXPECT_EQ(error.GetParamCount(), 4);
  EXPECT_EQ(Errors(trn_), (std::vector<std::string>{"20202 E #0 [] [SG1] [1970/01/02 00:00:00] [7]",
                                                    "20228 W #0 []"}));
}

// A warning of a number must not hide a later error of that number on that object: the error is
// attached beside it and the commit fails.
TEST_F(BRErrorTest, AWarningRaisedFirstDoesNotHideTheError) {
  BOSiteI* site = AddSite(u"S1");
  const std::string id = std::to_string(site->GetObjectID());
  BRWarning(trn_, site, 20228, RKString(u"w"));
  BRWarning(trn_, site, 20228, RKString(u"w2"));
  BRError(trn_, site, 20228, RKString(u"e"));
  BRError(trn_, site, 20228, RKString(u"e2"));
  EXPECT_EQ(Errors(trn_), (std::vector<std::string>{"20228 W #" + id + " [w]", "20228 E #" + id + " [e]"}));
  EXPECT_TRUE(site->HasErrors(trn_));
  EXPECT_TRUE(trn_->Commit(0));  // failed
  EXPECT_EQ(trn_->GetState(), DBTransactionI::ROLLEDBACK);
}

TEST_F(BRErrorTest, AWarningAloneLetsTheCommitSucceed) {
  BOSiteI* site = AddSite(u"S1");
  BRWarning(trn_, site, 20228);
  EXPECT_FALSE(trn_->Commit(0));
}

// Many objects, each raised on in turn with warnings and errors of two numbers: what is attached,
// what is suppressed and HasErrors(object) follow the rules above on each of them.
TEST_F(BRErrorTest, RepeatsAndObjectErrorsHoldOnEveryObjectOfALongList) {
  std::vector<BOSiteI*> sites;
  for (int i = 0; i < 300; ++i) {
    const std::string code = 'S' + std::to_string(i);
    sites.push_back(AddSite(std::u16string(code.begin(), code.end()).c_str()));
  }
  struct Raise {
    bool error;
    long number;
    bool attached;
    bool hasErrors;  // the object's HasErrors after the raise
  };
  const Raise raises[] = {
      {false, 20228, true, false},  // a warning: not an error of the object
      {false, 20228, false, false},  // the same warning: suppressed
      {true, 20228, true, true},     // the error of that number: attached beside the warning
      {false, 20228, false, true},   // a warning after the error: suppressed
      {true, 20228, false, true},    // the error again: suppressed
      {false, 20229, true, true},    // another number
  };
  std::size_t entries = 0;
  for (const Raise& r : raises)
    for (std::size_t i = 0; i < sites.size(); ++i) {
      // Every third object is left at its warnings: the others' errors must not reach it.
      if (r.error && i % 3 == 0) continue;
      const bool attached = r.error ? BRError(trn_, sites[i], r.number).GetErrorP() != nullptr
                                    : BRWarning(trn_, sites[i], r.number).GetErrorP() != nullptr;
      ASSERT_EQ(attached, r.attached) << "raise " << r.number << (r.error ? " E" : " W") << " on site " << i;
      entries += attached;
      ASSERT_EQ(sites[i]->HasErrors(trn_), r.hasErrors && i % 3 != 0) << "site " << i;
    }
  EXPECT_EQ(trn_->GetErrors().size(), entries);
  EXPECT_EQ(entries, 300u * 2 + 200u);
  EXPECT_FALSE(trn_->HasErrors(nullptr));
  // A commit that keeps its changes on failure keeps the list as it was: a repeat is still one.
  EXPECT_TRUE(trn_->Commit(DBTransactionI::KEEP_IF_ANY_ERRORS));
  ASSERT_EQ(trn_->GetState(), DBTransactionI::COMMIT_FAILED);
  EXPECT_EQ(BRError(trn_, sites[1], 20228).GetErrorP(), nullptr);
  EXPECT_TRUE(sites[1]->HasErrors(trn_));
  EXPECT_FALSE(sites[0]->HasErrors(trn_));
  EXPECT_EQ(trn_->GetErrors().size(), entries);
}

// An error attached a second time, to another object, stays its first object's: the list's index
// and its entries agree.
TEST_F(BRErrorTest, AnAttachedErrorKeepsItsOwner) {
  BOSiteI* a = AddSite(u"A");
  BOSiteI* b = AddSite(u"B");
  RKSmartPtr<RKErrorI> error = NewBOError(static_cast<DBTransactionI*>(trn_), 20228, RKErrorI::E_NORMAL);
  trn_->AddError(error, a);
  trn_->AddError(error, b);
  EXPECT_EQ(dynamic_cast<DBError*>(error.GetPtr())->GetOwnerP(), a);
  EXPECT_TRUE(a->HasErrors(trn_));
  EXPECT_FALSE(b->HasErrors(trn_));
  EXPECT_NE(BRError(trn_, b, 20228).GetErrorP(), nullptr);
}

// A quantity keeps its value in the forms with one parameter (it used to pass as an int: 2.75 was
// stored as "2"); a plain double does not compile.
TEST_F(BRErrorTest, AQuantityParameterKeepsItsValue) {
  static_assert(!std::is_constructible_v<BRError, DBTransactionI*, DBLObj*, long, double>);
  static_assert(!std::is_constructible_v<BRWarning, DBTransactionI*, DBLObj*, long, float>);
  static_assert(std::is_constructible_v<BRError, DBTransactionI*, DBLObj*, long, RKDouble>);
  const struct {
    double quantity;
    const char* text;
  } cases[] = {{2.75, "2.75"}, {-0.5, "-0.5"}, {1234567.25, "1234567.25"}, {0.001, "0.001"}, {3, "3"}};
  long number = 20300;
  for (const auto& c : cases) {
    BRError error(trn_, nullptr, number++, RKDouble(c.quantity));
    BRWarning warning(trn_, nullptr, number++, RKDouble(c.quantity));
    const BRBaseError& asWarning = warning;
    for (const BRBaseError* raised : {static_cast<const BRBaseError*>(&error), &asWarning}) {
      ASSERT_NE(raised->GetErrorP(), nullptr);
      EXPECT_EQ(raised->GetErrorP()->GetParams(), (std::vector<RKString>{RKString(), RKString(c.text)})) << c.text;
    }
  }
}

// A whole number of any width keeps its value in the forms with one parameter (a 64-bit count of
// seconds or an unsigned number used to pass as an int, wrapped).
TEST_F(BRErrorTest, AWholeNumberParameterKeepsItsValue) {
  long seconds = 5000000000L;  // not constants: the narrowing is what happens at run time
  unsigned int number = 4000000000u;
  std::size_t count = 3000000000u;
  short small = -7;
  BRError e1(trn_, nullptr, 20310, seconds);
  BRWarning w1(trn_, nullptr, 20311, seconds);
  BRError e2(trn_, nullptr, 20312, number);
  BRWarning w2(trn_, nullptr, 20313, count);
  BRError e3(trn_, nullptr, 20314, small);
  BRError e4(trn_, nullptr, 20315, PG_NetChange);  // an enumerator passes as its number
  const std::pair<const BRBaseError*, const char*> cases[] = {
      {&e1, "5000000000"}, {&w1, "5000000000"}, {&e2, "4000000000"},
      {&w2, "3000000000"}, {&e3, "-7"},         {&e4, nullptr}};
  for (const auto& [raised, text] : cases) {
    ASSERT_NE(raised->GetErrorP(), nullptr);
    const RKString expected = text ? RKString(text) : RKString::FromInt(static_cast<int>(PG_NetChange));
    EXPECT_EQ(raised->GetErrorP()->GetParams(), (std::vector<RKString>{RKString(), expected})) << text;
  }
}

// What a child raises concerns changes that become its parent's when it commits: its errors and
// warnings go with them, once each, so that the parent's own raises see them as repeats and a
// commit that fails on any entry fails on them. A failed child keeps its own, and a top-level
// transaction does not hand its to the version.
TEST_F(BRErrorTest, ACommittedChildHandsItsWarningsToItsParent) {
  BOSiteI* site = AddSite(u"S1");
  BOSiteI* other = AddSite(u"S2");
  DBTransaction* child = trn_->StartTransaction(nullptr, RKString(u"child"), 0);
  ASSERT_NE(child, nullptr);
  BRWarning(child, site, 20228, RKString(u"first"));
  ASSERT_FALSE(child->Commit(DBTransactionI::KEEP_ALIVE));
  BRWarning(child, site, 20228);  // a repeat in the child: handed once
  BRWarning(child, other, 20229, RKString(u"second"));
  ASSERT_FALSE(child->Commit(0));
  const std::string ids = std::to_string(site->GetObjectID()), ido = std::to_string(other->GetObjectID());
  EXPECT_EQ(Errors(trn_), (std::vector<std::string>{"20228 W #" + ids + " [first]", "20229 W #" + ido + " [second]"}));
  EXPECT_EQ(BRWarning(trn_, site, 20228).GetErrorP(), nullptr);
  EXPECT_FALSE(site->HasErrors(trn_));

  DBTransaction* failing = trn_->StartTransaction(nullptr, RKString(u"failing"), 0);
  BRWarning(failing, other, 20230);
  BRError(failing, other, 20231);
  EXPECT_TRUE(failing->Commit(0));
  EXPECT_EQ(Errors(failing).size(), 2u);
  EXPECT_EQ(Errors(trn_).size(), 2u);
  EXPECT_FALSE(other->HasErrors(trn_));

  EXPECT_TRUE(trn_->Commit(DBTransactionI::KEEP_IF_ANY_ERRORS));  // fails on the child's warnings
  EXPECT_EQ(trn_->GetState(), DBTransactionI::COMMIT_FAILED);
  ASSERT_TRUE(trn_->Rollback(true));
  DBTransaction* top = Begin();
  BRWarning(top, nullptr, 20228);
  ASSERT_FALSE(top->Commit(0));
  EXPECT_TRUE(db_->GetRootP()->GetErrors().empty());
}

// The parent holds one entry per number and object, whichever raised it first: its own raise, a
// child's (handed at the child's commit), or another child's. The entry kept is the first one.
TEST_F(BRErrorTest, AWarningHandedOverIsNotRepeatedInTheParent) {
  BOSiteI* site = nullptr;
  auto child = [&](const char16_t* text) {
    DBTransaction* c = trn_->StartTransaction(nullptr, RKString(u"child"), 0);
    BRWarning(c, site, 20228, RKString(text));
    return c;
  };
  auto commit = [](DBTransaction* c) { EXPECT_FALSE(c->Commit(0)); };
  struct Case {
    const char* name;
    std::function<void()> raise;
  };
  const std::vector<Case> cases = {
      {"parent first",
       [&] {
         BRWarning(trn_, site, 20228, RKString(u"first"));
         commit(child(u"second"));
       }},
      {"child first",
       [&] {
         commit(child(u"first"));
         BRWarning(trn_, site, 20228, RKString(u"second"));
       }},
      {"two children, one after the other",
       [&] {
         commit(child(u"first"));
         commit(child(u"second"));
       }},
      {"two children open together",
       [&] {
         DBTransaction* later = child(u"second");
         commit(child(u"first"));
         commit(later);
       }},
  };
  for (const Case& c : cases) {
    site = AddSite(u"S1");
    c.raise();
    const std::string id = std::to_string(site->GetObjectID());
    EXPECT_EQ(Errors(trn_), (std::vector<std::string>{"20228 W #" + id + " [first]"})) << c.name;
    ASSERT_TRUE(trn_->Rollback(true));
    trn_ = Begin();
  }
}

// Children on threads of their own raise on their objects and commit while the parent raises on
// its own: every entry reaches the parent's list once.
TEST_F(BRErrorTest, ChildrenCommittingOnThreadsHandTheirWarningsOverOnce) {
  constexpr int kChildren = 4, kEach = 50;
  std::vector<BOSiteI*> sites;
  for (int i = 0; i < kChildren * kEach; ++i) {
    const std::string code = 'S' + std::to_string(i);
    sites.push_back(AddSite(std::u16string(code.begin(), code.end()).c_str()));
  }
  std::vector<DBTransaction*> children;
  for (int c = 0; c < kChildren; ++c) children.push_back(trn_->StartTransaction(nullptr, RKString(u"child"), 0));
  std::vector<std::thread> threads;
  for (int c = 0; c < kChildren; ++c)
    threads.emplace_back([&, c] {
      DBTransaction* child = children[static_cast<std::size_t>(c)];
      for (int i = 0; i < kEach; ++i) BRWarning(child, sites[static_cast<std::size_t>(c * kEach + i)], 20228);
      EXPECT_FALSE(child->Commit(0));
    });
  for (BOSiteI* site : sites) BRWarning(trn_, site, 20229);
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(Errors(trn_).size(), sites.size() * 2);
  for (BOSiteI* site : sites) EXPECT_EQ(BRWarning(trn_, site, 20228).GetErrorP(), nullptr);
}

TEST_F(BRErrorTest, RaisesFromManyThreadsAttachOneErrorPerObject) {
  BOSiteI* a = AddSite(u"A");
  BOSiteI* b = AddSite(u"B");
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) BRError(trn_, (i + t) % 2 ? a : b, 20001 + i % 3);
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(Errors(trn_).size(), 6u);
}

TEST_F(BRErrorTest, NewBOErrorMakesAnUnattachedErrorHoldingOneReference) {
  for (RKSmartPtr<RKErrorI> error : {NewBOError(meta_.get(), 20905, RKErrorI::E_NORMAL),
                                     NewBOError(static_cast<DBTransactionI*>(trn_), 20228, RKErrorI::E_WARNING)}) {
    ASSERT_NE(error.GetPtr(), nullptr);
    EXPECT_EQ(error->AddRef(), 3u);  // the list's copy and this one
    error->Release();
    EXPECT_TRUE(error->GetParams().empty());
  }
  RKSmartPtr<RKErrorI> made = NewBOError(static_cast<DBTransactionI*>(trn_), 20228, RKErrorI::E_WARNING);
  EXPECT_EQ(made->GetNumber(), 20228);
  EXPECT_EQ(made->GetSeverity(), RKErrorI::E_WARNING);
  EXPECT_EQ(made->AddRef(), 2u);
  made->Release();
  EXPECT_TRUE(trn_->GetErrors().empty());
}

TEST_F(BRErrorTest, AFlagLivesExactlyAsLongAsItsTransaction) {
  EXPECT_FALSE(BRFlag::Find(trn_, BRFlag::MrpIsRunning));
  BRFlag(trn_, BRFlag::MrpIsRunning);
  BRFlag(trn_, BRFlag::MrpIsRunning);  // twice: still just set
  EXPECT_TRUE(BRFlag::Find(trn_, BRFlag::MrpIsRunning));
  EXPECT_TRUE(BRFlag::Find(trn_, u"BRFlag_MrpIsRunning"));
  EXPECT_FALSE(BRFlag::Find(trn_, BRFlag::PEIsRunning));
  EXPECT_EQ(RKString(BRFlag::PEIsRunning), RKString(u"BRFlag_PEIsRunning"));
  EXPECT_EQ(RKString(BRFlag::DPIsRunning), RKString(u"BRFlag_DPIsRunning"));
  DBTransaction* sibling = Begin();
  EXPECT_FALSE(BRFlag::Find(sibling, BRFlag::MrpIsRunning));
  ASSERT_FALSE(trn_->Commit(0));
  EXPECT_FALSE(BRFlag::Find(trn_, BRFlag::MrpIsRunning));
  EXPECT_FALSE(BRFlag::Find(Begin(), BRFlag::MrpIsRunning));
  BRFlag(sibling, BRFlag::DPIsRunning);
  EXPECT_TRUE(sibling->Rollback(true));
  EXPECT_FALSE(BRFlag::Find(sibling, BRFlag::DPIsRunning));
}

// A rule may set a flag at every object it handles: setting it again adds nothing to the
// transaction, which would else grow by a temporary each time and make every lookup of a set of
// that name lift them all (quadratic in the objects).
TEST_F(BRErrorTest, SettingAFlagAgainAddsNothing) {
  for (int i = 0; i < 3; ++i) BRFlag(trn_, u"handled");
  ASSERT_TRUE(trn_->DelTmp(RKString(u"handled")));
  EXPECT_FALSE(BRFlag::Find(trn_, u"handled"));
  // Below a set of its name as well.
  ASSERT_TRUE(BRTrnTrigger<DBLObj>::Insert(trn_, u"handled", AddSite(u"S1")));
  for (int i = 0; i < 3; ++i) BRFlag(trn_, u"handled");
  ASSERT_TRUE(trn_->DelTmp(RKString(u"handled")));
  EXPECT_EQ(trn_->FindTmp(RKString(u"handled")), BRTrnTrigger<DBLObj>::FindTmp(trn_, u"handled", false));
}

}  // namespace
