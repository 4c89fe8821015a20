'use strict';
// Socket.IO command server that the live-command client tests start on 127.0.0.1.
//
//   node server.js [--port N] [--tls-key FILE --tls-cert FILE] [--ping-interval MS] [--ping-timeout MS]
//                  [--max-payload BYTES]   (announced in the handshake as "maxPayload")
//
// Writes one JSON object per line to standard output:
//   {"event":"listening","port":N}                  once, when it accepts connections
//   {"event":"connection","connectionId":"..."}     a client joined the default namespace
//   {"event":"rejected","reason":"..."}             a client without a connection id was turned away
//   {"event":"disconnect","reason":"..."}           a client left
//   {"event":"ack","args":[...]} / {"event":"ackTimeout"}   outcome of an emit that asked for one
//   {"event":"done","id":N,"clients":N}             a command was carried out
// Reads one JSON command per line from standard input; each goes to every connected client:
//   {"id":N,"emit":"play","args":[...]}              an event; a text "base64:<data>" anywhere in
//                                                    args is sent as a binary attachment
//   {"id":N,"emit":"rotateClockwise","args":[],"ack":true,"timeout":MS}   asks for an acknowledgement
//   {"id":N,"raw":"2[\"x\""}                         a raw Socket.IO packet text (malformed on purpose)
//   {"id":N,"disconnect":true}                       disconnects every client and closes its connection
// Ends when standard input closes.
const fs = require('fs');
const http = require('http');
const https = require('https');
const readline = require('readline');
const { Server } = require('socket.io');

function option(name, fallback) {
  const index = process.argv.indexOf(name);
  return index >= 0 && index + 1 < process.argv.length ? process.argv[index + 1] : fallback;
}

function report(object) {
  process.stdout.write(JSON.stringify(object) + '\n');
}

function withBinary(value) {
  if (typeof value === 'string' && value.startsWith('base64:'))
    return Buffer.from(value.slice('base64:'.length), 'base64');
  if (Array.isArray(value))
    return value.map(withBinary);
  if (value && typeof value === 'object') {
    const copy = {};
    for (const [key, element] of Object.entries(value))
      copy[key] = withBinary(element);
    return copy;
  }
  return value;
}

const keyFile = option('--tls-key', null);
const certFile = option('--tls-cert', null);
const httpServer = keyFile && certFile
  ? https.createServer({ key: fs.readFileSync(keyFile), cert: fs.readFileSync(certFile) })
  : http.createServer();

const io = new Server(httpServer, {
  pingInterval: Number(option('--ping-interval', 25000)),
  pingTimeout: Number(option('--ping-timeout', 20000)),
  maxHttpBufferSize: Number(option('--max-payload', 1e6)),
  serveClient: false,
});

io.use((socket, next) => {
  const connectionId = socket.handshake.query.connectionId;
  if (typeof connectionId !== 'string' || connectionId.length === 0) {
    report({ event: 'rejected', reason: 'missing connectionId' });
    next(new Error('missing connectionId'));
    return;
  }
  next();
});

io.on('connection', (socket) => {
  report({ event: 'connection', connectionId: socket.handshake.query.connectionId });
  socket.on('disconnect', (reason) => report({ event: 'disconnect', reason }));
  socket.onAny((event, ...args) => report({ event: 'clientEmit', name: event, args }));
});

function carryOut(command) {
  const sockets = [...io.of('/').sockets.values()];
  for (const socket of sockets) {
    if (command.disconnect) {
      socket.disconnect(true);
    } else if (typeof command.raw === 'string') {
      socket.conn.write(command.raw);
    } else if (typeof command.emit === 'string') {
      const args = withBinary(command.args || []);
      if (command.ack) {
        socket.timeout(command.timeout || 500).emit(command.emit, ...args, (error, ...answer) => {
          report(error ? { event: 'ackTimeout' } : { event: 'ack', args: answer });
        });
      } else {
        socket.emit(command.emit, ...args);
      }
    }
  }
  report({ event: 'done', id: command.id, clients: sockets.length });
}

readline.createInterface({ input: process.stdin }).on('line', (line) => {
  if (line.trim().length === 0)
    return;
  try {
    carryOut(JSON.parse(line));
  } catch (error) {
    report({ event: 'commandError', message: String(error) });
  }
}).on('close', () => process.exit(0));

httpServer.listen(Number(option('--port', 0)), '127.0.0.1', () => {
  report({ event: 'listening', port: httpServer.address().port });
});
