#!/usr/bin/env bash
# Runs a command inside the Debian 13 toolchain root, with the work tree bound at the same
# path so build folders and compile paths are identical inside and out.
# Usage: scripts/in-root.sh [--cd DIR] COMMAND [ARG...]
set -euo pipefail
root="${ORVIK_TOOLCHAIN_ROOT:-/var/cache/orvik/trixie-root}"
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cwd="$PWD"
if [[ "${1:-}" == "--cd" ]]; then cwd="$2"; shift 2; fi
[[ -f "$root/.orvik-stamp" ]] || { echo "toolchain root missing: run scripts/toolchain-root.sh" >&2; exit 1; }

# A private mount namespace: every mount below disappears with the command.
exec unshare --mount --propagation private bash -c '
  set -e
  r="$1"; top="$2"; cwd="$3"; shift 3
  mount -t proc proc "$r/proc"
  mount --rbind /dev "$r/dev"
  mount -t tmpfs tmpfs "$r/tmp"
  mkdir -p "$r$top"
  mount --bind "$top" "$r$top"
  exec chroot "$r" /usr/bin/env -i HOME=/root PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 \
    ${ORVIK_ROOT_ENV:-} bash -c "cd \"\$0\" && exec \"\$@\"" "$cwd" "$@"' _ "$root" "$top" "$cwd" "$@"
