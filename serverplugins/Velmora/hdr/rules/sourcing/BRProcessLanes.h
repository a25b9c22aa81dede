#pragma once
// What the distribution and purchasing rules share: the steps of a process found by type.
#include "classes/qsInterfaces.h"

namespace brlanes {

// The first step of the process, in processStepPV order, of that type; null when there is none.
BOProcessStep* FindProcessStepWithType(DBTransaction* trn, BOSourcingProcess* process, BOProcessStepType type);

// A predecessor of the step, searched depth first through the predecessors of predecessors, that
// is of that type; null when there is none. Each step is searched once, so that the search ends on
// a network whose links loop and costs no more than the steps it reaches.
BOProcessStep* FindPredProcessStepType(DBTransaction* trn, BOProcessStep* step, BOProcessStepType type);

}  // namespace brlanes
