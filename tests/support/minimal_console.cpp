// The smallest console program built the same way as orvik: the baseline of the start-up
// benchmark.
#include <cstdio>

int main() {
  std::fputs("orvik 0.3.0\n", stdout);
  return 0;
}
