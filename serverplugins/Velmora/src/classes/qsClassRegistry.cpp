#include "classes/qsClassRegistry.h"

void qsInitClasses(MTMeta* /*meta*/, char /*phase*/)
{
}
