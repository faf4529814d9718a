#!/usr/bin/env bash
# getblockchaininfo under wrk (64 connections) against a Release corvaned on
# testnet, beside nginx serving a small static file on the same machine in the
# same run. Prints both rates in requests per second and their ratio.
# Usage: bench/rpc/load.sh [seconds]   (builds build/bench first when needed)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
seconds="${1:-10}"
connections=64
threads=2

need=()
command -v wrk >/dev/null || need+=(wrk)
command -v nginx >/dev/null || [[ -x /usr/sbin/nginx ]] || need+=(nginx-light)
if ((${#need[@]})); then
  echo "load: installing ${need[*]}" >&2
  SUDO=""; [[ $(id -u) -ne 0 ]] && SUDO="sudo"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi
nginx_bin="$(command -v nginx || echo /usr/sbin/nginx)"

build="$root/build/bench"
if [[ ! -x "$build/src/app/corvaned" ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCRVN_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" --target corvaned
fi

work="$(mktemp -d)"
chmod 755 "$work"  # nginx workers run as an unprivileged user
node_pid=""; nginx_started=""
cleanup() {
  [[ -n "$node_pid" ]] && kill "$node_pid" 2>/dev/null && wait "$node_pid" 2>/dev/null || true
  [[ -n "$nginx_started" ]] && "$nginx_bin" -p "$work/nginx" -c "$work/nginx/nginx.conf" -s stop 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
rpc_port="$(free_port)"; nginx_port="$(free_port)"

"$build/src/app/corvaned" --network testnet --data-dir "$work/node" --p2p-addr 127.0.0.1:0 \
  --rpc-addr "127.0.0.1:$rpc_port" 2>"$work/node.log" >/dev/null &
node_pid=$!

mkdir -p "$work/nginx/logs" "$work/nginx/html"
# A static file about the size of the RPC answer.
head -c 300 /dev/zero | tr '\0' 'x' >"$work/nginx/html/info.json"
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes auto;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $work/nginx/tmp;
  proxy_temp_path $work/nginx/tmp;
  fastcgi_temp_path $work/nginx/tmp;
  uwsgi_temp_path $work/nginx/tmp;
  scgi_temp_path $work/nginx/tmp;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/nginx/html;
  }
}
CONF
"$nginx_bin" -p "$work/nginx" -c "$work/nginx/nginx.conf"
nginx_started=1

cat >"$work/post.lua" <<'LUA'
wrk.method = "POST"
wrk.body = '{"id":1,"method":"getblockchaininfo","params":[]}'
wrk.headers["Content-Type"] = "application/json"
LUA

for _ in $(seq 100); do
  grep -q "JSON-RPC server listening" "$work/node.log" 2>/dev/null &&
    curl -s -o /dev/null "http://127.0.0.1:$rpc_port/" 2>/dev/null && break
  sleep 0.1
done
sleep 0.5
echo "== body: $(curl -s -X POST -d '{"id":1,"method":"getblockchaininfo"}' "http://127.0.0.1:$rpc_port/" | head -c 300)"

rate() { awk '/Requests\/sec/ {print $2}'; }
echo "== corvaned getblockchaininfo ($connections connections, ${seconds}s)"
rpc_out="$(wrk -t"$threads" -c"$connections" -d"${seconds}s" -s "$work/post.lua" "http://127.0.0.1:$rpc_port/")"
echo "$rpc_out"
echo "== nginx static file ($connections connections, ${seconds}s)"
nginx_out="$(wrk -t"$threads" -c"$connections" -d"${seconds}s" "http://127.0.0.1:$nginx_port/info.json")"
echo "$nginx_out"
grep -q "Non-2xx" <<<"$nginx_out" && { echo "load: nginx answered with errors" >&2; exit 1; }
rpc_rate="$(echo "$rpc_out" | rate)"; nginx_rate="$(echo "$nginx_out" | rate)"
python3 -c "print(f'getblockchaininfo: {float(\"$rpc_rate\"):.0f} req/s, nginx: {float(\"$nginx_rate\"):.0f} req/s, ratio {float(\"$rpc_rate\")/float(\"$nginx_rate\"):.2f}')"
