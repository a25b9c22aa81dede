#pragma once
// The scheduler's fixture with the errors of a commit named by number and owner.
#include <algorithm>
#include <string>
#include <vector>

#include "BOAutomationFixture.h"

class BRAutomationRulesTest : public BOAutomationFixture {
 protected:
  // Commits keeping a failed transaction's objects, so that its errors can name them; the errors,
  // then a rollback of what failed, and a new transaction.
  std::vector<std::string> CommitErrors() {
    const bool failed = trn_->Commit(DBTransaction::KEEP_IF_ANY_ERRORS);
    std::vector<std::string> errors = ErrorLines(trn_);
    if (failed) trn_->Rollback(true);
    trn_ = Begin();
    return errors;
  }
  // The transaction's errors as "number on primary key" lines ("20506 on G/S1/A"), sorted.
  static std::vector<std::string> ErrorLines(const DBTransaction* trn) {
    std::vector<std::string> lines;
    for (const RKSmartPtr<RKErrorI>& error : trn->GetErrors()) {
      std::string line = std::to_string(error->GetNumber());
      auto* dbError = dynamic_cast<DBError*>(error.GetPtr());
      if (dbError && dbError->GetOwnerP())
        line += " on " + dbError->GetOwnerP()->GetPrimaryAsString(RKString(u"/"), RKString(), RKString()).AsUTF8();
      lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
  }
};
