// Placeholders until the grounding cascade lands; that work replaces this file whole.
#include "session/session.hpp"

namespace orvik {

SessionResult<GroundHit> Session::ground(GroundTarget /*target*/, DispatchMode /*mode*/) {
  return Err(SessionError::config("ground is not available yet"));
}

SessionResult<Point> Session::locate_by_description(std::string_view /*description*/) {
  return Err(SessionError::config("locate_by_description is not available yet"));
}

SessionResult<std::optional<Point>> Session::find_text_local(std::string_view /*needle*/,
                                                             bool /*foreground*/) {
  return Err(SessionError::config("find_text_local is not available yet"));
}

}  // namespace orvik
