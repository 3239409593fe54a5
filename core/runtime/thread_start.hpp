#pragma once
// How process-wide threads are started, injectable so that tests can make the system refuse a
// thread part-way through a start.
#include <functional>
#include <thread>

namespace orvik::runtime {

// Starts a thread running `body`; throws std::system_error when the system refuses, as the
// std::thread constructor does.
using ThreadStarter = std::function<std::thread(std::function<void()> body)>;

inline std::thread start_system_thread(std::function<void()> body) {
  return std::thread(std::move(body));
}

}  // namespace orvik::runtime
