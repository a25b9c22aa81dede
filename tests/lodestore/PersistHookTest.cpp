// The hooks a persistence layer uses: enumerate committed objects, recreate them with their ids
// without traps, and set the next id.
#include "LodestoreFixture.h"

TEST_F(LodestoreTest, SaveAndReloadThroughTheHooks) {
  static int traps = 0;
  dbDBLObj_MetaInfoP->add->AddTrapHier(u"count", +[](DBLObj_Traps_add* m) { ++traps; m->PassOn(); }, nullptr, s->item);
  DBLObj* w = MakeWarehouse(u"W");
  MakeItem(u"A", 1.5, w);
  MakeItem(u"B", 2.5, w);
  DBTransaction* t = Begin();
  DBLObj* rolled = t->Add(s->sku);
  SetCode(t, rolled, u"X");
  t->Rollback(true);

  // Save: class number, id and stored members as text.
  struct Rec {
    int cls;
    std::uint32_t id;
    std::vector<std::pair<MTMember*, RKString>> values;
  };
  std::vector<Rec> saved;
  DBTransaction* root = db->GetRootP();
  db->ForEachCommittedObject([&](DBLObj* o) {
    Rec r{o->GetClassP()->GetNo(), o->GetObjectID(), {}};
    for (MTMember* m : o->GetClassP()->GetAllMembers()) {
      if (!m->IsStored() || m->slotOffset < 0) continue;
      RKString text;
      if (m->GetValueKind() == DBValue::OBJECTP) {
        DBLObj* target = *static_cast<DBLObj* const*>(o->GetFast(root, m));
        text = RKString::FromInt(target ? target->GetObjectID() : 0);
      } else {
        m->GetTypeP()->CvtToStr(o->GetFast(root, m), text);
      }
      r.values.emplace_back(m, text);
    }
    saved.push_back(r);
  });
  ASSERT_EQ(saved.size(), 3u);
  const std::uint32_t next = db->GetNextID();

  // Load into a new database: objects first, then members (links by id), then the next id.
  auto db2 = std::make_unique<DBDatabase>(s->meta.get(), u"copy");
  traps = 0;
  for (const Rec& r : saved) ASSERT_NE(db2->CreateLoadedObject(s->meta->FindClassFromNo(r.cls), r.id), nullptr);
  EXPECT_EQ(db2->CreateLoadedObject(s->sku, saved[0].id), nullptr);  // id in use
  DBTransaction* root2 = db2->GetRootP();
  for (const Rec& r : saved) {
    DBLObj* o = root2->GetPFromID(r.id);
    for (const auto& [m, text] : r.values) {
      if (m->GetValueKind() == DBValue::OBJECTP) {
        DBLObj* target = root2->GetPFromID(text.AsULong());
        db2->LoadSet(o, m, &target);
      } else {
        alignas(8) unsigned char buf[32];
        m->GetTypeP()->Construct(buf);
        m->GetTypeP()->CvtFromStr(text, buf);
        db2->LoadSet(o, m, buf);
        m->GetTypeP()->Destruct(buf);
      }
    }
  }
  db2->SetNextID(next);
  EXPECT_EQ(traps, 0);
  RKErrorID err;
  DBTransaction* t2 = DBTransaction::Begin(db2.get(), nullptr, u"check", nullptr, 0, &err);
  RKString b(u"b");
  DBLObj* ob = DBIndex::Find(t2, nullptr, s->itPrimary, &b);
  ASSERT_NE(ob, nullptr);
  EXPECT_DOUBLE_EQ(Qty(t2, ob), 2.5);
  DBLObj* w2 = Link(t2, ob, s->itWarehouse);
  ASSERT_NE(w2, nullptr);
  EXPECT_EQ(w2->GetObjectID(), w->GetObjectID());
  EXPECT_EQ(DBIndex::Count(t2, w2, s->whItems), 2);
  EXPECT_EQ(t2->Add(s->sku)->GetObjectID(), next);  // ids go on where they stopped
  t2->Rollback(true);
}
