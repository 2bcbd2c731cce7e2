#!/usr/bin/env bash
# The window's Submit to Cluster against a real sshd, rsync and single-node
# Slurm (MaxArraySize=4), all on 127.0.0.1:
#   remotewindow.sh WINDOW_TEST ANIMATOR_STANDIN
# The window test submits, watches, reruns, cancels and deletes; this script
# starts what it talks to, stops it by pid, and counts the ssh logins.
# Exit 77: skipped, with the reason.
set -euo pipefail
program=$(realpath "$1")
standin=$(realpath "$2")

# shellcheck source=services.sh
. "$(dirname "$0")/services.sh"
start_remote_cluster

QUENLOR_TEST_WORK=$work QUENLOR_TEST_SSH_CONFIG=$sshdir/config STANDIN_PATH=$standin \
    QT_QPA_PLATFORM=offscreen "$program" </dev/null || fail "the window test failed"
n=$(logins)
[ "$n" -ge 1 ] && [ "$n" -le 2 ] || fail "$n ssh logins, not one master connection"
echo "PASS: window on a remote cluster ($n ssh logins)"
