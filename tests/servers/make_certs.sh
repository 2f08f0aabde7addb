#!/bin/sh
# Makes a throw-away test CA and a server certificate signed by it, for the
# loopback servers: make_certs.sh DIR [EXTRA_IP...]
# Writes DIR/ca.pem, DIR/server.pem and DIR/server.key.
set -eu
dir=$1
shift
san="DNS:localhost,IP:127.0.0.1,IP:::1"
for ip in "$@"; do san="$san,IP:$ip"; done
cd "$dir"
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 \
  -subj "/CN=Zentavira test CA" >/dev/null 2>&1
openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr \
  -subj "/CN=localhost" >/dev/null 2>&1
printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n' "$san" > server.ext
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem \
  -days 2 -extfile server.ext >/dev/null 2>&1
