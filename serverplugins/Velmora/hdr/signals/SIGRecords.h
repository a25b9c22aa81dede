#pragma once
// Signal records (SIGInstance) and their live signals: finding the live signal of a record, and who
// may write the members that say whose a record is.
//
// userName, signalID and trnName of a record, and a trigger's link to its record, are the module's
// to write. A transaction that is not an administrator's may only write records that were its user's
// as last committed and stay so, whose signalID is the record's own object id and whose trnName is
// the name of its version, and delete only records that were its user's; other writes are refused at
// validate with the core's refused-write error (LS_ERR_READONLY) naming the member written and why.
// The server's own work (lodestore::ServerWork: the load, the scheduler's own transactions) is not
// checked; a transaction without session that is not the server's own has no user to act for.
#include <cstdint>

#include "VelmoraExport.h"
#include "classes/qsAllInterfaces.h"
#include "lodestore/Signals.h"

class BOEventTrigger;

// The live signal of `record` (the one whose identifier is the record's signalID) in the version of
// `trn`, or null. The caller holds the version's signal-list lock when it acts on what it finds.
VELMORA_API RKSmartPtr<DBSignal> SIGFindLiveSignal(DBTransaction* trn, SIGInstance* record);

// Hands `signal`, the live signal of `record`, to the user the record names as `trn` sees it: the
// database's user of that name or, when there is none, nobody (the user a restart gives it). That
// user, or null. The caller holds the version's signal-list lock.
VELMORA_API SYSUser* SIGHandOver(DBTransaction* trn, SIGInstance* record, DBSignalI* signal);

// Whether the session of `trn` may write a record of the user named `userName`: in the server's own
// work, for an administrator, or for the session's own user.
VELMORA_API bool SIGSessionActsFor(DBTransaction* trn, const RKString& userName);

// The scheduler's writes for a trigger whose schedule `trn` sets, or that `trn` deletes: the record's
// members as the scheduler has just left them (userName, nextRun, timeInterval, isSuspended), and a
// record deleted with its trigger, noted only when it was that trigger's as last committed in the
// version. They are the transaction's change of its planning data: the record's checks take a member
// still as noted, and such a deletion, for the scheduler's.
VELMORA_API void SIGNoteScheduleWrites(DBTransaction* trn, SIGInstance* record);
VELMORA_API void SIGNoteDeletedWithTrigger(DBTransaction* trn, BOEventTrigger* trigger, SIGInstance* record);

// A trigger's link moved off `record`, its record as last committed: a record that no trigger points at
// is deleted by its signal, so a session that may not delete the record itself does not leave it
// without trigger. Refused on the trigger's signalInstanceP with the core's refused-write error.
VELMORA_API void SIGRefuseRecordLeftBehind(DBTransaction* trn, BOEventTrigger* trigger, SIGInstance* record);
// Adds the core's refused-write error on `member` of `obj` to `trn`, `why` its parameter (once per
// object and member).
VELMORA_API void SIGRefuseWrite(DBTransaction* trn, DBLObj* obj, MTMemberI* member, const RKString& why);

// Deletions not yet committed to the main version. A record deleted in a transaction, or a trigger
// whose record it is, is noted under the record's signalID until the deletion reaches the main
// version or is undone (a rollback, a failed commit): a transaction nested in another hands its note
// to its parent when it commits. While a deletion is open the live signal is left as it is: the
// deletion may still be undone.
VELMORA_API void SIGNoteOpenDeletion(DBTransaction* trn, std::uint32_t signalID);
// Whether a deletion noted under `signalID` in the database of `trn` is still open.
VELMORA_API bool SIGDeletionOpen(DBTransaction* trn, std::uint32_t signalID);

// Deletes the record of `signal` in a child of the signal's version, committed at once: its commit
// deletes the live signal too. True when the record is gone (or there was none); false when it stays,
// its deletion refused because another open transaction holds it.
VELMORA_API bool SIGDeleteRecord(DBSignalI* signal);
