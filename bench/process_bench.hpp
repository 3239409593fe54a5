#pragma once
// Runs a whole process once per benchmark iteration; a non-zero exit status marks the
// benchmark as failed rather than timing a broken run.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "tests/support/child_process.hpp"

namespace orvik::bench {

inline void run_process(benchmark::State& state, const std::vector<std::string>& argv,
                        const orvik::test::ChildOptions& options) {
  for (auto _ : state) {
    const orvik::test::ChildResult r = orvik::test::run_child(argv, options);
    if (r.status != 0) state.SkipWithError(("exit status " + std::to_string(r.status)).c_str());
    benchmark::DoNotOptimize(r.out.size());
  }
}

}  // namespace orvik::bench
