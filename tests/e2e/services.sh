# shellcheck shell=bash
# Sourced by the end-to-end tests that start services of their own, in a
# temporary folder $work: a single-node Slurm (munged, slurmctld, slurmd) and
# an sshd on 127.0.0.1 with keys made there. Every pid started goes into
# $pids; when the test ends they are stopped by pid, newest first, and $work
# goes (QUENLOR_KEEP_TEST_DIR keeps it). Exit 77: skipped, with the reason;
# under CI a missing part fails instead.

fail() {
    echo "FAIL: $*" >&2
    [ -f "${sshdir:-/nonexistent}/sshd.log" ] && tail -n 20 "$sshdir/sshd.log" >&2
    exit 1
}
skip() {
    [ "${CI:-}" = true ] && fail "$* (CI needs it)"
    echo "SKIP: $*"
    exit 77
}

work=$(mktemp -d)
pids=()
sshdir=
cleanup() {
    local i
    # The master connection Quenlor left behind, asked to go through its own socket.
    if [ -n "$sshdir" ] && [ -f "$sshdir/config" ]; then
        ssh -F "$sshdir/config" -o ControlPath="/tmp/qssh-$(id -u)/%C" -O exit cluster >/dev/null 2>&1 || true
    fi
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null || true
        wait "${pids[i]}" 2>/dev/null || true
    done
    if [ -n "${QUENLOR_KEEP_TEST_DIR:-}" ]; then echo "kept $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT

free_port() {
    local port
    while :; do
        port=$((20000 + RANDOM % 40000))
        if [ -z "$(ss -Hltn "sport = :$port" 2>/dev/null)" ]; then
            echo "$port"
            return
        fi
    done
}

# SLURM_EXTRA_CONF holds lines added to slurm.conf; SLURM_CONF is exported.
start_slurm() {
    local tool
    for tool in munged mungekey slurmctld slurmd sbatch sinfo ss; do
        command -v "$tool" >/dev/null || skip "$tool is not installed (packages slurm-wlm, munge, iproute2)"
    done
    [ "$(id -u)" = 0 ] || skip "a Slurm node of its own needs root (SlurmUser=root)"
    # munged wants every folder above its socket searchable.
    chmod 711 "$work"
    local m=$work/munge s=$work/slurm host
    mkdir -p "$m" "$s/state" "$s/spool"
    mungekey --create --keyfile="$m/munge.key" >"$m/mungekey.out" 2>&1 || skip "mungekey failed: $(cat "$m/mungekey.out")"
    munged --foreground --key-file="$m/munge.key" --socket="$m/socket" --pid-file="$m/munged.pid" \
        --log-file="$m/munged.log" --seed-file="$m/seed" >"$m/munged.out" 2>&1 &
    pids+=($!)
    for _ in $(seq 50); do
        [ -S "$m/socket" ] && break
        sleep 0.2
    done
    [ -S "$m/socket" ] || skip "munged did not start: $(cat "$m/munged.out")"

    host=$(hostname -s)
    cat >"$s/slurm.conf" <<EOF
ClusterName=quenlortest
SlurmctldHost=$host(127.0.0.1)
SlurmUser=root
SlurmdUser=root
SlurmctldPort=$(free_port)
SlurmdPort=$(free_port)
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$m/socket
StateSaveLocation=$s/state
SlurmdSpoolDir=$s/spool
SlurmctldPidFile=$s/slurmctld.pid
SlurmdPidFile=$s/slurmd.pid
SlurmctldLogFile=$s/slurmctld.log
SlurmdLogFile=$s/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
MpiDefault=none
MailProg=/bin/true
ReturnToService=2
NodeName=$host NodeAddr=127.0.0.1 CPUs=$(nproc) State=UNKNOWN
PartitionName=test Nodes=$host Default=YES MaxTime=INFINITE State=UP
${SLURM_EXTRA_CONF:-}
EOF
    export SLURM_CONF=$s/slurm.conf
    slurmctld -D -f "$SLURM_CONF" >"$s/slurmctld.out" 2>&1 &
    pids+=($!)
    slurmd -D -f "$SLURM_CONF" >"$s/slurmd.out" 2>&1 &
    pids+=($!)
    for _ in $(seq 60); do
        [ "$(sinfo -h -n "$host" -o %T 2>/dev/null)" = idle ] && return
        sleep 1
    done
    tail -n 5 "$s"/*.out "$s"/*.log >&2 || true
    skip "the Slurm node did not become idle within 60 s"
}


# sshd of our own for this user, on a free port; $sshdir/config names it
# "cluster" (its host key known) and "stranger" (its host key unknown).
start_sshd() {
    local tool port user name known
    for tool in ssh ssh-keygen rsync ss; do
        command -v "$tool" >/dev/null || skip "$tool is not installed (packages openssh-client, rsync, iproute2)"
    done
    [ -x /usr/sbin/sshd ] || skip "sshd is not installed (package openssh-server)"
    sshdir=$work/ssh
    mkdir -p "$sshdir"
    chmod 700 "$sshdir"
    ssh-keygen -q -t ed25519 -N '' -f "$sshdir/host_key"
    ssh-keygen -q -t ed25519 -N '' -f "$sshdir/user_key"
    cp "$sshdir/user_key.pub" "$sshdir/authorized_keys"
    port=$(free_port)
    user=$(id -un)
    cat >"$sshdir/sshd_config" <<EOF
Port $port
ListenAddress 127.0.0.1
HostKey $sshdir/host_key
AuthorizedKeysFile $sshdir/authorized_keys
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
UsePAM no
StrictModes no
PidFile $sshdir/sshd.pid
LogLevel VERBOSE
SetEnv SLURM_CONF=${SLURM_CONF:-}
EOF
    # Privilege separation needs this folder, which the package makes at boot.
    [ -d /run/sshd ] || mkdir -p /run/sshd
    /usr/sbin/sshd -D -e -f "$sshdir/sshd_config" 2>"$sshdir/sshd.log" &
    pids+=($!)
    for _ in $(seq 50); do
        [ -n "$(ss -Hltn "sport = :$port" 2>/dev/null)" ] && break
        sleep 0.2
    done
    [ -n "$(ss -Hltn "sport = :$port" 2>/dev/null)" ] || skip "sshd did not start: $(cat "$sshdir/sshd.log")"

    echo "[127.0.0.1]:$port $(cut -d' ' -f1,2 "$sshdir/host_key.pub")" >"$sshdir/known_hosts"
    : >"$sshdir/known_hosts_empty"
    for name in cluster stranger; do
        known=$sshdir/known_hosts
        [ "$name" = stranger ] && known=$sshdir/known_hosts_empty
        cat >>"$sshdir/config" <<EOF
Host $name
    HostName 127.0.0.1
    Port $port
    User $user
    IdentityFile $sshdir/user_key
    IdentitiesOnly yes
    UserKnownHostsFile $known
    GlobalKnownHostsFile /dev/null

EOF
    done
}

# The cluster of the remote tests: Slurm whose arrays hold at most four
# tasks, reached over ssh.
start_remote_cluster() {
    SLURM_EXTRA_CONF="MaxArraySize=4" start_slurm
    start_sshd
}

# The ssh logins sshd accepted so far.
logins() { grep -c 'Accepted publickey' "$sshdir/sshd.log" || true; }
