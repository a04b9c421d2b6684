// tessly-disk as a process: its command line, what it writes on standard
// output and error, the files it writes, and its exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "maplib.h"

#include "command_line.h"
#include "cpm_write.h"
#include "dsk_writer.h"
#include "harness.h"
#include "image.h"

namespace fs = std::filesystem;

namespace {

// Runs the program under test to its end with exactly these arguments. A test that needs standard
// input, environment variables or a shell around the program calls run_program itself, or run_in
// further down.
process_result run_disk(const std::vector<std::string>& args) {
    return run_program(DISK_BIN, args);
}

// Reads bytes, not lines: binary mode and the stream buffer's iterators keep zero bytes and line
// ends as they are. A file that cannot be opened gives an empty string, just as an empty file
// does, so a test that must tell the two apart also checks that the file exists.
std::string file_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every file below `dir`, relative to it, with its bytes.
std::map<std::string, std::string> tree(const fs::path& dir) {
    // The map sorts by path and compares whole, so one EXPECT_EQ against an expected map catches a
    // missing file, an extra one and a wrong byte together. Empty folders leave no trace here;
    // tests that care about one use fs::exists or fs::is_empty.
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file())
            files[fs::relative(e.path(), dir).generic_string()] = file_text(e.path());
    return files;
}

// A folder of its own for each test, removed with all it holds when the object goes out of scope,
// also when an ASSERT leaves the test early. Pass it by reference: a copy would remove the same
// folder when it is destroyed.
struct scratch {
    fs::path dir;
    scratch() {
        // mkdtemp overwrites the six X's in place, so this has to be a writable array and not a
        // pointer to a literal.
        char name[] = "/tmp/tessly-disk-test-XXXXXX";
        // An ASSERT cannot be used in a constructor, and going on with an empty `dir` would make
        // the destructor work on a path no test chose, so the process stops here.
        if (mkdtemp(name) == nullptr)
            std::abort();
        dir = name;
    }
    ~scratch() { fs::remove_all(dir); }
    // Gives back the full path, ready to go on a command line. A name with a folder in it, such as
    // "text/notes", needs that folder made first, as the tests do with create_directories.
    std::string write(const std::string& name, const bytes& b) const {
        write_file((dir / name).string(), b);
        return (dir / name).string();
    }
};

// Two small pictures: an area in byte runs and a page in row packets.
bytes area() {
    // The seed is fixed, so each call gives the same bytes. Tests rely on that: they put area() on
    // a disc and later compare the output with a fresh area(). The size is in rows and bytes per
    // row: 40 rows of 12 bytes, which the program lists as 96 x 40 pixels.
    std::mt19937 rng(1);
    const bitmap bm = random_bitmap(rng, 40, 12);
    return mda_file(40, 12, '0', encode_byte_runs(bm));
}

// Built as an area first and then turned into a page by overwriting its first four bytes with the
// page magic. 30 rows of 9 bytes are listed as 72 x 30 pixels. Its own seed makes its content
// differ from area()'s.
bytes page() {
    std::mt19937 rng(2);
    const bitmap bm = random_bitmap(rng, 30, 9);
    bytes file = mda_file(30, 9, '1', encode_row_packets(bm));
    std::copy(mda_page_magic, mda_page_magic + 4, file.begin());
    return file;
}

// A 720K disc: pictures in two user areas, two sharing a name before the
// dot, a broken picture, other files, and names that no file system takes
// as they stand.
struct picture_disc {
    // Eight files in all: five pictures that convert, one cut short, and two that are no pictures
    // (NOTES.TXT and the one named ".."). The totals in the listing, copying and converting tests
    // depend on this make-up, so a file added here changes their expected texts too.
    test_disc disc = pcw720_disc();
    // Kept as a member so that a test can compare the copied NOTES.TXT with it. Members are set
    // before the constructor's body runs, so both `disc` and `notes` are ready for add_file.
    bytes notes = random_bytes(20000, 3);
    picture_disc() {
        add_file(&disc, 0, "SCREEN", "MDA", area());
        add_file(&disc, 0, "SCREEN", "MDP", page());
        add_file(&disc, 4, "LOGO", "MDA", area());
        add_file(&disc, 0, "NOTES", "TXT", notes);
        bytes cut = area();
        // Ten bytes off the end leave the header whole: the 392 bytes become 382, and the listing
        // can still give the picture's size before it reports the damage.
        cut.resize(cut.size() - 10);
        add_file(&disc, 0, "CUT", "MDA", cut);
        add_file(&disc, 0, "CON", "MDA", page());
        add_file(&disc, 0, "A/B", "MDA", page());
        add_file(&disc, 0, "..", "", random_bytes(10, 4));
    }
};

// Damage in one file sets the exit status and adds a line on standard error, but the listing still
// goes on to the files after it. The order is by area number and then by the characters of the
// name, so ".." comes before "A/B.MDA" and area 4 comes last.
TEST(DiskProcess, ListsEveryFileByUserAreaThenName) {
    scratch s;
    const std::string image = s.write("pictures.dsk", extended_image(picture_disc().disc));
    const process_result r = run_disk({image});
    // The picture cut short is damaged, as a file with damaged sectors is.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tessly-disk: 0:CUT.MDA: Unexpected end of MDA file\n");
    EXPECT_EQ(r.out, "0:..                 10\n"
                     "0:A/B.MDA           296  picture 72 x 30 pixels, row packets\n"
                     "0:CON.MDA           296  picture 72 x 30 pixels, row packets\n"
                     "0:CUT.MDA           382  picture 96 x 40 pixels, byte runs; damaged: Unexpected end of MDA "
                     "file\n"
                     "0:NOTES.TXT       20000\n"
                     "0:SCREEN.MDA        392  picture 96 x 40 pixels, byte runs\n"
                     "0:SCREEN.MDP        296  picture 72 x 30 pixels, row packets\n"
                     "4:LOGO.MDA          392  picture 96 x 40 pixels, byte runs\n");
    // An empty disc is a success with no output at all, not an error.
    const std::string empty = s.write("empty.dsk", cpcemu_image(pcw180_disc()));
    const process_result e = run_disk({empty});
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.out, "");
    EXPECT_EQ(e.err, "");
}

// Covers the ways to name a file: with its area, without it when just one area has the name, in
// either case of letters, and after "--". A name found in two areas is refused rather than settled
// by taking the first.
TEST(DiskProcess, OneFileOnStandardOutput) {
    scratch s;
    test_disc disc = pcw180_disc();
    // Neither length is a multiple of CP/M's 128-byte record, so a copy rounded up to whole
    // records would fail. 17000 bytes are also more than the 16K one directory entry covers on
    // this disc, so that file has to be joined from two entries.
    const bytes one = random_bytes(1001, 1), three = random_bytes(17000, 2);
    add_file(&disc, 0, "PAGE", "MDP", one);
    add_file(&disc, 3, "PAGE", "MDP", three);
    add_file(&disc, 3, "ONLY", "", three);
    const int broken = add_file(&disc, 0, "BROKEN", "", one);
    // Byte 16 of a directory entry is its first block number. 0xF0 is 240, past the disc's 175
    // blocks, which gives the last case its message.
    directory_entry(&disc, broken)[16] = 0xF0;
    const std::string image = s.write("d.dsk", raw_image(disc));
    const struct {
        std::vector<std::string> args;
        int status;
        std::string out, err;
    } cases[] = {
        {{image, "0:PAGE.MDP"}, 0, as_string(one), ""},
        {{image, "3:page.mdp"}, 0, as_string(three), ""},
        {{image, "only"}, 0, as_string(three), ""},
        {{"--", image, "Only"}, 0, as_string(three), ""},
        {{image, "PAGE.MDP"}, 1, "",
         "tessly-disk: PAGE.MDP: in user areas 0 and 3; name one with its area, as in 3:PAGE.MDP\n"},
        {{image, "NONE.MDA"}, 1, "", "tessly-disk: NONE.MDA: no such file on the disc\n"},
        {{image, "broken"}, 1, "", "tessly-disk: 0:BROKEN: block 240 is past the end of the disc (175 blocks)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("arguments:" + shown(c.args));
        const process_result r = run_disk(c.args);
        EXPECT_EQ(r.status, c.status);
        // Compared inside EXPECT_TRUE so that a failure prints the two lengths and not thousands
        // of random bytes.
        EXPECT_TRUE(r.out == c.out) << r.out.size() << " bytes out, " << c.out.size() << " expected";
        EXPECT_EQ(r.err, c.err);
    }
}

// Each case fails before any file is reached, so standard output stays empty and the status is 1,
// whether the trouble is the host's file or the image in it.
TEST(DiskProcess, ImageFailuresWriteNothing) {
    scratch s;
    const std::string text = s.write("notes.txt", bytes(1000, 'x'));
    // One byte past the limit, the smallest size that must be refused for being too large.
    const std::string huge = s.write("huge.dsk", bytes(disk_max_image_bytes + 1, 0xE5));
    bytes cut = extended_image(pcw180_disc());
    // A 180K image has a 256-byte header and then 256 + 9 x 512 = 4864 bytes for each track. 3000
    // bytes therefore end inside track 0, and the directory, which starts on track 1, is not
    // there. The header is whole, so the file is still recognised as a disk image.
    cut.resize(3000);
    const std::string short_image = s.write("short.dsk", cut);
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{text}, "tessly-disk: " + text +
                     ": not a disk image (neither a CPCEMU nor an Extended image, nor a raw dump of 184320 or "
                     "737280 bytes)\n"},
        {{huge, "X"}, "tessly-disk: " + huge + ": too large for a disk image (more than 4194304 bytes)\n"},
        {{"-x", s.dir.string() + "/out", short_image},
         "tessly-disk: " + short_image + ": the directory cannot be read: the image ends before track 1 side 0\n"},
        {{s.dir.string() + "/none.dsk"}, "tessly-disk: " + s.dir.string() + "/none.dsk: No such file or directory\n"},
        {{s.dir.string()}, "tessly-disk: " + s.dir.string() + ": Is a directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("arguments:" + shown(c.args));
        const process_result r = run_disk(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
    // The folder given to -x is not made when the directory cannot be read.
    EXPECT_FALSE(fs::exists(s.dir / "out"));
}

// An image whose size cannot be known before reading (a named pipe) is read
// to its end, or refused one byte past the limit.
TEST(DiskProcess, ImagesFromAPipe) {
    // The first round sends a valid image through the pipe, the second 5,000,000 bytes of zeros,
    // which is more than the limit of 4,194,304.
    scratch s;
    test_disc disc = pcw180_disc();
    add_file(&disc, 0, "A", "", random_bytes(10, 1));
    const std::string image = s.write("d.dsk", cpcemu_image(disc));
    const std::string fifo = (s.dir / "pipe.dsk").string();
    for (const bool huge : {false, true}) {
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        const std::string writer = huge ? "head -c 5000000 /dev/zero" : "cat '" + image + "'";
        // The writer runs in the background because opening a named pipe for writing waits until a
        // reader opens it. exec then puts the program in the shell's place, so the status is the
        // program's own. The writer's standard error is dropped: when the program stops reading at
        // the limit, the writer may complain of a broken pipe, and that text would end up in
        // r.err.
        const process_result r =
            run_program("/bin/sh", {"-c", writer + " > \"$1\" 2> /dev/null & exec \"$0\" \"$1\"", DISK_BIN, fifo});
        EXPECT_EQ(r.status, huge ? 1 : 0);
        EXPECT_EQ(r.out, huge ? "" : "0:A                  10\n");
        EXPECT_EQ(r.err, huge ? "tessly-disk: " + fifo + ": too large for a disk image (more than 4194304 bytes)\n" : "");
        // The name has to be free again, or mkfifo in the second round would fail with "File
        // exists".
        fs::remove(fifo);
    }
}

TEST(DiskProcess, AnImageNamedDashIsStandardInput) {
    test_disc disc = pcw180_disc();
    add_file(&disc, 0, "A", "", random_bytes(10, 1));
    process_options opt;
    // The image travels as the text of standard input, so it must pass through with its zero bytes
    // whole.
    opt.input = as_string(cpcemu_image(disc));
    const process_result r = run_program(DISK_BIN, {"-"}, opt);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "0:A                  10\n");
    EXPECT_EQ(r.err, "");
    opt.input = "not a disk";
    const process_result refused = run_program(DISK_BIN, {"-", "A"}, opt);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    // rfind with position 0 can match at the very start and nowhere else, so this asks whether the
    // message begins with the text. Many tests below use the same form for messages whose end they
    // leave open.
    EXPECT_EQ(refused.err.rfind("tessly-disk: -: not a disk image", 0), 0u) << refused.err;
}

// Copying takes each file as bytes: the picture cut short is copied like the others, and the only
// damaged file is the one whose directory entry is spoilt here.
TEST(DiskProcess, CopiesEveryFileIntoUserAreaFolders) {
    scratch s;
    picture_disc p;
    const int damaged = add_file(&p.disc, 2, "DAMAGED", "", random_bytes(100, 5));
    // Blocks on a 720K disc are numbered in two bytes, so both bytes of the first number are
    // cleared. Block 0 in an entry means that no block is given, which leaves the file's 100 bytes
    // with no place on the disc.
    directory_entry(&p.disc, damaged)[16] = 0;
    directory_entry(&p.disc, damaged)[17] = 0;
    const std::string image = s.write("d.dsk", cpcemu_image(p.disc));
    // A file of an output's name is replaced; the folder is made.
    fs::create_directories(s.dir / "out");
    // Three bytes stand where the 20000 bytes of NOTES.TXT will go. The comparison at the end
    // fails if the old content is kept or only partly overwritten.
    write_file((s.dir / "out/NOTES.TXT").string(), bytes(3, 'x'));
    const process_result r = run_disk({"-x", (s.dir / "out").string(), image});
    EXPECT_EQ(r.status, 1);
    // The eight files of picture_disc are counted as written; the ninth, 2:DAMAGED, is the damaged
    // one.
    EXPECT_EQ(r.out, "8 files written to " + (s.dir / "out").string() + "/, 1 damaged\n");
    EXPECT_EQ(r.err, "tessly-disk: 2:DAMAGED: its directory entries give no block for its bytes from 0\n");
    bytes cut = area();
    cut.resize(cut.size() - 10);
    // Files of area 0 go straight into the folder, those of another area into a folder named by
    // its number. Characters that cannot stand in a host name become underscores: ".." turns into
    // "__", which no longer means the parent folder, and "A/B.MDA" into "A_B.MDA", which no longer
    // names a folder A.
    const std::map<std::string, std::string> expected = {
        {"__", as_string(random_bytes(10, 4))},  {"A_B.MDA", as_string(page())},      {"CON.MDA", as_string(page())},
        {"CUT.MDA", as_string(cut)},        {"NOTES.TXT", as_string(p.notes)},  {"SCREEN.MDA", as_string(area())},
        {"SCREEN.MDP", as_string(page())},  {"4/LOGO.MDA", as_string(area())}};
    // No temporary file is left, and nothing for area 2.
    EXPECT_EQ(tree(s.dir / "out"), expected);
}

// The expected bytes come from running the single-picture programs on the same pictures with the
// same flags, so the test fails if the two ways of converting ever drift apart.
TEST(DiskProcess, ConvertsEveryPictureAsTesslyDoes) {
    scratch s;
    const std::string image = s.write("d.dsk", extended_image(picture_disc().disc));
    for (const std::vector<std::string>& flags :
         {std::vector<std::string>{}, {"-d", "-i"}, {"-a"}, {"-p"}, {"-p", "-d", "-i"}}) {
        SCOPED_TRACE("flags:" + shown(flags));
        // Looks at the first flag alone, so "-p" has to come first in any list added to the loop.
        const bool png = !flags.empty() && flags[0] == "-p";
        // The number of flags and a "p" for PNG give each round a folder of its own: out0, out2,
        // out1, out1p and out3p. Without the "p", the rounds for -a and -p would share out1, and
        // the second would find the first one's files there.
        const fs::path out = s.dir / ("out" + std::to_string(flags.size()) + (png ? "p" : ""));
        std::vector<std::string> args = {"-c", out.string()};
        args.insert(args.end(), flags.begin(), flags.end());
        args.push_back(image);
        const process_result r = run_disk(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "5 pictures written to " + out.string() + "/, 2 not pictures, 1 damaged\n");
        EXPECT_EQ(r.err, "tessly-disk: 0:CUT.MDA: Unexpected end of MDA file\n");
        // Each picture as the tessly or tessly-png program converts the file.
        const std::string area_file = s.write("area.mda", area()), page_file = s.write("page.mdp", page());
        // "-p" is left out because the other program makes PNG without being told; the remaining
        // flags pass through unchanged.
        std::vector<std::string> tessly_args(flags.begin() + (png ? 1 : 0), flags.end());
        tessly_args.push_back(area_file);
        const std::string area_pbm = run_program(png ? PNG_BIN : TESSLY_BIN, tessly_args).out;
        // The file name is the last argument, so the second picture takes the first one's place
        // and the flags stay.
        tessly_args.back() = page_file;
        const std::string page_pbm = run_program(png ? PNG_BIN : TESSLY_BIN, tessly_args).out;
        // If the program wrote nothing, the expected map would hold empty files, so this stops the
        // round before such a comparison is made.
        ASSERT_NE(area_pbm, "");
        const std::string x = png ? ".png" : ".pbm";
        // A picture loses its type in the output name (CON.MDA gives CON.pbm) unless another
        // picture of its area has the same name before the dot. SCREEN.MDA and SCREEN.MDP would
        // both become SCREEN.pbm, so they keep their types.
        const std::map<std::string, std::string> expected = {
            {"A_B" + x, page_pbm},        {"CON" + x, page_pbm},        {"SCREEN.MDA" + x, area_pbm},
            {"SCREEN.MDP" + x, page_pbm}, {"4/LOGO" + x, area_pbm}};
        EXPECT_EQ(tree(out), expected);
    }
}

TEST(DiskProcess, ReportsFoldersThatCannotBeMade) {
    scratch s;
    const std::string image = s.write("d.dsk", extended_image(picture_disc().disc));
    write_file((s.dir / "file").string(), bytes(1, 'x'));
    // The folder itself cannot be made, so the run ends with one message and not one for each file
    // on the disc.
    process_result r = run_disk({"-x", (s.dir / "file").string(), image});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tessly-disk: " + (s.dir / "file").string() + ": File exists\n");
    // Area 4's folder blocked by a file: its file fails, the others are written.
    fs::create_directories(s.dir / "out");
    write_file((s.dir / "out/4").string(), bytes(1, 'x'));
    r = run_disk({"-c", (s.dir / "out").string(), image});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tessly-disk: 0:CUT.MDA: Unexpected end of MDA file\n"
                     "tessly-disk: 4:LOGO.MDA: " + (s.dir / "out/4").string() + ": File exists\n");
    // Five files: the four good pictures of area 0, and the one-byte file "4" that blocked the
    // folder and is still there.
    EXPECT_EQ(tree(s.dir / "out").size(), 5u);
}

// What is already in the folder, and what the disc's own names are, never
// send a file elsewhere or hide another: a file of area 0 named like an
// area's folder, an area's folder that is a link out of the folder, and a
// picture that claims a plane of gigabytes.
TEST(DiskProcess, NothingOnTheDiscOrInTheFolderLeadsAFileAstray) {
    scratch s;
    test_disc disc = pcw720_disc();
    const bytes three = random_bytes(300, 7), other = random_bytes(500, 8);
    // Area 0's file "3" and the folder for area 3 both want the name "3" in the output. The folder
    // gets it and the file becomes "3~2", whichever of the two comes first on the disc.
    add_file(&disc, 0, "3", "", three);
    add_file(&disc, 3, "OTHER", "TXT", other);
    const std::string image = s.write("d.dsk", extended_image(disc));
    process_result r = run_disk({"-x", (s.dir / "out").string(), image});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(tree(s.dir / "out"),
              (std::map<std::string, std::string>{{"3~2", as_string(three)}, {"3/OTHER.TXT", as_string(other)}}));

    fs::create_directories(s.dir / "linked");
    fs::create_directories(s.dir / "outside");
    // A relative link is resolved from the folder it lies in, so from linked/ this leads to the
    // scratch folder's "outside", a real folder into which a write could succeed.
    fs::create_directory_symlink("../outside", s.dir / "linked/3");
    r = run_disk({"-x", (s.dir / "linked").string(), image});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tessly-disk: 3:OTHER.TXT: " + (s.dir / "linked/3").string() + ": a link, not a folder\n");
    EXPECT_TRUE(fs::is_empty(s.dir / "outside"));
    // The refusal covers area 3 alone; area 0's file is written as before.
    EXPECT_TRUE(fs::exists(s.dir / "linked/3~2"));

    // 4096 rows of 32767 bytes in 4.2 KB: a fill, then repeats.
    test_disc pictures = pcw180_disc();
    // Two bytes fill the first row and each of the 4095 bytes after them repeats it, 4096 rows in
    // all. The -d below doubles the height, which is why the message says 8192 rows, while the
    // width is 32767 x 8 = 262136 pixels.
    bytes body = {0x00, 0xFF};
    body.resize(2 + 4095, 0x03);
    add_file(&pictures, 0, "HUGE", "MDA", mda_file(4096, 32767, '1', body));
    add_file(&pictures, 0, "SMALL", "MDA", area());
    const std::string huge = s.write("huge.dsk", extended_image(pictures));
    r = run_disk({"-c", (s.dir / "converted").string(), "-d", huge});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "tessly-disk: 0:HUGE.MDA: Picture too large: 262136 x 8192 pixels, more than the limit of 67108864 "
              "pixels\n");
    // The refused picture does not end the batch: the one after it on the disc is still converted.
    EXPECT_EQ(tree(s.dir / "converted").count("SMALL.pbm"), 1u);
#ifndef TESSLY_SANITIZED // the sanitizers' own memory dwarfs the figure
    // The plane claimed is 4096 x 32767 bytes, close to 128 MiB. A peak under 64 MiB shows that it
    // was refused before memory for it was taken.
    EXPECT_LT(r.peak_kib, 64 * 1024);
#endif
}

// The disc writer's modes: -n makes a new image, -w puts files on a disc,
// -r removes them. Every refusal leaves the image as it was and no file
// beside it. run_in runs `command` in the scratch folder, the program as
// "$0", with the arguments after it.
process_result run_in(const scratch& s, const std::string& command, const std::vector<std::string>& args,
                      const process_options& opt = {}) {
    // After -c and the script, the shell takes DISK_BIN as "$0" and the folder as "$1"; shift then
    // drops the folder, so "$@" is just `args`. Working in the folder lets tests use short names
    // and expect messages such as "DISC.DSK: ..." without a path. DISK_BIN has to be an absolute
    // path, as a relative one would be looked up after the cd.
    std::vector<std::string> all = {"-c", "cd \"$1\" && shift && " + command + " \"$@\"", DISK_BIN, s.dir.string()};
    all.insert(all.end(), args.begin(), args.end());
    return run_program("/bin/sh", all, opt);
}

// The same bytes as file_text, in the type the image builders use, so that images before and after
// a run can be compared.
bytes image_bytes(const fs::path& p) {
    const std::string t = file_text(p);
    return bytes(t.begin(), t.end());
}

// Names in this folder only, links and dot files included, so a temporary file left behind shows
// up. They are sorted because directory_iterator promises no order; names that begin with a dot
// come first.
std::vector<std::string> folder(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(DiskProcess, NewBlankDiscs) {
    scratch s;
    // With no --format the disc is a 180K one. Of its 175 blocks of 1K, the 64 directory entries
    // of 32 bytes take 2K, which leaves the 173K reported.
    process_result r = run_in(s, "exec \"$0\"", {"-n", "DISC.DSK"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "DISC.DSK: a new 180K disc; 173K and 64 directory entries free\n");
    EXPECT_EQ(r.err, "");
    r = run_in(s, "exec \"$0\"", {"--format=pcw720", "-n", "--", "BIG.DSK"});
    EXPECT_EQ(r.out, "BIG.DSK: a new 720K disc; 706K and 256 directory entries free\n");
    for (const char* name : {"DISC.DSK", "BIG.DSK"}) {
        // Reads each new image back through the listing: the program must accept what it made and
        // find no files on it.
        const process_result listing = run_disk({(s.dir / name).string()});
        EXPECT_EQ(listing.status, 0);
        EXPECT_EQ(listing.out, "");
    }
    // 40 tracks of 256 + 9 x 512 = 4864 bytes and a 256-byte header make 194816. The 720K disc has
    // 160 such tracks, 80 on each of two sides: 160 x 4864 + 256 = 778496.
    EXPECT_EQ(image_bytes(s.dir / "DISC.DSK").size(), 194816u);
    EXPECT_EQ(image_bytes(s.dir / "BIG.DSK").size(), 778496u);
    // A file of the name is never replaced, nor a link followed.
    write_file((s.dir / "notes.txt").string(), bytes(5, 'x'));
    // The link leads to a name that does not exist. A check that follows links would find nothing
    // there, and creating the image through the link would make "nowhere", so the name itself has
    // to be refused.
    fs::create_symlink("nowhere", s.dir / "link.dsk");
    for (const char* name : {"notes.txt", "DISC.DSK", "link.dsk"}) {
        r = run_in(s, "exec \"$0\"", {"-n", name});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, std::string("tessly-disk: ") + name +
                             ": a file of that name is there already; -n makes a new image and replaces none\n");
    }
    EXPECT_EQ(file_text(s.dir / "notes.txt"), "xxxxx");
    EXPECT_FALSE(fs::exists(s.dir / "nowhere"));
    r = run_in(s, "exec \"$0\"", {"-n", "none/D.DSK"});
    EXPECT_EQ(r.err, "tessly-disk: none/D.DSK: No such file or directory\n");
    // link.dsk is still listed although it leads nowhere, and no temporary file remains from the
    // runs that failed.
    EXPECT_EQ(folder(s.dir), (std::vector<std::string>{"BIG.DSK", "DISC.DSK", "link.dsk", "notes.txt"}));
}

// A disc with files on it already: 16K and 17K, three directory entries.
bytes disc_with_two_files() {
    // 16384 bytes fill one directory entry exactly and 17K needs two. That leaves 173 - 33 = 140K
    // and 64 - 3 = 61 entries free, the figures from which the totals in the tests below follow.
    test_disc disc = pcw180_disc();
    add_file(&disc, 0, "A", "", random_bytes(16384, 1));
    add_file(&disc, 4, "B", "TXT", random_bytes(17 * 1024, 2));
    return extended_image(disc);
}

TEST(DiskProcess, PutsFilesOnADisc) {
    scratch s;
    s.write("DISC.DSK", disc_with_two_files());
    // 18427 bytes take 18 blocks and two directory entries, 700 bytes one block and one entry.
    // From 140K and 61 entries that leaves 121K and 58. Five bytes short of 18K, the photo also
    // shows that its exact length is recorded.
    const bytes photo = random_bytes(18 * 1024 - 5, 3), notes = random_bytes(700, 4);
    s.write("photo.mda", photo);
    fs::create_directories(s.dir / "text");
    s.write("text/notes", notes);
    // The two forms of a file argument: a plain path, stored in area 0 under its own name in
    // capitals, and AREA:NAME=PATH, which chooses both the area and the name.
    process_result r = run_in(s, "exec \"$0\"", {"-w", "DISC.DSK", "photo.mda", "3:Notes.Txt=text/notes"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "DISC.DSK: 2 files written; 121K and 58 directory entries free\n");
    EXPECT_EQ(r.err, "");
    const std::string image = (s.dir / "DISC.DSK").string();
    EXPECT_EQ(run_disk({image}).out, "0:A               16384\n"
                                     "0:PHOTO.MDA       18427\n"
                                     "3:NOTES.TXT         700\n"
                                     "4:B.TXT           17408\n");
    EXPECT_TRUE(run_disk({image, "photo.mda"}).out == as_string(photo));
    EXPECT_TRUE(run_disk({image, "3:notes.txt"}).out == as_string(notes));

    // -u chooses the area; -f replaces; standard input by a name.
    process_options input;
    input.input = "from standard input";
    // "-fu4" is -f and -u 4 run together. text/notes becomes 4:NOTES, without its folder, and
    // takes 1K and one entry. B.TXT shrinks from 17K and two entries to 1K and one. So the room
    // goes from 121K to 121 - 1 + 16 = 136K, and the entries stay at 58.
    r = run_in(s, "exec \"$0\"", {"-w", "-fu4", "DISC.DSK", "text/notes", "b.txt=-"}, input);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "DISC.DSK: 2 files written; 136K and 58 directory entries free\n");
    EXPECT_EQ(run_disk({image, "4:B.TXT"}).out, "from standard input");
    EXPECT_TRUE(run_disk({image, "4:NOTES"}).out == as_string(notes));

    // -r, in any case; the room comes back.
    r = run_in(s, "exec \"$0\"", {"-r", "DISC.DSK", "4:notes", "PHOTO.mda", "photo.MDA"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "DISC.DSK: 2 files removed; 155K and 61 directory entries free\n");
    EXPECT_EQ(run_disk({image}).out, "0:A               16384\n"
                                     "3:NOTES.TXT         700\n"
                                     "4:B.TXT              19\n");
    // photo.mda here is the file on the host, which removing its namesake from the disc leaves
    // alone.
    EXPECT_EQ(folder(s.dir), (std::vector<std::string>{"DISC.DSK", "photo.mda", "text"}));
}

TEST(DiskProcess, RefusalsLeaveTheImageAsItWas) {
    scratch s;
    test_disc disc = pcw180_disc();
    add_file(&disc, 0, "PHOTO", "MDA", random_bytes(100, 1));
    const int read_only = add_file(&disc, 0, "KEEP", "TXT", random_bytes(100, 2));
    // CP/M keeps a file's attributes in the top bits of its name's characters. The one on the
    // first letter of the type, byte 9 of the entry, marks the file as read-only.
    directory_entry(&disc, read_only)[9] |= 0x80;
    // Sized to leave little room: of 173K, this file takes 160K and PHOTO.MDA, KEEP.TXT and 3:BIG
    // 1K each, which leaves the 10K free that the messages below quote. The empty lower.txt takes
    // a directory entry and no block.
    add_file(&disc, 0, "BIG", "", random_bytes(160 * 1024, 3));
    add_file(&disc, 3, "BIG", "", random_bytes(100, 4));
    add_file(&disc, 0, "lower", "txt", {}); // made by another tool
    s.write("DISC.DSK", extended_image(disc));
    test_disc damaged = pcw180_disc();
    add_file(&damaged, 0, "A", "", random_bytes(100, 5));
    // The file's 100 bytes need just the first block number; this sets the last one in the entry
    // to 200, past the end of the disc. Reading A would not need that block, but writing or
    // removing anything is refused while the directory is wrong.
    directory_entry(&damaged, 0)[31] = 200;
    s.write("DAMAGED.DSK", extended_image(damaged));
    s.write("photo.mda", random_bytes(12 * 1024, 6));
    s.write("huge.bin", bytes(5 << 20, 0));
    s.write("notes.txt", bytes(10, 'n'));
    // Taken after the last file is made, as each case below is compared with it.
    const std::vector<std::string> before = folder(s.dir);
    const bytes image = image_bytes(s.dir / "DISC.DSK");
    // The cases share one image, which must stay the same for all of them. Where several files are
    // named, one that cannot be done stops the whole run: PHOTO.MDA could be removed, but not
    // together with NONE. Two files that would each need room are also added up: 1K for ten bytes
    // and 12K make the 13K of the message.
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"-w", "DISC.DSK", "photo.mda"}, "DISC.DSK: PHOTO.MDA is on the disc already; -f replaces it"},
        {{"-w", "DISC.DSK", "KEEP.TXT=notes.txt", "-f"}, "DISC.DSK: KEEP.TXT is read-only on the disc; it is not replaced"},
        {{"-w", "DISC.DSK", "P.MDA=photo.mda"}, "DISC.DSK: P.MDA needs 12K, 10K free"},
        {{"-w", "-u2", "DISC.DSK", "huge.bin"}, "DISC.DSK: 2:HUGE.BIN needs 5120K, 10K free"},
        {{"-w", "DISC.DSK", "notes.txt", "1:x=photo.mda"}, "DISC.DSK: the 2 files need 13K, 10K free"},
        {{"-w", "DISC.DSK", "N=notes.txt", "n=notes.txt"}, "DISC.DSK: N is named twice"},
        {{"-w", "DISC.DSK", "my notes.txt"},
         "my notes.txt: not a name CP/M takes (a space); name it on the disc as NAME.TYP=my notes.txt"},
        {{"-w", "DISC.DSK", "-"}, "-: standard input has no name; name it on the disc as NAME.TYP=-"},
        {{"-w", "DISC.DSK", "A=-", "B=-"}, "B=-: standard input is named twice"},
        {{"-w", "DISC.DSK", "none.mda"}, "none.mda: No such file or directory"},
        {{"-w", "DAMAGED.DSK", "notes.txt"},
         "DAMAGED.DSK: not written: the file system is damaged (0:A: block 200 is past the end of the disc (175 blocks))"},
        {{"-r", "DAMAGED.DSK", "A"},
         "DAMAGED.DSK: not written: the file system is damaged (0:A: block 200 is past the end of the disc (175 blocks))"},
        {{"-r", "DISC.DSK", "PHOTO.MDA", "NONE"}, "DISC.DSK: NONE: no such file on the disc"},
        {{"-r", "DISC.DSK", "big"}, "DISC.DSK: big: in user areas 0 and 3; name one with its area, as in 3:BIG"},
        {{"-r", "DISC.DSK", "PHOTO.MDA", "keep.txt"}, "DISC.DSK: KEEP.TXT is read-only; not removed; -f removes it"},
        {{"-r", "-f", "DISC.DSK", "lower.txt"},
         "DISC.DSK: lower.txt: no such file on the disc (0:lower.txt has lower-case letters in its name: another "
         "file to CP/M, never replaced or removed)"},
        {{"-r", "photo.mda", "A"},
         "photo.mda: not a disk image (neither a CPCEMU nor an Extended image, nor a raw dump of 184320 or 737280 bytes)"},
        {{"-w", "NONE.DSK", "notes.txt"}, "NONE.DSK: No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("arguments:" + shown(c.args));
        const process_result r = run_in(s, "exec \"$0\"", c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "tessly-disk: " + c.err + "\n");
        // Checked after each case, so that a change is reported with the arguments that caused it.
        EXPECT_TRUE(image_bytes(s.dir / "DISC.DSK") == image);
        EXPECT_EQ(folder(s.dir), before);
    }
}

// A host disc that fills while the image is written, or a signal then:
// the old image stays whole.
TEST(DiskProcess, AFullHostDiscLeavesTheImageWhole) {
    scratch s;
    s.write("DISC.DSK", disc_with_two_files());
    s.write("photo.mda", random_bytes(5000, 1));
    const bytes image = image_bytes(s.dir / "DISC.DSK");
    // Files of at most 100 x 512 bytes; SIGXFSZ ignored, a write past that
    // fails as on a full disc.
    process_result r = run_in(s, "ulimit -f 100 && trap '' XFSZ && exec \"$0\"", {"-w", "DISC.DSK", "photo.mda"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "tessly-disk: DISC.DSK: File too large; the image is unchanged\n");
    EXPECT_TRUE(image_bytes(s.dir / "DISC.DSK") == image);
    EXPECT_EQ(folder(s.dir), (std::vector<std::string>{"DISC.DSK", "photo.mda"}));
    // The signal ends the program in the middle of the write, which leaves
    // its temporary file; the next writer, holding the lock, removes it and
    // any other a dead writer left, and nothing else.
    r = run_in(s, "ulimit -f 100 && exec \"$0\"", {"-w", "DISC.DSK", "photo.mda"});
    // A process ended by a signal is expected here as 128 plus the signal's number, the way a
    // shell reports it.
    EXPECT_EQ(r.status, 128 + SIGXFSZ);
    EXPECT_TRUE(image_bytes(s.dir / "DISC.DSK") == image);
    const std::vector<std::string> left = folder(s.dir);
    // The image, the photo and one temporary file, whose leading dot sorts it first. The ASSERT
    // protects left[0] below.
    ASSERT_EQ(left.size(), 3u);
    EXPECT_EQ(left[0].rfind(".DISC.DSK.", 0), 0u) << left[0];
    // Only the first of these has the form of a temporary file for this image: a dot, the image's
    // name, a dot, digits, ".part". The others each miss by one thing: a letter among the digits,
    // no digits, another image's name, no leading dot, or something after ".part". They must
    // outlive the next writer.
    for (const char* name : {".DISC.DSK.99999999.part", ".DISC.DSK.12x.part", ".DISC.DSK..part", ".OTHER.DSK.5.part",
                             "DISC.DSK.5.part", ".DISC.DSK.5.part.old"})
        s.write(name, bytes(3, 'x'));
    r = run_in(s, "exec \"$0\"", {"-w", "DISC.DSK", "photo.mda"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(folder(s.dir), (std::vector<std::string>{".DISC.DSK..part", ".DISC.DSK.12x.part", ".DISC.DSK.5.part.old",
                                                       ".OTHER.DSK.5.part", "DISC.DSK", "DISC.DSK.5.part",
                                                       "photo.mda"}));
}

// A file whose size changes while it is read (here one of the kernel's,
// whose size is a page whatever it holds) is refused, not written cut
// short.
TEST(DiskProcess, AFileThatChangesWhileItIsReadIsRefused) {
    const char* const candidates[] = {"/sys/kernel/mm/transparent_hugepage/enabled", "/sys/kernel/profiling",
                                      "/sys/power/state"};
    std::string changing;
    for (const char* c : candidates) {
        struct stat st;
        // Takes the first candidate that exists here and whose reported size differs from the
        // number of bytes it gives when read. Once one is found, the empty() test passes over the
        // rest.
        if (changing.empty() && stat(c, &st) == 0 && S_ISREG(st.st_mode) &&
            static_cast<std::uintmax_t>(st.st_size) != file_text(c).size())
            changing = c;
    }
    // Which of these files exist depends on the kernel and on the system the tests run in, for
    // example a container, so having none is a skip and not a failure.
    if (changing.empty())
        GTEST_SKIP() << "no file here changes size as it is read";
    scratch s;
    s.write("DISC.DSK", disc_with_two_files());
    const bytes image = image_bytes(s.dir / "DISC.DSK");
    // The name X.TXT is given because a candidate's own name may not suit CP/M: "profiling" has
    // nine letters and a name holds eight. The refusal would then be about the name and not about
    // the change in size.
    const process_result r = run_in(s, "exec \"$0\"", {"-w", "DISC.DSK", "X.TXT=" + changing});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tessly-disk: " + changing + ": changed while it was read\n");
    EXPECT_TRUE(image_bytes(s.dir / "DISC.DSK") == image);
    // The same check guards the image file itself. Without it, the few bytes read would be
    // reported as not being a disk image.
    EXPECT_EQ(run_disk({changing}).err, "tessly-disk: " + changing + ": changed while it was read\n");
}

// The image is replaced by a new file: another name of the old one (a
// hard link) keeps the old image; the owner and group are kept where the
// process may give them (as root).
TEST(DiskProcess, AReplacedImageKeepsItsOwnerAndSplitsAHardLink) {
    scratch s;
    s.write("DISC.DSK", disc_with_two_files());
    s.write("photo.mda", random_bytes(5000, 1));
    const bytes image = image_bytes(s.dir / "DISC.DSK");
    fs::create_hard_link(s.dir / "DISC.DSK", s.dir / "OTHER.DSK");
    // Only root may give a file to another owner, so the owner and group are checked in that case
    // alone; the other checks run for any user.
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown((s.dir / "DISC.DSK").c_str(), 1234, 5678), 0);
    }
    // An unusual mode, with less for the group than for others, which a file made afresh would not
    // get by chance.
    ASSERT_EQ(chmod((s.dir / "DISC.DSK").c_str(), 0604), 0);
    const process_result r = run_in(s, "exec \"$0\"", {"-w", "DISC.DSK", "photo.mda"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(image_bytes(s.dir / "OTHER.DSK") == image);
    EXPECT_EQ(run_disk({(s.dir / "DISC.DSK").string(), "PHOTO.MDA"}).out.size(), 5000u);
    struct stat st;
    ASSERT_EQ(stat((s.dir / "DISC.DSK").c_str(), &st), 0);
    // One link left on DISC.DSK shows that it is a new file, no longer joined to OTHER.DSK, which
    // still holds the old bytes.
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    if (root) {
        EXPECT_EQ(st.st_uid, 1234u);
        EXPECT_EQ(st.st_gid, 5678u);
    }
}

// A writer waits for the one that holds the image's lock, saying so after
// a second, and then works on the image that one left.
TEST(DiskProcess, ASecondWriterWaitsForTheFirst) {
    scratch s;
    s.write("DISC.DSK", disc_with_two_files());
    s.write("photo.mda", random_bytes(5000, 1));
    // Not inherited by tessly-disk, which would then hold the lock itself.
    const int fd = open((s.dir / "DISC.DSK").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    // 1500 ms is longer than the one second after which the waiting program speaks, and far below
    // its limit of 30. Closing the descriptor releases the lock. Nothing between here and join()
    // may leave the test: destroying a thread that has not been joined ends the whole process.
    std::thread holder([fd] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        close(fd);
    });
    const process_result r = run_in(s, "exec \"$0\"", {"-w", "DISC.DSK", "photo.mda"});
    holder.join();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "tessly-disk: DISC.DSK: another program is changing the image; waiting up to 30 seconds\n");
    // From 140K and 61 entries, 5000 bytes take 5K and one entry.
    EXPECT_EQ(r.out, "DISC.DSK: 1 file written; 135K and 60 directory entries free\n");
}

// -q: nothing on standard output, in every mode that writes, and the same
// exit status.
TEST(DiskProcess, QuietWrites) {
    scratch s;
    s.write("photo.mda", area());
    // The order matters, as each run works on the disc the one before it left: -n makes it, -w
    // puts the picture on it, -x and -c read it, and -r removes the picture again.
    const std::vector<std::vector<std::string>> runs = {
        {"-q", "-n", "DISC.DSK"},         {"-wq", "DISC.DSK", "photo.mda"}, {"-x", "out", "-q", "DISC.DSK"},
        {"-c", "pbm", "-q", "DISC.DSK"}, {"-rq", "DISC.DSK", "PHOTO.MDA"}};
    for (const std::vector<std::string>& args : runs) {
        SCOPED_TRACE("arguments:" + shown(args));
        const process_result r = run_in(s, "exec \"$0\"", args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
    }
    EXPECT_TRUE(fs::exists(s.dir / "pbm/PHOTO.pbm"));
    // The picture is already gone, so this run must fail, and its message must appear: -q silences
    // standard output and not the errors.
    const process_result r = run_in(s, "exec \"$0\"", {"-q", "-r", "DISC.DSK", "PHOTO.MDA"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "tessly-disk: DISC.DSK: PHOTO.MDA: no such file on the disc\n");
}

// Files are stamped with the host's local time, where the disc label asks
// for stamps: here a zone 14 hours ahead of UTC.
TEST(DiskProcess, StampsFilesWithTheLocalTime) {
    scratch s;
    test_disc disc = pcw180_disc();
    add_date_stamps(&disc, 0x31);
    s.write("DISC.DSK", extended_image(disc));
    s.write("photo.mda", random_bytes(100, 1));
    // The stamp in CP/M's form of a time, 14 hours ahead of UTC.
    auto stamp = [](std::time_t t) {
        t += 14 * 3600;
        const std::tm* u = std::gmtime(&t);
        // Two decimal digits, one in each half of the byte: 59 becomes 0x59.
        auto bcd = [](int n) { return static_cast<unsigned char>((n / 10) << 4 | (n % 10)); };
        // std::tm counts years from 1900 and months from 0, hence the two corrections.
        const unsigned day = cpm_day_number(u->tm_year + 1900, u->tm_mon + 1, u->tm_mday);
        return bytes{static_cast<unsigned char>(day & 0xFF), static_cast<unsigned char>(day >> 8), bcd(u->tm_hour),
                     bcd(u->tm_min)};
    };
    const bytes before = stamp(std::time(nullptr));
    // In a TZ value the sign counts hours west of Greenwich, so "AHEAD-14" is 14 hours ahead of
    // UTC. AHEAD is just a name for the zone.
    const process_result r = run_in(s, "TZ=AHEAD-14 exec \"$0\"", {"-w", "DISC.DSK", "photo.mda"});
    // The minute may turn while the program runs, so the stamp may match the time before the run
    // or the time after it.
    const bytes after = stamp(std::time(nullptr));
    ASSERT_EQ(r.status, 0) << r.err;
    // The file's entry is entry 1; its stamps are in entry 3, from byte 11.
    const bytes image = image_bytes(s.dir / "DISC.DSK");
    // The directory starts on track 1. Past that track's 256-byte header come the entries of 32
    // bytes each, so entry 3 begins 96 bytes in. In such an entry the stamps for entry 1 take the
    // bytes from 11: four for the creation and four for the last update.
    const std::size_t stamps = track_info_offset(disc, 1) + 256 + 3 * 32;
    const bytes created(image.begin() + stamps + 11, image.begin() + stamps + 15);
    const bytes updated(image.begin() + stamps + 15, image.begin() + stamps + 19);
    EXPECT_TRUE(created == before || created == after);
    // A file just put on the disc was created and updated at the same moment.
    EXPECT_EQ(updated, created);
}

// The image is written where a link leads, with its permissions kept.
TEST(DiskProcess, AnImageBehindALinkKeepsItsLinkAndMode) {
    scratch s;
    fs::create_directories(s.dir / "discs");
    s.write("discs/REAL.DSK", disc_with_two_files());
    ASSERT_EQ(chmod((s.dir / "discs/REAL.DSK").c_str(), 0640), 0);
    fs::create_symlink("discs/REAL.DSK", s.dir / "LINK.DSK");
    s.write("photo.mda", random_bytes(5000, 1));
    const process_result r = run_in(s, "exec \"$0\"", {"-w", "LINK.DSK", "photo.mda"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Renaming the new image over LINK.DSK itself would have put a plain file in the link's place
    // and left REAL.DSK as it was. This line and the next rule out both.
    EXPECT_TRUE(fs::is_symlink(s.dir / "LINK.DSK"));
    EXPECT_TRUE(run_disk({(s.dir / "discs/REAL.DSK").string(), "PHOTO.MDA"}).out == as_string(random_bytes(5000, 1)));
    struct stat st;
    ASSERT_EQ(stat((s.dir / "discs/REAL.DSK").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // The folder the link leads to must hold no temporary file either.
    EXPECT_EQ(folder(s.dir / "discs"), std::vector<std::string>{"REAL.DSK"});
}

// A file planted at a temporary name, or a link there to a file outside the
// folder, is neither written through nor replaced: that picture fails,
// saying why, and the others are written.
TEST(DiskProcess, NothingPlantedAtATemporaryNameIsWrittenThrough) {
    scratch s;
    test_disc disc = pcw180_disc();
    add_file(&disc, 0, "OTHER", "MDA", area());
    add_file(&disc, 0, "PAGE", "MDP", page());
    add_file(&disc, 0, "SCREEN", "MDA", area());
    const std::string image = s.write("d.dsk", raw_image(disc));
    s.write("outside", bytes{'k', 'e', 'e', 'p'});
    fs::create_directories(s.dir / "out");
    // The shell's process number is tessly-disk's: exec keeps it.
    const std::string plant = "ln -s \"$1/outside\" \"$1/out/.SCREEN.pbm.$$.part\" && "
                              "printf planted > \"$1/out/.PAGE.pbm.$$.part\" && exec \"$0\" -c \"$1/out\" \"$2\"";
    const process_result r = run_program("/bin/sh", {"-c", plant, DISK_BIN, s.dir.string(), image});
    EXPECT_EQ(r.status, 1);
    // Two failures, one line each, in the order of the names: PAGE.MDP before SCREEN.MDA. Both are
    // checked at their start and end, since the process number between them is not known here.
    const std::size_t newline = r.err.find('\n');
    ASSERT_NE(newline, std::string::npos) << r.err;
    const std::string first = r.err.substr(0, newline + 1), second = r.err.substr(newline + 1);
    const std::string out = (s.dir / "out").string();
    EXPECT_EQ(first.rfind("tessly-disk: 0:PAGE.MDP: " + out + "/.PAGE.pbm.", 0), 0u) << r.err;
    EXPECT_EQ(second.rfind("tessly-disk: 0:SCREEN.MDA: " + out + "/.SCREEN.pbm.", 0), 0u) << r.err;
    for (const std::string& line : {first, second})
        EXPECT_EQ(line.substr(line.size() - std::strlen(".part: File exists\n")), ".part: File exists\n") << r.err;
    // The link's target keeps its four bytes, so nothing was written through the link.
    EXPECT_EQ(file_text(s.dir / "outside"), "keep");
    EXPECT_TRUE(fs::exists(s.dir / "out/OTHER.pbm"));
    EXPECT_FALSE(fs::exists(s.dir / "out/PAGE.pbm"));
    EXPECT_FALSE(fs::exists(s.dir / "out/SCREEN.pbm"));
}

// The output limit counts every byte written: pictures that fill it exactly
// are written, and one byte less leaves the last of them out.
TEST(DiskProcess, TheOutputLimitCountsEveryByte) {
    scratch s;
    test_disc disc = pcw180_disc();
    add_file(&disc, 0, "A", "MDA", area());
    add_file(&disc, 0, "B", "MDP", page());
    add_file(&disc, 3, "C", "MDA", area());
    const std::string image = s.write("d.dsk", raw_image(disc));
    const std::size_t a = run_tessly({s.write("a.mda", area())}).out.size();
    const std::size_t b = run_tessly({s.write("b.mdp", page())}).out.size();
    const std::string limit = std::to_string(a + b);
    process_result r = run_disk({"-c", (s.dir / "exact").string(), "--max-output=" + std::to_string(a + b + a), image});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(tree(s.dir / "exact").size(), 3u);
    // The first two pictures use up the limit exactly. That is still allowed, so it is the third,
    // with 0 bytes left, that is refused.
    r = run_disk({"-c", (s.dir / "two").string(), "--max-output=" + limit, image});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tessly-disk: 3:C.MDA: not written: its " + std::to_string(a) +
                         " bytes would pass the output limit of " + limit + " bytes (0 left; --max-output sets the "
                         "limit)\n");
    EXPECT_EQ(tree(s.dir / "two").size(), 2u);
    EXPECT_FALSE(fs::exists(s.dir / "two/3")); // no folder for an area left out
    const std::string short_limit = std::to_string(a + b - 1);
    // One byte less, and B needs 279 with 278 left. After the first picture that does not fit, the
    // later ones are not even converted, which is why C has a different message from B.
    r = run_disk({"-c", (s.dir / "one").string(), "--max-output=" + short_limit, image});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tessly-disk: 0:B.MDP: not written: its " + std::to_string(b) +
                         " bytes would pass the output limit of " + short_limit + " bytes (" + std::to_string(b - 1) +
                         " left; --max-output sets the limit)\n"
                         "tessly-disk: 3:C.MDA: not converted: the output limit of " + short_limit +
                         " bytes was reached\n");
    EXPECT_EQ(tree(s.dir / "one"), (std::map<std::string, std::string>{{"A.pbm", run_tessly({s.write("a.mda", area())}).out}}));
}

// The picture a hostile disc repeats: 1,157 bytes whose header claims 1024
// rows of 32767 bytes, one fill record, then 1023 records that repeat the
// row before: 268,427,264 pixels, 33.5 MB as PBM.
bytes hostile_picture() {
    // One two-byte fill record and 1023 one-byte repeats give 1024 rows in 1025 bytes; the
    // remaining 132 of the 1157 bytes are what mda_file puts around them.
    bytes body = {0x00, 0xFF};
    body.resize(2 + 1023, 0x03);
    return mda_file(1024, 32767, '1', body);
}

// Two digits with a leading zero, so that the order of names is the order of numbers: 7 gives P07.
// Good for 0 to 99.
std::string hostile_name(int n) {
    return std::string("P") + static_cast<char>('0' + n / 10) + static_cast<char>('0' + n % 10);
}

// A 180K disc of 60 such pictures: the batch is bounded by its pixel limit
// (every picture refused at once), or with that lifted by its output limit
// (what fits is written, and each picture left is named); exit 1 either
// way. TESSLY_MAX_PIXELS sets the pixel limit unless --max-pixels does.
TEST(DiskProcess, AHostileDiscStaysWithinTheBatchLimits) {
    scratch s;
    const bytes picture = hostile_picture();
    ASSERT_EQ(picture.size(), 1157u);
    test_disc disc = pcw180_disc();
    // Each picture takes two 1K blocks and one directory entry, so 60 of them use 120K of 173K and
    // 60 of the 64 entries.
    for (int n = 0; n < 60; ++n)
        add_file(&disc, 0, hostile_name(n), "MDA", picture);
    const std::string image = s.write("hostile.dsk", cpcemu_image(disc));
    // The header line pair is 15 bytes and the rows 1024 x 32767 = 33553408, together 33553423.
    const std::string pbm_size = "33553423"; // "P4\n262136 1024\n" and 1024 rows of 32767 bytes

    // The defaults: each picture refused by its pixels, nothing written.
    const std::string refusal = "Picture too large: 262136 x 1024 pixels, more than the limit of ";
    std::string every_refusal, listing;
    for (int n = 0; n < 60; ++n) {
        every_refusal += "tessly-disk: 0:" + hostile_name(n) + ".MDA: " + refusal + "67108864 pixels\n";
        listing += "0:" + hostile_name(n) +
                   ".MDA          1157  picture 262136 x 1024 pixels, row packets; past the pixel limit (67108864)\n";
    }
    process_result r = run_disk({"-c", (s.dir / "defaults").string(), image});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, every_refusal);
    // The output folder is made even though no picture ends up in it.
    EXPECT_TRUE(fs::is_empty(s.dir / "defaults"));
#ifndef TESSLY_SANITIZED // the sanitizers' own memory dwarfs the figure
    // One plane of these pictures is about 32 MiB, so a peak below 16 MiB shows that none was ever
    // made.
    EXPECT_LT(r.peak_kib, 16 * 1024);
#endif
    // The listing checks every picture whole with no plane: not damaged.
    r = run_disk({image});
    // Being past the pixel limit is noted in the listing but is not damage, so the status is 0,
    // unlike that of the conversion above.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, listing);
#ifndef TESSLY_SANITIZED
    EXPECT_LT(r.peak_kib, 16 * 1024);
#endif

    // No pixel limit and 40 MiB of output: the first picture is written,
    // the second does not fit, and no other is converted.
    r = run_disk({"-c", (s.dir / "budget").string(), "--max-pixels=0", "--max-output=40M", image});
    EXPECT_EQ(r.status, 1);
    std::string err = "tessly-disk: 0:P01.MDA: not written: its " + pbm_size +
                      " bytes would pass the output limit of 41943040 bytes (8389617 left; --max-output sets the "
                      "limit)\n";
    for (int n = 2; n < 60; ++n)
        err += "tessly-disk: 0:" + hostile_name(n) + ".MDA: not converted: the output limit of 41943040 bytes was "
                                                     "reached\n";
    EXPECT_EQ(r.err, err);
    ASSERT_EQ(tree(s.dir / "budget").size(), 1u);
    EXPECT_EQ(std::to_string(fs::file_size(s.dir / "budget/P00.pbm")), pbm_size);
    // A PBM that cannot fit is refused by the size its header gives,
    // before any of it is made: a few MiB, not the 32 MiB of the picture.
    r = run_disk({"-c", (s.dir / "small").string(), "--max-pixels=0", "--max-output=1M", "-a", image});
    EXPECT_EQ(r.status, 1);
    const std::string plain_size = std::to_string(pbm_bytes(262136, 1024, 1));
    EXPECT_EQ(r.err.rfind("tessly-disk: 0:P00.MDA: not written: its " + plain_size +
                              " bytes would pass the output limit of 1048576 bytes (1048576 left;",
                          0),
              0u)
        << r.err;
#ifndef TESSLY_SANITIZED
    EXPECT_LT(r.peak_kib, 16 * 1024);
#endif
    EXPECT_TRUE(fs::is_empty(s.dir / "small"));

    // TESSLY_MAX_PIXELS sets the pixel limit, and --max-pixels beats it; a
    // picture of exactly the limit is taken.
    process_options env;
    // One less than the picture's 268427264 pixels, so it is refused. The next run sets exactly
    // that number, and the picture gets as far as the output limit, which refuses it instead.
    env.environment = {"TESSLY_MAX_PIXELS=268427263"};
    r = run_program(DISK_BIN, {"-c", (s.dir / "env").string(), "--max-output=1k", image}, env);
    EXPECT_EQ(r.err.rfind("tessly-disk: 0:P00.MDA: " + refusal + "268427263 pixels\n", 0), 0u) << r.err;
    env.environment = {"TESSLY_MAX_PIXELS=268427264"};
    r = run_program(DISK_BIN, {"-c", (s.dir / "env").string(), "--max-output", "1k", image}, env);
    EXPECT_EQ(r.err.rfind("tessly-disk: 0:P00.MDA: not written: its " + pbm_size + " bytes", 0), 0u) << r.err;
    // The environment still allows the picture here, so a refusal at 1000 pixels can only come
    // from the option.
    r = run_program(DISK_BIN, {"-c", (s.dir / "env").string(), "--max-pixels", "1000", image}, env);
    EXPECT_EQ(r.err.rfind("tessly-disk: 0:P00.MDA: " + refusal + "1000 pixels\n", 0), 0u) << r.err;
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(fs::is_empty(s.dir / "env"));
    // A malformed value is refused before the disc is read, but not where
    // no picture is converted or listed.
    env.environment = {"TESSLY_MAX_PIXELS=64M"};
    r = run_program(DISK_BIN, {"-c", (s.dir / "malformed").string(), image}, env);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tessly-disk: TESSLY_MAX_PIXELS must be a whole number of pixels (0 for no limit), not \"64M\"\n");
    EXPECT_FALSE(fs::exists(s.dir / "malformed"));
    r = run_program(DISK_BIN, {image}, env);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // Copying files as they are needs no pixel limit, so the malformed variable is not an error
    // here.
    r = run_program(DISK_BIN, {"-x", (s.dir / "copied").string(), image}, env);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

// The pieces are joined when the code is compiled, so TESSLY_VERSION has to be a string literal.
const std::string banner = "tessly-disk v" TESSLY_VERSION ", Copyright (c) 2026 the tessly authors\n";

TEST(DiskProcess, CommandLine) {
    const std::string usage = std::string(disk_usage_line) + "\n";
    // Each refusal is one message followed by the usage line, and no case needs a disc: d.dsk does
    // not have to exist, since the arguments are judged first. Two of the numbers test overflow of
    // 64 bits: 18446744073709551616 is 2^64 itself, and 17179869184G is 2^34 x 2^30, which is 2^64
    // again. Both are refused as malformed and not wrapped round to 0, which would mean no limit.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{}, 1, "tessly-disk: no disk image named\n" + usage},
        {{"-x"}, 1, "tessly-disk: option -x needs a folder\n" + usage},
        {{"-c", ""}, 1, "tessly-disk: option -c needs a folder\n" + usage},
        {{"-x", "a", "-c", "b", "d.dsk"}, 1, "tessly-disk: -x, -c, -n, -w and -r go alone: -c\n" + usage},
        {{"-w", "d.dsk", "-r", "A"}, 1, "tessly-disk: -x, -c, -n, -w and -r go alone: -r\n" + usage},
        {{"-n"}, 1, "tessly-disk: no disk image named\n" + usage},
        {{"-n", "-"}, 1, "tessly-disk: -n writes the image, which cannot be standard input\n" + usage},
        {{"-w", "--", "-", "a.mda"}, 1, "tessly-disk: -w writes the image, which cannot be standard input\n" + usage},
        {{"-n", "d.dsk", "x"}, 1, "tessly-disk: -n makes one image: x\n" + usage},
        {{"-w", "d.dsk"}, 1, "tessly-disk: -w needs the files to put on the disc, after the image\n" + usage},
        {{"-r", "d.dsk"}, 1, "tessly-disk: -r needs the names of the files to remove, after the image\n" + usage},
        {{"-u", "3", "d.dsk", "A"}, 1, "tessly-disk: option -u goes with -w\n" + usage},
        {{"-x", "out", "-f", "d.dsk"}, 1, "tessly-disk: option -f goes with -w or -r\n" + usage},
        {{"-ru", "3", "d.dsk", "A"}, 1, "tessly-disk: option -u goes with -w\n" + usage},
        {{"-wu16", "d.dsk", "a"}, 1, "tessly-disk: option -u takes a user area, 0 to 15: 16\n" + usage},
        {{"-w", "-u"}, 1, "tessly-disk: option -u needs a user area, 0 to 15\n" + usage},
        {{"-wd", "d.dsk", "a"}, 1, "tessly-disk: option -d goes with -c\n" + usage},
        {{"--format=pcw360", "-n", "d.dsk"}, 1, "tessly-disk: unknown disc format pcw360 (pcw180 or pcw720)\n" + usage},
        {{"--format=pcw720", "d.dsk"}, 1, "tessly-disk: option --format goes with -n\n" + usage},
        {{"-n", "--format", "d.dsk"}, 1,
         "tessly-disk: option --format takes a value: --format=pcw180 or --format=pcw720\n" + usage},
        {{"-d", "d.dsk"}, 1, "tessly-disk: option -d goes with -c\n" + usage},
        {{"-x", "out", "-i", "d.dsk"}, 1, "tessly-disk: option -i goes with -c\n" + usage},
        {{"-c", "out", "-ap", "d.dsk"}, 1, "tessly-disk: -a and -p cannot go together\n" + usage},
        {{"-c", "out", "d.dsk", "X.MDA"}, 1,
         "tessly-disk: -x and -c copy every file; no file is named with them: X.MDA\n" + usage},
        {{"d.dsk", "A", "B"}, 1, "tessly-disk: more than one file named: B\n" + usage},
        {{"-q", "d.dsk"}, 1, "tessly-disk: option -q goes with -x, -c, -n, -w or -r\n" + usage},
        {{"d.dsk", "A", "-q"}, 1, "tessly-disk: option -q goes with -x, -c, -n, -w or -r\n" + usage},
        {{"-k", "d.dsk"}, 1, "tessly-disk: unknown option -k\n" + usage},
        {{"--list"}, 1, "tessly-disk: unknown option --list\n" + usage},
        // -c takes "di" as its folder
        {{"-cdi"}, 1, "tessly-disk: no disk image named (-c takes a folder, then the image: -c DIR di)\n" + usage},
        {{"-c", "disc.dsk"}, 1,
         "tessly-disk: no disk image named (-c takes a folder, then the image: -c DIR disc.dsk)\n" + usage},
        {{"-dic"}, 1, "tessly-disk: option -c needs a folder\n" + usage},
        {{"--max-output=1M", "d.dsk"}, 1, "tessly-disk: option --max-output goes with -c\n" + usage},
        {{"-x", "out", "--max-pixels=5", "d.dsk"}, 1,
         "tessly-disk: option --max-pixels goes with -c or a listing\n" + usage},
        {{"--max-pixels=1", "d.dsk", "X"}, 1, "tessly-disk: option --max-pixels goes with -c or a listing\n" + usage},
        {{"--max-pixels=5x", "d.dsk"}, 1,
         "tessly-disk: --max-pixels takes a whole number of pixels (0 for no limit), not 5x\n" + usage},
        {{"--max-pixels=18446744073709551616", "d.dsk"}, 1,
         "tessly-disk: --max-pixels takes a whole number of pixels (0 for no limit), not 18446744073709551616\n" +
             usage},
        {{"--max-pixels="}, 1, "tessly-disk: --max-pixels takes a whole number of pixels (0 for no limit)\n" + usage},
        {{"-c", "out", "d.dsk", "--max-pixels"}, 1,
         "tessly-disk: --max-pixels takes a whole number of pixels (0 for no limit)\n" + usage},
        {{"-c", "out", "--max-output=2T", "d.dsk"}, 1,
         "tessly-disk: --max-output takes a number of bytes, with K, M or G for KiB, MiB or GiB (0 for no limit), "
         "not 2T\n" + usage},
        {{"-c", "out", "--max-output=17179869184G", "d.dsk"}, 1,
         "tessly-disk: --max-output takes a number of bytes, with K, M or G for KiB, MiB or GiB (0 for no limit), "
         "not 17179869184G\n" + usage},
        {{"-c", "out", "--max-output=K", "d.dsk"}, 1,
         "tessly-disk: --max-output takes a number of bytes, with K, M or G for KiB, MiB or GiB (0 for no limit), "
         "not K\n" + usage},
        {{"--max-pixel=5", "d.dsk"}, 1, "tessly-disk: unknown option --max-pixel=5\n" + usage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("arguments:" + shown(c.args));
        const process_result r = run_disk(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
    // Help wins wherever it stands on the line, also after an image and another mode, and goes to
    // standard output with status 0.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-h"}, {"--help"}, {"d.dsk", "-x", "out", "-h"}}) {
        const process_result r = run_disk(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.rfind(banner, 0), 0u);
        EXPECT_NE(r.out.find(std::string(disk_usage_line) + "\n"), std::string::npos);
        EXPECT_NE(r.out.find("\n-h, --help: "), std::string::npos);
        EXPECT_NE(r.out.find("With -r:\n-f: Remove read-only files too\n"), std::string::npos);
        EXPECT_EQ(r.err, "");
    }
    // The image named after --version is not opened; the banner is all that is printed.
    const process_result v = run_disk({"--version", "d.dsk"});
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out, banner);
}

} // namespace
