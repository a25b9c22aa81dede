// Numbered errors and warnings: once per number and object, "" first without object, an error never
// hidden by a warning; errors made for other modules; transaction flags.
#include "rules/BRError.h"

#include <string>
#include <thread>
#include <vector>

#include "BRRulesFixture.h"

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

}  // namespace
