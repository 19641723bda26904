// xterm_bench.js — the same streams through @xterm/headless, one round of figures per run.
//
//   node xterm_bench.js FILE...
// prints one JSON line: {"name": MB/s, ...} for each stream file (named by its file name
// without extension). Each stream's bytes are made into text once, before any timing: bytes
// from 80h up as their CP437 characters (what a BBS caller's terminal shows for them), the
// rest as they are. The terminal is 80x25, as the door's screen; it is fed through its own
// synchronous write (no event-loop turns in the timing: the anchor at its best), for at least
// MinSeconds per stream after a warm-up pass that lets the JIT settle.
"use strict";
const fs = require("fs");
const path = require("path");
const { Terminal } = require("@xterm/headless");

const MinSeconds = 0.5;
const Cp437High =
  "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐" +
  "└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0";

function asText(bytes) {
  let s = "";
  for (const b of bytes) s += b < 0x80 ? String.fromCharCode(b) : Cp437High[b - 0x80];
  return s;
}

function feed(term, text) {
  const buffer = term._core && term._core._writeBuffer;
  if (buffer && typeof buffer.writeSync === "function") buffer.writeSync(text);
  else term.write(text);
}

const rates = {};
for (const file of process.argv.slice(2)) {
  const bytes = fs.readFileSync(file);
  const text = asText(bytes);
  const term = new Terminal({ cols: 80, rows: 25, scrollback: 0, allowProposedApi: true, logLevel: "off" });
  feed(term, text);  // warm-up
  let passes = 0;
  const start = process.hrtime.bigint();
  let seconds = 0;
  while (seconds < MinSeconds) {
    feed(term, text);
    ++passes;
    seconds = Number(process.hrtime.bigint() - start) / 1e9;
  }
  rates[path.basename(file).replace(/\.[^.]*$/, "")] = (bytes.length * passes) / seconds / 1e6;
  term.dispose();
}
console.log(JSON.stringify(rates));
