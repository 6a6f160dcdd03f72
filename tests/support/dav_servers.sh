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
# dav_server_stop stops it; dav_server_start again with the same arguments starts it anew with
# the same port and files. dav_server_logs prints its logs (for a failed step).

dav_port_is_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
dav_port_is_open() { (exec 3<>"/dev/tcp/127.0.0.1/$DAV_PORT") 2>/dev/null; }

dav_server_start() {
  local kind=$1 dir=$2 user=$3 password=$4
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  if [ -z "${DAV_PORT:-}" ]; then
    DAV_PORT=$((20000 + RANDOM % 30000))
    until dav_port_is_free "$DAV_PORT"; do DAV_PORT=$((20000 + RANDOM % 30000)); done
  fi
  DAV_LOG=$dir/error.log
  DAV_BASE=http://127.0.0.1:$DAV_PORT/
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
server.modules = ("mod_access", "mod_webdav", "mod_auth", "mod_authn_file", "mod_dirlisting")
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
  until dav_port_is_open; do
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
}
