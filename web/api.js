// The script interface, window.tessly: convert and encode as the
// command-line programs do, the page's limits, and the worker's memory for
// the tests. Every call answers bad arguments with {error}; none throws.
//   start({worker, limitsRoom, heldBytes(except), convertAllAgain()}) sets window.tessly
'use strict';

const tesslyApi = (() => {
  const { isLimit } = tesslyLimits;

  // Bytes given to a script's call as a Uint8Array over them, or null when
  // they are not an ArrayBuffer, a typed array or an array.
  function byteArray(bytes) {
    if (ArrayBuffer.isView(bytes)) {
      return new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    }
    if (Object.prototype.toString.call(bytes) === '[object ArrayBuffer]') {
      return new Uint8Array(bytes);
    }
    return Array.isArray(bytes) ? Uint8Array.from(bytes) : null;
  }

  // tessly-encode's dithering methods and light models.
  const ditherMethods = ['floyd-steinberg', 'atkinson', 'ordered', 'threshold'];
  const lightModels = ['linear', 'gamma'];

  // Starts the interface: `worker` asks the worker, `limitsRoom` holds the
  // limits, heldBytes(null) is what the page keeps of converted pictures,
  // and convertAllAgain() converts them again under new limits.
  function start({ worker, limitsRoom, heldBytes, convertAllAgain }) {
    const { convertBytes, encodeBytes } = worker;
    const { limits, ready } = limitsRoom;

    // Converts the bytes of an MDA or MDP file (an ArrayBuffer, a typed
    // array or an array of numbers) as tessly does with -a, -d and -i when
    // ascii, double and invert are true, refusing a picture of more than
    // maxPixels pixels (the page's limit unless given; 0 for none). Resolves
    // with {pbm}, a Uint8Array, or {error}: tessly's message, or what is
    // wrong with the arguments.
    async function convert(bytes, options = {}) {
      if (options === null || typeof options !== 'object') {
        return { error: 'tessly.convert: the options must be an object, such as {double: true}' };
      }
      const data = byteArray(bytes);
      if (data === null) {
        return { error: 'tessly.convert: the bytes must be an ArrayBuffer, a typed array or an array' };
      }
      const { maxPixels = limits.maxPixels } = options;
      if (!isLimit(maxPixels)) {
        return {
          error: `tessly.convert: maxPixels takes a whole number of pixels (0 for no limit), not ${String(maxPixels)}`,
        };
      }
      const answer = await convertBytes(data, { ascii: Boolean(options.ascii), double: Boolean(options.double),
                                                invert: Boolean(options.invert), maxPixels });
      return answer.pbm ? { pbm: answer.pbm } : { error: answer.error };
    }

    // Makes an MDA file of `width` x `height` pixels of RGBA, four bytes a
    // pixel as a canvas's ImageData holds them (an ArrayBuffer, a typed
    // array or an array), as tessly-encode does a PAM (RGB_ALPHA) image of
    // them with its options: dither (--dither, 'floyd-steinberg' by
    // default), threshold (--threshold, 0 to 100; given alone it chooses
    // 'threshold'), light (--light, 'linear' by default), brightness and
    // contrast (--brightness and --contrast, -100 to 100), fit ({width,
    // height}: --fit=WxH), squash (-s), invert (-i) and byteRuns (-2); a
    // picture of more than maxPixels pixels (the page's limit unless given; 0
    // for none) is refused. Resolves with {mda}, a Uint8Array, or {error}:
    // tessly-encode's message, or what is wrong with the arguments.
    async function encode(rgba, width, height, options = {}) {
      const fail = (text) => ({ error: `tessly.encode: ${text}` });
      if (options === null || typeof options !== 'object') {
        return fail('the options must be an object, such as {dither: \'atkinson\', squash: true}');
      }
      const data = byteArray(rgba);
      if (data === null) {
        return fail('the pixels must be an ArrayBuffer, a typed array or an array');
      }
      if (![width, height].every((n) => Number.isSafeInteger(n) && n >= 0)) {
        return fail('the width and the height must be whole numbers, 0 or more');
      }
      if (data.length !== 4 * width * height) {
        return fail(`${width} × ${height} pixels are ${4 * width * height} bytes of RGBA, not ${data.length}`);
      }
      const {
        dither = options.threshold === undefined ? 'floyd-steinberg' : 'threshold', threshold = 50, light = 'linear',
        brightness = 0, contrast = 0, fit = null, maxPixels = limits.maxPixels,
      } = options;
      if (!ditherMethods.includes(dither)) {
        return fail(`dither takes ${ditherMethods.join(', ')}, not ${String(dither)}`);
      }
      if (!Number.isInteger(threshold) || threshold < 0 || threshold > 100) {
        return fail(`threshold takes a whole number from 0 to 100, not ${String(threshold)}`);
      }
      if (options.threshold !== undefined && dither !== 'threshold') {
        return fail(`threshold goes with dither 'threshold', not '${dither}'`);
      }
      if (!lightModels.includes(light)) {
        return fail(`light takes ${lightModels.join(', ')}, not ${String(light)}`);
      }
      if (options.light === 'linear' && dither === 'threshold') {
        return fail('light \'linear\' goes with floyd-steinberg, atkinson or ordered: the threshold compares the ' +
                    'encoded grey');
      }
      for (const [name, value] of [['brightness', brightness], ['contrast', contrast]]) {
        if (!Number.isInteger(value) || value < -100 || value > 100) {
          return fail(`${name} takes a whole number from -100 to 100, not ${String(value)}`);
        }
      }
      // --fit's sizes: 1 to 1000000 each.
      const fitSize = (n) => Number.isInteger(n) && n >= 1 && n <= 1e6;
      if (fit !== null && (typeof fit !== 'object' || !fitSize(fit.width) || !fitSize(fit.height))) {
        return fail('fit takes {width, height}, each a whole number of pixels from 1 to 1000000, such as ' +
                    '{width: 720, height: 512}');
      }
      if (!isLimit(maxPixels)) {
        return fail(`maxPixels takes a whole number of pixels (0 for no limit), not ${String(maxPixels)}`);
      }
      const answer = await encodeBytes(data, width, height, {
        dither, threshold, light, brightness, contrast, fit: fit && { width: fit.width, height: fit.height },
        maxPixels, squash: Boolean(options.squash), invert: Boolean(options.invert),
        byteRuns: Boolean(options.byteRuns),
      });
      return answer.mda ? { mda: answer.mda } : { error: answer.error };
    }

    // The worker's memory: {memory, inUse} (see worker.js) and how many
    // workers the page has started. The tests read it.
    async function memory() {
      const answer = await worker.ask({ kind: 'memory' });
      return { memory: answer.memory, inUse: answer.inUse, workers: worker.workersStarted() };
    }

    // The page's limits, {maxPixels, maxOutput}, and the bytes of converted
    // pictures it keeps now, held.
    const getLimits = () => ({ ...limits, held: heldBytes(null) });

    // Sets the page's limits from {maxPixels, maxOutput} (either may be left
    // out; 0 lifts one) and converts every picture again with them. Returns
    // getLimits(), or {error} with what is wrong with the arguments.
    function setLimits(changes) {
      if (changes === null || typeof changes !== 'object') {
        return { error: 'tessly.setLimits: give an object, such as {maxOutput: 0}' };
      }
      for (const name of ['maxPixels', 'maxOutput']) {
        if (changes[name] !== undefined && !isLimit(changes[name])) {
          return {
            error: `tessly.setLimits: ${name} takes a whole number (0 for no limit), not ${String(changes[name])}`,
          };
        }
      }
      limitsRoom.set(changes);
      convertAllAgain();
      return getLimits();
    }

    window.tessly = { ready, convert, encode, memory, limits: getLimits, setLimits };
  }

  return { start };
})();
