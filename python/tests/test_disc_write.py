"""tessly.Disc writing: Disc.new, write and remove against tessly-disk -n,
-w and -r on copies of the same image (the same bytes, the same words),
each disc then checked by cpmtools (fsck.cpm finds nothing to mend, cpmls
lists the files expected, cpmcp reads each back); the image's lock, with
other writers in threads and in a tessly-disk process at once."""
import fcntl
import os
import shutil
import signal
import subprocess
import threading
import time
from concurrent.futures import ThreadPoolExecutor

import pytest

import tessly
from conftest import message_of, need, program, run

# On the disc that dskform formats and cpmcp fills: user:NAME -> bytes.
START = {
    "0:PLAIN.TXT": b"plain\r\n",
    "0:RO.TXT": b"read-only\r\n",
    "0:SECRET.TXT": b"password-protected\r\n",
    "3:AREA.TXT": bytes(range(256)) * 9,
}
NEW = b"new bytes\r\n" * 300
OTHER = b"another\r\n"
# Each cpmtools format's name, by Disc.new's format.
CPMTOOLS = {180: "pcw", 720: "cf2dd"}


def cpm(tool, path, *args, fmt="pcw"):
    return subprocess.run([tool, "-f", fmt, "-T", "edsk", str(path), *args], check=True,
                          stdout=subprocess.PIPE).stdout


def entry_at(image, name, user=0):
    """Where the first directory entry of user:NAME.TYP lies in the image."""
    base, _, kind = name.partition(".")
    return image.index(bytes([user]) + (base.ljust(8) + kind.ljust(3)).encode())


def add_password(path, name):
    """Gives the file a password, as CP/M Plus's SET does: an entry of the
    same name in user area 16 + the file's, with the password (mode: read,
    write and delete protected; key 0)."""
    image = bytearray(path.read_bytes())
    own = entry_at(image, name)
    free = own
    while image[free] != 0xE5:
        free += 32
    image[free:free + 32] = bytes([16]) + image[own + 1:own + 12] + b"\x80" + bytes(3) + b"  TERCES" + bytes(8)
    path.write_bytes(image)


@pytest.fixture
def disc(tmp_path):
    """A 180K disc from dskform with START's files, RO.TXT marked read-only
    by cpmchattr and SECRET.TXT given a password."""
    need("dskform", "cpmcp", "cpmls", "cpmchattr", "fsck.cpm")
    path = tmp_path / "disc.dsk"
    subprocess.run(["dskform", "-type", "edsk", "-format", "pcw180", str(path)], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for name, data in START.items():
        source = tmp_path / "source"
        source.write_bytes(data)
        cpm("cpmcp", path, str(source), name)
    cpm("cpmchattr", path, "r", "0:RO.TXT")
    add_password(path, "SECRET.TXT")
    return path


def check_with_cpmtools(path, files, fmt="pcw"):
    """fsck.cpm finds nothing to mend; cpmls lists `files` (user:NAME ->
    bytes), password entries aside; cpmcp reads each back."""
    done = subprocess.run(["fsck.cpm", "-n", "-f", fmt, "-T", "edsk", str(path)], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True)
    assert done.returncode == 0 and all(line.startswith(("Phase ", str(path) + ": "))
                                        for line in done.stdout.splitlines()), done.stdout
    listed, user = [], None
    for line in cpm("cpmls", path, fmt=fmt).decode().splitlines():
        if line.endswith(":"):
            user = int(line[:-1])
        elif line and user < 16:
            listed.append(f"{user}:{line.upper()}")
    assert sorted(listed) == sorted(files)
    back = path.parent / "back"
    for name, data in files.items():
        cpm("cpmcp", path, name, str(back), fmt=fmt)
        assert back.read_bytes() == data, name


def with_python_words(message):
    """tessly-disk's message as the package words it: its keywords where
    the program names its options."""
    return (message.replace("; -f replaces it", "; replace=True replaces it")
            .replace("; -f removes it", "; force=True removes it")
            .replace("; -n makes a new image", "; Disc.new makes a new image"))


def files_done(count, what):
    return f"{count} file{'' if count == 1 else 's'} {what}"


# What the package is asked, what tessly-disk is asked ({new} the file of
# NEW's bytes), and the exception, or the files changed (None: removed).
CASES = [
    ("put", lambda d: d.write({"new.txt": NEW, "empty": b""}),
     ["-w", "new.txt={new}", "empty={empty}"], {"0:NEW.TXT": NEW, "0:EMPTY": b""}),
    ("put in user areas, as pairs", lambda d: d.write([("pic.mda", NEW), ("7:other", OTHER)], user=5),
     ["-w", "-u", "5", "pic.mda={new}", "7:other={other}"], {"5:PIC.MDA": NEW, "7:OTHER": OTHER}),
    ("name taken", lambda d: d.write({"Plain.Txt": NEW}), ["-w", "Plain.Txt={new}"], FileExistsError),
    ("name taken, replaced", lambda d: d.write({"plain.txt": NEW}, replace=True),
     ["-w", "-f", "plain.txt={new}"], {"0:PLAIN.TXT": NEW}),
    ("read-only, not replaced", lambda d: d.write({"RO.TXT": NEW}, replace=True), ["-w", "-f", "RO.TXT={new}"],
     PermissionError),
    ("password, not replaced", lambda d: d.write({"secret.txt": NEW}, replace=True),
     ["-w", "-f", "secret.txt={new}"], PermissionError),
    ("no room", lambda d: d.write({"BIG.DAT": bytes(180 * 1024)}), ["-w", "BIG.DAT={big}"], OSError),
    ("remove", lambda d: d.remove("plain.txt"), ["-r", "plain.txt"], {"0:PLAIN.TXT": None}),
    ("remove a listed file and a name in a user area",
     lambda d: d.remove([next(f for f in d.files if f.name == "PLAIN.TXT"), "3:area.txt"]),
     ["-r", "0:PLAIN.TXT", "3:area.txt"], {"0:PLAIN.TXT": None, "3:AREA.TXT": None}),
    ("read-only, not removed", lambda d: d.remove("ro.txt"), ["-r", "ro.txt"], PermissionError),
    ("read-only, removed by force", lambda d: d.remove("ro.txt", force=True), ["-r", "-f", "ro.txt"],
     {"0:RO.TXT": None}),
    ("password, removed", lambda d: d.remove("SECRET.TXT"), ["-r", "SECRET.TXT"], {"0:SECRET.TXT": None}),
    ("no such file", lambda d: d.remove(["PLAIN.TXT", "nothing.txt"]), ["-r", "PLAIN.TXT", "nothing.txt"], OSError),
]


@pytest.mark.parametrize("ask, tessly_disk, outcome", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_changes_as_tessly_disk_makes_them(disc, tmp_path, ask, tessly_disk, outcome):
    sources = {"new": NEW, "other": OTHER, "empty": b"", "big": bytes(180 * 1024)}
    for name, data in sources.items():
        (tmp_path / name).write_bytes(data)
    copy = tmp_path / "copy" / "disc.dsk"
    copy.parent.mkdir()
    shutil.copy(disc, copy)
    before = disc.read_bytes()
    mode, *operands = tessly_disk
    status, out, err = run([program("tessly-disk"), mode, str(copy), *(o.format(**{n: tmp_path / n for n in sources})
                                                                          for o in operands)])
    opened = tessly.Disc(disc)
    if isinstance(outcome, type):
        with pytest.raises(OSError) as refused:
            ask(opened)
        assert type(refused.value) is outcome
        assert status == 1
        assert str(refused.value) == str(disc) + with_python_words(message_of(err, "tessly-disk")[len(str(copy)):])
        assert disc.read_bytes() == before
        files = START
    else:
        count = ask(opened)
        assert status == 0, err
        # The same image, and the same words of what was done and what is
        # left, which the Disc, read again, has.
        assert disc.read_bytes() == copy.read_bytes()
        done = files_done(count, "written" if mode == "-w" else "removed")
        assert out.decode() == f"{copy}: {done}; {opened.room}\n"
        files = {name: data for name, data in {**START, **outcome}.items() if data is not None}
    assert sorted(f.shown for f in opened.files) == sorted(files)
    check_with_cpmtools(disc, files)


def test_names_refused_as_tessly_disk_refuses_them(disc, tmp_path):
    before = disc.read_bytes()
    source = tmp_path / "source"
    source.write_bytes(b"x")
    opened = tessly.Disc(disc)
    for names in (["foo bar"], ["LONGNAME9.TXT"], ["A.TEXT"], ["A*.TXT"], ["A.B.C"], [".TXT"], ["16:A"], ["\u00e9.TXT"],
                  ["X", "x"]):
        with pytest.raises(ValueError) as refused:
            opened.write([(name, b"x") for name in names])
        # tessly-disk's words, without the file's path it names.
        status, _, err = run([program("tessly-disk"), "-w", str(disc), *(f"{name}={source}" for name in names)])
        assert status == 1
        expected = message_of(err, "tessly-disk").replace(f"; name it on the disc as NAME.TYP={source}", "")
        assert str(refused.value) == expected.replace(f"={source}", "").replace(f"{disc}: ", "")
    with pytest.raises(ValueError, match="^user area 16; the areas are 0 to 15$"):
        opened.write({"A": b""}, user=16)
    # A NUL, which no command line can give: the message whole past it.
    with pytest.raises(ValueError, match="control character"):
        opened.write({"FOO\0.TXT": b""})
    with pytest.raises(OSError, match="FOO\0.TXT: no such file on the disc$"):
        opened.remove("FOO\0.TXT")
    with pytest.raises(TypeError):
        opened.write({"A": "text"})
    with pytest.raises(TypeError):
        opened.write({b"A": b""})
    assert opened.write({}) == opened.remove([]) == 0
    assert disc.read_bytes() == before


def test_lower_case_names_are_other_files(disc, tmp_path):
    # An entry that another tool named in lower case.
    image = bytearray(disc.read_bytes())
    at = entry_at(image, "PLAIN.TXT")
    image[at + 1:at + 6] = b"plain"
    disc.write_bytes(image)
    copy = tmp_path / "copy.dsk"
    shutil.copy(disc, copy)
    opened = tessly.Disc(disc)
    with pytest.raises(OSError) as refused:
        opened.remove("plain.txt")
    status, _, err = run([program("tessly-disk"), "-r", str(copy), "plain.txt"])
    assert status == 1
    assert str(refused.value) == str(disc) + message_of(err, "tessly-disk")[len(str(copy)):]
    assert "has lower-case letters" in str(refused.value)
    # Written beside it, in upper case, as tessly-disk writes it.
    (tmp_path / "new").write_bytes(NEW)
    assert opened.write({"plain.txt": NEW}) == 1
    assert run([program("tessly-disk"), "-w", str(copy), f"plain.txt={tmp_path / 'new'}"])[0] == 0
    assert disc.read_bytes() == copy.read_bytes()
    assert opened.read("0:plain.TXT") == START["0:PLAIN.TXT"] and opened.read("0:PLAIN.TXT") == NEW


@pytest.mark.parametrize("size", [180, 720])
def test_new_discs_as_tessly_disk_makes_them(tmp_path, size):
    need("fsck.cpm", "cpmls")
    ours, theirs = tmp_path / "new.dsk", tmp_path / "cli" / "new.dsk"
    theirs.parent.mkdir()
    made = tessly.Disc.new(ours, format=size)
    status, out, _ = run([program("tessly-disk"), "-n", f"--format=pcw{size}", str(theirs)])
    assert status == 0
    assert ours.read_bytes() == theirs.read_bytes()
    assert made.files == [] and out.decode() == f"{theirs}: a new {size}K disc; {made.room}\n"
    check_with_cpmtools(ours, {}, fmt=CPMTOOLS[size])
    # Nothing is replaced, nor a link followed, even one that leads nowhere.
    link = tmp_path / "link.dsk"
    link.symlink_to(tmp_path / "nowhere.dsk")
    for path in (ours, link):
        with pytest.raises(FileExistsError) as refused:
            tessly.Disc.new(path, format=size)
        status, _, err = run([program("tessly-disk"), "-n", str(path)])
        assert str(refused.value) == with_python_words(message_of(err, "tessly-disk"))
    assert ours.read_bytes() == theirs.read_bytes() and not (tmp_path / "nowhere.dsk").exists()
    with pytest.raises(ValueError):
        tessly.Disc.new(tmp_path / "other.dsk", format=360)
    assert sorted(os.listdir(tmp_path)) == ["cli", "link.dsk", "new.dsk"]


def test_a_change_waits_for_the_lock_then_works_on_the_image_it_finds(disc, tmp_path):
    opened = tessly.Disc(disc)
    # Another writer's image, put in place while it holds the lock.
    other = tmp_path / f".{disc.name}.other"
    shutil.copy(disc, other)
    (tmp_path / "other").write_bytes(OTHER)
    assert run([program("tessly-disk"), "-w", str(other), f"OTHER={tmp_path / 'other'}"])[0] == 0
    done = []
    with open(disc, "rb") as held:
        fcntl.flock(held, fcntl.LOCK_EX)
        with pytest.raises(TimeoutError) as refused:
            opened.remove("PLAIN.TXT", timeout=0.2)
        assert str(refused.value) == (f"{disc}: gave up waiting after 200 ms: another program is changing the image; "
                                      "the image is unchanged")
        # Ctrl+C ends the wait at once, the image unchanged.
        started = time.monotonic()
        threading.Timer(0.2, os.kill, (os.getpid(), signal.SIGINT)).start()
        with pytest.raises(KeyboardInterrupt):
            opened.write({"late": NEW}, timeout=5)
        assert time.monotonic() - started < 2
        writer = threading.Thread(target=lambda: done.append(opened.write({"late": NEW}, timeout=20)))
        writer.start()
        # The writer waits without Python's lock: this thread goes on.
        time.sleep(0.3)
        assert writer.is_alive()
        os.replace(other, disc)
    writer.join()
    assert done == [1]
    files = {**START, "0:OTHER": OTHER, "0:LATE": NEW}
    assert sorted(f.shown for f in opened.files) == sorted(files)
    check_with_cpmtools(disc, files)


def test_threads_and_a_process_writing_at_once(tmp_path):
    need("fsck.cpm", "cpmls", "cpmcp")
    path = tmp_path / "disc.dsk"
    # New discs made at once: one of them is made, and nothing replaced.
    with ThreadPoolExecutor(max_workers=8) as pool:
        made = list(pool.map(lambda _: _new_or_refusal(path), range(8)))
    discs = [d for d in made if isinstance(d, tessly.Disc)]
    assert len(discs) == 1 and made.count(FileExistsError) == 7
    opened = discs[0]
    files = {f"0:T{t}F{n}.DAT": bytes([t, n]) * (500 * (n + 1)) for t in range(8) for n in range(3)}
    sources = {f"0:P{n}.DAT": bytes([n]) * 3000 for n in range(2)}
    for name, data in sources.items():
        (tmp_path / name[2:]).write_bytes(data)

    def write(t):
        return sum(opened.write({name: data}) for name, data in files.items() if name.startswith(f"0:T{t}"))

    process = subprocess.Popen([program("tessly-disk"), "-w", "-q", str(path),
                                *(str(tmp_path / name[2:]) for name in sources)])
    with ThreadPoolExecutor(max_workers=8) as pool:
        written = list(pool.map(write, range(8)))
    assert process.wait() == 0 and written == [3] * 8
    files.update(sources)
    assert sorted(f.shown for f in tessly.Disc(path).files) == sorted(files)
    check_with_cpmtools(path, files)


def _new_or_refusal(path):
    try:
        return tessly.Disc.new(path)
    except FileExistsError:
        return FileExistsError
