/*
 * Builds the schema, the sample data and the file helpers that the database-file tests work on.
 * The constructor makes classes, members, indexes and relations in one fresh meta and then hooks
 * counting traps into the create, load and save chains. FillSample commits one transaction of edge
 * values into a database of that schema, and Describe turns the committed state into text, so that
 * a test can compare the state before a save with the state after a load. The remaining helpers
 * change or read a database file behind the library's back, as bytes or through SQLite itself.
 */
#include "PersistSchema.h"

#include <sqlite3.h>

#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

namespace {

const std::int32_t kDefaultCount = 7;

// Reads qty at each call, so the result follows the current value as `trn` sees it: -0.5 gives -1.
// An object without a qty value gives 0. The result goes into the caller's buffer, which must hold
// an RKDouble.
void DoubleQty(DBTransaction* trn, DBLObj* obj, MTMemberComputed*, void* value) {
  const void* q = obj->GetFast(trn, obj->GetClassP()->FindMember(u"qty"));
  *static_cast<RKDouble*>(value) = q ? static_cast<const RKDouble*>(q)->GetValue() * 2 : 0.0;
}

// Works just for traps whose extraInfoP is a PersistSchema, as the constructor sets it; a trap
// added elsewhere without it must not use this.
PersistSchema* SchemaOf(DBTrapMessage* msg) { return static_cast<PersistSchema*>(msg->GetTrapP()->extraInfoP); }

void OnCreate(DBDatabase_Traps_common1* msg) {
  msg->PassOn();
  ++SchemaOf(msg)->creates;
}
// Counts objects after passing on, when the rest of the chain has run. The object count restarts
// at each load, while `loads` adds up.
void OnLoad(DBDatabase_Traps_common1* msg) {
  msg->PassOn();
  PersistSchema* s = SchemaOf(msg);
  ++s->loads;
  s->objectsSeenByLoad = 0;
  msg->dbP->ForEachCommittedObject([&](DBLObj*) { ++s->objectsSeenByLoad; });
}
// Counts before passing on, unlike the other two traps.
void OnSave(DBDatabase_Traps_common1* msg) {
  ++SchemaOf(msg)->saves;
  msg->PassOn();
}

// Two lower-case digits per byte, in memory order: the bytes 0, 1, 0xff give "0001ff". Zero bytes
// give an empty text.
std::string Hex(const void* p, std::size_t n) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    // Unsigned, because a signed 0xff would be -1 and index outside the digits.
    const auto b = static_cast<const unsigned char*>(p)[i];
    s += d[b >> 4];
    s += d[b & 15];
  }
  return s;
}

// prefix + text + suffix, appended step by step: release builds misread "literal" + string as an
// overlapping copy (-Werror=restrict).
std::string Framed(const char* prefix, const std::string& text, const char* suffix = "") {
  std::string framed(prefix);
  framed += text;
  framed += suffix;
  return framed;
}

// `v` must point to a value of the type that `kind` stands for, since the cast is unchecked. The
// text keeps every bit of numbers and strings, so that a small loss in a round trip shows as a
// difference.
std::string ValueText(DBTransaction* root, int kind, const void* v) {
  switch (kind) {
    case DBValue::BOOL: return std::to_string(*static_cast<const unsigned char*>(v));
    case DBValue::INT:
    case DBValue::LONG:
    case DBValue::DBDURATION: return std::to_string(*static_cast<const std::int32_t*>(v));
    case DBValue::UINT:
    case DBValue::ULONG: return std::to_string(*static_cast<const std::uint32_t*>(v));
    case DBValue::DOUBLE:
    // The bytes come in memory order, so on a little-endian machine 0.1 + 0.2 reads
    // 0x343333333333d33f.
    case DBValue::DBDOUBLE: return "0x" + Hex(v, 8);  // exact bits
    case DBValue::DBDATETIME: return std::to_string(static_cast<const RKDateTime*>(v)->GetTime());
    case DBValue::STRINGI: {
      // Taken by length at two bytes per unit, so a NUL inside the text and what follows it are
      // shown as well.
      const RKString::Units units = static_cast<const RKString*>(v)->view();
      return Framed("'", Hex(units.data(), units.size() * 2), "'");
    }
    case DBValue::BLOB: {
      const auto& b = *static_cast<const RKBlob*>(v);
      return Framed("b", Hex(b.data(), b.size()));
    }
    // Objects are named by id and not by address, as the same object has another address in a
    // loaded database.
    case DBValue::OBJECTP: {
      // A pointer to an object that no longer exists counts as none.
      DBLObj* o = *static_cast<DBLObj* const*>(v);
      return o && DBLObj::GetPFromID(root, o->GetObjectID()) == o ? Framed("@", std::to_string(o->GetObjectID())) : "@-";
    }
    default: return "?";
  }
}

}  // namespace

// The order matters: members need their class, indexes their collections, and relations the
// indexes and link members. The traps keep `this`, so the schema must stay at its address; its
// unique_ptr members and declared destructor leave it neither copyable nor movable.
PersistSchema::PersistSchema(const RKString& schemaName, const RKString& version)
    : meta(std::make_unique<MTMeta>()) {
  MTMeta* m = meta.get();
  plugin = std::make_unique<MTPlugin>(m, schemaName, version, u"pt", false);
  MTClass* root = m->GetDBLObjClass();
  auto type = [&](const char16_t* name) { return m->FindType(name); };

  site = new MTClassForeign(m, 10, u"Site", 0, root, 70000, 4, sizeof(DBLObj), nullptr);
  article = new MTClassForeign(m, 11, u"Article", 0, root, 70020, 64, sizeof(DBLObj), nullptr);
  // Size and constructor are those of SYSUser, to match the parent class; the other classes use
  // the plain DBLObj size and give no constructor.
  appUser = new MTClassForeign(m, 53, u"AppUser", 0, m->GetSYSUserClass(), 70040, 8, sizeof(SYSUser),
                               &SYSUser::LCtor);
  // Pasted into SQL without doubling its quotes, this name would end early and the rest would be
  // read as SQL.
  odd = new MTClassForeign(m, 12, u"Odd \"Name\"; DROP TABLE Site", 0, root, 70060, 4, sizeof(DBLObj), nullptr);

  siteCode = new MTMember(site, u"code", 0, type(u"DBString"), MTMemberI::IS_PRIMARY | MTMemberI::IS_REQUIRED);
  code = new MTMember(article, u"code", 0, type(u"DBString"), MTMemberI::IS_PRIMARY | MTMemberI::IS_REQUIRED);
  flag = new MTMember(article, u"flag", 4, type(u"bool"), 0);
  count = new MTMember(article, u"count", 8, type(u"int"), 0);
  // The member keeps a pointer to the default, hence a constant with static lifetime shared by all
  // schemas. Nothing may write through it.
  count->defaultValueP = const_cast<std::int32_t*>(&kDefaultCount);
  ucount = new MTMember(article, u"ucount", 12, type(u"uint"), 0);
  lcount = new MTMember(article, u"lcount", 16, type(u"long"), 0);
  ulcount = new MTMember(article, u"ulcount", 20, type(u"ulong"), 0);
  ratio = new MTMember(article, u"ratio", 24, type(u"double"), 0);
  qty = new MTMember(article, u"qty", 28, type(u"RKDouble"), 0);
  price = new MTMember(article, u"price", 32, type(u"money"), 0);
  due = new MTMember(article, u"due", 36, type(u"RKDateTime"), 0);
  text = new MTMember(article, u"text", 40, type(u"DBString"), 0);
  data = new MTMember(article, u"data", 44, type(u"DBBlob"), 0);
  span = new MTMember(article, u"span", 48, type(u"RKDuration"), 0);
  ref = new MTMember(article, u"ref", 52, type(u"DBLObjID"), 0);
  kind = new MTMember(article, u"kind", 56, type(u"dbClsType"), 0);
  siteP = new MTMemberLink(article, u"siteP", 60, MTMemberI::IS_LINK);
  // Names its target class here, whereas siteP gets its other end from the Site_Article relation
  // below.
  partnerP = new MTMemberLObjP(article, u"partnerP", nullptr, nullptr, 64, article, MTMemberI::IS_LOBJP);
  doubled = new MTMemberComputed(article, u"doubled", static_cast<MTType*>(type(u"RKDouble")), &DoubleQty, nullptr, 0,
                                 MTMemberI::IS_COMPUTED);
  scratch = new MTMember(article, u"scratch", 68, type(u"int"), MTMemberI::IS_TRANSIENT);
  note = new MTMember(appUser, u"note", 0, type(u"DBString"), 0);
  oddMember = new MTMember(odd, u"we\"ird col", 0, type(u"DBString"), 0);

  // Each collection serves as the key of several indexes: artPrim orders three of them by article
  // code, sitePrim two by site code.
  auto* sitePrim = new MTCollection(site, u"primary", nullptr);
  new MTCollectionMember(sitePrim, siteCode, true);
  auto* artPrim = new MTCollection(article, u"primary", nullptr);
  new MTCollectionMember(artPrim, code, true);
  sitePrimary = new MTIndex(site, u"primaryPV", MTIndexI::IS_UNIQUE, sitePrim, nullptr, nullptr);
  siteArticles = new MTIndex(site, u"articlePV", MTIndexI::IS_UNIQUE, artPrim, static_cast<MTMemberLink*>(siteP),
                             nullptr);
  sitePartners = new MTIndex(site, u"partnerPV", 0, artPrim, nullptr, article);
  articlePrimary = new MTIndex(article, u"primaryPV", MTIndexI::IS_UNIQUE, artPrim, nullptr, nullptr);
  articleSites = new MTIndex(article, u"sitePV", 0, sitePrim, nullptr, site);

  // One to many: a site has any number of articles through siteArticles, an article at most one
  // site through siteP.
  auto* roleA = new MTRole(MTRole::IS_MIN0 | MTRole::IS_MAXN);
  new MTLink(roleA, site, nullptr, siteArticles);
  auto* roleB = new MTRole(MTRole::IS_MIN0 | MTRole::IS_MAX1);
  new MTLink(roleB, article, siteP, nullptr);
  new MTRelation(m, u"Site_Article", roleA, roleB);
  // Many to many: both ends are indexes and neither has a link member, so entries are made with
  // DBIndex::InsertRemove, as in FillSample.
  auto* partA = new MTRole(MTRole::IS_MIN0 | MTRole::IS_MAXN);
  new MTLink(partA, site, nullptr, sitePartners);
  auto* partB = new MTRole(MTRole::IS_MIN0 | MTRole::IS_MAXN);
  new MTLink(partB, article, nullptr, articleSites);
  new MTRelation(m, u"Site_Partner", partA, partB);

  m->GetDatabaseMethod(DBDatabase_MTMethod::CREATE)->AddTrap(u"TestCreate", &OnCreate)->extraInfoP = this;
  m->GetDatabaseMethod(DBDatabase_MTMethod::LOAD)->AddTrap(u"TestLoad", &OnLoad)->extraInfoP = this;
  m->GetDatabaseMethod(DBDatabase_MTMethod::SAVE)->AddTrap(u"TestSave", &OnSave)->extraInfoP = this;
}

// `plugin` is declared after `meta` and so destroyed first, while the meta it was built on still
// exists.
PersistSchema::~PersistSchema() = default;

TempDir::TempDir() {
  std::random_device rd;
  // A memory file system where there is one: saves sync their files, which is slow on disks.
  std::error_code ec;
  // With the error code, a system without this folder gives false instead of an exception.
  const std::filesystem::path base =
      std::filesystem::is_directory("/dev/shm", ec) ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path();
  path = base / ("lodestore-persist-" + std::to_string(rd()) + std::to_string(rd()));
  std::filesystem::create_directories(path);
}
TempDir::~TempDir() {
  std::error_code ec;
  // The error code keeps a failed removal from throwing out of the destructor, which would end the
  // test program.
  std::filesystem::remove_all(path, ec);
}

DBTransaction* BeginTrn(DBDatabase* db, DBTransaction* parent, int flags) {
  RKErrorID err;
  DBTransaction* t = DBTransaction::Begin(db, nullptr, u"test", parent, flags, &err);
  EXPECT_EQ(err, RKErrorID::SUCCESS);
  return t;
}

// `value` is the address of the value, also for pointers: a link to `north` is set with OBJECTP
// and &north. `kind` must match the type behind it.
void SetValue(DBTransaction* trn, DBLObj* obj, MTMember* m, DBValue::Kind kind, const void* value) {
  EXPECT_TRUE(obj->Set(trn, m, DBValue(kind, 0, value))) << m->GetName().AsUTF8();
}

// Eight objects are added and one is deleted, so seven are committed. The load test counts on that
// number.
DBLObj* FillSample(PersistSchema& s, DBDatabase* db) {
  DBTransaction* t = BeginTrn(db);
  auto setText = [&](DBLObj* o, MTMember* m, const RKString& v) { SetValue(t, o, m, DBValue::STRINGI, &v); };
  DBLObj* north = t->Add(s.site);
  setText(north, s.siteCode, u"NORTH");
  DBLObj* south = t->Add(s.site);
  setText(south, s.siteCode, u"south");
  DBLObj* gone = t->Add(s.article);  // deleted below: leaves a gap in the ids
  setText(gone, s.code, u"GONE");

  DBLObj* a1 = t->Add(s.article);
  setText(a1, s.code, u"A1");
  const unsigned char yes = 1;
  SetValue(t, a1, s.flag, DBValue::BOOL, &yes);
  const std::int32_t imin = INT32_MIN, imax = INT32_MAX, span = -3600;
  const std::uint32_t umax = UINT32_MAX, ref = 123456;
  SetValue(t, a1, s.count, DBValue::INT, &imin);
  SetValue(t, a1, s.ucount, DBValue::UINT, &umax);
  SetValue(t, a1, s.lcount, DBValue::LONG, &imax);
  SetValue(t, a1, s.ulcount, DBValue::ULONG, &umax);
  const double ratio = 0.1 + 0.2;  // not exactly representable in decimal text
  SetValue(t, a1, s.ratio, DBValue::DOUBLE, &ratio);
  const RKDouble big(1.7e308), price(-12.345678901234);
  SetValue(t, a1, s.qty, DBValue::DBDOUBLE, &big);
  SetValue(t, a1, s.price, DBValue::DBDOUBLE, &price);
  SetValue(t, a1, s.due, DBValue::DBDATETIME, &RKDateTime::maximum);
  // The NUL goes in as a string of explicit length, since a literal read up to its terminator
  // would stop there. The emoji takes two UTF-16 units.
  setText(a1, s.text, RKString(u"Zürich \u20ac \U0001F600 'quote' \"dq\" ; --") + RKString(std::u16string(1, u'\0')) +
                          RKString(u"after nul"));
  const unsigned char bytes[] = {0, 1, 2, 0xff, 0, 'x'};
  const RKBlob blob(bytes, sizeof bytes);
  SetValue(t, a1, s.data, DBValue::BLOB, &blob);
  SetValue(t, a1, s.span, DBValue::DBDURATION, &span);
  SetValue(t, a1, s.ref, DBValue::ULONG, &ref);
  // The number that the constructor gives to the class Article.
  const std::int32_t kindNo = 11;
  SetValue(t, a1, s.kind, DBValue::INT, &kindNo);
  SetValue(t, a1, s.siteP, DBValue::OBJECTP, &north);
  const std::int32_t scratch = 99;
  SetValue(t, a1, s.scratch, DBValue::INT, &scratch);

  DBLObj* a2 = t->Add(s.article);  // defaults everywhere else (count 7), empty blob and text
  setText(a2, s.code, u"a2");
  SetValue(t, a2, s.siteP, DBValue::OBJECTP, &north);
  SetValue(t, a2, s.partnerP, DBValue::OBJECTP, &a1);
  // Possible only now that a2 exists. The two articles point at each other, so in whatever order a
  // load reads them, one pointer names an object not yet read.
  SetValue(t, a1, s.partnerP, DBValue::OBJECTP, &a2);
  DBLObj* a3 = t->Add(s.article);
  setText(a3, s.code, u"B3");
  SetValue(t, a3, s.siteP, DBValue::OBJECTP, &south);
  const RKDouble tiny(-0.5);
  SetValue(t, a3, s.qty, DBValue::DBDOUBLE, &tiny);

  // a3 belongs to both sites and south has two articles, so both directions of the relation hold
  // more than one entry.
  EXPECT_TRUE(DBIndex::InsertRemove(t, north, s.sitePartners, a3, true));
  EXPECT_TRUE(DBIndex::InsertRemove(t, south, s.sitePartners, a3, true));
  EXPECT_TRUE(DBIndex::InsertRemove(t, south, s.sitePartners, a1, true));

  // Lives until the function returns, so the commit below falls within it too.
  const lodestore::ServerWork asServer;
  DBLObj* user = t->Add(s.appUser);
  setText(user, s.appUser->FindMember(u"name"), u"planner");
  setText(user, s.note, u"night shift");
  DBLObj* strange = t->Add(s.odd);
  setText(strange, s.oddMember, u"odd value");
  EXPECT_TRUE(gone->Delete(t));
  EXPECT_FALSE(t->Commit(0));
  return a1;
}

// Reads through the root transaction, so uncommitted work does not appear. Objects come first with
// their own index entries, then the extents of each class, then the next id.
std::string Describe(DBDatabase* db) {
  std::ostringstream out;
  DBTransaction* root = db->GetRootP();
  MTMeta* meta = db->GetMetaP();
  db->ForEachCommittedObject([&](DBLObj* o) {
    out << o->GetClassP()->GetName().AsUTF8() << " #" << o->GetObjectID();
    for (MTMember* m : o->GetClassP()->GetAllMembers()) {
      if (!m->IsStored() || (m->GetFlags() & MTMemberI::IS_TRANSIENT) || m->GetClassP() == meta->GetDBLObjClass())
        continue;
      out << " " << m->GetName().AsUTF8() << "=" << ValueText(root, m->GetValueKind(), o->GetFast(root, m));
    }
    // Walks up the parents, because a class lists just the indexes it declares itself.
    for (MTClass* c = o->GetClassP(); c; c = c->GetParentP())
      for (MTIndex* ix : c->GetOwnIndexes()) {
        // An extent has no owning object; it is printed once per class in the loop below, not
        // again for each object.
        if (ix->IsExtent()) continue;
        DBVector entries;
        DBIndex::GetEntries(root, o, ix, entries);
        out << " " << ix->GetName().AsUTF8() << "[";
        // Entries keep the index's order, so a wrong order shows as a difference too.
        for (DBLObj* e : entries) out << e->GetObjectID() << ",";
        out << "]";
      }
    out << "\n";
  });
  for (MTClass* c : meta->GetClasses())
    for (MTIndex* ix : c->GetOwnIndexes()) {
      if (!ix->IsExtent()) continue;
      DBVector entries;
      DBIndex::GetEntries(root, nullptr, ix, entries);
      out << c->GetName().AsUTF8() << "." << ix->GetName().AsUTF8() << "[";
      for (DBLObj* e : entries) out << e->GetObjectID() << ",";
      out << "]\n";
    }
  // Shows a load that would hand out ids again, even where all objects agree.
  out << "next " << db->GetNextID() << "\n";
  return out.str();
}

// A file that cannot be opened gives an empty string.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Creates the file if it is missing, which tests use to make a foreign database. Several
// statements may be given; the first that fails ends the run and fails the test.
void RunSql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* err = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
  EXPECT_EQ(rc, SQLITE_OK) << (err ? err : "") << " in " << sql;
  sqlite3_free(err);
  sqlite3_close(db);
}

// A file or query that SQLite does not accept gives an empty list without failing the test, so
// callers compare with the rows they expect.
std::vector<std::string> Rows(const std::string& path, const std::string& sql) {
  std::vector<std::string> out;
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK)
    while (sqlite3_step(s) == SQLITE_ROW) {
      // SQLite's text lasts only until the next step, so it is copied at once.
      const unsigned char* t = sqlite3_column_text(s, 0);
      out.emplace_back(t ? reinterpret_cast<const char*>(t) : "NULL");
    }
  // Must come before the close, which SQLite refuses while a statement is open.
  sqlite3_finalize(s);
  sqlite3_close(db);
  return out;
}
