// The scripts and configuration that the GNOME tests write out: the private buses' dbus-daemon
// configuration, the test desktop's notification service and input maker (gjs), and the driver
// that runs the companion extension under gjs with stand-ins for the Shell (the unit test).
#pragma once

#include <string>

namespace hl::watch::testing::gnome_scripts {

// A dbus-daemon configuration listening in `dir`, with no service activation: nothing starts
// behind the test's back.
inline std::string bus_config(const std::string& dir) {
  return R"(<busconfig>
  <type>session</type>
  <listen>unix:dir=)" +
         dir + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
}

// The desktop's notification service, which records each notification as a line of JSON.
constexpr const char* NOTIFICATIONS_JS = R"(const {Gio, GLib} = imports.gi;
const INTERFACE = `<node><interface name="org.freedesktop.Notifications">
  <method name="Notify">
    <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
    <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
  </method>
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
</interface></node>`;
let sent = 0;
const service = Gio.DBusExportedObject.wrapJSObject(INTERFACE, {
  Notify(app, replaces, icon, summary, body) {
    print(JSON.stringify({app, summary, body}));
    return ++sent;
  },
  GetCapabilities() {
    return ['body'];
  },
});
service.export(Gio.DBus.session, '/org/freedesktop/Notifications');
Gio.bus_own_name_on_connection(Gio.DBus.session, 'org.freedesktop.Notifications',
    Gio.BusNameOwnerFlags.NONE, () => print('ready'), null);
new GLib.MainLoop(null, false).run();
)";

// Input that resets Mutter's idle time: a remote desktop session moves the pointer there and
// back. Its calls must share one connection, which owns the session.
constexpr const char* INPUT_JS = R"(const {Gio, GLib} = imports.gi;
const call = (path, iface, method, args, type) => Gio.DBus.session.call_sync(
    'org.gnome.Mutter.RemoteDesktop', path, iface, method, args,
    type ? new GLib.VariantType(type) : null, Gio.DBusCallFlags.NONE, 5000, null);
const [session] = call('/org/gnome/Mutter/RemoteDesktop', 'org.gnome.Mutter.RemoteDesktop',
    'CreateSession', null, '(o)').deepUnpack();
const SESSION = 'org.gnome.Mutter.RemoteDesktop.Session';
call(session, SESSION, 'Start', null, null);
call(session, SESSION, 'NotifyPointerMotionRelative', new GLib.Variant('(dd)', [1, 1]), null);
call(session, SESSION, 'NotifyPointerMotionRelative', new GLib.Variant('(dd)', [-1, -1]), null);
call(session, SESSION, 'Stop', null, null);
print('moved');
)";

// Runs a variant of the companion extension (ARGV: its folder, "43" or "45", a commands FIFO)
// with stand-ins for global.display and its windows. Commands, one per line, fields split by
// tabs: enable, disable, "focus APP TITLE" (a window of that app, made with that title the first
// time), none, "title APP TITLE", quit. After each command it checks that only the focused
// window (and, while enabled, the display) still has handlers of the extension connected, and
// prints "done COMMAND"; on a failure it prints why on standard error and exits 1.
constexpr const char* DRIVER_JS = R"(import GLib from 'gi://GLib';
import System from 'system';

const [dir, variant, commands] = ARGV;

class Signals {
  constructor() { this._handlers = new Map(); this._next = 0; }
  connect(name, callback) { this._handlers.set(++this._next, [name, callback]); return this._next; }
  disconnect(id) { if (!this._handlers.delete(id)) throw new Error(`disconnect of unknown ${id}`); }
  emit(name) { for (const [n, callback] of [...this._handlers.values()]) if (n === name) callback(); }
  get connected() { return this._handlers.size; }
}
class Window extends Signals {
  constructor(app, title) { super(); this.app = app; this.title = title; }
  get_wm_class() { return this.app; }
  get_gtk_application_id() { return null; }
  get_sandboxed_app_id() { return null; }
  get_title() { return this.title; }
}
const display = new Signals();
display.focus_window = null;
globalThis.global = {display};
const windows = new Map();

let extension;
if (variant === '43') {
  imports.searchPath.unshift(dir);
  extension = imports.extension.init();
} else {
  const module = await import(`file://${dir}/extension.js`);
  extension = new module.default({uuid: 'focus@hourlight'});
}

let enabled = false;
function checkHandlers() {
  for (const [app, w] of windows) {
    if (w.connected !== 0 && !(enabled && w === display.focus_window))
      throw new Error(`${app} still has ${w.connected} handlers`);
  }
  if (!enabled && display.connected !== 0) throw new Error('display handlers left');
}

function run(line) {
  const [command, app = '', title = ''] = line.split('\t');
  if (command === 'enable') { extension.enable(); enabled = true; }
  else if (command === 'disable') { extension.disable(); enabled = false; }
  else if (command === 'focus') {
    if (!windows.has(app)) windows.set(app, new Window(app, title));
    display.focus_window = windows.get(app);
    display.emit('notify::focus-window');
  } else if (command === 'none') {
    display.focus_window = null;
    display.emit('notify::focus-window');
  } else if (command === 'title') {
    windows.get(app).title = title;
    windows.get(app).emit('notify::title');
  } else if (command === 'quit') {
    System.exit(0);
  } else {
    throw new Error(`unknown command ${command}`);
  }
  checkHandlers();
  print(`done ${command}`);
}

const input = GLib.IOChannel.new_file(commands, 'r+');
GLib.io_add_watch(input, GLib.PRIORITY_DEFAULT, GLib.IOCondition.IN, () => {
  const [status, line] = input.read_line();
  if (status !== GLib.IOStatus.NORMAL || line === null) return true;
  try {
    run(line.replace(/\n$/, ''));
  } catch (e) {
    printerr(`failed: ${e}\n${e.stack}`);
    System.exit(1);
  }
  return true;
});
new GLib.MainLoop(null, false).run();
)";

// What the 45 variant imports from the Shell, for the driver.
constexpr const char* SHELL_EXTENSION_JS =
    "export class Extension { constructor(metadata) { this.metadata = metadata; } }\n";

}  // namespace hl::watch::testing::gnome_scripts
