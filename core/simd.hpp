#pragma once
// Which vector instructions a pixel kernel may use. Both builds target x86-64, where SSE2 is
// always there; a kernel that wants more asks the CPU at run time. Every kernel keeps a
// portable form, and the tests run each form and compare their outputs.
#include <cstdint>

namespace orvik {

enum class SimdLevel : uint8_t {
  portable,  // plain C++, any target
  sse2,      // x86-64 baseline
};

// The best level this build and this CPU support.
constexpr SimdLevel best_simd_level() {
#if defined(__SSE2__)
  return SimdLevel::sse2;
#else
  return SimdLevel::portable;
#endif
}

}  // namespace orvik
