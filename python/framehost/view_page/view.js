"use strict";
// The page of `framehost view`: frames of the script's outputs from the
// server, drawn on canvases with nearest-neighbour zoom and panning.

const $ = (id) => document.getElementById(id);
const AHEAD = 3;       // frames requested ahead of the one shown
const CACHE_PIXELS = 64 << 20; // decoded frames kept: 256 MB of RGBA at most
const CACHE_MIN = 2 * AHEAD + 2;

const state = { summary: null, out: 0, cmp: null, mode: "side", overlay: null, n: 0,
                zoom: 1, panX: 0, panY: 0, flipB: false, token: 0 };
window.viewState = state;
const cache = new Map();
const vectorCache = new Map();

function outputInfo(index) {
  return state.summary ? state.summary.outputs.find((o) => o.index === index) : undefined;
}

async function getJSON(url, options) {
  const r = await fetch(url, options);
  const body = await r.json();
  if (!r.ok) throw new Error(body.error || r.statusText);
  return body;
}

// Oldest entries go first once the map holds more than `pixels` of pictures.
function remember(map, key, make, pixels) {
  if (!map.has(key)) {
    const p = make();
    p.catch(() => map.delete(key));
    map.set(key, p);
    while (map.size > Math.max(CACHE_MIN, Math.floor(CACHE_PIXELS / Math.max(1, pixels))))
      map.delete(map.keys().next().value);
  }
  return map.get(key);
}

function frameImage(out, n) {
  return remember(cache, `${state.summary.generation}/${out}/${n}`, async () => {
    const r = await fetch(`/api/frame/${out}/${n}.png`);
    if (!r.ok) throw new Error((await r.json()).error);
    const seconds = parseFloat(r.headers.get("X-Frame-Seconds"));
    return { bitmap: await createImageBitmap(await r.blob()), seconds };
  }, outputInfo(out).width * outputInfo(out).height || 1920 * 1080);  // variable size: counted as 1080p
}

function vectorField(out, n) {
  return remember(vectorCache, `${state.summary.generation}/${out}/${n}`,
                  () => getJSON(`/api/vectors/${out}/${n}`), 1 << 16);
}

// --- outputs and the script --------------------------------------------------

function fillSelect(select, outputs, keep, none) {
  select.innerHTML = none ? '<option value="">none</option>' : "";
  for (const o of outputs) {
    const opt = document.createElement("option");
    opt.value = o.index;
    opt.textContent = `${o.index}: ${o.width}x${o.height} ${o.format}${o.vectors ? " (vectors)" : ""}`;
    select.appendChild(opt);
  }
  const found = keep !== null && outputs.some((o) => o.index === keep);
  select.value = found ? String(keep) : (none ? "" : (outputs[0] ? String(outputs[0].index) : ""));
  return select.value === "" ? null : Number(select.value);
}

function takeSummary(summary) {
  state.summary = summary;
  cache.clear();
  vectorCache.clear();
  $("script").textContent = summary.script;
  const error = $("error");
  error.hidden = !summary.error;
  error.textContent = summary.error || "";
  const outs = summary.outputs;
  state.out = fillSelect($("output"), outs, state.out, false);
  state.cmp = fillSelect($("compare"), outs, state.cmp, true);
  state.overlay = fillSelect($("overlay"), outs.filter((o) => o.vectors), state.overlay, true);
  document.body.dataset.generation = summary.generation;
  setFrame(state.n);
}

async function reload() {
  $("reload").disabled = true;
  try {
    takeSummary(await getJSON("/api/reload", { method: "POST" }));
  } finally {
    $("reload").disabled = false;
  }
}

// --- the frame shown --------------------------------------------------------------

function frameCount() {
  const o = outputInfo(state.out);
  return o ? o.num_frames : 0;
}

function setFrame(n) {
  const count = frameCount();
  // Without outputs (a broken script) the frame number is kept for the mended one.
  if (count > 0) state.n = Math.max(0, Math.min(count - 1, Number.isFinite(n) ? Math.trunc(n) : 0));
  $("slider").max = Math.max(0, count - 1);
  $("slider").value = state.n;
  $("frame").max = Math.max(0, count - 1);
  $("frame").value = state.n;
  $("count").textContent = `of ${count} frames`;
  $("stats-end").max = $("stats-start").max = Math.max(0, count - 1);
  if (Number($("stats-end").value) === 0 || Number($("stats-end").value) >= count) $("stats-end").value = Math.max(0, count - 1);
  show();
}

function stepOutput(delta) {
  const outs = state.summary.outputs;
  const at = outs.findIndex((o) => o.index === state.out);
  if (at < 0 || outs.length === 0) return;
  state.out = outs[(at + delta + outs.length) % outs.length].index;
  $("output").value = state.out;
  setFrame(state.n);
}

function panelsWanted() {
  if (state.summary.error || state.out === null) return [];
  if (state.cmp === null) return [state.out];
  if (state.mode === "flip") return [state.flipB ? state.cmp : state.out];
  return [state.out, state.cmp];
}

async function show() {
  const token = ++state.token;
  const wanted = panelsWanted();
  const n = state.n;
  document.body.dataset.shown = "";
  const panels = $("panels");
  while (panels.children.length > wanted.length) panels.lastChild.remove();
  while (panels.children.length < wanted.length) panels.appendChild(makePanel());
  try {
    const drawn = await Promise.all(wanted.map((out) => picture(out, n)));
    if (token !== state.token) return;
    wanted.forEach((out, i) => drawPanel(panels.children[i], out, drawn[i]));
    const first = drawn[0];
    $("timing").textContent = first ? `took ${(first.seconds * 1000).toFixed(2)} ms` : "";
    showClip(wanted[0]);
    await showProps(wanted[0], n, token);
    document.body.dataset.shown = wanted.length ? `${wanted.join(",")}:${n}` : "none";
  } catch (e) {
    if (token !== state.token) return;
    $("error").hidden = false;
    $("error").textContent = e.message;
    document.body.dataset.shown = "error";
  }
  for (let k = 1; k <= AHEAD; k++) {
    for (const out of wanted) {
      const o = outputInfo(out);
      if (o && n + k < o.num_frames && !o.vectors) frameImage(out, n + k).catch(() => {});
    }
  }
}

async function picture(out, n) {
  const o = outputInfo(out);
  if (!o || n >= o.num_frames) return null;
  const overlayOut = o.vectors ? out : state.overlay;
  const overlayInfo = overlayOut === null ? undefined : outputInfo(overlayOut);
  const field = overlayInfo && n < overlayInfo.num_frames ? vectorField(overlayOut, n) : Promise.resolve(null);
  const image = o.vectors ? Promise.resolve(null) : frameImage(out, n);
  const [img, vectors] = await Promise.all([image, field]);
  return { out, bitmap: img && img.bitmap, seconds: img ? img.seconds : NaN, vectors };
}

function makePanel() {
  const panel = document.createElement("div");
  panel.className = "panel";
  panel.innerHTML = '<h3></h3><div class="viewport"><canvas></canvas></div>';
  const viewport = panel.querySelector(".viewport");
  let drag = null;
  viewport.addEventListener("mousedown", (e) => { drag = { x: e.clientX, y: e.clientY, px: state.panX, py: state.panY }; });
  window.addEventListener("mouseup", () => { drag = null; });
  window.addEventListener("mousemove", (e) => {
    if (!drag) return;
    state.panX = drag.px + e.clientX - drag.x;
    state.panY = drag.py + e.clientY - drag.y;
    redraw();
  });
  viewport.addEventListener("wheel", (e) => {
    e.preventDefault();
    const r = viewport.getBoundingClientRect();
    zoomAt(e.deltaY < 0 ? 2 : 0.5, e.clientX - r.left, e.clientY - r.top);
  }, { passive: false });
  return panel;
}

function drawPanel(panel, out, drawn) {
  panel.drawn = drawn;
  const o = outputInfo(out);
  const flip = state.cmp !== null && state.mode === "flip" ? " (flip: f)" : "";
  panel.querySelector("h3").textContent = o ? `output ${out}: ${o.width}x${o.height} ${o.format}${flip}` : "";
  panel.dataset.output = out;
  paint(panel);
}

function paint(panel) {
  const drawn = panel.drawn;
  const viewport = panel.querySelector(".viewport");
  const canvas = panel.querySelector("canvas");
  canvas.width = viewport.clientWidth;
  canvas.height = viewport.clientHeight;
  const g = canvas.getContext("2d");
  g.imageSmoothingEnabled = false;
  g.fillStyle = "#111";
  g.fillRect(0, 0, canvas.width, canvas.height);
  if (!drawn) return;
  g.setTransform(state.zoom, 0, 0, state.zoom, state.panX, state.panY);
  if (drawn.bitmap) {
    g.drawImage(drawn.bitmap, 0, 0);
  } else if (drawn.vectors) {
    g.fillStyle = "#444";
    g.fillRect(0, 0, drawn.vectors.width, drawn.vectors.height);
  }
  if (drawn.vectors) drawArrows(g, drawn.vectors);
  g.setTransform(1, 0, 0, 1, 0, 0);
}

// One arrow per block of the finest level, from the block's centre along its
// vector (where the block was found in the reference frame).
function drawArrows(g, f) {
  g.lineWidth = 1.5 / state.zoom;
  g.strokeStyle = f.valid ? "#ffdd33" : "#ff5555";
  g.beginPath();
  for (let by = 0; by < f.blocks_y; by++) {
    for (let bx = 0; bx < f.blocks_x; bx++) {
      const i = by * f.blocks_x + bx;
      const cx = bx * f.step_x + f.block_w / 2, cy = by * f.step_y + f.block_h / 2;
      const dx = f.x[i], dy = f.y[i];
      const len = Math.hypot(dx, dy);
      if (len === 0) { g.moveTo(cx + 0.5, cy); g.arc(cx, cy, 0.5, 0, 2 * Math.PI); continue; }
      const ex = cx + dx, ey = cy + dy, head = Math.min(len * 0.4, 3), ux = dx / len, uy = dy / len;
      g.moveTo(cx, cy); g.lineTo(ex, ey);
      g.moveTo(ex - head * (ux - uy * 0.5), ey - head * (uy + ux * 0.5)); g.lineTo(ex, ey);
      g.lineTo(ex - head * (ux + uy * 0.5), ey - head * (uy - ux * 0.5));
    }
  }
  g.stroke();
}

function redraw() {
  for (const panel of $("panels").children) paint(panel);
}

function zoomAt(factor, x, y) {
  const zoom = Math.max(1 / 16, Math.min(64, state.zoom * factor));
  const k = zoom / state.zoom;
  state.panX = x - (x - state.panX) * k;
  state.panY = y - (y - state.panY) * k;
  state.zoom = zoom;
  $("zoom").textContent = `${Math.round(zoom * 100)}%`;
  redraw();
}

function zoomCentre(factor) {
  const v = document.querySelector(".viewport");
  zoomAt(factor, v ? v.clientWidth / 2 : 0, v ? v.clientHeight / 2 : 0);
}

function table(element, rows) {
  element.innerHTML = "";
  for (const [k, v] of rows) {
    const tr = element.insertRow();
    tr.insertCell().textContent = k;
    tr.insertCell().textContent = typeof v === "string" ? v : JSON.stringify(v);
  }
}

function showClip(out) {
  const o = outputInfo(out);
  if (!o) { table($("clip"), []); return; }
  const seconds = o.fps_num ? (o.num_frames * o.fps_den / o.fps_num).toFixed(3) : "?";
  table($("clip"), [["output", String(o.index)], ["format", o.format], ["size", `${o.width}x${o.height}`],
                    ["length", `${o.num_frames} frames (${seconds} s)`], ["rate", `${o.fps_num}/${o.fps_den} fps`]]);
}

async function showProps(out, n, token) {
  $("shown-frame").textContent = out === undefined ? "" : String(n);
  if (out === undefined) { table($("props"), []); return; }
  const p = await getJSON(`/api/props/${out}/${n}`);
  if (token !== state.token) return;
  if (!outputInfo(out).vectors || !$("timing").textContent.startsWith("took"))
    $("timing").textContent = `took ${(p.seconds * 1000).toFixed(2)} ms`;
  table($("props"), Object.entries(p.props).sort(([a], [b]) => a.localeCompare(b)));
}

// --- PlaneStats plot -------------------------------------------------------------

async function plotStats() {
  const note = $("stats-note");
  const start = Number($("stats-start").value), end = Number($("stats-end").value);
  note.textContent = "computing...";
  try {
    const s = await getJSON(`/api/stats/${state.out}?plane=${$("stats-plane").value}&start=${start}&end=${end + 1}`);
    drawStats(s);
    note.textContent = `output ${state.out}, plane ${s.plane}, frames ${s.start} ... ${s.start + s.rows.length - 1} (sample values)`;
  } catch (e) {
    note.textContent = e.message;
  }
}

function drawStats(s) {
  const c = $("stats-canvas"), g = c.getContext("2d");
  const left = 60, right = 10, top = 10, bottom = 24;
  g.fillStyle = "#111";
  g.fillRect(0, 0, c.width, c.height);
  const all = s.rows.flat();
  let lo = Math.min(...all), hi = Math.max(...all);
  if (hi === lo) { hi += 1; lo -= 1; }
  const w = c.width - left - right, h = c.height - top - bottom;
  const count = Math.max(1, s.rows.length - 1);
  const X = (i) => left + (w * i) / count, Y = (v) => top + h - (h * (v - lo)) / (hi - lo);
  g.fillStyle = "#888";
  g.font = "11px sans-serif";
  g.fillText(hi.toPrecision(4), 4, top + 8);
  g.fillText(lo.toPrecision(4), 4, top + h);
  g.fillText(String(s.start), left, c.height - 6);
  g.fillText(String(s.start + s.rows.length - 1), left + w - 30, c.height - 6);
  const series = [["average", 0, "#66ccff"], ["min", 1, "#66dd66"], ["max", 2, "#ff7766"]];
  series.forEach(([name, k, colour], j) => {
    g.strokeStyle = colour;
    g.beginPath();
    s.rows.forEach((row, i) => (i ? g.lineTo(X(i), Y(row[k])) : g.moveTo(X(i), Y(row[k]))));
    g.stroke();
    g.fillStyle = colour;
    g.fillText(name, left + 10 + 70 * j, c.height - 6);
  });
  if (state.n >= s.start && state.n < s.start + s.rows.length) {
    g.strokeStyle = "#fff";
    g.beginPath();
    g.moveTo(X(state.n - s.start), top);
    g.lineTo(X(state.n - s.start), top + h);
    g.stroke();
  }
}

// --- controls --------------------------------------------------------------------

$("slider").addEventListener("input", (e) => setFrame(Number(e.target.value)));
$("frame").addEventListener("change", (e) => setFrame(Number(e.target.value)));
$("output").addEventListener("change", (e) => { state.out = Number(e.target.value); setFrame(state.n); });
$("compare").addEventListener("change", (e) => { state.cmp = e.target.value === "" ? null : Number(e.target.value); show(); });
$("mode").addEventListener("change", (e) => { state.mode = e.target.value; state.flipB = false; show(); });
$("overlay").addEventListener("change", (e) => { state.overlay = e.target.value === "" ? null : Number(e.target.value); show(); });
$("reload").addEventListener("click", reload);
$("zoom-in").addEventListener("click", () => zoomCentre(2));
$("zoom-out").addEventListener("click", () => zoomCentre(0.5));
$("zoom-fit").addEventListener("click", () => { state.panX = state.panY = 0; zoomAt(1 / state.zoom, 0, 0); });
$("stats-plot").addEventListener("click", plotStats);
window.addEventListener("resize", redraw);
document.addEventListener("keydown", (e) => {
  if (e.target.tagName === "INPUT" && e.target.type !== "range") return;
  if (e.target.tagName === "SELECT") return;
  const keys = {
    ArrowRight: () => setFrame(state.n + 1), ArrowLeft: () => setFrame(state.n - 1),
    ArrowDown: () => stepOutput(1), ArrowUp: () => stepOutput(-1),
    f: () => { if (state.cmp !== null) { state.mode = "flip"; $("mode").value = "flip"; state.flipB = !state.flipB; show(); } },
    "+": () => zoomCentre(2), "=": () => zoomCentre(2), "-": () => zoomCentre(0.5), r: reload,
  };
  if (keys[e.key]) { e.preventDefault(); keys[e.key](); }
});

getJSON("/api/outputs").then(takeSummary);
