// The studio page: pickers, controls made from the effect's registered table, the
// preview (rendered by worker.js), the equivalent vlhost command line and the settings
// in the page's address. Every value travels as the text vlhost's --set takes, so the
// page and the command line say the same thing.
"use strict";

// A render still running this long when a newer setting arrives is no longer wanted:
// its worker is ended (WebAssembly cannot be interrupted) and a fresh one starts.
const CANCEL_AFTER_MS = 250;

const $ = (id) => document.getElementById(id);

const state = {
  effects: [],          // [{effect, module}] from effects.json
  effect: null,         // the picked entry
  params: null,         // the picked effect's registered table (index 1 is the mode popup)
  values: new Map(),    // parameter index -> text, for every parameter the user has set
  frame: 1,
  input: null,          // {kind: "card", width, height} | {kind: "png", bytes} | {kind: "rgba", width, height, data}
  inputKey: "",
  inputName: "",        // the opened file's name, for the command line
  inputSize: [0, 0],
  activePoint: 0,       // the point a click on the picture places
};

const compiled = new Map();  // module name -> Promise<WebAssembly.Module>
function compiledModule(name) {
  if (!compiled.has(name)) compiled.set(name, WebAssembly.compileStreaming(fetch(name + ".wasm")));
  return compiled.get(name);
}

// ---- rendering: one request in flight, the newest setting waiting behind it ----

let worker = null, nextId = 1, inflight = null, pending = null, cancelTimer = 0;
let wantedSeq = 0, shownSeq = 0, idleWaiters = [];
const stats = { cancelled: 0 };  // renders ended because a newer setting came

function startWorker() {
  const w = new Worker("worker.js");
  w.onmessage = (event) => onReply(event.data);
  return w;
}

function requestRender(options = {}) {
  pending = { seq: ++wantedSeq, png: !!options.png };
  pump();
}

async function pump() {
  if (!pending) return;
  if (inflight) {
    const waited = performance.now() - inflight.started;
    if (waited < CANCEL_AFTER_MS) {
      clearTimeout(cancelTimer);
      cancelTimer = setTimeout(pump, CANCEL_AFTER_MS - waited);
      return;
    }
    worker.terminate();
    worker = startWorker();
    inflight = null;
    stats.cancelled++;
  }
  const job = pending;
  pending = null;
  const request = {
    type: "render", id: nextId++, module: state.effect.module, inputKey: state.inputKey, input: state.input,
    settings: [...state.values.entries()].sort((a, b) => a[0] - b[0]), frame: state.frame, png: job.png,
  };
  inflight = { id: request.id, seq: job.seq, started: performance.now(), png: job.png };
  try {
    request.wasm = await compiledModule(request.module);
  } catch (error) {
    compiled.delete(request.module);  // a later pick tries again
    onReply({ type: "error", id: request.id, message: "cannot load " + request.module + ".wasm: " + error.message });
    return;
  }
  if (inflight && inflight.id === request.id) worker.postMessage(request);
}

function onReply(reply) {
  if (!inflight || reply.id !== inflight.id) return;  // a reply to a cancelled request
  if (reply.type === "table") {
    if (!state.params) buildControls(reply.params);
    showBefore(reply.input);
    return;
  }
  const job = inflight;
  inflight = null;
  if (reply.type === "error") {
    showStatus(reply.message, true);
  } else {
    showFrame(reply);
    if (job.png && reply.png) savePng(reply.png);
  }
  shownSeq = job.seq;
  pump();
  if (!pending && !inflight && shownSeq === wantedSeq) {
    const waiters = idleWaiters;
    idleWaiters = [];
    waiters.forEach((resolve) => resolve());
  }
}

function showFrame(reply) {
  const canvas = $("output");
  canvas.width = reply.width;
  canvas.height = reply.height;
  const rgba = new Uint8Array(reply.rgba);
  canvas.getContext("2d").putImageData(new ImageData(new Uint8ClampedArray(rgba.buffer), reply.width, reply.height), 0, 0);
  studio.lastFrame = { width: reply.width, height: reply.height, rgba, renderMs: reply.renderMs, frame: reply.frame };
  const took = reply.renders ? reply.renderMs.toFixed(0) + " ms per frame" : "unchanged";
  if (reply.errors.length) showStatus(reply.errors.join("; "), true);
  else showStatus(reply.width + " x " + reply.height + ", frame " + reply.frame + ": " + took, false);
}

function showBefore(input) {
  state.inputSize = [input.width, input.height];
  const canvas = $("before");
  canvas.width = input.width;
  canvas.height = input.height;
  canvas.getContext("2d").putImageData(new ImageData(new Uint8ClampedArray(input.rgba), input.width, input.height), 0, 0);
  refreshPoints();
}

function showStatus(text, isError) {
  $("status").textContent = text;
  $("status").classList.toggle("error", isError);
}

function savePng(png) {
  studio.lastPng = new Uint8Array(png);
  const link = document.createElement("a");
  link.href = URL.createObjectURL(new Blob([png], { type: "image/png" }));
  link.download = outputName();
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 10000);
}

// ---- controls from the registered table ----

function choicesOf(param) { return param.choices.split("|"); }

// A popup's value as vlhost takes it: the choice's name, or its number where the name repeats.
function choiceText(param, number) {
  const names = choicesOf(param);
  const name = names[number - 1];
  return names.indexOf(name) === number - 1 && names.lastIndexOf(name) === number - 1 ? name : String(number);
}
function choiceNumber(param, text) {
  const at = choicesOf(param).indexOf(text);
  return at >= 0 ? at + 1 : Number(text);
}

function defaultText(param) {
  switch (param.kind) {
    case "popup": return choiceText(param, param.value);
    case "slider": return String(param.value);
    case "checkbox": return param.value ? "on" : "off";
    case "color": return "#" + param.value.map((v) => v.toString(16).padStart(2, "0")).join("").toUpperCase();
    case "point": return pointDefault(param).join(",");
  }
  return "";
}
function currentText(param) { return state.values.has(param.index) ? state.values.get(param.index) : defaultText(param); }

// Where the host places a point nobody set: its default percentage of the layer.
function pointDefault(param) {
  const [w, h] = state.inputSize;
  return [Math.trunc(param.x_percent * 65536 * w / 100) / 65536, Math.trunc(param.y_percent * 65536 * h / 100) / 65536];
}

function setValue(param, text) {
  state.values.set(param.index, text);
  changed();
}

function changed() {
  state.frame = 1;
  updateAddress();
  refreshCommand();
  requestRender();
}

let controlId = 0;
function labelled(row, text, input) {
  const label = document.createElement("label");
  input.id = "control-" + ++controlId;
  label.htmlFor = input.id;
  label.textContent = text;
  row.append(label, input);
}

function buildControls(params) {
  state.params = params;
  const box = $("controls");
  box.querySelectorAll(".row").forEach((row) => row.remove());
  const mode = $("mode");
  mode.replaceChildren();
  const modeParam = params[0];
  choicesOf(modeParam).forEach((name, i) => mode.add(new Option(name, String(i + 1))));
  mode.value = String(choiceNumber(modeParam, currentText(modeParam)));
  mode.onchange = () => setValue(modeParam, choiceText(modeParam, Number(mode.value)));
  const points = params.filter((p) => p.kind === "point");
  if (!points.some((p) => p.index === state.activePoint)) state.activePoint = points.length ? points[0].index : 0;

  for (const param of params.slice(1)) {
    const row = document.createElement("div");
    row.className = "row " + param.kind;
    row.dataset.index = param.index;
    const text = currentText(param);
    if (param.kind === "popup") {
      const select = document.createElement("select");
      choicesOf(param).forEach((name, i) => select.add(new Option(name, String(i + 1))));
      select.value = String(choiceNumber(param, text));
      select.onchange = () => setValue(param, choiceText(param, Number(select.value)));
      labelled(row, param.name, select);
    } else if (param.kind === "slider") {
      const range = document.createElement("input"), number = document.createElement("input");
      const step = Math.pow(10, -param.precision);
      for (const input of [range, number]) {
        input.type = input === range ? "range" : "number";
        input.min = param.min;
        input.max = param.max;
        input.step = step;
        input.value = text;
      }
      labelled(row, param.name, range);
      number.setAttribute("aria-label", param.name + " (number)");
      row.append(number);
      range.oninput = () => { number.value = range.value; setValue(param, String(Number(range.value))); };
      number.onchange = () => {
        const v = Number(number.value);
        if (number.value === "" || !(v >= param.min && v <= param.max)) { number.value = currentText(param); return; }
        range.value = number.value;
        setValue(param, String(v));
      };
    } else if (param.kind === "checkbox") {
      const box = document.createElement("input");
      box.type = "checkbox";
      box.checked = text === "on";
      box.onchange = () => setValue(param, box.checked ? "on" : "off");
      labelled(row, param.name, box);
    } else if (param.kind === "color") {
      const color = document.createElement("input");
      color.type = "color";
      color.value = text.toLowerCase();
      color.oninput = () => setValue(param, color.value.toUpperCase());
      labelled(row, param.name, color);
    } else if (param.kind === "point") {
      const pick = document.createElement("input");
      pick.type = "radio";
      pick.name = "active-point";
      pick.checked = param.index === state.activePoint;
      pick.title = "a click on the picture places this point";
      pick.onchange = () => { state.activePoint = param.index; };
      labelled(row, param.name + " (click the picture)", pick);
      for (const axis of ["X", "Y"]) {
        const input = document.createElement("input");
        input.type = "number";
        input.step = "1";
        input.className = "axis-" + axis;
        input.setAttribute("aria-label", param.name + " " + axis + " in pixels");
        input.onchange = () => {
          const xy = currentText(param).split(",");
          xy[axis === "X" ? 0 : 1] = String(Number(input.value));
          setValue(param, xy.join(","));
        };
        row.append(input);
      }
    }
    box.append(row);
  }
  refreshPoints();
  refreshCommand();
}

function refreshPoints() {
  if (!state.params) return;
  for (const param of state.params.filter((p) => p.kind === "point")) {
    const row = $("controls").querySelector('.row[data-index="' + param.index + '"]');
    const [x, y] = currentText(param).split(",");
    row.querySelector(".axis-X").value = x;
    row.querySelector(".axis-Y").value = y;
  }
}

// ---- the picture: clicks and drags place the active point, drops open a file ----

function pictureXY(event) {
  const canvas = $("output"), box = canvas.getBoundingClientRect();
  const x = Math.floor((event.clientX - box.left) / box.width * canvas.width);
  const y = Math.floor((event.clientY - box.top) / box.height * canvas.height);
  return [Math.max(0, Math.min(canvas.width - 1, x)), Math.max(0, Math.min(canvas.height - 1, y))];
}

function placePoint(xy) {
  const param = state.params && state.params.find((p) => p.index === state.activePoint);
  if (!param) return;
  setValue(param, xy.join(","));
  refreshPoints();
}

function setupStage() {
  const stage = $("stage");
  let dragging = false;
  stage.addEventListener("pointerdown", (e) => { dragging = true; stage.setPointerCapture(e.pointerId); placePoint(pictureXY(e)); });
  stage.addEventListener("pointermove", (e) => { if (dragging) placePoint(pictureXY(e)); });
  stage.addEventListener("pointerup", () => { dragging = false; });
  stage.addEventListener("keydown", (e) => {
    const moves = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
    const param = state.params && state.params.find((p) => p.index === state.activePoint);
    if (!moves[e.key] || !param) return;
    e.preventDefault();
    const step = e.shiftKey ? 10 : 1;
    const [x, y] = currentText(param).split(",").map(Number);
    placePoint([x + moves[e.key][0] * step, y + moves[e.key][1] * step]);
  });
  stage.addEventListener("dragover", (e) => { e.preventDefault(); stage.classList.add("dropping"); });
  stage.addEventListener("dragleave", () => stage.classList.remove("dropping"));
  stage.addEventListener("drop", (e) => {
    e.preventDefault();
    stage.classList.remove("dropping");
    if (e.dataTransfer.files.length) openFile(e.dataTransfer.files[0]);
  });
}

// An image the browser decodes, as 8-bit RGBA. Chromium keeps decoded images with
// premultiplied colours whatever it is asked, so translucent pixels come back rounded
// (by a step or two where alpha is small); opaque pixels are exact.
async function decodeInBrowser(bytes) {
  const bitmap = await createImageBitmap(new Blob([bytes]), { premultiplyAlpha: "none", colorSpaceConversion: "none" });
  const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
  const context = canvas.getContext("2d");
  context.drawImage(bitmap, 0, 0);
  return { width: bitmap.width, height: bitmap.height, data: context.getImageData(0, 0, bitmap.width, bitmap.height).data.buffer };
}

let fileCount = 0;
async function openFile(file) {
  const bytes = await file.arrayBuffer();
  const head = new Uint8Array(bytes.slice(0, 8));
  const isPng = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a].every((b, i) => head[i] === b);
  if (isPng) {
    // Decoded by the module as vlhost decodes it, so the two see the same pixels.
    state.input = { kind: "png", bytes };
  } else {
    // JPEG, WebP and the rest: the browser decodes, without colour management.
    let decoded;
    try {
      decoded = await decodeInBrowser(bytes);
    } catch (error) {
      showStatus("cannot decode " + file.name + ": " + error.message, true);
      return;
    }
    state.input = { kind: "rgba", ...decoded };
  }
  state.inputKey = "file " + ++fileCount;
  state.inputName = isPng ? file.name : file.name.replace(/\.[^.]*$/, "") + ".png";
  changed();
}

function useCard() {
  const [width, height] = $("card-size").value.split("x").map(Number);
  state.input = { kind: "card", width, height };
  state.inputKey = "card " + width + "x" + height;
  state.inputName = "";
}

// ---- the command line and the address ----

function shellWord(word) {
  return /^[A-Za-z0-9_.,:\/#%+=@-]+$/.test(word) ? word : "'" + word.replace(/'/g, "'\\''") + "'";
}

function outputName() {
  const mode = state.params ? choicesOf(state.params[0])[choiceNumber(state.params[0], currentText(state.params[0])) - 1] : "";
  const base = (state.effect.module + "_" + mode).replace(/[^A-Za-z0-9_-]+/g, "_");
  return base + (state.frame > 1 ? "_" + String(state.frame).padStart(4, "0") : "") + ".png";
}

function commandLine() {
  const words = ["vlhost", "render", state.effect.effect];
  if (state.input && state.input.kind === "card") words.push("--size", state.input.width + "x" + state.input.height);
  else words.push("-i", state.inputName);
  if (state.frame > 1) words.push("--frames", String(state.frame), "-o", "out_%04d.png");
  else words.push("-o", "out.png");
  for (const [index, text] of [...state.values.entries()].sort((a, b) => a[0] - b[0])) {
    const param = state.params && state.params.find((p) => p.index === index);
    const shared = state.params && param && state.params.filter((p) => p.name === param.name).length > 1;
    const name = param && !shared && !/^\d+$/.test(param.name) && !param.name.includes("=") ? param.name : String(index);
    words.push("--set", name + "=" + text);
  }
  return words.map(shellWord).join(" ") + (state.frame > 1 ? "   # the page shows out_" + String(state.frame).padStart(4, "0") + ".png" : "");
}

function refreshCommand() {
  $("command").value = commandLine();
  $("frame").textContent = String(state.frame);
}

function updateAddress() {
  const query = new URLSearchParams();
  query.set("effect", state.effect.effect);
  if (state.input && state.input.kind === "card") query.set("card", state.input.width + "x" + state.input.height);
  if (state.frame > 1) query.set("frame", String(state.frame));
  for (const [index, text] of [...state.values.entries()].sort((a, b) => a[0] - b[0])) query.set("p" + index, text);
  history.replaceState(null, "", "#" + query.toString());
}

function readAddress() {
  const query = new URLSearchParams(location.hash.slice(1));
  const found = state.effects.find((e) => e.effect === query.get("effect"));
  const card = /^(\d+)x(\d+)$/.exec(query.get("card") || "");
  const values = new Map();
  for (const [key, text] of query) {
    const index = /^p(\d+)$/.exec(key);
    if (index) values.set(Number(index[1]), text);
  }
  return { effect: found || state.effects[0], card: card && [Number(card[1]), Number(card[2])],
           frame: Math.max(1, Number(query.get("frame")) || 1), values };
}

// ---- start ----

function pickEffect(entry, values, frame) {
  state.effect = entry;
  state.params = null;
  state.values = values || new Map();
  state.frame = frame || 1;
  $("effect").value = entry.module;
  $("controls").querySelectorAll(".row").forEach((row) => row.remove());
  updateAddress();
  refreshCommand();
  requestRender();
}

const studio = {
  state, stats,
  // Resolves once the preview shows the newest settings.
  idle() { return new Promise((resolve) => { if (!pending && !inflight && shownSeq === wantedSeq) resolve(); else idleWaiters.push(resolve); }); },
  command: commandLine,
  lastFrame: null,
  lastPng: null,
};
window.studio = studio;

async function start() {
  state.effects = await (await fetch("effects.json")).json();
  for (const entry of state.effects) $("effect").add(new Option(entry.effect, entry.module));
  worker = startWorker();
  const restored = readAddress();
  if (restored.card && ![...$("card-size").options].some((o) => o.value === restored.card.join("x")))
    $("card-size").add(new Option(restored.card.join(" x "), restored.card.join("x")));
  if (restored.card) $("card-size").value = restored.card.join("x");
  useCard();
  state.inputSize = [state.input.width, state.input.height];
  pickEffect(restored.effect, restored.values, restored.frame);

  $("effect").onchange = () => pickEffect(state.effects.find((e) => e.module === $("effect").value));
  $("card-size").onchange = () => { useCard(); changed(); };
  $("card").onclick = () => { useCard(); changed(); };
  $("file").onchange = () => { if ($("file").files.length) openFile($("file").files[0]); };
  $("reset").onclick = () => { state.values.clear(); buildControls(state.params); changed(); };
  $("next-frame").onclick = () => { state.frame++; updateAddress(); refreshCommand(); requestRender(); };
  $("first-frame").onclick = () => { state.frame = 1; updateAddress(); refreshCommand(); requestRender(); };
  $("download").onclick = () => requestRender({ png: true });
  $("split").oninput = () => { $("before").style.clipPath = "inset(0 " + (100 - Number($("split").value)) + "% 0 0)"; };
  $("copy").onclick = async () => {
    try { await navigator.clipboard.writeText($("command").value); showStatus("command copied", false); }
    catch (error) { $("command").select(); document.execCommand("copy"); }
  };
  setupStage();
  // The page writes its address with replaceState, which fires no event: this is a
  // link pasted into the address bar of an open page.
  onhashchange = () => location.reload();
}

start().catch((error) => showStatus(String(error), true));
