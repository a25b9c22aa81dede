#pragma once
// Quantities compared under a precision.
#include <cmath>
#include <type_traits>

#include "tarvandcore/RKExport.h"

// A double whose comparisons allow for a tolerance:
// - positive when >= thePrecision, negative when <= -thePrecision, zero in between;
// - two values are equal when their difference is below thePrecision in magnitude.
// With zeroValueOnAssign on, every value built or assigned from a double, and every result of the
// arithmetic below, whose magnitude is below thePrecision becomes 0.
// Copies keep the value as it is (the class stays trivially copyable).
class RK_API RKDouble {
 public:
  // Both settings are constant-initialised, so they hold during static initialisation of any module.
  static double thePrecision;     // > 0; default 1e-6
  static bool zeroValueOnAssign;  // default true

  constexpr RKDouble() = default;
  RKDouble(double v) : itsValue(Normalise(v)) {}  // NOLINT: implicit by design
  RKDouble& operator=(double v) {
    itsValue = Normalise(v);
    return *this;
  }

  operator double() const { return itsValue; }  // NOLINT: implicit by design
  double GetValue() const { return itsValue; }

  bool IsPositive() const { return itsValue >= thePrecision; }
  bool IsNegative() const { return itsValue <= -thePrecision; }
  bool IsZero() const { return std::fabs(itsValue) < thePrecision; }

  // -1, 0 or 1 under the precision.
  static int Compare(double a, double b) {
    const double d = a - b;
    if (d >= thePrecision) return 1;
    if (d <= -thePrecision) return -1;
    return 0;
  }
  // |v| < thePrecision becomes 0 when zeroValueOnAssign is on.
  static double Normalise(double v) { return (zeroValueOnAssign && std::fabs(v) < thePrecision) ? 0.0 : v; }

  RKDouble& operator+=(double v) { return *this = itsValue + v; }
  RKDouble& operator-=(double v) { return *this = itsValue - v; }
  RKDouble& operator*=(double v) { return *this = itsValue * v; }
  RKDouble& operator/=(double v) { return *this = itsValue / v; }
  RKDouble operator-() const { return RKDouble(-itsValue); }

 private:
  double itsValue = 0.0;
};

// Arithmetic and comparisons with RKDouble on either side; the other side may be any arithmetic type
// (templates keep `q + 1` and `q < 0` unambiguous).
template <class T>
concept RKArithmeticOrDouble = std::is_arithmetic_v<T> || std::is_same_v<T, RKDouble>;

template <class A, class B>
concept RKDoubleOperands = RKArithmeticOrDouble<A> && RKArithmeticOrDouble<B> &&
                           (std::is_same_v<A, RKDouble> || std::is_same_v<B, RKDouble>);

template <class A, class B>
  requires RKDoubleOperands<A, B>
inline RKDouble operator+(const A& a, const B& b) {
  return RKDouble(static_cast<double>(a) + static_cast<double>(b));
}
template <class A, class B>
  requires RKDoubleOperands<A, B>
inline RKDouble operator-(const A& a, const B& b) {
  return RKDouble(static_cast<double>(a) - static_cast<double>(b));
}
template <class A, class B>
  requires RKDoubleOperands<A, B>
inline RKDouble operator*(const A& a, const B& b) {
  return RKDouble(static_cast<double>(a) * static_cast<double>(b));
}
template <class A, class B>
  requires RKDoubleOperands<A, B>
inline RKDouble operator/(const A& a, const B& b) {
  return RKDouble(static_cast<double>(a) / static_cast<double>(b));
}
template <class A, class B>
  requires RKDoubleOperands<A, B>
inline bool operator==(const A& a, const B& b) {
  return RKDouble::Compare(static_cast<double>(a), static_cast<double>(b)) == 0;
}
template <class A, class B>
  requires RKDoubleOperands<A, B>
inline bool operator!=(const A& a, const B& b) {
  return RKDouble::Compare(static_cast<double>(a), static_cast<double>(b)) != 0;
}
template <class A, class B>
  requires RKDoubleOperands<A, B>
inline bool operator<(const A& a, const B& b) {
  return RKDouble::Compare(static_cast<double>(a), static_cast<double>(b)) < 0;
}
template <class A, class B>
  requires RKDoubleOperands<A, B>
inline bool operator<=(const A& a, const B& b) {
  return RKDouble::Compare(static_cast<double>(a), static_cast<double>(b)) <= 0;
}
template <class A, class B>
  requires RKDoubleOperands<A, B>
inline bool operator>(const A& a, const B& b) {
  return RKDouble::Compare(static_cast<double>(a), static_cast<double>(b)) > 0;
}
template <class A, class B>
  requires RKDoubleOperands<A, B>
inline bool operator>=(const A& a, const B& b) {
  return RKDouble::Compare(static_cast<double>(a), static_cast<double>(b)) >= 0;
}
