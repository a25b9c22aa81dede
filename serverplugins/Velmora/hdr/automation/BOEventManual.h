#pragma once
// The thread of a manual start or resume of an event.
#include "VelmoraExport.h"
#include "lodestore/DBCore.h"
#include "tarvandcore/RKCallback.h"

class BOEvent;

// The requester's session (one reference, which the thread releases), the event, whether the run
// resumes, and the requester's semaphore, posted once the thread has begun.
using BOStartOrResumeArgs = RKCallbackArgsT<DBSessionI*, BOEvent*, bool, void*>;

// The body of a start or resume thread: posts the requester's semaphore first, then runs the event on
// this thread in a read-only, uncommitted transaction of the session, which it ends afterwards.
VELMORA_API void StartOrResumeThread(BOStartOrResumeArgs* args);

// Marks the events' start, resume and stop members, and the triggers' start, as switches: a set of
// them starts or stops work (a trigger's: an evaluation of its signal) instead of storing a value.
// Called once the classes' members are declared.
VELMORA_API void BOMarkEventSwitches();
