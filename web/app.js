// The page's start: each room of its script is started here and given what
// it needs of the others (web/CMakeLists.txt lists them in the order they
// are put in the page; doc/development.md maps them). Here too are the two
// modes, as tabs, the options of "Show pictures" and the files dropped on
// the page. Nothing is sent anywhere.
'use strict';

(() => {
  const $ = (id) => document.getElementById(id);
  const currentOptions = () => ({ double: $('double').checked, invert: $('invert').checked });
  const zoom = () => document.querySelector('input[name="zoom"]:checked').value;

  const worker = tesslyWorker.start($('worker-source').textContent);
  const messages = tesslyMessages.start();
  const { say } = messages;
  const limitsRoom = tesslyLimits.start(worker.ask);
  // The rooms started later, which those started first call back.
  let intake = null;
  let make = null;
  let tray = null;
  let saving = null;

  const view = tesslyView.start({
    ask: worker.ask, zoom, list: $('pictures'), converting: () => intake.converting(),
    // What is drawn: the pictures shown, and the file made in the other mode.
    targets: () => intake.pictures.filter((p) => p.item.dataset.state === 'drawn' && p.pbm !== null)
      .concat(make.shown() !== null && !make.shown().frame.hidden ? [make.shown()] : []),
  });
  const cards = tesslyCards.start({
    observe: view.observe,
    actions: {
      save: (picture, format) => saving.savePicture(picture, format),
      put: (picture) => tray.put(picture.bytes, picture.name, picture.discName || picture.name),
      remove: (picture) => intake.remove(picture),
      take: (disk, image) => tray.take(disk.name, image),
    },
  });
  intake = tesslyIntake.start({ worker, say, limitsRoom, view, cards, options: currentOptions, zoom });
  saving = tesslySaving.start({ say, pictures: intake.pictures, current: intake.current,
                                converting: intake.converting });
  // The disc tray, in both modes: it speaks in the mode chosen.
  tray = tesslyTray.start({ ask: worker.ask, say: (text) => say(text, messages.mode()), save: tesslySaving.save,
                            safePart: tesslyZip.safePart, number: tesslyMessages.number });
  make = tesslyMake.start({ worker, say, limitsRoom, view, put: (bytes, name) => tray.put(bytes, name) });
  tesslyApi.start({ worker, limitsRoom, heldBytes: intake.heldBytes, convertAllAgain: intake.convertAllAgain });

  for (const id of ['double', 'invert']) {
    $(id).addEventListener('change', intake.convertAllAgain);
  }
  for (const radio of document.querySelectorAll('input[name="zoom"]')) {
    radio.addEventListener('change', view.updateViews);
  }

  // The modes, as tabs: the arrow keys, Home and End move between them.

  const tabs = [$('tab-show'), $('tab-make')];
  function selectMode(chosen, focus) {
    for (const tab of tabs) {
      const selected = tab.id === `tab-${chosen}`;
      tab.setAttribute('aria-selected', String(selected));
      tab.tabIndex = selected ? 0 : -1;
      if (selected && focus) {
        tab.focus();
      }
    }
    $('show-panel').hidden = chosen !== 'show';
    $('show-content').hidden = chosen !== 'show';
    $('make-panel').hidden = chosen !== 'make';
    $('make-content').hidden = chosen !== 'make';
    document.body.dataset.mode = chosen;
    messages.showMode(chosen);
    view.updateViews(); // the frames of the mode shown, laid out again
  }
  for (const [i, tab] of tabs.entries()) {
    tab.addEventListener('click', () => selectMode(tab.id.slice(4), false));
    tab.addEventListener('keydown', (event) => {
      const to = { ArrowRight: i + 1, ArrowLeft: i - 1, Home: 0, End: tabs.length - 1 }[event.key];
      if (to !== undefined) {
        event.preventDefault();
        selectMode(tabs[(to + tabs.length) % tabs.length].id.slice(4), true);
      }
    });
  }
  document.body.dataset.mode = messages.mode();

  // Files dropped anywhere on the page: opened, or in the second mode the
  // picture to make a file of.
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
      if (messages.mode() === 'make') {
        make.makeFrom(event.dataTransfer.files[0]);
      } else {
        intake.open(Array.from(event.dataTransfer.files));
      }
    }
  });

  // "Skip to pictures": to the pictures of the mode shown, past the tray.
  $('skip').addEventListener('click', (event) => {
    event.preventDefault();
    $(`${messages.mode()}-content`).focus();
  });

  view.watchSize($('pictures'));
  view.watchSize($('made'));

  limitsRoom.ready.then(() => {
    if (intake.pictures.length === 0) {
      say('Ready: choose or drop MDA, MDP and DSK files.');
    }
    say('Ready: choose or drop a PNG, JPEG, GIF or WebP picture.', 'make');
  }, (error) => {
    say(error.message);
    say(error.message, 'make');
  });
})();
