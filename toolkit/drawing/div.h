// Integer division rounded down (towards minus infinity) or up, for any
// signs; a divisor of 0 gives the dividend.
#pragma once

#include <cstdint>

int64_t div_floor64(int64_t a, int64_t b);
int64_t div_ceil64(int64_t a, int64_t b);
// v cut to the int range.
int div_saturate(int64_t v);
// The same on ints, the quotient saturated to the int range.
int div_floor(int a, int b);
int div_ceil(int a, int b);
