# Sourced by the tests that need a Slurm of their own: a single node (munged,
# slurmctld, slurmd) in the folder $work, each pid added to $pids for the
# caller to stop. SLURM_EXTRA_CONF holds lines added to slurm.conf.
# Needs the caller's skip function (exit 77 with the reason).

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

