// Meta model: registration, lookups and the core's types.
#include <cmath>
#include <limits>

#include "LodestoreFixture.h"

// Each object is committed in a transaction of its own, so the reads below show that a later
// transaction sees the earlier commits.
TEST_F(LodestoreTest, SmokeAddSetCommit) {
  DBLObj* w = MakeWarehouse(u"W1");
  DBLObj* a = MakeItem(u"A", 2.5, w);
  DBTransaction* t = Begin();
  EXPECT_EQ(Code(t, a), RKString(u"A"));
  EXPECT_DOUBLE_EQ(Qty(t, a), 2.5);
  EXPECT_EQ(Link(t, a, s->itWarehouse), w);
  // Nothing was added to whItems directly: setting warehouseP in MakeItem is what put the item in
  // the set.
  EXPECT_EQ(DBIndex::Count(t, w, s->whItems), 1);
  // The stored code is u"A"; the lower-case key finds it because the index compares through
  // TestCodeType.
  RKString key(u"a");
  EXPECT_EQ(DBIndex::Find(t, nullptr, s->itPrimary, &key), a);
  t->Rollback(true);
}

TEST_F(LodestoreTest, LookupsByNameAndNumber) {
  MTMeta* m = s->meta.get();
  EXPECT_EQ(m->FindClass(u"SKUItem"), s->sku);
  EXPECT_EQ(m->FindClass(u"skuitem"), nullptr);  // class names are exact
  EXPECT_EQ(m->FindClassFromNo(42), s->sku);
  EXPECT_EQ(m->FindMTClassIFromNo(60), s->warehouse);
  EXPECT_EQ(s->sku->FindMember(u"quantity", true), s->itQty);
  // The flag says whether ancestors are searched. quantity is declared on Item, so SKUItem alone
  // does not have it.
  EXPECT_EQ(s->sku->FindMember(u"quantity", false), nullptr);
  // SKUItem has its own primary collection, so it is found without ancestors, yet its single part
  // is the code inherited from Item's collection.
  EXPECT_EQ(s->sku->FindCollection(u"primary", false)->GetAllParts().size(), 1u);
  // Relation names ignore ASCII case; a case variant cannot be registered twice.
  EXPECT_EQ(m->FindRelation(u"warehouse_item"), s->whItemRel);
  auto* dup = new MTRelation(m, u"WAREHOUSE_ITEM", new MTRole(1), new MTRole(1));
  EXPECT_FALSE(dup->IsRegistered());
  // The meta did not take the refused relation, so the test deletes it itself.
  delete dup;
}

TEST_F(LodestoreTest, TypesSharedNumbersAndTwoNames) {
  MTMeta* m = s->meta.get();
  // Duplicate numbers are accepted; the first registered wins the lookup.
  auto* a = new MTType_int(m, 350, u"ZoneA", static_cast<MTType*>(db_MetaInfoP->intP), 4, 0);
  auto* b = new MTType_int(m, 350, u"ZoneB", static_cast<MTType*>(db_MetaInfoP->intP), 4, 0);
  EXPECT_EQ(m->FindTypeFromNo(350), a);
  EXPECT_NE(b, a);
  EXPECT_EQ(m->FindTypeFromNo(1000), db_MetaInfoP->intP);
  // One type object under both names.
  EXPECT_EQ(db_MetaInfoP->DBDoubleP, db_MetaInfoP->RKDoubleP);
  EXPECT_EQ(db_MetaInfoP->DBDurationP, db_MetaInfoP->RKDurationP);
  EXPECT_EQ(m->FindType(u"DBDateTime"), m->FindType(u"RKDateTime"));
  // Flags and families.
  EXPECT_EQ(a->GetFlags(), MTTypeI::IS_BUILTIN);
  // TestCodeType passes only IS_COMPLEX and DOES_ISVALID; IS_BUILTIN is added by the type classes
  // beneath it, just as ZoneA passed 0 and still reports it.
  EXPECT_EQ(s->code->GetFlags(), MTTypeI::IS_COMPLEX | MTTypeI::IS_BUILTIN | MTTypeI::DOES_ISVALID);
  EXPECT_EQ(s->quantity->GetDBValueKind(), DBValue::DBDOUBLE);
  // money holds a plain double, whereas the quantity type's values are RKDouble, so the two need
  // different DBValue kinds.
  EXPECT_EQ(static_cast<MTType*>(db_MetaInfoP->moneyP)->GetDBValueKind(), DBValue::DOUBLE);
  EXPECT_EQ(static_cast<MTType*>(db_MetaInfoP->DBDurationP)->GetDBValueKind(), DBValue::DBDURATION);
  EXPECT_TRUE(s->quantity->IsDescendentOf(db_MetaInfoP->doubleP));
  EXPECT_TRUE(static_cast<MTType*>(db_MetaInfoP->DBLObjPP)->IsOfKind(TDBLOBJP));
  EXPECT_TRUE(static_cast<MTType*>(db_MetaInfoP->DBDateTimeP)->IsOfKind(TDBDATETIME));
  // The code type's collation is read from its Compare.
  EXPECT_EQ(s->code->GetCollationMask(), RKString::COLL_IGNORE_CASE | RKString::COLL_IGNORE_ACCENT);
  // A mask of 0 means the plain string type ignores neither case nor accents, so the folding
  // belongs to the code type alone.
  EXPECT_EQ(m->FindType(u"DBString")->GetCollationMask(), 0);
}

TEST_F(LodestoreTest, TextConversions) {
  struct Case {
    const char16_t* type;
    const char16_t* text;
    bool ok;
    const char16_t* back;
  };
  // Spaces around a number are skipped, but trailing letters fail the whole text: "4x" is refused
  // and leaves 0, not 4. The text form is checked after a failure too, so a refused text must
  // still leave a valid value.
  const Case cases[] = {
      {u"int", u" 42 ", true, u"42"},      {u"int", u"4x", false, u"0"},     {u"long", u"-7", true, u"-7"},
      {u"uint", u"7", true, u"7"},         {u"RKDouble", u"2.5", true, u"2.5"}, {u"DBString", u"abc", true, u"abc"},
      {u"RKDuration", u" 2419200", true, u"2419200"},
  };
  for (const Case& c : cases) {
    MTType* t = s->meta->FindType(c.type);
    ASSERT_NE(t, nullptr);
    // The type is known only at run time, so the value lives in raw bytes: Construct must run
    // before any conversion and Destruct after the last, or a string's memory would not be
    // released.
    alignas(8) unsigned char buf[32];
    t->Construct(buf);
    EXPECT_EQ(t->CvtFromStr(c.text, buf), c.ok) << RKString(c.text).AsUTF8();
    RKString out;
    EXPECT_TRUE(t->CvtToStr(buf, out));
    EXPECT_EQ(out, RKString(c.back)) << RKString(c.text).AsUTF8();
    t->Destruct(buf);
  }
}

// A double's text has 15 significant digits and reads back finite: where the 15-digit form of a value
// near the largest double would lie beyond it, the text has the 17 digits that give the value itself.
TEST_F(LodestoreTest, DoubleTextsReadBackFinite) {
  constexpr double kMax = std::numeric_limits<double>::max();
  struct Case {
    double value;
    const char16_t* text;
    bool exact;  // the text reads back as the value itself
  };
  // The largest double is about 1.7976931348623157e308. Rounded to 15 digits,
  // 1.7976931348623151e308 becomes 1.79769313486232e308, which lies above it and would read back
  // as infinity, so 17 digits are used. 1.7976931348623149e308 rounds down to
  // 1.79769313486231e308, which is finite but no longer the same value.
  const Case cases[] = {
      {kMax, u"1.7976931348623157e+308", true},
      {-kMax, u"-1.7976931348623157e+308", true},
      {std::nextafter(kMax, 0.0), u"1.7976931348623155e+308", true},
      {1.7976931348623151e308, u"1.7976931348623151e+308", true},  // the least whose 15 digits overflow
      {-1.7976931348623151e308, u"-1.7976931348623151e+308", true},
      {1.7976931348623149e308, u"1.79769313486231e+308", false},  // the largest whose 15 digits read back
      {1e308, u"1e+308", true},
      {1234567.5, u"1234567.5", true},
      {1.0 / 3, u"0.333333333333333", false},
  };
  MTType* t = s->meta->FindType(u"RKDouble");
  ASSERT_NE(t, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(RKString(c.text).AsUTF8());
    const RKDouble value = c.value;
    RKString text;
    ASSERT_TRUE(t->CvtToStr(&value, text));
    EXPECT_EQ(text.AsUTF8(), RKString(c.text).AsUTF8());
    RKDouble back;
    ASSERT_TRUE(t->CvtFromStr(text, &back));
    EXPECT_TRUE(std::isfinite(back.GetValue()));
    // The inexact cases lose their low digits in the 15-digit text, so for them only a finite
    // result is required.
    if (c.exact) {
      EXPECT_EQ(back.GetValue(), c.value);
    }
  }
}

TEST_F(LodestoreTest, EnumerationRangeAndMaxLength) {
  auto* e = new MTType_int(s->meta.get(), 150, u"Status", static_cast<MTType*>(db_MetaInfoP->intP), 4, 0);
  // Constructing the range with the type is what attaches it: no other call links them, yet e
  // reports itself an enumeration.
  auto* r = new MTTypeExtra_EnumRange(e, 1, 4);
  r->AddValue(u"SOS_Planned", 1);
  r->AddValue(u"SOS_Released", 4);
  EXPECT_TRUE(e->IsEnum());
  EXPECT_EQ(*r->FindName(4), RKString(u"SOS_Released"));
  int v = 0;
  EXPECT_TRUE(r->FindValue(u"SOS_Planned", v));
  EXPECT_EQ(v, 1);
  // 3 lies inside the range 1 to 4 but was given no name, so the lookup gives null.
  EXPECT_EQ(r->FindName(3), nullptr);
  // A member's maximum length replaces the type's.
  new MTTypeExtra_MaxLen(s->code, 10);
  // Made without a type and then attached to the member, so the limit of 3 applies to name alone
  // and leaves the DBString type as it was.
  s->itName->SetTypeExtraP(new MTTypeExtra_MaxLen(nullptr, 3));
  EXPECT_EQ(static_cast<MTTypeExtra_MaxLen*>(s->itName->GetTypeExtraP())->GetMaxLen(), 3);
  // code has no extra of its own and answers with its type's limit of 10.
  EXPECT_EQ(static_cast<MTTypeExtra_MaxLen*>(s->itCode->GetTypeExtraP())->GetMaxLen(), 10);
}

TEST_F(LodestoreTest, AbstractClassRefusedAndQueryInterface) {
  DBTransaction* t = Begin();
  // The refusal gives null and records an error, but the transaction stays usable: the next Add
  // succeeds in it.
  EXPECT_EQ(t->Add(s->item), nullptr);
  EXPECT_EQ(ErrorNumbers(t), std::vector<std::int32_t>{LS_ERR_ABSTRACT});
  DBLObj* o = t->Add(s->sku);
  ASSERT_NE(o, nullptr);
  // The object is its own interface for its class and its ancestors' ids.
  EXPECT_EQ(o->QueryInterface(65640).GetPtr(), o);
  EXPECT_EQ(o->QueryInterface(65620).GetPtr(), o);
  // 65600 is Warehouse's id, and Warehouse is no ancestor of SKUItem.
  EXPECT_EQ(o->QueryInterface(65600).GetPtr(), nullptr);
  EXPECT_EQ(o->GetClsID(), 65640);
  // The cls member holds the class number, 42, not the id 65640 that GetClsID returns.
  EXPECT_EQ(*static_cast<const std::int32_t*>(o->GetFast(t, dbDBLObj_MetaInfoP->cls)), 42);
  EXPECT_EQ(*static_cast<const std::uint32_t*>(o->GetFast(t, dbDBLObj_MetaInfoP->id)), o->GetObjectID());
  t->Rollback(true);
}

TEST_F(LodestoreTest, OperationsAndSignalsDeclarations) {
  MTMeta* m = s->meta.get();
  RKSmartPtr<ARGServiceImpl> args(new ARGServiceImpl(4));
  // The new operation comes back twice, as the result and in args->outOperIP, and takes its init
  // flags from the 4 given to args. The temporary smart pointer shares the object with args, which
  // is read again after the call.
  MTOperI* op = m->AddNormalOperImpl(u"BRService", RKSmartPtr<MTCallbackI>(), RKSmartPtr<RKObjectI>(args.GetPtr()));
  ASSERT_NE(op, nullptr);
  EXPECT_EQ(args->outOperIP, op);
  EXPECT_EQ(op->GetInitFlags(), 4);
  op->AddMTOperArgI(u"code ", db_MetaInfoP->DBStringP, MTOperArgI::IS_IN, nullptr);
  op->AddMTOperArgI(u"list", db_MetaInfoP->intP, MTOperArgI::IS_IN | MTOperArgI::IS_ARRAY, nullptr);
  ASSERT_EQ(op->GetArgs().size(), 2u);
  // The trailing space is part of the name: argument names are kept as given, not trimmed.
  EXPECT_EQ(op->GetArgs()[0]->GetName(), RKString(u"code "));
  EXPECT_TRUE(op->GetArgs()[1]->IsArray());
  EXPECT_EQ(m->FindOper(u"BRService"), op);
  RKSmartPtr<ARGSignalImpl> sargs(new ARGSignalImpl(MTSignalI::PFNONLY_SIGNAL));
  MTSignalI* sig = m->AddSignalImpl(u"BOEventSignal", RKSmartPtr<MTCallbackI>(), RKSmartPtr<RKObjectI>(sargs.GetPtr()));
  EXPECT_EQ(sargs->outSignalIP, sig);
  EXPECT_EQ(m->FindSignal(u"BOEventSignal"), sig);
}

namespace {
struct CountingPlugin : MTPlugin {
  using MTPlugin::MTPlugin;
  void Load() override { ++loads; }
  void Unload() override { ++unloads; }
  int loads = 0, unloads = 0;
};
}  // namespace

TEST_F(LodestoreTest, PluginLoadAndUnloadOnce) {
  // Passing the meta to the constructor registers the plugin, so LoadPlugins reaches it without a
  // further call.
  CountingPlugin p(s->meta.get(), u"Quessa", u"2_009", u"qs", false);
  s->meta->LoadPlugins();
  s->meta->LoadPlugins();
  s->meta->UnloadPlugins();
  s->meta->UnloadPlugins();
  EXPECT_EQ(p.loads, 1);
  EXPECT_EQ(p.unloads, 1);
  EXPECT_EQ(p.metaP, s->meta.get());
  // The plugin is a local and ends before TearDown destroys the meta, so it must be unregistered
  // first or the meta would keep a dangling pointer.
  s->meta->UnregisterPlugin(&p);
  // The base class's signal handlers do nothing and return neutral results, so a plugin overrides
  // just the ones it needs.
  MTPluginSignals defaults;
  EXPECT_EQ(defaults.SaveSignalToArchive(nullptr, nullptr), 0u);
  EXPECT_TRUE(defaults.GetActualSignalData(nullptr, nullptr, RKDateTime()).empty());
  EXPECT_EQ(GetLodestorePlugIn()->GetID(), Lodestore_PUID);
}
