// Rules of other areas (administration, master-data rules) that the class declarations register as
// callbacks of computed members and indexes, or to which interface operations hand over. This file
// is the one place that stands in for them until they are built: a getter leaves the value the
// caller initialised (0, empty, null), a setter stores nothing, a fill adds no object, an operation
// changes nothing and returns false, null or no date. Each rule's own source replaces its entry here.
#include "classes/qsInterfaces.h"
#include "frame/qsDatabaseTraps.h"
#include "qsTransactionHandOver.h"

#define QS_PENDING_GET(X, m) void X::GetValue##m(DBTransaction*, DBLObj*, MTMemberComputed*, void*) {}
#define QS_PENDING_SET(X, m) void X::SetValue##m(DBTransaction*, DBLObj*, MTMemberComputed*, void*) {}
#define QS_PENDING_PTR_GET(X, m) void X::GetValue##m(DBTransaction*, DBLObj*, MTMember*, void*) {}
#define QS_PENDING_PTR_SET(X, m) void X::SetValue##m(DBTransaction*, DBLObj*, MTMember*, void*) {}
#define QS_PENDING_FILL(X, index) void X::Compute##index(DBTransaction*, DBLObj*, MTIndexComputed*, DBVector*) {}

QS_PENDING_GET(BOEventTrigger, realTimeNextExecutionDate)
QS_PENDING_GET(BOEventTrigger, realTimeStart)
QS_PENDING_SET(BOEventTrigger, realTimeStart)



