// The module's traps on database creation and load and on the fire-triggers phase.
#include "frame/qsDatabaseTraps.h"

#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "admin/BOParameter.h"
#include "classes/qsInterfaces.h"
#include "lodestore/Config.h"
#include "rules/BRTrnTrigger.h"
#include "tarvandcore/RKConsole.h"
#include "tarvandcore/RKDateTime.h"

const RKString nameAdmin(u"admin");

namespace {

// Child transactions begun here print their errors when they fail; they have no session.
constexpr int kChildFlags = DBTransactionI::PRINT_ERRORS;

// A part of the create or load work that could not be committed: one console line, and a failure of
// the chain, so that the database is not used as if it were complete.
void ReportFailure(DBDatabase* db, const char* what) {
  const std::string line = std::string("the ") + what + " of the database '" + db->GetName().AsUTF8() +
                           "' could not be committed";
  GlbGetCout(1) << "Velmora: " << line << RKEndl;
  db->AddChainFailure(line);
}

// The warnings of a committed child, one console line each: what the build changed on its own (a
// stored value reset, a parameter removed) is told to whoever opens the database.
void ReportWarnings(DBTransaction* child) {
  for (const RKSmartPtr<RKErrorI>& e : child->GetErrors()) {
    if (e->GetSeverity() != RKErrorI::E_WARNING) continue;
    GlbGetCout(1) << "Velmora: warning " << static_cast<long long>(e->GetNumber());
    const auto* dbError = dynamic_cast<const DBError*>(e.GetPtr());
    if (dbError && dbError->GetOwnerP()) GlbGetCout(1) << " on " << dbError->GetOwnerP()->GetAsString(nullptr);
    GlbGetCout(1) << ": " << e->AsString() << RKEndl;
  }
}

// Builds or refreshes the version's parameters and removes the obsolete ones in one child: the
// removal keeps exactly the parameters that the build marked in that same child. False when the
// child cannot be begun or its commit fails.
bool BuildParameters(DBTransaction* version) {
  const RKSmartPtr<DBTransaction> child =
      DBTransaction::Adopt(version->StartTransaction(nullptr, RKString(u"CreateOrLoadDatabaseTrigger"), kChildFlags));
  if (!child) return false;
  if (InitParameters(child) != RKErrorID::SUCCESS) {
    child->Rollback(true);
    return false;
  }
  for (BOParamGroup group : BOParameter::CleanedGroups) BOParameter::RemoveObsolete(child, group);
  if (child->Commit(0)) return false;
  ReportWarnings(child);
  return true;
}

}  // namespace

void CreateOrLoadDatabaseTrigger(DBDatabase_Traps_common1* msg) {
  msg->PassOn();  // the database is created or loaded first
  DBDatabase* db = msg->dbP;
  const MTTrap* trap = msg->GetTrapP();
  if (!db || !trap || db->GetMetaP() != trap->extraInfoP) return;  // another schema's database
  std::lock_guard<std::recursive_mutex> lock(db->trnListMutex);
  // The versions as the list holds them now; the children begun below join the list as it is walked.
  std::vector<DBTransaction*> versions;
  for (DBTransaction* t : db->GetOpenTransactions())
    if (t->GetVersionTrnP() == t) versions.push_back(t);
  for (DBTransaction* version : versions) {
    if (!BuildParameters(version)) {
      ReportFailure(db, "system parameters");
      continue;
    }
    if (!msg->IsLoad()) BOParameter::SetPlannerStartDate(version, RKClock::Now());
    if (!CreateUserAdmin(version)) ReportFailure(db, "built-in administrator");
  }
}

bool CreateUserAdmin(DBTransaction* versionTrn) {
  const RKSmartPtr<DBTransaction> child = DBTransaction::Adopt(
      versionTrn ? versionTrn->StartTransaction(nullptr, RKString(u"CreateUserAdmin"), kChildFlags) : nullptr);
  if (!child) return false;
  const qsBOUser_MetaInfo& user = *qsBOUser_MetaInfoP;
  SYSUser* admin = SYSUser::Find(child, nameAdmin, false);
  if (!admin) {
    auto* created = static_cast<BOUser*>(DBLObj::Add(child, qs_MetaInfo_.BOUserP));
    if (created) {
      created->Set(child, user.name, DBValue(DBValue::STRINGI, 0, &nameAdmin));
      // The core stores the hash of the password, never the text.
      const RKString password = LSServerConfig::Get().adminInitialPassword;
      created->Set(child, user.password, DBValue(DBValue::STRINGI, 0, &password));
      created->SetDefaultAccess(child, AC_Write);
    }
    admin = created;
  }
  if (admin) {
    const unsigned char isAdmin = 1;
    admin->Set(child, user.isAdmin, DBValue(DBValue::BOOL, 0, &isAdmin));
  }
  const bool failed = child->Commit(0);
  return admin && !failed;
}

void DatabaseFireTrigger(DBTransaction_Traps_fireTriggers* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  ResolveCollidingSites(trn, &qsResolveSiteCollisions);
  if (!BRTrnTrigger<DBLObj>::HasEnded(trn)) BOSourcingProcess::CheckChangedItems(trn);
}

void ResolveCollidingSites(DBTransaction* trn, void (*resolve)(DBTransaction*, BOSite*)) {
  using Sites = BRTrnTrigger<BOSite>;
  // Every site in the set once, in set order; a site that a resolution adds is resolved too. The
  // rule may end the transaction (a rollback), which releases the set: the walk stops there, and
  // the set is looked up anew for each site rather than held across the calls. Each site is taken
  // out before its rule runs: a rule that fires the triggers starts a nested pass here, which
  // resolves the sites still in the set, and those are not resolved again on return.
  std::unordered_set<BOSite*> resolved;
  for (bool more = true; more;) {
    more = false;
    const Sites* set = Sites::FindTmp(trn, BOSiteI::CheckCollisions, false);
    if (!set) return;
    for (BOSite* site : set->Snapshot()) {
      Sites* current = Sites::FindTmp(trn, BOSiteI::CheckCollisions, false);
      if (!current || !current->v.erase(site) || !resolved.insert(site).second) continue;
      resolve(trn, site);
      if (Sites::HasEnded(trn)) return;
      more = true;
    }
  }
  if (Sites* set = Sites::FindTmp(trn, BOSiteI::CheckCollisions, false)) set->v.clear();
}
