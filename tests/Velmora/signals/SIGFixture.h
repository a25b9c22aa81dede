#pragma once
// The fixture of the signal tests: the scheduler's fixture (administrator and planner sessions, the
// console caught, the clock fixed) with a signal type of its own, "Test signal", whose evaluations
// are counted, and helpers that add records and find live signals in the main version.
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "../automation/BRAutomationRulesFixture.h"
#include "lodestore/Signals.h"
#include "signals/SIGRecords.h"

// The evaluations of "Test signal": counted, with the owner each reads; while `hold` is set an evaluation waits (after saying it
// has begun) until the test clears it.
struct SIGTestSignalGate {
  std::mutex mutex;
  std::condition_variable changed;
  int evaluations = 0;
  bool hold = false;
  bool evaluating = false;
  SYSUser* owner = nullptr;  // the signal's owner as the last evaluation read it
};
inline SIGTestSignalGate g_testSignal;

class SIGTestSignalImpl : public DBSignalImplI {
 public:
  using DBSignalImplI::DBSignalImplI;
  void OnEvaluate(DBTransaction*, const std::vector<DBValueGeneric>&) override {
    std::unique_lock<std::mutex> lock(g_testSignal.mutex);
    ++g_testSignal.evaluations;
    g_testSignal.owner = itsSignalP->GetOwnerSYSUser();
    g_testSignal.evaluating = true;
    g_testSignal.changed.notify_all();
    g_testSignal.changed.wait(lock, [] { return !g_testSignal.hold; });
    g_testSignal.evaluating = false;
  }
};

class SIGFixture : public BRAutomationRulesTest {
 protected:
  static constexpr const char16_t* kTestSignal = u"Test signal";

  void SetUp() override {
    BRAutomationRulesTest::SetUp();
    {
      std::lock_guard<std::mutex> lock(g_testSignal.mutex);
      g_testSignal.evaluations = 0;
      g_testSignal.hold = false;
      g_testSignal.evaluating = false;
    }
    type_ = plugin_->AddMTSignal(
        kTestSignal,
        [](DBSignalI* signal) -> RKSmartPtr<DBSignalImplI> {
          return RKSmartPtr<DBSignalImplI>(new SIGTestSignalImpl(signal, signal ? static_cast<DBSignal*>(signal)->signalP : nullptr));
        },
        MTSignalI::PFNONLY_SIGNAL);
    ASSERT_NE(type_, nullptr);
  }

  DBTransaction* Root() const { return db_->GetRootP(); }

  // Adds a record in `trn` (the fixture's transaction by default); nothing is committed.
  SIGInstance* AddRecord(DBTransaction* trn = nullptr, const RKString& user = nameAdmin,
                         const char16_t* type = kTestSignal, bool suspended = false, std::int32_t interval = 60) {
    trn = trn ? trn : trn_;
    auto* record = static_cast<SIGInstance*>(SIGInstanceI::Add(trn));
    record->SetSignalname(trn, RKString(type));
    record->SetUserName(trn, user);
    record->SetIsSuspended(trn, suspended ? 1 : 0);
    record->SetTimeInterval(trn, interval);
    record->SetNextRun(trn, RKClock::Now() + 3600);
    return record;
  }

  // The live signal with identifier `id` in the main version, or null.
  RKSmartPtr<DBSignal> Live(std::uint32_t id) const { return type_->FindInstance(Root(), id); }
  std::size_t LiveCount() const {
    std::lock_guard<std::recursive_mutex> lock(Root()->signalCS);
    return Root()->signalPV.size();
  }

  // The members the transaction's refused-write errors name, in order.
  static std::vector<std::string> RefusedMembers(const DBTransaction* trn) {
    std::vector<std::string> members;
    for (const RKSmartPtr<RKErrorI>& error : trn->GetErrors())
      if (auto* field = dynamic_cast<DBErrorFld*>(error.GetPtr()); field && field->GetNumber() == LS_ERR_READONLY)
        members.push_back(field->GetMemberP()->GetName().AsUTF8());
    return members;
  }

  // The console lines without their ends.
  std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    for (std::string line : Console()) {
      if (!line.empty() && line.back() == '\n') line.pop_back();
      lines.push_back(line);
    }
    return lines;
  }

  MTSignalI* type_ = nullptr;
};
