#include "cli/preload.hpp"

namespace orvik::cli {

// The native build links its libraries at start-up.
void preload_capture_libraries() {}

}  // namespace orvik::cli
