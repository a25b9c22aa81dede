// The operations that build master data in bulk: the system parameters, the bucket periods of the
// bucket types, the constraint type of production resources, and a distribution process with its
// transport step.
#include <vector>

#include "admin/BOParameter.h"
#include "classes/qsInterfaces.h"
#include "classes/qsObjects.h"
#include "rules/BRIterator.h"
#include "services/BRService.h"
#include "tarvandcore/RKConsole.h"

namespace {

constexpr int kSearchMask = RKString::COLL_IGNORE_CASE | RKString::COLL_IGNORE_ACCENT;

// The most bucket periods one run of "BR: Generate all buckets" may make (the README states it): each
// is an object of the database, and a grid of seconds over a year would exhaust the memory.
constexpr std::int64_t kMostBucketPeriods = 1000000;

// The transport resource of the mode from one warehouse to the other that bears the mode's code.
// Codes are equal as the keys compare them (case and accents aside): a resource coded "truck" is
// the one a new "TRUCK" resource of the same mode and warehouses would collide with.
BOTransportResource* FindTransportResource(DBTransaction* trn, BOTransportMode* mode, BOWarehouse* from,
                                           BOWarehouse* to) {
  const RKString code = mode->GetCode(trn);
  BRIterator<BOTransportResource> it(trn, mode, qsBOTransportMode_MetaInfo_.transportResourcePV);
  it.Find(&code);  // the mode's resources are kept by code: start at the first of this code
  while (it.FetchNext() && it->GetCode(trn).Compare(code, kSearchMask) == 0) {
    BOTransportResource* resource = it.GetPtr();
    if (qsIsOfClass(resource, qs_MetaInfo_.BOTransportResourceP) && resource->GetFromWarehouseP(trn) == from &&
        resource->GetToWarehouseP(trn) == to)
      return resource;
  }
  return nullptr;
}

// True when `trn` holds changes of parameters or of their overrides that it has not committed. The
// rebuild commits beneath the caller's transaction: that transaction would then write into deleted
// parameters, and a rollback would give back an override it removed on a parameter that is gone.
bool HoldsParameterChanges(DBTransaction* trn) {
  for (MTClassI* cls : {qs_MetaInfo_.BOParameterP, qs_MetaInfo_.BOParameterValueOverrideP}) {
    for (BRIterator<DBLObj> it(trn, cls); it.FetchNext();)
      if (it->IsAdded(trn, true) || it->IsUpdated(trn, true)) return true;
    // The view before the transaction still holds what it deleted.
    for (BRIterator<DBLObj> it(trn->GetTrnOldP(), cls); it.FetchNext();)
      if (it->IsDeleted(trn, false)) return true;
  }
  return false;
}

}  // namespace

// Deletes the parameters and builds them again with their defaults, in one child of the version
// committed only when both succeed: a failed build leaves every parameter as it was. The overrides
// of a parameter move to the new parameter of its number. A caller's transaction that has changed
// parameters or overrides without committing them is refused: nothing is rebuilt beneath it.
RKErrorID BRService::RebuildSystemParameters(const DBOperArgVals&) {
  DBTransaction* root = Trn()->GetVersionTrnP();
  if (!root) return Failed();
  if (HoldsParameterChanges(Trn())) {
    GlbGetCout(1) << "parameters not rebuilt: the transaction holds changes of parameters or overrides; commit or "
                     "roll them back first"
                  << RKEndl;
    return Failed();
  }
  const RKSmartPtr<DBTransaction> child =
      DBTransaction::Adopt(root->StartTransaction(nullptr, RKString(u"DeleteParameters"), DBTransactionI::PRINT_ERRORS));
  if (!child) return Failed();
  struct Moved {
    BOParameterValueOverride* override;
    std::uint32_t number;
  };
  std::vector<Moved> overrides;
  for (BRIterator<BOParameter> it(child, qs_MetaInfo_.BOParameterP); it.FetchNext();)
    for (DBLObj* o : qsEntries(child, it.GetPtr(), qsBOParameter_MetaInfo_.parameterValueOverridePV))
      overrides.push_back({static_cast<BOParameterValueOverride*>(o), it->GetNumber(child)});
  const int stored = child->GetIndexCount(nullptr, qsBOParameter_MetaInfo_.primaryPV);
  bool built = child->DeleteAll(nullptr, qsBOParameter_MetaInfo_.primaryPV) == stored &&
               InitParameters(child) == RKErrorID::SUCCESS;
  for (const Moved& moved : overrides) {
    if (!built) break;
    const std::uint32_t key = moved.number;
    auto* parameter = static_cast<BOParameter*>(DBIndex::Find(child, nullptr, qsBOParameter_MetaInfo_.primaryPV, &key));
    if (parameter)
      moved.override->SetParameterP(child, parameter);
    else
      built = moved.override->Delete(child);  // the number is no longer declared
  }
  if (!built) {
    child->Rollback(true);
    return Failed();
  }
  return child->Commit(DBTransactionI::NONE) == 0 ? RKErrorID::SUCCESS : Failed();
}

// A run counts what it would make before it makes anything: beyond kMostBucketPeriods it is refused
// with one line and changes nothing.
RKErrorID BRService::GenerateBuckets(const DBOperArgVals& args) {
  using A = Meta::GenerateAllBuckets;
  DBTransaction* trn = Trn();
  const RKDateTime start = ReadDate(args, A::startDateP), end = ReadDate(args, A::endDateP);
  BOBucketType* one = ReadObject<BOBucketType>(args, A::bucketTypeP);
  // A bucket type given names one: the run's argument check refused any other identifier.
  std::vector<BOBucketType*> types;
  if (one) {
    types.push_back(one);
  } else {
    for (BRIterator<BOBucketType> it(trn, qs_MetaInfo_.BOBucketTypeP); it.FetchNext();) types.push_back(it.GetPtr());
  }
  std::int64_t total = 0;
  for (BOBucketType* type : types) {
    const std::int64_t count = type->CountBucketPeriods(trn, start, end);
    total += count;
    if (total <= kMostBucketPeriods) continue;
    RKConsoleStream& out = GlbGetCout(1);
    out << "bucket periods not generated: bucket type " << OnOneLine(RKString(type->GetCode(trn)).AsUTF8())
        << " would make " << count << " periods";
    if (total != count) out << " (" << total << " with the bucket types before it)";
    out << ", more than the " << kMostBucketPeriods << " one run may make" << RKEndl;
    return Failed();
  }
  // Every type is asked, whatever the ones before it answered.
  bool generated = true;
  for (BOBucketType* type : types) generated = type->GenerateBucketPeriod(trn, start, end) && generated;
  DBValueGeneric text(db_MetaInfoP->boolP);
  text.Set(DBValue(DBValue::BOOL, 0, &generated));
  returnString_ = text.AsString();
  return RKErrorID::SUCCESS;
}

RKErrorID BRService::SetConstraints(const DBOperArgVals& args) {
  using A = Meta::SetAllConstraint;
  DBTransaction* trn = Trn();
  BOSite* site = ReadObject<BOSite>(args, A::siteP);
  const std::int32_t type = ReadInt(args, A::constraintTypeP);
  if (type != CT_WithinPlanningHorizon && type != CT_Never && type != CT_WithinTimeFence) return Failed();
  const auto constraint = static_cast<BOConstraintType>(type);
  if (site) {
    for (DBLObj* obj : qsEntries(trn, site, qsBOSite_MetaInfo_.productionResourcePV))
      if (auto* resource = qsAsClass<BOProductionResource>(obj, qs_MetaInfo_.BOProductionResourceP))
        resource->SetConstraintType(trn, constraint);
  } else {
    BRIterator<BOProductionResource> it(trn, qs_MetaInfo_.BOProductionResourceP);
    while (it.FetchNext()) it->SetConstraintType(trn, constraint);
  }
  return RKErrorID::SUCCESS;
}

RKErrorID BRService::AddDistributionProcess(const DBOperArgVals& args) {
  using A = Meta::CreateDistributionProcess;
  DBTransaction* trn = Trn();
  const RKString code = ReadString(args, A::codeP);
  BOTransportMode* mode = ReadObject<BOTransportMode>(args, A::transportModeP);
  BOWarehouse* from = ReadObject<BOWarehouse>(args, A::fromWarehouseP);
  BOWarehouse* to = ReadObject<BOWarehouse>(args, A::toWarehouseP);
  BO* owner = ReadObject<BO>(args, A::ownerP);
  const std::int32_t duration = ReadDuration(args, A::durationP, BO_INVALID_DURATION);
  if (!from || !to || duration == BO_INVALID_DURATION) return Failed();
  BODistributionProcess* process = BODistributionProcess::AddDistributionProcess(trn, code, from, to);
  if (!process) return Failed();
  process->SetIsGeneric(trn, owner == nullptr);
  process->SetSupplyTime(trn, duration);
  bool complete = true;
  if (mode) {
    if (BOProcessStep* step =
            BOProcessStep::AddProcessStep(trn, RKString(u"Transportation"), PST_Transportation, process, false)) {
      auto* operation = static_cast<BOStandardOperation*>(DBLObj::Add(trn, qs_MetaInfo_.BOStandardOperationP));
      BOTransportResource* resource = nullptr;
      if (operation) {
        operation->SetOperationDurationQualifier(trn, ODQ_Fix);
        operation->SetProcessStepP(trn, step);
        resource = FindTransportResource(trn, mode, from, to);
        if (!resource) {
          resource = static_cast<BOTransportResource*>(DBLObj::Add(trn, qs_MetaInfo_.BOTransportResourceP));
          if (resource) {
            resource->SetCode(trn, mode->GetCode(trn));
            resource->SetFromWarehouseP(trn, from);
            resource->SetToWarehouseP(trn, to);
            resource->SetConstraintType(trn, CT_Never);
            resource->SetTransportModeP(trn, mode);
          }
        }
      }
      complete = operation &&
                 BOPotentialResource::AddPotentialResource(trn, RKDouble(0.0), duration, 0, operation, resource,
                                                           false) != nullptr;
    }
  }
  trn->FireTriggers();
  if (auto* item = qsAsClass<BOWarehouseItem>(owner, qs_MetaInfo_.BOWarehouseItemP))
    DBIndex::InsertRemove(trn, process, qsBOSourcingProcess_MetaInfo_.warehouseItemPV, item, true);
  else if (qsIsOfClass(owner, qs_MetaInfo_.BOPlanningWarehouseItemGroupP))
    DBIndex::InsertRemove(trn, process, qsBOSourcingProcess_MetaInfo_.planningWarehouseItemGroupPV, owner, true);
  const RKErrorID result = BuildReturnString(trn, process);
  return complete ? result : Failed();
}
