// The stand-in machine: facts from the fixture's "machine" section, each with a default of a
// capable machine.
//   "machine": {"build": "19045" | null, "console_session": 1, "dpi_aware": true,
//               "dpi": 96 | null, "monitors": [count, width, height]}
// "build" is the registry text as stored; null means the value cannot be read, and "dpi"
// null means no screen device context.
#include "core/standin/desktop.hpp"
#include "core/system/machine.hpp"
#include "core/text/unicode.hpp"

namespace orvik::machine {
namespace {

class StandinMachine final : public MachineProbe {
 public:
  std::optional<std::u16string> build_number_buffer() override {
    const nlohmann::json build = section().value("build", nlohmann::json("19045"));
    if (!build.is_string()) return std::nullopt;
    return text::utf8_to_utf16(build.get<std::string>()) + u'\0';
  }
  uint32_t console_session_id() override { return section().value("console_session", uint32_t{1}); }
  bool thread_dpi_aware() override { return section().value("dpi_aware", true); }
  std::optional<int32_t> screen_dpi() override {
    const nlohmann::json dpi = section().value("dpi", nlohmann::json(96));
    if (!dpi.is_number_integer()) return std::nullopt;
    return dpi.get<int32_t>();
  }
  MonitorMetrics monitors() override {
    const nlohmann::json m = section().value("monitors", nlohmann::json::array({1, 1920, 1080}));
    if (!m.is_array() || m.size() != 3) return {};
    return {m[0].get<int32_t>(), m[1].get<int32_t>(), m[2].get<int32_t>()};
  }

 private:
  static nlohmann::json section() {
    nlohmann::json s = standin::Desktop::instance().section("machine");
    return s.is_object() ? s : nlohmann::json::object();
  }
};

}  // namespace

MachineProbe& system_machine_probe() {
  static StandinMachine* probe = new StandinMachine();
  return *probe;
}

}  // namespace orvik::machine
