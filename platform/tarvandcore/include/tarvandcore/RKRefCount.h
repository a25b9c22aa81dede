#pragma once
// Counted interfaces, smart pointers and static-lifetime holders.
#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include "tarvandcore/RKExport.h"

// An object counted by references. AddRef and Release return the count after the change.
class RK_API RKRefCountI {
 protected:
  virtual ~RKRefCountI() = default;

 public:
  virtual std::uint32_t AddRef() = 0;
  virtual std::uint32_t Release() = 0;
};

// A thread-safe reference counter, member of the objects that implement RKRefCountI.
struct RKSafeCounter {
  std::atomic<std::uint32_t> itsCount{0};

  std::uint32_t Increment() { return itsCount.fetch_add(1, std::memory_order_relaxed) + 1; }
  // The acquire/release pair makes the last owner see every write of the others before deleting.
  std::uint32_t Decrement() { return itsCount.fetch_sub(1, std::memory_order_acq_rel) - 1; }
  std::uint32_t Get() const { return itsCount.load(std::memory_order_relaxed); }
};

// Holds one reference on a counted object.
// - built from a non-null pointer or copied: AddRef;
// - destroyed: Release;
// - assigned the pointer it already holds: nothing; another one: AddRef the new, Release the old;
// - assigned 0: Release and hold null;
// - GetPtr and the conversion to I*: the held pointer, no reference added.
template <class I>
class RKSmartPtr {
 public:
  RKSmartPtr() = default;
  RKSmartPtr(I* p) : itsPtr(p) {  // NOLINT: implicit by design
    if (itsPtr) itsPtr->AddRef();
  }
  RKSmartPtr(const RKSmartPtr& other) : RKSmartPtr(other.itsPtr) {}
  RKSmartPtr(RKSmartPtr&& other) noexcept : itsPtr(std::exchange(other.itsPtr, nullptr)) {}
  template <class J>
  RKSmartPtr(const RKSmartPtr<J>& other) : RKSmartPtr(other.GetPtr()) {}
  ~RKSmartPtr() {
    if (itsPtr) itsPtr->Release();
  }

  RKSmartPtr& operator=(I* p) {
    if (p == itsPtr) return *this;
    if (p) p->AddRef();
    I* old = std::exchange(itsPtr, p);
    if (old) old->Release();
    return *this;
  }
  RKSmartPtr& operator=(const RKSmartPtr& other) { return *this = other.itsPtr; }
  RKSmartPtr& operator=(RKSmartPtr&& other) noexcept {
    if (this != &other) {
      I* old = std::exchange(itsPtr, std::exchange(other.itsPtr, nullptr));
      if (old) old->Release();
    }
    return *this;
  }

  I* GetPtr() const { return itsPtr; }
  operator I*() const { return itsPtr; }  // NOLINT: implicit by design
  I* operator->() const { return itsPtr; }
  I& operator*() const { return *itsPtr; }
  explicit operator bool() const { return itsPtr != nullptr; }

  // Takes over a reference the caller already owns (no AddRef).
  void Attach(I* p) {
    I* old = std::exchange(itsPtr, p);
    if (old) old->Release();
  }
  // Gives the held reference to the caller (no Release).
  I* Detach() { return std::exchange(itsPtr, nullptr); }

 private:
  I* itsPtr = nullptr;
};

template <class I>
using RKSmartPtrVector = std::vector<RKSmartPtr<I>>;

// An object that can be asked for its interfaces.
class RK_API RKObjectI : public RKRefCountI {
 public:
  static constexpr int IUID = 0x0b1ec7;
  virtual int GetIUID() const = 0;
  virtual bool IsKindOf(int iuid) const = 0;
  // The object under interface `iuid` with one reference added, or null.
  virtual RKSmartPtr<RKObjectI> QueryInterface(int iuid) = 0;
};

// Implements AddRef/Release over an RKSafeCounter: the object deletes itself when the count drops to 0.
template <class Base>
class RKRefCounted : public Base {
 public:
  using Base::Base;
  std::uint32_t AddRef() override { return itsCounter.Increment(); }
  std::uint32_t Release() override {
    const std::uint32_t n = itsCounter.Decrement();
    if (n == 0) delete this;
    return n;
  }
  std::uint32_t GetRefCount() const { return itsCounter.Get(); }

 protected:
  RKSafeCounter itsCounter;
};

// A counted object in static storage. The constructor takes one permanent reference, so Release calls
// of users never bring the count to zero and nobody deletes the static object. The destructor does
// nothing beyond T's.
template <class T>
class OnTheStack : public T {
 public:
  template <class... A>
  explicit OnTheStack(A&&... args) : T(std::forward<A>(args)...) {
    this->AddRef();
  }
};

// One instance of T per process, created on first use (thread-safe) and destroyed at unload.
template <class T>
class RKSingleton {
 public:
  static T& Instance() {
    static T instance;
    return instance;
  }
  static T* GetP() { return &Instance(); }
};
