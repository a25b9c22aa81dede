#pragma once
// Callbacks bound to counted argument records.
#include <cstdint>
#include <functional>
#include <utility>

#include "tarvandcore/RKExport.h"
#include "tarvandcore/RKRefCount.h"

// Argument record of a callback. Counted by its own atomic counter; deletes itself when the last
// reference goes.
class RK_API RKCallbackArgs : public RKRefCounted<RKRefCountI> {
 public:
  RKCallbackArgs();
  ~RKCallbackArgs() override;
};

// Argument record with four values.
template <class A, class B, class C, class D>
class RKCallbackArgsT : public RKCallbackArgs {
 public:
  explicit RKCallbackArgsT(A a = A(), B b = B(), C c = C(), D d = D())
      : arg1(std::move(a)), arg2(std::move(b)), arg3(std::move(c)), arg4(std::move(d)) {}
  A arg1;
  B arg2;
  C arg3;
  D arg4;
};

// A function bound to its argument record; counted, deletes itself when the last reference goes.
// It holds one reference on its argument record.
class RK_API RKCallback : public RKRefCounted<RKRefCountI> {
 public:
  explicit RKCallback(RKCallbackArgs* args = nullptr);
  ~RKCallback() override;

  // Runs the bound function with the argument record.
  virtual void Call() = 0;
  RKCallbackArgs* GetArgs() const { return itsArgs.GetPtr(); }

 protected:
  RKSmartPtr<RKCallbackArgs> itsArgs;
};

// Method `meth` of `object` (borrowed) with an argument record of type ArgsP (a pointer type).
template <class C, class ArgsP>
class RKCallbackMeth : public RKCallback {
 public:
  template <class R>
  RKCallbackMeth(C* object, R (C::*meth)(ArgsP), ArgsP args)
      : RKCallback(args), call_([object, meth](ArgsP a) { (object->*meth)(a); }) {}
  void Call() override { call_(static_cast<ArgsP>(GetArgs())); }

 private:
  std::function<void(ArgsP)> call_;
};

// A free function with an argument record of type ArgsP.
template <class ArgsP = RKCallbackArgs*>
class RKCallbackFn : public RKCallback {
 public:
  template <class R>
  RKCallbackFn(R (*fn)(ArgsP), ArgsP args) : RKCallback(args), call_([fn](ArgsP a) { fn(a); }) {}
  void Call() override { call_(static_cast<ArgsP>(GetArgs())); }

 private:
  std::function<void(ArgsP)> call_;
};
template <class R, class ArgsP>
RKCallbackFn(R (*)(ArgsP), ArgsP) -> RKCallbackFn<ArgsP>;

// Any callable without arguments (tests and internal use).
class RK_API RKCallbackLambda : public RKCallback {
 public:
  explicit RKCallbackLambda(std::function<void()> fn) : fn_(std::move(fn)) {}
  void Call() override { fn_(); }

 private:
  std::function<void()> fn_;
};
