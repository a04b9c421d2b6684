// The disc tray: a PCW disc image that the page puts files on and saves.
// The disc is a new one, or a disc image opened in "Show pictures" whose
// card's "Put files on this disc" puts it here; MDA files made in "Make an
// MDA file" and loose pictures go onto it, and files come off it, with the
// disc writer's code in the worker (the same as tessly-disk -n, -w and -r).
// The page holds the disc's bytes: a worker may be ended between two
// requests.
//   suggestedName(name); start({ask, say, save, safePart, number}) -> {put(bytes, from, name), take(name, bytes)}
'use strict';

const tesslyTray = (() => {
  // A name CP/M takes, made of a file's name for the name field when its
  // own is refused: upper case, letters without their accents, none of the
  // characters CP/M refuses, at most 8 characters, a dot and 3 more.
  function suggestedName(name) {
    const kept = name.normalize('NFKD').toUpperCase().replace(/[^\x21-\x7e]|[<>,;:=?*[\]|()/\\]/g, '');
    const dot = kept.lastIndexOf('.');
    const stem = (dot < 0 ? kept : kept.slice(0, dot)).replace(/\./g, '').slice(0, 8) || 'PICTURE';
    const type = dot < 0 ? '' : kept.slice(dot + 1, dot + 4);
    return type === '' ? stem : `${stem}.${type}`;
  }

  // The local time that files put on the disc are stamped with, where the
  // disc keeps date stamps.
  function clock() {
    const now = new Date();
    return {
      year: now.getFullYear(), month: now.getMonth() + 1, day: now.getDate(), hour: now.getHours(),
      minute: now.getMinutes(),
    };
  }

  // Starts the tray. `ask` sends the worker a request, `say` speaks in the
  // live region, `save` offers bytes for download under a name, `safePart`
  // makes a file name safe and `number` writes a number for people.
  function start({ ask, say, save, safePart, number }) {
    const $ = (id) => document.getElementById(id);
    const tray = {
      disc: null, // the disc: {image, origin, files, room, changed}
      // The file waiting to go on it: {bytes, from, name, refusal, message};
      // its refusal 'no disc' while there is no disc for it.
      pending: null,
    };
    let turns = Promise.resolve(); // the tray's changes, one at a time

    // Runs change() once the changes before it are done, so that each one
    // starts from the disc the last one left.
    function inTurn(change) {
      turns = turns.then(async () => {
        $('tray').setAttribute('aria-busy', 'true');
        try {
          await change();
        } catch (error) {
          say(`The disc tray failed: ${error.message}`);
        } finally {
          $('tray').removeAttribute('aria-busy');
        }
      });
      return turns;
    }

    // The worker's answer to a change of the disc: a copy of the image goes.
    function request(fields) {
      const copy = tray.disc === null ? null : tray.disc.image.slice();
      const transfer = copy === null ? [] : [copy.buffer];
      if (fields.file) {
        fields.file = fields.file.slice();
        transfer.push(fields.file.buffer);
      }
      return ask({ kind: 'disc', disc: copy, ...fields }, transfer);
    }

    const savedName = () => safePart($('tray-save-name').value.trim() || 'DISC.DSK');

    // The waiting file, with the reason it waits and the ways round it: a
    // name to type (its field marked while the disc refuses the name, and
    // described by the reason), Replace, or a new disc when there is none.
    function showPending() {
      const { pending } = tray;
      $('tray-pending').hidden = pending === null;
      if (pending === null) {
        return;
      }
      const noDisc = pending.refusal === 'no disc';
      $('tray-pending-title').textContent = `Waiting to go on the disc: ${pending.from}, ` +
                                            `${number(pending.bytes.length)} bytes`;
      $('tray-why').textContent = pending.message;
      $('tray-why').className = `message${pending.refusal === null || noDisc ? '' : ' error'}`;
      $('tray-name').value = pending.name;
      if (pending.refusal === 'name' || pending.refusal === 'taken') {
        $('tray-name').setAttribute('aria-invalid', 'true');
      } else {
        $('tray-name').removeAttribute('aria-invalid');
      }
      for (const id of ['tray-naming', 'tray-put']) {
        $(id).hidden = noDisc;
      }
      $('tray-offer-720').hidden = !noDisc;
      $('tray-offer-180').hidden = !noDisc;
      $('tray-replace').hidden = pending.refusal !== 'taken';
      $('tray-replace').textContent = `Replace ${pending.name}`;
    }

    function show() {
      const { disc } = tray;
      $('tray-empty').hidden = disc !== null;
      $('tray-disc').hidden = disc === null;
      $('tray-keep').hidden = disc === null;
      showPending();
      if (disc === null) {
        $('tray-facts').textContent = '';
        return;
      }
      $('tray-facts').textContent = `${disc.origin} · ${disc.room}${disc.changed ? ' · changed, not saved' : ''}`;
      const body = $('tray-files').tBodies[0];
      body.replaceChildren();
      for (const file of disc.files) {
        const row = body.insertRow();
        row.insertCell().textContent = file.name;
        row.insertCell().textContent = number(file.size);
        const remover = document.createElement('button');
        remover.type = 'button';
        remover.className = 'remove quiet';
        remover.textContent = 'Remove';
        remover.setAttribute('aria-label', `Remove ${file.name} from the disc`);
        remover.addEventListener('click', () => remove(file));
        row.insertCell().append(remover);
      }
      $('tray-files').hidden = disc.files.length === 0;
      $('tray-none').hidden = disc.files.length > 0;
      $('tray-save').textContent = `Save ${savedName()}`;
    }

    // Whether the disc in the tray may be put away for another: yes when it
    // has no change that is not saved, else as the user says.
    function mayPutAway(next) {
      const { disc } = tray;
      return disc === null || !disc.changed ||
             window.confirm(`The disc in the tray has changes that are not saved (${savedName()}). ` +
                            `Put it away for ${next}?`);
    }

    // The tray's disc becomes the answer's. A file waiting to go on the
    // disc put away keeps waiting, for this one: what kept it off the other
    // (a name taken there, no room) is not this disc's, so it is tried
    // again only when the user says. Returns words about it for the status.
    function hold(answer, image, origin, name) {
      tray.disc = { image, origin, files: answer.files, room: answer.room, changed: false };
      $('tray-save-name').value = name;
      let still = '';
      const { pending } = tray;
      if (pending !== null) {
        pending.refusal = null;
        pending.message = 'Not put on this disc yet: Put on the disc tries it here, Cancel drops it.';
        still = ` ${pending.from} still waits to go on the disc.`;
      }
      show();
      return still;
    }

    // The disc is put away in its turn, once the changes asked for before
    // are made: a put that waits for its turn goes on the disc it was
    // meant for, and the disc is then one with changes not saved. A file
    // that waits for a disc, there being none, goes on the new one.
    function newDisc(format) {
      inTurn(async () => {
        if (!mayPutAway(`a new ${format}K disc`)) {
          return null;
        }
        const answer = await ask({ kind: 'disc', action: 'new', format });
        if (answer.error !== undefined) {
          say(`No new disc: ${answer.error}`);
          return null;
        }
        const { pending } = tray;
        const forPending = pending !== null && pending.refusal === 'no disc';
        const still = hold(answer, answer.disc, `New ${format}K disc`, 'DISC.DSK');
        say(`A new ${format}K disc is in the tray: ${answer.room}.${still}`);
        return forPending ? attempt(pending.name, false, true) : null;
      });
    }

    // Puts the disc image `name` (its bytes) in the tray, when the disc
    // writer can change it; as a new disc, in its turn.
    function take(name, bytes) {
      inTurn(async () => {
        if (!mayPutAway(name)) {
          return;
        }
        const image = bytes.slice();
        const copy = image.slice();
        const answer = await ask({ kind: 'disc', action: 'take', disc: copy }, [copy.buffer]);
        if (answer.error !== undefined) {
          say(`tessly-disk: ${name}: ${answer.error}`);
          return;
        }
        const still = hold(answer, image, `From ${name}`, name);
        // The tray may be far from the disc's card.
        $('tray-title').focus();
        say(`${name} is in the tray: ${answer.room}.${still}`);
      });
    }

    // Tries to put the waiting file on the disc under `name`: on, or it
    // waits with the reason and a way round it (a name to type, Replace),
    // the focus on them. Once it is on, the focus goes from the waiting
    // form (`fromForm`) to the new file's Remove.
    async function attempt(name, replace, fromForm = false) {
      const { pending } = tray;
      const answer = await request({ action: 'put', file: pending.bytes, name, replace, clock: clock() });
      if (tray.pending !== pending) {
        return;
      }
      if (answer.error === undefined) {
        const shown = name.toUpperCase().replace(/\.$/, ''); // "NAME." has a blank type
        tray.disc = { ...tray.disc, image: answer.disc, files: answer.files, room: answer.room, changed: true };
        tray.pending = null;
        show();
        say(`Put ${shown} on the disc: ${answer.room}.`);
        if (fromForm) {
          const at = answer.files.findIndex((f) => f.user === 0 && f.name === shown);
          ($('tray-files').querySelectorAll('button.remove')[at] || $('tray-title')).focus();
        }
        return;
      }
      const hints = {
        name: 'type a name of up to 8 characters, a dot and up to 3 more',
        taken: 'replace it, or type another name',
        refused: 'remove files from the disc or type another name, then put it on again',
      };
      const refusal = hints[answer.refusal] ? answer.refusal : 'refused';
      pending.refusal = refusal;
      pending.name = refusal === 'name' ? suggestedName(name) : name.toUpperCase();
      pending.message = `${answer.error}: ${hints[refusal]}.`;
      show();
      say(`Not on the disc: ${pending.message}`);
      if (refusal === 'taken') {
        $('tray-replace').focus();
      } else {
        $('tray-name').focus();
        $('tray-name').select();
      }
    }

    // Puts the bytes of the file `from` on the disc, under `name` (its own
    // name unless given) as on a PCW: in upper case. While a file waits, the
    // tray holds it alone: another is refused, in words that say which one
    // waits, and the focus goes to it (the tray may be far from the button
    // pressed). With no disc in the tray, the file waits for one: a new
    // disc is offered.
    function put(bytes, from, name = from) {
      inTurn(() => {
        const { pending } = tray;
        if (pending !== null) {
          say(pending.bytes === bytes && pending.from === from
            ? `${from} waits in the disc tray already: put it on the disc as ${pending.name}, or cancel it.`
            : `${from} was not put on the disc: finish or cancel ${pending.name} first; it waits in the disc tray.`);
          $(pending.refusal === 'no disc' ? 'tray-offer-720' : 'tray-name').focus();
          return null;
        }
        tray.pending = { bytes, from, name: name.toUpperCase(), refusal: null, message: '' };
        if (tray.disc === null) {
          tray.pending.refusal = 'no disc';
          tray.pending.message = 'There is no disc in the tray: start a new one for it, or open a disc image in ' +
                                 '"Show pictures" and choose Put files on this disc.';
          show();
          say(`${from} waits for a disc: start a new 720K or 180K disc in the disc tray.`);
          $('tray-offer-720').focus();
          return null;
        }
        return attempt(name, false);
      });
    }

    // Removes a file from the disc, found again by its name: the disc may
    // have changed since its button was pressed. A file marked read-only,
    // which CP/M does not erase, goes only when the user says so.
    function remove(file) {
      inTurn(async () => {
        const index = tray.disc.files.findIndex((f) => f.user === file.user && f.name === file.name);
        if (index < 0) {
          return;
        }
        if (tray.disc.files[index].readOnly &&
            !window.confirm(`${file.name} is read-only on the disc. Remove it all the same?`)) {
          say(`${file.name} is read-only on the disc; not removed.`);
          return;
        }
        const answer = await request({ action: 'remove', index });
        if (answer.error !== undefined) {
          say(`${file.name} is still on the disc: ${answer.error}`);
          return;
        }
        tray.disc = { ...tray.disc, image: answer.disc, files: answer.files, room: answer.room, changed: true };
        show();
        // The focus goes to the next file's Remove, else the one before.
        const removers = $('tray-files').querySelectorAll('button.remove');
        (removers[Math.min(index, removers.length - 1)] || $('tray-title')).focus();
        say(`Removed ${file.name} from the disc: ${answer.room}.`);
      });
    }

    function saveDisc() {
      inTurn(() => {
        const name = savedName();
        save(new Blob([tray.disc.image], { type: 'application/octet-stream' }), name);
        tray.disc.changed = false;
        show();
        say(`Saved ${name}.`);
      });
    }

    $('tray-new-180').addEventListener('click', () => newDisc(180));
    $('tray-new-720').addEventListener('click', () => newDisc(720));
    $('tray-save').addEventListener('click', saveDisc);
    $('tray-save-name').addEventListener('input', () => {
      $('tray-save').textContent = `Save ${savedName()}`;
    });
    $('tray-offer-180').addEventListener('click', () => newDisc(180));
    $('tray-offer-720').addEventListener('click', () => newDisc(720));
    const waitsForName = () => tray.pending !== null && tray.disc !== null;
    $('tray-pending').addEventListener('submit', (event) => {
      event.preventDefault();
      inTurn(() => (waitsForName() ? attempt($('tray-name').value.trim(), false, true) : null));
    });
    $('tray-name').addEventListener('input', () => {
      // Replace offers to replace the name that is taken, and no other.
      $('tray-replace').hidden = tray.pending === null || tray.pending.refusal !== 'taken' ||
                                 $('tray-name').value.trim().toUpperCase() !== tray.pending.name;
    });
    $('tray-replace').addEventListener('click', () => {
      inTurn(() => (waitsForName() ? attempt(tray.pending.name, true, true) : null));
    });
    function cancel() {
      inTurn(() => {
        if (tray.pending !== null) {
          say(`${tray.pending.from} was not put on the disc.`);
          tray.pending = null;
          show();
          $('tray-title').focus();
        }
      });
    }
    $('tray-cancel').addEventListener('click', cancel);
    // Escape, anywhere in the waiting form, cancels too.
    $('tray-pending').addEventListener('keydown', (event) => {
      if (event.key === 'Escape') {
        event.preventDefault();
        cancel();
      }
    });
    // Leaving the page with changes not saved, or a file waiting to go on
    // the disc, loses them: the browser asks.
    window.addEventListener('beforeunload', (event) => {
      if ((tray.disc !== null && tray.disc.changed) || tray.pending !== null) {
        event.preventDefault();
        event.returnValue = '';
      }
    });
    show();
    return { put, take };
  }

  return { start, suggestedName };
})();
