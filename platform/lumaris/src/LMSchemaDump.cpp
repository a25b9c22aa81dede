/*
 * Writes a meta model as plain text, one line per item: types, enumerators, classes with their
 * members, collections and indexes, relations, parameters, operations and traps. DumpSchema first
 * lets Order choose and number the types and classes, and the type and class writers share that
 * list; the other writers walk the meta model themselves. Lines refer to one another by name,
 * except that an argument line carries its operation's number. Only the parameter lines need a
 * database, since they are read from its committed objects.
 */
#include "lumaris/LMSchemaDump.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "lodestore/DBCore.h"
#include "lodestore/MTMeta.h"

namespace lumaris {
namespace {

std::string U8(const RKString& text)
{
  return text.AsUTF8();
}

// A text in double quotes, with '"' and '\' escaped.
std::string Quoted(const RKString& text)
{
  std::string quoted = "\"";
  // Going byte by byte is enough: in UTF-8 neither character can occur inside a longer sequence.
  // The text a"b comes out as "a\"b".
  for (char c : text.AsUTF8()) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// The core's types carry the names of their db_MetaInfo fields without the final P; one type
// object may sit in two fields (DBDurationP and RKDurationP): the first one names it.
struct CoreTypeName {
  // A pointer to member, not an address: the table can be constant, while the type object is read
  // from db_MetaInfoP at each lookup.
  MTTypeI* db_MetaInfo::* field;
  const char* name;
};
constexpr CoreTypeName kCoreTypeNames[] = {
    {&db_MetaInfo::intP, "int"},
    {&db_MetaInfo::uintP, "uint"},
    {&db_MetaInfo::longP, "long"},
    {&db_MetaInfo::ulongP, "ulong"},
    {&db_MetaInfo::boolP, "bool"},
    {&db_MetaInfo::doubleP, "double"},
    {&db_MetaInfo::DBStringP, "DBString"},
    {&db_MetaInfo::DBBlobP, "DBBlob"},
    {&db_MetaInfo::DBDateTimeP, "DBDateTime"},
    {&db_MetaInfo::DBDoubleP, "DBDouble"},
    {&db_MetaInfo::DBDurationP, "DBDuration"},
    {&db_MetaInfo::DBLObjIDP, "DBLObjID"},
    {&db_MetaInfo::DBLObjPP, "DBLObjP"},
    {&db_MetaInfo::dbClsTypeP, "dbClsType"},
    {&db_MetaInfo::moneyP, "money"},
    {&db_MetaInfo::RKDateTimeP, "RKDateTime"},
    {&db_MetaInfo::RKDoubleP, "RKDouble"},
    {&db_MetaInfo::RKDurationP, "RKDuration"},
};

// Compares by address, not by name. Null means "not a core type", which Order uses as its test;
// while db_MetaInfoP is not set, every type gets that answer.
const char* CoreTypeNameOf(const MTTypeI* type)
{
  if (!db_MetaInfoP || !type) return nullptr;
  for (const CoreTypeName& core : kCoreTypeNames)
    if (db_MetaInfoP->*core.field == type) return core.name;
  return nullptr;
}

// The table's name goes before the type's own, so a core type is printed under its field name
// wherever it is an ancestor or a member's type.
std::string TypeName(const MTTypeI* type)
{
  if (!type) return "-";
  if (const char* core = CoreTypeNameOf(type)) return core;
  return U8(type->GetTypeName());
}

std::string ClassName(const MTClassI* cls)
{
  return cls ? U8(cls->GetName()) : std::string("-");
}

// Types and classes in slot order, with their slot numbers.
struct Ordered {
  std::vector<std::pair<int, MTTypeI*>> types;
  // Slot 0 marks a many-to-many class that has no slot.
  std::vector<std::pair<int, MTClass*>> classes;
};

bool IsCoreClass(const MTClass* cls)
{
  return db_MetaInfoP &&
         (cls == db_MetaInfoP->DBLObj || cls == db_MetaInfoP->SYSDomain || cls == db_MetaInfoP->SYSUser);
}

// With a slot table the numbers are positions in it; without one they are counted over the meta
// model, leaving out the core's types and classes. Both ways number the types first and let the
// classes follow on.
Ordered Order(const MTMeta& meta, const LMSchemaSlots* slots)
{
  Ordered ordered;
  std::vector<const MTClass*> inSlots;
  if (slots) {
    // An empty entry is skipped but keeps its number: with three types of which the second is
    // empty, the slots printed are 1 and 3.
    for (int i = 0; i < slots->typeCount; ++i)
      if (slots->types[i]) ordered.types.emplace_back(i + 1, slots->types[i]);
    for (int i = 0; i < slots->classCount; ++i) {
      auto* cls = static_cast<MTClass*>(slots->classes[i]);
      if (!cls) continue;
      // Classes are numbered after the whole type table, empty entries included: with a typeCount
      // of 10, the class at index 0 has slot 11.
      ordered.classes.emplace_back(slots->typeCount + 1 + i, cls);
      // Remembered so that a many-to-many class which does have a slot is not listed a second time
      // with slot 0 below.
      inSlots.push_back(cls);
    }
  } else {
    // One counter runs through both loops: after three types the first class gets slot 4.
    int slot = 0;
    for (MTType* type : meta.GetTypes())
      if (!CoreTypeNameOf(type)) ordered.types.emplace_back(++slot, type);
    for (MTClass* cls : meta.GetClasses())
      if (!IsCoreClass(cls) && !dynamic_cast<MTClassNN*>(cls)) {
        ordered.classes.emplace_back(++slot, cls);
        inSlots.push_back(cls);
      }
  }
  // The many-to-many classes have no slot.
  for (MTClass* cls : meta.GetClasses())
    if (dynamic_cast<MTClassNN*>(cls) && std::find(inSlots.begin(), inSlots.end(), cls) == inSlots.end())
      ordered.classes.emplace_back(0, cls);
  return ordered;
}

void DumpTypes(const Ordered& ordered, std::ostream& out)
{
  for (const auto& [slot, type] : ordered.types)
    out << "type " << slot << ' ' << U8(type->GetTypeName()) << " number=" << type->GetTypeNo()
        << " ancestor=" << TypeName(type->GetAncestor()) << " length=" << type->GetTypeLength()
        << " status=" << type->GetFlags() << '\n';
  // A second pass, so that the enumerator lines follow all the type lines. A type without extra
  // data gives a null cast and is skipped.
  for (const auto& [slot, type] : ordered.types) {
    auto* range = dynamic_cast<MTTypeExtra_EnumRange*>(type->GetTypeExtra());
    if (!range) continue;
    // A copy: sorting it leaves the order held by the meta model as it was. Enumerators of equal
    // value keep their declared order.
    std::vector<MTTypeExtra_EnumRange::Value> values = range->GetValues();
    std::stable_sort(values.begin(), values.end(), [](const auto& a, const auto& b) { return a.value < b.value; });
    for (const auto& value : values)
      out << "enum " << U8(type->GetTypeName()) << ' ' << value.value << ' ' << U8(value.name) << '\n';
  }
}

// The first match decides, and a member that matches none of the three is reported as stored.
const char* MemberKind(const MTMember* member)
{
  if (dynamic_cast<const MTMemberComputed*>(member)) return "computed";
  if (dynamic_cast<const MTMemberLink*>(member)) return "link";
  if (dynamic_cast<const MTMemberLObjP*>(member)) return "pointer";
  return "stored";
}

void DumpClasses(const Ordered& ordered, std::ostream& out)
{
  for (const auto& [slot, cls] : ordered.classes)
    out << "class " << slot << ' ' << U8(cls->GetName()) << " parent=" << ClassName(cls->GetAncestor())
        << " number=" << cls->GetNo() << " id=" << cls->GetID() << " status=" << cls->GetFlags()
        << " length=" << cls->GetOwnRecordLength() << '\n';
  // The class lines are complete before this pass, so a member line can name a class whose own
  // members come later.
  for (const auto& [slot, cls] : ordered.classes) {
    const std::string name = U8(cls->GetName());
    for (const MTMember* member : cls->GetOwnMembers()) {
      // Links and pointers show their destination class in the type column, other members their
      // value type; the kind column tells a reader which one it is.
      const bool toClass = dynamic_cast<const MTMemberLink*>(member) || dynamic_cast<const MTMemberLObjP*>(member);
      out << "member " << name << ' ' << U8(member->GetName()) << " kind=" << MemberKind(member)
          << " type=" << (toClass ? ClassName(member->GetDestClassP()) : TypeName(member->GetTypeI()))
          << " offset=" << member->GetOffset() << " status=" << member->GetFlags() << '\n';
    }
    for (const MTCollection* collection : cls->GetOwnCollections()) {
      out << "collection " << name << ' ' << U8(collection->GetName()) << " keys=";
      // Empty before the first part and a comma from then on: parts a and b give "keys=a,b", no
      // parts give "keys=" alone.
      const char* separator = "";
      for (const MTCollectionMember* part : collection->GetAllParts()) {
        out << separator << (part->GetMemberP() ? U8(part->GetMemberP()->GetName()) : std::string("-"));
        separator = ",";
      }
      out << '\n';
    }
    for (const MTIndex* index : cls->GetOwnIndexes())
      out << "index " << name << ' ' << U8(index->GetName()) << " status=" << index->GetFlags() << '\n';
  }
}

// The two flags are independent: both set give "1..n", only IS_MAXN "0..n", only IS_MIN1 "1",
// neither "0..1".
const char* Cardinality(int flags)
{
  const bool many = (flags & MTRole::IS_MAXN) != 0;
  const bool required = (flags & MTRole::IS_MIN1) != 0;
  if (many) return required ? "1..n" : "0..n";
  return required ? "1" : "0..1";
}

// Each link is shown as Class.member, or as Class[index] when it has no member; several are joined
// by commas, as in "0..n A.b,C[d]".
void DumpRole(const MTRole* role, std::ostream& out)
{
  out << Cardinality(role->GetFlags()) << ' ';
  const char* separator = "";
  for (const auto& link : role->GetLinks()) {
    out << separator << ClassName(link->GetClassP());
    if (link->GetMemberP())
      out << '.' << U8(link->GetMemberP()->GetName());
    else
      out << '[' << (link->GetIndexP() ? U8(link->GetIndexP()->GetName()) : std::string("-")) << ']';
    separator = ",";
  }
}

void DumpRelations(const MTMeta& meta, std::ostream& out)
{
  // Relations are numbered from 1 by their place in the meta model, so adding one in the middle
  // shifts the numbers after it.
  int n = 0;
  for (const MTRelation* relation : meta.GetRelations()) {
    out << "relation " << ++n << ' ' << U8(relation->GetName()) << " A=";
    DumpRole(relation->GetRoleA(), out);
    out << " B=";
    DumpRole(relation->GetRoleB(), out);
    out << '\n';
  }
}

// An operation's type is its place in the order of declaration, from 0. It is private when its
// status or the flags it was declared with say so.
void DumpOperations(const MTMeta& meta, std::ostream& out)
{
  int type = 0;
  for (const MTOperI* oper : meta.GetOpers()) {
    const bool isPrivate = ((oper->GetStatus() | oper->GetInitFlags()) & MTOperI::IS_PRIVATE) != 0;
    // A declared result type wins. Otherwise the first out argument that has a type supplies it:
    // with arguments in a, out b, out c, the result is b's type.
    const MTTypeI* result = oper->GetResultTypeI();
    for (const MTOperArgI* arg : oper->GetArgs())
      if (!result && arg->IsOut()) result = arg->GetTypeI();
    out << "operation " << type << ' ' << Quoted(oper->GetName()) << " private=" << (isPrivate ? 1 : 0)
        << " result=" << (result ? U8(result->GetTypeName()) : std::string("none")) << '\n';
    // Positions count from 1 although operations count from 0: the second argument of the first
    // operation starts "arg 0 2".
    int position = 0;
    for (const MTOperArgI* arg : oper->GetArgs())
      out << "arg " << type << ' ' << ++position << ' ' << Quoted(arg->GetName())
          << " type=" << (arg->GetTypeI() ? U8(arg->GetTypeI()->GetTypeName()) : std::string("-"))
          << " flags=" << arg->GetStatus() << '\n';
    ++type;
  }
}

// The text of a stored member of `obj` as the root version holds it ("" when the class has no such
// member).
std::string MemberText(DBDatabase& db, DBLObj* obj, const MTClass* cls, const char16_t* name)
{
  MTMember* member = cls->FindMember(RKString(name), true);
  if (!member || !member->GetTypeI()) return "";
  // Get fills the slot and the text is then read from the value behind it, so the value must live
  // as long as the slot.
  DBValueGeneric value(member->GetTypeI());
  DBValue slot = value.AsDBValue();
  // A failed read looks the same to the caller as a missing member: both give an empty text.
  if (!obj->Get(db.trnRootP, member, slot)) return "";
  return U8(value.AsString());
}

// The name of an enumerator of a member's type, or its number when the type names none.
std::string EnumeratorName(const MTClass* cls, const char16_t* name, const std::string& number)
{
  const MTMember* member = cls->FindMember(RKString(name), true);
  auto* range = member && member->GetTypeI() ? dynamic_cast<MTTypeExtra_EnumRange*>(member->GetTypeI()->GetTypeExtra())
                                             : nullptr;
  // The number arrives as text, so each enumerator's value is compared in decimal form. An empty
  // text matches none and is returned unchanged.
  if (range)
    for (const auto& value : range->GetValues())
      if (std::to_string(value.value) == number) return U8(value.name);
  return number;
}

const char* TrapOn(MTTrap::On on)
{
  switch (on) {
    case MTTrap::ON_ADD: return "add";
    case MTTrap::ON_DELETE: return "delete";
    case MTTrap::ON_SET: return "set";
    case MTTrap::ON_INDEX: return "index";
    case MTTrap::ON_DATABASE: return "database";
    case MTTrap::ON_TRANSACTION: return "transaction";
  }
  // Reached only by a value outside the enumerators; with no default case above, a compiler can
  // warn when a new one is not handled.
  return "-";
}

const char* PhaseName(DBTrapPhase phase)
{
  switch (phase) {
    case PHASE_BEGIN: return "BEGIN";
    case PHASE_COMMIT: return "COMMIT";
    case PHASE_ROLLBACK: return "ROLLBACK";
    case PHASE_FIRE_TRIGGERS: return "FIRE_TRIGGERS";
    case PHASE_VALIDATE: return "VALIDATE";
    case PHASE_FIRE_NOTIFS: return "FIRE_NOTIFS";
    case PHASE_RESOLVE_ERRORS: return "RESOLVE_ERRORS";
    case PHASE_NOW: return "NOW";
    case PHASE_DELETE: return "DELETE";
  }
  return "-";
}

// When a trap runs: the phase it waits for (NOW when immediate); a trap on a transaction operation
// runs at that operation, one on a database operation at CREATE, LOAD or SAVE.
const char* TrapEvent(const MTTrap* trap)
{
  // The method is asked before the trap's own phase. A trap without a method gives null in both
  // casts and falls through to the last line.
  if (auto* database = dynamic_cast<const DBDatabase_MTMethod*>(trap->GetMethodP())) {
    switch (database->GetOp()) {
      case DBDatabase_MTMethod::CREATE: return "CREATE";
      case DBDatabase_MTMethod::LOAD: return "LOAD";
      case DBDatabase_MTMethod::SAVE: return "SAVE";
    }
  }
  if (auto* transaction = dynamic_cast<const DBTransaction_MTMethod*>(trap->GetMethodP()))
    return PhaseName(transaction->GetPhase());
  return trap->GetPhaseP() ? PhaseName(trap->GetPhaseP()->GetPhase()) : "NOW";
}

void DumpTraps(const MTMeta& meta, std::ostream& out)
{
  for (const MTTrap* trap : meta.GetTraps())
    out << "trap " << Quoted(trap->GetName()) << " on=" << TrapOn(trap->GetOn())
        << " class=" << ClassName(trap->GetClassP())
        << " member=" << (trap->GetMemberP() ? U8(trap->GetMemberP()->GetName()) : std::string("-"))
        << " index=" << (trap->GetIndexP() ? U8(trap->GetIndexP()->GetName()) : std::string("-"))
        << " event=" << TrapEvent(trap) << " hier=" << (trap->IsHier() ? 1 : 0) << '\n';
}

}  // namespace

void DumpParameters(const DBDatabase& constDb, std::ostream& out)
{
  auto& db = const_cast<DBDatabase&>(constDb);  // reads only
  const MTClass* cls = db.GetMetaP() ? db.GetMetaP()->FindClass(RKString(u"BOParameter")) : nullptr;
  // Without the class or a root version nothing is written, and the rest of the dump goes on.
  if (!cls || !db.trnRootP) return;
  struct Line {
    // Kept beside the text so that lines sort by value: as text, 10 would come before 9.
    unsigned long number;
    std::string text;
  };
  std::vector<Line> lines;
  db.ForEachCommittedObject([&](DBLObj* obj) {
    if (!obj->GetClass()->IsDescendentOf(cls)) return;
    const std::string number = MemberText(db, obj, cls, u"number");
    // MemberText returns UTF-8, so the values that need quotes are turned back into an RKString
    // for Quoted.
    std::string text = "parameter " + number + ' ' + MemberText(db, obj, cls, u"code") +
                       " type=" + EnumeratorName(cls, u"type", MemberText(db, obj, cls, u"type")) +
                       " default=" + Quoted(RKString::FromUTF8(MemberText(db, obj, cls, u"defaultValue"))) +
                       " min=" + Quoted(RKString::FromUTF8(MemberText(db, obj, cls, u"minValue"))) +
                       " max=" + Quoted(RKString::FromUTF8(MemberText(db, obj, cls, u"maxValue"))) +
                       " group=" + MemberText(db, obj, cls, u"group") +
                       " typebase=" + MemberText(db, obj, cls, u"typeBaseNumber") +
                       " help=" + MemberText(db, obj, cls, u"helpMsgBaseNumber");
    // A missing number parses as 0 and sorts to the front, while the line itself still shows the
    // empty text.
    lines.push_back({std::strtoul(number.c_str(), nullptr, 10), std::move(text)});
  });
  // Parameters with equal numbers stay in the order in which the database visited them.
  std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.number < b.number; });
  for (const Line& line : lines) out << line.text << '\n';
}

// Without slots the numbers are counted instead; without a parameter database the parameter lines
// are left out. The order of the calls is the order of the sections in the output.
void DumpSchema(const MTMeta& meta, const LMSchemaSlots* slots, std::ostream& out, const DBDatabase* parameters)
{
  // Holds plain pointers into the meta model, which must therefore stay unchanged until the type
  // and class lines are written.
  const Ordered ordered = Order(meta, slots);
  DumpTypes(ordered, out);
  DumpClasses(ordered, out);
  DumpRelations(meta, out);
  if (parameters) DumpParameters(*parameters, out);
  DumpOperations(meta, out);
  DumpTraps(meta, out);
}

}  // namespace lumaris
