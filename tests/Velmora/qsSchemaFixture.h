/*
 * Gives each test a fresh meta model, plugin, database and one open transaction, and takes them
 * down afterwards. SetUp loads the plugin into the meta model before a database is built on it,
 * and the static helpers then work on whatever transaction, class, member or index the test passes
 * in.
 */
#pragma once
// A loaded schema on an empty database, with the helpers that reach objects through the meta model
// alone (any class, member or index by its handle).
#include <gtest/gtest.h>

#include <memory>

#include "classes/qsInterfaces.h"
#include "frame/qsMTPlugin.h"
#include "frame/qsMetaInfo.h"
#include "tarvandcore/RKDateTime.h"

class qsSchemaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plugin_->Load();
    db_ = std::make_unique<DBDatabase>(meta_.get(), RKString(u"schema"));
    db_->Create();
    trn_ = DBTransaction::Begin(db_.get(), nullptr, RKString(u"test"), nullptr, 0, nullptr);
    ASSERT_NE(trn_, nullptr);
  }
  // The database goes before the plugin and the meta model it was built on. trn_ is a plain
  // pointer that is not owned here, so it must not be used after this.
  void TearDown() override {
    db_.reset();
    plugin_.reset();
    meta_.reset();
    qsResetMetaInfo(nullptr);
  }

  // The class itself when it is concrete, else its first concrete descendant.
  static MTClass* Concrete(MTClass* cls) {
    if (!cls || !cls->IsVirtual()) return cls;
    for (MTClassI* child : cls->GetDescendentPV())
      if (MTClass* concrete = Concrete(static_cast<MTClass*>(child))) return concrete;
    return nullptr;
  }
  static DBLObj* AddOf(DBTransactionI* trn, MTClass* cls) { return DBLObj::Add(trn, Concrete(cls)); }
  static void SetLink(DBTransactionI* trn, DBLObj* obj, MTMember* member, DBLObj* target) {
    // The value carries the address of a pointer, so the target needs a local of its own to point
    // at.
    DBLObj* p = target;
    obj->Set(trn, member, DBValue(DBValue::OBJECTP, 0, &p));
  }
  static DBLObj* Link(DBTransactionI* trn, const DBLObj* obj, MTMember* member) {
    return *static_cast<DBLObj* const*>(obj->GetFast(trn, member));
  }
  static DBVector Entries(DBTransactionI* trn, const DBLObj* owner, MTIndex* index) {
    DBVector entries;
    DBIndex::GetEntries(trn, owner, index, entries);
    return entries;
  }
  static bool HasError(const DBTransaction* trn, int number) {
    for (const RKSmartPtr<RKErrorI>& error : trn->GetErrors())
      if (error->GetNumber() == number) return true;
    return false;
  }

  // Declared first, so the zone and the fixed clock are in place before the members below are
  // built and outlast them.
  RKScopedTimeZone zone_{"UTC"};
  RKFixedClock clock_{RKDateTime(1700000000)};
  std::unique_ptr<MTMeta> meta_ = std::make_unique<MTMeta>();
  std::unique_ptr<qsMTPlugin> plugin_ = std::make_unique<qsMTPlugin>(meta_.get());
  std::unique_ptr<DBDatabase> db_;
  DBTransaction* trn_ = nullptr;
};
