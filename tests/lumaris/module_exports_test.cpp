// What the module exports to other plug-ins, called as one of them calls it: the server loads the
// real module, and the function is found in it by its plain name. The objects are made through the
// database core alone (the module's rules run on them as they would for any plug-in).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "classes/BOSupplyOrder.h"
#include "lodestore/DBCore.h"
#include "lodestore/MTMeta.h"
#include "lodestore/Persist.h"
#include "lumaris/LMModule.h"
#include "lumaris/LMServer.h"

namespace {

using StepCountFn = decltype(&GetBOPlannedSupplyOrderI_SOStepPV_Count);

// An object the core handed over, as the function takes it: the business classes derive from the
// core's object class alone, at its address. (A checked cast would need the module's type
// information, which this process does not link.)
BOPlannedSupplyOrderI* AsOrder(DBLObj* obj) { return reinterpret_cast<BOPlannedSupplyOrderI*>(obj); }

// The number of steps of a planned order as its transaction sees them: none at first, each step
// linked to it, one fewer when a step leaves it, none for another order; 0 without transaction or
// for an object that is not a planned order.
TEST(ModuleExports, StepCountOfAPlannedOrder)
{
  lumaris::LMServer server;
  std::string error;
  ASSERT_TRUE(server.LoadModule(VELMORA_MODULE_PATH, error)) << error;
  const auto count =
      reinterpret_cast<StepCountFn>(server.Modules().back()->FindSymbol("GetBOPlannedSupplyOrderI_SOStepPV_Count"));
  ASSERT_NE(count, nullptr);

  MTMeta& meta = server.Meta();
  std::unique_ptr<DBDatabase> db = lodestore::CreateDatabase(&meta, RKString(u"exports"));
  ASSERT_NE(db, nullptr);
  DBTransaction* trn = DBTransaction::Begin(db.get(), nullptr, RKString(u"steps"), nullptr, 0, nullptr);
  auto add = [&](const char16_t* cls) { return DBLObj::Add(trn, meta.FindClass(RKString(cls))); };
  MTMemberI* orderOfStep = meta.FindClass(RKString(u"BOSOStep"))->FindMember(RKString(u"plannedSupplyOrderP"), true);
  ASSERT_NE(orderOfStep, nullptr);
  auto link = [&](DBLObj* step, DBLObj* order) { step->Set(trn, orderOfStep, DBValue(DBValue::OBJECTP, 0, &order)); };

  DBLObj* order = add(u"BOPurchaseOrder");
  DBLObj* other = add(u"BOManufacturingOrder");
  EXPECT_EQ(count(trn, AsOrder(order)), 0);
  DBLObj* steps[] = {add(u"BOBOMStep"), add(u"BOReceivingStep"), add(u"BOBOMStep")};
  for (DBLObj* step : steps) link(step, order);
  EXPECT_EQ(count(trn, AsOrder(order)), 3);
  link(steps[1], nullptr);
  EXPECT_EQ(count(trn, AsOrder(order)), 2);
  EXPECT_EQ(count(trn, AsOrder(other)), 0);

  EXPECT_EQ(count(nullptr, AsOrder(order)), 0);
  EXPECT_EQ(count(trn, nullptr), 0);
  EXPECT_EQ(count(trn, AsOrder(steps[0])), 0);
  trn->Rollback(true);
}

}  // namespace
