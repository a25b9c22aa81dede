// A seeded differential test of the core's transactions: random adds, sets, links, deletes, child
// transactions, commits and rollbacks, with traps that add, delete, relink and re-key (a rule
// rewriting a no-update key member). After every rollback the database must equal the snapshot
// taken when that transaction began (every member of every object, every index's order and its
// lookups); after every commit and rollback each index must hold exactly the live objects, in the
// order a plain sorted vector of their keys gives, and a rule that resets and recomputes a member
// through the change tests has settled. Phase rules add items as their last work (in
// fire-triggers, validate and resolve-errors): after every commit, each class's walk must hold what
// its extents hold, and each item be found by its key. Phase rules now and then leave a child open:
// the commit fails, and is rolled back exactly. Iterators are made at random points (over
// the extent, a warehouse's items, a class's objects with its subclasses', the old view of each,
// with filters and sorts) and walked, positioned and searched while the transaction goes on
// changing the sets; each must deliver what a copy of its set taken at its creation holds.
// LODESTORE_DIFF_OPS sets the number of operations (default 100000), LODESTORE_DIFF_SEED the seed.
#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <sstream>
#include <tuple>

#include "Internal.h"
#include "LodestoreFixture.h"

namespace {

TestSchema* g_ds = nullptr;
std::vector<DBLObj*>* g_made = nullptr;  // every object the test or its traps made

constexpr int kCodeMask = RKString::COLL_IGNORE_CASE | RKString::COLL_IGNORE_ACCENT;

const RKString& CodeOf(DBTransaction* t, const DBLObj* o) {
  return *static_cast<const RKString*>(o->GetFast(t, o->GetClassP()->FindMember(u"code")));
}
DBLObj* LinkOf(DBTransaction* t, const DBLObj* o, MTMember* m) { return *static_cast<DBLObj* const*>(o->GetFast(t, m)); }
void Relink(DBTransaction* t, DBLObj* o, MTMember* m, DBLObj* target) { o->Set(t, m, DBValue(DBValue::OBJECTP, 0, &target)); }

// The quantity's fraction says what the immediate trap on it does: .25 adds an item linked to the
// same warehouse, .5 deletes the partner, .75 moves the item to its partner's warehouse.
void QuantityTrap(DBLObj_Traps_set* msg) {
  msg->PassOn();
  if (!msg->operDone) return;
  const double q = static_cast<const RKDouble*>(msg->newValueP->valueP)->GetValue();
  const double frac = q - static_cast<double>(static_cast<long long>(q));
  DBTransaction* t = msg->trnP;
  DBLObj* o = msg->objP;
  if (frac == 0.25) {
    if (DBLObj* extra = t->Add(g_ds->sku)) {
      g_made->push_back(extra);
      RKString code = CodeOf(t, o) + RKString(u"-X");
      extra->Set(t, g_ds->itCode, DBValue(DBValue::STRINGI, 0, &code));
      Relink(t, extra, g_ds->itWarehouse, LinkOf(t, o, g_ds->itWarehouse));
    }
  } else if (frac == 0.5) {
    if (DBLObj* p = LinkOf(t, o, g_ds->itPartner)) p->Delete(t);
  } else if (frac == 0.75) {
    if (DBLObj* p = LinkOf(t, o, g_ds->itPartner)) Relink(t, o, g_ds->itWarehouse, LinkOf(t, p, g_ds->itWarehouse));
  }
}

// An item named "hop" that leaves a warehouse is sent to its partner's warehouse from the index trap,
// while the core is moving it.
void HopTrap(DBIndex_Traps_insertOrRemove* msg) {
  if (!msg->insert && msg->objP && !msg->objP->IsDeleted(msg->trnP, true)) {
    DBTransaction* t = msg->trnP;
    const RKString& name = *static_cast<const RKString*>(msg->objP->GetFast(t, g_ds->itName));
    if (name == RKString(u"hop"))
      if (DBLObj* p = LinkOf(t, msg->objP, g_ds->itPartner); p && !p->IsDeleted(t, true))
        if (DBLObj* w = LinkOf(t, p, g_ds->itWarehouse); w && w != msg->ownerP) Relink(t, msg->objP, g_ds->itWarehouse, w);
  }
  msg->PassOn();
}

// A fire-triggers rule: the count written makes the name "n<count>".
void CountRule(DBLObj_Traps_set* msg) {
  msg->PassOn();
  if (msg->objP->IsDeleted(msg->trnP, true)) return;
  const std::int32_t n = *static_cast<const std::int32_t*>(msg->objP->GetFast(msg->trnP, g_ds->itCount));
  RKString name = RKString::Format("n%d", n);
  msg->objP->Set(msg->trnP, g_ds->itName, DBValue(DBValue::STRINGI, 0, &name));
}

// An immediate delete rule that deletes what depends on an item first, as the order rules delete an
// order's steps before the order: an item named "cascade" takes its partner along. Partners may
// name each other, so the deletes can come back to the item whose delete is under way.
long g_cascades = 0;
void CascadeTrap(DBLObj_Traps_del* msg) {
  DBTransaction* t = msg->trnP;
  DBLObj* o = msg->objP;
  if (*static_cast<const RKString*>(o->GetFast(t, g_ds->itName)) == RKString(u"cascade"))
    if (DBLObj* p = LinkOf(t, o, g_ds->itPartner); p && p->Delete(t)) ++g_cascades;
  msg->PassOn();
}

// A fire-triggers rule that re-keys an item, as the numbering rules rewrite an order's code (a
// no-update key member the core lets rules write): an item named "rekey" takes the code "RK-<id>",
// and every index over the code re-sorts.
long g_rekeys = 0;
void RekeyRule(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* t = msg->trnP;
  DBLObj* o = msg->objP;
  if (o->IsDeleted(t, true) || !(*static_cast<const RKString*>(o->GetFast(t, g_ds->itName)) == RKString(u"rekey"))) return;
  RKString code = RKString::Format("RK-%u", o->GetObjectID());
  if (CodeOf(t, o) == code) return;
  o->Set(t, g_ds->itCode, DBValue(DBValue::STRINGI, 0, &code));
  ++g_rekeys;
}

// A fire-triggers rule shaped like the planning walks: on a count message it resets the due date to
// the minimum, then recomputes it as 1000 s + 10 s per count. The reset is withdrawn when the date
// comes back to its value, so the validate trap below never sees a due message that changes
// nothing; the rule acts only when the message delivered is for the count.
long g_flagFaults = 0;      // count messages for which HasChanged(count, true) was false
long g_emptyDueChanges = 0;  // due messages delivered in validate whose old value equals the new
std::int64_t DueOf(std::int32_t count) { return 1000 + 10 * static_cast<std::int64_t>(count); }
void DueRule(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* t = msg->trnP;
  DBLObj* o = msg->objP;
  if (o->IsDeleted(t, true)) return;
  if (!o->HasChanged(t, g_ds->itCount, true) || o->HasChanged(t, g_ds->itName, true)) ++g_flagFaults;
  o->Set(t, g_ds->itDue, DBValue(DBValue::DBDATETIME, 0, &RKDateTime::minimum));
  const RKDateTime due(DueOf(*static_cast<const std::int32_t*>(o->GetFast(t, g_ds->itCount))));
  o->Set(t, g_ds->itDue, DBValue(DBValue::DBDATETIME, 0, &due));
}
void DueChange(DBLObj_Traps_set* msg) {
  msg->PassOn();
  if (*static_cast<const RKDateTime*>(msg->oldValueP) == *static_cast<const RKDateTime*>(msg->newValueP->valueP))
    ++g_emptyDueChanges;
}

// Whether the item of a phase message is alive and its quantity has the fraction given.
bool QuantityOfFraction(DBTransaction* t, DBLObj* o, double fraction) {
  if (o->IsDeleted(t, true)) return false;
  const double q = static_cast<const RKDouble*>(o->GetFast(t, g_ds->itQty))->GetValue();
  return q - static_cast<double>(static_cast<long long>(q)) == fraction;
}

// A phase rule: a quantity of fraction .125, .375 or .625 makes the rule of fire-triggers, validate
// or resolve-errors add an item named after its id in the item's warehouse, as its last work.
long g_phaseAdds[3] = {};  // items the phase rules added, by phase as above
void AddLastTrap(DBLObj_Traps_set* msg, double fraction) {
  msg->PassOn();
  DBTransaction* t = msg->trnP;
  DBLObj* o = msg->objP;
  if (!QuantityOfFraction(t, o, fraction)) return;
  DBLObj* w = LinkOf(t, o, g_ds->itWarehouse);
  if (w && w->IsDeleted(t, true)) w = nullptr;
  DBLObj* extra = t->Add(g_ds->sku);
  if (!extra) return;
  g_made->push_back(extra);
  ++g_phaseAdds[fraction == 0.125 ? 0 : fraction == 0.375 ? 1 : 2];
  if (w) Relink(t, extra, g_ds->itWarehouse, w);
  RKString code = RKString::Format("PH-%u", extra->GetObjectID());
  extra->Set(t, g_ds->itCode, DBValue(DBValue::STRINGI, 0, &code));
}
void AddLastInPass(DBLObj_Traps_set* msg) { AddLastTrap(msg, 0.125); }
void AddLastInValidate(DBLObj_Traps_set* msg) { AddLastTrap(msg, 0.375); }
void AddLastInResolve(DBLObj_Traps_set* msg) { AddLastTrap(msg, 0.625); }

// A phase rule that leaves its work undone: a quantity of fraction .0625 or .875 makes the rule of
// fire-triggers or validate begin a child that gives the item another code and leave it open, while
// a second child gives the item's code to a new item and commits. The commit must fail whole.
long g_leftOpen = 0;  // children the rules left open
void LeaveOpenTrap(DBLObj_Traps_set* msg, double fraction) {
  msg->PassOn();
  DBTransaction* t = msg->trnP;
  DBLObj* o = msg->objP;
  if (!QuantityOfFraction(t, o, fraction)) return;
  DBTransaction* open = t->StartTransaction(nullptr, u"left open", 0);
  if (!open) return;
  // Given back at once: the open child holds itself until its parent's end ends it.
  open->Release();
  ++g_leftOpen;
  const RKString code = CodeOf(t, o);
  RKString other = RKString::Format("OC-%u", o->GetObjectID());
  o->Set(open, g_ds->itCode, DBValue(DBValue::STRINGI, 0, &other));
  if (DBTransaction* adds = t->StartTransaction(nullptr, u"adds", 0)) {
    if (DBLObj* twin = adds->Add(g_ds->sku)) {
      g_made->push_back(twin);
      twin->Set(adds, g_ds->itCode, DBValue(DBValue::STRINGI, 0, &code));
    }
    adds->Commit(0);
    adds->Release();
  }
}
void LeaveOpenInPass(DBLObj_Traps_set* msg) { LeaveOpenTrap(msg, 0.0625); }
void LeaveOpenInValidate(DBLObj_Traps_set* msg) { LeaveOpenTrap(msg, 0.875); }

// Everything a reader can see of the database.
struct Snapshot {
  // id -> members (text members as UTF-8, links as ids, numbers as they are).
  std::map<std::uint32_t, std::tuple<std::string, double, std::int32_t, std::uint32_t, std::uint32_t, std::string, std::int64_t>>
      items;
  std::map<std::uint32_t, std::string> warehouses;
  std::vector<std::uint32_t> itemOrder, skuOrder, warehouseOrder;
  std::map<std::uint32_t, std::vector<std::uint32_t>> itemsOf;  // warehouse -> its items in order
  std::map<std::string, std::uint32_t> lookups;                 // "index:owner:code" -> id found
  // The many-to-many relation of groups and items: each side's entries in order, and the pair
  // objects (id -> group, item, the item's and the group's class numbers).
  std::map<std::uint32_t, std::string> groups;
  std::vector<std::uint32_t> groupOrder;
  std::map<std::uint32_t, std::vector<std::uint32_t>> itemsOfGroup, groupsOfItem;
  std::map<std::uint32_t, std::tuple<std::uint32_t, std::uint32_t, std::int32_t, std::int32_t>> pairs;
  bool operator==(const Snapshot&) const = default;
};

std::uint32_t IdOf(const DBLObj* o) { return o ? o->GetObjectID() : 0; }

// The plain reference of the relation: its entries (group id, item id) -> the id of their pair
// object (0 until the check after the link learns it), and the pair objects without entry that a
// load leaves when the row of one end is set aside (pair id -> the id of the end it still names).
struct RelationModel {
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> entries;
  std::map<std::uint32_t, std::uint32_t> strays;
};

class DifferentialTest : public LodestoreTest {
 protected:
  void SetUp() override {
    LodestoreTest::SetUp();
    g_ds = s.get();
    g_made = &made;
    dbDBLObj_MetaInfoP->set->AddTrap(u"quantity", &QuantityTrap, nullptr, s->sku, s->itQty);
    dbDBLObj_MetaInfoP->set->AddTrap(u"count", &CountRule, dbDBTransaction_MetaInfoP->fireTriggers, s->sku, s->itCount);
    s->itCode->flags |= MTMemberI::IS_NOUPDATE;
    dbDBLObj_MetaInfoP->set->AddTrap(u"rekey", &RekeyRule, dbDBTransaction_MetaInfoP->fireTriggers, s->sku, s->itName);
    dbDBLObj_MetaInfoP->del->AddTrap(u"cascade", &CascadeTrap, nullptr, s->sku);
    dbDBIndex_MetaInfoP->insertOrRemove->AddTrap(u"hop", &HopTrap, nullptr, s->whItems);
    dbDBLObj_MetaInfoP->set->AddTrap(u"due", &DueRule, dbDBTransaction_MetaInfoP->fireTriggers, s->sku, s->itCount);
    dbDBLObj_MetaInfoP->set->AddTrap(u"due changed", &DueChange, dbDBTransaction_MetaInfoP->validate, s->sku, s->itDue);
    dbDBLObj_MetaInfoP->set->AddTrap(u"add in pass", &AddLastInPass, dbDBTransaction_MetaInfoP->fireTriggers, s->sku, s->itQty);
    dbDBLObj_MetaInfoP->set->AddTrap(u"add in validate", &AddLastInValidate, dbDBTransaction_MetaInfoP->validate, s->sku, s->itQty);
    dbDBLObj_MetaInfoP->set->AddTrap(u"add in resolve", &AddLastInResolve, dbDBTransaction_MetaInfoP->resolveErrors, s->sku, s->itQty);
    dbDBLObj_MetaInfoP->set->AddTrap(u"leave open in pass", &LeaveOpenInPass, dbDBTransaction_MetaInfoP->fireTriggers, s->sku, s->itQty);
    dbDBLObj_MetaInfoP->set->AddTrap(u"leave open in validate", &LeaveOpenInValidate, dbDBTransaction_MetaInfoP->validate, s->sku, s->itQty);
    g_flagFaults = g_emptyDueChanges = g_rekeys = g_cascades = g_leftOpen = 0;
    for (long& n : g_phaseAdds) n = 0;
    // Groups and items related many to many, each side with its set keyed by the other's code, and
    // the relation's pair class.
    const GroupItemRelation gr(*s, MTMemberI::IS_PRIMARY | MTMemberI::IS_REQUIRED);
    group = gr.group;
    grCode = gr.code;
    grPrimary = gr.primary;
    groupItems = gr.groupItems;
    itemGroups = gr.itemGroups;
    pairClass = gr.pairClass;
  }
  void TearDown() override {
    g_made = nullptr;
    g_ds = nullptr;
    LodestoreTest::TearDown();
  }

  std::vector<std::uint32_t> Order(DBTransaction* t, const DBLObj* owner, MTIndex* index) {
    DBVector v;
    DBIndex::GetEntries(t, owner, index, v);
    std::vector<std::uint32_t> out;
    for (DBLObj* o : v) out.push_back(IdOf(o));
    return out;
  }

  // `settled`: no transaction is open, so objects not alive now never come back.
  Snapshot Take(bool settled = false) {
    DBTransaction* r = Reader();
    made.erase(std::remove_if(made.begin(), made.end(),
                              [&](DBLObj* o) { return !r->GetPFromID(o->GetObjectID(), settled); }),
               made.end());
    Snapshot snap;
    for (DBLObj* o : made) {
      if (!r->GetPFromID(o->GetObjectID(), true)) continue;
      if (o->GetClassP() == s->warehouse) {
        snap.warehouses[IdOf(o)] = CodeOf(r, o).AsUTF8();
        snap.itemsOf[IdOf(o)] = Order(r, o, s->whItems);
        continue;
      }
      if (o->GetClassP() == group) {
        snap.groups[IdOf(o)] = CodeOf(r, o).AsUTF8();
        snap.itemsOfGroup[IdOf(o)] = Order(r, o, groupItems);
        continue;
      }
      snap.groupsOfItem[IdOf(o)] = Order(r, o, itemGroups);
      snap.items[IdOf(o)] = {CodeOf(r, o).AsUTF8(),
                             static_cast<const RKDouble*>(o->GetFast(r, s->itQty))->GetValue(),
                             *static_cast<const std::int32_t*>(o->GetFast(r, s->itCount)),
                             IdOf(LinkOf(r, o, s->itWarehouse)),
                             IdOf(LinkOf(r, o, s->itPartner)),
                             static_cast<const RKString*>(o->GetFast(r, s->itName))->AsUTF8(),
                             static_cast<const RKDateTime*>(o->GetFast(r, s->itDue))->GetTime()};
      const RKString& code = CodeOf(r, o);
      snap.lookups["item::" + code.AsUTF8()] = IdOf(DBIndex::Find(r, nullptr, s->itPrimary, &code));
      if (DBLObj* w = LinkOf(r, o, s->itWarehouse))
        snap.lookups["wh:" + std::to_string(IdOf(w)) + ":" + code.AsUTF8()] = IdOf(DBIndex::Find(r, w, s->whItems, &code));
      for (std::uint32_t g : snap.groupsOfItem[IdOf(o)])
        snap.lookups["grp:" + std::to_string(g) + ":" + code.AsUTF8()] =
            IdOf(DBIndex::Find(r, r->GetPFromID(g, true), groupItems, &code));
    }
    for (DBLObj* p : PairObjects(r)) snap.pairs[IdOf(p)] = PairOf(r, p);
    snap.groupOrder = Order(r, nullptr, grPrimary);
    snap.itemOrder = Order(r, nullptr, s->itPrimary);
    snap.skuOrder = Order(r, nullptr, s->skuPrimary);
    snap.warehouseOrder = Order(r, nullptr, s->whPrimary);
    return snap;
  }

  // The plain reference: each index holds exactly the live objects, sorted by (code, id); each
  // lookup finds the first of them with the code; no live object links to a dead or deleted one.
  // `committed`: no transaction is open.
  void CheckIndexes(const std::string& where, bool committed = false) {
    DBTransaction* r = Reader();
    auto sorted = [&](std::vector<DBLObj*> v) {
      std::sort(v.begin(), v.end(), [&](const DBLObj* a, const DBLObj* b) {
        const int c = CodeOf(r, a).Compare(CodeOf(r, b), kCodeMask);
        return c != 0 ? c < 0 : IdOf(a) < IdOf(b);
      });
      std::vector<std::uint32_t> ids;
      for (DBLObj* o : v) ids.push_back(IdOf(o));
      return ids;
    };
    std::vector<DBLObj*> items, warehouses, groups;
    std::map<const DBLObj*, std::vector<DBLObj*>> byWarehouse;
    for (DBLObj* o : made) {
      if (!r->GetPFromID(o->GetObjectID(), true)) continue;
      if (o->GetClassP() == s->warehouse) {
        warehouses.push_back(o);
        byWarehouse[o];
        continue;
      }
      if (o->GetClassP() == group) {
        groups.push_back(o);
        continue;
      }
      items.push_back(o);
      for (MTMember* m : {s->itWarehouse, s->itPartner}) {
        if (DBLObj* target = LinkOf(r, o, m)) {
          ASSERT_NE(r->GetPFromID(target->GetObjectID(), true), nullptr) << where << ": a link names a deleted object";
        }
      }
      if (DBLObj* w = LinkOf(r, o, s->itWarehouse)) byWarehouse[w].push_back(o);
    }
    ASSERT_EQ(Order(r, nullptr, s->itPrimary), sorted(items)) << where;
    // With no transaction open, what the database holds passed the unique keys' checks: no two
    // items share a code.
    if (committed) {
      std::vector<DBLObj*> byCode = items;
      std::sort(byCode.begin(), byCode.end(),
                [&](const DBLObj* a, const DBLObj* b) { return CodeOf(r, a).Compare(CodeOf(r, b), kCodeMask) < 0; });
      for (std::size_t i = 1; i < byCode.size(); ++i)
        ASSERT_NE(CodeOf(r, byCode[i - 1]).Compare(CodeOf(r, byCode[i]), kCodeMask), 0)
            << where << ": two items hold the code " << CodeOf(r, byCode[i]).AsUTF8();
    }
    ASSERT_EQ(Order(r, nullptr, s->skuPrimary), sorted(items)) << where;
    ASSERT_EQ(Order(r, nullptr, s->whPrimary), sorted(warehouses)) << where;
    ASSERT_EQ(Order(r, nullptr, grPrimary), sorted(groups)) << where;
    for (auto& [w, v] : byWarehouse) ASSERT_EQ(Order(r, w, s->whItems), sorted(v)) << where;
    for (DBLObj* o : items) {
      const RKString& code = CodeOf(r, o);
      DBLObj* found = DBIndex::Find(r, nullptr, s->itPrimary, &code);
      ASSERT_NE(found, nullptr) << where;
      ASSERT_EQ(CodeOf(r, found).Compare(code, kCodeMask), 0) << where;
      ASSERT_LE(IdOf(found), IdOf(o)) << where;
    }
  }

  // Seen from `t` (the transaction a commit went into, or a new one): each class walk holds the
  // objects its class's extents hold, and each item is found by its code in both item extents.
  void CheckClassWalks(DBTransaction* t, const std::string& where) {
    auto walk = [&](MTClass* cls) {
      DBIteratorBase it;
      DBLObjI* cur = nullptr;
      it.SetCurrentPlaceHolder(cur);
      std::vector<std::uint32_t> ids;
      if (!it.Construct(t, cls)) return ids;
      while (it.FetchNext()) ids.push_back(IdOf(static_cast<DBLObj*>(cur)));
      std::sort(ids.begin(), ids.end());
      return ids;
    };
    auto extent = [&](MTIndex* ix) {
      std::vector<std::uint32_t> ids = Order(t, nullptr, ix);
      std::sort(ids.begin(), ids.end());
      return ids;
    };
    const std::vector<std::uint32_t> items = walk(s->item);
    ASSERT_EQ(items, extent(s->itPrimary)) << where << ": items";
    ASSERT_EQ(walk(s->sku), extent(s->skuPrimary)) << where << ": SKU items";
    ASSERT_EQ(walk(s->warehouse), extent(s->whPrimary)) << where << ": warehouses";
    ASSERT_EQ(walk(group), extent(grPrimary)) << where << ": groups";
    for (std::uint32_t id : items) {
      DBLObj* o = t->GetPFromID(id, true);
      ASSERT_NE(o, nullptr) << where;
      const RKString& code = CodeOf(t, o);
      for (MTIndex* ix : {s->itPrimary, s->skuPrimary}) {
        DBLObj* found = DBIndex::Find(t, nullptr, ix, &code);
        ASSERT_NE(found, nullptr) << where << ": " << code.AsUTF8() << " not found";
        ASSERT_EQ(CodeOf(t, found).Compare(code, kCodeMask), 0) << where;
        ASSERT_LE(IdOf(found), id) << where;
      }
    }
  }

  // An iterator under test and the copy of its set taken when it was made.
  struct IterProbe {
    DBTransaction* owner;  // the transaction it was made in (an old view's: the viewed one)
    RKSmartPtr<DBIteratorBase> it;
    std::unique_ptr<DBLObjI*> slot = std::make_unique<DBLObjI*>(nullptr);
    std::vector<DBLObj*> copy;
    std::vector<std::string> codes;  // the keys as the iterator's view sees them, when they stay so
    int pos = 0;                     // the cursor: before copy[pos]
    bool keysStay = false;           // an old view: its keys never change while its transaction runs
    bool byClass = false;            // over a class's objects: in id order, found by object, no keys
    bool filtered = false;           // its filters read the view's values as the walk goes
    bool ended = false;              // kept past its transaction's end (which it holds)
  };

  // Objects of `cls` (and its subclasses) that `alive` admits, in id order: those the test made,
  // those the database had before it began, and of the relation's pairs (which the core makes)
  // those of `pairIds`.
  template <class Alive>
  std::vector<DBLObj*> ClassObjects(MTClass* cls, Alive alive, const std::vector<std::uint32_t>& pairIds) {
    DBTransaction* r = Reader();
    std::vector<DBLObj*> v;
    for (std::uint32_t id = 1; id < firstMade; ++id)
      if (DBLObj* o = r->GetPFromID(id, true); o && o->GetClassP()->IsDescendentOf(cls)) v.push_back(o);
    for (DBLObj* o : made)
      if (o->GetClassP()->IsDescendentOf(cls) && alive(o)) v.push_back(o);
    if (pairClass->IsDescendentOf(cls))
      for (std::uint32_t id : pairIds) v.push_back(r->GetPFromID(id, false));
    std::sort(v.begin(), v.end(), [](const DBLObj* a, const DBLObj* b) { return IdOf(a) < IdOf(b); });
    return v;
  }

  // Items (all, or of warehouse `w`) alive in `t`, by (code, id) as `t` sees them now.
  std::vector<DBLObj*> LiveItems(DBTransaction* t, const DBLObj* w) {
    std::vector<DBLObj*> v;
    for (DBLObj* o : made)
      if (o->GetClassP() == s->sku && t->GetPFromID(o->GetObjectID(), true) && (!w || LinkOf(t, o, s->itWarehouse) == w))
        v.push_back(o);
    std::sort(v.begin(), v.end(), [&](const DBLObj* a, const DBLObj* b) {
      const int c = CodeOf(t, a).Compare(CodeOf(t, b), kCodeMask);
      return c != 0 ? c < 0 : IdOf(a) < IdOf(b);
    });
    return v;
  }

  // Makes an iterator of a random kind in `t`; `before` is the parent's state (what t's old view sees).
  void MakeProbe(DBTransaction* t, const Snapshot& before, std::mt19937& rng, const std::string& where) {
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    DBTransaction* r = Reader();
    IterProbe p;
    p.owner = t;
    p.it = RKSmartPtr<DBIteratorBase>(new DBIteratorBase());
    p.it->SetCurrentPlaceHolder(*p.slot);
    const int kind = pick(8);
    // A warehouse alive in t (for the live kinds) or in the parent's state (for the old views).
    DBLObj* w = nullptr;
    std::vector<DBLObj*> whs;
    for (DBLObj* o : made)
      if (o->GetClassP() == s->warehouse && (kind == 1 ? t->GetPFromID(o->GetObjectID(), true) != nullptr
                                                       : before.warehouses.count(IdOf(o)) > 0))
        whs.push_back(o);
    if (!whs.empty()) w = whs[static_cast<std::size_t>(pick(static_cast<int>(whs.size())))];
    auto byId = [&](const std::vector<std::uint32_t>& ids) {
      std::vector<DBLObj*> v;
      for (std::uint32_t id : ids) v.push_back(r->GetPFromID(id, false));
      return v;
    };
    auto parentCode = [&](const DBLObj* o) { return std::get<0>(before.items.at(IdOf(o))); };
    if (kind == 0 || kind == 1) {
      // The live set: its keys change as the transaction goes on.
      const DBLObj* owner = kind == 1 ? w : nullptr;
      if (kind == 1 && !w) return;
      p.copy = LiveItems(t, owner);
      ASSERT_TRUE(p.it->Construct(t, owner, owner ? s->whItems : s->itPrimary, nullptr)) << where;
      for (DBLObj* o : p.copy) p.codes.push_back(CodeOf(t, o).AsUTF8());
    } else if (kind == 2 || kind == 3 || kind == 4) {
      // The old view: the parent's state, whatever t changes.
      const DBLObj* owner = kind == 3 ? w : nullptr;
      if (kind == 3 && !w) return;
      p.copy = byId(owner ? before.itemsOf.at(IdOf(owner)) : before.itemOrder);
      p.keysStay = true;
      if (kind == 4) {
        // With a filter on a member the view sees as it was.
        const std::int32_t count = pick(4);
        p.it->AddFilter(DBCondition(s->itCount, t->GetTrnOldP()) == static_cast<int>(count));
        p.filtered = true;
        std::erase_if(p.copy, [&](const DBLObj* o) { return std::get<2>(before.items.at(IdOf(o))) != count; });
      }
      ASSERT_TRUE(p.it->Construct(t->GetTrnOldP(), owner, owner ? s->whItems : s->itPrimary, nullptr)) << where;
      for (DBLObj* o : p.copy) p.codes.push_back(parentCode(o));
    } else if (kind == 6 || kind == 7) {
      // A class's objects: the items (one subclass has objects), or every object (items,
      // warehouses, groups, the relation's pairs and what the database had), interleaved by id; live in t or as the parent had them.
      MTClass* cls = pick(2) ? s->item : static_cast<MTClass*>(db_MetaInfoP->DBLObj);
      p.byClass = true;
      if (kind == 6) {
        std::vector<std::uint32_t> pairIds;
        for (DBLObj* pair : PairObjects(t)) pairIds.push_back(IdOf(pair));
        p.copy = ClassObjects(
            cls, [&](const DBLObj* o) { return t->GetPFromID(o->GetObjectID(), true) != nullptr; }, pairIds);
        ASSERT_TRUE(p.it->Construct(t, cls)) << where;
      } else {
        std::vector<std::uint32_t> pairIds;
        for (const auto& pair : before.pairs) pairIds.push_back(pair.first);
        p.copy = ClassObjects(
            cls,
            [&](const DBLObj* o) {
              return before.items.count(IdOf(o)) > 0 || before.warehouses.count(IdOf(o)) > 0 ||
                     before.groups.count(IdOf(o)) > 0;
            },
            pairIds);
        p.keysStay = true;
        if (pick(3) == 0) {
          // A filter on the items' count as the view sees it, evaluated as the walk goes: other
          // objects never pass.
          const std::int32_t count = pick(4);
          p.it->AddFilter(DBCondition(s->itCount, t->GetTrnOldP(), s->item) == static_cast<int>(count));
          p.filtered = true;
          std::erase_if(p.copy, [&](const DBLObj* o) {
            const auto item = before.items.find(IdOf(o));
            return item == before.items.end() || std::get<2>(item->second) != count;
          });
        }
        ASSERT_TRUE(p.it->Construct(t->GetTrnOldP(), cls)) << where;
      }
    } else {
      // A filter and a sort on the live set: walked whole at once, then kept.
      p.copy = LiveItems(t, nullptr);
      const RKString name(pick(2) ? u"stay" : u"");
      p.it->AddFilter(DBCondition(s->itName, t) == name);
      std::erase_if(p.copy, [&](const DBLObj* o) { return !(*static_cast<const RKString*>(o->GetFast(t, s->itName)) == name); });
      ASSERT_TRUE(p.it->Construct(t, nullptr, s->itPrimary, nullptr)) << where;
      if (pick(2)) {
        // A chain names members of the set's class: given once the iterator knows its set.
        ASSERT_TRUE(p.it->AddSortCriteria(RKString(u"quantity"), DBIteratorI::REVERSE)) << where;
        std::stable_sort(p.copy.begin(), p.copy.end(),
                         [&](const DBLObj* a, const DBLObj* b) { return Qty(t, a) > Qty(t, b); });
      }
      ASSERT_EQ(p.it->GetSize(), static_cast<int>(p.copy.size())) << where;
      for (std::size_t i = 0; i < p.copy.size(); ++i) {
        ASSERT_TRUE(p.it->FetchNext()) << where;
        ASSERT_EQ(*p.slot, p.copy[i]) << where << " at " << i;
      }
      ASSERT_FALSE(p.it->FetchNext()) << where;
      p.pos = static_cast<int>(p.copy.size());
    }
    probes.push_back(std::move(p));
  }

  // One random step of a random iterator, checked against its copy. An old view shows the parent's
  // state as its transaction's own log tells it: while a child of that transaction is open, the
  // child's writes show through, so its iterators are stepped only while their transaction is the
  // innermost one.
  void StepProbe(std::mt19937& rng, const DBTransaction* innermost, const std::string& where) {
    StepProbeOf(probes, rng, innermost, where);
  }
  void StepProbeOf(std::vector<IterProbe>& of, std::mt19937& rng, const DBTransaction* innermost, const std::string& where) {
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    IterProbe& p = of[static_cast<std::size_t>(pick(static_cast<int>(of.size())))];
    if (p.keysStay && !p.ended && p.owner != innermost) return;
    const int n = static_cast<int>(p.copy.size());
    DBIteratorBase& it = *p.it;
    // Past its transaction's end an iterator still walks its version: by position, not by key (the
    // keys an old view reads went with the transaction's state).
    const int what = p.ended ? pick(6) : pick(p.keysStay && !p.byClass ? 9 : 7);
    if (what == 0 || what == 1) {
      // A few steps forward or back.
      const bool forward = what == 0;
      for (int k = pick(12); k >= 0; --k) {
        const bool got = forward ? it.FetchNext() : it.PreviousFetch();
        if (forward ? p.pos >= n : p.pos <= 0) {
          ASSERT_FALSE(got) << where;
          ASSERT_EQ(*p.slot, nullptr) << where;
          p.pos = forward ? n : 0;
          break;
        }
        ASSERT_TRUE(got) << where;
        const int at = forward ? p.pos : p.pos - 1;
        ASSERT_EQ(*p.slot, p.copy[static_cast<std::size_t>(at)]) << where << " at " << at;
        ASSERT_EQ(it.GetPosCurrent(), at) << where;
        p.pos = forward ? at + 1 : at;
      }
    } else if (what == 2) {
      const int k = pick(n + 3);
      ASSERT_EQ(it.Goto(k, DBIteratorI::FORWARD, DBIteratorI::ABSOL), k <= n) << where;
      p.pos = std::min(k, n);
    } else if (what == 3) {
      ASSERT_TRUE(it.Goto(0, DBIteratorI::REVERSE, DBIteratorI::ABSOL)) << where;
      p.pos = n;
    } else if (what == 4) {
      const int k = pick(5);
      const bool ok = it.Goto(k, pick(2) ? DBIteratorI::FORWARD : DBIteratorI::REVERSE, DBIteratorI::RELAT);
      (void)ok;
      // Where the cursor went, read back through the next element.
      DBLObjI* next = nullptr;
      const bool has = it.NextFetch(next);
      const auto at = std::find(p.copy.begin(), p.copy.end(), static_cast<DBLObj*>(next)) - p.copy.begin();
      ASSERT_EQ(has, at < n) << where;
      const int expect = static_cast<int>(has ? at : n);
      ASSERT_TRUE(expect == std::clamp(p.pos + k, 0, n) || expect == std::clamp(p.pos - k, 0, n)) << where;
      p.pos = expect;
    } else if (what == 5) {
      ASSERT_EQ(it.GetSize(), n) << where;
      ASSERT_EQ(it.IsAtFirst(), p.pos == 0) << where;
      ASSERT_EQ(it.IsAtLast(), p.pos >= n) << where;
      if (p.ended) {
        ASSERT_EQ(*it.GetVP(), p.copy) << where;
      }
    } else if (what == 6) {
      if (n == 0) return;
      const int i = pick(n);
      int pos = -1;
      // Found where its key put it when the iterator was made (a live key may have moved since).
      if (p.keysStay || p.byClass) {
        ASSERT_TRUE(it.Find(pos, p.copy[static_cast<std::size_t>(i)])) << where;
        ASSERT_EQ(pos, i) << where;
      }
      ASSERT_EQ(*it.GetVP(), p.copy) << where;
    } else {
      // A keyed search: the first element whose code is not below the one searched.
      if (n == 0) return;
      std::string key = p.codes[static_cast<std::size_t>(pick(n))];
      if (pick(3) == 0) key += "0";  // between two codes
      const RKString k(key.c_str());
      const auto lower = std::find_if(p.codes.begin(), p.codes.end(), [&](const std::string& c) {
        return RKString(c.c_str()).Compare(k, kCodeMask) >= 0;
      }) - p.codes.begin();
      const bool exact = lower < n && RKString(p.codes[static_cast<std::size_t>(lower)].c_str()).Compare(k, kCodeMask) == 0;
      if (what == 7) {
        DBLObj* found = it.Goto(&k);
        ASSERT_EQ(found, exact ? p.copy[static_cast<std::size_t>(lower)] : nullptr) << where << " key " << key;
        p.pos = static_cast<int>(lower);
      } else {
        int pos = -1;
        ASSERT_EQ(it.Find(pos, DBIteratorI::FORWARD, DBValue(DBValue::STRINGI, 0, &k)), exact) << where;
        ASSERT_EQ(pos, lower) << where << " key " << key;
      }
    }
  }

  // Iterators of a transaction that ends: most go; now and then one stays past the end, holding the
  // transaction (whose caller then gives back its reference), and is stepped on later (see
  // StepEnded); a few at most. Chosen and stepped by a generator of their own: the work's sequence
  // stays what the seed makes it.
  void DropProbes(const DBTransaction* t) {
    for (IterProbe& p : probes)
      if (p.owner == t && !p.filtered && keepRng() % 3 == 0) {
        p.ended = true;
        ended.push_back(std::move(p));
      }
    std::erase_if(probes, [&](const IterProbe& p) { return p.ended || p.owner == t; });
    if (ended.size() > 6) ended.erase(ended.begin());
  }
  void StepEnded(const std::string& where) {
    if (!ended.empty()) StepProbeOf(ended, keepRng, nullptr, where + " (past its transaction's end)");
  }
  std::mt19937 keepRng{7};
  std::vector<IterProbe> ended;  // iterators kept past their transaction's end

  // The due rule settled: an item whose count was written has the due date of its count (an item
  // never counted keeps the minimum, and a count of 0).
  void CheckDueDates(const std::string& where) {
    DBTransaction* r = db->GetRootP();
    for (DBLObj* o : made) {
      if (o->GetClassP() != s->sku || !r->GetPFromID(o->GetObjectID(), true)) continue;
      const std::int64_t due = static_cast<const RKDateTime*>(o->GetFast(r, s->itDue))->GetTime();
      const std::int32_t count = *static_cast<const std::int32_t*>(o->GetFast(r, s->itCount));
      if (due == RKDateTime::kMinimum) ASSERT_EQ(count, 0) << where;
      else ASSERT_EQ(due, DueOf(count)) << where;
    }
  }

  // The relation's pair objects `t` sees alive, and what one holds: its group and item (ids) and the
  // class numbers of its item and group.
  std::vector<DBLObj*> PairObjects(DBTransaction* t) {
    std::vector<DBLObj*> out;
    DBLObj* cur = nullptr;
    DBIterator it(t, pairClass, &cur);
    while (it.FetchNext()) out.push_back(cur);
    return out;
  }
  std::tuple<std::uint32_t, std::uint32_t, std::int32_t, std::int32_t> PairOf(DBTransaction* t, const DBLObj* p) {
    return {IdOf(LinkOf(t, p, pairClass->GetPairMember(3))), IdOf(LinkOf(t, p, pairClass->GetPairMember(1))),
            *static_cast<const std::int32_t*>(p->GetFast(t, pairClass->GetPairMember(0))),
            *static_cast<const std::int32_t*>(p->GetFast(t, pairClass->GetPairMember(2)))};
  }

  // Takes from the model what deletes took along (the entries and stray pairs naming an object `t`
  // does not see alive), then checks the relation as `t` sees it against the model: each side's set
  // holds the model's entries, ordered by the other side's code and id; each entry has one pair object
  // naming its ends and their classes (the same object for as long as the entry stays), each stray
  // pair is there still naming its end, and no other pair object is alive.
  void CheckRelation(DBTransaction* t, const std::string& where) {
    auto alive = [&](std::uint32_t id) { return t->GetPFromID(id, true); };
    std::erase_if(model.entries, [&](const auto& e) { return !alive(e.first.first) || !alive(e.first.second); });
    straysTaken += static_cast<long>(std::erase_if(model.strays, [&](const auto& e) { return !alive(e.second); }));
    std::map<std::uint32_t, std::vector<DBLObj*>> itemsOf, groupsOf;
    for (DBLObj* o : made) {
      if (!alive(IdOf(o))) continue;
      if (o->GetClassP() == group) itemsOf[IdOf(o)];
      else if (o->GetClassP() == s->sku) groupsOf[IdOf(o)];
    }
    for (const auto& entry : model.entries) {
      const auto [g, i] = entry.first;
      itemsOf[g].push_back(alive(i));
      groupsOf[i].push_back(alive(g));
    }
    auto sorted = [&](std::vector<DBLObj*> v) {
      std::sort(v.begin(), v.end(), [&](const DBLObj* a, const DBLObj* b) {
        const int c = CodeOf(t, a).Compare(CodeOf(t, b), kCodeMask);
        return c != 0 ? c < 0 : IdOf(a) < IdOf(b);
      });
      std::vector<std::uint32_t> ids;
      for (DBLObj* o : v) ids.push_back(IdOf(o));
      return ids;
    };
    for (const auto& [g, v] : itemsOf) ASSERT_EQ(Order(t, alive(g), groupItems), sorted(v)) << where << ": items of group " << g;
    for (const auto& [i, v] : groupsOf) ASSERT_EQ(Order(t, alive(i), itemGroups), sorted(v)) << where << ": groups of item " << i;
    std::size_t entries = 0, strays = 0;
    for (DBLObj* p : PairObjects(t)) {
      const auto [g, i, itemClass, groupClass] = PairOf(t, p);
      if (g && i) {
        const auto e = model.entries.find({g, i});
        ASSERT_NE(e, model.entries.end()) << where << ": pair " << IdOf(p) << " of " << g << "-" << i << " has no entry";
        if (e->second == 0) e->second = IdOf(p);
        ASSERT_EQ(e->second, IdOf(p)) << where << ": the pair of " << g << "-" << i << " is another object";
        ASSERT_EQ(itemClass, alive(i)->GetClassP()->GetNo()) << where;
        ASSERT_EQ(groupClass, group->GetNo()) << where;
        ++entries;
      } else {
        const auto stray = model.strays.find(IdOf(p));
        ASSERT_NE(stray, model.strays.end()) << where << ": pair " << IdOf(p) << " (" << g << "-" << i << ") has no entry";
        ASSERT_EQ(g ? g : i, stray->second) << where;
        ++strays;
      }
    }
    ASSERT_EQ(entries, model.entries.size()) << where << ": an entry without pair object";
    ASSERT_EQ(strays, model.strays.size()) << where << ": a stray pair went while its end lives";
  }

  // A pair object as a load leaves it when the row of the relation's other end is set aside: it
  // names `end` alone, and no entry holds it. Made between transactions, as the load makes it.
  void AddStrayPair(DBLObj* end) {
    const std::uint32_t id = db->GetNextID();
    DBLObj* p = db->CreateLoadedObject(pairClass, id);
    ASSERT_NE(p, nullptr);
    db->SetNextID(id + 1);
    const std::int32_t itemClass = s->sku->GetNo(), groupClass = group->GetNo();
    db->LoadSet(p, pairClass->GetPairMember(0), &itemClass);
    db->LoadSet(p, pairClass->GetPairMember(2), &groupClass);
    db->LoadSet(p, pairClass->GetPairMember(end->GetClassP() == group ? 3 : 1), &end);
    model.strays[id] = IdOf(end);
  }

  // What the database holds now, whatever is committed: read through the open top-level transaction
  // (the only tree, which reads its objects as they are), or through the root when none is open.
  DBTransaction* Reader() const { return top ? top : db->GetRootP(); }
  DBTransaction* top = nullptr;
  std::vector<DBLObj*> made;
  std::uint32_t firstMade = 1;  // the id of the first object the test made
  std::vector<IterProbe> probes;
  MTClassForeign* group = nullptr;
  MTMember* grCode = nullptr;
  MTIndex *grPrimary = nullptr, *groupItems = nullptr, *itemGroups = nullptr;
  MTClassNN* pairClass = nullptr;
  RelationModel model;  // the relation as the operations so far leave it
  long straysTaken = 0;  // stray pairs the delete of their end took along
};

TEST_F(DifferentialTest, RandomWorkMatchesSnapshotsAndSortedReference) {
  const char* opsEnv = std::getenv("LODESTORE_DIFF_OPS");
  const char* seedEnv = std::getenv("LODESTORE_DIFF_SEED");
  const long ops = opsEnv ? std::atol(opsEnv) : 100000;
  const unsigned seed = seedEnv ? static_cast<unsigned>(std::atol(seedEnv)) : 20261214u;
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto code = [&](const char* prefix) {
    // Codes of realistic shape sharing leading parts; case differs now and then (equal keys).
    std::string c = std::string(prefix) + "-" + std::to_string(10 + pick(3)) + "-" + std::to_string(100 + pick(300));
    if (pick(8) == 0) std::transform(c.begin(), c.end(), c.begin(), [](char ch) { return static_cast<char>(std::tolower(ch)); });
    return RKString(c.c_str());
  };

  struct Open {
    DBTransaction* trn;
    Snapshot before;
    RelationModel model;  // the relation's reference when it began
  };
  std::vector<Open> stack;
  firstMade = db->GetNextID();
  // The transactions the database holds: the test gives back each one it began once it ended.
  const std::size_t held = db->GetStateP()->HeldTransactions();
  long rollbacks = 0, commits = 0, failed = 0;
  long links = 0, unlinks = 0, relinks = 0, endDeletes = 0;
  for (long op = 0; op < ops; ++op) {
    std::ostringstream where;
    where << "seed " << seed << " op " << op;
    if (stack.empty()) {
      // Now and then a pair object as a load leaves it when the row of one end is set aside.
      if (pick(6) == 0) {
        std::vector<DBLObj*> ends;
        for (DBLObj* o : made)
          if ((o->GetClassP() == group || o->GetClassP() == s->sku) && db->GetRootP()->GetPFromID(o->GetObjectID(), true))
            ends.push_back(o);
        if (!ends.empty()) AddStrayPair(ends[static_cast<std::size_t>(pick(static_cast<int>(ends.size())))]);
        if (HasFatalFailure()) return;
      }
      Snapshot before = Take(true);
      stack.push_back({top = Begin(), std::move(before), model});
      continue;
    }
    DBTransaction* t = stack.back().trn;
    // Now and then an iterator is made in the innermost transaction, or one made earlier steps.
    if (rng() % 8 == 0) {
      if (probes.empty() || rng() % 4 == 0) MakeProbe(t, stack.back().before, rng, where.str());
      else StepProbe(rng, t, where.str());
      StepEnded(where.str());
      if (HasFatalFailure()) return;
      continue;
    }
    // Objects this transaction sees alive.
    auto live = [&](MTClass* cls) -> DBLObj* {
      for (int tries = 0; tries < 8 && !made.empty(); ++tries) {
        // Half the time one of the newest objects: those the open transactions added.
        const int n = static_cast<int>(made.size());
        DBLObj* o = made[static_cast<std::size_t>(pick(2) ? pick(n) : n - 1 - pick(std::min(n, 8)))];
        if (o->GetClassP() == cls && t->GetPFromID(o->GetObjectID(), true)) return o;
      }
      return nullptr;
    };
    // Now and then a burst of adds, most of them into one warehouse: a rollback then takes a large
    // part of a set away at once, over several levels of nodes. Often an iterator is made over the
    // grown sets and a child adds another burst: the child's rollback rebuilds sets whose nodes the
    // iterator's version shares.
    if (pick(150) == 0 && stack.back().before.items.size() <= 100) {
      // `edge`: codes that sort before or after all others, so that the nodes of the rest of the
      // set stay shared with the versions taken before.
      auto burst = [&](DBTransaction* in, bool edge) {
        DBLObj* w = live(s->warehouse);
        const std::string group = pick(2) ? "ITM-09-" : "ITM-13-";
        for (int n = 40 + pick(160); n > 0; --n) {
          DBLObj* o = in->Add(s->sku);
          if (!o) continue;
          made.push_back(o);
          RKString c = edge ? RKString((group + std::to_string(100 + pick(300))).c_str()) : code("ITM");
          o->Set(in, s->itCode, DBValue(DBValue::STRINGI, 0, &c));
          if (pick(4)) Relink(in, o, s->itWarehouse, w);
        }
      };
      burst(t, false);
      if (pick(2) && stack.size() < 4) {
        MakeProbe(t, stack.back().before, rng, where.str());
        if (HasFatalFailure()) return;
        CheckRelation(t, where.str());
        stack.push_back({Begin(t), Take(), model});
        t = stack.back().trn;
        burst(t, true);
      }
      if (HasFatalFailure()) return;
      continue;
    }
    // The many-to-many relation of groups and items: links and unlinks from either side, an entry
    // unlinked and linked again, deletes of either end of entries or of a stray pair.
    if (pick(5) == 0) {
      std::vector<DBLObj*> groups, items;
      for (DBLObj* o : made)
        if ((o->GetClassP() == group || o->GetClassP() == s->sku) && t->GetPFromID(o->GetObjectID(), true))
          (o->GetClassP() == group ? groups : items).push_back(o);
      auto any = [&](const std::vector<DBLObj*>& v) {
        return v.empty() ? nullptr : v[static_cast<std::size_t>(pick(static_cast<int>(v.size())))];
      };
      // An entry of the model (ends alive), or none.
      auto entry = [&]() -> std::pair<DBLObj*, DBLObj*> {
        if (model.entries.empty()) return {nullptr, nullptr};
        auto e = std::next(model.entries.begin(), pick(static_cast<int>(model.entries.size())));
        return {t->GetPFromID(e->first.first, true), t->GetPFromID(e->first.second, true)};
      };
      auto link = [&](DBLObj* g, DBLObj* i, bool insert) {
        return pick(2) ? DBIndex::InsertRemove(t, g, groupItems, i, insert) : DBIndex::InsertRemove(t, i, itemGroups, g, insert);
      };
      const int kind = pick(12);
      if (kind < 2 || groups.size() < 3) {
        // A group added, or (with enough of them) one re-coded: its items' sets re-sort.
        DBLObj* g = groups.size() < 8 ? t->Add(group) : any(groups);
        if (g && groups.size() < 8) made.push_back(g);
        RKString c = code("GRP");
        if (g) g->Set(t, grCode, DBValue(DBValue::STRINGI, 0, &c));
      } else if (kind < 6) {
        if (DBLObj *g = any(groups), *i = any(items); g && i) {
          ASSERT_TRUE(link(g, i, true)) << where.str();
          model.entries.try_emplace({IdOf(g), IdOf(i)}, 0);
          ++links;
        }
      } else if (kind < 9) {
        // An entry unlinked, or now and then a pair that may have none (nothing to do).
        auto [g, i] = pick(4) ? entry() : std::make_pair(any(groups), any(items));
        if (g && i) {
          ASSERT_TRUE(link(g, i, false)) << where.str();
          unlinks += model.entries.erase({IdOf(g), IdOf(i)});
        }
      } else if (kind == 9) {
        // Unlinked and linked again: the entry gets a new pair object.
        if (auto [g, i] = entry(); g && i) {
          ASSERT_TRUE(link(g, i, false)) << where.str();
          ASSERT_TRUE(link(g, i, true)) << where.str();
          model.entries[{IdOf(g), IdOf(i)}] = 0;
          ++relinks;
        }
      } else {
        // An end deleted: of an entry, or of a stray pair.
        DBLObj* end = nullptr;
        if (kind == 10) {
          auto [g, i] = entry();
          end = pick(2) ? g : i;
        } else if (!model.strays.empty()) {
          end = t->GetPFromID(std::next(model.strays.begin(), pick(static_cast<int>(model.strays.size())))->second, true);
        }
        if (end && end->Delete(t)) ++endDeletes;
      }
      CheckRelation(t, where.str());
      if (HasFatalFailure()) return;
      continue;
    }
    // About a hundred items at a time: beyond that, adds become deletes.
    int what = pick(100);
    if (what < 16 && stack.back().before.items.size() > 100) what = 64;
    // Enough warehouses for links to move between.
    if (what < 12 && stack.back().before.warehouses.size() < 6) what = 12;
    if (what < 12) {
      if (DBLObj* o = t->Add(s->sku)) {
        made.push_back(o);
        RKString c = code("ITM");
        o->Set(t, s->itCode, DBValue(DBValue::STRINGI, 0, &c));
        if (pick(2)) Relink(t, o, s->itWarehouse, live(s->warehouse));
      }
    } else if (what < 16) {
      if (DBLObj* o = t->Add(s->warehouse)) {
        made.push_back(o);
        RKString c = code("WH");
        o->Set(t, s->whCode, DBValue(DBValue::STRINGI, 0, &c));
      }
    } else if (what < 28) {
      if (DBLObj* o = live(s->sku)) {
        RKString c = code("ITM");
        o->Set(t, s->itCode, DBValue(DBValue::STRINGI, 0, &c));
      }
    } else if (what < 36) {
      if (DBLObj* o = live(s->sku)) {
        static const double fractions[] = {0, 0, 0.25, 0.5, 0.75, 0.125, 0.375, 0.625};
        // Seldom a fraction that makes a rule leave a child open: the commit then fails.
        const double fraction = pick(60) == 0 ? (pick(2) ? 0.0625 : 0.875) : fractions[pick(8)];
        RKDouble q(pick(50) + fraction);
        o->Set(t, s->itQty, DBValue(DBValue::DBDOUBLE, 0, &q));
      }
    } else if (what < 40) {
      if (DBLObj* o = live(s->sku)) {
        // Now and then a count written and put back: its message is still delivered.
        std::int32_t was = *static_cast<const std::int32_t*>(o->GetFast(t, s->itCount));
        std::int32_t n = pick(20);
        o->Set(t, s->itCount, DBValue(DBValue::INT, 0, &n));
        if (pick(3) == 0) o->Set(t, s->itCount, DBValue(DBValue::INT, 0, &was));
      }
    } else if (what < 44) {
      if (DBLObj* o = live(s->sku)) {
        const int kind = pick(7);
        RKString name(kind < 2 ? u"hop" : kind == 2 ? u"rekey" : kind == 3 ? u"cascade" : u"stay");
        o->Set(t, s->itName, DBValue(DBValue::STRINGI, 0, &name));
      }
    } else if (what < 58) {
      if (DBLObj* o = live(s->sku)) Relink(t, o, s->itWarehouse, pick(5) ? live(s->warehouse) : nullptr);
    } else if (what < 64) {
      if (DBLObj* o = live(s->sku)) Relink(t, o, s->itPartner, pick(4) ? live(s->sku) : nullptr);
    } else if (what < 72) {
      if (DBLObj* o = live(pick(4) ? s->sku : s->warehouse)) o->Delete(t);
    } else if (what < 80) {
      if (stack.size() < 4) {
        CheckRelation(t, where.str());
        stack.push_back({Begin(t), Take(), model});
      }
    } else if (what < 86) {
      Snapshot before = std::move(stack.back().before);
      model = std::move(stack.back().model);
      stack.pop_back();
      if (stack.empty()) top = nullptr;
      DropProbes(t);
      ASSERT_TRUE(t->Rollback(true)) << where.str();
      ++rollbacks;
      ASSERT_EQ(t->GetState(), DBTransactionI::ROLLEDBACK) << where.str();
      ASSERT_TRUE(Take() == before) << where.str() << ": rollback is not exact";
      t->Release();
      CheckIndexes(where.str(), stack.empty());
      CheckRelation(stack.empty() ? db->GetRootP() : stack.back().trn, where.str());
    } else if (what >= 94) {
      if (DBLObj* o = live(s->sku)) Relink(t, o, s->itWarehouse, live(s->warehouse));
    } else {
      const bool outer = stack.size() == 1;
      Snapshot before = std::move(stack.back().before);
      RelationModel modelBefore = std::move(stack.back().model);
      stack.pop_back();
      if (stack.empty()) top = nullptr;
      DropProbes(t);
      const long leftOpen = g_leftOpen;
      // Every other commit keeps a failure until the caller rolls it back (as the console does, to
      // name what the errors concern first).
      const bool keep = op % 2 == 0;
      if (t->Commit(keep ? DBTransactionI::KEEP_IF_FAILED : DBTransactionI::NONE)) {
        model = std::move(modelBefore);
        // A failed commit (duplicate or missing code, a child a rule left open) rolls back.
        ++failed;
        if (keep && t->GetState() == DBTransactionI::COMMIT_FAILED) {
          ASSERT_TRUE(t->Rollback(true)) << where.str();
        }
        ASSERT_EQ(t->GetState(), DBTransactionI::ROLLEDBACK) << where.str();
        ASSERT_TRUE(Take() == before) << where.str() << ": a failed commit is not rolled back exactly";
        const std::vector<std::int32_t> errors = ErrorNumbers(t);
        for (std::int32_t e : errors) ASSERT_NE(e, LS_ERR_PASS_LIMIT) << where.str();
        if (g_leftOpen != leftOpen) {
          ASSERT_NE(std::find(errors.begin(), errors.end(), LS_ERR_OPEN_CHILD), errors.end()) << where.str();
        }
      } else {
        ASSERT_EQ(g_leftOpen, leftOpen) << where.str() << ": a commit whose rule left a child open took effect";
        ++commits;
      }
      t->Release();
      CheckRelation(outer ? db->GetRootP() : stack.back().trn, where.str());
      if (outer) {
        CheckIndexes(where.str(), true);
        CheckDueDates(where.str());
        DBTransaction* r = Begin();
        CheckClassWalks(r, where.str());
        r->Rollback(true);
        r->Release();
      } else {
        CheckClassWalks(stack.back().trn, where.str());
      }
    }
    // Deletes made elsewhere (the operations above, and their traps) take entries along too.
    if (op % 16 == 0 && !stack.empty()) CheckRelation(stack.back().trn, where.str());
    if (HasFatalFailure()) return;
  }
  probes.clear();
  ended.clear();
  while (!stack.empty()) {
    if (stack.size() == 1) top = nullptr;
    stack.back().trn->Rollback(true);
    stack.back().trn->Release();
    ASSERT_TRUE(Take() == stack.back().before) << "final rollback";
    model = std::move(stack.back().model);
    stack.pop_back();
    // Read through the level still open (the model is now its own), or the root once none is.
    CheckRelation(stack.empty() ? db->GetRootP() : stack.back().trn, "final rollback");
  }
  CheckIndexes("end");
  EXPECT_EQ(db->GetStateP()->HeldTransactions(), held);
  EXPECT_GT(rollbacks, 0);
  EXPECT_GT(commits, 0);
  EXPECT_EQ(g_flagFaults, 0);
  EXPECT_EQ(g_emptyDueChanges, 0);
  EXPECT_GT(g_rekeys, 0);
  EXPECT_GT(g_cascades, 0);
  for (long n : g_phaseAdds) EXPECT_GT(n, 0);
  EXPECT_GT(g_leftOpen, 0);
  EXPECT_GT(links, 0);
  EXPECT_GT(unlinks, 0);
  EXPECT_GT(relinks, 0);
  EXPECT_GT(endDeletes, 0);
  EXPECT_GT(straysTaken, 0L);
  RecordProperty("failed_commits", static_cast<int>(failed));
}

}  // namespace
