// Refusing 32 MiB of invalid outside JSON: white space of either kind must cost about the same
// (one pass, no memory of the text's size), and about what the library itself costs to refuse
// spaces. The library's own refusal is measured beside it for reference; its error path keeps
// every byte and spells out each control byte in eight. And the check's share of parsing a
// large valid reply.
#include <benchmark/benchmark.h>

#include <string>

#include "core/text/untrusted_json.hpp"
#include "tests/support/allocation_meter.hpp"

namespace {

constexpr size_t kBytes = size_t{32} << 20;

template <class Refuse>
void refuse(benchmark::State& state, Refuse refuse_text) {
  const std::string text(kBytes, static_cast<char>(state.range(0)));
  size_t allocated = 0;
  for (auto _ : state) {
    orvik::test::AllocationMeter meter;
    benchmark::DoNotOptimize(refuse_text(text));
    allocated = meter.bytes();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
  state.counters["allocated_MiB"] = static_cast<double>(allocated) / (1 << 20);
}

void BM_RefuseWhiteSpace(benchmark::State& state) {
  refuse(state, [](const std::string& text) {
    return orvik::text::parse_untrusted_json(text).is_discarded();
  });
}

void BM_LibraryRefusesWhiteSpace(benchmark::State& state) {
  refuse(state, [](const std::string& text) {
    return nlohmann::json::parse(text, nullptr, false).is_discarded();
  });
}

// A valid reply carrying a 32 MiB Base64 image: the check's share of the parse.
std::string reply_with_image() {
  std::string text = R"({"id":1,"result":{"image":")";
  for (size_t i = 0; i < kBytes; ++i) text.push_back("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef"[i % 32]);
  return text + "\"}}";
}

void BM_CheckValidReply(benchmark::State& state) {
  const std::string text = reply_with_image();
  for (auto _ : state) benchmark::DoNotOptimize(orvik::text::json_text_acceptable(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_ParseValidReply(benchmark::State& state) {
  const std::string text = reply_with_image();
  for (auto _ : state) benchmark::DoNotOptimize(orvik::text::parse_untrusted_json(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

BENCHMARK(BM_CheckValidReply)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseValidReply)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefuseWhiteSpace)->Arg('\t')->Arg('\n')->Arg(' ')->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryRefusesWhiteSpace)
    ->Arg('\t')
    ->Arg(' ')
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
