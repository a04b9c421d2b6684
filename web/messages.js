// The page's one live region (#status): progress, totals, refusals and
// saves, spoken politely. Each mode has its own text, shown while the mode
// is; and numbers written for people.
//   number(n), plural(n, word); start() -> {say(text, about), showMode(mode), mode()}
'use strict';

const tesslyMessages = (() => {
  const number = (n) => n.toLocaleString('en');
  const plural = (n, word) => `${number(n)} ${word}${n === 1 ? '' : 's'}`;

  function start() {
    const status = document.getElementById('status');
    const statusText = { show: '', make: '' };
    let mode = 'show';
    // Says `text` about the mode `about`: at once when it is shown.
    const say = (text, about = 'show') => {
      statusText[about] = text;
      if (mode === about) {
        status.textContent = text;
      }
    };
    // The mode chosen: its text is the one shown.
    const showMode = (chosen) => {
      mode = chosen;
      status.textContent = statusText[chosen];
    };
    return { say, showMode, mode: () => mode };
  }

  return { number, plural, start };
})();
