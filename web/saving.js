// Saving: a file offered for download, a picture saved as PNG or PBM, and
// the ZIP of them all ("Save all as ZIP"), named as tessly-disk -c names
// what it writes.
//   save(blob, name); start({say, pictures, current, converting}) -> {savePicture(picture, format)}
'use strict';

const tesslySaving = (() => {
  const { zipMaxEntries, zipFile, safePart, entryNames } = tesslyZip;
  const { pngFile } = tesslyPng;
  const { baseName } = tesslyFiles;
  const { number } = tesslyMessages;

  // Offers the bytes of `blob` for download under `name`.
  function save(blob, name) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  }

  // The path of a picture's file in a ZIP, as parts: a file's name with
  // the format's extension; for a picture on a disc the name tessly-disk -c
  // gives it, in a folder named after the image and, for user area U, in
  // its folder U, as tessly-disk -c places it. Each part has a key that
  // tells one folder from another whatever its name.
  function zipPath(picture, format) {
    if (picture.disk === null) {
      return [{ key: picture, name: safePart(`${baseName(picture.name)}.${format}`) }];
    }
    const path = [{ key: picture.disk, name: safePart(baseName(picture.disk.name)) }];
    if (picture.user !== 0) {
      path.push({ key: `user ${picture.user}`, name: String(picture.user) });
    }
    path.push({ key: picture, name: safePart(picture.saveAs[format]) });
    return path;
  }

  // The name a single picture is saved under: its path in a ZIP, the parts
  // joined with _ (DISC_5_ROSE.png), so that pictures of the same name on
  // two discs or in two user areas are saved under two names.
  const savedName = (picture, format) => safePart(zipPath(picture, format).map((part) => part.name).join('_'));

  // Starts saving the list's pictures: `say` speaks, `pictures` is the
  // list, current(picture) whether its image is the one for the options
  // now chosen, converting() whether pictures are being converted.
  function start({ say, pictures, current, converting }) {
    async function savePicture(picture, format) {
      const name = savedName(picture, format);
      if (!current(picture)) {
        say(`${picture.name} is being converted with the options now chosen: save it once it is shown.`);
        return;
      }
      try {
        save(format === 'png' ? await pngFile(picture.pbm, picture.image, picture.double)
                              : new Blob([picture.pbm], { type: 'image/x-portable-bitmap' }), name);
        say(`Saved ${name}.`);
      } catch (error) {
        say(`Could not save ${name}: ${error.message}`);
      }
    }

    let zipping = false;
    async function saveAll() {
      const format = document.querySelector('input[name="format"]:checked').value;
      if (converting() || zipping) {
        say('Wait until every file is converted, then save them all.');
        return;
      }
      // A PNG has at least one row.
      const converted = pictures.filter((p) => p.pbm !== null);
      const chosen = converted.filter((p) => format === 'pbm' || p.image.height > 0);
      const rowless = converted.length - chosen.length;
      if (chosen.length === 0) {
        say(`There is no picture to save as ${format.toUpperCase()}.`);
        return;
      }
      if (chosen.length > zipMaxEntries) {
        say(`Could not save pictures.zip: ${number(chosen.length)} pictures are more than a ZIP file holds ` +
            `(${number(zipMaxEntries)}); remove some and save the rest, then the others.`);
        return;
      }
      zipping = true;
      let what = `${chosen.length} ${format.toUpperCase()} file${chosen.length === 1 ? '' : 's'}`;
      if (rowless > 0) {
        what += ` (${rowless === 1 ? 'a picture' : `${rowless} pictures`} with no rows left out: PNG needs a row)`;
      }
      say(`Writing a ZIP of ${what}…`);
      try {
        const names = entryNames(chosen.map((picture) => zipPath(picture, format)));
        const entries = [];
        for (const [i, picture] of chosen.entries()) {
          const data = format === 'png'
            ? new Uint8Array(await (await pngFile(picture.pbm, picture.image, picture.double)).arrayBuffer())
            : picture.pbm;
          entries.push({ name: names[i], data, deflate: format === 'pbm' });
        }
        save(await zipFile(entries), 'pictures.zip');
        say(`Saved pictures.zip: ${what}.`);
      } catch (error) {
        say(`Could not save pictures.zip: ${error.message}`);
      } finally {
        zipping = false;
      }
    }

    document.getElementById('zip').addEventListener('click', saveAll);
    return { savePicture };
  }

  return { save, start };
})();
