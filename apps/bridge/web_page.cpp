/*
 * Holds the page the bridge serves to browsers as one compiled-in string and hands it out. The
 * page's script reads the camera list from "cameras", builds or removes one tile per camera and
 * colours its status by the state word. Each tile loops on snapshot.jpg?wait=1, asking for the
 * next picture once the last has loaded, or a second after a failure. The buttons post turn,
 * snapshot and recording requests under cameras/NAME/, and the header line says when the bridge
 * refuses or does not answer.
 */
#include "apps/bridge/web_page.h"

namespace ovix {

namespace {

// Pictures come one after the other (snapshot.jpg?wait=1 answers with the next one): a
// browser keeps only a few connections per server open, and a stream per camera would hold them
// all on a wall of many cameras.
constexpr std::string_view kPage = R"PAGE(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Ovix cameras</title>
<style>
  * { box-sizing: border-box; }
  body { margin: 0; background: #15171a; color: #e8e8e8; font: 15px/1.35 system-ui, sans-serif; }
  header { display: flex; align-items: baseline; gap: 12px; padding: 10px 14px; background: #23262b; }
  header h1 { font-size: 17px; margin: 0; }
  header #note { color: #aab; font-size: 13px; }
  #wall { display: grid; gap: 10px; padding: 10px;
          grid-template-columns: repeat(auto-fill, minmax(min(100%, 340px), 1fr)); }
  .tile { background: #000; border-radius: 8px; overflow: hidden; }
  .pic { position: relative; aspect-ratio: 4 / 3; background: #000; }
  .pic img { width: 100%; height: 100%; object-fit: contain; display: block; }
  .pic img.none { visibility: hidden; }
  .label { position: absolute; left: 8px; right: 8px; top: 8px; display: flex;
           justify-content: space-between; gap: 8px; pointer-events: none; }
  .label span { background: rgba(0, 0, 0, .62); padding: 2px 9px; border-radius: 11px;
                font-weight: 600; white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }
  .status.live { color: #7ee787; }
  .status.stalled { color: #f2cc60; }
  .status.no_signal, .status.refused { color: #ff7b72; }
  .status.connecting { color: #79c0ff; }
  .rec { position: absolute; right: 8px; bottom: 8px; background: #c62828; color: #fff;
         padding: 1px 8px; border-radius: 10px; font-weight: 700; display: none; }
  .tile.recording .rec { display: block; }
  .bar { display: flex; flex-wrap: wrap; gap: 6px; padding: 8px; background: #1d2024; }
  .bar button { min-width: 44px; min-height: 44px; font-size: 18px; color: #e8e8e8;
                background: #30343a; border: 0; border-radius: 8px; cursor: pointer; }
  .bar button:active { background: #4a5058; }
  .bar .wide { font-size: 14px; padding: 0 12px; }
  .tile.recording .bar .record { background: #c62828; }
  .empty { padding: 30px; color: #aab; }
</style>
</head>
<body>
<header><h1>Ovix cameras</h1><span id="note"></span></header>
<main id="wall"></main>
<script>
"use strict";
const wall = document.getElementById("wall");
const note = document.getElementById("note");
const tiles = new Map();

function cameraUrl(name, what) {
  return "cameras/" + encodeURIComponent(name) + "/" + what;
}

function post(name, what) {
  fetch(cameraUrl(name, what), { method: "POST" })
    .then(r => { note.textContent = r.ok ? "" : "the bridge refused: " + r.status; })
    .catch(() => { note.textContent = "the bridge does not answer"; });
}

// Each picture is asked for when the last one has been shown; the first ones are part of the
// page's load, the others follow it.
function nextPicture(tile) {
  if (!tile.alive) return;
  if (tile.count > 0 && document.readyState !== "complete") {
    window.addEventListener("load", () => nextPicture(tile), { once: true });
    return;
  }
  tile.img.src = cameraUrl(tile.name, "snapshot.jpg?wait=1&n=" + (++tile.count));
}

function button(bar, text, title, action, cls) {
  const b = document.createElement("button");
  b.textContent = text;
  b.title = title;
  if (cls) b.className = cls;
  b.addEventListener("click", action);
  bar.appendChild(b);
}

function makeTile(name) {
  const el = document.createElement("section");
  el.className = "tile";
  el.innerHTML = '<div class="pic"><img alt="" class="none"><div class="label"><span class="name"></span>' +
      '<span class="status connecting">connecting</span></div><div class="rec">REC</div></div>' +
      '<div class="bar"></div>';
  const tile = { name, el, img: el.querySelector("img"), status: el.querySelector(".status"),
                 count: 0, alive: true };
  el.querySelector(".name").textContent = name;
  tile.img.alt = name;
  tile.img.addEventListener("load", () => { tile.img.classList.remove("none"); nextPicture(tile); });
  // No picture came in time (the camera is gone, say): the last one stays and is asked again.
  tile.img.addEventListener("error", () => {
    if (tile.count <= 1) tile.img.classList.add("none");
    setTimeout(() => nextPicture(tile), 1000);
  });
  const bar = el.querySelector(".bar");
  button(bar, "\u25C0", "turn left", () => post(name, "turn?to=left"));
  button(bar, "\u25B2", "turn up", () => post(name, "turn?to=up"));
  button(bar, "\u25BC", "turn down", () => post(name, "turn?to=down"));
  button(bar, "\u25B6", "turn right", () => post(name, "turn?to=right"));
  button(bar, "\u2302", "centre", () => post(name, "turn?to=center"));
  button(bar, "Snapshot", "save a snapshot where the bridge runs", () => post(name, "snapshot"), "wide");
  button(bar, "Record", "start or stop recording where the bridge runs",
         () => post(name, "recording?on=" + (el.classList.contains("recording") ? "0" : "1")),
         "wide record");
  wall.appendChild(el);
  tiles.set(name, tile);
  nextPicture(tile);
  return tile;
}

function show(cameras) {
  const seen = new Set();
  for (const c of cameras) {
    seen.add(c.name);
    const tile = tiles.get(c.name) || makeTile(c.name);
    tile.status.textContent = c.status;
    tile.status.className = "status " + c.state;
    tile.el.classList.toggle("recording", c.recording);
    wall.appendChild(tile.el);
  }
  for (const [name, tile] of tiles) {
    if (!seen.has(name)) { tile.alive = false; tile.el.remove(); tiles.delete(name); }
  }
  if (cameras.length === 0) wall.innerHTML = '<p class="empty">The bridge has no cameras.</p>';
  else wall.querySelector(".empty")?.remove();
}

function refresh() {
  fetch("cameras", { cache: "no-store" })
    .then(r => r.json())
    .then(list => { show(list); note.textContent = ""; })
    .catch(() => { note.textContent = "the bridge does not answer"; })
    .finally(() => setTimeout(refresh, 1000));
}
// The first list is read before the page counts as loaded, so the page shows its cameras (and
// asks for their first pictures) as soon as it shows anything.
(function firstList() {
  const request = new XMLHttpRequest();
  request.open("GET", "cameras", false);
  try {
    request.send();
    if (request.status === 200) show(JSON.parse(request.responseText));
  } catch (e) {
    note.textContent = "the bridge does not answer";
  }
  setTimeout(refresh, 1000);
})();
</script>
</body>
</html>
)PAGE";

}  // namespace

// The string is a literal, so the view stays valid for the whole process. In the page, the first
// camera list is read by a blocking request while the page loads, so its tiles and first pictures
// are part of that load; nextPicture then holds every later picture until the load event. Each
// picture address carries a rising count (n=1, n=2, ...), so no two requests for a camera share an
// address. refresh() schedules itself a second after every attempt, success or failure, so one
// failure does not stop the polling.
std::string_view WebPage() {
  // show() appends each listed tile again, so the wall follows the list's order; a tile missing
  // from the list is marked not alive, which ends its picture loop, and is removed. Record sends
  // on=0 while the tile carries the recording class and on=1 otherwise, so the button follows the
  // last list read, at most about a second old. On a failed picture the last one stays shown; the
  // image is hidden again only when the tile's first request fails.
  return kPage;
}

}  // namespace ovix
