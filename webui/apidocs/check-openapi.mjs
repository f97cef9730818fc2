// Checks the server's OpenAPI document against the server itself: starts hl-server (testing
// mode, in-memory storage, a free port, private per-user directories), validates the document
// at /api/openapi.json with swagger-parser, then sends the documented requests (and the usual
// mistakes) and checks that each successful request's body has the documented form, that each
// answer's status is documented for its operation and that its JSON body matches the schema
// documented for that status.
//   node check-openapi.mjs path/to/hl-server
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { request } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";

import SwaggerParser from "@apidevtools/swagger-parser";
import Ajv2020 from "ajv/dist/2020.js";

const binary = process.argv[2];
if (!binary) {
  console.error("usage: node check-openapi.mjs path/to/hl-server");
  process.exit(2);
}

const home = mkdtempSync(join(tmpdir(), "hl-openapi-"));
const env = { ...process.env, HOME: join(home, "home") };
for (const name of ["CONFIG", "DATA", "CACHE", "STATE"]) {
  env[`XDG_${name}_HOME`] = join(home, name.toLowerCase());
}
const server = spawn(binary, ["--testing", "--port", "0", "--storage", "memory"], { env });

function cleanUp() {
  server.kill("SIGTERM");
  rmSync(home, { recursive: true, force: true });
}

const port = await new Promise((resolve, reject) => {
  let seen = "";
  const timer = setTimeout(() => reject(new Error(`no start within 30 s:\n${seen}`)), 30000);
  server.stderr.on("data", (chunk) => {
    seen += chunk;
    const m = /Listening on http:\/\/[^:]+:(\d+)\//.exec(seen);
    if (m) {
      clearTimeout(timer);
      resolve(Number(m[1]));
    }
  });
  server.on("exit", (code) => reject(new Error(`hl-server exited (${code}):\n${seen}`)));
});

function send(method, path, body, headers = {}) {
  return new Promise((resolve, reject) => {
    const text = body === undefined ? undefined : JSON.stringify(body);
    const all = { Host: `localhost:${port}`, ...headers };
    if (text !== undefined) {
      all["Content-Type"] ??= "application/json";
      all["Content-Length"] = Buffer.byteLength(text);
    }
    const req = request({ host: "127.0.0.1", port, method, path, headers: all }, (res) => {
      let data = "";
      res.setEncoding("utf8");
      res.on("data", (c) => (data += c));
      res.on("end", () => resolve({ status: res.statusCode, type: res.headers["content-type"], data }));
    });
    req.on("error", reject);
    if (text !== undefined) req.write(text);
    req.end();
  });
}

const failures = [];
try {
  const document = JSON.parse((await send("GET", "/api/openapi.json")).data);
  // validate() checks the document against the OpenAPI schema and its own rules; it changes the
  // object it is given, so each use gets a copy.
  await SwaggerParser.validate(structuredClone(document));
  const api = await SwaggerParser.dereference(structuredClone(document));
  const ajv = new Ajv2020({ strict: false, validateFormats: false, allErrors: true });

  // The documented path template that a concrete path (without query) falls under.
  const templates = Object.keys(api.paths).map((t) => ({
    t,
    re: new RegExp(`^${t.replace(/\{[^}]+\}/g, "[^/]+")}$`),
  }));
  function operationOf(method, path) {
    const bare = path.split("?")[0];
    const found = templates.find(({ re }) => re.test(bare));
    if (!found) return null;
    const item = api.paths[found.t];
    // A method the path does not have is answered by any operation's 405.
    return item[method.toLowerCase()] ?? Object.values(item)[0];
  }

  async function check(name, method, path, body, expected, headers) {
    const res = await send(method, path, body, headers);
    if (res.status !== expected) {
      failures.push(`${name}: status ${res.status}, expected ${expected}: ${res.data}`);
      return res;
    }
    const op = operationOf(method, path);
    // A request that succeeds must be one that the document describes.
    const requestSchema = op?.requestBody?.content?.["application/json"]?.schema;
    if (expected < 400 && body !== undefined && requestSchema) {
      const validate = ajv.compile(requestSchema);
      if (!validate(body)) {
        failures.push(`${name}: the body sent is not the documented form: ${ajv.errorsText(validate.errors)}`);
      }
    }
    const documented = op?.responses?.[String(res.status)];
    if (!documented) {
      failures.push(`${name}: status ${res.status} is not documented for ${method} ${path}`);
      return res;
    }
    const schema = documented.content?.["application/json"]?.schema;
    if (schema && res.data !== "") {
      const validate = ajv.compile(schema);
      if (!validate(JSON.parse(res.data))) {
        failures.push(`${name}: answer does not match its schema: ${ajv.errorsText(validate.errors)}`);
      }
    }
    return res;
  }

  const bucket = { type: "currentwindow", client: "openapi", hostname: "host1" };
  const event = { timestamp: "2024-10-01T10:00:00Z", duration: 5, data: { app: "x" } };
  await check("info", "GET", "/api/0/info", undefined, 200);
  await check("create bucket", "POST", "/api/0/buckets/b1", bucket, 200);
  await check("create existing bucket", "POST", "/api/0/buckets/b1", bucket, 304);
  await check("update bucket as documented", "PUT", "/api/0/buckets/b1", { data: { a: 1 } }, 200);
  await check("bucket list", "GET", "/api/0/buckets/", undefined, 200);
  await check("bucket", "GET", "/api/0/buckets/b1", undefined, 200);
  await check("post one event", "POST", "/api/0/buckets/b1/events", event, 200);
  await check("post events", "POST", "/api/0/buckets/b1/events", [event, event], 200);
  const events = await check("events", "GET", "/api/0/buckets/b1/events?limit=2", undefined, 200);
  const id = JSON.parse(events.data)[0]?.id;
  await check("count", "GET", "/api/0/buckets/b1/events/count", undefined, 200);
  await check("event", "GET", `/api/0/buckets/b1/events/${id}`, undefined, 200);
  await check("no such event", "GET", "/api/0/buckets/b1/events/999999", undefined, 404);
  await check("delete event", "DELETE", `/api/0/buckets/b1/events/${id}`, undefined, 200);
  await check("heartbeat", "POST", "/api/0/buckets/b1/heartbeat?pulsetime=60", event, 200);
  await check("export", "GET", "/api/0/export", undefined, 200);
  await check("bucket export", "GET", "/api/0/buckets/b1/export", undefined, 200);
  const query = { query: ["RETURN = 1;"], timeperiods: ["2024-10-01/2024-10-02"] };
  await check("query", "POST", "/api/0/query/", query, 200);
  await check("log", "GET", "/api/0/log", undefined, 200);
  await check("import", "POST", "/api/0/import", { buckets: {} }, 200);
  await check("set a setting", "POST", "/api/0/settings/theme", "dark", 200);
  await check("settings", "GET", "/api/0/settings", undefined, 200);
  await check("setting", "GET", "/api/0/settings/theme", undefined, 200);
  await check("no such setting", "GET", "/api/0/settings/nope", undefined, 404);
  await check("bad setting key", "POST", "/api/0/settings/a%20b", 1, 400);
  await check("setting too large", "POST", "/api/0/settings/big", "x".repeat(1024 * 1024), 413);
  await check("no such bucket", "GET", "/api/0/buckets/nope", undefined, 404);
  await check("events not a list", "POST", "/api/0/buckets/b1/events", 5, 400);
  await check("foreign host", "GET", "/api/0/info", undefined, 400, { Host: "evil.example" });
  await check("not JSON", "POST", "/api/0/buckets/b1/events", event, 415, {
    "Content-Type": "text/plain",
  });
  await check("method not allowed", "PATCH", "/api/0/info", {}, 405);
  await check("limit not a number", "GET", "/api/0/buckets/b1/events?limit=x", undefined, 500);
  await check("delete without force", "DELETE", "/api/0/buckets/b1", undefined, 200);
} catch (error) {
  failures.push(String(error?.stack ?? error));
} finally {
  cleanUp();
}

if (failures.length > 0) {
  console.error(failures.join("\n"));
  process.exit(1);
}
console.log("The OpenAPI document is valid and the answers match it.");
