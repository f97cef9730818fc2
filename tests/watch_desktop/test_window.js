// A GTK 3 window for the watcher's end-to-end tests on Wayland (and X11):
//   gjs test_window.js APP_ID TITLE [COMMANDS]
// opens a window whose Wayland app_id (and X11 WM_CLASS) is APP_ID, titled TITLE, prints
// "shown" once it is on screen, and then reads commands, one per line, from the file COMMANDS
// (a named pipe the test writes to) or else from standard input:
//   title NEW TITLE     sets the title
//   present             asks the compositor to focus the window
//   quit                closes the window and exits
imports.gi.versions.Gtk = '3.0';
const { GLib, Gtk } = imports.gi;

const [appId, title, commands] = ARGV;
GLib.set_prgname(appId);
Gtk.init(null);

const window = new Gtk.Window({ title, default_width: 320, default_height: 200 });
window.connect('destroy', () => Gtk.main_quit());
window.connect('map-event', () => {
  print('shown');
  return false;
});
window.show_all();

// Opened for reading and writing, so that opening a named pipe does not wait for a writer.
const input = commands ? GLib.IOChannel.new_file(commands, 'r+') : GLib.IOChannel.unix_new(0);
GLib.io_add_watch(input, GLib.PRIORITY_DEFAULT, GLib.IOCondition.IN | GLib.IOCondition.HUP, () => {
  const [status, line] = input.read_line();
  if (status !== GLib.IOStatus.NORMAL || line === null) {
    Gtk.main_quit();
    return false;
  }
  const text = line.replace(/\n$/, '');
  if (text.startsWith('title ')) window.set_title(text.slice(6));
  else if (text === 'present') window.present();
  else if (text === 'quit') Gtk.main_quit();
  return true;
});

Gtk.main();
