#include <windows.h>

#include <cstdlib>

#include "core/system/process_end.hpp"

namespace orvik {

void end_process_now(int status) {
  // Not ExitProcess, where the C runtime's _Exit ends: it runs every library's detach code
  // and, under Wine, the host's exit handlers, which wait for the loader lock; a thread ended
  // while loading a library may hold that lock for ever, and the wineserver then kills the
  // hung process (status 137). Ending the process itself runs nothing more.
  (void)TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
  std::_Exit(status);  // not reached: the calling thread ends with its process
}

}  // namespace orvik
