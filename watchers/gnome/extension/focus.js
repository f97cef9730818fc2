// The part of the extension that both variants share: it exports the focused window's app id
// and title on the session bus as org.hourlight.Focus (object /org/hourlight/Focus), with
//   Get() → (app, title)          the focused window now ('', '' when no window has the focus)
//   signal Changed(app, title)    whenever the focus, or the focused window's app or title, changes
// The variant's wrapper brings in Gio and supplies the Shell's extension entry points.

const BUS_NAME = 'org.hourlight.Focus';
const OBJECT_PATH = '/org/hourlight/Focus';
const INTERFACE_XML = `<node>
  <interface name="org.hourlight.Focus">
    <method name="Get">
      <arg type="s" name="app" direction="out"/>
      <arg type="s" name="title" direction="out"/>
    </method>
    <signal name="Changed">
      <arg type="s" name="app"/>
      <arg type="s" name="title"/>
    </signal>
  </interface>
</node>`;

// The app of `window`: the Wayland app_id (the WM_CLASS class for an X11 window), else the
// GTK application id, else the sandbox's app id; '' when it has none.
function appOf(window) {
  return window.get_wm_class() || window.get_gtk_application_id() ||
      window.get_sandboxed_app_id() || '';
}

// Follows global.display's focused window and its title and app while enabled.
class FocusExport {
  enable() {
    this._app = '';
    this._title = '';
    this._window = null;
    this._windowSignals = [];
    // The object first, so that whoever sees the name appear can call Get at once.
    this._object = Gio.DBusExportedObject.wrapJSObject(INTERFACE_XML, this);
    this._object.export(Gio.DBus.session, OBJECT_PATH);
    this._focusSignal = global.display.connect('notify::focus-window', () => this._follow());
    this._follow();
    this._nameId = Gio.bus_own_name_on_connection(Gio.DBus.session, BUS_NAME,
        Gio.BusNameOwnerFlags.NONE, null, null);
  }

  disable() {
    // The name goes first: a reader sees the export end before the object disappears.
    Gio.bus_unown_name(this._nameId);
    global.display.disconnect(this._focusSignal);
    this._forgetWindow();
    this._object.unexport();
    this._object = null;
  }

  // org.hourlight.Focus.Get
  Get() {
    return [this._app, this._title];
  }

  _follow() {
    this._forgetWindow();
    const window = global.display.focus_window;
    if (window) {
      this._window = window;
      for (const property of ['title', 'wm-class', 'gtk-application-id']) {
        this._windowSignals.push(window.connect(`notify::${property}`, () => this._update()));
      }
    }
    this._update();
  }

  _forgetWindow() {
    for (const id of this._windowSignals) this._window.disconnect(id);
    this._windowSignals = [];
    this._window = null;
  }

  _update() {
    const app = this._window ? appOf(this._window) : '';
    const title = this._window ? this._window.get_title() || '' : '';
    if (app === this._app && title === this._title) return;
    this._app = app;
    this._title = title;
    this._object.emit_signal('Changed', new GLib.Variant('(ss)', [app, title]));
  }
}
