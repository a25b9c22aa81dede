#pragma once
// What the module's benchmarks share: the schema loaded once, transactions begun and committed (a
// failed commit ends the run, naming its errors), the running thread's CPU time (a loaded
// machine's other work does not count toward it), realistic codes and shuffled insertion orders.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <ctime>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "frame/qsMTPlugin.h"
#include "lodestore/Lodestore.h"
#include "lodestore/Users.h"

namespace benchsupport {

// Keeps the best (smallest) time seen for a size: every figure is the best of several runs.
inline void KeepBest(std::map<int, double>& best, int size, double secs) {
  const auto it = best.find(size);
  if (it == best.end() || secs < it->second) best[size] = secs;
}

inline void LoadSchema(std::unique_ptr<MTMeta>& meta, std::unique_ptr<qsMTPlugin>& plugin) {
  meta = std::make_unique<MTMeta>();
  plugin = std::make_unique<qsMTPlugin>(meta.get());
  plugin->Load();
  if (!plugin->GetLoadErrors().empty()) {
    std::fprintf(stderr, "the schema did not load\n");
    std::exit(1);
  }
}

inline DBTransaction* Begin(DBDatabase* db, const char16_t* name) {
  return DBTransaction::Begin(db, nullptr, RKString(name), nullptr, 0, nullptr);
}

inline void Commit(DBTransaction* t, const char* what) {
  if (!t->Commit(0)) return;
  std::string numbers;
  for (const RKSmartPtr<RKErrorI>& e : t->GetErrors()) numbers += ' ' + std::to_string(e->GetNumber());
  std::fprintf(stderr, "%s: commit failed:%s\n", what, numbers.c_str());
  if (!t->GetErrors().empty()) std::fprintf(stderr, "the first: %s\n", t->GetErrors().front()->AsString().AsUTF8().c_str());
  std::exit(1);
}

// A session of a new administrator "batch" (a user of class `userClass` with a password of its own,
// as users have): only administrators may have shell commands run. Null when none opens.
inline DBSessionI* AdministratorSession(DBDatabase* db, MTClassI* userClass) {
  const lodestore::ServerWork serverWork;  // only an administrator or the server adds users
  DBTransaction* trn = Begin(db, u"owner");
  DBLObj* owner = DBLObj::Add(trn, userClass);
  const RKString name(u"batch"), password(u"Batch-Pw-2030");
  unsigned char isAdmin = 1;
  owner->Set(trn, dbSYSUser_MetaInfoP->name, DBValue(DBValue::STRINGI, 0, &name));
  owner->Set(trn, dbSYSUser_MetaInfoP->password, DBValue(DBValue::STRINGI, 0, &password));
  owner->Set(trn, dbSYSUser_MetaInfoP->isAdmin, DBValue(DBValue::BOOL, 0, &isAdmin));
  Commit(trn, "owner");
  trn->Release();
  return db->CreateSession(name, password);
}

inline double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// A realistic code: the prefix and the number in seven digits ("ITEM-0000001").
inline RKString Code(const char* prefix, long number) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%s-%07ld", prefix, number);
  return RKString(buffer);
}

// 0 .. n-1 in a fixed shuffled order.
inline std::vector<long> Shuffled(long n, unsigned seed) {
  std::vector<long> order(static_cast<std::size_t>(n));
  std::iota(order.begin(), order.end(), 0L);
  std::mt19937 random(seed);
  std::shuffle(order.begin(), order.end(), random);
  return order;
}

}  // namespace benchsupport
