// Loopback helpers shared by the Node test harnesses (the dashboard's and the browser
// watcher's browser tests): a free port, and one HTTP request with a JSON answer. Node's own
// modules only, so that any package's tests can import this file.

import http from 'node:http';
import net from 'node:net';

/** A port on 127.0.0.1 that was free a moment ago. */
export function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.on('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

/** One request on a connection of its own, answered JSON decoded. A fresh connection per request
 * keeps the tests clear of keep-alive races: a client that reuses a connection the server is
 * just closing (idle for its keep-alive time) gets EPIPE for a request that never arrived.
 * `body` is sent as it is when it is text, else as JSON. */
export function httpRequest(base, method, p, body) {
  const payload =
    body === undefined ? undefined : typeof body === 'string' ? body : JSON.stringify(body);
  return new Promise((resolve, reject) => {
    const req = http.request(
      base + p,
      {
        method,
        agent: false,
        headers:
          payload === undefined
            ? {}
            : {
                'Content-Type': 'application/json',
                'Content-Length': Buffer.byteLength(payload),
              },
      },
      (res) => {
        const chunks = [];
        res.on('data', (c) => chunks.push(c));
        res.on('error', reject);
        res.on('end', () => {
          const text = Buffer.concat(chunks).toString('utf8');
          if (res.statusCode >= 400) reject(new Error(`${method} ${p}: ${res.statusCode} ${text}`));
          else {
            try {
              resolve(text.trim() ? JSON.parse(text) : null);
            } catch (e) {
              reject(new Error(`${method} ${p}: the answer is not JSON: ${e.message}`));
            }
          }
        });
      },
    );
    req.on('error', reject);
    req.end(payload);
  });
}
