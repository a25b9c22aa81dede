#pragma once
// The fixture of the tests of triggers' signals and of the scheduler's state across a restart: the
// scheduler's fixture with triggers linked to events, their signal records, a restart through the
// database file (a shutdown save or a plain one, then a load at a given time) and the objects of the
// reloaded database.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BRAutomationRulesFixture.h"
#include "lodestore/Persist.h"
#include "lodestore/Users.h"

class BRTriggerFixture : public BRAutomationRulesTest {
 protected:
  void TearDown() override {
    if (loadedSession_) {
      loadedSession_->Disconnect();
      loadedSession_->Release();
      loadedSession_ = nullptr;
    }
    loaded_.reset();
    BRAutomationRulesTest::TearDown();
  }

  // Paris local time on 2030/01/07.
  static RKDateTime At(int hour, int minute = 0, int second = 0) {
    return RKDateTime::FromParts(2030, 1, 7, hour, minute, second);
  }

  BOEventTrigger* AddTrigger(const RKString& code, const RKDateTime& start, std::int32_t frequency,
                             BORepetitionType type, std::vector<BOEvent*> events = {}) {
    BOEventTrigger* trigger =
        BOEventTrigger::AddEventTrigger(trn_, code, RKString(u""), start, RKDateTime::minimum, frequency, type);
    for (BOEvent* event : events) DBIndex::InsertRemove(trn_, trigger, qsBOEventTrigger_MetaInfo_.eventPV, event, true);
    return trigger;
  }
  static SIGInstance* RecordOf(DBTransaction* trn, BOEventTrigger* trigger) {
    return static_cast<SIGInstance*>(trigger->GetSignalInstanceP(trn));
  }
  // Leaves `trigger` without signal record, committed, as a load leaves a trigger whose record the file
  // lacks: the server's own work (a client's commit may not, while the trigger has a next date).
  void ClearRecord(BOEventTrigger* trigger) {
    lodestore::ServerWork asServer;
    trigger->SetSignalInstanceP(trn_, nullptr);
    Commit();
  }

  // Saves the database into a file of the test's folder - at shutdown or not - and loads that file
  // into loaded_ with the clock at `now` (its signal thread started). The fixture's transaction is
  // committed first (no transaction stays open across a save) and begun again after.
  void Restart(bool shutdown, const RKDateTime& now) {
    ASSERT_FALSE(trn_->Commit(0)) << Errors(trn_);
    const std::string path = root_ + "/restart" + std::to_string(++restarts_) + ".db";
    const lodestore::PersistResult saved = shutdown ? lodestore::SaveDatabaseAtShutdown(db_.get(), path)
                                                    : lodestore::SaveDatabase(db_.get(), path);
    ASSERT_TRUE(saved.Ok()) << saved.message;
    RKClock::SetFixed(now);
    if (loadedSession_) {
      loadedSession_->Disconnect();
      loadedSession_->Release();
      loadedSession_ = nullptr;
    }
    loaded_.reset();
    const lodestore::PersistResult load =
        lodestore::LoadDatabase(meta_.get(), path, RKString(u"reloaded"), loaded_);
    ASSERT_TRUE(load.Ok()) << load.message;
    trn_ = Begin();
  }
  // The object of the reloaded database with the identifier of `obj`.
  template <class T>
  T* Reloaded(const T* obj) {
    return static_cast<T*>(DBLObj::GetPFromID(loaded_->trnRootP, obj->GetObjectID()));
  }
  // A transaction of the administrator in the reloaded database.
  DBTransaction* BeginReloaded() {
    if (!loadedSession_) loadedSession_ = loaded_->CreateSession(nameAdmin, LSServerConfig::Get().adminInitialPassword);
    EXPECT_NE(loadedSession_, nullptr);
    return DBTransaction::Begin(loaded_.get(), loadedSession_, RKString(u"reloaded"), nullptr, 0, nullptr);
  }

  static std::vector<std::string> Texts(const std::vector<RKString>& lines) {
    std::vector<std::string> texts;
    for (const RKString& line : lines) texts.push_back(line.AsUTF8());
    return texts;
  }

  std::unique_ptr<DBDatabase> loaded_;
  DBSessionI* loadedSession_ = nullptr;
  int restarts_ = 0;
};
