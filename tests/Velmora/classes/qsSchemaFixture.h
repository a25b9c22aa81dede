#pragma once
// The fixture the class tests share: the loaded schema, a new database and one open transaction,
// with helpers that add the master data most tests start from. Time zone and clock are pinned.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "classes/qsInterfaces.h"
#include "frame/qsMTPlugin.h"
#include "lodestore/Users.h"
#include "tarvandcore/RKDateTime.h"

class qsSchemaFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    plugin_->Load();
    db_ = std::make_unique<DBDatabase>(meta_.get(), RKString(u"classes"));
    db_->Create();
    trn_ = DBTransaction::Begin(db_.get(), nullptr, RKString(u"test"), nullptr, 0, nullptr);
    ASSERT_NE(trn_, nullptr);
  }
  void TearDown() override {
    db_.reset();
    plugin_.reset();
    meta_.reset();
    qsResetMetaInfo(nullptr);
  }

  BOSiteI* AddSite(const char16_t* code) {
    BOSiteI* site = BOSiteI::Add(trn_);
    site->SetCode(trn_, RKString(code));
    return site;
  }
  BOWarehouseI* AddWarehouse(BOSiteI* site, const char16_t* code) {
    BOWarehouseI* warehouse = BOWarehouseI::Add(trn_);
    warehouse->SetCode(trn_, RKString(code));
    warehouse->SetSiteP(trn_, site);
    return warehouse;
  }
  BOWarehouseSKUItemI* AddItem(BOWarehouseI* warehouse, const char16_t* code, std::int32_t leadTime = 0) {
    BOWarehouseSKUItemI* item = BOWarehouseSKUItemI::Add(trn_);
    item->SetCode(trn_, RKString(code));
    item->SetWarehouseP(trn_, warehouse);
    item->SetLeadTime(trn_, leadTime);
    return item;
  }

  // Objects, links and indexes reached through the meta model alone, for any class.
  // The class itself when it is concrete, else its first concrete descendant.
  static MTClass* Concrete(MTClass* cls) {
    if (!cls || !cls->IsVirtual()) return cls;
    for (MTClassI* child : cls->GetDescendentPV())
      if (MTClass* concrete = Concrete(static_cast<MTClass*>(child))) return concrete;
    return nullptr;
  }
  static DBLObj* AddOf(DBTransactionI* trn, MTClass* cls) { return DBLObj::Add(trn, Concrete(cls)); }
  static void SetLink(DBTransactionI* trn, DBLObj* obj, MTMember* member, DBLObj* target) {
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
  // Adds a user with a password of its own, an administrator when `isAdmin`.
  static DBLObj* AddUser(DBTransactionI* trn, const RKString& name, const RKString& password, bool isAdmin = false) {
    const lodestore::ServerWork asServer;  // the fixture is the server's own work
    DBLObj* user = DBLObj::Add(trn, qs_MetaInfo_.BOUserP);
    unsigned char admin = isAdmin ? 1 : 0;
    user->Set(trn, dbSYSUser_MetaInfoP->name, DBValue(DBValue::STRINGI, 0, &name));
    user->Set(trn, dbSYSUser_MetaInfoP->password, DBValue(DBValue::STRINGI, 0, &password));
    if (isAdmin) user->Set(trn, dbSYSUser_MetaInfoP->isAdmin, DBValue(DBValue::BOOL, 0, &admin));
    return user;
  }
  static bool HasError(const DBTransaction* trn, int number) {
    for (const RKSmartPtr<RKErrorI>& error : trn->GetErrors())
      if (error->GetNumber() == number) return true;
    return false;
  }

  RKScopedTimeZone zone_{"UTC"};
  RKFixedClock clock_{RKDateTime(1700000000)};
  std::unique_ptr<MTMeta> meta_ = std::make_unique<MTMeta>();
  std::unique_ptr<qsMTPlugin> plugin_ = std::make_unique<qsMTPlugin>(meta_.get());
  std::unique_ptr<DBDatabase> db_;
  DBTransaction* trn_ = nullptr;
};
