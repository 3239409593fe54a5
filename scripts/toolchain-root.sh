#!/usr/bin/env bash
# Creates (once) the Debian 13 root that holds the mingw-w64 12 cross compiler and Wine 10.
# The root lives in a cache folder outside the work tree so later runs on this machine reuse it.
# Safe to re-run after a failure: a half-made root is discarded and made again.
set -euo pipefail

root="${ORVIK_TOOLCHAIN_ROOT:-/var/cache/orvik/trixie-root}"
# Bump when the package list changes so existing roots are brought up to date.
stamp_value="packages-v3"
packages=(
  ca-certificates cmake ninja-build make
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev
  wine wine64 xvfb xauth
  nlohmann-json3-dev libcli11-dev libstb-dev googletest
)

in_root() {
  # A private mount namespace: the mounts vanish with the command, nothing leaks on failure.
  unshare --mount --propagation private bash -c '
    set -e; r="$1"; shift
    mount -t proc proc "$r/proc"
    mount --rbind /dev "$r/dev"
    mount -t tmpfs tmpfs "$r/tmp"
    exec chroot "$r" "$@"' _ "$1" "${@:2}"
}

link_headers() {
  # The cross compiler sees just these packages' headers, never the root's whole /usr/include.
  local inc="$root/opt/orvik/include"
  mkdir -p "$inc"
  ln -sfn /usr/include/nlohmann "$inc/nlohmann"
  ln -sfn /usr/include/stb "$inc/stb"
}

if [[ -f "$root/.orvik-stamp" && "$(cat "$root/.orvik-stamp")" == "$stamp_value" ]]; then
  link_headers
  exit 0
fi

if ! command -v debootstrap >/dev/null; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap >/dev/null
fi

if [[ ! -x "$root/usr/bin/apt-get" || ! -f "$root/.orvik-base" ]]; then
  echo "toolchain root: creating $root (debootstrap trixie)" >&2
  rm -rf "$root"
  mkdir -p "$(dirname "$root")"
  debootstrap --variant=minbase trixie "$root" >"$(dirname "$root")/debootstrap.log" 2>&1 || {
    tail -20 "$(dirname "$root")/debootstrap.log" >&2; exit 1; }
  touch "$root/.orvik-base"
fi

echo "toolchain root: installing packages" >&2
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
in_root "$root" /usr/bin/env DEBIAN_FRONTEND=noninteractive bash -c "
  set -e
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends ${packages[*]} >/dev/null
  apt-get clean
  rm -rf /var/lib/apt/lists/*"
link_headers
echo "$stamp_value" > "$root/.orvik-stamp"
echo "toolchain root: ready" >&2
