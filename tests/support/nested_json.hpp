#pragma once
// JSON texts nested to a chosen depth, for the tests of the nesting limit.
#include <string>
#include <string_view>

namespace orvik::test {

// `levels` containers, each opened by `open` and closed by `close`, around `middle`.
inline std::string nested(int levels, std::string_view open = "[", std::string_view close = "]",
                          std::string_view middle = "") {
  std::string s;
  for (int i = 0; i < levels; ++i) s += open;
  s += middle;
  for (int i = 0; i < levels; ++i) s += close;
  return s;
}

}  // namespace orvik::test
