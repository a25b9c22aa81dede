#pragma once
// Tables of the classes of this area (row kinds: qsTablesRoot.h). Their members, collections and
// indexes are declared with the area's own work; until then each class has its catalogue row only.

#define QS_DEF_BOEvent(X, C, I, M, D)
#define QS_DEF_BOEventLastError(X, C, I, M, D)
#define QS_DEF_BOEventLink(X, C, I, M, D)
#define QS_DEF_BOEventParameter(X, C, I, M, D)
#define QS_DEF_BOEventStep(X, C, I, M, D)
#define QS_DEF_BOEventTrigger(X, C, I, M, D)
#define QS_DEF_BOSelectedDay(X, C, I, M, D)
#define QS_DEF_BOEventGroup(X, C, I, M, D)
#define QS_DEF_BOServiceEvent(X, C, I, M, D)
#define QS_DEF_BOShellEvent(X, C, I, M, D)
