#!/bin/sh
# scripts/with-xvfb with a stand-in server that, like an X server still
# starting up, loses the first terminate signal: the command's status comes
# back and the server is ended all the same (the script waited forever). The
# stand-in serves no window manager.
set -u
src=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cat >"$tmp/Xvfb" <<'SERVER'
#!/bin/sh
echo 99 >&3
exec 3>&-
seen=0
trap 'seen=$((seen + 1)); [ $seen -ge 2 ] && exit 0' TERM
while :; do sleep 0.1; done
SERVER
chmod +x "$tmp/Xvfb"
PATH="$tmp:$PATH" XR_TABLET_WM=0 timeout 60 "$src/scripts/with-xvfb" sh -c 'exit 3'
status=$?
if [ $status -ne 3 ]; then
    echo "FAIL: with-xvfb ended with $status, not the command's 3"
    exit 1
fi
echo "with-xvfb ends a server that lost the first signal: ok"
