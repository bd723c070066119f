// The station's page: every row comes from /api/events as the station's
// JSON Lines object; the tile only draws it. Device strings are put in as
// text, never as markup.
"use strict";

// The operator's next step as the row names it (decided by the station).
const nextStepWords = { "take the unit off": "TAKE OFF", "replug the unit": "REPLUG" };

// The one place where a row becomes what its tile says.
function tileOf(row) {
  const next = nextStepWords[row.next_step] || "";
  switch (row.state) {
    case "switching":
      return { word: "SWITCHING", symbol: "\u21bb", tone: "busy", next };
    case "writing":
      return { word: "WRITING " + row.page + "/" + row.pages, symbol: "\u25b6", tone: "busy",
               next, progress: row.pages ? row.page / row.pages : 0 };
    case "verifying":
      return { word: "VERIFYING", symbol: "\u25b6", tone: "busy", next, progress: 1 };
    case "done":
      return { word: "UPDATED", symbol: "\u2714", tone: "good", next, progress: 1 };
    case "failed":
      return { word: "FAILED", symbol: "\u2716", tone: "bad", next };
    default:  // waiting, left: the port is free
      return { word: "PLUG IN", symbol: "\u25cb", tone: "idle", next: "" };
  }
}

function versionsOf(row) {
  if (row.state === "done") return (row.from ? row.from + " \u2192 " : "") + (row.to || "");
  return (row.from ? "runs " + row.from : "") + (row.to ? "  image " + row.to : "");
}

const tiles = new Map();

// One short sound when a unit is updated, a lower, longer one when it
// fails: tones the script makes, so that no file is needed. The switch is
// kept in this browser's localStorage.
const soundKey = "tavrix-station-sound";
let audio = null;

function soundOn() {
  try {
    return localStorage.getItem(soundKey) !== "off";
  } catch (error) {
    return false;  // storage refused: stay quiet rather than break the page
  }
}

function keepSound(on) {
  try {
    localStorage.setItem(soundKey, on ? "on" : "off");
  } catch (error) {
    // Not kept; the switch still holds for this visit.
  }
}

function tone(frequencies, seconds) {
  if (!soundOn() || !window.AudioContext) return;
  // Browsers let a page sound only after a click on it; until then, none.
  audio = audio || new AudioContext();
  if (audio.state !== "running") return;
  const step = seconds / frequencies.length;
  frequencies.forEach((frequency, index) => {
    const oscillator = audio.createOscillator();
    const gain = audio.createGain();
    const start = audio.currentTime + index * step;
    oscillator.frequency.value = frequency;
    gain.gain.setValueAtTime(0.2, start);
    gain.gain.exponentialRampToValueAtTime(0.001, start + step);
    oscillator.connect(gain).connect(audio.destination);
    oscillator.start(start);
    oscillator.stop(start + step);
  });
}

// Only an end seen as it happens sounds, not the rows sent at connection.
function soundEnd(before, row) {
  if (!before || before === row.state || before === "done" || before === "failed") return;
  if (row.state === "done") tone([880, 1320], 0.25);
  if (row.state === "failed") tone([330, 220], 0.7);
}

function setUpSoundSwitch() {
  const control = document.getElementById("sound");
  control.checked = soundOn();
  control.addEventListener("change", () => {
    keepSound(control.checked);
    if (control.checked) {
      audio = audio || (window.AudioContext ? new AudioContext() : null);
      if (audio) audio.resume();
    }
  });
  // Any click on the page lets it sound from then on.
  document.addEventListener("click", () => {
    if (audio && soundOn()) audio.resume();
    else if (!audio && soundOn() && window.AudioContext) audio = new AudioContext();
  });
}

function element(kind, className, parent) {
  const made = document.createElement(kind);
  made.className = className;
  parent.appendChild(made);
  return made;
}

function newTile(key) {
  const root = element("section", "tile", document.getElementById("tiles"));
  const parts = { root };
  parts.port = element("div", "port", root);
  parts.port.textContent = key === "" ? "unit" : key;
  parts.serial = element("div", "serial", root);
  const state = element("div", "state", root);
  parts.symbol = element("span", "symbol", state);
  parts.symbol.setAttribute("aria-hidden", "true");
  parts.word = element("span", "word", state);
  parts.next = element("div", "next", root);
  parts.progress = element("div", "progress", root);
  parts.bar = element("div", "bar", parts.progress);
  parts.versions = element("div", "versions", root);
  parts.reason = element("div", "reason", root);
  return parts;
}

function showRow(row) {
  const key = row.port || "";
  let parts = tiles.get(key);
  if (!parts) {
    parts = newTile(key);
    tiles.set(key, parts);
    layOut();
  }
  const tile = tileOf(row);
  soundEnd(parts.root.dataset.state, row);
  parts.root.dataset.tone = tile.tone;
  parts.root.dataset.state = row.state;
  parts.serial.textContent = row.serial || "";
  parts.symbol.textContent = tile.symbol;
  parts.word.textContent = tile.word;
  parts.next.textContent = tile.next;
  parts.next.hidden = !tile.next;
  parts.progress.hidden = tile.progress === undefined;
  parts.bar.style.width = Math.round((tile.progress || 0) * 100) + "%";
  parts.versions.textContent = versionsOf(row);
  parts.reason.textContent = row.reason || "";
  parts.reason.hidden = !row.reason;
}

// Columns and rows that give the tiles the most room on this screen.
function layOut() {
  const count = Math.max(tiles.size, 1);
  const main = document.getElementById("tiles");
  const width = main.clientWidth || window.innerWidth;
  const height = main.clientHeight || window.innerHeight;
  let best = { columns: 1, rows: count, side: 0 };
  for (let columns = 1; columns <= count; ++columns) {
    const rows = Math.ceil(count / columns);
    // A tile reads best a little wider than tall.
    const side = Math.min(width / columns / 1.3, height / rows);
    if (side > best.side) best = { columns, rows, side };
  }
  main.style.setProperty("--columns", best.columns);
  main.style.setProperty("--rows", best.rows);
  document.getElementById("empty").hidden = tiles.size > 0;
}

function showStatus(status) {
  document.getElementById("station-name").textContent = status.station || "station";
  const image = status.image || {};
  // A short SHA-256, as git shows a commit: enough to tell two images apart.
  document.getElementById("image").textContent =
    "image " + (image.name || "") + (image.version ? " " + image.version : "") +
    (image.sha256 ? " sha256 " + image.sha256.slice(0, 12) : "");
  document.getElementById("count-updated").textContent = status.updated || 0;
  document.getElementById("count-not-updated").textContent = status.not_updated || 0;
  document.getElementById("count-being-written").textContent = status.being_written || 0;
  // From the record: this station's rows today, and what the line lacks.
  const today = status.today;
  document.getElementById("today").hidden = !today;
  if (today) {
    document.getElementById("today-updated").textContent = today.updated;
    document.getElementById("today-not-updated").textContent = today.not_updated;
  }
  const unsent = status.not_on_line_database;
  document.getElementById("unsent").hidden = unsent === null || unsent === undefined;
  document.getElementById("count-unsent").textContent = unsent || 0;
  document.getElementById("stopping").hidden = !status.stopping;
  document.title = (status.station || "station") + ": Tavrix station";
}

function showLink(live) {
  const link = document.getElementById("link");
  link.textContent = live ? "live" : "reconnecting";
  link.classList.toggle("lost", !live);
}

function follow() {
  const events = new EventSource("/api/events");
  // A station that started again sends every row anew: start from none.
  events.onopen = () => {
    for (const parts of tiles.values()) parts.root.remove();
    tiles.clear();
    layOut();
    showLink(true);
  };
  events.onmessage = (message) => showRow(JSON.parse(message.data));
  events.addEventListener("status", (message) => showStatus(JSON.parse(message.data)));
  // EventSource tries again by itself.
  events.onerror = () => showLink(false);
}

window.addEventListener("resize", layOut);
document.addEventListener("DOMContentLoaded", () => {
  setUpSoundSwitch();
  layOut();
  follow();
});
