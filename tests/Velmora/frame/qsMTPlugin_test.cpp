// The meta plug-in: its slot table, its load sequence and what Unload removes.
#include "frame/qsMTPlugin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "frame/qsMetaInfo.h"

namespace {

// Both stubs are empty because the tests look traps up by address and have no need for them to do
// anything.
void NoDatabaseWork(DBDatabase_Traps_common1*) {}
void NoTransactionWork(DBTransaction_Traps_common*) {}

class qsMTPluginTest : public ::testing::Test {
 protected:
  void TearDown() override
  {
    // The plug-in was built on the raw pointer from meta_, so it has to go while that object still
    // exists.
    plugin_.reset();
    meta_.reset();
    qsResetMetaInfo(nullptr);
  }

  // Compares addresses without dereferencing, so it can be asked about a trap that Unload has
  // already deleted.
  bool HasTrap(const MTTrap* trap) const
  {
    const std::vector<MTTrap*> traps = meta_->GetTraps();
    return std::find(traps.begin(), traps.end(), trap) != traps.end();
  }

  // Must stay declared before plugin_, whose initializer calls meta_.get().
  std::unique_ptr<MTMeta> meta_ = std::make_unique<MTMeta>();
  std::unique_ptr<qsMTPlugin> plugin_ = std::make_unique<qsMTPlugin>(meta_.get());
};

TEST_F(qsMTPluginTest, ConstructionClearsTheSlotsButTheFirst)
{
  EXPECT_EQ(qs_MetaInfoP->pluginP, static_cast<MTPluginI*>(plugin_.get()));
  // Type slots count from 1 and include the upper bound, while qsSlot_Count below is one past the
  // last class slot checked.
  for (int slot = 1; slot <= QS_TYPE_SLOT_COUNT; ++slot) EXPECT_EQ(qsTypeInSlot(slot), nullptr) << slot;
  for (int slot = QS_FIRST_CLASS_SLOT; slot < qsSlot_Count; ++slot) EXPECT_EQ(qsClassInSlot(slot), nullptr) << slot;
  EXPECT_EQ(qsClassIdOfSlot(qsSlot_BO), 65556);
  EXPECT_EQ(qsClassIdOfSlot(qsSlot_BOTransportResource), 68356);
}

TEST_F(qsMTPluginTest, LoadFillsEveryTypeSlotAndAttachesTheEnumerations)
{
  plugin_->Load();
  // ASSERT ends the test at an empty slot, before the lines below dereference type pointers.
  for (int slot = 1; slot <= QS_TYPE_SLOT_COUNT; ++slot) ASSERT_NE(qsTypeInSlot(slot), nullptr) << slot;
  EXPECT_EQ(qs_MetaInfoP->BOQuantityP->GetTypeName(), RKString(u"BOQuantity"));
  EXPECT_NE(qs_MetaInfoP->BOSOStatusP->GetTypeExtra(), nullptr);
}

TEST_F(qsMTPluginTest, UnloadDeletesTheKeptTrapsOnce)
{
  plugin_->Load();
  MTTrap* create = meta_->GetDatabaseMethod(DBDatabase_MTMethod::CREATE)->AddTrap(RKString(u"create"), NoDatabaseWork);
  MTTrap* load = meta_->GetDatabaseMethod(DBDatabase_MTMethod::LOAD)->AddTrap(RKString(u"load"), NoDatabaseWork);
  MTTrap* other = meta_->GetPhaseMethod(PHASE_FIRE_TRIGGERS)->AddTrap(RKString(u"other"), NoTransactionWork);
  plugin_->AddDatabaseTrap(create);
  plugin_->AddDatabaseTrap(load);
  plugin_->Unload();
  EXPECT_FALSE(HasTrap(create));
  EXPECT_FALSE(HasTrap(load));
  EXPECT_TRUE(HasTrap(other));  // what the plug-in does not keep stays installed
  EXPECT_TRUE(plugin_->GetKeptTraps().empty());
  // The kept list is empty by now, so a second call has no pointer left to delete twice.
  plugin_->Unload();
  EXPECT_TRUE(HasTrap(other));
}

}  // namespace
