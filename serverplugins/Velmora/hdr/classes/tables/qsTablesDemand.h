#pragma once
// Tables of the classes of this area (row kinds: qsTablesRoot.h). Their members, collections and
// indexes are declared with the area's own work; until then each class has its catalogue row only.

#define QS_DEF_BOCustomerOrder(X, C, I, M, D)
#define QS_DEF_BOForecastConsumption(X, C, I, M, D)
#define QS_DEF_BODemandOrder(X, C, I, M, D)
#define QS_DEF_BOHistoricalDemandTransaction(X, C, I, M, D)
#define QS_DEF_BOCustomerOrderLine(X, C, I, M, D)
#define QS_DEF_BODemandTransaction(X, C, I, M, D)
#define QS_DEF_BOForecast(X, C, I, M, D)
#define QS_DEF_BOWarehouseDemandOrder(X, C, I, M, D)
#define QS_DEF_BODemandOrderTransaction(X, C, I, M, D)
#define QS_DEF_BOSOStepDemandTransaction(X, C, I, M, D)
