#pragma once
// Tables of the classes of this area (row kinds: qsTablesRoot.h). Their members, collections and
// indexes are declared with the area's own work; until then each class has its catalogue row only.

#define QS_DEF_BOAccessRight(X, C, I, M, D)
#define QS_DEF_BOParameter(X, C, I, M, D)
#define QS_DEF_BOParameterValueOverride(X, C, I, M, D)
#define QS_DEF_BOParameterValueOverrideInt(X, C, I, M, D)
#define QS_DEF_BOParameterValueOverrideLong(X, C, I, M, D)
#define QS_DEF_BOUser(X, C, I, M, D)
