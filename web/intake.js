// The list of entries and its queue: files taken in (chosen, dropped, the
// sample), read as pictures or disc images (whose pictures follow their
// card), and converted and drawn one at a time with the options chosen,
// within the limits; removed, one or all.
//   start({worker, say, limitsRoom, view, cards, options, zoom})
//     -> {pictures, open(files), remove(entry), clear(), convertAllAgain(), heldBytes(except), current(picture),
//         converting()}
'use strict';

const tesslyIntake = (() => {
  const { isPicture, isDiskName, headerSize, imageKind } = tesslyFiles;
  const { drawable, tilePixels } = tesslyView;
  const sampleBase64 = '/*SAMPLE*/';

  // Starts the list: `worker` asks the worker, `say` speaks, `limitsRoom`
  // holds the limits, `view` draws, `cards` makes the cards, options() is
  // {double, invert} as chosen and zoom() the zoom.
  function start({ worker, say, limitsRoom, view, cards, options: currentOptions, zoom }) {
    const { ask, convertBytes } = worker;
    const { limits, ready, diskMaxBytes, notKept, notConverted } = limitsRoom;
    const { near, planFor, showTiles, placeCanvas, blank, trimDrawings, scheduleViews, markBusy } = view;
    const { newEntry, setMessage, setFacts, settle, tooLarge, fillDisk } = cards;
    const $ = (id) => document.getElementById(id);
    const list = $('pictures');

    // The entries of the list, in its order: pictures, and disc images with
    // their pictures after them. Each has its card (item); a file's kind,
    // 'picture' or 'disk', is known once its bytes have been read.
    const pictures = [];
    const waiting = []; // the entries to read or convert, in turn
    let working = false; // converting the waiting pictures
    let optionsVersion = 0; // counts the changes of options
    // A picture did not fit in what was left of the output limit: no further
    // one is converted until the pictures change (a removal, new options or
    // limits).
    let budgetSpent = false;

    // Whether the picture's image is the one for the options now chosen.
    const current = (picture) => picture.pbm !== null && picture.optionsVersion === optionsVersion;

    // The bytes of converted pictures that the page keeps, which the output
    // limit bounds, but for those of `except`: the PBM of every picture
    // converted with the options now chosen (one converted with others is
    // about to be replaced).
    const heldBytes = (except) => pictures.reduce((sum, p) => sum + (p !== except && current(p) ? p.pbm.length : 0), 0);

    // The card of a disc image, from the worker's answer: its pictures follow
    // it as entries of their own, first in the queue.
    function openDisk(disk, answer) {
      const image = disk.bytes;
      disk.kind = 'disk';
      disk.bytes = null;
      if (!fillDisk(disk, answer, image)) {
        return;
      }
      const added = answer.files.filter((f) => f.picture).map((file) => newEntry({
        kind: 'picture', name: `${disk.name}: ${file.shown}`, size: file.size, bytes: file.bytes || null,
        readError: file.readError === undefined ? null : `tessly-disk: ${file.listed}: ${file.readError}`,
        disk, user: file.user, saveAs: { png: file.png, pbm: file.pbm }, discName: file.listed.replace(/^\d+:/, ''),
      }));
      pictures.splice(pictures.indexOf(disk) + 1, 0, ...added);
      disk.item.after(...added.map((p) => p.item));
      for (const picture of added.reverse()) {
        picture.item.dataset.state = 'waiting';
        waiting.unshift(picture);
      }
    }

    // Reads a file whose kind is not yet known: a picture, or a disc image
    // (by its name, .dsk, or by its bytes), which becomes its card. Returns
    // whether the entry is now a picture to convert.
    async function readFile(picture) {
      await ready.catch(() => {});
      if (isDiskName(picture.name) && picture.file.size > diskMaxBytes()) {
        // As tessly-disk refuses it, without reading it.
        picture.file = null;
        openDisk(picture, { error: `too large for a disk image (more than ${diskMaxBytes()} bytes)` });
        return false;
      }
      try {
        picture.bytes = new Uint8Array(await picture.file.arrayBuffer());
      } catch (error) {
        picture.readError = `This file could not be read: ${error.message || error.name}`;
      }
      picture.file = null;
      if (picture.bytes !== null && !isPicture(picture.bytes) && !picture.removed) {
        const copy = picture.bytes.slice();
        const answer = await ask({ kind: 'disk', bytes: copy, namedAsImage: isDiskName(picture.name) }, [copy.buffer]);
        if (!answer.notImage && !picture.removed) {
          openDisk(picture, answer);
          return false;
        }
      }
      picture.kind = 'picture';
      return true;
    }

    // A picture that the page keeps nothing of.
    function dropImage(picture) {
      picture.pbm = null;
      picture.image = null;
      picture.viewKey = '';
      picture.drawTurn += 1;
    }

    // Reads (the first time), converts and shows one picture with the
    // options now chosen. A disc image, once read, has nothing to convert:
    // it may have been queued again while it was being read.
    async function show(picture) {
      if (picture.kind === 'disk') {
        return;
      }
      const options = currentOptions();
      const turn = optionsVersion;
      const stale = () => picture.removed || turn !== optionsVersion;
      picture.item.dataset.state = 'converting';
      if (picture.optionsVersion === -1) {
        setMessage(picture, 'Converting…', 'note');
      }
      if (picture.kind === null && !await readFile(picture)) {
        return;
      }
      if (picture.removed) {
        return;
      }
      if (picture.readError !== null) {
        settle(picture, 'refused', picture.readError, 'error');
        return;
      }
      if (budgetSpent && limits.maxOutput > 0) {
        dropImage(picture);
        settle(picture, 'left', notConverted(), 'error');
        return;
      }
      // A picture too large to draw says so before it is converted; one that
      // is drawn comes back drawn for its frame as it is now.
      const size = headerSize(picture.bytes, options.double);
      setFacts(picture, size);
      if (size !== null && !drawable(size)) {
        setMessage(picture, `${tooLarge(size)} Converting…`, 'note');
      }
      const plan = size === null || !drawable(size) || !near(picture.item) ? null
        : planFor({ frame: picture.frame, image: size }, zoom()) || { key: 'pixels', cssWidth: size.width, view: null };
      const drawTurn = ++picture.drawTurn;
      const result = await convertBytes(picture.bytes, { ...options, maxPixels: limits.maxPixels },
                                        plan === null ? 0 : tilePixels, plan === null ? null : plan.view);
      const tiles = result.tiles || [];
      if (stale()) {
        tiles.forEach((bitmap) => bitmap.close());
        return; // it is waiting again, or gone
      }
      picture.optionsVersion = turn;
      if (result.pbm !== undefined && limits.maxOutput > 0) {
        const left = Math.max(0, limits.maxOutput - heldBytes(picture));
        if (result.pbm.length > left) {
          tiles.forEach((bitmap) => bitmap.close());
          dropImage(picture);
          budgetSpent = true;
          settle(picture, 'over', notKept(result.pbm.length, left), 'error');
          return;
        }
      }
      picture.pbm = result.pbm || null;
      picture.image = result.image || null;
      picture.double = options.double;
      picture.viewKey = '';
      if (picture.pbm === null) {
        setFacts(picture, null); // what its header claims may mean nothing
        // A picture of another kind belongs in the other mode.
        const other =
          imageKind(picture.bytes) !== '' ? '. To make an MDA file of this picture, use "Make an MDA file".' : '';
        settle(picture, 'refused', `tessly: ${result.error}${other}`, 'error');
        return;
      }
      const { width, height } = picture.image;
      setFacts(picture, { width, rows: options.double ? height / 2 : height });
      if (height === 0) {
        settle(picture, 'empty', 'This picture has no rows, so there is nothing to show; ' +
                                 'Save as PBM keeps the empty image.', 'note');
      } else if (!drawable(picture.image)) {
        settle(picture, 'unshown', tooLarge(picture.image), 'note');
      } else {
        const cannotDraw = (reason) => settle(picture, 'unshown', `This picture could not be drawn here (${reason}); ` +
                                                                  'Save as PNG or PBM keeps all of it.', 'note');
        if (result.drawError !== undefined) {
          cannotDraw(result.drawError);
          return;
        }
        setMessage(picture, '');
        picture.frame.classList.toggle('fit', zoom() === 'fit');
        if (plan === null) {
          // Away from the window: drawn as it comes near.
          blank(picture);
          settle(picture, 'drawn', '');
          return;
        }
        try {
          if (await showTiles(picture.frame, tiles, () => stale() || drawTurn !== picture.drawTurn,
                              (canvas) => placeCanvas(canvas, plan))) {
            picture.viewKey = plan.key;
            settle(picture, 'drawn', '');
            trimDrawings();
            scheduleViews(); // its frame may have changed meanwhile
          }
        } catch (error) {
          cannotDraw(error.message);
        }
      }
    }

    // The status after the work: the pictures (a disc image's card is none,
    // but one that cannot be read is refused like a file).
    function sayTotals() {
      const count = (state) => pictures.filter((p) => p.item.dataset.state === state).length;
      if (pictures.length === 0) {
        say('No pictures: choose or drop MDA, MDP and DSK files.');
        return;
      }
      const parts = [`${count('drawn')} shown`];
      if (count('unshown') > 0) {
        parts.push(`${count('unshown')} too large to show (they can be saved)`);
      }
      if (count('empty') > 0) {
        parts.push(`${count('empty')} with no rows`);
      }
      const refused = pictures.filter((p) => p.item.dataset.state === 'refused');
      parts.push(`${refused.length} refused`);
      const left = count('over') + count('left');
      if (left > 0) {
        parts.push(`${left} left out at the output limit of ${limits.maxOutput} bytes (removing pictures makes room)`);
      }
      let text = `${parts.join(', ')}.`;
      if (refused.length > 0) {
        const named = refused.slice(0, 3).map((p) => `${p.name} (${p.item.querySelector('.message').textContent})`);
        const more = refused.length > 3 ? ` and ${refused.length - 3} more` : '';
        text += ` Refused: ${named.join('; ')}${more}.`;
      }
      say(text);
    }

    // Converts the waiting pictures one at a time.
    async function work() {
      if (working) {
        return;
      }
      working = true;
      markBusy();
      let done = 0;
      while (waiting.length > 0) {
        const picture = waiting.shift();
        done += 1;
        say(`Converting file ${done} of ${done + waiting.length}…`);
        try {
          await show(picture);
        } catch (error) {
          dropImage(picture);
          settle(picture, 'refused', `The page could not show this file: ${error.message}`, 'error');
        }
      }
      working = false;
      markBusy();
      sayTotals();
    }

    function enqueue(picture) {
      if (picture.kind === 'disk') {
        return;
      }
      if (!waiting.includes(picture)) {
        waiting.push(picture);
      }
      picture.item.dataset.state = 'waiting';
      work();
    }

    // Every picture converted again, in the order of the list: the options
    // or the limits have changed.
    function convertAllAgain() {
      optionsVersion += 1;
      budgetSpent = false;
      waiting.length = 0;
      pictures.forEach(enqueue);
    }

    // Room was made under the output limit: the pictures left out are
    // converted again, in the order of the list, before any added later.
    function makeRoom() {
      const left = pictures.filter((p) => ['over', 'left'].includes(p.item.dataset.state));
      if (!budgetSpent || left.length === 0) {
        return;
      }
      budgetSpent = false;
      left.forEach(enqueue);
      const order = new Map(pictures.map((p, i) => [p, i]));
      waiting.sort((a, b) => order.get(a) - order.get(b));
    }

    function updateEmpty() {
      $('empty').hidden = pictures.length > 0;
      $('batch').hidden = pictures.length === 0;
    }

    // Removes an entry; a disc image's pictures go with it.
    function remove(picture) {
      const at = pictures.indexOf(picture);
      const gone = picture.kind === 'disk' ? pictures.filter((p) => p === picture || p.disk === picture) : [picture];
      const freed = gone.some(current);
      for (const p of gone) {
        p.removed = true;
        pictures.splice(pictures.indexOf(p), 1);
        if (waiting.includes(p)) {
          waiting.splice(waiting.indexOf(p), 1);
        }
        view.unobserve(p.item);
        p.item.remove();
      }
      updateEmpty();
      // The focus goes to the next card's Remove, else the one before.
      const next = pictures[at] || pictures[at - 1];
      (next ? next.item.querySelector('.remove') : $('choose')).focus();
      if (freed) {
        makeRoom();
      }
      if (!working) {
        sayTotals();
      }
    }

    function clear() {
      for (const picture of pictures) {
        picture.removed = true;
      }
      pictures.length = 0;
      waiting.length = 0;
      budgetSpent = false;
      view.forgetAll();
      list.replaceChildren();
      updateEmpty();
      $('choose').focus();
      say('Cleared: no pictures.');
    }

    function open(files) {
      const added = files.map((file) => newEntry({ name: file.name, size: file.size, file }));
      for (const picture of added) {
        pictures.push(picture);
        list.append(picture.item);
      }
      updateEmpty();
      added.forEach(enqueue);
      return added;
    }

    $('choose').addEventListener('click', () => $('files').click());
    $('files').addEventListener('change', (event) => {
      // Taken before the input is cleared, so the same file can be chosen again.
      open(Array.from(event.target.files));
      event.target.value = '';
    });
    $('sample').addEventListener('click', () => {
      const bytes = Uint8Array.from(atob(sampleBase64), (c) => c.charCodeAt(0));
      const [picture] = open([new File([bytes], 'pcw-screen.mda')]);
      picture.item.querySelector('h2').focus();
    });
    $('clear').addEventListener('click', clear);

    return {
      pictures, open, remove, clear, convertAllAgain, heldBytes, current, converting: () => working,
    };
  }

  return { start };
})();
