#pragma once
// The module's service operations: the object that runs one operation once, the descriptors that the
// declaration fills, and the creators the core calls.
//
// qsMTPlugin::InitOpers declares the fifteen operations (src/services/BRServiceDeclarations.cpp).
// When a client starts one, the core calls the operation's creator, which makes a BRService of that
// operation's type for the service's transaction; the core then calls OnStart with the argument
// values and afterwards GetReturnValue.
//
// OnStart works in the transaction the core gave it and never commits or rolls it back; its result
// code is 0, or API error 1022 (an object argument that is required but absent, or a failed step) or
// 1009. An object argument that is given must name a live object of the class the operation takes
// there: one that names no object, a deleted object or an object of another class is refused before
// anything is done (1022, with one console line naming the argument and why); an optional one left
// out stands for "all". Refusals of the rules that run meanwhile are numbered errors of that transaction.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "VelmoraExport.h"
#include "lodestore/DBCore.h"
#include "lodestore/MTMeta.h"
#include "lodestore/Services.h"
#include "tarvandcore/RKDateTime.h"
#include "tarvandcore/RKDouble.h"
#include "tarvandcore/RKString.h"

class BO;
class BOI;

class VELMORA_API BRService : public DBServiceImplI {
 public:
  // Which operation a service runs; also the row of the declaration table.
  enum BRServiceType {
    CREATE_SPECIALIZE_OPERATION = 0,
    SUB_CONTRACT_MOSTEP = 1,
    TRANSFER_QTY_TO_DO = 2,
    INIT_PARAMETERS = 3,
    REPLACE_ALLOCATION = 4,
    DELETE_SPECIALIZE_OPERATION = 5,
    GENERATE_ALL_ALLOCATIONS = 6,
    EDITABLE_MASTER_PLAN = 7,
    GENERATE_ALL_SUPPLY_ORDERS = 8,
    GENERATE_ALL_BUCKETS = 9,
    SET_ALL_CONSTRAINT = 10,
    CREATE_DISTRIBUTION_PROCESS = 11,
    EXPORT_CUSTOMER_ITEMS = 12,
    EXPORT_SUPPLIER_ITEMS = 13,
    EXPORT_PROCESSES = 14,
  };
  static constexpr int OperationCount = 15;

  // The result code of an operation that cannot be carried out with the values given.
  static constexpr std::int32_t FailedOperation = 1022;

  // Per operation, the declared operation and one descriptor per input argument, filled by the
  // declaration at every schema load (borrowed: the meta model owns them).
  struct Meta {
    struct CreateSpecializeOperation {
      static inline MTOperI* operP = nullptr;
      static inline MTOperArgI* moStepP = nullptr;
      static inline MTOperArgI* resourceP = nullptr;
      static inline MTOperArgI* codeP = nullptr;
      static inline MTOperArgI* durationP = nullptr;
    };
    struct SubContractMOstep {
      static inline MTOperI* operP = nullptr;
      static inline MTOperArgI* moStepP = nullptr;
      static inline MTOperArgI* durationP = nullptr;
    };
    struct TransferQtyToDO {
      static inline MTOperI* operP = nullptr;
      static inline MTOperArgI* soP = nullptr;
      static inline MTOperArgI* quantityP = nullptr;
      static inline MTOperArgI* warehouseItemP = nullptr;
      static inline MTOperArgI* distributionProcessP = nullptr;
    };
    struct InitParameters {
      static inline MTOperI* operP = nullptr;
    };
    struct ReplaceAllocation {
      static inline MTOperI* operP = nullptr;
      static inline MTOperArgI* supTrnP = nullptr;
      static inline MTOperArgI* demTrnP = nullptr;
      static inline MTOperArgI* quantityP = nullptr;
    };
    struct DeleteSpecializeOperation {
      static inline MTOperI* operP = nullptr;
      static inline MTOperArgI* moStepP = nullptr;
    };
    struct GenerateAllAllocations {
      static inline MTOperI* operP = nullptr;
      static inline MTOperArgI* transactionP = nullptr;
    };
    struct EditableMasterPlan {
      static inline MTOperI* operP = nullptr;
      static inline MTOperArgI* warehouseItemP = nullptr;
      static inline MTOperArgI* quantityP = nullptr;
      static inline MTOperArgI* startDateFromP = nullptr;
      static inline MTOperArgI* endDateFromP = nullptr;
      static inline MTOperArgI* startDateToP = nullptr;
      static inline MTOperArgI* endDateToP = nullptr;
    };
    struct GenerateAllSupplyOrders {
      static inline MTOperI* operP = nullptr;
      static inline MTOperArgI* warehouseItemP = nullptr;
    };
    struct GenerateAllBuckets {
      static inline MTOperI* operP = nullptr;
      static inline MTOperArgI* startDateP = nullptr;
      static inline MTOperArgI* endDateP = nullptr;
      static inline MTOperArgI* bucketTypeP = nullptr;
    };
    struct SetAllConstraint {
      static inline MTOperI* operP = nullptr;
      static inline MTOperArgI* siteP = nullptr;
      static inline MTOperArgI* constraintTypeP = nullptr;
    };
    struct CreateDistributionProcess {
      static inline MTOperI* operP = nullptr;
      static inline MTOperArgI* codeP = nullptr;
      static inline MTOperArgI* transportModeP = nullptr;
      static inline MTOperArgI* fromWarehouseP = nullptr;
      static inline MTOperArgI* toWarehouseP = nullptr;
      static inline MTOperArgI* ownerP = nullptr;
      static inline MTOperArgI* durationP = nullptr;
    };
    struct ExportCustomerItems {
      static inline MTOperI* operP = nullptr;
      static inline MTOperArgI* filePathP = nullptr;
      static inline MTOperArgI* separatorP = nullptr;
    };
    struct ExportSupplierItems {
      static inline MTOperI* operP = nullptr;
      static inline MTOperArgI* filePathP = nullptr;
      static inline MTOperArgI* separatorP = nullptr;
    };
    struct ExportProcesses {
      static inline MTOperI* operP = nullptr;
      static inline MTOperArgI* filePathP = nullptr;
      static inline MTOperArgI* separatorP = nullptr;
    };
  };

  BRService(const MTOperI* oper, RKSmartPtr<DBTransactionI> trn, BRServiceType type);
  ~BRService() override;

  // Runs the operation of serviceType_ and returns its result code.
  RKErrorID OnStart(const DBOperArgVals& args) override;
  // returnString_ read as a value of the operation's declared result type; an empty value when the
  // operation declares none.
  DBValueGeneric GetReturnValue() override;
  // returnString_ becomes the text of the object's identifier (of the invalid identifier when there
  // is no object); SUCCESS with an object, API error 1009 without.
  RKErrorID BuildReturnString(DBTransactionI* trn, BOI* object);

  BRServiceType GetServiceType() const { return serviceType_; }
  const RKString& GetReturnString() const { return returnString_; }

  // The creators, one per operation: a service of that operation for the transaction.
  using Creator = RKSmartPtr<DBServiceImplI> (*)(const MTOperI*, RKSmartPtr<DBTransactionI>);
  static RKSmartPtr<DBServiceImplI> CreateSpecializeOperation(const MTOperI* oper, RKSmartPtr<DBTransactionI> trn);
  static RKSmartPtr<DBServiceImplI> CreateSubContractMostep(const MTOperI* oper, RKSmartPtr<DBTransactionI> trn);
  static RKSmartPtr<DBServiceImplI> CreateTransferQtyToDo(const MTOperI* oper, RKSmartPtr<DBTransactionI> trn);
  static RKSmartPtr<DBServiceImplI> CreateInitParameters(const MTOperI* oper, RKSmartPtr<DBTransactionI> trn);
  static RKSmartPtr<DBServiceImplI> CreateReplaceAlloc(const MTOperI* oper, RKSmartPtr<DBTransactionI> trn);
  static RKSmartPtr<DBServiceImplI> CreateDeleteAlloc(const MTOperI* oper, RKSmartPtr<DBTransactionI> trn);
  static RKSmartPtr<DBServiceImplI> CreateGenerateAlloc(const MTOperI* oper, RKSmartPtr<DBTransactionI> trn);
  static RKSmartPtr<DBServiceImplI> CreateEditableMasterPlan(const MTOperI* oper, RKSmartPtr<DBTransactionI> trn);
  static RKSmartPtr<DBServiceImplI> CreateGenerateAllSupplyOrders(const MTOperI* oper, RKSmartPtr<DBTransactionI> trn);
  static RKSmartPtr<DBServiceImplI> CreateGenerateAllBuckets(const MTOperI* oper, RKSmartPtr<DBTransactionI> trn);
  static RKSmartPtr<DBServiceImplI> CreateSetAllConstraint(const MTOperI* oper, RKSmartPtr<DBTransactionI> trn);
  static RKSmartPtr<DBServiceImplI> CreateDistributionProcess(const MTOperI* oper, RKSmartPtr<DBTransactionI> trn);
  static RKSmartPtr<DBServiceImplI> ExportCustomerItems(const MTOperI* oper, RKSmartPtr<DBTransactionI> trn);
  static RKSmartPtr<DBServiceImplI> ExportSupplierItems(const MTOperI* oper, RKSmartPtr<DBTransactionI> trn);
  static RKSmartPtr<DBServiceImplI> ExportProcesses(const MTOperI* oper, RKSmartPtr<DBTransactionI> trn);

  // Reading arguments: the value of the argument `arg` describes, or the default when it was not
  // given (or is not of the kind read).
  // An object of the service's transaction as business class X (X's interface query): null when it
  // is not given, names no live object, or names an object of another class.
  template <class X>
  X* ReadObject(const DBOperArgVals& args, const MTOperArgI* arg) const {
    DBLObj* obj = ReadAnyObject(args, arg);
    if (!obj) return nullptr;
    RKSmartPtr<RKObjectI> found = obj->QueryInterface(X::GetMTClassP(GetTransactionP())->GetID());
    return found ? static_cast<X*>(static_cast<DBLObj*>(static_cast<DBLObjI*>(found.GetPtr()))) : nullptr;
  }
  RKString ReadString(const DBOperArgVals& args, const MTOperArgI* arg) const;      // default ""
  std::int32_t ReadInt(const DBOperArgVals& args, const MTOperArgI* arg) const;     // default 0
  RKDouble ReadDouble(const DBOperArgVals& args, const MTOperArgI* arg) const;      // default 0.0
  RKDateTime ReadDate(const DBOperArgVals& args, const MTOperArgI* arg) const;      // default: no date
  // Seconds; `absent` when not given.
  std::int32_t ReadDuration(const DBOperArgVals& args, const MTOperArgI* arg, std::int32_t absent) const;

  // A new API error 1022 of severity E_NORMAL, as a result code.
  static RKErrorID Failed();
  // A text as a console line shows it: a control character as \xHH, so that the line stays one
  // line whatever the text (a path, a code) given.
  static std::string OnOneLine(const std::string& text);

  // The classes an object argument of the operation takes (an object of one of them or of a
  // subclass), by the argument's position in the declaration; empty for other arguments.
  static std::vector<MTClassI*> ObjectArgumentClasses(BRServiceType type, std::size_t position);

 protected:
  DBTransaction* Trn() const;

 private:
  // The operations, one per type: those of steps, orders, allocations and one item's plan in
  // src/services/BRStepOperations.cpp, those of master data in BRMasterDataOperations.cpp.
  RKErrorID ChangeResourceAssign(const DBOperArgVals& args);
  RKErrorID SubcontractStep(const DBOperArgVals& args);
  RKErrorID TransferSupplyOrder(const DBOperArgVals& args);
  RKErrorID RebuildSystemParameters(const DBOperArgVals& args);
  RKErrorID ReplaceAllocations(const DBOperArgVals& args);
  RKErrorID DeleteSpecializedOperation(const DBOperArgVals& args);
  RKErrorID GenerateAllocations(const DBOperArgVals& args);
  RKErrorID EditMasterPlan(const DBOperArgVals& args);
  RKErrorID GenerateSupplyOrders(const DBOperArgVals& args);
  RKErrorID GenerateBuckets(const DBOperArgVals& args);
  RKErrorID SetConstraints(const DBOperArgVals& args);
  RKErrorID AddDistributionProcess(const DBOperArgVals& args);
  // The exports (src/services/BRExports.cpp).
  RKErrorID WriteCustomerItems(const DBOperArgVals& args);
  RKErrorID WriteSupplierItems(const DBOperArgVals& args);
  RKErrorID WriteProcesses(const DBOperArgVals& args);

  // Whether every object argument given names a live object of a class the operation takes there;
  // the first that does not is named on the console.
  bool ObjectArgumentsHold(const DBOperArgVals& args) const;
  // The argument's value when it was given with the kind `kind`, else null.
  const void* ArgValue(const DBOperArgVals& args, const MTOperArgI* arg, int kind) const;
  DBLObj* ReadAnyObject(const DBOperArgVals& args, const MTOperArgI* arg) const;

  RKString returnString_;     // the result as text; empty until an operation sets it
  BRServiceType serviceType_;  // the operation this service runs; fixed at construction
};
