# Sourced by the demo and the performance harness: start_loopback_nginx CONF_DIR ROOT [DIRECTIVES]
# serves ROOT with nginx on a free loopback port, its configuration, pid file and logs (access.log,
# error.log) in CONF_DIR, with DIRECTIVES added to its http block. Sets nginx_pid and nginx_port;
# on failure prints nginx's error log and returns 1. The caller stops nginx (kill "$nginx_pid").
start_loopback_nginx() {
  local conf=$1 root=$2 directives=${3:-}
  local nginx_bin user_line="" candidate
  nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
  mkdir -p "$conf"
  [ "$(id -u)" -eq 0 ] && user_line="user root;"
  nginx_pid="" nginx_port=""
  for _ in 1 2 3 4 5 6 7 8; do
    candidate=$((20000 + RANDOM % 40000))
    cat > "$conf/nginx.conf" <<CONF
daemon off; master_process off; worker_processes 1; $user_line
pid $conf/nginx.pid; error_log $conf/error.log;
events { worker_connections 64; }
http {
  access_log $conf/access.log; $directives
  client_body_temp_path $conf/body; proxy_temp_path $conf/proxy; fastcgi_temp_path $conf/fastcgi;
  uwsgi_temp_path $conf/uwsgi; scgi_temp_path $conf/scgi;
  default_type application/octet-stream;
  server { listen 127.0.0.1:$candidate; root $root; }
}
CONF
    rm -f "$conf/nginx.pid" "$conf/error.log"
    "$nginx_bin" -p "$conf" -e "$conf/error.log" -c "$conf/nginx.conf" &
    nginx_pid=$!
    # nginx writes its pid file once it listens; give it 10 s.
    for _ in $(seq 100); do
      [ -s "$conf/nginx.pid" ] && break
      kill -0 "$nginx_pid" 2>/dev/null || break
      sleep 0.1
    done
    if [ -s "$conf/nginx.pid" ]; then
      nginx_port=$candidate
      return 0
    fi
    kill "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
    nginx_pid=""
    grep -q "Address already in use" "$conf/error.log" 2>/dev/null || break
  done
  echo "nginx did not start:" >&2
  cat "$conf/error.log" >&2 2>/dev/null || true
  return 1
}
