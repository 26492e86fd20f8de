#!/usr/bin/env bash
# Soak: the real server with 8 reference bots that join, play, leave and
# return while the operator resets, warms up and loads maps. Every period it
# prints the server's resident memory and open descriptors, the update gaps
# the bots saw, its health and the sanitizer reports so far. At the end every
# bot leaves, memory and descriptors are compared with the same idle state
# after a first round of joins, 8 fresh clients must each get their welcome,
# the server must be healthy and stop in order.
#
# Fails (exit 1) on: a sanitizer report (server or bot), a server that died,
# a failed final join, more descriptors than at the start, resident memory
# grown beyond the bound (see RSS_BOUND_KB below), an unhealthy server at the
# end, a stop that was not in order.
#
# Usage: scripts/soak.sh [--minutes N] [--build DIR] [--period SECONDS] [--keep]
# Run it inside a private network namespace when other servers run on the
# machine; it takes free ports of its own (--port 0) in any case.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
minutes=20
build="$root/build"
period=60
keep=no
while [ $# -gt 0 ]; do
    case "$1" in
        --minutes) minutes=$2; shift 2 ;;
        --build) build=$(cd "$2" && pwd) || exit 2; shift 2 ;;
        --period) period=$2; shift 2 ;;
        --keep) keep=yes; shift ;;
        *) echo "usage: scripts/soak.sh [--minutes N] [--build DIR] [--period SECONDS] [--keep]" >&2; exit 2 ;;
    esac
done
case "$minutes$period" in *[!0-9]*) echo "soak: --minutes and --period take whole numbers" >&2; exit 2 ;; esac
[ "$period" -ge 1 ] || period=1
[ "$minutes" -ge 1 ] || minutes=1  # the warm-up and the idle states need some play

server_bin="$build/bin/rts-server"
bot_bin="$build/bin/rts-bot"
# The server plays in the build's game directory (game/'s files copied).
game="$build/game"
if [ ! -x "$server_bin" ] || [ ! -x "$bot_bin" ] || [ ! -f "$game/maps/arena.dat" ]; then
    [ -f "$build/CMakeCache.txt" ] || { echo "soak: no build in $build" >&2; exit 2; }
    cmake --build "$build" --target rts-server rts-bot rts-game-dir -j "$(nproc)" >/dev/null || exit 2
fi
sanitizer=$(sed -n 's/^RTS_SANITIZE:STRING=//p' "$build/CMakeCache.txt" 2>/dev/null)

# Memory the server may gain (resident memory less its fixed tables, see
# heap_kb) between the idle state after the warm-up and the idle state at the
# end. The normal build allocates nothing per tick and keeps fixed tables, so
# what it may gain is heap that the allocator keeps after peaks (client
# queues, /load, the admin requests) and stdio buffers: 2 MB, twice what the
# churn test allows for 10,000 short connections; a leak of a few bytes per
# world update or per client text exceeds it within minutes.
# ThreadSanitizer keeps its own bookkeeping of every thread's history and of
# the locks beside the shadow (a 3-minute soak grows it by under 1 MB): 32 MB.
# AddressSanitizer keeps freed memory in quarantine, capped here at 64 MB:
# 96 MB. These catch a gross leak; LeakSanitizer in the ASan build reports
# the small ones at the stop.
case "$sanitizer" in
    "") RSS_BOUND_KB=2048 ;;
    thread) RSS_BOUND_KB=32768 ;;
    *) RSS_BOUND_KB=98304 ;;
esac

work=$(mktemp -d "${TMPDIR:-/tmp}/rts-soak.XXXXXX")
reports="$work/sanitizer-reports"
mkdir -p "$reports" "$work/bots"
export ASAN_OPTIONS="log_path=$reports/asan:detect_leaks=1:abort_on_error=0:quarantine_size_mb=64"
export UBSAN_OPTIONS="log_path=$reports/ubsan:print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="log_path=$reports/tsan:halt_on_error=0:second_deadlock_stack=1"

failures=()
fail() { failures+=("$*"); echo "soak: FAIL: $*"; }
say() { echo "soak: [$(date -u +%T)] $*"; }

cd "$game"
mkfifo "$work/console"
# Bots that leave mid-match have their seats held for a rejoin; a short
# grace frees them well within the idle check below.
"$server_bin" --port 0 --admin 127.0.0.1:0 --rejoin-grace 5 arena < "$work/console" > "$work/server.log" 2>&1 &
server=$!
exec 3> "$work/console"

bot_loops=()
cleanup() {
    for pid in "${bot_loops[@]}"; do kill "$pid" 2>/dev/null; done
    [ -n "${fresh:-}" ] && kill "$fresh" 2>/dev/null
    if kill -0 "$server" 2>/dev/null; then
        echo /quit >&3 2>/dev/null
        sleep 2
        kill "$server" 2>/dev/null
    fi
    exec 3>&- 2>/dev/null
    wait 2>/dev/null
    if [ "$keep" = yes ] || [ ${#failures[@]} -gt 0 ]; then echo "soak: logs in $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

# Waits up to $1 seconds for a line matching $2 in the server log.
wait_log() {
    local deadline=$((SECONDS + $1))
    while [ $SECONDS -lt $deadline ]; do
        grep -qE "$2" "$work/server.log" && return 0
        kill -0 "$server" 2>/dev/null || return 1
        sleep 0.2
    done
    return 1
}
wait_log 60 '^admin: listening on ' || { cat "$work/server.log"; fail "the server did not start"; exit 1; }
wait_log 10 '^network: listening on ' || { cat "$work/server.log"; fail "the server did not listen"; exit 1; }
port=$(sed -n 's/^network: listening on .*:\([0-9]*\)$/\1/p' "$work/server.log" | head -1)
admin_port=$(sed -n 's|^admin: listening on http://[^:]*:\([0-9]*\)/$|\1|p' "$work/server.log" | head -1)
say "server pid $server port $port admin $admin_port build $build${sanitizer:+ ($sanitizer)} for $minutes min"

# One GET on the admin endpoint; prints the whole answer.
admin_get() {
    local answer
    exec 4<>"/dev/tcp/127.0.0.1/$admin_port" || return 1
    printf 'GET %s HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n' "$1" >&4
    answer=$(timeout 5 cat <&4)
    exec 4<&-
    printf '%s\n' "$answer"
}
healthz() { admin_get /healthz | head -1 | awk '{print $2}'; }
players() { admin_get /metrics | awk '$1 == "rts_players_connected" {print $2}'; }
rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$server/status" 2>/dev/null; }
# Resident memory less the server's fixed tables (its zero-filled data, some
# 100 MB, whose pages become resident as a match first reaches them) and, in
# a sanitized build, less the sanitizer's shadow of all memory (mapped below
# 0x500000000000, where no program memory lies): what is left is the heap,
# the thread stacks and the libraries, where a leak shows.
heap_kb() {
    awk -v bin="$(readlink -f "$server_bin")" -v sanitized="$sanitizer" '
        /^[0-9a-f]+-[0-9a-f]+ / {
            split($1, r, "-"); path = $6
            start = sprintf("%16s", r[1]); gsub(/ /, "0", start)
            skip = (path == "" && prev == bin && r[1] == prevEnd) ||
                   (sanitized != "" && start < "0000500000000000")
            prev = path; prevEnd = r[2]; next
        }
        $1 == "Rss:" && !skip { kb += $2 }
        END { print kb + 0 }' "/proc/$server/smaps" 2>/dev/null
}
fds() { ls "/proc/$server/fd" 2>/dev/null | wc -l; }

# Waits until the server holds no client, up to $1 seconds.
wait_idle() {
    local deadline=$((SECONDS + $1))
    while [ $SECONDS -lt $deadline ]; do
        [ "$(players)" = 0 ] && return 0
        sleep 0.5
    done
    return 1
}

# 8 fresh clients in one bot process; every one must receive its welcome.
# Prints how many did.
fresh_join() {
    local log="$work/fresh-$1.log" deadline=$((SECONDS + 30)) got=0
    "$bot_bin" --port "$port" --units cfg/units.dat --name "Fresh$1-" --count 8 --players 8 \
        --max-seconds 60 --log "$log" > "$work/fresh-$1.summary" 2> "$work/fresh-$1.err" &
    fresh=$!
    while [ $SECONDS -lt $deadline ]; do
        got=$(awk '$3 == "tcp<" && $4 ~ /^1000#/ {print $2}' "$log" 2>/dev/null | sort -u | wc -l)
        [ "$got" -ge 8 ] && break
        kill -0 "$fresh" 2>/dev/null || break
        sleep 0.2
    done
    kill "$fresh" 2>/dev/null
    wait "$fresh" 2>/dev/null
    fresh=
    echo "$got"
}

# One bot seat: a bot joins, plays one match (or leaves after 30 to 150 s,
# possibly in the middle of it), and returns after a short pause.
bot_seat() {
    local seat=$1 gen=$2 run=0 child=
    RANDOM=$((seat * 7919 + gen))
    # Stopping the seat stops its bot too (it prints its summary and leaves).
    trap '[ -n "$child" ] && kill "$child" 2>/dev/null; wait; exit 0' TERM
    while :; do
        run=$((run + 1))
        local stay=$((30 + RANDOM % 120)) want=$((2 + RANDOM % 7))
        "$bot_bin" --port "$port" --units cfg/units.dat --name "Seat$seat-$gen-$run" --seed $((seat * 1000 + gen * 100 + run)) \
            --players "$want" --max-seconds "$stay" > "$work/bots/$seat-$gen-$run.summary" 2> "$work/bots/$seat-$gen-$run.err" &
        child=$!
        wait "$child"
        echo "$?" > "$work/bots/$seat-$gen-$run.status"
        child=
        sleep "0.$((RANDOM % 10))"
    done
}
generation=0
start_seats() {
    generation=$((generation + 1))
    for seat in 1 2 3 4 5 6 7 8; do
        bot_seat "$seat" "$generation" &
        bot_loops+=($!)
    done
}
# Every bot leaves; then the server must come back to holding no client.
stop_seats() {
    for pid in "${bot_loops[@]}"; do kill "$pid" 2>/dev/null; done
    for pid in "${bot_loops[@]}"; do wait "$pid" 2>/dev/null; done
    bot_loops=()
    echo /reset >&3
    wait_idle 60 || fail "$(players) clients still connected after every bot left"
    sleep 1
}

# The operator: a command every 10 to 40 s.
commands=(/reset /warmup "/load arena" "/load duel" /status /who /reset "/load arena")
sent_commands=0
# Bot runs are counted once, when their summary is read.
declare -A counted=()
total_runs=0 total_errors=0 total_long_gaps=0 longest_gap=0 unhealthy=0

report() {
    local runs=0 errors=0 long_gaps=0 longest=0 f name health
    for f in "$work"/bots/*.status; do
        [ -e "$f" ] || continue
        name=${f%.status}
        [ -n "${counted[$name]:-}" ] && continue
        counted[$name]=1
        runs=$((runs + 1))
        while read -r line; do
            case "$line" in *error=*) errors=$((errors + 1)) ;; esac
            local g n
            g=$(sed -n 's/.* longest_update_gap_ms=\([0-9]*\).*/\1/p' <<< "$line")
            n=$(sed -n 's/.* update_gaps_over_2500ms=\([0-9]*\).*/\1/p' <<< "$line")
            [ -n "$g" ] && [ "$g" -gt "$longest" ] && longest=$g
            [ -n "$n" ] && long_gaps=$((long_gaps + n))
        done < "$name.summary"
        grep -q "rts-bot: .*: " "$name.err" 2>/dev/null && errors=$((errors + 1))
        [ "$(cat "$f")" -ge 128 ] && fail "a bot crashed: $(basename "$name") status $(cat "$f")"
    done
    total_runs=$((total_runs + runs))
    total_errors=$((total_errors + errors))
    total_long_gaps=$((total_long_gaps + long_gaps))
    [ "$longest" -gt "$longest_gap" ] && longest_gap=$longest
    health=$(healthz)
    [ "$health" = 200 ] || unhealthy=$((unhealthy + 1))
    say "$1 rss_kb=$(rss_kb) heap_kb=$(heap_kb) fds=$(fds) players=$(players) health=$health bot_runs=$runs bot_errors=$errors" \
        "longest_update_gap_ms=$longest update_gaps_over_2500ms=$long_gaps commands=$sent_commands" \
        "sanitizer_reports=$(ls "$reports" | wc -l)"
}

start=$SECONDS
end=$((start + minutes * 60))
# The idle state to compare with comes after a warm-up of play (a minute,
# or a third of a short soak), so that what the server sets up once (the
# threads' buffers, the queues, stdio) is in place.
warmup_end=$((start + (minutes * 20 < 60 ? minutes * 20 : 60)))
baseline=no
start_seats
next_report=$((start + period))
next_command=$((start + 3))
RANDOM=4242
while [ $SECONDS -lt $end ]; do
    if ! kill -0 "$server" 2>/dev/null; then
        fail "the server died: $(tail -5 "$work/server.log")"
        break
    fi
    if [ $baseline = no ] && [ $SECONDS -ge $warmup_end ]; then
        stop_seats
        rss0=$(rss_kb) heap0=$(heap_kb) fds0=$(fds)
        say "idle after the warm-up: rss_kb=$rss0 heap_kb=$heap0 fds=$fds0"
        baseline=yes
        start_seats
    fi
    if [ $SECONDS -ge $next_command ]; then
        echo "${commands[RANDOM % ${#commands[@]}]}" >&3
        sent_commands=$((sent_commands + 1))
        # Often enough to hit every phase, seldom enough for matches to end.
        next_command=$((SECONDS + 10 + RANDOM % 30))
    fi
    if [ $SECONDS -ge $next_report ]; then
        report "at $(( (SECONDS - start) / 60 )) min $(( (SECONDS - start) % 60 )) s:"
        next_report=$((next_report + period))
    fi
    sleep 0.5
done

# Every bot leaves; then the same idle state as after the warm-up.
if kill -0 "$server" 2>/dev/null; then
    stop_seats
    report "end of play:"
    rss1=$(rss_kb) heap1=$(heap_kb) fds1=$(fds)
    growth=$((heap1 - heap0))
    say "idle at the end: rss_kb=$rss1 (after the warm-up $rss0) heap_kb=$heap1 (grew $growth, bound $RSS_BOUND_KB)" \
        "fds=$fds1 (after the warm-up $fds0)"
    [ "$fds1" -le "$fds0" ] || fail "descriptors grew from $fds0 to $fds1"
    [ "$growth" -le "$RSS_BOUND_KB" ] || fail "resident memory grew by $growth kB (bound $RSS_BOUND_KB kB)"

    got=$(fresh_join end)
    [ "$got" = 8 ] || fail "final join: $got of 8 fresh clients got their welcome"
    say "final join: $got of 8 fresh clients got their welcome"
    health=$(healthz)
    [ "$health" = 200 ] || fail "the server is not healthy at the end: $(admin_get /healthz | tail -1)"
    grep -q 'refused: ' "$work/server.log" && say "/load refusals (a used slot without a start): $(grep -c 'refused: ' "$work/server.log")"
    echo /quit >&3
    wait "$server"
    status=$?
    [ "$status" = 0 ] || fail "the server's exit status is $status"
    grep -q '^server stopped: exit status 0' "$work/server.log" || fail "the server did not stop in order"
fi

say "bot runs $total_runs, bot errors $total_errors, longest update gap ${longest_gap} ms," \
    "update gaps over 2500 ms $total_long_gaps, commands $sent_commands, unhealthy checks $unhealthy"
if [ -n "$(ls -A "$reports")" ]; then
    fail "sanitizer reports:"
    cat "$reports"/*
fi
grep -E 'runtime error|AddressSanitizer|ThreadSanitizer' "$work/server.log" && fail "sanitizer output in the server log"
if [ ${#failures[@]} -gt 0 ]; then
    echo "soak: FAILED (${#failures[@]}): ${failures[*]}"
    exit 1
fi
echo "soak: passed"
