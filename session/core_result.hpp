#pragma once
// A platform-layer result as a session result: the CoreError becomes SessionError::Core.
#include <type_traits>
#include <utility>

#include "core/error.hpp"
#include "session/error.hpp"

namespace orvik {

template <class T>
SessionResult<T> lift(CoreResult<T> result) {
  if (!result) return Err(SessionError::from_core(std::move(result).error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(result).value();
  }
}

}  // namespace orvik
