#include <windows.h>

#include "cli/preload.hpp"

namespace orvik::cli {

void preload_capture_libraries() {
  // Kept loaded for the life of the process, as an ordinary import would be; a failure shows
  // up as the capture's own error later.
  LoadLibraryW(L"d3d11.dll");
  LoadLibraryW(L"dxgi.dll");
}

}  // namespace orvik::cli
