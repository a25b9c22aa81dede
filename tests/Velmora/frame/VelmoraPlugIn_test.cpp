// The module's plug-in object as the server sees it.
#include "frame/VelmoraPlugIn.h"

#include <gtest/gtest.h>

#include <memory>

#include "frame/qsConstants.h"
#include "frame/qsMTPlugin.h"
#include "frame/qsMetaInfo.h"
#include "lodestore/LodestorePlugIn.h"

namespace {

// GetPlugInObject has to hand out one shared object, so two calls are compared by pointer. The
// other tests work on that same object and see the state earlier ones left in it.
TEST(VelmoraPlugIn, AnswersWithItsNameIdentityAndDependency)
{
  RKPlugIn* plugIn = GetPlugInObject();
  ASSERT_NE(plugIn, nullptr);
  EXPECT_EQ(plugIn, GetPlugInObject());
  EXPECT_EQ(plugIn->GetName(), RKString(u"Velmora PlugIn"));
  EXPECT_EQ(plugIn->GetID(), VelmoraPlugIn::PUID);
  EXPECT_NE(plugIn->GetID(), Lodestore_PUID);
  const RKPlugIn::PlugInIdExVector dependencies = plugIn->GetDependentV();
  // An ASSERT, because the lines below read element 0, which an empty vector lacks.
  ASSERT_EQ(dependencies.size(), 1u);
  EXPECT_EQ(dependencies[0].name_, RKString(u"Lodestore_PUID"));
  EXPECT_EQ(dependencies[0].guid_, Lodestore_PUID);
}

TEST(VelmoraPlugIn, QueryInterfaceAddsAReferenceForItsOwnId)
{
  RKPlugIn* plugIn = GetPlugInObject();
  EXPECT_EQ(plugIn->GetIUID(), VelmoraPlugIn::IUID);
  // The object outlives each test, so the checks compare with this starting count and not with a
  // fixed number.
  const std::uint32_t before = plugIn->GetRefCount();
  EXPECT_GE(before, 1u);  // the static object's permanent reference
  {
    // The smart pointer holds the reference that the query added; the end of the inner block
    // releases it and brings the count back to `before`.
    RKSmartPtr<RKObjectI> self = plugIn->QueryInterface(VelmoraPlugIn::IUID);
    EXPECT_EQ(self.GetPtr(), static_cast<RKObjectI*>(plugIn));
    EXPECT_EQ(plugIn->GetRefCount(), before + 1);
  }
  EXPECT_EQ(plugIn->GetRefCount(), before);
  // Other ids: the base class's answer.
  EXPECT_EQ(plugIn->QueryInterface(RKPlugIn::IUID).GetPtr(), static_cast<RKObjectI*>(plugIn));
  EXPECT_EQ(plugIn->QueryInterface(0x1234).GetPtr(), nullptr);
  EXPECT_EQ(plugIn->GetRefCount(), before);
}

TEST(VelmoraPlugIn, InitHooksTheMetaPlugInsSignalArchiveIntoTheMetaModel)
{
  // Init is passed no meta model, so one has to exist before the call; InitFailsWithoutAMetaModel
  // covers the failing case.
  auto meta = std::make_unique<MTMeta>();
  ASSERT_EQ(GetPlugInObject()->Init(RKApplicationWithPlugIns()), RKErrorID::SUCCESS);
  ASSERT_EQ(meta->GetPlugins().size(), 1u);
  auto* plugin = static_cast<qsMTPlugin*>(meta->GetPlugins()[0]);
  EXPECT_EQ(qs_MetaInfoP->pluginP, static_cast<MTPluginI*>(plugin));
  EXPECT_EQ(meta->pluginSignalsP, static_cast<MTPluginSignals*>(plugin));
  // The signal-archive part, not the start of the object.
  EXPECT_NE(static_cast<void*>(meta->pluginSignalsP), static_cast<void*>(plugin));
  EXPECT_EQ(plugin->GetName(), RKString(u"Quessa"));
  EXPECT_EQ(plugin->GetVersion(), RKString(u"2_009"));
  EXPECT_EQ(plugin->GetAbbr(), RKString(u"qs"));
  EXPECT_EQ(GetPlugInObject()->GetStatus(), RKPlugIn::INITIALIZED);
  delete plugin;  // the host deletes the meta plug-ins before the meta model
  meta.reset();
  // Clears the global state that Init filled, since InitFailsWithoutAMetaModel expects
  // qs_MetaInfoP->pluginP to be null.
  qsResetMetaInfo(nullptr);
}

TEST(VelmoraPlugIn, InitFailsWithoutAMetaModel)
{
  ASSERT_EQ(db_MetaInfoP->metaP, nullptr);
  EXPECT_NE(GetPlugInObject()->Init(RKApplicationWithPlugIns()), RKErrorID::SUCCESS);
  EXPECT_EQ(GetPlugInObject()->GetStatus(), RKPlugIn::FAILED_INITIALIZATION);
  EXPECT_EQ(qs_MetaInfoP->pluginP, nullptr);
}

TEST(VelmoraPlugIn, QuantityConstants)
{
  EXPECT_EQ(BO_MAX_QUANTITY.GetValue(), 1.7e308);
  // The two constants share one value, so comparing a quantity with either cannot tell the maximum
  // from an invalid one.
  EXPECT_EQ(BO_INVALID_QUANTITY.GetValue(), BO_MAX_QUANTITY.GetValue());
}

}  // namespace
