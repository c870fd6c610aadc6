#!/usr/bin/env bash
# Checks the Debian package that ./build.sh package makes:
#   packaging/check.sh build-package/zubbobash_VERSION_ARCH.deb
# lintian finds no error and no warning beyond the one kept (see the README);
# the desktop entry, the AppStream metainfo and both manual pages validate
# without a remark; the dependencies were computed; cbl prints the package's
# version; and the game, unpacked with dpkg-deb -x into a temporary root,
# starts from there under Xvfb and shows its title picture. Every check runs;
# the exit status is 1 when one of them failed.
set -uo pipefail

if [ $# -ne 1 ] || [ ! -f "$1" ]; then
  echo "usage: $0 PACKAGE.deb" >&2
  exit 2
fi
deb=$(realpath "$1")

# cbl is a tool for everyone, so it goes to /usr/bin although the package is a game.
kept_lintian_warnings=package-section-games-but-has-usr-bin
readonly screen_pixels=$((800 * 600))  # the game's window fills the virtual screen

failures=0
fail() {
  echo "check.sh: FAILED: $*" >&2
  failures=$((failures + 1))
}
pass() { echo "check.sh: ok: $*"; }

work=$(mktemp -d)
xvfb=0
game=0
cleanup() {
  [ "$game" -gt 0 ] && kill -KILL "$game" 2>/dev/null
  [ "$xvfb" -gt 0 ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
root=$work/root
if ! dpkg-deb -x "$deb" "$root"; then
  echo "check.sh: $deb: cannot be unpacked" >&2
  exit 1
fi

if lintian --fail-on error,warning --suppress-tags "$kept_lintian_warnings" "$deb"; then
  pass "lintian"
else
  fail "lintian reports the errors or warnings above"
fi

desktop=$root/usr/share/applications/zubbobash.desktop
if remarks=$(desktop-file-validate "$desktop" 2>&1) && [ -z "$remarks" ]; then
  pass "desktop-file-validate"
else
  fail "desktop-file-validate $desktop: $remarks"
fi

metainfo=("$root"/usr/share/metainfo/*.metainfo.xml)
if [ ${#metainfo[@]} -eq 1 ] && [ -f "${metainfo[0]}" ] && appstreamcli validate --no-net "${metainfo[0]}"; then
  pass "appstreamcli validate --no-net"
else
  fail "the package should hold one valid AppStream metainfo file"
fi

for page in man6/zubbobash.6.gz man1/cbl.1.gz; do
  if [ -f "$root/usr/share/man/$page" ] &&
    remarks=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/usr/share/man/$page" 2>&1 >/dev/null) &&
    [ -z "$remarks" ]; then
    pass "man --warnings $page"
  else
    fail "manual page $page missing or with warnings: $remarks"
  fi
done

if dpkg-deb -f "$deb" Depends | grep -q 'libsdl2-2\.0-0'; then
  pass "dependencies computed from the binaries"
else
  fail "Depends should name the SDL library the game links: $(dpkg-deb -f "$deb" Depends)"
fi

version=$(dpkg-deb -f "$deb" Version)
if [ "$("$root/usr/bin/cbl" --version)" = "cbl $version" ]; then
  pass "cbl --version prints the package's version $version"
else
  fail "cbl --version should print 'cbl $version'"
fi

# The game from the unpacked tree, on a virtual screen exactly its size: the
# screen, once the title is in, should be the title picture packed in the
# game's own archive (read out with the packaged cbl).
shows_title() {
  local differing status
  import -display ":$display" -window root "$work/screen.png" 2>/dev/null || return 1
  differing=$(compare -metric AE "$work/title.png" "$work/screen.png" null: 2>&1)
  status=$?
  # 0: identical, 1: different; anything else (sizes differ) is no match.
  [ $status -le 1 ] && [[ $differing =~ ^[0-9.e+]+$ ]] &&
    awk -v d="$differing" -v n="$screen_pixels" 'BEGIN { exit !(d <= n / 100) }'
}
start_game() {
  DISPLAY=":$display" SDL_AUDIODRIVER=dummy "$root/usr/games/zubbobash" </dev/null >"$work/game.log" 2>&1 &
  game=$!
}
title_check() {
  "$root/usr/bin/cbl" cat "$root/usr/share/games/zubbobash/graph.cbl" title.png >"$work/title.png" ||
    { reason="the package's graph.cbl holds no title.png"; return 1; }
  Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/display" </dev/null >"$work/xvfb.log" 2>&1 &
  xvfb=$!
  for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
  done
  display=$(cat "$work/display")
  [ -n "$display" ] || { reason="Xvfb did not start: $(cat "$work/xvfb.log")"; return 1; }

  # A loaded machine may take a while to load the assets. Only one copy of the
  # game runs at a time on a machine: one started elsewhere makes ours end at
  # once with 255, and ours is started again until the deadline.
  local deadline=$((SECONDS + 60)) status
  start_game
  until shows_title; do
    if ! kill -0 "$game" 2>/dev/null; then
      wait "$game"
      status=$?
      game=0
      [ $status -eq 255 ] || { reason="the game ended with $status: $(cat "$work/game.log")"; return 1; }
      [ $SECONDS -lt $deadline ] || { reason="another copy of the game kept running"; return 1; }
      sleep 2
      start_game
    fi
    [ $SECONDS -lt $deadline ] || { reason="the screen never showed the title picture"; return 1; }
    sleep 0.2
  done

  # SDL turns SIGTERM into a quit, which the game ends on with 0 (SIGINT is
  # ignored by background jobs of a script).
  kill -TERM "$game"
  for _ in $(seq 100); do
    kill -0 "$game" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$game" 2>/dev/null && { reason="the game did not end on a quit"; return 1; }
  wait "$game"
  status=$?
  game=0
  [ $status -eq 0 ] || { reason="the game ended with $status on a quit, not 0"; return 1; }
}
reason=
if title_check; then
  pass "the unpacked game shows its title under Xvfb"
else
  fail "unpacked game under Xvfb: $reason"
fi

[ $failures -eq 0 ] || exit 1
