// The declaration of the fifteen service operations: one table, in the order of BRServiceType, that
// qsMTPlugin::InitOpers registers row by row. Names are byte-exact: "Code " and "Transport mode ID "
// end in a blank, and "suppy" is the operation's own spelling.
#include <iterator>
#include <new>
#include <vector>

#include "frame/qsMTPlugin.h"
#include "frame/qsMetaInfo.h"
#include "services/BRService.h"

namespace {

using TypeOf = MTTypeI* db_MetaInfo::*;
using M = BRService::Meta;

constexpr int kIn = MTOperArgI::IS_IN;                               // optional input
// Keeps the IS_IN bit, because ObjectArgumentsHold skips every argument that is not an input.
constexpr int kRequired = MTOperArgI::IS_IN | MTOperArgI::IS_MANDATORY;  // required input
constexpr int kResult = MTOperArgI::IS_OUT;                          // the result "ret"
// Both flag sets are blocking; they differ only in IS_PRIVATE, which every row carries except "BR:
// Generate all buckets".
constexpr int kPrivate = MTOperI::IS_BLOCKING | MTOperI::IS_PRIVATE;
constexpr int kPublic = MTOperI::IS_BLOCKING;  // a service event of the scheduler may run it

using ClassOf = MTClassI* qs_MetaInfo::*;

// One argument of an operation. Types and classes are pointers to members of the metadata objects,
// not the metadata itself, so the table can be constant and is resolved only when InitOpers or
// ObjectArgumentClasses reads it.
struct ArgRow {
  const char16_t* name;
  TypeOf type;
  int status;
  // Address of the Meta field that receives the declared argument. The Read methods are later
  // given that field to find the value, so a row pointing at another argument's field would make
  // them read the wrong position.
  MTOperArgI** descriptor;  // null for the result
  // Entries not given are null and are skipped. A row of type kObj without any class would be
  // passed over by the object check.
  ClassOf classes[2] = {};  // what an object argument names: a class or either of two (with subclasses)
};

// One operation with its arguments. The index of an argument row is also the position of its value
// in a call, so moving a row changes the order in which callers must give the values.
struct OperRow {
  BRService::BRServiceType type;
  const char16_t* name;
  // Makes the service object for a run. It has to be the creator of the same type as the row,
  // since that type selects the method in OnStart.
  BRService::Creator creator;
  int flags;
  MTOperI** operP;
  // The longest rows, the master plan and the distribution process, use seven entries including
  // the result, which leaves one nameless row as the end mark.
  ArgRow args[8];  // ends at the first row without name
};

// An object argument travels as a bare identifier that says nothing about its class; the row's
// classes supply that.
constexpr TypeOf kObj = &db_MetaInfo::DBLObjIDP;
constexpr TypeOf kStr = &db_MetaInfo::DBStringP;
// ReadDouble takes the kind from this declared type, so the argument's type and the way it is read
// stay in step.
constexpr TypeOf kDbl = &db_MetaInfo::RKDoubleP;
constexpr TypeOf kDate = &db_MetaInfo::RKDateTimeP;
// Read by ReadDuration as a 32-bit number of seconds.
constexpr TypeOf kDur = &db_MetaInfo::RKDurationP;
constexpr TypeOf kInt = &db_MetaInfo::intP;
constexpr TypeOf kBool = &db_MetaInfo::boolP;

// The order matters: ObjectArgumentClasses uses the service type as index, so a row out of place
// would check the arguments of one operation against the classes of another. A new operation needs
// its enumerator, its row at the same place, a creator, Meta fields and a case in OnStart.
const OperRow kOperations[BRService::OperationCount] = {
    {BRService::CREATE_SPECIALIZE_OPERATION, u"BR: Change Resource Assign To MO Step",
     &BRService::CreateSpecializeOperation, kPrivate, &M::CreateSpecializeOperation::operP,
     {{u"Manufacturing Operation Step ID", kObj, kRequired, &M::CreateSpecializeOperation::moStepP, {&qs_MetaInfo::BOOperationStepP}},
      {u"Resource ID (optional)", kObj, kIn, &M::CreateSpecializeOperation::resourceP, {&qs_MetaInfo::BOResourceP}},
      {u"Code (optional)", kStr, kIn, &M::CreateSpecializeOperation::codeP},
      {u"Duration (optional)", kDur, kIn, &M::CreateSpecializeOperation::durationP},
      {u"ret", kObj, kResult, nullptr}}},
    {BRService::SUB_CONTRACT_MOSTEP, u"BR: Subcontract MO Step", &BRService::CreateSubContractMostep, kPrivate,
     &M::SubContractMOstep::operP,
     {{u"Manufacturing Operation Step ID", kObj, kRequired, &M::SubContractMOstep::moStepP, {&qs_MetaInfo::BOOperationStepP}},
      {u"Duration", kDur, kRequired, &M::SubContractMOstep::durationP},
      {u"ret", kObj, kResult, nullptr}}},
    {BRService::TRANSFER_QTY_TO_DO, u"BR: Transfer Supply Order To Another Site", &BRService::CreateTransferQtyToDo,
     kPrivate, &M::TransferQtyToDO::operP,
     {{u"Supply Order ID", kObj, kRequired, &M::TransferQtyToDO::soP, {&qs_MetaInfo::BOSupplyOrderP}},
      {u"Quantity", kDbl, kRequired, &M::TransferQtyToDO::quantityP},
      {u"Warehouse Item Origin ID", kObj, kIn, &M::TransferQtyToDO::warehouseItemP, {&qs_MetaInfo::BOWarehouseItemP}},
      {u"Distribution process ID", kObj, kIn, &M::TransferQtyToDO::distributionProcessP, {&qs_MetaInfo::BODistributionProcessP}},
      {u"ret", kObj, kResult, nullptr}}},
    {BRService::INIT_PARAMETERS, u"BR: Add the system parameters to the database", &BRService::CreateInitParameters,
     kPrivate, &M::InitParameters::operP, {}},
    {BRService::REPLACE_ALLOCATION, u"BR: Replace allocations", &BRService::CreateReplaceAlloc, kPrivate,
     &M::ReplaceAllocation::operP,
     {{u"Supply Transaction ID", kObj, kRequired, &M::ReplaceAllocation::supTrnP, {&qs_MetaInfo::BOSupplyTransactionP}},
      {u"Demand Transaction ID", kObj, kRequired, &M::ReplaceAllocation::demTrnP, {&qs_MetaInfo::BODemandTransactionP}},
      {u"Quantity", kDbl, kRequired, &M::ReplaceAllocation::quantityP},
      {u"ret", kObj, kResult, nullptr}}},
    {BRService::DELETE_SPECIALIZE_OPERATION, u"BR: Delete the specialized operation of MO Step",
     &BRService::CreateDeleteAlloc, kPrivate, &M::DeleteSpecializeOperation::operP,
     {{u"Manufacturing Operation Step ID", kObj, kRequired, &M::DeleteSpecializeOperation::moStepP, {&qs_MetaInfo::BOOperationStepP}},
      {u"ret", kObj, kResult, nullptr}}},
    {BRService::GENERATE_ALL_ALLOCATIONS, u"BR: Generate all the allocation on a transaction",
     &BRService::CreateGenerateAlloc, kPrivate, &M::GenerateAllAllocations::operP,
     {{u"Transaction ID", kObj, kRequired, &M::GenerateAllAllocations::transactionP, {&qs_MetaInfo::BOTransactionP}}}},
    {BRService::EDITABLE_MASTER_PLAN, u"BR: Editable master plan", &BRService::CreateEditableMasterPlan, kPrivate,
     &M::EditableMasterPlan::operP,
     {{u"Warehouse Item ID", kObj, kRequired, &M::EditableMasterPlan::warehouseItemP, {&qs_MetaInfo::BOWarehouseItemP}},
      {u"Quantity", kDbl, kRequired, &M::EditableMasterPlan::quantityP},
      {u"From start date", kDate, kIn, &M::EditableMasterPlan::startDateFromP},
      {u"From end date", kDate, kIn, &M::EditableMasterPlan::endDateFromP},
      {u"To start date", kDate, kIn, &M::EditableMasterPlan::startDateToP},
      {u"To end date", kDate, kIn, &M::EditableMasterPlan::endDateToP},
      {u"ret", kDbl, kResult, nullptr}}},
    {BRService::GENERATE_ALL_SUPPLY_ORDERS, u"BR: Generate all suppy orders", &BRService::CreateGenerateAllSupplyOrders,
     kPrivate, &M::GenerateAllSupplyOrders::operP,
     {{u"Warehouse Item ID (optional)", kObj, kIn, &M::GenerateAllSupplyOrders::warehouseItemP, {&qs_MetaInfo::BOWarehouseItemP}}}},
    {BRService::GENERATE_ALL_BUCKETS, u"BR: Generate all buckets", &BRService::CreateGenerateAllBuckets, kPublic,
     &M::GenerateAllBuckets::operP,
     {{u"Start date", kDate, kRequired, &M::GenerateAllBuckets::startDateP},
      {u"End date", kDate, kRequired, &M::GenerateAllBuckets::endDateP},
      {u"Bucket type ID (optional)", kObj, kIn, &M::GenerateAllBuckets::bucketTypeP, {&qs_MetaInfo::BOBucketTypeP}},
      {u"ret", kBool, kResult, nullptr}}},
    {BRService::SET_ALL_CONSTRAINT, u"BR: Set all constraint", &BRService::CreateSetAllConstraint, kPrivate,
     &M::SetAllConstraint::operP,
     {{u"Site ID (optional)", kObj, kIn, &M::SetAllConstraint::siteP, {&qs_MetaInfo::BOSiteP}},
      {u"Constraint type", kInt, kIn, &M::SetAllConstraint::constraintTypeP}}},
    {BRService::CREATE_DISTRIBUTION_PROCESS, u"BR: Create distribution process", &BRService::CreateDistributionProcess,
     kPrivate, &M::CreateDistributionProcess::operP,
     {{u"Code ", kStr, kRequired, &M::CreateDistributionProcess::codeP},
      {u"Transport mode ID ", kObj, kIn, &M::CreateDistributionProcess::transportModeP, {&qs_MetaInfo::BOTransportModeP}},
      {u"From Warehouse ID", kObj, kRequired, &M::CreateDistributionProcess::fromWarehouseP, {&qs_MetaInfo::BOWarehouseP}},
      {u"To Warehouse ID", kObj, kRequired, &M::CreateDistributionProcess::toWarehouseP, {&qs_MetaInfo::BOWarehouseP}},
      {u"WI or planningWIG ID (optional)", kObj, kIn, &M::CreateDistributionProcess::ownerP, {&qs_MetaInfo::BOWarehouseItemP, &qs_MetaInfo::BOPlanningWarehouseItemGroupP}},
      {u"Duration", kDur, kRequired, &M::CreateDistributionProcess::durationP},
      {u"ret", kObj, kResult, nullptr}}},
    {BRService::EXPORT_CUSTOMER_ITEMS, u"QELT: Export Customer Items", &BRService::ExportCustomerItems, kPrivate,
     &M::ExportCustomerItems::operP,
     {{u"File Path", kStr, kRequired, &M::ExportCustomerItems::filePathP},
      {u"Separator", kStr, kRequired, &M::ExportCustomerItems::separatorP}}},
    {BRService::EXPORT_SUPPLIER_ITEMS, u"QELT: Export Supplier Items", &BRService::ExportSupplierItems, kPrivate,
     &M::ExportSupplierItems::operP,
     {{u"File Path", kStr, kRequired, &M::ExportSupplierItems::filePathP},
      {u"Separator", kStr, kRequired, &M::ExportSupplierItems::separatorP}}},
    {BRService::EXPORT_PROCESSES, u"QELT: Export Processes", &BRService::ExportProcesses, kPrivate,
     &M::ExportProcesses::operP,
     {{u"File Path", kStr, kRequired, &M::ExportProcesses::filePathP},
      {u"Separator", kStr, kRequired, &M::ExportProcesses::separatorP}}},
};

}  // namespace

// Gives the classes permitted for the argument at a position, or none if it is not an object. For
// CREATE_DISTRIBUTION_PROCESS, position 4 gives the warehouse item and the planning warehouse item
// group, while position 0, the code, gives none.
std::vector<MTClassI*> BRService::ObjectArgumentClasses(BRServiceType type, std::size_t position)
{
  std::vector<MTClassI*> classes;
  // The type is tested before it is used as an index. Positions beyond the eight entries give no
  // classes, and neither do the nameless rows within them.
  if (type < 0 || type >= OperationCount || position >= std::size(kOperations[type].args)) return classes;
  // The class pointers are read from qs_MetaInfo_ at each call, so that metadata must be filled
  // before the first service runs.
  for (ClassOf cls : kOperations[type].args[position].classes)
    if (cls) classes.push_back(qs_MetaInfo_.*cls);
  return classes;
}

// Registers each row of the table and fills the Meta fields with the resulting operations and
// arguments. This must happen before any service runs: until then the descriptors do not lead
// ArgValue to a value.
void qsMTPlugin::InitOpers()
{
  for (const OperRow& row : kOperations) {
    RKSmartPtr<MTCallbackI> creator(new (std::nothrow) MTCreateServiceImplCallback(row.creator));
    // The operation is stored before it is tested, so after a failure its Meta field holds null.
    MTOperI* oper = AddService(row.name, creator, row.flags);
    *row.operP = oper;
    // A failure is recorded for the plugin's load errors and the loop goes on, so one operation
    // that cannot be declared does not keep the later ones from being registered.
    if (!oper) {
      loadErrorV.push_back("the service operation " + RKString(row.name).AsUTF8() + " could not be declared");
      continue;
    }
    for (const ArgRow& arg : row.args) {
      // INIT_PARAMETERS has an empty list, so the loop ends at its first entry and the operation
      // takes no arguments.
      if (!arg.name) break;
      // Arguments are added in table order. ObjectArgumentsHold relies on this: it uses one
      // position both for the operation's own list and for the row in this table.
      MTOperArgI* declared = oper->AddMTOperArgI(RKString(arg.name), db_MetaInfoP->*arg.type, arg.status, nullptr);
      // The result has no descriptor, because no method reads it as an argument; GetReturnValue
      // gets its type from the operation.
      if (arg.descriptor) *arg.descriptor = declared;
    }
  }
}
