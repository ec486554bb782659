#!/usr/bin/env bash
# tvget.exe under Wine against Linux servers on loopback: lighttpd (a whole body, a range, a
# redirect, Digest authentication) and `openssl s_server`, directly and through tinyproxy's
# tunnel. The secure channel's client fetches a body whole and refuses an untrusted, a
# wrong-host and an expired certificate with their statuses unless --insecure. Run inside the
# Windows leg (its Wine variables and warm server). Prints "windows tvget: N passed, N failed".
#   tests/windows/tvget_e2e.sh BUILD_WIN
set -uo pipefail
build=$1
wine=/usr/lib/wine/wine64
tvget=$build/bin/tvget.exe
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work" || exit 1

# RSA keys: Wine's chain building now and then refuses an EC-signed test chain (seen once in
# many runs, every case that needs the chain failing together), which is not what this tests.
key="-newkey rsa:2048 -nodes"
sign() {
  openssl req $key -subj "/CN=$2" -keyout "$1.key" -out "$1.csr" &&
    printf 'subjectAltName=%s\n' "$3" >"$1.ext" &&
    openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -days "$4" -extfile "$1.ext" -out "$1.pem"
}
{
  openssl req -x509 $key -days 3 -subj '/CN=Tonvale Test CA' -keyout ca.key -out ca.pem &&
    sign good localhost DNS:localhost,IP:127.0.0.1 3 &&
    sign wrong elsewhere.test DNS:elsewhere.test 3 &&
    sign old localhost DNS:localhost,IP:127.0.0.1 -1 &&
    openssl req -x509 $key -days 3 -subj /CN=localhost -addext subjectAltName=DNS:localhost,IP:127.0.0.1 \
      -keyout self.key -out self.pem
} >/dev/null 2>&1 || { echo "windows tvget: 0 passed, 1 failed"; exit 1; }
# More than one record, so that records cross the reads of the socket.
head -c 1048576 /dev/urandom >body.bin

# One server per certificate on a free port; a port someone else holds makes it exit, and the
# next try takes another.
declare -A port
for cert in good wrong old self; do
  for try in $(seq 1 20); do
    p=$((20000 + RANDOM % 30000))
    openssl s_server -accept "127.0.0.1:$p" -cert "$cert.pem" -key "$cert.key" -WWW -quiet \
      </dev/null >"server-$cert.log" 2>&1 &
    pid=$!
    up=0
    for i in $(seq 1 100); do
      if ! kill -0 "$pid" 2>/dev/null; then break; fi
      if (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then up=1; break; fi
      sleep 0.05
    done
    if [ $up = 1 ]; then
      pids+=("$pid")
      port[$cert]=$p
      break
    fi
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  [ -n "${port[$cert]:-}" ] || { echo "windows tvget: 0 passed, 1 failed"; exit 1; }
done

# lighttpd on a free port, with a Digest-protected copy of the body and a redirect to it.
mkdir -p www/digest && cp body.bin www/ && cp body.bin www/digest/
echo "tv:tv:$(printf tv:tv:secret | md5sum | cut -d' ' -f1)" >htdigest
for try in $(seq 1 20); do
  p=$((20000 + RANDOM % 30000))
  cat >lighttpd.conf <<EOF
server.document-root = "$work/www"
server.port = $p
server.bind = "127.0.0.1"
server.errorlog = "$work/error.log"
server.modules = ("mod_auth", "mod_authn_file", "mod_redirect")
auth.backend = "htdigest"
auth.backend.htdigest.userfile = "$work/htdigest"
auth.require = ("/digest/" => ("method" => "digest", "realm" => "tv", "require" => "valid-user"))
url.redirect = ("^/moved$" => "/body.bin")
EOF
  lighttpd -D -f lighttpd.conf </dev/null >/dev/null 2>&1 &
  pid=$!
  up=0
  for i in $(seq 1 100); do
    if ! kill -0 "$pid" 2>/dev/null; then break; fi
    if (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then up=1; break; fi
    sleep 0.05
  done
  if [ $up = 1 ]; then
    pids+=("$pid")
    port[http]=$p
    break
  fi
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
done
[ -n "${port[http]:-}" ] || { echo "windows tvget: 0 passed, 1 failed"; exit 1; }
tail -c +1001 body.bin | head -c 5000 >range.bin

# tinyproxy for CONNECT tunnels, in the foreground on a free port.
for try in $(seq 1 20); do
  p=$((20000 + RANDOM % 30000))
  printf 'Port %s\nListen 127.0.0.1\nTimeout 30\nAllow 127.0.0.1\nMaxClients 8\nLogLevel Critical\n' "$p" >tinyproxy.conf
  tinyproxy -d -c tinyproxy.conf </dev/null >/dev/null 2>&1 &
  pid=$!
  up=0
  for i in $(seq 1 100); do
    if ! kill -0 "$pid" 2>/dev/null; then break; fi
    if (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then up=1; break; fi
    sleep 0.05
  done
  if [ $up = 1 ]; then
    pids+=("$pid")
    port[proxy]=$p
    break
  fi
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
done
[ -n "${port[proxy]:-}" ] || { echo "windows tvget: 0 passed, 1 failed"; exit 1; }

ca="Z:$(sed 's#/#\\#g' <<<"$work/ca.pem")"
passed=0 failed=0
# fetch NAME TRUST URL [tvget options]: the body must arrive whole (or as $expect says).
expect=body.bin
fetch() {
  local name=$1 trust=$2 url=$3
  shift 3
  rm -f got.bin
  if SSL_CERT_FILE=$trust timeout 120 "$wine" "$tvget" "$@" -o got.bin "$url" 2>err.txt &&
    cmp -s got.bin "$expect"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED $name: $(tr -d '\r' <err.txt)"
  fi
}
# refuse NAME TRUST URL STATUS: exit 1 and the status on the one error line.
refuse() {
  local name=$1 trust=$2 url=$3 status=$4
  SSL_CERT_FILE=$trust timeout 120 "$wine" "$tvget" -o got.bin "$url" 2>err.txt
  local rc=$?
  local text
  text=$(tr -d '\r' <err.txt)
  if [ $rc = 1 ] && [[ "$text" == "tvget: Network authentication error: "*"($status)" ]]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED $name: exit $rc, $text"
  fi
}

fetch "plain http" "" "http://127.0.0.1:${port[http]}/body.bin"
fetch "redirect" "" "http://127.0.0.1:${port[http]}/moved"
fetch "digest" "" "http://tv:secret@127.0.0.1:${port[http]}/digest/body.bin"
expect=range.bin
fetch "range" "" "http://127.0.0.1:${port[http]}/body.bin" --seek 1000 --bytes 5000
expect=body.bin
fetch "trusted by name" "$ca" "https://localhost:${port[good]}/body.bin"
fetch "trusted by address" "$ca" "https://127.0.0.1:${port[good]}/body.bin"
refuse "not trusted" "" "https://localhost:${port[good]}/body.bin" 800B0109
refuse "wrong host" "$ca" "https://localhost:${port[wrong]}/body.bin" 800B010F
refuse "wrong address" "$ca" "https://127.0.0.1:${port[wrong]}/body.bin" 800B010F
refuse "expired" "$ca" "https://localhost:${port[old]}/body.bin" 80090328
refuse "self-signed" "$ca" "https://localhost:${port[self]}/body.bin" 800B0109
fetch "through a tunnel" "$ca" "https://localhost:${port[good]}/body.bin" --proxy "http://127.0.0.1:${port[proxy]}"
fetch "wrong host, insecure" "$ca" "https://localhost:${port[wrong]}/body.bin" --insecure
fetch "self-signed, insecure" "" "https://localhost:${port[self]}/body.bin" --insecure

echo "windows tvget: $passed passed, $failed failed"
[ "$failed" = 0 ]
