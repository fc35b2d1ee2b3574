#!/usr/bin/env bash
# The loopback preset exchange of the exchange tests, in a folder of its own.
#
#   exchange-server.sh start DIR   servers, certificates, schema, credential store
#   exchange-server.sh stop DIR    ends all of it and removes DIR
#
# start makes, all inside DIR:
#   - a test CA, a server certificate for 127.0.0.1 (named in subjectAltName
#     as an IP address and as a DNS name), a second certificate of the test CA
#     for another host name, and a second CA;
#   - a MariaDB server on 127.0.0.1 and a free port (never 3306) that takes
#     TLS connections only, with the exchange schema and two least-privilege
#     users, and a second, schema-less one on another free port that presents
#     the certificate for the other host name; both keep a general log,
#     turned on once the users exist (so it never holds their passwords);
#   - a session bus and a Secret Service of their own (gnome-keyring on a
#     throw-away keyring) holding the users' passwords, and a second pair
#     whose keyring holds the test user's and is locked; the user's own bus
#     and keyring are never touched;
#   - DIR/env: the ports, CA files, users, logs and the bus address (never a
#     password). When a step fails, DIR/env says "unavailable: <reason>" and
#     start still exits 0, so the tests report themselves as skipped.
# Every daemon runs under `timeout`, so it ends even if stop never runs. No
# system service is started, used or stopped.
set -u

here=$(cd "$(dirname "$0")" && pwd)
command=${1:-}
dir=${2:-}
if [ -z "$command" ] || [ -z "$dir" ]; then
  echo "usage: $0 start|stop DIR" >&2
  exit 2
fi
dir=$(realpath -m "$dir")

watchdog=3600        # seconds any daemon may live
user_name=kvexchange      # the tests' exchange user
no_images_user=kvnoimages # the same rights, none on eximages_t
no_read_user=kvnoread     # may connect, but reads nothing
schema_name=com.veltolabs.veltoambrel5.KV_EXCHANGE_PASSWORD

# ---- stop -------------------------------------------------------------------------

# Ends every recorded daemon: the servers through their sockets first, then
# whatever is still there after a grace period, by its recorded pid.
stop_all() {
  for name in exchange wrongname; do
    if [ -S "$dir/$name.sock" ]; then
      timeout 20 mariadb-admin --no-defaults --socket="$dir/$name.sock" -uroot shutdown >/dev/null 2>&1
    fi
  done
  local pids=()
  for f in "$dir"/*.pid; do
    [ -f "$f" ] || continue
    local p
    p=$(cat "$f" 2>/dev/null)
    case "$p" in '' | *[!0-9]*) continue ;; esac
    # Only a process of this folder: its command line or environment names
    # it (a pid from a stale file may belong to someone else by now).
    if grep -qzF "$dir" "/proc/$p/cmdline" 2>/dev/null || grep -qzF "$dir" "/proc/$p/environ" 2>/dev/null; then
      pids+=("$p")
    fi
  done
  [ ${#pids[@]} -eq 0 ] && return 0
  kill -TERM "${pids[@]}" 2>/dev/null
  for _ in $(seq 1 50); do
    local alive=0
    for p in "${pids[@]}"; do kill -0 "$p" 2>/dev/null && alive=1; done
    [ $alive -eq 0 ] && return 0
    sleep 0.2
  done
  kill -KILL "${pids[@]}" 2>/dev/null
  return 0
}

if [ "$command" = stop ]; then
  [ -d "$dir" ] || exit 0
  stop_all
  rm -rf "$dir"
  exit 0
fi
[ "$command" = start ] || { echo "usage: $0 start|stop DIR" >&2; exit 2; }

# ---- start ------------------------------------------------------------------------

unavailable() {
  stop_all
  echo "unavailable: $*" >"$dir/env"
  echo "exchange test server unavailable: $*" >&2
  exit 0
}

if [ -d "$dir" ]; then
  stop_all
  rm -rf "$dir"
fi
mkdir -p "$dir" && chmod 700 "$dir" || { echo "cannot make $dir" >&2; exit 1; }

for tool in mariadb-install-db mariadbd mariadb mariadb-admin openssl dbus-daemon dbus-send gnome-keyring-daemon \
  secret-tool timeout realpath; do
  command -v "$tool" >/dev/null 2>&1 || unavailable "$tool is not installed"
done

as_root=()
[ "$(id -u)" -eq 0 ] && as_root=(--user=root)
small_innodb=(--innodb-buffer-pool-size=16M --innodb-log-file-size=8M --innodb-flush-log-at-trx-commit=0)

# A port nobody listens on (never 3306). The server start below catches the
# rare case of someone taking it in between.
free_port() {
  local p
  for _ in $(seq 1 100); do
    p=$((20000 + RANDOM % 40000))
    [ "$p" -eq 3306 ] && continue
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then
      echo "$p"
      return 0
    fi
  done
  return 1
}

# ---- certificates -----------------------------------------------------------------

tls=$dir/tls
mkdir -p "$tls"
cat >"$tls/openssl.cnf" <<'EOF'
[req]
distinguished_name = dn
prompt = no
[dn]
[ca]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[loopback]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1, DNS:127.0.0.1
[othername]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:exchange.invalid
EOF

make_ca() { # name subject
  openssl req -config "$tls/openssl.cnf" -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
    -keyout "$tls/$1.key" -out "$tls/$1.pem" -days 2 -subj "$2" -extensions ca >>"$dir/openssl.log" 2>&1
}
make_server_cert() { # name subject extensions
  openssl req -config "$tls/openssl.cnf" -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
    -keyout "$tls/$1.key" -out "$tls/$1.csr" -subj "$2" >>"$dir/openssl.log" 2>&1 &&
    openssl x509 -req -in "$tls/$1.csr" -CA "$tls/ca.pem" -CAkey "$tls/ca.key" -CAcreateserial -days 2 \
      -extfile "$tls/openssl.cnf" -extensions "$3" -out "$tls/$1.pem" >>"$dir/openssl.log" 2>&1
}
make_ca ca "/CN=Exchange Test CA" || unavailable "openssl could not make the test CA"
make_ca other-ca "/CN=Another Test CA" || unavailable "openssl could not make the second CA"
make_server_cert server "/CN=127.0.0.1" loopback || unavailable "openssl could not make the server certificate"
make_server_cert wrongname "/CN=exchange.invalid" othername ||
  unavailable "openssl could not make the other host's certificate"
rm -f "$tls"/*.csr "$tls/ca.key" "$tls/other-ca.key"

# ---- servers ----------------------------------------------------------------------

mariadb-install-db --no-defaults --datadir="$dir/exchange-data" --auth-root-authentication-method=normal \
  --skip-test-db "${as_root[@]}" "${small_innodb[@]}" >"$dir/install.log" 2>&1 ||
  unavailable "mariadb-install-db failed (see install.log)"
cp -a "$dir/exchange-data" "$dir/wrongname-data" || unavailable "could not copy the data folder"

# start_server NAME CERT: the server under the watchdog on a free port; its
# port in $port once it answers (within half a minute or so: the waits here
# are bounds for a loaded machine, where a server takes far longer to come
# up).
start_server() {
  local name=$1 cert=$2
  for _ in 1 2 3; do
    port=$(free_port) || unavailable "no free port on 127.0.0.1"
    timeout --kill-after=10 "$watchdog" mariadbd --no-defaults --datadir="$dir/$name-data" \
      --socket="$dir/$name.sock" --pid-file="$dir/$name-server.pid" --bind-address=127.0.0.1 --port="$port" \
      --skip-name-resolve --ssl-ca="$tls/ca.pem" --ssl-cert="$tls/$cert.pem" --ssl-key="$tls/$cert.key" \
      --require-secure-transport=ON --general-log=0 --general-log-file="$dir/$name-general.log" \
      --log-error="$dir/$name-error.log" "${as_root[@]}" "${small_innodb[@]}" </dev/null >/dev/null 2>&1 &
    echo $! >"$dir/$name-watchdog.pid"
    for _ in $(seq 1 300); do
      if mariadb-admin --no-defaults --socket="$dir/$name.sock" -uroot --connect-timeout=2 ping >/dev/null 2>&1; then
        return 0
      fi
      kill -0 "$(cat "$dir/$name-watchdog.pid")" 2>/dev/null || break
      sleep 0.1
    done
    kill -TERM "$(cat "$dir/$name-watchdog.pid")" 2>/dev/null
    wait "$(cat "$dir/$name-watchdog.pid")" 2>/dev/null
  done
  unavailable "the $name server did not start (see $name-error.log)"
}
start_server exchange server
exchange_port=$port
start_server wrongname wrongname
wrongname_port=$port

# ---- schema and users -------------------------------------------------------------

declare -A passwords
for u in "$user_name" "$no_images_user" "$no_read_user"; do
  passwords[$u]=$(openssl rand -hex 16) || unavailable "openssl could not make a password"
done
{
  cat "$here/fixtures/exchange-schema.sql"
  for u in "$user_name" "$no_images_user" "$no_read_user"; do
    echo "CREATE USER '$u'@'127.0.0.1' IDENTIFIED BY '${passwords[$u]}';"
  done
  for u in "$user_name" "$no_images_user"; do
    tables="effects_t genres_t categories_t product_ratings_t"
    [ "$u" = "$user_name" ] && tables="$tables eximages_t"
    for t in $tables; do echo "GRANT SELECT, INSERT, UPDATE ON glimmexdb.$t TO '$u'@'127.0.0.1';"; done
    echo "GRANT SELECT ON glimmexdb.product_averages_t TO '$u'@'127.0.0.1';"
    for f in getScreenName addUserProductRating updateUserProductRating updateProductRating; do
      echo "GRANT EXECUTE ON FUNCTION glimmexdb.$f TO '$u'@'127.0.0.1';"
    done
  done
  echo "GRANT INSERT ON glimmexdb.product_ratings_t TO '$no_read_user'@'127.0.0.1';"
} | mariadb --no-defaults --socket="$dir/exchange.sock" -uroot >"$dir/schema.log" 2>&1 ||
  unavailable "the exchange schema did not load (see schema.log)"
for name in exchange wrongname; do
  mariadb --no-defaults --socket="$dir/$name.sock" -uroot -e "SET GLOBAL general_log = 1" >>"$dir/schema.log" 2>&1 ||
    unavailable "the $name server's general log did not start (see schema.log)"
done

# ---- credential stores ------------------------------------------------------------

# start_store NAME: a session bus and a Secret Service (gnome-keyring on a
# throw-away keyring) of their own, with folders under DIR/NAME; sets
# store_bus to the bus address and store_env to the environment to reach it.
start_store() {
  local name=$1 base=$dir/$1
  mkdir -p "$base/home/.local/share" "$base/run" && chmod 700 "$base/run"
  store_env=(env -i PATH="$PATH" HOME="$base/home" XDG_DATA_HOME="$base/home/.local/share"
    XDG_CONFIG_HOME="$base/home/.config" XDG_RUNTIME_DIR="$base/run")
  "${store_env[@]}" timeout --kill-after=10 "$watchdog" dbus-daemon --session --nofork \
    --address="unix:path=$base/bus.sock" --print-address=1 </dev/null >"$base/bus.address" 2>"$base/bus.log" &
  echo $! >"$dir/$name-bus-watchdog.pid"
  for _ in $(seq 1 600); do
    [ -s "$base/bus.address" ] && break
    sleep 0.05
  done
  store_bus=$(head -n 1 "$base/bus.address")
  [ -n "$store_bus" ] || unavailable "dbus-daemon did not start (see $name/bus.log)"
  store_env+=(DBUS_SESSION_BUS_ADDRESS="$store_bus")
  local keyring_password
  keyring_password=$(openssl rand -hex 16) || unavailable "openssl could not make a password"
  printf '%s' "$keyring_password" | "${store_env[@]}" timeout --kill-after=10 "$watchdog" \
    gnome-keyring-daemon --foreground --unlock --components=secrets >"$base/keyring.log" 2>&1 &
  echo $! >"$dir/$name-keyring-watchdog.pid"
}

store_password() { # user password
  printf '%s' "$2" | "${store_env[@]}" timeout 10 secret-tool store \
    --label="Exchange test user $1" xdg:schema "$schema_name" host 127.0.0.1 user "$1" >>"$dir/secret.log" 2>&1
}

# The first password a new store takes, once its service has come up.
store_first_password() { # store-name user password
  for _ in $(seq 1 300); do
    store_password "$2" "$3" && return 0
    sleep 0.1
  done
  unavailable "the $1 credential store did not take the password (see secret.log, $1/keyring.log)"
}

# The test users' passwords, in an unlocked keyring.
start_store store
bus=$store_bus
store_first_password store "$user_name" "${passwords[$user_name]}"
for u in "$no_images_user" "$no_read_user"; do
  store_password "$u" "${passwords[$u]}" || unavailable "the test credential store failed (see secret.log)"
done

# The test user's item in a keyring that is then locked.
start_store locked
locked_bus=$store_bus
store_first_password locked "$user_name" "${passwords[$user_name]}"
"${store_env[@]}" timeout 10 dbus-send --session --dest=org.freedesktop.secrets --print-reply /org/freedesktop/secrets \
  org.freedesktop.Secret.Service.Lock array:objpath:/org/freedesktop/secrets/collection/login >>"$dir/secret.log" 2>&1 ||
  unavailable "the test keyring could not be locked (see secret.log)"
unset passwords

cat >"$dir/env" <<EOF
HOST=127.0.0.1
PORT=$exchange_port
WRONG_NAME_PORT=$wrongname_port
CA_FILE=$tls/ca.pem
OTHER_CA_FILE=$tls/other-ca.pem
USER=$user_name
NO_IMAGES_USER=$no_images_user
NO_READ_USER=$no_read_user
BUS=$bus
LOCKED_BUS=$locked_bus
GENERAL_LOG=$dir/exchange-general.log
WRONG_NAME_GENERAL_LOG=$dir/wrongname-general.log
EOF
exit 0
