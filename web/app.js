// The page's script. The conversion is the C++ converter compiled to
// WebAssembly (createTesslyModule, from web/entry.cpp); this script hands it
// the files' bytes, draws the PBM images it returns and offers them for
// download. Nothing is sent anywhere.
'use strict';

(() => {
  let wasm = null;
  const ready = createTesslyModule().then((module) => {
    wasm = module;
  });

  // Converts the bytes of an MDA or MDP file, as tessly does with -a, -d
  // and -i when ascii, double and invert are true. Returns {pbm}, a
  // Uint8Array, or {error}, tessly's message.
  function convert(bytes, options = {}) {
    if (wasm === null) {
      throw new Error('tessly is not ready yet: wait for window.tessly.ready');
    }
    const data = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
    const at = wasm._malloc(Math.max(data.length, 1));
    if (at === 0) {
      return { error: 'Not enough memory for conversion.' };
    }
    try {
      wasm.HEAPU8.set(data, at);
      const status = wasm._tessly_convert(at, data.length, options.ascii ? 1 : 0, options.double ? 1 : 0,
                                          options.invert ? 1 : 0);
      if (status !== 0) {
        return { error: wasm.UTF8ToString(wasm._tessly_message()) };
      }
      const out = wasm._tessly_output();
      return { pbm: wasm.HEAPU8.slice(out, out + wasm._tessly_output_size()) };
    } finally {
      wasm._free(at);
      wasm._tessly_release();
    }
  }

  window.tessly = { ready, convert };

  // The page.

  const $ = (id) => document.getElementById(id);
  const list = $('pictures');
  const options = () => ({ double: $('double').checked, invert: $('invert').checked });
  const zoom = () => document.querySelector('input[name="zoom"]:checked').value;
  const pictures = []; // {name, bytes, item}

  // Width, height and where the pixels start in a raw PBM ("P4").
  function pbmHeader(pbm) {
    const text = new TextDecoder('ascii').decode(pbm.subarray(0, 40));
    const match = /^P4\n(\d+) (\d+)\n/.exec(text);
    return { width: Number(match[1]), height: Number(match[2]), offset: match[0].length };
  }

  // Draws a raw PBM into the canvas, one canvas pixel per image pixel.
  function draw(canvas, pbm) {
    const { width, height, offset } = pbmHeader(pbm);
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext('2d');
    const image = context.createImageData(width, height);
    const pixels = new Uint32Array(image.data.buffer);
    const rowBytes = (width + 7) >> 3;
    for (let y = 0; y < height; y++) {
      const row = offset + y * rowBytes;
      for (let x = 0; x < width; x++) {
        // A set PBM bit is black; RGBA in memory, so 0xAABBGGRR.
        pixels[y * width + x] = pbm[row + (x >> 3)] & (0x80 >> (x & 7)) ? 0xff000000 : 0xffffffff;
      }
    }
    context.putImageData(image, 0, 0);
  }

  function applyZoom(item) {
    const frame = item.querySelector('.frame');
    const canvas = item.querySelector('canvas');
    const factor = zoom();
    frame.classList.toggle('fit', factor === 'fit');
    canvas.style.width = factor === 'fit' ? '' : `${canvas.width * Number(factor)}px`;
  }

  const baseName = (name) => name.replace(/\.[^.]*$/, '') || name;
  const number = (n) => n.toLocaleString('en');

  function save(blob, name) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  }

  function newItem(name) {
    const item = document.createElement('li');
    item.className = 'picture';
    item.innerHTML = `<h2></h2><p class="facts"></p><p class="error" role="alert" hidden></p>
      <div class="frame"><canvas role="img"></canvas></div>
      <div class="actions"><button type="button" class="png">Save PNG</button>
      <button type="button" class="pbm">Save PBM</button></div>`;
    item.querySelector('h2').textContent = name;
    item.querySelector('canvas').setAttribute('aria-label', name);
    return item;
  }

  // Converts one picture with the current options and shows the result,
  // or tessly's message in its place.
  function render(picture) {
    const { item, name, bytes } = picture;
    const result = convert(bytes, options());
    const error = item.querySelector('.error');
    const frame = item.querySelector('.frame');
    const actions = item.querySelector('.actions');
    const facts = item.querySelector('.facts');
    picture.pbm = result.pbm || null;
    let message = result.error ? `tessly: ${result.error}` : '';
    let shown = false;
    if (picture.pbm) {
      const { width, height } = pbmHeader(picture.pbm);
      const rows = options().double ? height / 2 : height;
      facts.textContent = `${number(bytes.length)} bytes · ${number(width)} × ${number(rows)} pixels`;
      try {
        if (height > 0) {
          draw(item.querySelector('canvas'), picture.pbm);
          shown = true;
        }
      } catch (e) {
        message = 'This picture is too large to show here; Save PBM keeps all of it.';
      }
    } else {
      facts.textContent = `${number(bytes.length)} bytes`;
    }
    error.hidden = message === '';
    error.textContent = message;
    frame.hidden = !shown;
    actions.hidden = !picture.pbm;
    item.querySelector('.png').hidden = !shown;
    item.dataset.state = picture.pbm ? 'drawn' : 'refused';
    applyZoom(item);
  }

  async function open(files) {
    await ready;
    const chosen = files;
    $('status').textContent = `Opening ${chosen.length} file${chosen.length === 1 ? '' : 's'}…`;
    for (const file of chosen) {
      const picture = { name: file.name, bytes: new Uint8Array(await file.arrayBuffer()), item: newItem(file.name) };
      pictures.push(picture);
      list.append(picture.item);
      render(picture);
      picture.item.querySelector('.png').addEventListener('click', () => {
        picture.item.querySelector('canvas').toBlob((blob) => save(blob, `${baseName(picture.name)}.png`), 'image/png');
      });
      picture.item.querySelector('.pbm').addEventListener('click', () => {
        save(new Blob([picture.pbm], { type: 'image/x-portable-bitmap' }), `${baseName(picture.name)}.pbm`);
      });
    }
    $('status').textContent = `${pictures.length} picture${pictures.length === 1 ? '' : 's'}`;
  }

  $('choose').addEventListener('click', () => $('files').click());
  $('files').addEventListener('change', (event) => {
    // Taken before the input is cleared, so the same file can be chosen again.
    open(Array.from(event.target.files));
    event.target.value = '';
  });
  for (const id of ['double', 'invert']) {
    $(id).addEventListener('change', () => pictures.forEach(render));
  }
  for (const radio of document.querySelectorAll('input[name="zoom"]')) {
    radio.addEventListener('change', () => pictures.forEach((p) => applyZoom(p.item)));
  }

  // Files dropped anywhere on the page.
  window.addEventListener('dragover', (event) => {
    event.preventDefault();
    document.body.classList.add('dragging');
  });
  window.addEventListener('dragleave', (event) => {
    if (event.relatedTarget === null) {
      document.body.classList.remove('dragging');
    }
  });
  window.addEventListener('drop', (event) => {
    event.preventDefault();
    document.body.classList.remove('dragging');
    if (event.dataTransfer && event.dataTransfer.files.length > 0) {
      open(Array.from(event.dataTransfer.files));
    }
  });

  ready.then(() => {
    $('status').textContent = 'Ready: choose or drop MDA and MDP files.';
  }, (error) => {
    $('status').textContent = `The converter could not start: ${error}`;
  });
})();
