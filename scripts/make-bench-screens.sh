#!/usr/bin/env bash
# Makes the real screenshots the encoding benchmark measures besides its synthetic frame:
# small X applications on a 1920x1080 Xvfb screen, captured with xwd and stored as PNG in
# bench/data/. Needs: xvfb x11-apps x11-utils xterm xfonts-base fonts-dejavu-core python3.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs the commands given on stdin under a fresh Xvfb, then writes the root window to $1.
shoot() {
  local out=$1 display=:$((90 + RANDOM % 100)) script
  script=$(cat)
  Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  local xvfb=$!
  sleep 1
  DISPLAY=$display bash -c "$script" >/dev/null 2>&1 &
  local apps=$!
  sleep 4
  DISPLAY=$display xwd -root -silent >"$out"
  pkill -P "$apps" || true
  kill "$apps" "$xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
}

shoot "$work/xapps.xwd" <<'APPS'
xterm -geometry 100x40+20+20 -e sh -c 'ls -la /usr/lib/x86_64-linux-gnu | head -60; sleep 30' &
xterm -geometry 90x30+760+60 -bg '#1e1e2e' -fg '#cdd6f4' -e sh -c 'man -P cat ls | head -40; sleep 30' &
xcalc -geometry +1500+50 &
xclock -geometry 200x200+1600+600 &
xeyes -geometry 200x150+1350+650 &
xlogo -geometry 150x150+1700+850 &
xfontsel -geometry +40+700 &
xman -geometry 300x300+900+700 &
wait
APPS

shoot "$work/xterms.xwd" <<'APPS'
xterm -geometry 110x48+0+0 -fa 'DejaVu Sans Mono' -fs 9 -bg '#fdf6e3' -fg '#586e75' -e sh -c 'ls -la --color=always /usr/share | head -70; sleep 30' &
xterm -geometry 96x36+860+0 -fa 'DejaVu Sans Mono' -fs 10 -bg '#282c34' -fg '#abb2bf' -e sh -c 'grep -n --color=always -E "if|return|for" /usr/include/stdio.h | head -50; sleep 30' &
xedit -geometry 700x420+900+620 /etc/services &
xcalc -geometry +20+720 &
xclock -geometry 160x160+300+860 &
xmessage -geometry +400+760 -buttons 'OK,Cancel,Retry' 'The document has unsaved changes. Save them before closing?' &
wait
APPS

# XWD (ZPixmap, 32 bits a pixel, TrueColor) to RGBA PNG.
for name in xapps xterms; do
  python3 - "$work/$name.xwd" "$root/bench/data/$name.png" <<'PY'
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
h = struct.unpack('>25I', data[:100])
header, fmt, width, height, order, bpp, bpl, ncolors = h[0], h[2], h[4], h[5], h[7], h[11], h[12], h[19]
assert fmt == 2 and bpp == 32
at = header + ncolors * 12
rows = []
for y in range(height):
    line = data[at + y * bpl: at + y * bpl + width * 4]
    px = bytearray(width * 4)
    r, g, b = (2, 1, 0) if order == 0 else (1, 2, 3)
    px[0::4], px[1::4], px[2::4], px[3::4] = line[r::4], line[g::4], line[b::4], b'\xff' * width
    rows.append(b'\x00' + bytes(px))
def chunk(kind, body):
    return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0))
png += chunk(b'IDAT', zlib.compress(b''.join(rows), 9)) + chunk(b'IEND', b'')
open(sys.argv[2], 'wb').write(png)
print(sys.argv[2], width, height, len(png))
PY
done
