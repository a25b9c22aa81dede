// Every line kind of the schema dump, on a small meta model built here.
#include "lumaris/LMSchemaDump.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "lodestore/DBCore.h"
#include "lodestore/MTMeta.h"

namespace {

// Builds a meta model in memory, dumps it through DumpSchema and compares the whole text at once,
// so a change in wording, numbering or line order shows up as a failure. Types come first, then
// classes with their members, collections and indexes, then the relation, operations and traps,
// because later pieces take pointers to earlier ones. The empty functions stand in as handlers:
// the expected text shows how a handler is registered, not what it does.
void NoDatabaseWork(DBDatabase_Traps_common1*) {}
void NoSetWork(DBLObj_Traps_set*) {}
void NoAddWork(DBLObj_Traps_add*) {}
void NoComputation(DBTransaction*, DBLObj*, MTMemberComputed*, void*) {}
void NoFill(DBTransaction*, DBLObj*, MTIndexComputed*, DBVector*) {}

TEST(LMSchemaDump, WritesEveryKindOfLine)
{
  MTMeta meta;
  auto* intType = static_cast<MTType*>(db_MetaInfoP->intP);
  auto* stringType = static_cast<MTType*>(db_MetaInfoP->DBStringP);
  // Passed status 0, this type is expected to dump as status=2, and Code with IS_COMPLEX as
  // status=3: the printed status is more than the flags given here.
  auto* kind = new MTType_int(&meta, 42, RKString(u"Kind"), intType, 4, 0);
  auto* code = new MTType_DBString(&meta, 9, RKString(u"Code"), stringType, 4, MTTypeI::IS_COMPLEX);
  auto* range = new MTTypeExtra_EnumRange(kind, 1, 2);
  range->AddValue(RKString(u"K_Two"), 2);  // listed by value
  range->AddValue(RKString(u"K_One"), 1);

  auto* thing = new MTClassForeign(&meta, 7, RKString(u"Thing"), MTClassI::IS_VIRTUAL, db_MetaInfoP->DBLObj,
                                   65556, 8, sizeof(DBLObj), nullptr);
  // Passing thing as the parent gives parent=Thing, while Thing itself hangs below the core's
  // DBLObj.
  auto* part = new MTClassForeign(&meta, 8, RKString(u"Part"), 0, thing, 65576, 12, sizeof(DBLObj), nullptr);
  auto* thingCode = new MTMember(thing, RKString(u"code"), 0, code, MTMemberI::IS_PRIMARY | MTMemberI::IS_REQUIRED);
  // The constructor attaches the member to thing, so the result can be dropped and the line still
  // appears in the dump; the same holds for the other bare new expressions below.
  new MTMemberComputed(thing, RKString(u"label"), code, NoComputation, nullptr, 0, MTMemberI::IS_COMPUTED);
  // No target class is given here, yet the dump expects type=Thing: the index and the relation
  // below are what connect this link to Thing.
  auto* owner = new MTMemberLink(part, RKString(u"thingP"), 0, MTMemberI::IS_LINK);
  auto* kindMember = new MTMember(part, RKString(u"kind"), 4, kind, 0);
  auto* primary = new MTCollection(thing, RKString(u"primary"), nullptr);
  new MTCollectionMember(primary, thingCode, true);
  auto* byThing = new MTCollection(part, RKString(u"By_Thing"), nullptr);
  // Keys are printed in the order they are added, so swapping these two lines would turn
  // keys=thingP,kind into keys=kind,thingP.
  new MTCollectionMember(byThing, owner, true);
  new MTCollectionMember(byThing, kindMember, true);
  auto* parts = new MTIndex(thing, RKString(u"partPV"), 0, byThing, owner, nullptr);
  new MTIndexComputed(thing, RKString(u"someKindPV"), 0, part, NoFill);

  auto* roleA = new MTRole(MTRole::IS_MIN0 | MTRole::IS_MAXN);
  new MTLink(roleA, thing, nullptr, parts);
  // A minimum and maximum of 1 print as the single "1", whereas roleA's pair prints as "0..n".
  auto* roleB = new MTRole(MTRole::IS_MIN1 | MTRole::IS_MAX1);
  new MTLink(roleB, part, owner, nullptr);
  new MTRelation(&meta, RKString(u"Thing_Part"), roleA, roleB);

  // The quotes in the name test escaping: each one must come out as \" inside the quoted word.
  MTOperI* oper = meta.AddNormalOperImpl(RKString(u"Do \"it\""), RKSmartPtr<MTCallbackI>(),
                                         RKSmartPtr<RKObjectI>(new ARGServiceImpl(MTOperI::IS_PRIVATE)));
  // The trailing blank in the name must survive, which the quotes around it in the dump make
  // visible.
  oper->AddMTOperArgI(RKString(u"Code "), db_MetaInfoP->DBStringP, MTOperArgI::IS_IN | MTOperArgI::IS_MANDATORY,
                      nullptr);
  // The out argument is listed as argument 2 and also supplies result=DBLObjID; Other has no
  // arguments and so prints result=none.
  oper->AddMTOperArgI(RKString(u"ret"), db_MetaInfoP->DBLObjIDP, MTOperArgI::IS_OUT, nullptr);
  meta.AddNormalOperImpl(RKString(u"Other"), RKSmartPtr<MTCallbackI>(), RKSmartPtr<RKObjectI>(new ARGServiceImpl(4)));

  // Traps are expected in the order they are added, not grouped by method, so these three follow
  // the core's own in this sequence. The phase method becomes event=VALIDATE.
  meta.GetLObjMethod(DBLObj_MTMethod::SET)
      ->AddTrap(RKString(u"Part::SetKind"), NoSetWork, meta.GetPhaseMethod(PHASE_VALIDATE), part, kindMember);
  // With no phase the event prints as NOW, and AddTrapHier gives hier=1 where AddTrap gives
  // hier=0.
  meta.GetLObjMethod(DBLObj_MTMethod::ADD)->AddTrapHier(RKString(u"Thing*"), NoAddWork, nullptr, thing);
  meta.GetDatabaseMethod(DBDatabase_MTMethod::LOAD)->AddTrap(RKString(u"a\\b"), NoDatabaseWork);

  MTTypeI* types[] = {code, kind};  // slot order differs from registration order
  MTClassI* classes[] = {thing, part};
  // Numbers follow the slots and run on from types to classes: Code is 1 and Kind 2, although Kind
  // was created first, then Thing is 3 and Part 4.
  const LMSchemaSlots slots{types, 2, classes, 2};
  std::ostringstream out;
  lumaris::DumpSchema(meta, &slots, out);
  EXPECT_EQ(out.str(),
            "type 1 Code number=9 ancestor=DBString length=4 status=3\n"
            "type 2 Kind number=42 ancestor=int length=4 status=2\n"
            "enum Kind 1 K_One\n"
            "enum Kind 2 K_Two\n"
            "class 3 Thing parent=DBLObj number=7 id=65556 status=1 length=8\n"
            "class 4 Part parent=Thing number=8 id=65576 status=0 length=12\n"
            "member Thing code kind=stored type=Code offset=0 status=66\n"
            "member Thing label kind=computed type=Code offset=0 status=4\n"
            "collection Thing primary keys=code\n"
            "index Thing partPV status=0\n"
            "index Thing someKindPV status=0\n"
            "member Part thingP kind=link type=Thing offset=0 status=16\n"
            "member Part kind kind=stored type=Kind offset=4 status=0\n"
            "collection Part By_Thing keys=thingP,kind\n"
            "relation 1 Thing_Part A=0..n Thing[partPV] B=1 Part.thingP\n"
            "operation 0 \"Do \\\"it\\\"\" private=1 result=DBLObjID\n"
            "arg 0 1 \"Code \" type=DBString flags=5\n"
            "arg 0 2 \"ret\" type=DBLObjID flags=2\n"
            "operation 1 \"Other\" private=0 result=none\n"
            // The core's own trap comes with every meta model, first.
            "trap \"SYSUser::HashPassword\" on=set class=SYSUser member=password index=- event=NOW hier=0\n"
            "trap \"SYSUser::AdministratorsOnly\" on=add class=SYSUser member=- index=- event=NOW hier=1\n"
            "trap \"SYSUser::AdministratorsOnly\" on=delete class=SYSUser member=- index=- event=NOW hier=1\n"
            "trap \"SYSUser::UserRecord\" on=set class=SYSUser member=- index=- event=NOW hier=1\n"
            "trap \"SYSUser::KeepAnAdministrator\" on=delete class=SYSUser member=- index=- event=VALIDATE hier=1\n"
            "trap \"SYSUser::KeepAnAdministrator\" on=set class=SYSUser member=isAdmin index=- event=VALIDATE hier=0\n"
            "trap \"SYSUser::OwnRecord\" on=set class=SYSUser member=password index=- event=NOW hier=0\n"
            "trap \"Part::SetKind\" on=set class=Part member=kind index=- event=VALIDATE hier=0\n"
            "trap \"Thing*\" on=add class=Thing member=- index=- event=NOW hier=1\n"
            "trap \"a\\\\b\" on=database class=- member=- index=- event=LOAD hier=0\n");
}

}  // namespace
