// One order-number counter of a site during a collision pass: finding the duplicates among the
// orders to examine, handing them the counter's next free numbers, and moving the site's counter.
#include "rules/sites/BRSiteNumber.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <limits>
#include <numeric>

#include "admin/BOParameter.h"
#include "admin/BOParameterOverride.h"
#include "rules/BRError.h"

namespace {

// Warning on the site: a number held twice (report-only pass), or the number a released order
// would have received (renumbering pass).
constexpr long kWarnDuplicateNumber = 20228;

// The upper bound of a counter whose parameter gives none.
constexpr int kDefaultMaxNumber = 99999999;

// The counters of a site, in the order they are resolved: the system parameter, the class of the
// orders it numbers, and the site's writer of its own value.
struct qsCounterRow {
  int parameter;
  BOClassType orderClass;
  void (BOSiteI::*write)(RKSmartPtr<DBTransactionI>, std::int32_t);
};
constexpr qsCounterRow kCounters[] = {
    {4307, CT_BOPurchaseOrder, &BOSiteI::SetPVONextPurchaseOrderNumber},
    {4308, CT_BODistributionOrder, &BOSiteI::SetPVONextDistributionOrderNumber},
    {4309, CT_BOManufacturingOrder, &BOSiteI::SetPVONextManufacturingOrderNumber},
    {4325, CT_BOSubstitutionOrder, &BOSiteI::SetPVONextSubstitutionOrderNumber},
};

// From this count on, the numbers of a site are sorted by their bytes: a pass over a site's orders
// then costs time linear in their number.
constexpr std::size_t kRadixSortFrom = 4096;

// The byte of a number at `shift` in an order where negative numbers come first (the sign bit
// flipped).
std::uint32_t Digit(int number, int shift) {
  return ((static_cast<std::uint32_t>(number) ^ 0x80000000u) >> shift) & 0xFFu;
}

// Sorts the numbers a byte at a time, the least significant first; a byte that every number
// shares (the high bytes of small numbers) costs one counting walk and no move.
void RadixSort(std::vector<int>& numbers) {
  std::vector<int> buffer(numbers.size());
  for (int shift = 0; shift < 32; shift += 8) {
    std::array<std::size_t, 257> start{};
    for (int number : numbers) ++start[Digit(number, shift) + 1];
    if (std::find(start.begin() + 1, start.end(), numbers.size()) != start.end()) continue;
    std::partial_sum(start.begin(), start.end(), start.begin());
    for (int number : numbers) buffer[start[Digit(number, shift)]++] = number;
    numbers.swap(buffer);
  }
}

// The order code of a number: at least eight digits, zero-padded.
RKString CodeOf(int number) { return RKString::Format("%08d", number); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// The counters of a site

std::vector<BRSiteNumber> BRSiteNumber::SiteCounters() {
  std::vector<BRSiteNumber> counters;
  counters.reserve(std::size(kCounters));
  for (const qsCounterRow& row : kCounters) counters.emplace_back(row.parameter);
  return counters;
}

std::size_t BRSiteNumber::CounterOf(BOClassType orderClass) {
  for (std::size_t i = 0; i < std::size(kCounters); ++i)
    if (kCounters[i].orderClass == orderClass) return i;
  return 0;
}

void BRSiteNumber::WriteCounter(DBTransaction* trn, BOSite* site, int value) const {
  for (const qsCounterRow& row : kCounters)
    if (row.parameter == paramNumber) (site->*row.write)(RKSmartPtr<DBTransactionI>(trn), value);
}

// ---------------------------------------------------------------------------------------------
// The taken numbers

void BRSiteNumber::UsedNumbers::Sort() {
  if (sorted_) return;
  if (before_.size() < kRadixSortFrom)
    std::sort(before_.begin(), before_.end());
  else
    RadixSort(before_);
  sorted_ = true;
}

bool BRSiteNumber::UsedNumbers::Has(int number) const {
  return std::binary_search(before_.begin(), before_.end(), number) || taken_.contains(number);
}

std::optional<int> BRSiteNumber::UsedNumbers::FirstFree(std::int64_t from, std::int64_t to) const {
  // Both sorted sequences are walked together from `from`: a candidate that one of them holds
  // moves on by one, so the walk ends at the first gap of the run of taken numbers.
  if (from < std::numeric_limits<int>::min()) from = std::numeric_limits<int>::min();
  if (from > to) return std::nullopt;
  auto before = std::lower_bound(before_.begin(), before_.end(), static_cast<int>(from));
  auto taken = taken_.lower_bound(static_cast<int>(from));
  for (std::int64_t candidate = from; candidate <= to; ++candidate) {
    while (before != before_.end() && *before < candidate) ++before;
    while (taken != taken_.end() && *taken < candidate) ++taken;
    const bool held = (before != before_.end() && *before == candidate) || (taken != taken_.end() && *taken == candidate);
    if (!held) return static_cast<int>(candidate);
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// The pass of one counter

int BRSiteNumber::FindNextNumber(int number, int minNumber, int maxNumber) {
  usedNumberPV.Sort();
  std::optional<int> next;
  if (!usedNumberPV.Has(number))
    next = number;
  else if (!(next = usedNumberPV.FirstFree(std::int64_t{number} + 1, maxNumber)))
    next = usedNumberPV.FirstFree(minNumber, std::int64_t{number} - 1);
  if (!next) return 0;
  usedNumberPV.Take(*next);
  return *next;
}

bool BRSiteNumber::ResolveCollisions(DBTransaction* trn, BOSite* site, bool check) {
  if (soPV.empty()) return true;
  usedNumberPV.Sort();
  // The first order to hold a number keeps it; every later holder is a duplicate.
  std::vector<BOSupplyOrder*> duplicateNumberSOPV;
  for (const auto& [order, soNumber] : soPV) {
    if (!usedNumberPV.Has(soNumber)) {
      usedNumberPV.Take(soNumber);
    } else if (check) {
      BRWarning(trn, site, kWarnDuplicateNumber, soNumber);
    } else {
      duplicateNumberSOPV.push_back(order);
    }
  }
  if (duplicateNumberSOPV.empty()) return true;

  // A counter whose parameter is not stored (error 20209, which refuses the transaction) has no
  // bounds and no value: its duplicates keep their codes.
  BOParameter* param = BOParameter::GetParameterFromNumber(trn, paramNumber);
  if (!param) return true;
  // Bounds that do not read as integers read as 0; the counter never goes past the largest int.
  RKString maxText(param->GetMaxValue(trn)), minText(param->GetMinValue(trn));
  std::int64_t maxNumber = BOParameter::GetAsInt(trn, maxText);
  std::int64_t minNumber = BOParameter::GetAsInt(trn, minText);
  if (maxNumber == 0) maxNumber = kDefaultMaxNumber;
  if (minNumber <= 1) minNumber = 1;
  if (maxNumber <= minNumber + 1) maxNumber = std::min<std::int64_t>(minNumber + 1, std::numeric_limits<int>::max());
  int number = 0;
  FindGetParameterOverride(trn, site, static_cast<unsigned>(paramNumber), number, GPVT_Default);
  if (number > maxNumber || number < minNumber) number = static_cast<int>(minNumber);

  for (BOSupplyOrder* order : duplicateNumberSOPV) {
    number = FindNextNumber(number, static_cast<int>(minNumber), static_cast<int>(maxNumber));
    if (number == 0) return false;
    if (order->GetCalculatedStatus(trn) == SOS_Released)
      BRWarning(trn, site, kWarnDuplicateNumber, number);
    else
      order->SetCode(trn, CodeOf(number));
  }
  WriteCounter(trn, site, number < std::numeric_limits<int>::max() ? number + 1 : number);
  return true;
}
