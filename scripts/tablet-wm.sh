# Sourced by the scripts that start an X server: start_tablet_wm starts the
# tablet's window manager (matchbox) on DISPLAY as a child of the calling
# shell, sets tablet_wm to its process id and returns once it manages the
# screen (non-zero when it does not start). Application windows get no
# decorations of the window manager's own (the platform stand-in draws the
# tablet's title area) and no key is bound: the tablet's keys all reach the
# programs.
start_tablet_wm() {
    tablet_wm=""
    if ! command -v matchbox-window-manager >/dev/null 2>&1; then
        echo "matchbox-window-manager is missing (scripts/install-deps installs it)" >&2
        return 1
    fi
    # No home: its look is the installed theme's, never a user's own.
    HOME=/nonexistent matchbox-window-manager -display "$DISPLAY" -use_titlebar no -use_cursor yes \
        -kbdconfig /dev/null >/dev/null 2>&1 &
    tablet_wm=$!
    # It manages the screen once it has named its check window on the root.
    _tries=0
    until xprop -display "$DISPLAY" -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
        if ! kill -0 "$tablet_wm" 2>/dev/null || [ $_tries -ge 600 ]; then
            echo "the window manager did not start" >&2
            kill "$tablet_wm" 2>/dev/null
            tablet_wm=""
            return 1
        fi
        _tries=$((_tries + 1))
        sleep 0.05
    done
}
