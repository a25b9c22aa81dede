// The operations on steps, orders, allocations and master data. Each answers 1022 (the operation
// could not be carried out) until its rules are built in its own source.
#include "services/BRService.h"

RKErrorID BRService::ChangeResourceAssign(const DBOperArgVals&) { return Failed(); }
RKErrorID BRService::SubcontractStep(const DBOperArgVals&) { return Failed(); }
RKErrorID BRService::TransferSupplyOrder(const DBOperArgVals&) { return Failed(); }
RKErrorID BRService::RebuildSystemParameters(const DBOperArgVals&) { return Failed(); }
RKErrorID BRService::ReplaceAllocations(const DBOperArgVals&) { return Failed(); }
RKErrorID BRService::DeleteSpecializedOperation(const DBOperArgVals&) { return Failed(); }
RKErrorID BRService::GenerateAllocations(const DBOperArgVals&) { return Failed(); }
RKErrorID BRService::EditMasterPlan(const DBOperArgVals&) { return Failed(); }
RKErrorID BRService::GenerateSupplyOrders(const DBOperArgVals&) { return Failed(); }
RKErrorID BRService::GenerateBuckets(const DBOperArgVals&) { return Failed(); }
RKErrorID BRService::SetConstraints(const DBOperArgVals&) { return Failed(); }
RKErrorID BRService::AddDistributionProcess(const DBOperArgVals&) { return Failed(); }
