// What a fresh server shows: how a person starts recording on this computer (the desktop watcher,
// how to see that it runs, the browser extension), and under "For developers" how to send
// heartbeats by hand. Once windows are recorded but no browser tabs, a one-line hint offers the
// extension (ExtensionHint).

/** Where the hourlight package installs the browser extension. */
export const EXTENSION_DIR = '/usr/share/hourlight/browser/';

export function curlExample(origin: string): string {
  const bucket = 'my-window';
  return [
    '# 1. Create a bucket for window activity on this machine',
    `curl -X POST ${origin}/api/0/buckets/${bucket} \\`,
    `     -H 'Content-Type: application/json' \\`,
    `     -d '{"type": "currentwindow", "client": "curl", "hostname": "!local"}'`,
    '',
    '# 2. Send a heartbeat every few seconds while you work',
    `curl -X POST '${origin}/api/0/buckets/${bucket}/heartbeat?pulsetime=60' \\`,
    `     -H 'Content-Type: application/json' \\`,
    `     -d "{\\"timestamp\\": \\"$(date -u +%Y-%m-%dT%H:%M:%SZ)\\", \\"duration\\": 0, \\"data\\": {\\"app\\": \\"Terminal\\", \\"title\\": \\"Hello Hourlight\\"}}"`,
  ].join('\n');
}

/** How to load the browser extension in Chromium and in Firefox. */
function ExtensionSteps() {
  return (
    <ul data-testid="extension-steps">
      <li>
        Chromium, Chrome, Edge, Brave: open <code>chrome://extensions</code>, switch on “Developer
        mode”, click “Load unpacked” and choose the folder <code>{EXTENSION_DIR}chromium</code>.
      </li>
      <li>
        Firefox: open <code>about:debugging#/runtime/this-firefox</code>, click “Load Temporary
        Add-on…” and choose <code>{EXTENSION_DIR}hourlight-firefox.zip</code>.
      </li>
    </ul>
  );
}

export function Welcome() {
  return (
    <section class="welcome panel" data-testid="welcome">
      <h1>Welcome to Hourlight</h1>
      <p>
        The server is running, but nothing has been recorded yet. Small programs on this computer,
        the watchers, tell it which window is in front, which browser tab is open and whether you
        are at the keyboard; this dashboard then shows where your time went.
      </p>
      <h2>Start recording on this computer</h2>
      <ol class="steps">
        <li data-testid="step-desktop">
          <strong>The desktop watcher</strong>, <code>hl-watch-desktop</code> from the package{' '}
          <code>hourlight-watch-desktop</code>, records the focused window and the time you are
          away. It starts by itself with your desktop session: after installing it,{' '}
          <strong>log out and in once</strong> (on GNOME this also turns on its Shell extension). On
          sway, add the line <code>exec hl-watch-desktop</code> to your sway configuration (
          <code>~/.config/sway/config</code>) and reload it. To start it now, without logging in
          again, run <code>hl-watch-desktop</code> in a terminal.
        </li>
        <li data-testid="step-check">
          <strong>See that it runs:</strong> <code>hl-watch-desktop --check</code> says which
          sources your desktop offers for the focused window and for the time away, and ends with
          status 0 when both work. Reload this page a minute after the watcher started: your time is
          here.
        </li>
        <li data-testid="step-browser">
          <strong>Browser tabs</strong> (if you want them): the <code>hourlight</code> package
          installs the browser extension in <code>{EXTENSION_DIR}</code>.
          <ExtensionSteps />
        </li>
      </ol>
      <p>
        Have an export file from another machine? <a href="#/buckets">Import it in Buckets</a>.
      </p>
      <h2>For developers</h2>
      <p>Any program can send heartbeats over HTTP. Try it with two commands:</p>
      <pre data-testid="curl-example">{curlExample(location.origin)}</pre>
      <p>
        Reload this page after the second command: the Activity view shows the time, the Timeline
        shows the event. Events of type <code>currentwindow</code> (data <code>app</code>,{' '}
        <code>title</code>) make up the Activity view; <code>afkstatus</code> buckets (data{' '}
        <code>status</code>: <code>afk</code> / <code>not-afk</code>) cut it to the time you were
        present; <code>web.tab.current</code> buckets (data <code>url</code>) give the browser
        domains. The <a href="/api/">interface description</a> lists every request.
      </p>
    </section>
  );
}

/** One line, for a server that records windows but no browser tabs: the extension, with its
 * steps folded away. */
export function ExtensionHint() {
  return (
    <details class="hint" data-testid="extension-hint">
      <summary>
        Record browser tabs too: load the Hourlight extension from <code>{EXTENSION_DIR}</code>.
      </summary>
      <ExtensionSteps />
    </details>
  );
}
