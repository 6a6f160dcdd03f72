# The WebDAV servers people run, started on 127.0.0.1 for the tests and the benchmark; sourced.
#   dav_server_start KIND FOLDER USER PASSWORD
# KIND is lighttpd (mod_webdav), apache (mod_dav_fs, its own ServerRoot and configuration, in
# the foreground), sabredav (Debian's php-sabre-dav under `php -S`) or rclone (`rclone serve
# webdav`). FOLDER holds everything of the server (configuration, logs, files). Afterwards:
#   DAV_PID      the server's process
#   DAV_PORT     its port on 127.0.0.1 (kept by a restart)
#   DAV_BASE     the server's address, as a person types it into the online-accounts settings
#                (http://127.0.0.1:PORT/)
#   DAV_ADDRESS  the user's files address, where a Nextcloud or ownCloud server has it and where
#                the online-accounts daemon points: DAV_BASE + remote.php/webdav/
#   DAV_FILES    the folder on disk behind DAV_ADDRESS
#   DAV_LOG      the server's error log
#   DAV_ACCESS_LOG  the requests it received, one a line: the request line, the user that
#                authenticated ("-": none), the status, the client's port and how many requests
#                its connection carried before (lighttpd and Apache)
# dav_server_stop stops it; dav_server_start again with the same arguments starts it anew with
# the same port and files. dav_server_logs prints its logs (for a failed step).
#
# https: with DAV_TLS set, lighttpd (mod_openssl) and Apache (mod_ssl) answer over TLS only, and
# DAV_BASE and DAV_ADDRESS are https:// addresses. FOLDER/tls holds a throw-away certificate
# authority made for the server (DAV_CA: its certificate, what a client must trust) and the
# server's certificates; DAV_TLS chooses the one the server shows:
#   trusted            issued by DAV_CA for 127.0.0.1 and localhost
#   expired            the same, but valid only in January 2020
#   other-host         issued by DAV_CA for files.example.org only
#   unknown-authority  for 127.0.0.1 and localhost, issued by another authority than DAV_CA
# They are made with the openssl command, once per FOLDER: a restart keeps them.

dav_port_is_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
dav_port_is_open() { (exec 3<>"/dev/tcp/127.0.0.1/$DAV_PORT") 2>/dev/null; }

# Makes FOLDER/tls once: the authority DAV_CA, another authority that nobody trusts, and the
# server's certificate of each kind beside its key (NAME.pem, NAME.key).
dav_certificates() {
  local tls=$1/tls
  DAV_CA=$tls/authority.pem
  [ -f "$tls/unknown-authority.pem" ] && return 0
  mkdir -p "$tls/issued"
  (
    set -e
    cd "$tls"
    key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:prime256v1 -out "$1"; }
    authority() {
      key "$1.key"
      openssl req -x509 -new -key "$1.key" -out "$1.pem" -days 30 -subj "/CN=$2" \
        -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign
    }
    authority authority "Brimoleta test authority"
    authority stranger "Another authority"
    # `openssl ca` is the command that can set a certificate's dates (for the expired one).
    : >index.txt
    echo 1000 >serial
    printf '[ca]\ndefault_ca = test\n[test]\ndatabase = index.txt\nnew_certs_dir = issued\nserial = serial\n%s\n' \
      'default_md = sha256
policy = any
unique_subject = no
[any]
commonName = supplied' >ca.cnf
    issue() {  # NAME AUTHORITY SUBJECT-ALT-NAMES [START END]
      key "$1.key"
      openssl req -new -key "$1.key" -out "$1.csr" -subj "/CN=$1"
      printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\nsubjectAltName=%s\n' "$3" >"$1.ext"
      local dates=(-days 30)
      [ $# -ge 5 ] && dates=(-startdate "$4" -enddate "$5")
      openssl ca -batch -config ca.cnf -cert "$2.pem" -keyfile "$2.key" -in "$1.csr" -out "$1.pem" -extfile "$1.ext" \
        -notext "${dates[@]}"
    }
    issue trusted authority IP:127.0.0.1,DNS:localhost
    issue expired authority IP:127.0.0.1,DNS:localhost 20200101000000Z 20200201000000Z
    issue other-host authority DNS:files.example.org
    issue unknown-authority stranger IP:127.0.0.1,DNS:localhost
  ) >"$tls/openssl.log" 2>&1 || {
    cat "$tls/openssl.log" >&2
    echo "the test certificates cannot be made" >&2
    return 1
  }
}

dav_server_start() {
  local kind=$1 dir=$2 user=$3 password=$4
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  local chosen=""
  if [ -z "${DAV_PORT:-}" ]; then
    chosen=1
    # Below the kernel's range of ports for outgoing connections (32768 and up), which a client
    # of another test may hold at any moment.
    DAV_PORT=$((20000 + RANDOM % 12000))
    until dav_port_is_free "$DAV_PORT"; do DAV_PORT=$((20000 + RANDOM % 12000)); done
  fi
  DAV_LOG=$dir/error.log
  DAV_ACCESS_LOG=$dir/access.log
  DAV_BASE=http://127.0.0.1:$DAV_PORT/
  local certificate=""
  if [ -n "${DAV_TLS:-}" ]; then
    case "$kind" in
      lighttpd | apache) ;;
      *) echo "the $kind server of the tests has no https" >&2; return 1 ;;
    esac
    dav_certificates "$dir" || return 1
    certificate=$dir/tls/$DAV_TLS
    [ -f "$certificate.pem" ] || { echo "no test certificate $DAV_TLS" >&2; return 1; }
    DAV_BASE=https://127.0.0.1:$DAV_PORT/
  fi
  DAV_ADDRESS=${DAV_BASE}remote.php/webdav/
  case "$kind" in
    lighttpd)
      DAV_FILES=$dir/root/remote.php/webdav
      mkdir -p "$DAV_FILES" "$dir/uploads"
      printf '%s:%s\n' "$user" "$password" >"$dir/users"
      cat >"$dir/lighttpd.conf" <<EOF
server.document-root = "$dir/root"
server.bind = "127.0.0.1"
server.port = $DAV_PORT
server.modules = ("mod_access", "mod_webdav", "mod_auth", "mod_authn_file", "mod_dirlisting", "mod_accesslog")
accesslog.filename = "$DAV_ACCESS_LOG"
accesslog.format = "%r %u %s %{remote}p %k"
# A GET of a folder answers, as Nextcloud's files address does: goa-daemon checks the account so.
dir-listing.activate = "enable"
server.upload-dirs = ("$dir/uploads")
server.errorlog = "$DAV_LOG"
webdav.activate = "enable"
webdav.is-readonly = "disable"
auth.backend = "plain"
auth.backend.plain.userfile = "$dir/users"
auth.require = ("/" => ("method" => "basic", "realm" => "files", "require" => "valid-user"))
\$HTTP["url"] =~ "^/forbidden/" { url.access-deny = ("") }
EOF
      [ -z "$certificate" ] || cat >>"$dir/lighttpd.conf" <<EOF
server.modules += ("mod_openssl")
ssl.engine = "enable"
ssl.pemfile = "$certificate.pem"
ssl.privkey = "$certificate.key"
EOF
      "$(command -v lighttpd || echo /usr/sbin/lighttpd)" -D -f "$dir/lighttpd.conf" &
      ;;
    apache)
      # Its own ServerRoot, modules from Debian's apache2; when started as root the workers run
      # as www-data, which must own the files.
      DAV_FILES=$dir/root/remote.php/webdav
      mkdir -p "$DAV_FILES" "$dir/run" "$dir/lock"
      htpasswd -bcB "$dir/users" "$user" "$password" >/dev/null 2>&1
      local modules=/usr/lib/apache2/modules account=""
      if [ "$(id -u)" -eq 0 ]; then
        account="User www-data
Group www-data"
        chown -R www-data:www-data "$dir/root" "$dir/lock"
        # The workers must reach the files through every folder above them.
        local up=$dir
        while [ "$up" != / ]; do chmod o+x "$up"; up=$(dirname "$up"); done
      fi
      cat >"$dir/httpd.conf" <<EOF
ServerRoot "$dir"
ServerName 127.0.0.1
Listen 127.0.0.1:$DAV_PORT
PidFile "$dir/run/httpd.pid"
DefaultRuntimeDir "$dir/run"
Mutex file:$dir/run default
ErrorLog "$DAV_LOG"
LogLevel warn
$account
LoadModule mpm_event_module $modules/mod_mpm_event.so
LoadModule authz_core_module $modules/mod_authz_core.so
LoadModule authz_user_module $modules/mod_authz_user.so
LoadModule authn_core_module $modules/mod_authn_core.so
LoadModule authn_file_module $modules/mod_authn_file.so
LoadModule auth_basic_module $modules/mod_auth_basic.so
LoadModule dav_module $modules/mod_dav.so
LoadModule dav_fs_module $modules/mod_dav_fs.so
LogFormat "%r %u %>s %{remote}p %k" requests
CustomLog "$DAV_ACCESS_LOG" requests
DavLockDB "$dir/lock/DavLock"
DocumentRoot "$dir/root"
<Directory "$dir/root">
  AllowOverride None
  Dav On
  AuthType Basic
  AuthName files
  AuthUserFile "$dir/users"
  Require valid-user
</Directory>
EOF
      [ -z "$certificate" ] || cat >>"$dir/httpd.conf" <<EOF
LoadModule ssl_module $modules/mod_ssl.so
SSLEngine on
SSLCertificateFile "$certificate.pem"
SSLCertificateKeyFile "$certificate.key"
EOF
      /usr/sbin/apache2 -f "$dir/httpd.conf" -DFOREGROUND &
      ;;
    sabredav)
      # The file tree with ETags (FSExt: the MD5 of the content), locks, basic authentication.
      DAV_FILES=$dir/root
      mkdir -p "$DAV_FILES" "$dir/tmp"
      cat >"$dir/server.php" <<EOF
<?php
require_once 'Sabre/autoload.php';
class TestUsers extends \Sabre\DAV\Auth\Backend\AbstractBasic {
    protected function validateUserPass(\$username, \$password) {
        return \$username === getenv('DAV_USER') && \$password === getenv('DAV_PASSWORD');
    }
}
\$server = new \Sabre\DAV\Server(new \Sabre\DAV\FSExt\Directory('$dir/root'));
\$server->setBaseUri('/remote.php/webdav/');
\$server->addPlugin(new \Sabre\DAV\Locks\Plugin(new \Sabre\DAV\Locks\Backend\File('$dir/tmp/locks')));
\$server->addPlugin(new \Sabre\DAV\Auth\Plugin(new TestUsers(), 'files'));
\$server->exec();
EOF
      DAV_USER=$user DAV_PASSWORD=$password PHP_CLI_SERVER_WORKERS=4 \
        php -d error_log="$DAV_LOG" -d display_errors=0 -S "127.0.0.1:$DAV_PORT" "$dir/server.php" >>"$dir/access.log" 2>&1 &
      ;;
    rclone)
      DAV_FILES=$dir/root
      mkdir -p "$DAV_FILES"
      RCLONE_CONFIG=/dev/null rclone serve webdav "$DAV_FILES" --addr "127.0.0.1:$DAV_PORT" --baseurl /remote.php/webdav \
        --user "$user" --pass "$password" \
        --log-file "$DAV_LOG" &
      ;;
    *)
      echo "unknown WebDAV server: $kind" >&2
      return 1
      ;;
  esac
  DAV_PID=$!
  local end=$((SECONDS + 20))
  until kill -0 "$DAV_PID" 2>/dev/null && dav_port_is_open; do
    if [ -n "$chosen" ] && ! kill -0 "$DAV_PID" 2>/dev/null && [ "${DAV_START_TRIES:-0}" -lt 5 ]; then
      # Another process may have taken the port between its choice and the server's bind.
      wait "$DAV_PID" 2>/dev/null || true
      DAV_PORT=""
      DAV_START_TRIES=$((${DAV_START_TRIES:-0} + 1)) dav_server_start "$kind" "$dir" "$user" "$password"
      return
    fi
    if [ $SECONDS -ge $end ] || ! kill -0 "$DAV_PID" 2>/dev/null; then
      echo "the $kind server does not start" >&2
      dav_server_logs
      return 1
    fi
    sleep 0.1
  done
}

dav_server_stop() {
  [ -n "${DAV_PID:-}" ] || return 0
  # PHP's server works through children of its own.
  local children
  children=$(pgrep -P "$DAV_PID" 2>/dev/null || true)
  kill "$DAV_PID" $children 2>/dev/null || true
  wait "$DAV_PID" 2>/dev/null || true
  local end=$((SECONDS + 10))
  while dav_port_is_open && [ $SECONDS -lt $end ]; do sleep 0.1; done
  DAV_PID=""
}

dav_server_logs() {
  [ -n "${DAV_LOG:-}" ] && cat "$DAV_LOG" >&2 2>/dev/null || true
  [ -n "${DAV_ACCESS_LOG:-}" ] && cat "$DAV_ACCESS_LOG" >&2 2>/dev/null || true
}
