#pragma once
// One order-number counter of one site while the site's order codes are checked for collisions
// (BOSite::ResolveCollisions): the numbers already taken, the orders to examine, and the system
// parameter that is the counter. It lives for one call.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "VelmoraExport.h"
#include "classes/qsInterfaces.h"

class VELMORA_API BRSiteNumber {
 public:
  explicit BRSiteNumber(int paramNumber) : paramNumber(paramNumber) {}

  // The counters of a site in the order they are resolved: purchase (4307), distribution (4308),
  // manufacturing (4309) and substitution orders (4325).
  static std::vector<BRSiteNumber> SiteCounters();
  // The place in SiteCounters() of the counter of an order class: the first (purchase orders) for
  // every class not named there, such as warehouse supply orders.
  static std::size_t CounterOf(BOClassType orderClass);

  int GetParamNumber() const { return paramNumber; }
  // A number held before the pass (an order that existed before the transaction).
  void AddUsedNumber(int number) { usedNumberPV.Add(number); }
  // An order to examine, with the number its code reads as; borrowed.
  void AddSupplyOrder(BOSupplyOrder* order, int number) { soPV.emplace_back(order, number); }

  // The pass for this counter: each order to examine, in the order added, keeps its number when no
  // order before it holds that number; a later holder is a duplicate. `check` true: warning 20228
  // on the site for a duplicate. `check` false: each duplicate gets the next free number (a
  // released order keeps its code, with warning 20228 and the number it would have had), then the
  // site's counter is set past the last number handed out. False when no number is free.
  bool ResolveCollisions(DBTransaction* trn, BOSite* site, bool check);
  // The next free number from `number` within [minNumber, maxNumber] (upward, then from
  // `minNumber`), taken; `number` itself when it is free. 0 when every number is taken.
  int FindNextNumber(int number, int minNumber, int maxNumber);

 private:
  // Sets the site's own value of this counter (adding the site's override when it has none).
  void WriteCounter(DBTransaction* trn, BOSite* site, int value) const;

  // The numbers taken: those held before the pass, sorted once (in time linear in their count),
  // and those taken during it. A lookup or a taking costs O(log n); a search for a free number
  // walks only the run of taken numbers it passes.
  class UsedNumbers {
   public:
    void Add(int number) {
      before_.push_back(number);
      sorted_ = false;
    }
    // Sorts the numbers added since the last call.
    void Sort();
    bool Has(int number) const;
    void Take(int number) { taken_.insert(number); }
    // The smallest number of [from, to] that is not taken.
    std::optional<int> FirstFree(std::int64_t from, std::int64_t to) const;

   private:
    std::vector<int> before_;  // sorted by Sort; may repeat
    bool sorted_ = true;
    std::set<int> taken_;
  };

  UsedNumbers usedNumberPV;
  std::vector<std::pair<BOSupplyOrder*, int>> soPV;  // orders (borrowed) and their numbers
  int paramNumber;
};
