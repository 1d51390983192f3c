// Renders the studio's preview off the page's thread.
//
// One WebAssembly module per effect is one loaded library (its statics are the effect's
// instance until the plug-ins keep per-instance state), and a fresh module is a fresh
// library, as every vlhost run loads one. So the picture for frame N with some settings
// is what `vlhost render --frames N` writes last: a fresh module, the settings, N
// renders. "Next frame" with unchanged settings renders one more frame in the same
// module, its random generator running on.
"use strict";

let loadedScript = "";    // the module whose glue code is imported
let current = null;       // {module, key, framesDone, api}

async function freshModule(name, wasmModule) {
  if (loadedScript !== name) {
    importScripts(name + ".js");
    loadedScript = name;
  }
  const api = await self.StudioModule({
    // The page compiles each module once and hands it over: only instantiate here.
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(wasmModule, imports).then((instance) => receive(instance, wasmModule));
      return {};
    },
    print() {},
    printErr(text) { console.warn(name + ": " + text); },
  });
  const err = api._studio_open();
  if (err !== 0) throw new Error(name + ": parameter setup failed with error " + err);
  return api;
}

function text(api, pointer) { return api.UTF8ToString(pointer); }

function withString(api, value, use) {
  const size = api.lengthBytesUTF8(value) + 1;
  const at = api._malloc(size);
  api.stringToUTF8(value, at, size);
  try { return use(at); } finally { api._free(at); }
}

function setInput(api, input) {
  if (input.kind === "card") {
    api._studio_input_card(input.width, input.height);
  } else if (input.kind === "png") {
    const bytes = new Uint8Array(input.bytes);
    const at = api._malloc(bytes.length);
    api.HEAPU8.set(bytes, at);
    const error = text(api, api._studio_input_png(at, bytes.length));
    api._free(at);
    if (error) throw new Error("cannot read the PNG file: " + error);
  } else {
    const at = api._studio_input_buffer(input.width, input.height);
    api.HEAPU8.set(new Uint8Array(input.data), at);
    api._studio_input_take();
  }
}

function copyOut(api, pointer, width, height) {
  return api.HEAPU8.slice(pointer, pointer + width * height * 4).buffer;
}

async function render(request) {
  const key = JSON.stringify([request.module, request.inputKey, request.settings]);
  const reply = { type: "frame", id: request.id, frame: request.frame, errors: [] };
  let renders = 0;
  if (!current || current.key !== key || current.framesDone > request.frame) {
    const api = await freshModule(request.module, request.wasm);
    current = { module: request.module, key, framesDone: 0, api };
    setInput(api, request.input);
    for (const [index, value] of request.settings) {
      const error = withString(api, value, (at) => text(api, api._studio_set(index, at)));
      if (error) reply.errors.push(error);
    }
    // The table and the input go ahead of the frames, so the page's controls are there
    // while a long render (many frames, a large picture) runs.
    const width = api._studio_width(), height = api._studio_height();
    const input = { width, height, rgba: copyOut(api, api._studio_input_rgba(), width, height) };
    postMessage({ type: "table", id: request.id, params: JSON.parse(text(api, api._studio_params())), input },
                [input.rgba]);
  }
  const api = current.api;
  let renderMs = 0;
  while (current.framesDone < request.frame) {
    const start = performance.now();
    const err = api._studio_render();
    renderMs = performance.now() - start;
    current.framesDone++;
    renders++;
    if (err !== 0) {
      current = null;
      throw new Error(request.module + ": rendering failed with error " + err);
    }
  }
  reply.width = api._studio_width();
  reply.height = api._studio_height();
  reply.rgba = copyOut(api, api._studio_output_rgba(), reply.width, reply.height);
  reply.renderMs = renderMs;
  reply.renders = renders;
  if (request.png) {
    const at = api._studio_png();
    reply.png = api.HEAPU8.slice(at, at + api._studio_png_size()).buffer;
  }
  const transfer = [reply.rgba];
  if (reply.png) transfer.push(reply.png);
  postMessage(reply, transfer);
}

// One request at a time, in order: a render is synchronous WebAssembly, so the page
// cancels an unwanted one by ending this worker.
let queue = Promise.resolve();
onmessage = (event) => {
  const request = event.data;
  queue = queue.then(() => render(request)).catch((error) => {
    postMessage({ type: "error", id: request.id, message: String(error && error.message || error) });
  });
};
