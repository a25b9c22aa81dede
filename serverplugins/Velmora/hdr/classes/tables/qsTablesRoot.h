#pragma once
// Tables of the root class BO and of the signal classes.
//
// Every class of the schema is described by one table macro QS_DEF_<class>(Self, C, I, M, D) whose
// rows are expanded into the class's descriptor record, its registration and its interface
// accessors. Row kinds, each listed in registration order:
//   C(Self, collection, PARENT|NOPARENT, "key", ...)   a collection; PARENT: its parent collection is
//                                                    the parent class's "primary"
//   I(Self, index, status, EXTENT)                      the class extent over its own "primary"
//   I(Self, index, status, INVERSE, Class, coll, link)  objects of Class (ordered by its collection
//                                                    coll) whose link member points at the owner
//   I(Self, index, status, RELEND, Class, coll, Dest)   a relation end without a link member, over
//                                                    coll of Class, holding objects of Dest (None:
//                                                    any class)
//   I(Self, index, status, COMPUTED, Element)           computed at each read by X::Compute<index>
//   M(Self, member, Member, kind, type, status)         a member; kind is VAL (stored value), LINK
//                                                    (stored link, type = target class), LOBJP
//                                                    (stored object pointer), CVAL / CVALRW (computed
//                                                    value without / with a setter), CPTR / CPTRRW
//                                                    (computed object pointer); X::GetValue<member>
//                                                    and X::SetValue<member> compute them
//   D(Self, member, type, value)                        the default of a member
// Member status bits: 1 READONLY, 2 REQUIRED, 4 COMPUTED, 8 NOUPDATE, 16 LINK, 32 LOBJP,
// 64 PRIMARY, 1024 TRANSIENT. Index status: 1 UNIQUE.

#define QS_DEF_BO(Self, C, I, M, D) \
  C(Self, By_ID, NOPARENT, "id") \
  I(Self, SIGResultPV, 1, INVERSE, SIGResult, primary, boP) \
  M(Self, uniqueCode, UniqueCode, CVAL, BODescription, 4)

// The archive of the core's signals: one record per signal, its arguments and the objects on
// which it was raised. signalID is the record's own object id.
#define QS_DEF_SIGInstance(Self, C, I, M, D) \
  C(Self, primary, NOPARENT, "signalID", "userName", "trnName") \
  I(Self, primaryPV, 1, EXTENT) \
  I(Self, SIGInstanceParamPV, 1, INVERSE, SIGInstanceParam, primary, sigInstanceP) \
  I(Self, SIGResultPV, 1, INVERSE, SIGResult, primary, sigInstanceP) \
  M(Self, isSuspended, IsSuspended, VAL, CoreBool, 0) \
  M(Self, nextRun, NextRun, VAL, BODateTime, 0) \
  M(Self, sendEventOnRaise, SendEventOnRaise, VAL, CoreBool, 0) \
  M(Self, signalID, SignalID, VAL, BOUInt, 64) \
  M(Self, signalname, Signalname, VAL, BOString, 0) \
  M(Self, timeInterval, TimeInterval, VAL, BODuration, 0) \
  M(Self, trnName, TrnName, VAL, BOString, 64) \
  M(Self, userName, UserName, VAL, BOString, 64)

#define QS_DEF_SIGResult(Self, C, I, M, D) \
  C(Self, primary, NOPARENT, "sigInstanceP", "boP") \
  M(Self, boP, BoP, LINK, BO, 80) \
  M(Self, raisedOn, RaisedOn, VAL, BODateTime, 2) \
  M(Self, sigInstanceP, SigInstanceP, LINK, SIGInstance, 82)

// An argument is kept as an object (valueAsObjP) or as text (valueAsStr).
#define QS_DEF_SIGInstanceParam(Self, C, I, M, D) \
  C(Self, primary, NOPARENT, "sigInstanceP", "paramSeq") \
  M(Self, mtTypeNo, MtTypeNo, VAL, CoreInt, 0) \
  M(Self, paramSeq, ParamSeq, VAL, CoreInt, 64) \
  M(Self, sigInstanceP, SigInstanceP, LINK, SIGInstance, 82) \
  M(Self, valueAsObjP, ValueAsObjP, LOBJP, BO, 48) \
  M(Self, valueAsStr, ValueAsStr, VAL, BOString, 0) \
  M(Self, vectorParamSeq, VectorParamSeq, VAL, CoreInt, 0)
