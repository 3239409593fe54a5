#pragma once
// The last step of the fatal stop: the process ends with `status` at once, from any thread,
// running no more code of its own or of the libraries it has loaded (no exit handlers, no
// library detach) and waiting for no lock, so that a thread ended in the middle of loading a
// library cannot hold the end up.
namespace orvik {

[[noreturn]] void end_process_now(int status);

}  // namespace orvik
