#pragma once
// Users, sessions and access rights of the database core.
//
// Passwords: the member `password` of SYSUser only ever holds a salted hash. The core's user support
// (InstallUserSupport) puts an immediate set trap on that member which replaces the clear text by
// its hash before the value is stored, so neither the objects, the undo log, the phase messages nor
// the database file see it. An empty password stays empty and opens no session.
// Hash form: "pbkdf2-sha256$<iterations>$<salt, 32 hex digits>$<hash, 64 hex digits>" (PBKDF2-HMAC
// with SHA-256 over the UTF-8 text, random 16-byte salt); verification compares in constant time.
//
// Sessions (OpenSession): a user opens a session with its password, or - for an existing user - with
// the scheduler's session password of the server's configuration (empty = disabled). A session is
// counted: it lives while it is connected (in its user's sessionPV, newest last) or while references
// are held; Disconnect removes it from the user. Sessions still connected when their user object is
// destroyed (database close) are disconnected then.
//
// Rights (GetOperAccess): OA_EXEC for administrators and for users that the server's configuration
// does not deny (LSServerConfig::deniedUsers); OA_NONE without a user.
//
// Who may change users (traps of the user support): what a user may do is read from its record, so
// the record is rights data. Adding or deleting a user, or setting any member of a user - its name,
// `isAdmin`, `clsGroup`, `lastLogin`, a member a module adds, one a later version adds - takes a
// transaction of an administrator's session (its user an administrator as committed) or the server's
// own work (ServerWork: the create and load chains); a user may set on its own record only the
// members let to it: its password, and those a module lets (LetUsersSetTheirOwn). A transient member
// (`currentLogin`) is the server's account of the user's sessions: only the server's own work writes
// it. A module keeps its own rights data (access rights) for administrators the same way
// (KeepForAdministrators). Anything else is refused where it is written with the core's refused-write
// error (LS_ERR_READONLY) naming the object and member, and nothing changes. At commit (validate
// phase), a transaction that would leave no administrator where there was one fails with the same
// error: the last administrator can be neither deleted nor lose `isAdmin`.
#include <cstdint>
#include <mutex>
#include <vector>

#include "lodestore/DBCore.h"
#include "lodestore/LSExport.h"
#include "lodestore/MTMeta.h"
#include "tarvandcore/RKString.h"

namespace lodestore {
LS_API DBSessionI* OpenSession(DBDatabase* db, const RKString& user, const RKString& password);
LS_API DBSessionI* OpenConsoleSession(DBDatabase* db, const RKString& user);
LS_API void DisconnectUserSessions(SYSUser* user);
}  // namespace lodestore

// A session of one user on one database.
class LS_API DBSession : public DBSessionI {
 public:
  DBSession(const DBSession&) = delete;
  DBSession& operator=(const DBSession&) = delete;

  std::uint32_t AddRef() override;
  // Deletes the session when the last reference goes and it is no longer connected.
  std::uint32_t Release() override;
  int GetIUID() const override { return DBSessionI::IUID; }
  bool IsKindOf(int iuid) const override { return iuid == DBSessionI::IUID || iuid == RKObjectI::IUID; }
  RKSmartPtr<RKObjectI> QueryInterface(int iuid) override;

  // The user, or null once disconnected.
  SYSUser* GetUserP() const override;
  // Removes the session from its user's sessions (once); deletes it when no reference is held.
  void Disconnect() override;
  DBDatabase* GetDatabaseP() const { return itsDbP; }
  bool IsConnected() const;

 private:
  friend DBSessionI* lodestore::OpenSession(DBDatabase*, const RKString&, const RKString&);
  friend DBSessionI* lodestore::OpenConsoleSession(DBDatabase*, const RKString&);
  friend void lodestore::DisconnectUserSessions(SYSUser*);
  DBSession(DBDatabase* db, SYSUser* user) : itsDbP(db), itsUserP(user) {}
  // A new session of `user`, the newest of its sessions; the caller holds one reference.
  static DBSession* Connect(DBDatabase* db, SYSUser* user);
  ~DBSession() override = default;
  // Marks the session disconnected; true when it must be deleted now.
  bool MarkDisconnected();

  DBDatabase* itsDbP;            // borrowed
  mutable std::mutex itsMutex;   // guards itsUserP, itsCount
  SYSUser* itsUserP;             // borrowed; null once disconnected
  std::uint32_t itsCount = 0;    // references held by callers
};

namespace lodestore {

// PBKDF2 iterations of new hashes (verification uses the count stored in the hash).
inline constexpr int kPasswordIterations = 100000;

// The salted hash of `clear` (see above). Never logs or keeps the clear text.
LS_API RKString HashPassword(const RKString& clear);
// True when `clear` matches the hash `stored` (constant-time comparison); false for an empty
// password, an empty or malformed hash.
LS_API bool VerifyPassword(const RKString& stored, const RKString& clear);
// True when `text` has the form of a hash made by HashPassword.
LS_API bool IsPasswordHash(const RKString& text);

// Installs the core's user support on `meta` (once per meta model): the set trap that hashes the
// member `password` of SYSUser and its subclasses, and the traps that keep users for administrators
// (see above). The meta model's constructor calls it, so these traps are the first ones registered
// (the last of their chains, just before the value is stored).
LS_API void InstallUserSupport(MTMeta* meta);

// Lets each user set `member` on its own record (every other member of a user is an
// administrator's). The member must be a stored member that a subclass of SYSUser adds, neither
// transient nor read-only (of the core's own members, only the password is a user's). Returns the
// trap that marks it (the caller keeps it, and deletes it to take the leave back), or null when the
// member cannot be let.
LS_API MTTrap* LetUsersSetTheirOwn(MTMember* member);

// Keeps the objects of `cls` and its subclasses for administrators, as users are: adding, deleting
// or setting any member of one takes an administrator's session or the server's own work, and is
// otherwise refused as a user's record is. Returns the traps made (the caller keeps them, and
// deletes them to lift the rule); none when `cls` is null.
LS_API std::vector<MTTrap*> KeepForAdministrators(MTClass* cls);

// Opens a session on `db` as the user named `user` with `password` (its own, or for an existing
// user the scheduler's session password). Null when the user does not exist or the password does
// not match. The caller holds one reference (Release it) and disconnects the session when done.
LS_API DBSessionI* OpenSession(DBDatabase* db, const RKString& user, const RKString& password);

// A session of the server's own console, which acts for the user its configuration names
// (LSServerConfig::consoleUser): opened without a password, since the console is the server
// process itself, run by whoever started it; never reachable by a client. Null when there is no
// such user. The caller holds one reference, as with OpenSession.
LS_API DBSessionI* OpenConsoleSession(DBDatabase* db, const RKString& user);

// While it lives, the writes of the calling thread are the server's own work (the create and load
// chains, a tool run by the server's user): the rights of users are not asked. Scopes nest.
class LS_API ServerWork {
 public:
  ServerWork();
  ~ServerWork();
  ServerWork(const ServerWork&) = delete;
  ServerWork& operator=(const ServerWork&) = delete;
  // Whether a scope lives on the calling thread.
  static bool IsUnderWay();
};

// A core user object seen through the interface SYSUserI (what MTOperI::GetAccess takes), for as
// long as the view lives.
class LS_API SYSUserView final : public SYSUserI {
 public:
  explicit SYSUserView(SYSUser* user) : itsUser(user) {}
  std::uint32_t AddRef() override { return 1; }
  std::uint32_t Release() override { return 1; }
  int GetIUID() const override { return itsUser->GetIUID(); }
  bool IsKindOf(int iuid) const override { return itsUser->IsKindOf(iuid); }
  RKSmartPtr<RKObjectI> QueryInterface(int iuid) override { return itsUser->QueryInterface(iuid); }
  int GetClsID() const override { return itsUser->GetClsID(); }
  MTClassI* GetClass() const override { return itsUser->GetClass(); }
  std::uint32_t GetObjectID() const override { return itsUser->GetObjectID(); }
  bool Delete(DBTransactionI* trn) override { return itsUser->Delete(trn); }
  bool IsAdded(DBTransactionI* trn, bool flag) const override { return itsUser->IsAdded(trn, flag); }
  bool IsUpdated(DBTransactionI* trn, bool flag) const override { return itsUser->IsUpdated(trn, flag); }
  bool IsDeleted(DBTransactionI* trn, bool flag) const override { return itsUser->IsDeleted(trn, flag); }
  bool HasChanged(DBTransactionI* trn, MTMemberI* m, bool flag) const override {
    return itsUser->HasChanged(trn, m, flag);
  }
  RKString GetPrimaryAsString(DBTransactionI* trn) const override { return itsUser->GetPrimaryAsString(trn); }
  bool Get(DBTransactionI* trn, MTMemberI* m, DBValue& v) const override { return itsUser->Get(trn, m, v); }
  bool Set(DBTransactionI* trn, MTMemberI* m, const DBValue& v) override { return itsUser->Set(trn, m, v); }
  DBLObj* ToDBLObjP() override { return itsUser; }
  DBLObj* GetPObjP(DBTransactionI* trn, MTMemberI* m) const override { return itsUser->GetPObjP(trn, m); }
  bool Matches(DBTransactionI* trn, MTMemberI* m, const DBValue& v) const override {
    return itsUser->Matches(trn, m, v);
  }

 private:
  SYSUser* itsUser;
};

// The right of `user` to start an operation: OA_EXEC for administrators and for users not denied by
// the server's configuration; OA_NONE without a user.
LS_API MTOperAccess GetOperAccess(SYSUserI* user);
LS_API MTOperAccess GetOperAccess(SYSUser* user);

// Disconnects the sessions still connected to `user` (call from the user object's destruction).
LS_API void DisconnectUserSessions(SYSUser* user);

}  // namespace lodestore
