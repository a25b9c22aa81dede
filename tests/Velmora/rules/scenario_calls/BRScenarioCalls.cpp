/*
 * Keeps one table for the whole program from class name and operation to call entry. Registrars
 * fill it during static initialisation, where the first entry of a pair stays and a repeat is only
 * noted as a problem. A lookup climbs from a class through its parents, so a subclass's entry
 * hides its ancestor's.
 */
#include "BRScenarioCalls.h"

#include <map>
#include <utility>

#include "lodestore/MTMeta.h"

namespace {

struct Registry {
  std::map<std::pair<std::string, std::string>, BRCallEntry> entries;
  std::vector<std::string> problems;
};

// Being local to the function, the registry is built on first use, so registrars in other files
// can run in any order.
Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

}  // namespace

BRCallRegistrar::BRCallRegistrar(std::initializer_list<BRCallEntry> entries) {
  Registry& registry = TheRegistry();
  for (const BRCallEntry& entry : entries)
    if (!registry.entries.emplace(std::make_pair(std::string(entry.className), std::string(entry.operation)), entry)
             .second)
      registry.problems.push_back(std::string("call ") + entry.className + "." + entry.operation + " is registered twice");
}

const BRCallEntry* BRFindCall(const MTClass* cls, const std::string& operation) {
  const Registry& registry = TheRegistry();
  for (const MTClass* c = cls; c; c = c->GetParentP()) {
    const auto it = registry.entries.find({c->GetName().AsUTF8(), operation});
    if (it != registry.entries.end()) return &it->second;
  }
  return nullptr;
}

const std::vector<std::string>& BRCallProblems() { return TheRegistry().problems; }
