// ZIP files for the page, and the names of their entries: the room of the
// page's script (the first in its script element) that makes them, which
// the tests run in Node.js as it is. A classic script's top-level const,
// as each room's is, is no property of window.
'use strict';

const tesslyZip = (() => {
  const crcTable = (() => {
    const table = new Uint32Array(256);
    for (let n = 0; n < 256; n++) {
      let c = n;
      for (let k = 0; k < 8; k++) {
        c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      }
      table[n] = c;
    }
    return table;
  })();

  // A task of its own for what follows, so that long work leaves the page
  // free between its steps (a message, which background tabs do not slow
  // down as they do timers).
  function nextTask() {
    return new Promise((resolve) => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => {
        channel.port1.close(); // an open port is kept, and keeps Node.js running
        resolve();
      };
      channel.port2.postMessage(null);
    });
  }

  // CRC-32 (as PNG and ZIP use it) of the byte arrays in `parts`, a
  // megabyte per task.
  async function crc32(...parts) {
    let crc = -1;
    for (const bytes of parts) {
      for (let start = 0; start < bytes.length; start += 1 << 20) {
        if (start > 0) {
          await nextTask();
        }
        const end = Math.min(bytes.length, start + (1 << 20));
        for (let i = start; i < end; i++) {
          crc = crcTable[(crc ^ bytes[i]) & 0xff] ^ (crc >>> 8);
        }
      }
    }
    return (crc ^ -1) >>> 0;
  }

  // The byte arrays that `chunks` yields, compressed by the browser
  // ('deflate' is a zlib stream, 'deflate-raw' bare deflate), a chunk per
  // task.
  async function compress(format, chunks) {
    const stream = new CompressionStream(format);
    const compressed = new Response(stream.readable).arrayBuffer();
    compressed.catch(() => {}); // the writer's failure is the one reported
    const writer = stream.writable.getWriter();
    for (const chunk of chunks) {
      await writer.write(chunk);
      await nextTask();
    }
    await writer.close();
    return new Uint8Array(await compressed);
  }

  // A ZIP file holds at most this many entries and 4 GiB without ZIP64,
  // which is not written here.
  const zipMaxEntries = 0xffff;

  // A ZIP file of `entries`, {name, data, deflate}: data a Uint8Array,
  // deflated when asked and smaller so, stored otherwise.
  async function zipFile(entries) {
    if (entries.length > zipMaxEntries) {
      throw new Error(`${entries.length} files are more than a ZIP file holds (${zipMaxEntries}); save fewer at once`);
    }
    const now = new Date();
    const time = (now.getHours() << 11) | (now.getMinutes() << 5) | (now.getSeconds() >> 1);
    const date = ((Math.max(now.getFullYear(), 1980) - 1980) << 9) | ((now.getMonth() + 1) << 5) | now.getDate();
    const parts = [];
    const directory = [];
    let offset = 0;
    for (const entry of entries) {
      const name = new TextEncoder().encode(entry.name);
      const crc = await crc32(entry.data);
      let data = entry.data;
      let method = 0; // stored
      if (entry.deflate) {
        const deflated = await compress('deflate-raw', [entry.data]);
        if (deflated.length < data.length) {
          data = deflated;
          method = 8;
        }
      }
      // The fields that the local header and the directory share.
      const common = new Uint8Array(26);
      const c = new DataView(common.buffer);
      c.setUint16(0, 20, true); // version needed: 2.0
      c.setUint16(2, 0x0800, true); // the name is UTF-8
      c.setUint16(4, method, true);
      c.setUint16(6, time, true);
      c.setUint16(8, date, true);
      c.setUint32(10, crc, true);
      c.setUint32(14, data.length, true);
      c.setUint32(18, entry.data.length, true);
      c.setUint16(22, name.length, true);
      c.setUint16(24, 0, true); // no extra field
      const local = new Uint8Array(4);
      new DataView(local.buffer).setUint32(0, 0x04034b50, true);
      parts.push(local, common, name, data);
      const central = new Uint8Array(46);
      const d = new DataView(central.buffer);
      d.setUint32(0, 0x02014b50, true);
      d.setUint16(4, 20, true); // made by version 2.0
      central.set(common, 6);
      // comment length, disk, internal and external attributes: 0
      d.setUint32(42, offset, true);
      directory.push(central, name);
      offset += local.length + common.length + name.length + data.length;
      if (offset > 0xffffffff) {
        throw new Error('the pictures make more than 4 GiB, more than a ZIP file holds; save fewer at once');
      }
    }
    const directorySize = directory.reduce((sum, part) => sum + part.length, 0);
    if (offset + directorySize + 22 > 0xffffffff) {
      throw new Error('the pictures make more than 4 GiB, more than a ZIP file holds; save fewer at once');
    }
    const end = new Uint8Array(22);
    const e = new DataView(end.buffer);
    e.setUint32(0, 0x06054b50, true);
    e.setUint16(8, entries.length, true);
    e.setUint16(10, entries.length, true);
    e.setUint32(12, directorySize, true);
    e.setUint32(16, offset, true);
    return new Blob([...parts, ...directory, end], { type: 'application/zip' });
  }

  // Names from outside (a file's, a disc's, a name on a disc) made safe as
  // a part of a path in a ZIP, by the rules tessly-disk uses for names from
  // a disc, for any system and any extractor: / \ : * ? " < > |, control
  // and invisible format characters, a leading dot and a trailing dot or
  // space become _ (so no part is ..), an empty name is _; since Explorer
  // extracts ZIP files too, a Windows device name (CON, AUX.png) takes a _
  // after it (CON_, AUX_.png); and a part is cut to 255 bytes of UTF-8,
  // keeping its extension.
  const devices = /^(CON|PRN|AUX|NUL|COM[0-9¹²³]|LPT[0-9¹²³]|CONIN\$|CONOUT\$)$/i;
  const utf8Length = (text) => new TextEncoder().encode(text).length;
  function safePart(name) {
    let s = Array.from(name, (c) => (/[/\\:*?"<>|\p{Cc}\p{Cf}\p{Cs}\u2028\u2029]/u.test(c) ? '_' : c)).join('');
    s = s.replace(/^\./, '_');
    const dot = s.indexOf('.');
    const stem = dot === -1 ? s : s.slice(0, dot);
    if (devices.test(stem.replace(/ +$/, ''))) {
      s = `${stem}_${s.slice(stem.length)}`;
    }
    if (utf8Length(s) > 255) {
      const last = s.lastIndexOf('.');
      const extension = last > 0 && s.length - last <= 16 ? s.slice(last) : '';
      const letters = Array.from(s.slice(0, s.length - extension.length));
      while (utf8Length(letters.join('') + extension) > 255) {
        letters.pop();
      }
      s = letters.join('') + extension;
    }
    s = s.replace(/[. ]$/, '_');
    return s === '' ? '_' : s;
  }

  // Names compared as Windows and macOS compare them, letter case aside.
  const folded = (name) => name.normalize('NFC').toLowerCase().toUpperCase();

  // The name with `mark` put before its last dot, or at its end, as
  // tessly-disk marks a name; what stands before the mark is cut to keep the
  // name within 255 bytes.
  function marked(name, mark) {
    const dot = name.lastIndexOf('.');
    const extension = dot <= 0 ? '' : name.slice(dot);
    const letters = Array.from(dot <= 0 ? name : name.slice(0, dot));
    while (letters.length > 1 && utf8Length(letters.join('') + mark + extension) > 255) {
      letters.pop();
    }
    return safePart(letters.join('') + mark + extension);
  }

  // Names for a ZIP's entries, from their paths (arrays of parts, {key,
  // name}, the key telling one folder from another whatever its name): the
  // folders and files named in the order first met, folders before files; a name already taken in its folder (letter case aside)
  // takes ~2, ~3... before its extension, the first number that no other
  // name there has, as tessly-disk's names do; so no two entries meet and
  // no name is both a file and a folder.
  function entryNames(paths) {
    const root = { children: new Map() };
    const nodes = paths.map((path) => {
      let folder = root;
      return path.map((part, i, parts) => {
        if (!folder.children.has(part.key)) {
          folder.children.set(part.key, { wanted: part.name, name: '', children: i < parts.length - 1 ? new Map() : null });
        }
        const node = folder.children.get(part.key);
        folder = node;
        return node;
      });
    });
    const name = (folder) => {
      const nodes = Array.from(folder.children.values());
      nodes.sort((a, b) => (b.children !== null) - (a.children !== null));
      const everyone = new Set(nodes.map((node) => folded(node.wanted)));
      const taken = new Set();
      for (const node of nodes) {
        node.name = node.wanted;
        for (let n = 2; taken.has(folded(node.name)); n++) {
          node.name = marked(node.wanted, `~${n}`);
          if (everyone.has(folded(node.name))) {
            node.name = node.wanted; // another's own name: the next number
          }
        }
        taken.add(folded(node.name));
        if (node.children !== null) {
          name(node);
        }
      }
    };
    name(root);
    return nodes.map((path) => path.map((node) => node.name).join('/'));
  }

  return { nextTask, crc32, compress, zipMaxEntries, zipFile, safePart, folded, entryNames };
})();
