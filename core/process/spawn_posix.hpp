#pragma once
// What every program orvik starts gets back from posix_spawn's attributes.
#include <signal.h>
#include <spawn.h>

namespace orvik::process {

// SIGPIPE at its default action in the child: this process ignores it, and an ignored signal
// would be handed on. Adds POSIX_SPAWN_SETSIGDEF to the flags already set.
inline void default_sigpipe_in_child(posix_spawnattr_t& attributes) {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &signals);
  short flags = 0;
  posix_spawnattr_getflags(&attributes, &flags);
  posix_spawnattr_setflags(&attributes, static_cast<short>(flags | POSIX_SPAWN_SETSIGDEF));
}

}  // namespace orvik::process
