// The cards of the list: an entry's record and its card (a picture's or a
// disc image's), and what a card shows as the entry's turn ends: its
// state, facts, message and the buttons it offers. What the buttons do is
// the caller's (intake.js, saving.js, the disc tray).
//   start({actions: {save(entry, format), put(entry), remove(entry), take(disk, image)}, observe(item)})
//     -> {newEntry(fields), setMessage, setFacts, settle, tooLarge, fillDisk(disk, answer, image)}
'use strict';

const tesslyCards = (() => {
  const { number, plural } = tesslyMessages;

  function newItem(name) {
    const item = document.createElement('li');
    item.className = 'picture';
    item.innerHTML = `<h2 tabindex="-1"></h2><p class="facts"></p><p class="message" hidden></p>
      <div class="frame" role="img" tabindex="0" hidden></div>
      <div class="actions"><span class="save" hidden><span aria-hidden="true">Save as</span>
      <button type="button" class="png">PNG</button> <button type="button" class="pbm">PBM</button></span>
      <button type="button" class="put quiet" hidden>Put on the disc</button>
      <button type="button" class="remove quiet">Remove</button></div>`;
    item.querySelector('h2').textContent = name;
    item.querySelector('.frame').setAttribute('aria-label', `Picture: ${name}`);
    item.querySelector('.png').setAttribute('aria-label', `Save ${name} as PNG`);
    item.querySelector('.pbm').setAttribute('aria-label', `Save ${name} as PBM`);
    // A name that starts with the visible words, so that voice control finds it by them.
    item.querySelector('.put').setAttribute('aria-label', `Put on the disc: ${name}`);
    item.querySelector('.remove').setAttribute('aria-label', `Remove ${name}`);
    return item;
  }

  function setMessage(picture, text, kind) {
    const message = picture.item.querySelector('.message');
    message.hidden = text === '';
    message.textContent = text;
    message.className = `message ${kind || ''}`;
  }

  function setFacts(picture, size) {
    picture.item.querySelector('.facts').textContent = size
      ? `${number(picture.size)} bytes · ${number(size.width)} × ${number(size.rows)} pixels`
      : `${number(picture.size)} bytes`;
  }

  // The end of a picture's turn: its state, message and what it offers.
  function settle(picture, state, message, kind) {
    const item = picture.item;
    item.dataset.state = state;
    setMessage(picture, message, kind);
    item.querySelector('.frame').hidden = state !== 'drawn';
    item.querySelector('.save').hidden = picture.pbm === null;
    item.querySelector('.png').hidden = picture.pbm === null || picture.image.height === 0;
    // A file that begins as an MDA or MDP file does can go on a disc, a
    // picture read from a disc image too.
    item.querySelector('.put').hidden = picture.bytes === null || !tesslyFiles.isPicture(picture.bytes);
    if (state !== 'drawn') {
      item.querySelector('.frame').replaceChildren();
    }
  }

  const tooLarge = (size) => `Too large to show here (${number(size.width)} × ${number(size.height)} pixels); ` +
                             'Save as PNG or PBM keeps all of it.';

  function start({ actions, observe }) {
    // A new entry of the list, with its card, for a picture or a file.
    function newEntry(fields) {
      const picture = {
        kind: null, name: '', size: 0, file: null, bytes: null, readError: null, disk: null, user: 0, saveAs: null,
        discName: null, pbm: null, image: null, double: false, optionsVersion: -1, removed: false, viewKey: '',
        drawTurn: 0, ...fields,
      };
      picture.item = newItem(picture.name);
      picture.frame = picture.item.querySelector('.frame');
      observe(picture.item);
      picture.item.querySelector('.png').addEventListener('click', () => actions.save(picture, 'png'));
      picture.item.querySelector('.pbm').addEventListener('click', () => actions.save(picture, 'pbm'));
      picture.item.querySelector('.put').addEventListener('click', () => actions.put(picture));
      picture.item.querySelector('.remove').addEventListener('click', () => actions.remove(picture));
      setFacts(picture, null);
      setMessage(picture, 'Waiting to be converted…', 'note');
      return picture;
    }

    // The card of a disc image, from the worker's answer (see worker.js),
    // its bytes `image`: what is wrong with it, or its facts, a button that
    // puts it in the disc tray, and the files on it that are not pictures,
    // listed by name and size. Returns whether the disc could be read.
    function fillDisk(disk, answer, image) {
      disk.item.classList.add('disk');
      if (answer.error !== undefined) {
        settle(disk, 'refused', `tessly-disk: ${disk.name}: ${answer.error}`, 'error');
        return false;
      }
      const remover = disk.item.querySelector('.remove');
      remover.setAttribute('aria-label', `Remove ${disk.name} and its pictures`);
      // The disc tray takes a copy of the image.
      const taker = document.createElement('button');
      taker.type = 'button';
      taker.className = 'take quiet';
      taker.textContent = 'Put files on this disc';
      taker.setAttribute('aria-label', `Put files on this disc: ${disk.name}`);
      taker.addEventListener('click', () => actions.take(disk, image));
      remover.before(taker);
      const others = answer.files.filter((f) => !f.picture);
      const found = answer.files.length - others.length;
      disk.item.querySelector('.facts').textContent = `${number(disk.size)} bytes · disc image, ` +
        `${plural(answer.files.length, 'file')}, ${plural(found, 'picture')} among them`;
      settle(disk, 'disk', answer.files.length === 0 ? 'There are no files on this disc.'
        : others.length === 0 ? 'Every file on this disc is a picture.' : '', 'note');
      if (others.length > 0) {
        const table = document.createElement('table');
        table.className = 'files';
        table.innerHTML = '<caption>Other files</caption><thead><tr><th scope="col">Name</th>' +
                          '<th scope="col">Bytes</th></tr></thead><tbody></tbody>';
        for (const file of others) {
          const row = table.tBodies[0].insertRow();
          const name = row.insertCell();
          name.textContent = file.shown;
          if (file.problem !== '') {
            const damage = document.createElement('span');
            damage.className = 'damaged';
            damage.textContent = `damaged: ${file.problem}`;
            name.append(' ', damage);
          }
          row.insertCell().textContent = number(file.size);
        }
        disk.item.querySelector('.actions').before(table);
      }
      return true;
    }

    return { newEntry, setMessage, setFacts, settle, tooLarge, fillDisk };
  }

  return { start };
})();
