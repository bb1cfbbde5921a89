#!/usr/bin/env bash
# Runs a program on a virtual 1366x768 X screen under the openbox window manager: focus, activation
# and placement of windows differ there from the offscreen platform of the other tests.
set -euo pipefail
# The X server, the window manager and the program run at a raised priority where that is allowed
# (nice runs them all the same where it is not): the server stamps each key as it takes it in, so
# a scan typed through it keeps its pace on a busy machine.
exec nice -n -10 xvfb-run -a -s "-screen 0 1366x768x24" bash -c '
  openbox >/dev/null 2>&1 &
  wm=$!
  # The window manager announces itself on the root window once it runs; a busy machine can take
  # seconds to start it.
  for _ in $(seq 600); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.05
  done
  status=0
  QT_QPA_PLATFORM=xcb "$@" || status=$?
  kill "$wm" 2>/dev/null || true
  exit "$status"
' with-window-manager "$@"
