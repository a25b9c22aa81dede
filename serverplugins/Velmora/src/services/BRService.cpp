// The service object: construction, the creators, the dispatch of OnStart, reading arguments and
// the result.
#include "services/BRService.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "classes/qsAllInterfaces.h"
#include "classes/qsObjects.h"
#include "tarvandcore/RKConsole.h"

// Both arguments go to the base class, and GetOperP and GetTransactionP give them back for the
// argument checks, the reads and the result. The type is kept here because it decides twice: which
// method OnStart runs, and which row of the declaration table supplies the classes that object
// arguments must have.
BRService::BRService(const MTOperI* oper, RKSmartPtr<DBTransactionI> trn, BRServiceType type)
    : DBServiceImplI(oper, trn), serviceType_(type)
{
}

BRService::~BRService() = default;

// The cast is unchecked, so the transaction given to the constructor must really be a
// DBTransaction.
DBTransaction* BRService::Trn() const
{
  return static_cast<DBTransaction*>(GetTransactionP());
}

// ---------------------------------------------------------------------------------------------
// Creators

namespace {
// The type is a template argument, so that each creator keeps the plain two-argument signature and
// needs no state of its own. When memory runs out, the nothrow form yields null and the creator
// returns an empty pointer instead of throwing.
template <BRService::BRServiceType Type>
RKSmartPtr<DBServiceImplI> MakeService(const MTOperI* oper, RKSmartPtr<DBTransactionI> trn)
{
  return RKSmartPtr<DBServiceImplI>(new (std::nothrow) BRService(oper, trn, Type));
}
}  // namespace

#define BR_SERVICE_CREATOR(Creator, Type)                                                          \
  RKSmartPtr<DBServiceImplI> BRService::Creator(const MTOperI* oper, RKSmartPtr<DBTransactionI> trn) \
  {                                                                                                \
    return MakeService<Type>(oper, trn);                                                           \
  }
BR_SERVICE_CREATOR(CreateSpecializeOperation, CREATE_SPECIALIZE_OPERATION)
BR_SERVICE_CREATOR(CreateSubContractMostep, SUB_CONTRACT_MOSTEP)
BR_SERVICE_CREATOR(CreateTransferQtyToDo, TRANSFER_QTY_TO_DO)
BR_SERVICE_CREATOR(CreateInitParameters, INIT_PARAMETERS)
BR_SERVICE_CREATOR(CreateReplaceAlloc, REPLACE_ALLOCATION)
BR_SERVICE_CREATOR(CreateDeleteAlloc, DELETE_SPECIALIZE_OPERATION)
BR_SERVICE_CREATOR(CreateGenerateAlloc, GENERATE_ALL_ALLOCATIONS)
BR_SERVICE_CREATOR(CreateEditableMasterPlan, EDITABLE_MASTER_PLAN)
BR_SERVICE_CREATOR(CreateGenerateAllSupplyOrders, GENERATE_ALL_SUPPLY_ORDERS)
BR_SERVICE_CREATOR(CreateGenerateAllBuckets, GENERATE_ALL_BUCKETS)
BR_SERVICE_CREATOR(CreateSetAllConstraint, SET_ALL_CONSTRAINT)
BR_SERVICE_CREATOR(CreateDistributionProcess, CREATE_DISTRIBUTION_PROCESS)
BR_SERVICE_CREATOR(ExportCustomerItems, EXPORT_CUSTOMER_ITEMS)
BR_SERVICE_CREATOR(ExportSupplierItems, EXPORT_SUPPLIER_ITEMS)
BR_SERVICE_CREATOR(ExportProcesses, EXPORT_PROCESSES)
#undef BR_SERVICE_CREATOR

// ---------------------------------------------------------------------------------------------
// Dispatch

RKErrorID BRService::OnStart(const DBOperArgVals& args)
{
  // This comes before the switch so that a wrong identifier stops the run before any operation has
  // changed something.
  if (!ObjectArgumentsHold(args)) return Failed();
  switch (serviceType_) {
    case CREATE_SPECIALIZE_OPERATION: return ChangeResourceAssign(args);
    case SUB_CONTRACT_MOSTEP: return SubcontractStep(args);
    case TRANSFER_QTY_TO_DO: return TransferSupplyOrder(args);
    case INIT_PARAMETERS: return RebuildSystemParameters(args);
    case REPLACE_ALLOCATION: return ReplaceAllocations(args);
    case DELETE_SPECIALIZE_OPERATION: return DeleteSpecializedOperation(args);
    case GENERATE_ALL_ALLOCATIONS: return GenerateAllocations(args);
    case EDITABLE_MASTER_PLAN: return EditMasterPlan(args);
    case GENERATE_ALL_SUPPLY_ORDERS: return GenerateSupplyOrders(args);
    case GENERATE_ALL_BUCKETS: return GenerateBuckets(args);
    case SET_ALL_CONSTRAINT: return SetConstraints(args);
    case CREATE_DISTRIBUTION_PROCESS: return AddDistributionProcess(args);
    case EXPORT_CUSTOMER_ITEMS: return WriteCustomerItems(args);
    case EXPORT_SUPPLIER_ITEMS: return WriteSupplierItems(args);
    case EXPORT_PROCESSES: return WriteProcesses(args);
  }
  // Reached when the type matches no case above; the run then reports failure instead of ending
  // without a result.
  return Failed();
}

// Creates the error and hands back its number, so that a method can end with "return Failed()".
RKErrorID BRService::Failed()
{
  return NewAPIError(FailedOperation, RKErrorI::E_NORMAL)->GetNumber();
}

// Replaces each control byte, and DEL, by \x and two hex digits, so that a name or path from
// outside cannot break a console line in two: a line feed between "a" and "b" is shown as a\x0Ab.
// Bytes from 0x80 up pass unchanged, which keeps UTF-8 letters whole.
std::string BRService::OnOneLine(const std::string& text)
{
  static const char* digits = "0123456789ABCDEF";
  std::string shown;
  for (const char c : text) {
    // Plain char may be signed: the byte 0xC3 would then be negative, count as a control character
    // and give an index outside the digits.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7f) {
      shown += c;
    } else {
      shown += "\\x";
      // The high four bits come first: 0x1B gives 1 and 11, shown as 1B.
      shown += digits[byte >> 4];
      shown += digits[byte & 15];
    }
  }
  return shown;
}

// ---------------------------------------------------------------------------------------------
// Result

RKErrorID BRService::BuildReturnString(DBTransactionI*, BOI* object)
{
  // The result stays an error unless there is an object. The text is set in both cases: without an
  // object it holds InvalidID, so no earlier text remains.
  RKErrorID result = NewAPIError(LS_ERR_API, RKErrorI::E_NORMAL)->GetNumber();
  std::uint32_t id = DBLObj::InvalidID;
  if (object) {
    id = object->GetObjectID();
    result = RKErrorID::SUCCESS;
  }
  DBValueGeneric text(db_MetaInfoP->DBLObjIDP);
  std::memcpy(text.GetValueP(), &id, sizeof id);
  returnString_ = text.AsString();
  return result;
}

// Turns the text left by the run back into a value of the operation's declared result type. The
// text must therefore come from AsString of a value of that same type, as BuildReturnString does
// for identifiers and GenerateBuckets for its bool. An operation without a declared result gives
// an empty value.
DBValueGeneric BRService::GetReturnValue()
{
  DBValueGeneric value;
  MTTypeI* type = GetOperP() ? GetOperP()->GetResultTypeI() : nullptr;
  if (!type) return value;
  value.SetType(type);
  value.FromString(returnString_);
  return value;
}

// ---------------------------------------------------------------------------------------------
// Arguments

const void* BRService::ArgValue(const DBOperArgVals& args, const MTOperArgI* arg, int kind) const
{
  if (!arg || !GetOperP()) return nullptr;
  // Values are given by the argument's position in the declaration (at most seven arguments).
  const std::vector<MTOperArgI*>& declared = GetOperP()->GetArgs();
  // The descriptor is matched by address, and its index is the position of the value: the duration
  // of "BR: Subcontract MO Step" is declared second, so it is read at position 1. A descriptor of
  // another operation is not found and reads as absent.
  const auto found = std::find(declared.begin(), declared.end(), arg);
  if (found == declared.end()) return nullptr;
  const DBValueGeneric* value = args.GetArgVal(static_cast<int>(found - declared.begin()));
  // The kind must match exactly, because the callers cast or copy the raw bytes without a further
  // check.
  if (!value || value->GetCount() == 0 || value->GetKind() != kind) return nullptr;
  return value->GetValueP();
}

// Looks at every declared input that has classes in the declaration table and stops at the first
// one that fails, with one console line. An argument left out passes here, even a required one.
bool BRService::ObjectArgumentsHold(const DBOperArgVals& args) const
{
  if (!GetOperP()) return true;
  const std::vector<MTOperArgI*>& declared = GetOperP()->GetArgs();
  for (std::size_t position = 0; position < declared.size(); ++position) {
    const std::vector<MTClassI*> classes = ObjectArgumentClasses(serviceType_, position);
    // No classes means that the argument is not an object: a text, number, date or duration, or
    // the result.
    if (classes.empty() || !declared[position]->IsIn()) continue;
    const void* value = ArgValue(args, declared[position], DBValue::ULONG);
    if (!value) continue;  // left out
    std::uint32_t id = DBLObj::InvalidID;
    std::memcpy(&id, value, sizeof id);
    // An InvalidID that was given explicitly is refused as naming no object, unlike an argument
    // that was left out.
    DBLObj* obj = id == DBLObj::InvalidID ? nullptr : DBLObj::GetPFromID(GetTransactionP(), id, false);
    std::string why;
    if (!obj) {
      why = "names no object";
    } else if (obj->IsDeleted(GetTransactionP(), true)) {
      // Being found by identifier is not enough: an object deleted in this transaction's view is
      // refused as well.
      why = "names a deleted object";
    } else if (std::none_of(classes.begin(), classes.end(), [obj](MTClassI* cls) { return qsIsOfClass(obj, cls); })) {
      why = "names a " + obj->GetClass()->GetName().AsUTF8() + ", not a ";
      // With two permitted classes the text reads "not a X or a Y".
      for (std::size_t i = 0; i < classes.size(); ++i)
        why += (i == 0 ? "" : " or a ") + classes[i]->GetName().AsUTF8();
    } else {
      continue;
    }
    GlbGetCout(1) << "\"" << GetOperP()->GetName() << "\": argument \"" << declared[position]->GetName() << "\" = #"
                  << id << " " << why << "; nothing was done." << RKEndl;
    return false;
  }
  return true;
}

// Null stands for an argument left out, one of another kind, and InvalidID alike. The class is not
// checked here; ObjectArgumentsHold has done that before any operation runs.
DBLObj* BRService::ReadAnyObject(const DBOperArgVals& args, const MTOperArgI* arg) const
{
  const void* value = ArgValue(args, arg, DBValue::ULONG);  // an object identifier
  if (!value) return nullptr;
  std::uint32_t id = DBLObj::InvalidID;
  std::memcpy(&id, value, sizeof id);
  return id == DBLObj::InvalidID ? nullptr : DBLObj::GetPFromID(GetTransactionP(), id, true);
}

// An argument left out and an empty text give the same result, so a caller cannot tell them apart.
RKString BRService::ReadString(const DBOperArgVals& args, const MTOperArgI* arg) const
{
  const void* value = ArgValue(args, arg, DBValue::STRINGI);
  return value ? *static_cast<const RKString*>(value) : RKString();
}

// Gives 0 when the argument is absent, so a caller for whom 0 is meaningful cannot tell the two
// apart.
std::int32_t BRService::ReadInt(const DBOperArgVals& args, const MTOperArgI* arg) const
{
  const void* value = ArgValue(args, arg, DBValue::INT);
  std::int32_t number = 0;
  if (value) std::memcpy(&number, value, sizeof number);
  return number;
}

// The kind is taken from the argument's declared type, since two kinds are accepted and ArgValue
// compares with exactly one. Any other declared type, or no value, gives 0.0.
RKDouble BRService::ReadDouble(const DBOperArgVals& args, const MTOperArgI* arg) const
{
  const MTTypeI* type = arg ? arg->GetTypeI() : nullptr;
  const void* value = type ? ArgValue(args, arg, type->GetDBValueKind()) : nullptr;
  // Both double kinds hold an RKDouble.
  if (!value || (type->GetDBValueKind() != DBValue::DOUBLE && type->GetDBValueKind() != DBValue::DBDOUBLE))
    return RKDouble(0.0);
  return *static_cast<const RKDouble*>(value);
}

// An absent date reads as RKDateTime::minimum, which a caller has to treat as "not given".
RKDateTime BRService::ReadDate(const DBOperArgVals& args, const MTOperArgI* arg) const
{
  const void* value = ArgValue(args, arg, DBValue::DBDATETIME);
  return value ? *static_cast<const RKDateTime*>(value) : RKDateTime::minimum;
}

// The caller chooses what absence looks like: AddDistributionProcess passes BO_INVALID_DURATION,
// so that a missing duration is refused while a duration of 0 is accepted.
std::int32_t BRService::ReadDuration(const DBOperArgVals& args, const MTOperArgI* arg, std::int32_t absent) const
{
  const void* value = ArgValue(args, arg, DBValue::DBDURATION);
  if (!value) return absent;
  std::int32_t seconds = 0;
  std::memcpy(&seconds, value, sizeof seconds);
  return seconds;
}
