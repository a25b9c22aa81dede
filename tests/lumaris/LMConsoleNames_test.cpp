// Every object's printed name can be typed back: for each class of the module, an object whose key
// holds distinct values (its link parts naming objects made the same way, all in one transaction that
// is never committed) is found again by the name the console prints for it. A key that such an open
// transaction's new object holds is named as held, not as an object's.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "frame/qsMTPlugin.h"
#include "frame/qsMetaInfo.h"
#include "lodestore/DBCore.h"
#include "lodestore/MTMeta.h"
#include "lodestore/Persist.h"
#include "lodestore/Users.h"
#include "lumaris/LMConsole.h"
#include "tarvandcore/RKDateTime.h"

namespace {

class ConsoleNames : public ::testing::Test {
 protected:
  void SetUp() override
  {
    plugin_->Load();
    ASSERT_TRUE(plugin_->GetLoadErrors().empty());
    db_ = std::make_unique<DBDatabase>(meta_.get(), RKString(u"names"));
    db_->Create();
    trn_ = DBTransaction::Begin(db_.get(), nullptr, RKString(u"test"), nullptr, 0, nullptr);
    ASSERT_NE(trn_, nullptr);
  }
  void TearDown() override
  {
    if (trn_) trn_->Rollback(true);
    db_.reset();
    plugin_.reset();
    meta_.reset();
    qsResetMetaInfo(nullptr);
  }

  static MTClass* Concrete(MTClass* cls)
  {
    if (!cls || !cls->IsVirtual()) return cls;
    for (MTClassI* child : cls->GetDescendentPV())
      if (MTClass* concrete = Concrete(static_cast<MTClass*>(child))) return concrete;
    return nullptr;
  }

  static std::size_t KeyLength(const MTClass* cls)
  {
    const MTCollection* primary = cls->FindCollection(u"primary", true);
    return primary ? primary->GetAllParts().size() : 0;
  }

  // The class of `cls`'s family that can have objects and whose key has the most parts (the first
  // such): a customer order line for BODemandOrder, a project item for BOWarehouseItem.
  static MTClass* LongestKeyed(MTClass* cls)
  {
    MTClass* best = cls->IsVirtual() ? nullptr : cls;
    for (MTClassI* child : cls->GetDescendentPV())
      if (MTClass* sub = LongestKeyed(static_cast<MTClass*>(child)); sub && (!best || KeyLength(sub) > KeyLength(best)))
        best = sub;
    return best;
  }

  // An object of `cls` whose key parts hold values made from `seed`; its link parts name objects of
  // the first class of their family that can have them, or with `longest` of the longest keyed one.
  DBLObj* Make(MTClass* cls, int& seed, int depth = 0, bool longest = false)
  {
    cls = longest && cls ? LongestKeyed(cls) : Concrete(cls);
    if (!cls || depth > 6) return nullptr;
    if (auto* entries = dynamic_cast<MTClassNN*>(cls)) return MakeEntry(entries, seed, depth);
    DBLObj* obj = DBLObj::Add(trn_, cls);
    if (!obj) return nullptr;
    MTCollection* primary = cls->FindCollection(u"primary", true);
    if (!primary) return obj;
    const MTClass* root = meta_->GetDBLObjClass();
    for (MTCollectionMember* part : primary->GetAllParts()) {
      MTMember* m = part->GetMemberP();
      if (m->GetClassP() == root) continue;
      const int n = ++seed;
      if (m->GetValueKind() == DBValue::OBJECTP) {
        const std::vector<MTClass*> admitted = lodestore::LinkAdmittedClasses(m);
        DBLObj* target = admitted.empty() ? nullptr : Make(admitted.front(), seed, depth + 1, longest);
        obj->Set(trn_, m, DBValue(DBValue::OBJECTP, 0, &target));
        continue;
      }
      std::string text = std::to_string(n);
      if (m->GetValueKind() == DBValue::STRINGI) text = "K" + text;
      if (m->GetValueKind() == DBValue::DBDATETIME) text = "2026/01/" + std::to_string(10 + n % 18) + " 08:00:00";
      if (m->GetValueKind() == DBValue::BOOL) text = "1";
      if (const auto* e = dynamic_cast<const MTTypeExtra_EnumRange*>(m->GetTypeExtraP()))
        text = std::to_string(e->GetValues().empty() ? 0 : e->GetValues()[n % e->GetValues().size()].value);
      DBValueGeneric value;
      value.SetType(m->GetTypeP());
      EXPECT_TRUE(value.FromString(RKString::FromUTF8(text))) << text;
      obj->Set(trn_, m, value.AsDBValue());
    }
    return obj;
  }

  // An entry of a relation (the objects of its many-to-many class are made by the core alone): two
  // objects made as above, linked through the relation's first index.
  DBLObj* MakeEntry(MTClassNN* cls, int& seed, int depth)
  {
    for (const MTRole* role : {cls->GetRelationP()->GetRoleA(), cls->GetRelationP()->GetRoleB()})
      for (const std::unique_ptr<MTLink>& end : role->GetLinks()) {
        MTIndex* index = end->GetIndexP();
        if (!index) continue;
        DBLObj* owner = Make(end->GetClassP(), seed, depth + 1);
        DBLObj* obj = Make(index->GetDestClassP() ? index->GetDestClassP() : index->GetElementClassP(), seed, depth + 1);
        if (!owner || !obj || !DBIndex::InsertRemove(trn_, owner, index, obj, true)) return nullptr;
        DBLObj* entry = nullptr;
        for (DBIterator it(trn_, cls, &entry); it.FetchNext();)
          if (entry->GetPObjP(trn_, cls->GetPairMember(1)) == obj || entry->GetPObjP(trn_, cls->GetPairMember(3)) == obj)
            return entry;
        return nullptr;
      }
    return nullptr;
  }

  RKScopedTimeZone zone_{"UTC"};
  std::unique_ptr<MTMeta> meta_ = std::make_unique<MTMeta>();
  std::unique_ptr<qsMTPlugin> plugin_ = std::make_unique<qsMTPlugin>(meta_.get());
  std::unique_ptr<DBDatabase> db_;
  DBTransaction* trn_ = nullptr;
};

// ... under its class and under each of its superclasses (which list it under that name), also where
// its key's links name objects whose keys have more parts than those of the classes the links name.
TEST_F(ConsoleNames, EveryPrintedCodeFindsItsObject)
{
  int seed = 0;
  const lodestore::ServerWork asServer;  // users are added by the server's own work only
  const MTClass* root = meta_->GetDBLObjClass();
  for (const bool longest : {false, true})
    for (MTClass* cls : meta_->GetClasses()) {
      if (cls->IsVirtual() || cls->IsTransient()) continue;
      DBLObj* obj = Make(cls, seed, 0, longest);
      ASSERT_NE(obj, nullptr) << cls->GetName().AsUTF8();
      // The name show prints: the code, or for an object without one its identifier.
      std::string name = lumaris::ObjectCode(trn_, obj);
      if (name.empty()) name = "#" + std::to_string(obj->GetObjectID());
      for (MTClass* named = cls; named && named != root; named = named->GetParentP()) {
        std::string error;
        EXPECT_EQ(lumaris::FindObjectByCode(trn_, named, name, error), obj)
            << named->GetName().AsUTF8() << " " << name << " (a " << cls->GetName().AsUTF8() << "): " << error;
      }
    }
}

// The console's add of a key that another open transaction's new object holds is refused, with the
// key named as held: that object exists for no one else until its transaction commits. Once it has,
// the refusal names it as the object that holds the key.
TEST_F(ConsoleNames, AKeyHeldByAnotherOpenTransactionIsNamedAsHeld)
{
  MTClass* site = meta_->FindClass(u"BOSite");
  DBLObj* held = DBLObj::Add(trn_, site);
  ASSERT_NE(held, nullptr);
  const RKString code(u"S9");
  ASSERT_TRUE(held->Set(trn_, site->FindMember(u"code", true), DBValue(DBValue::STRINGI, 0, &code)));
  std::ostringstream out;
  lumaris::LMConsole console(*db_, "names.db", out);
  console.Execute("add BOSite code=S9");
  EXPECT_NE(out.str().find("  1. error 2103 on BOSite S9 #"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find(": the code S9 is held by a transaction still open; codes compare without case and accents\n"),
            std::string::npos)
      << out.str();
  EXPECT_EQ(out.str().find("already exists"), std::string::npos) << out.str();

  ASSERT_FALSE(trn_->Commit(0));
  trn_ = nullptr;
  out.str("");
  console.Execute("add BOSite code=S9");
  EXPECT_NE(out.str().find(": a BOSite with code S9 already exists, #" + std::to_string(held->GetObjectID()) + ";"),
            std::string::npos)
      << out.str();
}

// A refusal names the objects a rule made in the refused commit as show names them, after that
// commit rolled them back: a bucket period with its bucket type.
TEST_F(ConsoleNames, ARefusalNamesAnObjectARuleAddedAsShowDoes)
{
  std::ostringstream out;
  lumaris::LMConsole console(*db_, "names.db", out);
  console.Execute("add BOFixedDurationBucketType code=Q startDate=\"2027/01/01 00:00:00\" duration=86400");
  ASSERT_NE(out.str().find("added BOFixedDurationBucketType Q #"), std::string::npos) << out.str();
  // Another open transaction holds the key of the first period.
  MTClass* periods = meta_->FindClass(u"BOBucketPeriod");
  DBLObj* type = nullptr;
  DBIterator types(trn_, meta_->FindClass(u"BOFixedDurationBucketType"), &type);
  ASSERT_TRUE(types.FetchNext() && type);
  DBLObj* held = DBLObj::Add(trn_, periods);
  ASSERT_NE(held, nullptr);
  const RKDateTime start = RKDateTime::FromParts(2027, 1, 1, 0, 0, 0, RKDateTime::localTimeZone);
  ASSERT_TRUE(held->Set(trn_, periods->FindMember(u"bucketTypeP", true), DBValue(DBValue::OBJECTP, 0, &type)));
  ASSERT_TRUE(held->Set(trn_, periods->FindMember(u"startDate", true), DBValue(DBValue::DBDATETIME, 0, &start)));
  out.str("");
  console.Execute(R"(run "BR: Generate all buckets" "Start date"="2027/01/01 00:00:00" "End date"="2027/01/03 00:00:00")");
  EXPECT_NE(out.str().find("error 2103 on BOBucketPeriod \"Q/2027/01/01 00:00:00\" #"), std::string::npos) << out.str();
  EXPECT_EQ(out.str().find(" \"/2027"), std::string::npos) << out.str();
}

}  // namespace
