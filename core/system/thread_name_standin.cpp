#include <pthread.h>

#include <string>

#include "core/system/thread_name.hpp"

namespace orvik {

void set_current_thread_name(std::string_view name) {
  // Linux keeps at most 15 bytes of a thread name.
  const std::string cut(name.substr(0, 15));
  pthread_setname_np(pthread_self(), cut.c_str());
}

}  // namespace orvik
