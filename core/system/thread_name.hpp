#pragma once
#include <string_view>

namespace orvik {

// Names the calling thread for debuggers and process tools; failure is ignored.
void set_current_thread_name(std::string_view name);

}  // namespace orvik
