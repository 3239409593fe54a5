#include "core/system/dpi.hpp"

namespace orvik {

// The stand-in desktop has one pixel space; there is nothing to declare.
void ensure_dpi_awareness() {}

}  // namespace orvik
