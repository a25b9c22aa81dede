// Users of the database core: password hashes, sessions and access rights.
#include "lodestore/Users.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <string>
#include <type_traits>
#include <vector>

#include "lodestore/Config.h"
#include "tarvandcore/RKDateTime.h"

namespace {

constexpr std::string_view kHashPrefix = "pbkdf2-sha256$";
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;
constexpr int kMaxIterations = 10000000;  // bound for counts read from a stored hash

std::string ToHex(const unsigned char* p, std::size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  s.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    s.push_back(digits[p[i] >> 4]);
    s.push_back(digits[p[i] & 15]);
  }
  return s;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool FromHex(std::string_view hex, unsigned char* out, std::size_t n) {
  if (hex.size() != n * 2) return false;
  for (std::size_t i = 0; i < n; ++i) {
    const int hi = HexDigit(hex[2 * i]);
    const int lo = HexDigit(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[i] = static_cast<unsigned char>(hi * 16 + lo);
  }
  return true;
}

bool Derive(const std::string& clearUtf8, const unsigned char* salt, int iterations, unsigned char* out) {
  return PKCS5_PBKDF2_HMAC(clearUtf8.data(), static_cast<int>(clearUtf8.size()), salt, static_cast<int>(kSaltBytes),
                           iterations, EVP_sha256(), static_cast<int>(kHashBytes), out) == 1;
}

// A parsed hash: iterations, salt and derived key.
struct ParsedHash {
  int iterations = 0;
  unsigned char salt[kSaltBytes] = {};
  unsigned char hash[kHashBytes] = {};
};

bool ParseHash(const RKString& stored, ParsedHash& out) {
  const std::string text = stored.AsUTF8();
  std::string_view v(text);
  if (v.substr(0, kHashPrefix.size()) != kHashPrefix) return false;
  v.remove_prefix(kHashPrefix.size());
  const std::size_t d1 = v.find('$');
  if (d1 == std::string_view::npos || d1 == 0 || d1 > 8) return false;
  long long iterations = 0;
  for (char c : v.substr(0, d1)) {
    if (c < '0' || c > '9') return false;
    iterations = iterations * 10 + (c - '0');
  }
  if (iterations < 1 || iterations > kMaxIterations) return false;
  v.remove_prefix(d1 + 1);
  const std::size_t d2 = v.find('$');
  if (d2 == std::string_view::npos) return false;
  if (!FromHex(v.substr(0, d2), out.salt, kSaltBytes)) return false;
  if (!FromHex(v.substr(d2 + 1), out.hash, kHashBytes)) return false;
  out.iterations = static_cast<int>(iterations);
  return true;
}

// Constant-time equality of two texts (their SHA-256 digests are compared).
bool SecretEquals(const RKString& a, const RKString& b) {
  unsigned char da[EVP_MAX_MD_SIZE];
  unsigned char db[EVP_MAX_MD_SIZE];
  unsigned int na = 0;
  unsigned int nb = 0;
  const std::string ua = a.AsUTF8();
  const std::string ub = b.AsUTF8();
  if (EVP_Digest(ua.data(), ua.size(), da, &na, EVP_sha256(), nullptr) != 1) return false;
  if (EVP_Digest(ub.data(), ub.size(), db, &nb, EVP_sha256(), nullptr) != 1) return false;
  const bool same = na == nb && CRYPTO_memcmp(da, db, na) == 0;
  OPENSSL_cleanse(da, sizeof da);
  OPENSSL_cleanse(db, sizeof db);
  return same;
}

// Marks the trap of the user support (its extraInfoP), so that it is installed once per meta model.
int g_userSupportMarker = 0;

// A stored member of the user's class, read as the root sees it.
const void* ReadUserMember(SYSUser* user, const char16_t* name);

bool IsAdmin(DBTransaction* trn, const DBLObj* user) {
  MTMember* m = user->GetClassP()->FindMember(u"isAdmin", true);
  const void* flag = m ? user->GetFast(trn, m) : nullptr;
  return flag && *static_cast<const unsigned char*>(flag) != 0;
}

// The user of the transaction's session, or null.
SYSUser* SessionUser(const DBTransaction* trn) {
  DBSessionI* session = trn->GetSessionP();
  return session ? session->GetUserP() : nullptr;
}

// Whether the transaction may administer users and the rights data: the server's own work, or an
// administrator's session (as committed: a transaction cannot raise its own rights).
bool MayAdministerUsers(const DBTransaction* trn) {
  if (lodestore::ServerWork::IsUnderWay()) return true;
  SYSUser* user = SessionUser(trn);
  const void* admin = user ? ReadUserMember(user, u"isAdmin") : nullptr;
  return admin && *static_cast<const unsigned char*>(admin) != 0;
}

// The core's refused-write error on `obj` (and `member`), saying why.
void RefuseWrite(DBTransaction* trn, DBLObj* obj, MTMember* member, const char16_t* why) {
  MTMeta* meta = trn->GetMetaP();
  RKSmartPtr<DBErrorFld> error(
      new DBErrorFld(meta ? meta->GetMessageSource() : nullptr, LS_ERR_READONLY, RKErrorI::E_NORMAL, obj, member));
  error->SetParam(0, RKString(why));
  trn->AddError(RKSmartPtr<RKErrorI>(error.GetPtr()), obj);
}

constexpr const char16_t* kAdministratorsOnly = u"only an administrator may add, delete or change users and their "
                                                u"access rights, or change another user's record";
constexpr const char16_t* kServerOnly = u"a user's session data is written by the server alone";

// Marks the traps that let each user set one member of its own record (LetUsersSetTheirOwn).
int g_ownRecordMarker = 0;

// Immediate add and delete traps on users and on the classes kept for administrators.
template <class Message>
void AdministratorsOnlyTrap(Message* msg) {
  if (!MayAdministerUsers(msg->trnP)) {
    // An object refused its add is never seen: the error names none.
    constexpr bool adding = std::is_same_v<Message, DBLObj_Traps_add>;
    RefuseWrite(msg->trnP, adding ? nullptr : msg->objP, nullptr, kAdministratorsOnly);
    return;
  }
  msg->PassOn();
}

// Immediate set trap on every member of the classes kept for administrators.
void AdministratorsOnlySetTrap(DBLObj_Traps_set* msg) {
  if (!MayAdministerUsers(msg->trnP)) {
    RefuseWrite(msg->trnP, msg->objP, msg->memberP, kAdministratorsOnly);
    return;
  }
  msg->PassOn();
}

// Whether the set's own chain holds a trap that lets each user set this member of its own record.
bool UsersSetTheirOwn(const DBLObj_Traps_set* msg) {
  if (!msg->chainP) return false;
  for (const MTTrap* t : *msg->chainP)
    if (t->extraInfoP == &g_ownRecordMarker && !t->IsDeleted() && t->GetMemberP() == msg->memberP) return true;
  return false;
}

// Why the set `msg` of a user's member is refused, or null. What a user may do is read from its
// record, so the record is an administrator's: a user sets only the members of its own record that
// are let to it (its password, and what a module lets), and a member that a later version adds is an
// administrator's until it is let too. A transient member (currentLogin) is the server's account of
// the user's sessions, never saved: only the server's own work writes it.
const char16_t* UserRecordRefusal(const DBLObj_Traps_set* msg) {
  if (lodestore::ServerWork::IsUnderWay()) return nullptr;
  if (msg->memberP && (msg->memberP->GetFlags() & MTMemberI::IS_TRANSIENT)) return kServerOnly;
  if (MayAdministerUsers(msg->trnP)) return nullptr;
  if (SessionUser(msg->trnP) == msg->objP && UsersSetTheirOwn(msg)) return nullptr;
  return kAdministratorsOnly;
}

// Immediate set trap on every member of a user (SYSUser and its subclasses).
void UserRecordTrap(DBLObj_Traps_set* msg) {
  if (const char16_t* refusal = UserRecordRefusal(msg)) {
    RefuseWrite(msg->trnP, msg->objP, msg->memberP, refusal);
    return;
  }
  msg->PassOn();
}

// A trap that only marks its member as one each user sets on its own record (UserRecordTrap reads it).
void OwnRecordTrap(DBLObj_Traps_set* msg) { msg->PassOn(); }

// The administrators alive in `trn`, counted up to `most`.
int CountAdministrators(DBTransaction* trn, int most) {
  MTClass* userCls = trn->GetMetaP()->GetSYSUserClass();
  DBLObj* current = nullptr;
  DBIterator users(trn, userCls, &current);
  int n = 0;
  while (n < most && users.FetchNext())
    if (current && !current->IsDeleted(trn, false) && IsAdmin(trn, current)) ++n;
  return n;
}

// Validate traps on the deletion of a user and on `isAdmin`: a transaction that leaves no
// administrator where its parent had one fails (commits are serialised, so two transactions that
// each remove another administrator cannot both pass).
void KeepAnAdministrator(DBTransaction* trn, DBLObj* user, MTMember* member) {
  if (lodestore::ServerWork::IsUnderWay()) return;
  if (CountAdministrators(trn, 1) > 0 || CountAdministrators(trn->GetTrnOldP(), 1) == 0) return;
  if (trn->HasEntry(LS_ERR_READONLY, user, RKErrorI::E_NORMAL)) return;
  RefuseWrite(trn, user, member, u"the last administrator can be neither deleted nor lose isAdmin");
}

void KeepAnAdministratorOnDelete(DBLObj_Traps_del* msg) {
  msg->PassOn();
  KeepAnAdministrator(msg->trnP, msg->objP, nullptr);
}

void KeepAnAdministratorOnSet(DBLObj_Traps_set* msg) {
  msg->PassOn();
  KeepAnAdministrator(msg->trnP, msg->objP, msg->memberP);
}

// Immediate set trap on SYSUser.password: the value passed on is the hash of the value given (who
// may set it is UserRecordTrap's, which runs first).
void HashPasswordTrap(DBLObj_Traps_set* msg) {
  const DBValue* given = msg->newValueP;
  if (!given || given->kind != DBValue::STRINGI || !given->valueP) {
    msg->PassOn();
    return;
  }
  const RKString& clear = *static_cast<const RKString*>(given->valueP);
  RKString hashed = clear.empty() ? RKString() : lodestore::HashPassword(clear);
  const DBValue value(DBValue::STRINGI, given->flags, &hashed);
  msg->newValueP = &value;
  msg->PassOn();
  msg->newValueP = given;
}

// A stored member of the user's class, read as the root sees it.
const void* ReadUserMember(SYSUser* user, const char16_t* name) {
  DBDatabase* db = user->GetDatabaseP();
  MTMember* m = user->GetClassP()->FindMember(name, true);
  if (!db || !m) return nullptr;
  return user->GetFast(db->GetRootP(), m);
}

bool IsUserObject(const DBLObj* obj) {
  if (!obj || !obj->GetClassP()) return false;
  MTClass* userCls = obj->GetClassP()->GetMetaP()->GetSYSUserClass();
  return userCls && obj->GetClassP()->IsDescendentOf(userCls);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Sessions

std::uint32_t DBSession::AddRef() {
  std::lock_guard<std::mutex> lock(itsMutex);
  return ++itsCount;
}

std::uint32_t DBSession::Release() {
  bool remove = false;
  std::uint32_t left = 0;
  {
    std::lock_guard<std::mutex> lock(itsMutex);
    if (itsCount > 0) --itsCount;
    left = itsCount;
    remove = left == 0 && itsUserP == nullptr;
  }
  if (remove) delete this;
  return left;
}

RKSmartPtr<RKObjectI> DBSession::QueryInterface(int iuid) {
  return IsKindOf(iuid) ? RKSmartPtr<RKObjectI>(this) : RKSmartPtr<RKObjectI>();
}

SYSUser* DBSession::GetUserP() const {
  std::lock_guard<std::mutex> lock(itsMutex);
  return itsUserP;
}

bool DBSession::IsConnected() const { return GetUserP() != nullptr; }

bool DBSession::MarkDisconnected() {
  std::lock_guard<std::mutex> lock(itsMutex);
  itsUserP = nullptr;
  return itsCount == 0;
}

void DBSession::Disconnect() {
  SYSUser* user = GetUserP();
  if (!user) return;
  bool removed = false;
  {
    std::lock_guard<std::recursive_mutex> lock(user->sessionCS);
    auto it = std::find(user->sessionPV.begin(), user->sessionPV.end(), this);
    if (it != user->sessionPV.end()) {
      user->sessionPV.erase(it);
      removed = true;
    }
  }
  // Another thread's Disconnect took it off the list first: that one finishes the work.
  if (removed && MarkDisconnected()) delete this;
}

DBSession* DBSession::Connect(DBDatabase* db, SYSUser* user) {
  auto* session = new DBSession(db, user);
  session->itsCount = 1;
  {
    std::lock_guard<std::recursive_mutex> lock(user->sessionCS);
    user->sessionPV.push_back(session);
    user->currentLogin = static_cast<std::uint32_t>(RKClock::Now().GetTime());
  }
  return session;
}

namespace lodestore {

void DisconnectUserSessions(SYSUser* user) {
  if (!user) return;
  std::vector<DBSession*> sessions;
  {
    std::lock_guard<std::recursive_mutex> lock(user->sessionCS);
    sessions.swap(user->sessionPV);
  }
  for (DBSession* s : sessions)
    if (s->MarkDisconnected()) delete s;
}

DBSessionI* OpenSession(DBDatabase* db, const RKString& userName, const RKString& password) {
  if (!db) return nullptr;
  SYSUser* user = db->FindUser(userName);
  if (!user || password.empty()) {
    // Same work as a real check, so that a missing user cannot be told from a wrong password.
    static const RKString dummy = HashPassword(u"x");
    VerifyPassword(dummy, password);
    return nullptr;
  }
  // The scheduler's password first: it is compared as it stands, while the user's own is a slow hash
  // that the scheduler would otherwise pay at every evaluation of every signal.
  const RKString scheduler = LSServerConfig::Get().schedulerPassword;
  bool ok = !scheduler.empty() && SecretEquals(scheduler, password);
  if (!ok)
    if (const void* stored = ReadUserMember(user, u"password"))
      ok = VerifyPassword(*static_cast<const RKString*>(stored), password);
  if (!ok) return nullptr;
  return DBSession::Connect(db, user);
}

DBSessionI* OpenConsoleSession(DBDatabase* db, const RKString& userName) {
  SYSUser* user = db ? db->FindUser(userName) : nullptr;
  return user ? DBSession::Connect(db, user) : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Passwords

RKString HashPassword(const RKString& clear) {
  unsigned char salt[kSaltBytes];
  unsigned char out[kHashBytes];
  if (RAND_bytes(salt, static_cast<int>(kSaltBytes)) != 1) return RKString();
  std::string utf8 = clear.AsUTF8();
  const bool ok = Derive(utf8, salt, kPasswordIterations, out);
  OPENSSL_cleanse(utf8.data(), utf8.size());
  if (!ok) return RKString();
  const std::string text = std::string(kHashPrefix) + std::to_string(kPasswordIterations) + "$" +
                           ToHex(salt, kSaltBytes) + "$" + ToHex(out, kHashBytes);
  OPENSSL_cleanse(out, sizeof out);
  return RKString::FromUTF8(text);
}

bool VerifyPassword(const RKString& stored, const RKString& clear) {
  if (clear.empty()) return false;
  ParsedHash parsed;
  if (!ParseHash(stored, parsed)) return false;
  unsigned char out[kHashBytes];
  std::string utf8 = clear.AsUTF8();
  const bool derived = Derive(utf8, parsed.salt, parsed.iterations, out);
  OPENSSL_cleanse(utf8.data(), utf8.size());
  const bool same = derived && CRYPTO_memcmp(out, parsed.hash, kHashBytes) == 0;
  OPENSSL_cleanse(out, sizeof out);
  return same;
}

bool IsPasswordHash(const RKString& text) {
  ParsedHash parsed;
  return ParseHash(text, parsed);
}

// ---------------------------------------------------------------------------------------------
// Installation and rights

void InstallUserSupport(MTMeta* meta) {
  if (!meta) return;
  for (MTTrap* t : meta->GetTraps())
    if (t->extraInfoP == &g_userSupportMarker) return;
  MTClass* user = meta->GetSYSUserClass();
  MTMember* password = user ? user->FindMember(u"password", true) : nullptr;
  MTMember* isAdmin = user ? user->FindMember(u"isAdmin", true) : nullptr;
  DBLObj_MTMethod* add = meta->GetLObjMethod(DBLObj_MTMethod::ADD);
  DBLObj_MTMethod* del = meta->GetLObjMethod(DBLObj_MTMethod::DEL);
  DBLObj_MTMethod* set = meta->GetLObjMethod(DBLObj_MTMethod::SET);
  DBTransaction_MTMethod* validate = meta->GetPhaseMethod(PHASE_VALIDATE);
  if (!password || !isAdmin || !add || !del || !set || !validate) return;
  // The record's trap comes after the hashing one, so that it runs first: a refused password is
  // never hashed.
  std::vector<MTTrap*> traps = {
      set->AddTrap(u"SYSUser::HashPassword", &HashPasswordTrap, nullptr, user, password),
      add->AddTrapHier(u"SYSUser::AdministratorsOnly", &AdministratorsOnlyTrap<DBLObj_Traps_add>, nullptr, user),
      del->AddTrapHier(u"SYSUser::AdministratorsOnly", &AdministratorsOnlyTrap<DBLObj_Traps_del>, nullptr, user),
      set->AddTrapHier(u"SYSUser::UserRecord", &UserRecordTrap, nullptr, user),
      del->AddTrapHier(u"SYSUser::KeepAnAdministrator", &KeepAnAdministratorOnDelete, validate, user),
      set->AddTrap(u"SYSUser::KeepAnAdministrator", &KeepAnAdministratorOnSet, validate, user, isAdmin),
  };
  for (MTTrap* trap : traps)
    if (trap) trap->extraInfoP = &g_userSupportMarker;
  LetUsersSetTheirOwn(password);
}

MTTrap* LetUsersSetTheirOwn(MTMember* member) {
  MTClass* cls = member ? member->GetClassP() : nullptr;
  MTMeta* meta = cls ? cls->GetMetaP() : nullptr;
  MTClass* user = meta ? meta->GetSYSUserClass() : nullptr;
  // A computed member runs no trap, and a transient one is the server's: neither can be let. Of the
  // core's own members only the password is a user's: a name the user chose could slip out of the
  // configuration's denied users, and the rest are rights.
  if (!user || (cls != user && !cls->IsDescendentOf(user)) || !member->IsStored() || member->IsComputed() ||
      (member->GetFlags() & (MTMemberI::IS_TRANSIENT | MTMemberI::IS_READONLY)))
    return nullptr;
  if ((cls == user || user->IsDescendentOf(cls)) && member != user->FindMember(u"password", true)) return nullptr;
  DBLObj_MTMethod* set = meta->GetLObjMethod(DBLObj_MTMethod::SET);
  MTTrap* trap = set ? set->AddTrap(cls->GetName() + RKString(u"::OwnRecord"), &OwnRecordTrap, nullptr, cls, member)
                     : nullptr;
  if (trap) trap->extraInfoP = &g_ownRecordMarker;
  return trap;
}

std::vector<MTTrap*> KeepForAdministrators(MTClass* cls) {
  MTMeta* meta = cls ? cls->GetMetaP() : nullptr;
  DBLObj_MTMethod* add = meta ? meta->GetLObjMethod(DBLObj_MTMethod::ADD) : nullptr;
  DBLObj_MTMethod* del = meta ? meta->GetLObjMethod(DBLObj_MTMethod::DEL) : nullptr;
  DBLObj_MTMethod* set = meta ? meta->GetLObjMethod(DBLObj_MTMethod::SET) : nullptr;
  if (!add || !del || !set) return {};
  const RKString name = cls->GetName() + RKString(u"::AdministratorsOnly");
  std::vector<MTTrap*> traps;
  for (MTTrap* trap : {add->AddTrapHier(name, &AdministratorsOnlyTrap<DBLObj_Traps_add>, nullptr, cls),
                       del->AddTrapHier(name, &AdministratorsOnlyTrap<DBLObj_Traps_del>, nullptr, cls),
                       set->AddTrapHier(name, &AdministratorsOnlySetTrap, nullptr, cls)})
    if (trap) traps.push_back(trap);
  return traps;
}

// ---------------------------------------------------------------------------------------------
// The server's own work

namespace {
thread_local int tServerWorkDepth = 0;
}  // namespace

ServerWork::ServerWork() { ++tServerWorkDepth; }
ServerWork::~ServerWork() { --tServerWorkDepth; }
bool ServerWork::IsUnderWay() { return tServerWorkDepth > 0; }

MTOperAccess GetOperAccess(SYSUser* user) {
  if (!IsUserObject(user)) return OA_NONE;
  if (const void* admin = ReadUserMember(user, u"isAdmin"); admin && *static_cast<const unsigned char*>(admin))
    return OA_EXEC;
  const void* name = ReadUserMember(user, u"name");
  if (!name) return OA_NONE;
  const RKString& userName = *static_cast<const RKString*>(name);
  for (const RKString& denied : LSServerConfig::Get().deniedUsers)
    if (denied == userName) return OA_NONE;
  return OA_EXEC;
}

MTOperAccess GetOperAccess(SYSUserI* user) {
  if (!user) return OA_NONE;
  DBLObj* obj = user->ToDBLObjP();
  return IsUserObject(obj) ? GetOperAccess(static_cast<SYSUser*>(obj)) : OA_NONE;
}

}  // namespace lodestore
