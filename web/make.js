// The make mode: an MDA file made of a picture (PNG, JPEG, GIF or WebP)
// with tessly-encode's options, in the worker, made again as the options
// change, shown as tessly -d shows the file; saved, or put on the disc in
// the tray.
//   start({worker, say, limitsRoom, view, put(bytes, name)}) -> {makeFrom(file), shown()}
'use strict';

const tesslyMake = (() => {
  const { baseName, headerSize } = tesslyFiles;
  const { drawable, tilePixels } = tesslyView;
  const { number } = tesslyMessages;
  const { save } = tesslySaving;
  const $ = (id) => document.getElementById(id);

  // The file's name: the picture's name without its extension, its letters
  // without their accents, upper case, only A-Z and 0-9 kept, at most 8 of
  // them (PICTURE when none are left), and .MDA.
  function mdaName(name) {
    const stem = baseName(name).normalize('NFKD').toUpperCase().replace(/[^A-Z0-9]/g, '').slice(0, 8);
    return `${stem || 'PICTURE'}.MDA`;
  }

  // Starts the mode: `worker` asks the worker, `say` speaks, `limitsRoom`
  // holds the limits, `view` draws, and put(bytes, name) puts a file on the
  // disc in the tray.
  function start({ worker, say, limitsRoom, view, put }) {
    const { ask, encodeBytes } = worker;
    const { limits } = limitsRoom;
    const { planFor, showTiles, placeCanvas, scheduleViews } = view;

    const making = {
      source: null, // the picture chosen: {blob, name}
      decoded: null, // its pixels: {source, rgba, w, h}
      made: null, // the file made: {mda, name}
      shown: null, // and as tessly -d shows it: {frame, pbm, image, viewKey, drawTurn, removed}
      busy: false, // making
      again: false, // the options changed while making
    };

    // The options chosen, as window.tessly.encode takes them. Fitted to the
    // PCW screen, the picture's square pixels fit within 720 x 512 and are
    // squashed to 720 x 256; without Squash its pixels are taken as the
    // PCW's own, and fit within 720 x 256.
    function makeOptions() {
      const squash = $('make-squash').checked;
      const screen = document.querySelector('input[name="make-size"]:checked').value === 'screen';
      return {
        dither: $('make-dither').value, threshold: Number($('make-threshold').value), light: $('make-light').value,
        brightness: Number($('make-brightness').value), contrast: Number($('make-contrast').value),
        fit: screen ? { width: 720, height: squash ? 512 : 256 } : null, maxPixels: limits.maxPixels, squash,
        invert: $('make-invert').checked, byteRuns: $('make-byte-runs').checked,
      };
    }

    function setMade(facts, message, kind) {
      $('made-facts').textContent = facts;
      $('made-message').hidden = message === '';
      $('made-message').textContent = message;
      $('made-message').className = `message ${kind || ''}`;
    }

    // The file made is no longer shown (or there is none).
    function hideMade() {
      if (making.shown !== null) {
        making.shown.removed = true;
        making.shown = null;
      }
      $('made-frame').hidden = true;
      $('made-frame').replaceChildren();
    }

    // Makes the file once with the options now chosen, decoding the picture
    // first when it changed; gives up as soon as the options change again.
    async function makeOnce() {
      const source = making.source;
      const stale = () => making.again || making.source !== source;
      if (making.decoded === null || making.decoded.source !== source) {
        making.decoded = null;
        const decoded = await ask({ kind: 'decode', blob: source.blob, maxPixels: limits.maxPixels });
        if (making.source !== source) {
          return;
        }
        if (decoded.error !== undefined) {
          making.made = null;
          hideMade();
          setMade('', decoded.error, 'error');
          $('own-size').textContent = 'Its own';
          say(`${source.name}: ${decoded.error}`, 'make');
          return;
        }
        making.decoded = { source, rgba: decoded.rgba, w: decoded.width, h: decoded.height };
        $('own-size').textContent = `Its own (${number(decoded.width)} × ${number(decoded.height)})`;
        if (stale()) {
          return;
        }
      }
      const { rgba, w, h } = making.decoded;
      const answer = await encodeBytes(rgba, w, h, makeOptions(), true);
      if (stale()) {
        return;
      }
      const name = mdaName(source.name);
      if (answer.mda === undefined) {
        making.made = null;
        hideMade();
        setMade('', `tessly-encode: ${answer.error}`, 'error');
        say(`${name} could not be made: ${answer.error}`, 'make');
        return;
      }
      making.made = { mda: answer.mda, name };
      $('make-save').textContent = `Save ${name}`;
      $('make-save').disabled = false;
      $('make-put').setAttribute('aria-label', `Put on the disc: ${name}`);
      $('make-put').disabled = false;
      // The file's picture, as tessly -d shows it.
      const shown = headerSize(answer.mda, true);
      const facts = `${number(answer.mda.length)} bytes · ${number(shown.width)} × ${number(shown.rows)} pixels, ` +
                    'shown with the PCW\'s tall pixels';
      const cannotShow = (reason) => {
        hideMade();
        setMade(facts, `${reason}; Save keeps all of it.`, 'note');
      };
      if (answer.previewError !== undefined) {
        cannotShow(`This file could not be shown here (tessly: ${answer.previewError})`);
      } else if (!drawable(shown) || shown.height === 0) {
        cannotShow(`Too large to show here (${number(shown.width)} × ${number(shown.height)} pixels)`);
      } else {
        // The file shown before stays until the new one takes its place.
        const frame = $('made-frame');
        if (making.shown !== null) {
          making.shown.removed = true;
          making.shown = null;
        }
        const target = { frame, pbm: answer.preview, image: answer.image, viewKey: '', drawTurn: 0, removed: false };
        const plan = planFor(target, 'fit') || { key: 'pixels', cssWidth: shown.width, view: null };
        const copy = target.pbm.slice();
        const drawn = await ask({ kind: 'draw', pbm: copy, tilePixels, view: plan.view }, [copy.buffer]);
        const tiles = drawn.tiles || [];
        if (stale()) {
          tiles.forEach((bitmap) => bitmap.close());
          return;
        }
        if (drawn.tiles === undefined) {
          cannotShow(`This file could not be shown here (${drawn.drawError || drawn.error})`);
        } else {
          setMade(facts, '');
          frame.setAttribute('aria-label', `${name} as the PCW shows it`);
          if (!await showTiles(frame, tiles, stale, (canvas) => placeCanvas(canvas, plan))) {
            return;
          }
          target.viewKey = plan.key;
          making.shown = target; // drawn again as the window changes
          scheduleViews();
        }
      }
      say(`Made ${name}: ${facts}.`, 'make');
    }

    // Makes the file again; changes that come while it is being made are
    // taken together, once it is.
    async function remake() {
      if (making.source === null) {
        return;
      }
      if (making.busy) {
        making.again = true;
        return;
      }
      making.busy = true;
      $('made').setAttribute('aria-busy', 'true');
      try {
        do {
          making.again = false;
          await makeOnce();
        } while (making.again);
      } catch (error) {
        setMade('', `The page could not make this file: ${error.message}`, 'error');
      } finally {
        making.busy = false;
        $('made').removeAttribute('aria-busy');
      }
    }

    function makeFrom(file) {
      making.source = { blob: file, name: file.name };
      making.made = null;
      $('make-empty').hidden = true;
      $('made').hidden = false;
      $('made-name').textContent = `${mdaName(file.name)}, from ${file.name}`;
      $('make-save').textContent = 'Save MDA';
      $('make-save').disabled = true;
      $('make-put').removeAttribute('aria-label');
      $('make-put').disabled = true;
      setMade(`${number(file.size)} bytes`, 'Making…', 'note');
      say(`Making ${mdaName(file.name)} from ${file.name}…`, 'make');
      making.again = true;
      remake();
    }

    // The file made with the options now chosen, or null when there is none
    // yet; `what` is what the user asked to do with it.
    function madeFile(what) {
      if (making.busy) {
        say(`The file is being made with the options now chosen: ${what} it once it is shown.`, 'make');
        return null;
      }
      if (making.made === null) {
        say(`There is no MDA file to ${what}: choose a picture that can be made into one.`, 'make');
        return null;
      }
      return making.made;
    }

    function saveMade() {
      const made = madeFile('save');
      if (made !== null) {
        save(new Blob([made.mda], { type: 'application/octet-stream' }), made.name);
        say(`Saved ${made.name}.`, 'make');
      }
    }

    function putMade() {
      const made = madeFile('put on the disc');
      if (made !== null) {
        put(made.mda, made.name);
      }
    }

    $('make-choose').addEventListener('click', () => $('make-file').click());
    $('make-file').addEventListener('change', (event) => {
      if (event.target.files.length > 0) {
        makeFrom(event.target.files[0]);
      }
      event.target.value = '';
    });
    $('make-save').addEventListener('click', saveMade);
    $('make-put').addEventListener('click', putMade);
    // The sliders' values shown beside them; the threshold goes with its
    // method, the light model with the others (the threshold compares the
    // encoded grey).
    function slidersShown() {
      const threshold = $('make-dither').value === 'threshold';
      $('make-threshold').disabled = !threshold;
      $('make-light').disabled = threshold;
      for (const [id, unit] of [['make-threshold', ' %'], ['make-brightness', ''], ['make-contrast', '']]) {
        const text = `${$(id).value}${unit}`;
        $(`${id}-value`).textContent = text;
        $(id).setAttribute('aria-valuetext', text);
      }
    }
    $('make-dither').addEventListener('change', () => {
      slidersShown();
      remake();
    });
    for (const id of ['make-threshold', 'make-brightness', 'make-contrast']) {
      $(id).addEventListener('input', () => {
        slidersShown();
        remake();
      });
    }
    for (const id of ['make-squash', 'make-invert', 'make-byte-runs', 'make-light']) {
      $(id).addEventListener('change', remake);
    }
    for (const radio of document.querySelectorAll('input[name="make-size"]')) {
      radio.addEventListener('change', remake);
    }
    slidersShown();

    return { makeFrom, shown: () => making.shown };
  }

  return { start };
})();
