#pragma once
// The thread of a manual start or resume of an event.
#include <cstdint>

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

// How many start or resume threads have not ended yet (each ends after its run has ended). Changes
// are notified on the process's poll point.
VELMORA_API std::uint32_t BOManualStartsInProgress();
