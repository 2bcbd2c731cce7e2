#!/usr/bin/env bash
# Builds the Debian package, checks it, installs it, uses the installed
# programs as a user would from a fresh home, then purges it and checks that
# nothing of it is left. Installing needs root: without it the test is skipped,
# except under CI, where it fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUENLOR_BUILD_DIR:-$root/build}

if [ "$(id -u)" -ne 0 ]; then
    if [ "${CI:-}" = "true" ]; then
        echo "test-package: needs root to install the package" >&2
        exit 1
    fi
    echo "test-package: skipped, installing a package needs root"
    exit 0
fi
if dpkg-query -W -f='${Status}' quenlor 2>/dev/null | grep -q installed; then
    echo "test-package: quenlor is already installed; remove it first" >&2
    exit 1
fi

fail() {
    echo "test-package: FAIL: $*" >&2
    exit 1
}
step() { echo "test-package: $*"; }

apt=(apt-get -y -qq -o DPkg::Lock::Timeout=300)
work=$(mktemp -d)
installed=0
cleanup() {
    if [ "$installed" = 1 ]; then
        DEBIAN_FRONTEND=noninteractive "${apt[@]}" purge quenlor >/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

deb=$("$root/scripts/package.sh" | tail -n 1)
cmake --build "$build" --target quenlor-windowprobe >/dev/null
probe=$build/tests/package/quenlor-windowprobe.so
[ -f "$probe" ] || fail "no window probe at $probe"
step "built $(basename "$deb")"

# apt reads a local package as its own unprivileged user: hand it a copy it can reach.
cp "$deb" "$work/"
chmod a+rx "$work"
chmod a+r "$work/$(basename "$deb")"
lintian --fail-on error --tag-display-limit 0 "$work/$(basename "$deb")" || fail "lintian found errors"
step "lintian: no errors"

# What the system holds before, to compare after the purge.
snapshot() {
    find /usr /etc /opt /var/lib -xdev \
        \( -path /var/lib/apt -o -path /var/lib/dpkg -o -path /var/lib/ucf \) -prune -o -print 2>/dev/null | sort
}
snapshot >"$work/before"

installed=1
DEBIAN_FRONTEND=noninteractive "${apt[@]}" install "$work/$(basename "$deb")" >/dev/null \
    || fail "apt-get install failed"
step "installed"

desktop-file-validate /usr/share/applications/quenlor.desktop || fail "desktop-file-validate"
for size in 16 22 24 32 48 64 128 256; do
    icon=/usr/share/icons/hicolor/${size}x${size}/apps/quenlor.png
    file "$icon" | grep -q "PNG image data, $size x $size" || fail "no $size pixel icon: $(file "$icon")"
done

# A user elsewhere, with nothing set up.
home=$work/home
mkdir -p "$home" "$work/elsewhere"
cd "$work/elsewhere"
as_user() {
    env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$home" LANG=C.UTF-8 "$@"
}
cmake -DMANUAL=/usr/share/quenlor/manual/README.md -P "$root/src/app/check-manual.cmake" \
    || fail "the installed manual misses a picture it shows"
step "the manual's pictures are installed"
example=/usr/share/quenlor/examples/example.ses
[ -f "$example" ] || fail "no installed example"

listed=$(as_user quenlor-batch --list "$example") || fail "quenlor-batch --list failed"
expected=$("$build/bin/quenlor-batch" --settings "$root/src/xml/Setting.xml" --list "$root/files/example.ses")
[ "$(printf '%s\n' "$listed" | wc -l)" -gt 1 ] || fail "quenlor-batch --list shows no variable: $listed"
[ "$listed" = "$expected" ] || fail "installed quenlor-batch lists other variables than the build:
$listed
--- expected
$expected"
step "quenlor-batch --list finds the installed settings"

shown=$(as_user QT_QPA_PLATFORM=offscreen LD_PRELOAD="$probe" timeout 60 quenlor "$example") \
    || fail "the window did not start: $shown"
while IFS= read -r variable; do
    printf '%s\n' "$shown" | grep -qF -- "$variable" || fail "the window does not show $variable:
$shown"
done < <(printf '%s\n' "$listed" | tail -n +2 | cut -d, -f1 | tr -d '"')
step "the window shows the example's variables"

for kind in ses:application/x-quenlor-session sesb:application/x-quenlor-state \
    qxml:application/x-quenlor-state+xml; do
    printf 'x\n' >"x.${kind%%:*}"
    type=$(as_user xdg-mime query filetype "x.${kind%%:*}")
    [ "$type" = "${kind#*:}" ] || fail "xdg-mime names x.${kind%%:*} $type"
    app=$(as_user xdg-mime query default "${kind#*:}")
    [ "$app" = quenlor.desktop ] || fail "${kind#*:} opens with '$app'"
done
step "file types name Quenlor's and open in it"

as_user MANPAGER=cat MANWIDTH=80 man quenlor-batch 2>&1 | grep -q -- '--list' || fail "man quenlor-batch"
as_user MANPAGER=cat man quenlor >/dev/null 2>&1 || fail "man quenlor"
[ "$(as_user bash -c '
    source /usr/share/bash-completion/bash_completion
    _completion_loader quenlor-batch
    COMP_WORDS=(quenlor-batch --li); COMP_CWORD=1; COMP_LINE="quenlor-batch --li"; COMP_POINT=${#COMP_LINE}
    _quenlor_batch quenlor-batch --li quenlor-batch
    echo "${COMPREPLY[*]}"')" = --list ] || fail "bash completion of --li"
step "man pages render, completion completes"

dpkg -L quenlor >"$work/files"
cd "$root"
DEBIAN_FRONTEND=noninteractive "${apt[@]}" purge quenlor >/dev/null || fail "apt-get purge failed"
installed=0
! dpkg-query -W quenlor >/dev/null 2>&1 || fail "dpkg still knows quenlor"
while IFS= read -r path; do
    if [ ! -d "$path" ] && { [ -e "$path" ] || [ -L "$path" ]; }; then
        fail "left after purge: $path"
    fi
done <"$work/files"
if ls /var/lib/dpkg/info/quenlor.* >/dev/null 2>&1; then
    fail "dpkg's records of quenlor are left"
fi
snapshot >"$work/after"
# Anything new must belong to a package apt brought in, or be a cache the
# system rebuilt without Quenlor in it.
while IFS= read -r path; do
    if dpkg -S "$path" >/dev/null 2>&1; then
        continue
    fi
    case $path in *quenlor*) fail "left after purge: $path" ;; esac
    if [ -f "$path" ] && grep -qai quenlor "$path"; then
        fail "left after purge: $path mentions quenlor"
    fi
done < <(comm -13 "$work/before" "$work/after")
for cache in /usr/share/mime/mime.cache /usr/share/applications/mimeinfo.cache \
    /usr/share/icons/hicolor/icon-theme.cache; do
    if [ -f "$cache" ] && grep -qai quenlor "$cache"; then
        fail "$cache still names quenlor"
    fi
done
step "purged, nothing left"
