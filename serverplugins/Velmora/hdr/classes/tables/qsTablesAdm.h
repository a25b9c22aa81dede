#pragma once
// Tables of the classes of this area (row kinds: qsTablesRoot.h). Their members, collections and
// indexes are declared with the area's own work; until then each class has its catalogue row only.

#define QS_DEF_BOAccessRight(Self, C, I, M, D)
#define QS_DEF_BOParameter(Self, C, I, M, D)
#define QS_DEF_BOParameterValueOverride(Self, C, I, M, D)
#define QS_DEF_BOParameterValueOverrideInt(Self, C, I, M, D)
#define QS_DEF_BOParameterValueOverrideLong(Self, C, I, M, D)
#define QS_DEF_BOUser(Self, C, I, M, D)
