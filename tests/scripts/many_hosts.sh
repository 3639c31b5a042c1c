#!/usr/bin/env bash
# The README's recipes for archives spread over many hosts, run over real
# ssh logins: three hosts made as network namespaces on this machine, each
# with its own address on a bridge and its own sshd, and a fourth namespace
# as the client that runs GNU parallel. The program is installed from the
# build into a prefix of its own, which the hosts' sessions find on PATH.
#
#   1. One process per document, each sent with its profile and its worksheet
#      brought back (--transferfile, --return, --cleanup), each job in a
#      folder of its own on its host (--workdir qx2wk1-{#}: jobs of one host
#      sharing a folder remove it under each other's feet as they clean up):
#      every worksheet is the one a local run writes, and nothing is left on
#      the hosts.
#   2. The batch mode on shards of the file list, on a file system the hosts
#      share, each shard with a report of its own: the worksheets are those of
#      local runs, and the merged report has one good line per document.
#   3. Recipe 1 with a job log, while one host's sshd (and everything it
#      runs) is stopped half-way: the run fails for that host's documents,
#      and the same recipe with --resume-failed on the hosts still up
#      converts exactly those again; a document whose worksheet was lost on
#      its way back (its job counts as done) is converted once more by a pass
#      over the documents without a worksheet. Nothing is lost, and every
#      worksheet is still the one a local run writes.
#
# The hosts' traffic stays on their own addresses, inside the namespaces;
# the machine's own network is not touched. Without root or `ip`, or where
# namespaces cannot be made, the script says so and exits 77 (skipped).
# Usage: bash many_hosts.sh BUILD/qx2wk1 SOURCE_DIR
set -uo pipefail
skip() {
    echo "many_hosts: skipped: $*"
    exit 77
}
[[ $(id -u) -eq 0 ]] || skip "network namespaces need root"
for tool in ip unshare /usr/sbin/sshd ssh ssh-keygen rsync parallel cmake; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/setup.sh installs it)"
done
build=$(cd "$(dirname "$1")" && pwd)
top=$(cd "$2" && pwd)
# shellcheck source=checks.bash
. "$(dirname "${BASH_SOURCE[0]}")/checks.bash"

work=$(mktemp -d)
chmod 755 "$work"
tag=qxh$$
client=${tag}c
hosts=("${tag}h1" "${tag}h2" "${tag}h3")
addresses=(10.77.41.11 10.77.41.12 10.77.41.13)
made=()
cleanup() {
    local ns
    for ns in "${made[@]}"; do
        # Every process of the namespace: its sshd and the sessions' children.
        ip netns pids "$ns" 2>/dev/null | xargs -r kill -KILL 2>/dev/null
        ip netns del "$ns" 2>/dev/null
    done
    rm -rf "$work"
}
trap cleanup EXIT
# The client has a home of its own too (ssh reads its settings from there).
in_client() {
    ip netns exec "$client" unshare -m sh -c 'mount --bind "$0" /root && HOME=/root exec "$@"' "$work/client-home" "$@"
}

# The network: the client holds the bridge, each host a veth pair onto it.
ip netns add "$client" 2>/dev/null || skip "network namespaces cannot be made here"
made+=("$client")
ip -n "$client" link set lo up
ip -n "$client" link add br0 type bridge || skip "no bridge can be made in a namespace"
ip -n "$client" addr add 10.77.41.1/24 dev br0
ip -n "$client" link set br0 up
for i in "${!hosts[@]}"; do
    ns=${hosts[$i]}
    ip netns add "$ns" || skip "network namespaces cannot be made here"
    made+=("$ns")
    ip -n "$ns" link set lo up
    ip -n "$client" link add "v$i" type veth peer name eth0 netns "$ns" || skip "no veth pair can be made"
    ip -n "$client" link set "v$i" master br0 up
    ip -n "$ns" addr add "${addresses[$i]}/24" dev eth0
    ip -n "$ns" link set eth0 up
done

# The program, installed from the build.
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null || { echo "FAIL: cannot install the build" >&2; exit 1; }
[[ -x $prefix/bin/qx2wk1 ]] || { echo "FAIL: no qx2wk1 in the installed prefix" >&2; exit 1; }

# Keys made here; sshd on each host's address, with a home of its own (the
# hosts share this machine's files, as hosts share a network file system,
# but not their home folders).
mkdir -p "$work/client-home/.ssh" /run/sshd
ssh-keygen -q -t ed25519 -N '' -f "$work/client_key"
ssh-keygen -q -t ed25519 -N '' -f "$work/host_key"
cp "$work/client_key.pub" "$work/authorized_keys"
cat >"$work/sshd_config" <<EOF
HostKey $work/host_key
AuthorizedKeysFile $work/authorized_keys
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
MaxStartups 200
MaxSessions 200
SetEnv PATH=$prefix/bin:/usr/bin:/bin
EOF
cat >"$work/client-home/.ssh/config" <<EOF
Host *
    User root
    IdentityFile $work/client_key
    IdentitiesOnly yes
    UserKnownHostsFile /dev/null
    StrictHostKeyChecking no
    BatchMode yes
    ConnectTimeout 5
    LogLevel ERROR
    ControlMaster auto
    ControlPath $work/cm-%h
    ControlPersist 60
EOF
start_sshd() {
    local i=$1
    mkdir -p "$work/home$i"
    ip netns exec "${hosts[$i]}" unshare -m sh -c \
        "mount --bind '$work/home$i' /root && exec /usr/sbin/sshd -f '$work/sshd_config' -o ListenAddress=${addresses[$i]}" ||
        skip "sshd cannot be started in a namespace"
}
for i in "${!hosts[@]}"; do start_sshd "$i"; done
for i in "${!hosts[@]}"; do
    for _ in $(seq 50); do
        in_client ssh "${addresses[$i]}" true 2>/dev/null && break
        sleep 0.1
    done
    in_client ssh "${addresses[$i]}" true ||
        { echo "FAIL: no ssh login to host $i at ${addresses[$i]}" >&2; exit 1; }
done
# The logins as GNU parallel takes them: four jobs at once on each host.
for i in "${!hosts[@]}"; do echo "4/${addresses[$i]}"; done >"$work/HOSTS"
sed -n '1p;3p' "$work/HOSTS" >"$work/HOSTS.up"  # all but the second

# The archive: a few hundred documents with their profiles, and what local
# runs of the installed program make of them.
count=300
mkdir -p "$work/source/archive" "$work/local"
awk -v count="$count" -v dir="$work/source/archive" -v examples="$top/examples" -f "$top/bench/gen_small.awk"
(cd "$work/source" && for doc in archive/*.qxt; do
    name=$(basename "$doc" .qxt)
    env -u OKV -u CONVERT "$prefix/bin/qx2wk1" -q "$doc" "$work/local/$name.wk1" || echo "local run of $doc failed" >&2
done)
[[ $(find "$work/local" -name '*.wk1' | wc -l) -eq $count ]] || { echo "FAIL: the local runs did not write $count worksheets" >&2; exit 1; }

# same_as_local DIR: every document's worksheet in DIR is the local one, and
# DIR holds nothing else but the documents and their profiles.
same_as_local() {
    local dir=$1 what=$2 name differ=0 missing=0
    for doc in "$work/source/archive/"*.qxt; do
        name=$(basename "$doc" .qxt)
        if [[ ! -f $dir/$name.wk1 ]]; then
            missing=$((missing + 1))
        elif ! cmp -s "$dir/$name.wk1" "$work/local/$name.wk1"; then
            differ=$((differ + 1))
        fi
    done
    [[ $missing -eq 0 ]] || fail "$what: $missing of $count worksheets missing: $(for doc in "$work/source/archive/"*.qxt; do
        name=$(basename "$doc" .qxt)
        [[ -f $dir/$name.wk1 ]] || { echo "$name:"; grep -F "/$name.qxt " "$work/jobs.log" 2>/dev/null | cut -f2,7,8; }
    done | head -n 8 | tr '\n' ' ')"
    [[ $differ -eq 0 ]] || fail "$what: $differ worksheets differ from the local runs'"
    local others
    others=$(cd "$dir" && find . -type f ! -name '*.qxt' ! -name '*.@qx' ! -name '*.wk1' | head -n 5)
    [[ -z $others ]] || fail "$what: other files left: $others"
    [[ $(find "$dir" -name '*.wk1' | wc -l) -eq $count ]] || fail "$what: not $count worksheets"
}
# Nothing is left in the hosts' homes once --cleanup has run.
homes_clean() {
    local i left
    for i in "${!hosts[@]}"; do
        left=$(cd "$work/home$i" && find . -type f | head -n 3)
        [[ -z $left ]] || fail "$1: host $i keeps: $left"
    done
}

# 1. One process per document, as the README writes it.
cp -r "$work/source" "$work/r1"
(cd "$work/r1" && find archive -name '*.qxt' | in_client parallel --will-cite --sshloginfile "$work/HOSTS" \
    --workdir qx2wk1-{#} --transferfile {} --transferfile {.}.@qx --return {.}.wk1 --cleanup \
    qx2wk1 -q {} {.}.wk1) >"$work/r1.out" 2>"$work/r1.err" || fail "recipe 1: parallel exited $?: $(head -c 300 "$work/r1.err")"
same_as_local "$work/r1/archive" "recipe 1"
homes_clean "recipe 1"

# 2. The batch mode on shards of the list, on the shared file system, with a
#    report per shard merged by cat.
shared=$work/shared
mkdir -p "$shared/reports"
cp -r "$work/source/archive" "$shared/archive"
(find "$shared/archive" -name '*.qxt' | in_client parallel --will-cite --sshloginfile "$work/HOSTS" -n 50 \
    qx2wk1 -q -d "$shared/out" --report "$shared/reports/{#}.jsonl" {}) >"$work/r2.out" 2>"$work/r2.err" ||
    fail "recipe 2: parallel exited $?: $(head -c 300 "$work/r2.err")"
same_as_local "$shared/out" "recipe 2"
cat "$shared/reports/"*.jsonl >"$work/all.jsonl"
python3 - "$work/all.jsonl" "$shared" "$count" <<'PY' || fail "recipe 2: the merged report is not one good line per document"
import json, sys
path, shared, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
lines = [json.loads(l) for l in open(path, encoding="utf-8")]
assert len(lines) == count, len(lines)
inputs = sorted(l["input"] for l in lines)
assert len(set(inputs)) == count, "a document reported twice"
for l in lines:
    assert l["status"] == 0 and l["error"] is None and l["message"] is None, l
    name = l["input"].rsplit("/", 1)[1][: -len(".qxt")]
    assert l["input"] == f"{shared}/archive/{name}.qxt", l
    assert l["output"] == f"{shared}/out/{name}.wk1", l
    assert l["cells_written"] > 0 and l["input_bytes"] > 0, l
PY
# One report for each shard.
[[ $(ls "$shared/reports" | wc -l) -eq $(((count + 49) / 50)) ]] || fail "recipe 2: not one report per shard"

# 3. A host goes down half-way; the documents it did not bring back are
#    converted again on the hosts still up.
cp -r "$work/source" "$work/r3"
recipe3() {
    (cd "$work/r3" && find archive -name '*.qxt' | in_client parallel --will-cite --sshloginfile "$1" \
        --joblog "$work/jobs.log" "${@:2}" \
        --workdir qx2wk1-{#} --transferfile {} --transferfile {.}.@qx --return {.}.wk1 --cleanup \
        qx2wk1 -q {} {.}.wk1)
}
# The second host's sshd and everything it runs stop once a fifth of the
# worksheets is back.
(
    for _ in $(seq 600); do
        [[ $(find "$work/r3/archive" -name '*.wk1' | wc -l) -ge $((count / 5)) ]] && break
        sleep 0.05
    done
    ip netns pids "${hosts[1]}" | xargs -r kill -KILL 2>/dev/null
) &
stopper=$!
rc=0
recipe3 "$work/HOSTS" >"$work/r3.out" 2>"$work/r3.err" || rc=$?
wait "$stopper"
[[ $rc -ne 0 ]] || fail "recipe 3: the run with a host down did not fail"
failed=$(awk -F'\t' 'NR > 1 && $7 != 0' "$work/jobs.log" | wc -l)
failed_on_h2=$(awk -F'\t' -v h="${addresses[1]}" 'NR > 1 && $7 != 0 && index($2, h)' "$work/jobs.log" | wc -l)
[[ $failed_on_h2 -gt 0 ]] || fail "recipe 3: no job failed on the host that went down"
# (A job of a host still up may fail too on a machine this busy; the resumed
# run converts it again all the same.)
[[ $failed -eq $failed_on_h2 ]] ||
    echo "many_hosts: note: $((failed - failed_on_h2)) jobs failed on the hosts still up: $(awk -F'\t' -v h="${addresses[1]}" 'NR > 1 && $7 != 0 && !index($2, h) { print $2, $7, $9 }' "$work/jobs.log" | head -n 3)"
back=$(find "$work/r3/archive" -name '*.wk1' | wc -l)
[[ $back -lt $count ]] || fail "recipe 3: every worksheet came back although a host went down"
# What came back is whole: the worksheets there are the local runs' own.
for out in "$work/r3/archive/"*.wk1; do
    cmp -s "$out" "$work/local/$(basename "$out")" || fail "recipe 3: $(basename "$out") came back different"
done
# The failed jobs again, on the hosts still up.
recipe3 "$work/HOSTS.up" --resume-failed >>"$work/r3.out" 2>>"$work/r3.err" ||
    fail "recipe 3: --resume-failed exited $?: $(tail -c 300 "$work/r3.err")"
python3 - "$work/jobs.log" "$count" "$failed" <<'PY' || fail "recipe 3: the job log does not show each document done once"
import csv, sys
rows = list(csv.DictReader(open(sys.argv[1]), delimiter="\t"))
count, failed = int(sys.argv[2]), int(sys.argv[3])
done = {}
for r in rows:
    if r["Exitval"] == "0":
        done[r["Command"]] = done.get(r["Command"], 0) + 1
# Every document succeeded exactly once: the jobs done the first time were
# not run again, and those that failed were, once.
assert len(done) == count, (len(done), count)
assert all(n == 1 for n in done.values()), [c for c, n in done.items() if n > 1]
assert len(rows) == count + failed, (len(rows), count, failed)
PY
# A job whose host went down after its conversion but before its worksheet
# came back counts as done: the documents still without a worksheet are
# converted once more.
(cd "$work/r3" && find archive -name '*.qxt' | while read -r doc; do [ -e "${doc%.qxt}.wk1" ] || echo "$doc"; done) >"$work/missing"
if [[ -s $work/missing ]]; then
    echo "many_hosts: note: $(wc -l <"$work/missing") worksheets were lost on their way back; converted again"
    (cd "$work/r3" && in_client parallel --will-cite --sshloginfile "$work/HOSTS.up" \
        --workdir qx2wk1-{#} --transferfile {} --transferfile {.}.@qx --return {.}.wk1 --cleanup \
        qx2wk1 -q {} {.}.wk1 <"$work/missing") >>"$work/r3.out" 2>>"$work/r3.err" ||
        fail "recipe 3: the pass over the missing worksheets exited $?"
fi
same_as_local "$work/r3/archive" "recipe 3"
for i in 0 2; do
    left=$(cd "$work/home$i" && find . -type f | head -n 3)
    [[ -z $left ]] || fail "recipe 3: host $i keeps: $left"
done

if [[ $failures -gt 0 ]]; then
    echo "many_hosts: $failures failures" >&2
    exit 1
fi
echo "many_hosts: $count documents over 3 hosts per document, in shards with merged reports, and again after a host went down"
