// Drawing: each picture is drawn in its frame so that the browser never
// resamples it, and drawn again when the frame's size or the screen's
// pixels change; pictures are drawn near the window, and let go away from
// it once many are kept.
//   start({ask, zoom, targets, converting, list}) -> {showTiles, planFor, placeCanvas, near, blank,
//     trimDrawings, scheduleViews, updateViews, markBusy, observe, unobserve, forgetAll, watchSize}
// A target is what a frame shows: {frame, pbm, image, viewKey, drawTurn,
// removed}. A card's (its item the card) is drawn only near the window, at
// the zoom chosen; one without an item (the file made in the make mode) is
// always drawn, fitted.
'use strict';

const tesslyView = (() => {
  // The largest picture drawn: as wide as every browser's canvas may be,
  // and no more pixels than a quarter of a gigabyte of canvas holds. A
  // larger one is converted and saved, not drawn.
  const maxDrawnWidth = 32767;
  const maxDrawnPixels = 2 ** 26;
  // A picture is drawn as a column of canvases of about this many pixels
  // (4 MB each), so that none takes the page's thread long to show.
  const tilePixels = 2 ** 20;

  const drawable = ({ width, height }) => width <= maxDrawnWidth && width * height <= maxDrawnPixels;

  // The pictures near the window, within its height of it, are drawn; the
  // canvases of those away from it are let go, the farthest first, once
  // all of them together pass this many pixels (256 MB), and drawn again
  // as they come near. At 1x a picture's canvases take 32 times the bytes
  // of its PBM: so the drawings too stay bounded, however many pictures
  // the page holds.
  const maxKeptDrawn = 2 ** 26;
  const near = (item) => {
    const { top, bottom, width } = item.getBoundingClientRect();
    // A card of the mode not shown has no box: it is drawn once shown.
    return width > 0 && bottom > -window.innerHeight && top < 2 * window.innerHeight;
  };

  // The next frame, so that each canvas added reaches the screen in a
  // frame of its own; in a hidden tab, which draws no frames, the next task.
  function nextFrame() {
    return document.hidden ? tesslyZip.nextTask() : new Promise((resolve) => requestAnimationFrame(() => resolve()));
  }

  // Shows the bitmaps, a column of whole rows, in `frame` in place of what
  // it showed, one per frame: each one the page adds costs the page's
  // thread the time to hand it to the screen; placed(canvas) is called on
  // each. Gives up, and closes the bitmaps left, when `stale` says they are
  // no longer wanted.
  async function showTiles(frame, bitmaps, stale, placed) {
    const before = Array.from(frame.children);
    frame.hidden = false;
    for (const [i, bitmap] of bitmaps.entries()) {
      if (stale()) {
        bitmaps.slice(i).forEach((b) => b.close());
        return false;
      }
      const canvas = document.createElement('canvas');
      canvas.width = bitmap.width;
      canvas.height = bitmap.height;
      canvas.getContext('bitmaprenderer').transferFromImageBitmap(bitmap);
      if (i < before.length) {
        before[i].replaceWith(canvas);
      } else {
        frame.append(canvas);
      }
      placed(canvas);
      await nextFrame();
    }
    before.slice(bitmaps.length).forEach((canvas) => canvas.remove());
    return !stale();
  }

  // The view: how each picture is drawn in its frame. The screen has
  // devicePixelRatio of its pixels to a CSS pixel; a picture is drawn so
  // that the browser never resamples it. Enlarged a whole number of times
  // (1x and 2x on a screen of one or two pixels to a CSS pixel), it is
  // drawn at its own pixels and the browser repeats them ('pixels',
  // image-rendering: pixelated, as crisp as they are). At any other size
  // (fitted into a narrow card, or 1x at 150 %) it is drawn at the screen's
  // own pixels, each the average in light of the picture's pixels it covers
  // (the C++ reduction, in the worker): a fine pattern shows as the grey of
  // its light, not as moiré. A frame is drawn again when its size or the
  // screen's pixels change.

  // The frame's room across, in CSS pixels: its box's content width, less
  // its own border.
  function frameRoom(frame) {
    const box = frame.parentElement;
    const px = (style, ...names) => names.reduce((sum, name) => sum + (parseFloat(style[name]) || 0), 0);
    const outer = getComputedStyle(box);
    return box.getBoundingClientRect().width - px(outer, 'paddingLeft', 'paddingRight', 'borderLeftWidth',
                                                  'borderRightWidth') -
      px(getComputedStyle(frame), 'borderLeftWidth', 'borderRightWidth');
  }

  // A canvas drawn as `plan` says.
  function placeCanvas(canvas, plan) {
    canvas.className = plan.view === null ? 'pixels' : 'screen';
    canvas.style.width = `${plan.cssWidth}px`;
  }

  // A frame's child as large as `plan` draws target.image: a canvas, or
  // the blank that stands in for a picture not drawn now.
  function sizeChild(child, target, plan) {
    child.style.width = `${plan.cssWidth}px`;
    if (child.tagName !== 'CANVAS') {
      child.style.height = `${target.image.height * plan.cssWidth / target.image.width}px`;
    }
  }

  // Starts drawing: `ask` sends the worker a request, zoom() is the zoom
  // chosen for the cards ('fit', '1' or '2'), targets() what is drawn now,
  // converting() whether pictures are being converted, and `list` the
  // cards' list, busy while they are converted or drawn again.
  function start({ ask, zoom, targets, converting, list }) {
    const factorOf = (target) => (target.item ? zoom() : 'fit');

    // The width of a scroll bar in CSS pixels (0 where they lie over the
    // content), measured once per change of the window.
    let scrollbarWidth = null;
    function scrollbar() {
      if (scrollbarWidth === null) {
        const probe = document.createElement('div');
        probe.style.cssText = 'position: absolute; visibility: hidden; overflow: scroll; width: 100px; height: 100px';
        document.body.append(probe);
        scrollbarWidth = probe.offsetWidth - probe.clientWidth;
        probe.remove();
      }
      return scrollbarWidth;
    }

    // How a picture, target.image in target.frame, is drawn now:
    // {key, cssWidth, view}, view null for its own pixels (enlarged by the
    // browser) or {cols, rows} for the screen's pixels (see worker.js); null
    // while its card is not laid out (in the other mode).
    function planFor(target, factor) {
      const { width, height } = target.image;
      if (target.frame.parentElement.getBoundingClientRect().width === 0) {
        return null;
      }
      const dpr = window.devicePixelRatio || 1;
      let cols;
      if (factor === 'fit') {
        // As wide as the frame's room, never wider than 1x; a picture taller
        // than the frame leaves room for its scroll bar.
        const room = frameRoom(target.frame);
        const fitted = (space) => Math.max(1, Math.min(Math.round(width * dpr), Math.floor(space * dpr + 1e-6)));
        cols = fitted(room);
        const frameStyle = getComputedStyle(target.frame);
        const most = parseFloat(frameStyle.maxHeight) - parseFloat(frameStyle.borderTopWidth) -
                     parseFloat(frameStyle.borderBottomWidth);
        if (height * cols / width / dpr > most) {
          cols = fitted(room - scrollbar());
        }
      } else {
        cols = Math.max(1, Math.round(width * Number(factor) * dpr));
      }
      const cssWidth = cols / dpr;
      const rows = Math.max(1, Math.round(height * cols / width));
      // Enlarged a whole number of times, its own pixels; so too past what
      // a canvas holds, where the browser repeats them unevenly (a rare
      // case: a wide picture at 2x on a screen of 1.25 or 1.5 pixels to a
      // CSS pixel).
      if (cols % width === 0 || cols > maxDrawnWidth || cols * rows > maxDrawnPixels) {
        return { key: 'pixels', cssWidth, view: null };
      }
      return { key: `${cols}x${rows}`, cssWidth, view: { cols, rows } };
    }

    // The picture of a card's frame let go, or not yet drawn: a blank of
    // its size stands in for it.
    function blank(target) {
      const stand = document.createElement('div');
      const plan = planFor(target, factorOf(target));
      if (plan !== null) {
        sizeChild(stand, target, plan);
      }
      target.frame.replaceChildren(stand);
      target.viewKey = '';
      target.drawTurn += 1;
    }

    function trimDrawings() {
      const pixels = (p) => Array.from(p.frame.children).reduce((sum, c) => sum + (c.width || 0) * (c.height || 0), 0);
      const kept = targets().filter((p) => p.item && p.viewKey !== '');
      let total = kept.reduce((sum, p) => sum + pixels(p), 0);
      const distance = (p) => {
        const { top, height } = p.item.getBoundingClientRect();
        return Math.abs(top + height / 2 - window.innerHeight / 2);
      };
      for (const p of kept.filter((q) => !near(q.item)).sort((a, b) => distance(b) - distance(a))) {
        if (total <= maxKeptDrawn) {
          return;
        }
        total -= pixels(p);
        blank(p);
      }
    }

    const redraws = []; // the frames to draw again, in turn
    let redrawing = false;
    let viewsScheduled = false;

    // The list is busy while pictures are converted or drawn again.
    function markBusy() {
      if (converting() || redrawing) {
        list.setAttribute('aria-busy', 'true');
      } else {
        list.removeAttribute('aria-busy');
      }
    }

    // Checks every frame against the window as it is now, on the next
    // frame (many changes of the window's size come together): the
    // canvases take their new CSS size at once, and a frame whose pixels no
    // longer match the screen's is drawn again.
    function scheduleViews() {
      if (!viewsScheduled) {
        viewsScheduled = true;
        requestAnimationFrame(() => {
          viewsScheduled = false;
          updateViews();
        });
      }
    }

    function updateViews() {
      scrollbarWidth = null;
      for (const target of targets()) {
        const plan = planFor(target, factorOf(target));
        if (plan === null) {
          continue;
        }
        target.frame.classList.toggle('fit', factorOf(target) === 'fit');
        for (const child of target.frame.children) {
          sizeChild(child, target, plan);
        }
        if (plan.key !== target.viewKey && (!target.item || near(target.item)) && !redraws.includes(target)) {
          redraws.push(target);
        }
      }
      redrawViews();
    }

    // Draws the frames in `redraws` again, one at a time, each as its plan
    // says when its turn comes.
    async function redrawViews() {
      if (redrawing || redraws.length === 0) {
        return;
      }
      redrawing = true;
      markBusy();
      while (redraws.length > 0) {
        const target = redraws.shift();
        const away = target.item && !near(target.item);
        const plan = target.removed || target.pbm === null || away ? null : planFor(target, factorOf(target));
        if (plan === null || plan.key === target.viewKey) {
          continue;
        }
        const turn = ++target.drawTurn;
        const stale = () => turn !== target.drawTurn || target.removed;
        const copy = target.pbm.slice();
        const answer = await ask({ kind: 'draw', pbm: copy, tilePixels, view: plan.view }, [copy.buffer]);
        const tiles = answer.tiles || [];
        if (stale()) {
          tiles.forEach((bitmap) => bitmap.close()); // another drawing has taken its place
        } else if (answer.tiles === undefined) {
          target.viewKey = plan.key; // it could not be drawn so: the frame keeps what it shows, scaled
        } else if (await showTiles(target.frame, tiles, stale, (canvas) => placeCanvas(canvas, plan))) {
          target.viewKey = plan.key;
          trimDrawings();
        }
      }
      redrawing = false;
      markBusy();
      scheduleViews(); // the window may have changed meanwhile
    }

    // The frames are checked when the window's size, the pictures' room or
    // the screen's pixels (the browser's zoom, another screen) change, and
    // as cards come near the window.
    window.addEventListener('resize', scheduleViews);
    const nearby = new IntersectionObserver(scheduleViews, { rootMargin: '100% 0px' });
    const widths = new WeakMap();
    const resized = new ResizeObserver((entries) => {
      let changed = false;
      for (const { target, contentRect } of entries) {
        changed = changed || widths.get(target) !== contentRect.width;
        widths.set(target, contentRect.width);
      }
      if (changed) {
        scheduleViews();
      }
    });
    function watchResolution() {
      matchMedia(`(resolution: ${window.devicePixelRatio || 1}dppx)`).addEventListener('change', () => {
        scheduleViews();
        watchResolution();
      }, { once: true });
    }
    watchResolution();

    return {
      showTiles, planFor, placeCanvas, near, blank, trimDrawings, scheduleViews, updateViews, markBusy,
      // Cards watched as they come near the window, and no longer.
      observe: (item) => nearby.observe(item), unobserve: (item) => nearby.unobserve(item),
      forgetAll: () => nearby.disconnect(),
      // An element whose width changes the frames' room.
      watchSize: (element) => resized.observe(element),
    };
  }

  return { maxDrawnWidth, tilePixels, drawable, start };
})();
