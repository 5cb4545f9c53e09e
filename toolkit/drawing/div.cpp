// Integer division rounded down or up, for any signs.
#include "toolkit/drawing/div.h"

int64_t div_floor64(int64_t a, int64_t b) {
  if (b == 0) return a;
  if (b < 0) {
    a = -a;
    b = -b;
  }
  // Example: -7 / 2 gives -((2 + 7 - 1) / 2) = -4, where C division gives -3.
  return a >= 0 ? a / b : -((b - a - 1) / b);
}

int64_t div_ceil64(int64_t a, int64_t b) {
  if (b == 0) return a;
  if (b < 0) {
    a = -a;
    b = -b;
  }
  // Example: 7 / 2 gives (7 + 1) / 2 = 4; -7 / 2 gives -(7 / 2) = -3.
  return a >= 0 ? (a + b - 1) / b : -((-a) / b);
}

int div_saturate(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int(v); }

// Worked in 64 bits, so INT32_MIN / -1 becomes 2147483648 and saturates to INT32_MAX.
int div_floor(int a, int b) { return div_saturate(div_floor64(a, b)); }
int div_ceil(int a, int b) { return div_saturate(div_ceil64(a, b)); }
