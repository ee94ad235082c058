#!/usr/bin/env bash
# The web servers' rules against the servers themselves: a folder converted with
# `--server-rules apache` served by Apache (its .htaccess read, AllowOverride All), and
# the `location` block `--server-rules nginx` prints included in an nginx server, each
# started here on a free loopback port and stopped after. For both: a protected file is
# served to the site's own pages, to a request without a Referer and to one with an
# empty Referer, with a week's Cache-Control; refused (403) to another site's page, also
# one whose address only contains this site's; pages themselves are served to anyone;
# and an .htaccess line of the author's own still works. VG_BUILD_DIR names another
# build folder.
set -euo pipefail
cd "$(dirname "$0")/../.."
bin=$PWD/${VG_BUILD_DIR:-build}/bin
fail() { echo "47-server-rules: $*" >&2; exit 1; }

work=$(mktemp -d /tmp/vg-server-rules.XXXXXX)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
# The servers' workers run as www-data when this runs as root: the site is readable.
chmod 755 "$work"
user_line=""
[ "$(id -u)" -eq 0 ] && user_line=www-data

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

site=$work/site
mkdir -p "$site/apache" "$site/nginx"
printf 'Options -Indexes\n' >"$site/apache/.htaccess"
"$bin/vellagard" convert --yes --quiet --server-rules apache -o "$site/apache" samples/meadow.png
"$bin/vellagard" convert --yes --quiet --server-rules nginx -o "$site/nginx" samples/meadow.png \
  >"$work/nginx-rules.conf"
grep -q '^location ' "$work/nginx-rules.conf" || fail "--server-rules nginx printed no location block"
[ ! -e "$site/nginx/.htaccess" ] || fail "--server-rules nginx wrote an .htaccess"
grep -q '^Options -Indexes$' "$site/apache/.htaccess" || fail "the author's .htaccess line is gone"
chmod -R a+rX "$site"

# The name of the first file in FOLDER ending in .EXTENSION.
first_file() {
  local f
  for f in "$1"/*."$2"; do
    [ -e "$f" ] || fail "no .$2 file in $1"
    basename -- "$f"
    return
  done
}

# Waits until the server on PORT answers (or its process has ended).
wait_for_server() {
  local port=$1 pid=$2 log=$3
  until curl -s -o /dev/null "http://127.0.0.1:$port/"; do
    kill -0 "$pid" 2>/dev/null || { cat "$log" >&2; fail "the server on port $port ended"; }
    sleep 0.2
  done
}

# check SERVER PORT FOLDER: the answers a protected file, a page and the folder give.
check() {
  local server=$1 port=$2 folder=$3
  local base="http://127.0.0.1:$port/$folder"
  local file page
  file=$(first_file "$site/$folder" class)
  page=$(first_file "$site/$folder" html)
  local own="$base/$page" got
  status() { curl -s -o /dev/null -w '%{http_code}' "$@"; }
  while IFS='|' read -r what expected referer; do
    case $referer in
      none) got=$(status "$base/$file") ;;
      empty) got=$(status -H 'Referer;' "$base/$file") ;;
      *) got=$(status -H "Referer: $referer" "$base/$file") ;;
    esac
    [ "$got" = "$expected" ] || fail "$server: the protected file to $what: HTTP $got, expected $expected"
  done <<EOF
the site's own page|200|$own
the site's own page over https|200|https://127.0.0.1:$port/$folder/$page
a request naming no page|200|none
an empty Referer|200|empty
another site's page|403|https://elsewhere.example/gallery.html
another site's page naming this one|403|https://elsewhere.example/http://127.0.0.1:$port/
a look-alike host|403|https://127.0.0.1.elsewhere.example/
EOF
  curl -s -D - -o /dev/null -H "Referer: $own" "$base/$file" | tr -d '\r' |
    grep -qi '^cache-control: public, max-age=604800$' ||
    fail "$server: the protected file has no week-long Cache-Control"
  got=$(status -H 'Referer: https://elsewhere.example/' "$base/$page")
  [ "$got" = 200 ] || fail "$server: the page to another site: HTTP $got, expected 200"
  echo "47-server-rules: $server: the protected file served to the site and to no page, refused elsewhere"
}

# Apache, from Debian's apache2-bin: only the modules the rules and the test need.
mods=/usr/lib/apache2/modules
port=$(free_port)
mkdir -p "$work/apache"
cat >"$work/apache/httpd.conf" <<EOF
ServerRoot "$work/apache"
ServerName 127.0.0.1
Listen 127.0.0.1:$port
LoadModule mpm_event_module $mods/mod_mpm_event.so
LoadModule authz_core_module $mods/mod_authz_core.so
LoadModule mime_module $mods/mod_mime.so
LoadModule headers_module $mods/mod_headers.so
LoadModule autoindex_module $mods/mod_autoindex.so
${user_line:+User $user_line}
${user_line:+Group $user_line}
PidFile "$work/apache/httpd.pid"
ErrorLog "$work/apache/error.log"
Mutex file:$work/apache default
TypesConfig /dev/null
DocumentRoot "$site"
<Directory "$site">
  AllowOverride All
  Require all granted
</Directory>
EOF
/usr/sbin/apache2 -f "$work/apache/httpd.conf" -DFOREGROUND >"$work/apache/out.log" 2>&1 &
pids+=($!)
wait_for_server "$port" "${pids[-1]}" "$work/apache/out.log"
check apache "$port" apache
got=$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port/apache/")
[ "$got" = 403 ] || fail "apache: the author's 'Options -Indexes' no longer applies (HTTP $got for the folder)"
# The rules are Apache's alone: the nginx folder, which has none, serves to anyone.
got=$(curl -s -o /dev/null -w '%{http_code}' -H 'Referer: https://elsewhere.example/' \
  "http://127.0.0.1:$port/nginx/$(first_file "$site/nginx" class)")
[ "$got" = 200 ] || fail "apache: a folder without rules refused a file (HTTP $got)"

# nginx, from Debian's nginx-light, with the printed block in its server.
port=$(free_port)
mkdir -p "$work/nginx"
cat >"$work/nginx/nginx.conf" <<EOF
${user_line:+user $user_line;}
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events {}
http {
  access_log off;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  server {
    listen 127.0.0.1:$port;
    server_name 127.0.0.1 localhost;
    root $site;
    include $work/nginx-rules.conf;
  }
}
EOF
/usr/sbin/nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -g 'daemon off;' \
  >"$work/nginx/out.log" 2>&1 &
pids+=($!)
wait_for_server "$port" "${pids[-1]}" "$work/nginx/out.log"
check nginx "$port" nginx
echo "47-server-rules: passed"
