#!/usr/bin/env bash
# Starts or stops the throwaway MariaDB server of a test run:
#
#   test-mariadb.sh start DIR   a fresh data folder in DIR, mariadbd as the current
#                               user on DIR/mysqld.sock and a free loopback port
#                               (written to DIR/port) of 127.0.0.1 and 127.0.0.2,
#                               with a CA and a server certificate made for the
#                               run (DIR/tls/ca.pem) that names localhost and
#                               127.0.0.1 but not 127.0.0.2
#   test-mariadb.sh stop DIR    stops that server and removes DIR
#
# The administrator is root over the socket, without a password. A server that
# cannot start makes "start" fail with the end of its error log.
set -euo pipefail

command=${1:?start or stop}
dir=${2:?data folder}

find_program() {
  for candidate in "$(command -v "$1" 2>/dev/null || true)" "/usr/sbin/$1" "/usr/bin/$1" "/usr/libexec/$1"; do
    if [ -n "$candidate" ] && [ -x "$candidate" ]; then echo "$candidate"; return 0; fi
  done
  echo "test-mariadb: $1 is not installed (Debian package mariadb-server)" >&2
  return 1
}

stop() {
  if [ -f "$dir/mysqld.pid" ]; then
    pid=$(cat "$dir/mysqld.pid" 2>/dev/null || true)
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
      kill -9 "$pid" 2>/dev/null || true
    fi
  fi
  rm -rf "$dir"
}

make_certificates() {
  local tls="$dir/tls"
  mkdir -p "$tls"
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Brackwen Test CA" \
    -keyout "$tls/ca-key.pem" -out "$tls/ca.pem" 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" \
    -keyout "$tls/server-key.pem" -out "$tls/server.csr" 2>/dev/null
  printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\n' > "$tls/san.ext"
  openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.pem" -CAkey "$tls/ca-key.pem" \
    -CAcreateserial -days 2 -extfile "$tls/san.ext" -out "$tls/server.pem" 2>/dev/null
  # A second CA that signed nothing: a client trusting only it must refuse the server.
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Brackwen Other CA" \
    -keyout "$tls/other-ca-key.pem" -out "$tls/other-ca.pem" 2>/dev/null
}

start() {
  stop
  mkdir -p "$dir"
  local install mariadbd user
  install=$(find_program mariadb-install-db)
  mariadbd=$(find_program mariadbd)
  user=$(id -un)
  make_certificates
  if ! "$install" --no-defaults --datadir="$dir/data" --user="$user" \
      --auth-root-authentication-method=normal --skip-test-db --skip-name-resolve \
      > "$dir/install.log" 2>&1; then
    echo "test-mariadb: mariadb-install-db failed:" >&2
    tail -n 20 "$dir/install.log" >&2
    return 1
  fi
  for _ in $(seq 1 20); do
    port=$((20000 + RANDOM % 40000))
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then continue; fi
    "$mariadbd" --no-defaults --datadir="$dir/data" --user="$user" \
      --socket="$dir/mysqld.sock" --port="$port" --bind-address=127.0.0.1,127.0.0.2 \
      --pid-file="$dir/mysqld.pid" --log-error="$dir/error.log" --tmpdir="$dir" \
      --skip-log-bin --skip-name-resolve --innodb-buffer-pool-size=64M \
      --max-connections=200 --ssl-ca="$dir/tls/ca.pem" --ssl-cert="$dir/tls/server.pem" \
      --ssl-key="$dir/tls/server-key.pem" > /dev/null 2>&1 &
    local pid=$!
    for _ in $(seq 1 300); do
      if [ -S "$dir/mysqld.sock" ]; then echo "$port" > "$dir/port"; return 0; fi
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill "$pid" 2>/dev/null || true
    grep -q -i "address already in use" "$dir/error.log" 2>/dev/null || break
  done
  echo "test-mariadb: mariadbd did not start:" >&2
  tail -n 20 "$dir/error.log" >&2 || true
  return 1
}

case "$command" in
  start) start ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop DIR" >&2; exit 2 ;;
esac
