// What a fresh server shows: how to get data in.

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

export function Welcome() {
  return (
    <section class="welcome panel" data-testid="welcome">
      <h1>Welcome to Hourlight</h1>
      <p>
        The server is running, but it holds no data yet. Watchers — small programs that report the
        focused window, the browser tab and whether you are at the keyboard — send it heartbeats,
        and this dashboard shows where your time went.
      </p>
      <h2>Try it with two commands</h2>
      <pre data-testid="curl-example">{curlExample(location.origin)}</pre>
      <p>
        Reload this page after the second command: the Activity view shows the time, the Timeline
        shows the event. Events of type <code>currentwindow</code> (data <code>app</code>,{' '}
        <code>title</code>) make up the Activity view; <code>afkstatus</code> buckets (data{' '}
        <code>status</code>: <code>afk</code> / <code>not-afk</code>) cut it to the time you were
        present; <code>web.tab.current</code> buckets (data <code>url</code>) give the browser
        domains.
      </p>
      <p>
        Have an export file from another machine? <a href="#/buckets">Import it in Buckets</a>.
      </p>
    </section>
  );
}
