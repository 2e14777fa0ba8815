// A static server for the page on loopback, with the cross-origin isolation headers its threads need
// (SharedArrayBuffer) and the wasm type. Used by `scripts/web.sh serve` and the browser tests.
"use strict";
const http = require("http");
const fs = require("fs");
const path = require("path");

const types = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".wasm": "application/wasm",
  ".data": "application/octet-stream",
  ".png": "image/png",
};

// Serves `dir`; calls back with the server once it listens on 127.0.0.1:port (0: any free port).
function serve(dir, port, ready) {
  const root = path.resolve(dir);
  const server = http.createServer((req, res) => {
    let file;
    try {
      file = path.join(root, decodeURIComponent(new URL(req.url, "http://localhost").pathname));
    } catch (e) {
      res.writeHead(400);
      return res.end();
    }
    if (file.endsWith(path.sep)) file = path.join(file, "index.html");
    // Only files inside the folder, whatever the request's dots say.
    if (file !== root && !file.startsWith(root + path.sep)) {
      res.writeHead(403);
      return res.end();
    }
    fs.stat(file, (error, stat) => {
      if (error || !stat.isFile()) {
        res.writeHead(404, { "Content-Type": "text/plain" });
        return res.end("not found\n");
      }
      res.writeHead(200, {
        "Content-Type": types[path.extname(file)] || "application/octet-stream",
        "Content-Length": stat.size,
        "Cross-Origin-Opener-Policy": "same-origin",
        "Cross-Origin-Embedder-Policy": "require-corp",
        "Cache-Control": "no-cache",
      });
      if (req.method === "HEAD") return res.end();
      fs.createReadStream(file).pipe(res);
    });
  });
  server.listen(port, "127.0.0.1", () => ready(server));
  return server;
}

module.exports = { serve };

if (require.main === module) {
  const [dir, portText] = process.argv.slice(2);
  const port = portText === undefined ? 8080 : Number(portText);
  if (!dir || !Number.isInteger(port) || port < 0 || port > 65535) {
    console.error("usage: node server.js DIR [PORT]   (PORT from 0 to 65535; default 8080)");
    process.exit(2);
  }
  const server = serve(dir, port, (s) => {
    console.log(`serving ${path.resolve(dir)} at http://127.0.0.1:${s.address().port}/ (Ctrl-C stops)`);
  });
  server.on("error", (e) => {
    console.error(`cannot serve on port ${port}: ${e.message}`);
    process.exit(1);
  });
}
