#pragma once
// Tables of the classes of this area (row kinds: qsTablesRoot.h). Their members, collections and
// indexes are declared with the area's own work; until then each class has its catalogue row only.

#define QS_DEF_BOUDF(Self, C, I, M, D)
#define QS_DEF_BOUDFValue(Self, C, I, M, D)
