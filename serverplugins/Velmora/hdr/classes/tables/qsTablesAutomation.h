#pragma once
// Tables of the classes of this area (row kinds: qsTablesRoot.h). Their members, collections and
// indexes are declared with the area's own work; until then each class has its catalogue row only.

#define QS_DEF_BOEvent(Self, C, I, M, D)
#define QS_DEF_BOEventLastError(Self, C, I, M, D)
#define QS_DEF_BOEventLink(Self, C, I, M, D)
#define QS_DEF_BOEventParameter(Self, C, I, M, D)
#define QS_DEF_BOEventStep(Self, C, I, M, D)
#define QS_DEF_BOEventTrigger(Self, C, I, M, D)
#define QS_DEF_BOSelectedDay(Self, C, I, M, D)
#define QS_DEF_BOEventGroup(Self, C, I, M, D)
#define QS_DEF_BOServiceEvent(Self, C, I, M, D)
#define QS_DEF_BOShellEvent(Self, C, I, M, D)
