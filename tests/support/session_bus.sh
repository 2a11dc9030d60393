# Sourced by the test runners. session_bus_config FOLDER writes FOLDER/session.conf, a session
# bus that starts only the accessibility bus and dconf (settings) on demand, from
# FOLDER/services. Other services a desktop would have running (the desktop portal above all)
# would be started by the first program that asks, fail under Xvfb, fill the log with their
# complaints and leave mounts (the document portal's) behind.
session_bus_config() {
  local folder="$1"
  mkdir -p "$folder/services"
  local service
  for service in org.a11y.Bus ca.desrt.dconf; do
    if [ -e "/usr/share/dbus-1/services/$service.service" ]; then
      cp "/usr/share/dbus-1/services/$service.service" "$folder/services/"
    fi
  done
  cat > "$folder/session.conf" <<CONFIG
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$folder/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONFIG
}
