// The relation table, its registration, and the two ends of every relation kept in step by the
// database through adds, sets, deletes and rollbacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "frame/qsRelations.h"
#include "../classes/qsSchemaFixture.h"

namespace {

int EndCount(const qsRelationEnd (&ends)[QS_MAX_ROLE_ENDS]) {
  int n = 0;
  while (n < QS_MAX_ROLE_ENDS && ends[n].classSlot) ++n;
  return n;
}

bool CarriedByLinks(const qsRelationEnd (&ends)[QS_MAX_ROLE_ENDS]) { return ends[0].member != nullptr; }

std::string Lower(const char* text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// The class a link member is declared with in the class tables of `slot` or its ancestors.
MTClass* DeclaredTarget(int slot, const char* member) {
  for (; qsTablesOfSlot(slot); slot = qsCatalogueOfSlot(slot)->parentSlot) {
    const qsClassTables& t = *qsTablesOfSlot(slot);
    for (int i = 0; i < t.memberCount; ++i)
      if (std::strcmp(t.members[i].name, member) == 0) return static_cast<MTClass*>(qsClassInSlot(t.members[i].destSlot));
  }
  return nullptr;
}

bool IsPending(const char* name) {
  const std::string prefix = std::string(name) + ":";
  for (const std::string& pending : qsPendingRelations())
    if (pending.compare(0, prefix.size(), prefix) == 0) return true;
  return false;
}

TEST(qsRelationTableTest, EveryRelationOnceInNameOrderWithItsShape) {
  const std::vector<qsRelationRow>& table = qsRelationTable();
  ASSERT_EQ(table.size(), 142u);
  int oneToMany = 0, oneToOne = 0, manyToMany = 0, links = 0;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const qsRelationRow& row = table[i];
    if (i > 0) {
      EXPECT_LT(Lower(table[i - 1].name), Lower(row.name)) << row.name;  // also unique ignoring case
    }
    links += EndCount(row.endsA) + EndCount(row.endsB);
    EXPECT_EQ(EndCount(row.endsB), 1) << row.name;
    for (const auto* ends : {&row.endsA, &row.endsB})
      for (int e = 0; e < EndCount(*ends); ++e) {
        const qsRelationEnd& end = (*ends)[e];
        EXPECT_NE(end.member == nullptr, end.index == nullptr) << row.name;  // exactly one carrier
        EXPECT_EQ(end.member != nullptr, CarriedByLinks(*ends)) << row.name;  // one kind per role
      }
    const bool linkA = CarriedByLinks(row.endsA), linkB = CarriedByLinks(row.endsB);
    if (linkA && linkB) {
      ++oneToOne;
    } else if (!linkA && !linkB) {
      ++manyToMany;
      EXPECT_EQ(row.roleA, MTRole::IS_MIN0 | MTRole::IS_MAXN) << row.name;
      EXPECT_EQ(row.roleB, MTRole::IS_MIN0 | MTRole::IS_MAXN) << row.name;
    } else {
      ++oneToMany;
      EXPECT_FALSE(linkA) << row.name << ": the single object's side is the index";
      EXPECT_TRUE(row.roleA & MTRole::IS_MAXN) << row.name;
      EXPECT_TRUE(row.roleB & MTRole::IS_MAX1) << row.name;
    }
  }
  EXPECT_EQ(oneToMany, 123);
  EXPECT_EQ(oneToOne, 9);
  EXPECT_EQ(manyToMany, 10);
  EXPECT_EQ(links, 292);
}

TEST(qsRelationTableTest, CardinalitiesOfTheRelationsThatStandOut) {
  constexpr int R0N = 9, R1N = 10, R1 = 6, R01 = 5;
  struct Case {
    const char* name;
    int a, b, endsA;
  } cases[] = {
      {"CustomerOrder_CustomerOrderLine", R0N, R1, 1},
      {"Calendar_Resource", R0N, R01, 1},
      {"Operation_PotentialResource", R1N, R1, 1},
      {"PlannedSupplyOrder_SOStep", R1N, R1, 1},
      {"WarehouseSupplyOrder_SupplyOrderTransaction", R1, R1, 1},
      {"DemandOrder_DemandOrderTransaction", R01, R1, 1},
      {"BO_ParameterValueOverride", R0N, R1, 6},
      {"BO_UDFValue", R0N, R1, 3},
      {"BaseDemandTransaction_ForecastConsumption", R0N, R1, 2},
      {"BO_SIGResult", R0N, R01, 1},
      {"SourcingProcess_WarehouseItem_excluded", R0N, R0N, 1},
  };
  for (const Case& c : cases) {
    auto row = std::find_if(qsRelationTable().begin(), qsRelationTable().end(),
                            [&](const qsRelationRow& r) { return std::strcmp(r.name, c.name) == 0; });
    ASSERT_NE(row, qsRelationTable().end()) << c.name;
    EXPECT_EQ(row->roleA, c.a) << c.name;
    EXPECT_EQ(row->roleB, c.b) << c.name;
    EXPECT_EQ(EndCount(row->endsA), c.endsA) << c.name;
  }
  // The owners of parameter overrides, in their order.
  auto row = std::find_if(qsRelationTable().begin(), qsRelationTable().end(),
                          [](const qsRelationRow& r) { return std::strcmp(r.name, "BO_ParameterValueOverride") == 0; });
  const int owners[] = {qsSlot_BOConstraint, qsSlot_BOWarehouseItemGroup, qsSlot_BOProject,
                        qsSlot_BOItem,       qsSlot_BOGeoLocation,        qsSlot_BOSourcingProcess};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(row->endsA[i].classSlot, owners[i]) << i;
}

using qsRelationsTest = qsSchemaFixture;

// Each relation is registered exactly as its row says, or not at all with a note naming what the
// schema does not declare yet.
TEST_F(qsRelationsTest, RegisteredRelationsMatchTheirRowsAndTheRestArePending) {
  int registered = 0;
  for (const qsRelationRow& row : qsRelationTable()) {
    MTRelation* relation = meta_->FindRelation(RKString(row.name));
    if (!relation) {
      EXPECT_TRUE(IsPending(row.name)) << row.name << " is neither registered nor pending";
      continue;
    }
    ++registered;
    EXPECT_FALSE(IsPending(row.name)) << row.name;
    EXPECT_EQ(relation->GetName().AsUTF8(), row.name);
    for (int side = 0; side < 2; ++side) {
      const MTRole* role = side == 0 ? relation->GetRoleA() : relation->GetRoleB();
      const MTRole* other = side == 0 ? relation->GetRoleB() : relation->GetRoleA();
      const auto& ends = side == 0 ? row.endsA : row.endsB;
      EXPECT_EQ(role->GetFlags(), side == 0 ? row.roleA : row.roleB) << row.name;
      ASSERT_EQ(static_cast<int>(role->GetLinks().size()), EndCount(ends)) << row.name;
      for (int e = 0; e < EndCount(ends); ++e) {
        const MTLink& link = *role->GetLinks()[e];
        EXPECT_EQ(link.GetClassP(), qsClassInSlot(ends[e].classSlot)) << row.name;
        if (ends[e].member) {
          ASSERT_NE(link.GetMemberP(), nullptr) << row.name;
          EXPECT_EQ(link.GetIndexP(), nullptr) << row.name;
          EXPECT_EQ(link.GetMemberP()->GetName().AsUTF8(), ends[e].member) << row.name;
          EXPECT_TRUE(link.GetMemberP()->IsLink()) << row.name;
          // A link's target is the class it is declared with, which every class of the other role
          // descends from (the override's boP admits sites, items and more: its target is BO), and
          // its role needs a partner exactly when the link member is required.
          EXPECT_EQ(link.GetMemberP()->GetDestClassP(), DeclaredTarget(ends[e].classSlot, ends[e].member)) << row.name;
          for (const auto& end : other->GetLinks())
            EXPECT_TRUE(end->GetClassP()->IsDescendentOf(link.GetMemberP()->GetDestClassP())) << row.name;
          EXPECT_EQ((role->GetFlags() & MTRole::IS_MIN1) != 0,
                    (link.GetMemberP()->GetFlags() & MTMemberI::IS_REQUIRED) != 0)
              << row.name;
        } else {
          ASSERT_NE(link.GetIndexP(), nullptr) << row.name;
          EXPECT_EQ(link.GetMemberP(), nullptr) << row.name;
          EXPECT_EQ(link.GetIndexP()->GetName().AsUTF8(), ends[e].index) << row.name;
          EXPECT_EQ(link.GetIndexP()->GetRelationP(), relation) << row.name;
        }
      }
    }
  }
  EXPECT_EQ(registered + static_cast<int>(qsPendingRelations().size()), 142);
  for (const std::string& pending : qsPendingRelations()) ADD_FAILURE() << "not registered: " << pending;
  EXPECT_EQ(static_cast<int>(meta_->GetRelations().size()), registered);
}

TEST_F(qsRelationsTest, RegisteringAgainRefusesEveryNameAndChangesNothing) {
  const std::size_t before = meta_->GetRelations().size();
  const std::size_t pendingBefore = qsPendingRelations().size();
  qs_FillMetaRelations(meta_.get());
  EXPECT_EQ(meta_->GetRelations().size(), before);
  ASSERT_EQ(qsPendingRelations().size(), 142u);
  int refused = 0;
  for (const std::string& pending : qsPendingRelations())
    if (pending.find(": name taken") != std::string::npos) ++refused;
  EXPECT_EQ(refused, static_cast<int>(142 - pendingBefore));
}

// Walks every registered relation on a small fixture: one object on each side (two where an end
// moves), for each end of the role that has several. In a transaction the ends are set, then
// changed, and deleted in child transactions that are rolled back; after each step the link and
// the index on the other side must say the same thing.
class qsRelationWalk : public qsRelationsTest {
 protected:
  // The linking side moves between two owners; its owner's index follows.
  void WalkOneToMany(const char* name, const MTLink& ownerEnd, const MTLink& linkEnd) {
    SCOPED_TRACE(std::string(name) + " on " + ownerEnd.GetClassP()->GetName().AsUTF8());
    MTIndex* index = ownerEnd.GetIndexP();
    MTMember* link = linkEnd.GetMemberP();
    DBLObj* a1 = AddOf(trn_, ownerEnd.GetClassP());
    DBLObj* a2 = AddOf(trn_, ownerEnd.GetClassP());
    DBLObj* b = AddOf(trn_, linkEnd.GetClassP());
    ASSERT_TRUE(a1 && a2 && b);
    EXPECT_TRUE(Entries(trn_, a1, index).empty());
    SetLink(trn_, b, link, a1);
    EXPECT_EQ(Link(trn_, b, link), a1);
    EXPECT_EQ(Entries(trn_, a1, index), DBVector{b});

    DBTransaction* move = trn_->StartTransaction(nullptr, RKString(u"move"), 0);
    SetLink(move, b, link, a2);
    EXPECT_TRUE(Entries(move, a1, index).empty());
    EXPECT_EQ(Entries(move, a2, index), DBVector{b});
    EXPECT_TRUE(move->Rollback());
    EXPECT_EQ(Link(trn_, b, link), a1);
    EXPECT_EQ(Entries(trn_, a1, index), DBVector{b});
    EXPECT_TRUE(Entries(trn_, a2, index).empty());

    DBTransaction* clear = trn_->StartTransaction(nullptr, RKString(u"clear"), 0);
    SetLink(clear, b, link, nullptr);
    EXPECT_TRUE(Entries(clear, a1, index).empty());
    EXPECT_TRUE(clear->Rollback());
    EXPECT_EQ(Entries(trn_, a1, index), DBVector{b});

    // An operation keeps its last potential resource: the rules refuse that delete, and the link
    // stays.
    const bool kept = std::string(name) == "Operation_PotentialResource";
    DBTransaction* del = trn_->StartTransaction(nullptr, RKString(u"delete"), 0);
    EXPECT_EQ(b->Del(del), !kept);
    EXPECT_EQ(Entries(del, a1, index).empty(), !kept);
    EXPECT_TRUE(del->Rollback());
    EXPECT_EQ(Entries(trn_, a1, index), DBVector{b});
    EXPECT_EQ(Link(trn_, b, link), a1);
  }

  // Setting either end sets the other and clears the former partner.
  void WalkOneToOne(const char* name, const MTLink& endA, const MTLink& endB) {
    SCOPED_TRACE(name);
    MTMember* linkA = endA.GetMemberP();
    MTMember* linkB = endB.GetMemberP();
    DBLObj* a = AddOf(trn_, endA.GetClassP());
    DBLObj* b1 = AddOf(trn_, endB.GetClassP());
    DBLObj* b2 = AddOf(trn_, endB.GetClassP());
    ASSERT_TRUE(a && b1 && b2);
    SetLink(trn_, a, linkA, b1);
    EXPECT_EQ(Link(trn_, b1, linkB), a);

    DBTransaction* move = trn_->StartTransaction(nullptr, RKString(u"move"), 0);
    SetLink(move, b2, linkB, a);
    EXPECT_EQ(Link(move, a, linkA), b2);
    EXPECT_EQ(Link(move, b1, linkB), nullptr);
    EXPECT_TRUE(move->Rollback());
    EXPECT_EQ(Link(trn_, a, linkA), b1);
    EXPECT_EQ(Link(trn_, b1, linkB), a);
    EXPECT_EQ(Link(trn_, b2, linkB), nullptr);
  }

  // Inserting on one side shows on the other; removing and deleting empty both; rollbacks restore.
  void WalkManyToMany(const char* name, const MTLink& endA, const MTLink& endB) {
    SCOPED_TRACE(name);
    MTIndex* indexA = endA.GetIndexP();
    MTIndex* indexB = endB.GetIndexP();
    DBLObj* a = AddOf(trn_, endA.GetClassP());
    DBLObj* b = AddOf(trn_, endB.GetClassP());
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(DBIndex::InsertRemove(trn_, a, indexA, b, true));
    EXPECT_EQ(Entries(trn_, a, indexA), DBVector{b});
    EXPECT_EQ(Entries(trn_, b, indexB), DBVector{a});

    DBTransaction* remove = trn_->StartTransaction(nullptr, RKString(u"remove"), 0);
    EXPECT_TRUE(DBIndex::InsertRemove(remove, b, indexB, a, false));
    EXPECT_TRUE(Entries(remove, a, indexA).empty());
    EXPECT_TRUE(Entries(remove, b, indexB).empty());
    EXPECT_TRUE(remove->Rollback());
    EXPECT_EQ(Entries(trn_, a, indexA), DBVector{b});
    EXPECT_EQ(Entries(trn_, b, indexB), DBVector{a});

    DBTransaction* del = trn_->StartTransaction(nullptr, RKString(u"delete"), 0);
    EXPECT_TRUE(b->Del(del));
    EXPECT_TRUE(Entries(del, a, indexA).empty());
    EXPECT_TRUE(del->Rollback());
    EXPECT_EQ(Entries(trn_, a, indexA), DBVector{b});
    EXPECT_EQ(Entries(trn_, b, indexB), DBVector{a});
  }
};

TEST_F(qsRelationWalk, EveryRelationKeepsItsEndsInStep) {
  const lodestore::ServerWork asServer;  // users too are added and deleted
  int walked = 0;
  for (const MTRelation* relation : meta_->GetRelations()) {
    const MTRole* roleA = relation->GetRoleA();
    const MTRole* roleB = relation->GetRoleB();
    const std::string name = relation->GetName().AsUTF8();
    const MTLink& endB = *roleB->GetLinks().front();
    const bool linkA = roleA->GetLinks().front()->GetMemberP() != nullptr;
    if (linkA && endB.GetMemberP())
      WalkOneToOne(name.c_str(), *roleA->GetLinks().front(), endB);
    else if (!linkA && !endB.GetMemberP())
      WalkManyToMany(name.c_str(), *roleA->GetLinks().front(), endB);
    else
      for (const auto& ownerEnd : roleA->GetLinks()) WalkOneToMany(name.c_str(), *ownerEnd, endB);
    ++walked;
  }
  EXPECT_EQ(walked, 142 - static_cast<int>(qsPendingRelations().size()));
  EXPECT_TRUE(trn_->Rollback());
}

}  // namespace
