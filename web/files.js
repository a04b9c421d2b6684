// What a file is, from its name and its first bytes: an MDA or MDP picture
// (and its size, from the header), a disc image by its name, or a picture
// of another kind (for the make mode); and a file's name without its
// extension. Nothing here keeps any state.
'use strict';

const tesslyFiles = (() => {
  // Whether bytes begin as an MDA or MDP file does.
  const isPicture = (bytes) => bytes.length >= 4 && /^\.MD[AP]$/.test(String.fromCharCode(...bytes.subarray(0, 4)));
  const isDiskName = (name) => /\.dsk$/i.test(name);
  const baseName = (name) => name.replace(/\.[^.]*$/, '') || name;

  // The picture's size from an MDA header, or null when there is none.
  function headerSize(bytes, double) {
    if (bytes.length < 132 || !isPicture(bytes)) {
      return null;
    }
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const rows = view.getInt16(128, true);
    const rowBytes = view.getInt16(130, true);
    return rows < 0 || rowBytes < 1 ? null : { width: 8 * rowBytes, height: double ? 2 * rows : rows, rows };
  }

  // The kind of picture the bytes begin as: 'PNG', 'JPEG', 'GIF' or
  // 'WebP', or '' for none of them.
  function imageKind(bytes) {
    const starts = (...values) => values.every((v, k) => bytes[k] === v);
    if (bytes.length >= 8 && starts(0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a)) {
      return 'PNG';
    }
    if (bytes.length >= 3 && starts(0xff, 0xd8, 0xff)) {
      return 'JPEG';
    }
    if (bytes.length >= 6 && starts(0x47, 0x49, 0x46, 0x38)) {
      return 'GIF';
    }
    if (bytes.length >= 12 && starts(0x52, 0x49, 0x46, 0x46) && bytes[8] === 0x57 && bytes[9] === 0x45 &&
        bytes[10] === 0x42 && bytes[11] === 0x50) {
      return 'WebP';
    }
    return '';
  }

  return { isPicture, isDiskName, baseName, headerSize, imageKind };
})();
