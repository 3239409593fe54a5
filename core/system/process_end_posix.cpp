#include <cstdlib>

#include "core/system/process_end.hpp"

namespace orvik {

void end_process_now(int status) {
  std::_Exit(status);  // exit_group: the kernel ends every thread
}

}  // namespace orvik
