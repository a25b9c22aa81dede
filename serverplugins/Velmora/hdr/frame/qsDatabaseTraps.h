#pragma once
// The module's traps on the database core: database creation and load bring every version of a
// database of this schema up to date (system parameters, planner start date, built-in
// administrator); the fire-triggers phase of every transaction resolves the site collisions that
// the rules collected and checks the items of the sourcing processes whose items changed. qsMTPlugin::InitTraps registers them; Unload removes them.
#include "VelmoraExport.h"
#include "lodestore/DBCore.h"
#include "tarvandcore/RKString.h"

class BOSite;

// The user name of the built-in administrator.
extern VELMORA_API const RKString nameAdmin;

// Trap of the database operations create and load ("CreateDatabaseTrigger", "LoadDatabaseTrigger";
// the trap's extraInfoP is the schema's meta model). After the rest of the chain has run, for each
// version of a database of that meta model: builds or refreshes the system parameters and removes
// the obsolete ones in one child transaction, sets the planner start date on a creation, and
// ensures the administrator. A database of another meta model is left untouched. When the
// parameters or the administrator cannot be committed, the failure is written to the console and
// added to the database's chain failures (the database is then refused) and that version gets
// nothing more.
VELMORA_API void CreateOrLoadDatabaseTrigger(DBDatabase_Traps_common1* msg);

// Ensures, in a child of the version `versionTrn`, that the user nameAdmin exists (created as a
// BOUser with the server's initial administrator password, stored hashed, and default access
// AC_Write) and is an administrator; an existing user keeps everything else. False when the child
// cannot be begun or its commit fails.
VELMORA_API bool CreateUserAdmin(DBTransaction* versionTrn);

// Trap of the transaction operation fireTriggers ("DatabaseFireTrigger"): after the rest of the
// chain, resolves the collisions of every site in the transaction's set BOSiteI::CheckCollisions
// (in set order) and empties the set (nothing without the set); then checks the warehouse items of
// the sourcing processes whose items changed in the pass (BOSourcingProcess::CheckChangedItems).
VELMORA_API void DatabaseFireTrigger(DBTransaction_Traps_fireTriggers* msg);

// The work of DatabaseFireTrigger with the site rule `resolve`: calls it once for each site of the
// set, sites that the calls add included, then empties the set. Stops as soon as a call ends the
// transaction (a rollback releases the set).
VELMORA_API void ResolveCollidingSites(DBTransaction* trn, void (*resolve)(DBTransaction*, BOSite*));

// The site rule that DatabaseFireTrigger calls for each site of the set: the renumbering pass of
// the site's order codes (BOSite::ResolveCollisions), for a site not deleted in the transaction.
VELMORA_API void qsResolveSiteCollisions(DBTransaction* trn, BOSite* site);
