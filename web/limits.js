// The limits of what the page converts and keeps, as tessly-disk -c has
// them (a script may set or lift them: api.js), what the worker says of
// its own once it has started, and the words of a picture left out.
//   isLimit(n); start(ask) -> {limits, set(changes), ready, diskMaxBytes(), notKept(bytes, left), notConverted()}
'use strict';

const tesslyLimits = (() => {
  // A limit given by a script: a whole number, 0 for none.
  const isLimit = (n) => Number.isSafeInteger(n) && n >= 0;

  function start(ask) {
    // The most pixels a picture may have, and the most bytes of converted
    // pictures the page keeps, each 0 for none. The pixel limit is
    // tessly-disk -c's, as the worker says once it has started.
    //
    // The output limit: 256 MiB. A full 720K disc of the largest pictures
    // Microdesign makes, 720 x 8192 areas shown with double height, is
    // about 103 MB of PBM; a PCW screen 46 KB. So two such discs, or five
    // thousand screens, are held at once, and a tab never holds gigabytes
    // of them, whatever their headers claim.
    const limits = { maxPixels: 2 ** 26, maxOutput: 256 * 2 ** 20 };
    let diskMaxBytes = Infinity; // the largest disc image, as the worker says
    let limitsSet = false; // a script has set the limits

    // Resolves once the worker has started and said its limits.
    const ready = ask({ kind: 'memory' }).then((answer) => {
      if (answer.error) {
        throw new Error(answer.error);
      }
      diskMaxBytes = answer.diskMaxBytes;
      if (!limitsSet) {
        limits.maxPixels = answer.batchMaxPixels;
      }
    });

    // Sets either limit or both from {maxPixels, maxOutput}, each checked
    // already (isLimit) or left out.
    function set(changes) {
      limitsSet = true;
      limits.maxPixels = changes.maxPixels === undefined ? limits.maxPixels : changes.maxPixels;
      limits.maxOutput = changes.maxOutput === undefined ? limits.maxOutput : changes.maxOutput;
    }

    // What a card says of a picture left out by the output limit, in
    // tessly-disk -c's words where they apply: the one that did not fit,
    // and each one after it.
    const notKept = (bytes, left) => `Not kept: its ${bytes} bytes would pass the output limit of ` +
      `${limits.maxOutput} bytes (${left} left; removing pictures makes room)`;
    const notConverted = () => `Not converted: the output limit of ${limits.maxOutput} bytes was reached ` +
      '(removing pictures makes room)';

    return { limits, set, ready, diskMaxBytes: () => diskMaxBytes, notKept, notConverted };
  }

  return { isLimit, start };
})();
