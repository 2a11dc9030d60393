"""A desktop notification service for the tests, on the session bus as
org.freedesktop.Notifications. Every call it gets is written to the file named on the command
line, one JSON object a line. Its method org.rozidarude.TestNotifications.Invoke(id, action)
makes it emit ActionInvoked as a user's click on the notification would. It prints "ready" once
it owns the name."""

import json
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

BUS_NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"
TEST_INTERFACE = "org.rozidarude.TestNotifications"


class Service(dbus.service.Object):
    def __init__(self, bus, log):
        super().__init__(bus, PATH)
        self.log = log
        self.last_id = 0

    def write(self, record):
        self.log.write(json.dumps(record) + "\n")
        self.log.flush()

    @dbus.service.method(BUS_NAME, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, timeout):
        self.last_id += 1
        self.write({"call": "Notify", "id": self.last_id, "app_name": str(app_name), "app_icon": str(app_icon),
                    "summary": str(summary), "body": str(body), "actions": [str(a) for a in actions],
                    "desktop_entry": str(hints.get("desktop-entry", "")), "image_data": "image-data" in hints})
        return self.last_id

    @dbus.service.method(BUS_NAME, in_signature="u")
    def CloseNotification(self, notification):
        self.write({"call": "CloseNotification", "id": int(notification)})
        self.NotificationClosed(notification, 3)

    @dbus.service.method(BUS_NAME, out_signature="as")
    def GetCapabilities(self):
        return ["actions", "body"]

    @dbus.service.method(BUS_NAME, out_signature="ssss")
    def GetServerInformation(self):
        return "test-notifications", "rozidarude", "1.0", "1.2"

    @dbus.service.signal(BUS_NAME, signature="us")
    def ActionInvoked(self, notification, action):
        pass

    @dbus.service.signal(BUS_NAME, signature="uu")
    def NotificationClosed(self, notification, reason):
        pass

    @dbus.service.method(TEST_INTERFACE, in_signature="us")
    def Invoke(self, notification, action):
        self.ActionInvoked(notification, action)


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    log = open(sys.argv[1], "a")
    service = Service(bus, log)  # noqa: F841 - exported while it exists
    name = dbus.service.BusName(BUS_NAME, bus, do_not_queue=True)  # noqa: F841
    print("ready", flush=True)
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
