// The page's side of its worker (worker.js, in the script element
// #worker-source): tessly's C++ code, compiled to WebAssembly, runs there.
// Every room of the page that needs it asks through here, one request at a
// time; a worker left holding much memory is ended, and the next request
// starts a fresh one.
//   start(source) -> {ask, convertBytes, encodeBytes, workersStarted}
'use strict';

const tesslyWorker = (() => {
  // A module's memory never shrinks: a worker whose module holds more than
  // this after a request (a large picture, or one that failed for memory)
  // is ended, and the next request starts a fresh one.
  const workerMemoryKept = 64 << 20;

  // Starts the link to a worker made from the script `source`.
  function start(source) {
    const workerUrl = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
    let worker = null;
    let workersStarted = 0;
    let turns = Promise.resolve(); // the requests, one at a time

    function endWorker() {
      if (worker !== null) {
        worker.terminate();
        worker = null;
      }
    }

    // Sends a request to the worker once those before it have been
    // answered; resolves with the answer (with {error} when the worker
    // failed).
    function ask(request, transfer = []) {
      const answer = turns.then(() => new Promise((resolve) => {
        try {
          if (worker === null) {
            worker = new Worker(workerUrl);
            workersStarted += 1;
          }
          worker.onmessage = (event) => {
            if (!(event.data.memory <= workerMemoryKept)) {
              endWorker();
            }
            resolve(event.data);
          };
          worker.onerror = (event) => {
            event.preventDefault();
            endWorker();
            const reason = event.message ? `: ${event.message}` : ' (the browser gave no reason)';
            resolve({ error: `The converter stopped${reason}.` });
          };
          worker.postMessage(request, transfer);
        } catch (error) {
          endWorker();
          resolve({ error: `The converter could not start: ${error.message}` });
        }
      }));
      turns = answer;
      return answer;
    }

    // Converts in the worker, with tilePixels drawn as `view` says: its
    // answer (see worker.js), with either pbm, a Uint8Array, or error.
    function convertBytes(bytes, options, tilePixels = 0, view = null) {
      const copy = bytes.slice(); // the worker takes this copy
      return ask({ kind: 'convert', bytes: copy, options, tilePixels, view }, [copy.buffer]);
    }

    // Encodes in the worker: its answer (see worker.js), with either mda, a
    // Uint8Array, or error; with preview, the file as tessly -d shows it.
    function encodeBytes(rgba, width, height, options, preview = false) {
      const copy = rgba.slice(); // the worker takes this copy
      return ask({ kind: 'encode', rgba: copy, width, height, options, preview }, [copy.buffer]);
    }

    return { ask, convertBytes, encodeBytes, workersStarted: () => workersStarted };
  }

  return { start };
})();
