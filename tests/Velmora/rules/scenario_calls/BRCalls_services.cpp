// The service operations on steps, orders, allocations and master data, run from the scenarios as the
// core runs them for a client (the operation's creator, then OnStart in the scenario's transaction;
// the scenarios have no session, so the rights are not asked). Each prints `result <code>`, then the
// result as its declared type: an object by its name in the file, other values as the core writes
// them. An argument given as `-` (an object) or as a negative number (a duration) is not given.
#include <string>
#include <utility>
#include <vector>

#include "BRScenarioCalls.h"
#include "classes/qsInterfaces.h"
#include "services/BRService.h"

namespace {

class Run {
 public:
  Run(DBTransaction* trn, const char16_t* operation)
      : trn_(trn), oper_(trn->GetDatabaseP()->GetMetaP()->FindOper(RKString(operation))) {}

  Run& Object(const char16_t* name, const DBLObj* obj) {
    if (!obj) return *this;
    const std::uint32_t id = obj->GetObjectID();
    return Value(name, DBValue::ULONG, &id);
  }
  Run& Text(const char16_t* name, const RKString& text) { return Value(name, DBValue::STRINGI, &text); }
  Run& Int(const char16_t* name, std::int32_t value) { return Value(name, DBValue::INT, &value); }
  Run& Double(const char16_t* name, const RKDouble& value) {
    const MTOperArgI* arg = Find(name);
    return arg ? Value(name, arg->GetTypeI()->GetDBValueKind(), &value) : *this;
  }
  Run& Duration(const char16_t* name, std::int32_t seconds) {
    return seconds < 0 ? *this : Value(name, DBValue::DBDURATION, &seconds);
  }
  Run& Date(const char16_t* name, const RKDateTime& date) {
    return date == RKDateTime::minimum ? *this : Value(name, DBValue::DBDATETIME, &date);
  }

  BRCallResult operator()() {
    auto* creator = oper_ ? dynamic_cast<MTCreateServiceImplCallback*>(oper_->GetCallback().GetPtr()) : nullptr;
    if (!creator) return {"no such operation", nullptr, false};
    RKSmartPtr<DBServiceImplI> impl = creator->GetFn()(oper_, RKSmartPtr<DBTransactionI>(trn_));
    auto* service = dynamic_cast<BRService*>(impl.GetPtr());
    const RKErrorID result = service->OnStart(args_);
    std::string text = "result " + std::to_string(static_cast<long long>(static_cast<std::int32_t>(result)));
    const DBValueGeneric ret = service->GetReturnValue();
    if (ret.GetTypeI() == db_MetaInfoP->DBLObjIDP) {
      std::uint32_t id = DBLObj::InvalidID;
      if (ret.GetCount()) id = *static_cast<const std::uint32_t*>(ret.GetValueP());
      DBLObj* obj = id == DBLObj::InvalidID ? nullptr : DBLObj::GetPFromID(trn_, id, true);
      if (obj) return {text + ", ret", obj, true};
      return {text + ", ret none", nullptr, false};
    }
    if (ret.GetTypeI()) text += ", ret " + ret.AsString().AsUTF8();
    return {text, nullptr, false};
  }

 private:
  const MTOperArgI* Find(const char16_t* name) const {
    for (const MTOperArgI* arg : oper_->GetArgs())
      if (arg->GetName() == RKString(name)) return arg;
    return nullptr;
  }
  Run& Value(const char16_t* name, int kind, const void* value) {
    const std::vector<MTOperArgI*>& declared = oper_->GetArgs();
    for (std::size_t i = 0; i < declared.size(); ++i) {
      if (declared[i]->GetName() != RKString(name)) continue;
      DBValueGeneric v(declared[i]->GetTypeI());
      v.Set(DBValue(static_cast<DBValue::Kind>(kind), 0, value));
      args_.AddArgVal(static_cast<int>(i), v);
    }
    return *this;
  }

  DBTransaction* trn_;
  const MTOperI* oper_;
  DBOperArgVals args_;
};

BRCallRegistrar registrar({
    {"BOParameter", "AddSystemParameters", "", true,
     [](DBTransaction* trn, DBLObj*, const BRCallArgs&) {
       return Run(trn, u"BR: Add the system parameters to the database")();
     }},
    // Resource or -, code, duration (negative: not given).
    {"BOOperationStep", "ChangeResourceAssign", "BOResource text int", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs& a) {
       return Run(trn, u"BR: Change Resource Assign To MO Step")
           .Object(u"Manufacturing Operation Step ID", self)
           .Object(u"Resource ID (optional)", a.Object<DBLObj>(0))
           .Text(u"Code (optional)", a.Text(1))
           .Duration(u"Duration (optional)", a.Int(2))();
     }},
    {"BOOperationStep", "Subcontract", "int", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs& a) {
       return Run(trn, u"BR: Subcontract MO Step")
           .Object(u"Manufacturing Operation Step ID", self)
           .Duration(u"Duration", a.Int(0))();
     }},
    {"BOOperationStep", "DeleteSpecializedOperationService", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) {
       return Run(trn, u"BR: Delete the specialized operation of MO Step")
           .Object(u"Manufacturing Operation Step ID", self)();
     }},
    // Quantity, origin item or -, distribution process or -.
    {"BOSupplyOrder", "Transfer", "double BOWarehouseItem BODistributionProcess", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs& a) {
       return Run(trn, u"BR: Transfer Supply Order To Another Site")
           .Object(u"Supply Order ID", self)
           .Double(u"Quantity", a.Double(0))
           .Object(u"Warehouse Item Origin ID", a.Object<DBLObj>(1))
           .Object(u"Distribution process ID", a.Object<DBLObj>(2))();
     }},
    {"BOSupplyTransaction", "ReplaceAllocationsService", "BODemandTransaction double", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs& a) {
       return Run(trn, u"BR: Replace allocations")
           .Object(u"Supply Transaction ID", self)
           .Object(u"Demand Transaction ID", a.Object<DBLObj>(0))
           .Double(u"Quantity", a.Double(1))();
     }},
    {"BOTransaction", "GenerateAllAllocationService", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) {
       return Run(trn, u"BR: Generate all the allocation on a transaction").Object(u"Transaction ID", self)();
     }},
    // Quantity; from start, from end, to start, to end (the minimum date: not given).
    {"BOWarehouseItem", "EditMasterPlan", "double date date date date", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs& a) {
       return Run(trn, u"BR: Editable master plan")
           .Object(u"Warehouse Item ID", self)
           .Double(u"Quantity", a.Double(0))
           .Date(u"From start date", a.Date(1))
           .Date(u"From end date", a.Date(2))
           .Date(u"To start date", a.Date(3))
           .Date(u"To end date", a.Date(4))();
     }},
    // Item or -.
    {"BOWarehouseItem", "GenerateAllSupplyOrdersService", "BOWarehouseItem", true,
     [](DBTransaction* trn, DBLObj*, const BRCallArgs& a) {
       return Run(trn, u"BR: Generate all suppy orders").Object(u"Warehouse Item ID (optional)", a.Object<DBLObj>(0))();
     }},
    // Bucket type or -, start, end.
    {"BOBucketType", "GenerateAllBuckets", "BOBucketType date date", true,
     [](DBTransaction* trn, DBLObj*, const BRCallArgs& a) {
       return Run(trn, u"BR: Generate all buckets")
           .Object(u"Bucket type ID (optional)", a.Object<DBLObj>(0))
           .Date(u"Start date", a.Date(1))
           .Date(u"End date", a.Date(2))();
     }},
    // Site (or any object: one of another class is refused) or -, constraint type (0: not given).
    {"BOProductionResource", "SetAllConstraint", "BO int", true,
     [](DBTransaction* trn, DBLObj*, const BRCallArgs& a) {
       Run run(trn, u"BR: Set all constraint");
       run.Object(u"Site ID (optional)", a.Object<DBLObj>(0));
       if (a.Int(1) != 0) run.Int(u"Constraint type", a.Int(1));
       return run();
     }},
    // Code, transport mode or -, from warehouse or -, to warehouse or -, owner or -, duration
    // (negative: not given).
    {"BODistributionProcess", "CreateDistributionProcess", "text BOTransportMode BOWarehouse BOWarehouse BO int", true,
     [](DBTransaction* trn, DBLObj*, const BRCallArgs& a) {
       return Run(trn, u"BR: Create distribution process")
           .Text(u"Code ", a.Text(0))
           .Object(u"Transport mode ID ", a.Object<DBLObj>(1))
           .Object(u"From Warehouse ID", a.Object<DBLObj>(2))
           .Object(u"To Warehouse ID", a.Object<DBLObj>(3))
           .Object(u"WI or planningWIG ID (optional)", a.Object<DBLObj>(4))
           .Duration(u"Duration", a.Int(5))();
     }},
});

}  // namespace
