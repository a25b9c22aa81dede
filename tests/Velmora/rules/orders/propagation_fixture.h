#pragma once
// Planned orders made by hand for the propagation and step rules: until the transaction rules
// generate them, an order's supplying step, its output and its components, and the allocations
// between them, are added here.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../../classes/qsTestOrders.h"
#include "BRRulesFixture.h"
#include "classes/qsInterfaces.h"
#include "rules/BRTrnTrigger.h"

class OrdersPropagationTest : public BRRulesTest {
 protected:
  static constexpr std::int32_t kLatenessUnknown = 2147483647;
  const RKDateTime kDay{1700006400};  // 2023-11-15 00:00 UTC

  void SetUp() override {
    BRRulesTest::SetUp();
    site_ = AddSite(u"S1");
    warehouse_ = AddWarehouse(site_, u"W1");
    item_ = AddItem(warehouse_, u"ITEM");
    component_ = AddItem(warehouse_, u"COMP");
  }

  // A planned order of the interface class T on the item, due at kDay.
  template <class T = BOPurchaseOrderI>
  T* AddOrder(const RKString& code, double quantity = 10.0, BOWarehouseItemI* item = nullptr) {
    return qsAddOrder<T>(trn_, code, item ? item : item_, RKDouble(quantity), kDay);
  }
  template <class T = BOBOMStepI>
  T* AddStep(BOPlannedSupplyOrderI* order, const char16_t* code) {
    return qsAddStep<T>(trn_, order, code);
  }
  // `succ` follows `pred` in their order's step network.
  void Link(BOSOStepI* pred, BOSOStepI* succ) {
    ASSERT_TRUE(DBIndex::InsertRemove(trn_, pred, qsBOSOStep_MetaInfoP->SOStepSuccPV, succ, true));
  }
  // An output of the step, of its order's transaction type (the type check compares the two).
  BOSOStepSupplyTransactionI* AddOutput(BOSOStepI* step, BOWarehouseItemI* item, double quantity) {
    auto* output = BOSOStepSupplyTransactionI::Add(trn_);
    FillTransaction(output, step->GetPlannedSupplyOrderP(trn_)->GetTransactionType(), item, quantity);
    output->SetSOStepP(trn_, step);
    return output;
  }
  BOSOStepDemandTransactionI* AddComponent(BOSOStepI* step, BOWarehouseItemI* item, double quantity) {
    auto* component = BOSOStepDemandTransactionI::Add(trn_);
    FillTransaction(component, TT_ToConsume, item, quantity);
    component->SetSOStepP(trn_, step);
    return component;
  }
  BOAllocationI* Allocate(BOSupplyTransactionI* supply, BODemandTransactionI* demand, double quantity,
                          BOAllocationOrigin origin = AO_Phantom) {
    BOAllocationI* allocation = BOAllocationI::Add(trn_);
    allocation->SetType(trn_, AT_Firm);
    allocation->SetOrigin(trn_, origin);
    allocation->SetSupplyTransactionP(trn_, supply);
    allocation->SetDemandTransactionP(trn_, demand);
    allocation->SetQuantity(trn_, RKDouble(quantity));
    return allocation;
  }
  // A standard operation of a manufacturing process's step, with its default potential resource.
  BOStandardOperationI* AddStandardOperation() {
    BOManufacturingProcessI* process = BOManufacturingProcessI::Add(trn_);
    process->SetCode(trn_, RKString(u"PROC"));
    process->SetSiteP(trn_, site_);
    BOProcessStepI* processStep = BOProcessStepI::Add(trn_);
    processStep->SetCode(trn_, RKString(u"10"));
    processStep->SetSourcingProcessP(trn_, process);
    processStep->SetSourcingProcessSupplyingP(trn_, process);
    BOStandardOperationI* operation = BOStandardOperationI::Add(trn_);
    operation->SetProcessStepP(trn_, processStep);
    operation->SetSequenceNumber(trn_, 1);
    AddDefaultPotentialResource(operation);
    return operation;
  }
  BOSpecializedOperationI* AddSpecializedOperation(const char16_t* code) {
    BOSpecializedOperationI* operation = BOSpecializedOperationI::Add(trn_);
    operation->SetCode(trn_, RKString(code));
    operation->SetSiteP(trn_, site_);
    AddDefaultPotentialResource(operation);
    return operation;
  }
  // An hour, whatever the quantity: the operation's duration is fixed.
  void AddDefaultPotentialResource(BOOperationI* operation) {
    operation->SetOperationDurationQualifier(trn_, ODQ_Fix);
    BOPotentialResourceI* potential = BOPotentialResourceI::Add(trn_);
    potential->SetOperationP(trn_, operation);
    potential->SetOperationDuration(trn_, 3600);
    operation->SetDefaultPotentialResourceP(trn_, potential);
  }
  // A complete order: its supplying step with the output of its item. The supplying step receives
  // the goods, so that a purchase order, which adds a receiving step when it has none, adds none.
  struct HandMade {
    BOPlannedSupplyOrderI* order;
    BOReceivingStepI* supplying;
    BOSOStepSupplyTransactionI* output;
  };
  // A manufacturing order by default: its steps' components are of a type it takes (TT_ToConsume).
  template <class T = BOManufacturingOrderI>
  HandMade AddHandMade(const RKString& code, double quantity = 10.0, BOWarehouseItemI* item = nullptr) {
    HandMade made{};
    made.order = AddOrder<T>(code, quantity, item);
    made.supplying = AddStep<BOReceivingStepI>(made.order, u"OUT");
    made.supplying->SetDueDate(trn_, made.order->GetDueDate(trn_));  // what the order's walk gives it
    made.order->SetSOStepSupplyingP(trn_, made.supplying);
    made.output = AddOutput(made.supplying, item ? item : item_, quantity);
    return made;
  }
  // A phantom sub-order under a step of a parent: the step's component of the item is allocated
  // from the sub-order's output.
  struct Phantom {
    HandMade sub;
    BOSOStepDemandTransactionI* component;
    BOAllocationI* allocation;
  };
  Phantom AddPhantom(BOSOStepI* parentStep, const RKString& code, double quantity = 10.0) {
    Phantom phantom{AddHandMade(code, quantity), nullptr, nullptr};
    phantom.component = AddComponent(parentStep, item_, quantity);
    phantom.allocation = Allocate(phantom.sub.output, phantom.component, quantity);
    return phantom;
  }

  // A failed commit is reported, and the test goes on in a new transaction all the same (the
  // finished one would refuse every write and add nothing).
  void CommitAndBegin() {
    const bool failed = trn_->Commit(0);
    const std::string texts = failed ? Texts(trn_) : std::string();
    trn_ = Begin();
    ASSERT_FALSE(failed) << texts;
  }
  // "number/severity" of each error of the transaction, in order.
  static std::vector<std::string> Errors(const DBTransaction* trn) {
    std::vector<std::string> errors;
    for (const RKSmartPtr<RKErrorI>& error : trn->GetErrors())
      errors.push_back(std::to_string(error->GetNumber()) + "/" + std::to_string(error->GetSeverity()));
    return errors;
  }
  static std::string Texts(const DBTransaction* trn) {
    std::string texts;
    for (const RKSmartPtr<RKErrorI>& error : trn->GetErrors()) {
      texts += error->AsString().AsUTF8();
      // A core error on a whole object (a write in a finished transaction) names no member.
      const auto* field = dynamic_cast<const DBErrorFld*>(error.GetPtr());
      if (field && field->GetMemberP())
        texts += ' ' + field->GetMemberP()->GetClassP()->GetName().AsUTF8() + "." + field->GetMemberP()->GetName().AsUTF8();
      texts += "\n";
    }
    return texts;
  }
  static int CountOf(const DBTransaction* trn, int number) {
    int count = 0;
    for (const RKSmartPtr<RKErrorI>& error : trn->GetErrors()) count += error->GetNumber() == number;
    return count;
  }
  static DBVector Entries(DBTransactionI* trn, const DBLObj* owner, MTIndexI* index) {
    DBVector entries;
    DBIndex::GetEntries(trn, owner, index, entries);
    return entries;
  }
  static BOPlannedSupplyOrder* Business(BOPlannedSupplyOrderI* order) { return static_cast<BOPlannedSupplyOrder*>(order); }
  static BOSOStep* Business(BOSOStepI* step) { return static_cast<BOSOStep*>(step); }
  template <class Steps>
  static std::vector<std::string> CodesOf(DBTransaction* trn, const Steps& steps) {
    std::vector<std::string> codes;
    for (auto* step : steps) codes.push_back(static_cast<BOSOStep*>(step)->GetCode(trn).AsUTF8());
    return codes;
  }

  BOSiteI* site_ = nullptr;
  BOWarehouseI* warehouse_ = nullptr;
  BOWarehouseSKUItemI* item_ = nullptr;
  BOWarehouseSKUItemI* component_ = nullptr;

 private:
  template <class T>
  void FillTransaction(T* transaction, BOTransactionType type, BOWarehouseItemI* item, double quantity) {
    transaction->SetCode(trn_, RKString::FromInt(++transactions_));
    transaction->SetType(trn_, type);
    transaction->SetWarehouseItemP(trn_, item);
    transaction->SetDate(trn_, kDay);
    transaction->SetQuantity(trn_, RKDouble(quantity));
  }
  int transactions_ = 0;
};
