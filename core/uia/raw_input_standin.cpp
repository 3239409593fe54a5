// INTERIM stand-in sends of the fallback input path: recorded as effects.
#include "core/standin/desktop.hpp"
#include "core/uia/actions.hpp"

namespace orvik::uia {

CoreResult<void> send_click(Point point) {
  standin::Desktop::instance().record({{"kind", "click"}, {"x", point.x}, {"y", point.y}});
  return {};
}

CoreResult<void> send_clear_field() {
  standin::Desktop::instance().record({{"kind", "clear_field"}});
  return {};
}

CoreResult<void> send_text(std::string_view text) {
  standin::Desktop::instance().record({{"kind", "type_text"}, {"text", std::string(text)}});
  return {};
}

}  // namespace orvik::uia
