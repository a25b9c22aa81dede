// Registers the relation table: each relation with its two roles and their ends.
#include "frame/qsRelations.h"

#include "frame/qsMTPlugin.h"
#include "frame/qsMetaInfo.h"

namespace {

constexpr int R0N = MTRole::IS_MIN0 | MTRole::IS_MAXN;
constexpr int R1N = MTRole::IS_MIN1 | MTRole::IS_MAXN;
constexpr int R1 = MTRole::IS_MIN1 | MTRole::IS_MAX1;
constexpr int R01 = MTRole::IS_MIN0 | MTRole::IS_MAX1;

#define QS_REL_ROW(name, a, endsA, b, endsB) {#name, a, {endsA}, b, {endsB}},
#define QS_REL_IX(Cls, index) {qsSlot_##Cls, nullptr, #index},
#define QS_REL_LK(Cls, member) {qsSlot_##Cls, #member, nullptr},

std::vector<std::string>& Pending() {
  static std::vector<std::string> pending;
  return pending;
}

// The class, member and index of one end; null where the schema does not declare them (yet).
struct ResolvedEnd {
  MTClass* cls = nullptr;
  MTMemberLink* member = nullptr;
  MTIndex* index = nullptr;
};

ResolvedEnd Resolve(const qsRelationEnd& end) {
  ResolvedEnd r;
  r.cls = static_cast<MTClass*>(qsClassInSlot(end.classSlot));
  if (!r.cls) return r;
  if (end.member) r.member = dynamic_cast<MTMemberLink*>(r.cls->FindMember(RKString(end.member)));
  if (end.index) {
    r.index = r.cls->FindIndex(RKString(end.index));
    if (r.index && r.index->IsComputed()) r.index = nullptr;  // a computed index carries no relation
  }
  return r;
}

bool IsResolved(const qsRelationEnd& end, const ResolvedEnd& r) {
  return r.cls && (end.member ? r.member != nullptr : r.index != nullptr);
}

std::string EndText(const qsRelationEnd& end) {
  MTClassI* cls = qsClassInSlot(end.classSlot);
  std::string text = cls ? cls->GetName().AsUTF8() : "slot " + std::to_string(end.classSlot);
  return end.member ? text + "." + end.member : text + "[" + end.index + "]";
}

// The role with one link per end, or null (and a note of what is missing) when an end is not declared.
MTRole* BuildRole(int flags, const qsRelationEnd (&ends)[QS_MAX_ROLE_ENDS], std::string& missing) {
  ResolvedEnd resolved[QS_MAX_ROLE_ENDS];
  for (int i = 0; i < QS_MAX_ROLE_ENDS && ends[i].classSlot; ++i) {
    resolved[i] = Resolve(ends[i]);
    if (!IsResolved(ends[i], resolved[i])) missing += (missing.empty() ? "" : ", ") + EndText(ends[i]);
  }
  if (!missing.empty()) return nullptr;
  auto* role = new MTRole(flags);
  for (int i = 0; i < QS_MAX_ROLE_ENDS && ends[i].classSlot; ++i)
    new MTLink(role, resolved[i].cls, resolved[i].member, resolved[i].index);
  return role;
}

}  // namespace

const std::vector<qsRelationRow>& qsRelationTable() {
  static const std::vector<qsRelationRow> table = {QS_RELATIONS(QS_REL_ROW, QS_REL_IX, QS_REL_LK)};
  return table;
}

const std::vector<std::string>& qsPendingRelations() { return Pending(); }

void qs_FillMetaRelations(MTMeta* meta) {
  Pending().clear();
  for (const qsRelationRow& row : qsRelationTable()) {
    std::string missingA, missingB;
    MTRole* roleA = BuildRole(row.roleA, row.endsA, missingA);
    MTRole* roleB = BuildRole(row.roleB, row.endsB, missingB);
    if (!roleA || !roleB) {
      delete roleA;
      delete roleB;
      Pending().push_back(std::string(row.name) + ": " + missingA + (missingA.empty() || missingB.empty() ? "" : ", ") +
                          missingB);
      continue;
    }
    auto* relation = new MTRelation(meta, RKString(row.name), roleA, roleB);
    if (!relation->IsRegistered()) {  // another relation has that name: the meta model refused it
      delete relation;
      Pending().push_back(std::string(row.name) + ": name taken");
    }
  }
}
