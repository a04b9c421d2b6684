// The disk reader on images the test kit builds in memory: the three
// containers and both PCW formats, sizes, extents and user areas, and every
// kind of damage, which must name what is wrong and leave the other files
// readable.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>

#include "cpm.h"
#include "dsk_writer.h"
#include "listing.h"
#include "host_names.h"
#include "names.h"
#include "tessly.h"

namespace {

// What a disc gives: each file's listed name, and its bytes or its problem.
struct outcome {
    int status = -1;
    std::string message;
    std::map<std::string, bytes> files;
    std::map<std::string, std::string> problems;
    std::vector<std::string> order;
    cpm_geometry geometry;
};

outcome open_image(const bytes& image) {
    outcome o;
    cpm_disk disk;
    o.status = cpm_open(image.data(), image.size(), &disk, &o.message);
    if (o.status != 0)
        return o;
    o.geometry = disk.geometry;
    for (const cpm_file& f : disk.files) {
        const std::string name = cpm_shown_name(f);
        o.order.push_back(name);
        bytes b;
        std::string why;
        if (cpm_read_file(disk, f, f.size, &b, &why) == 0) {
            EXPECT_EQ(f.problem, "") << name;
            o.files[name] = b;
        } else {
            EXPECT_EQ(why, f.problem) << name;
            EXPECT_NE(why, "") << name;
            o.problems[name] = why;
        }
    }
    return o;
}

// A disc holding files of every shape: several extents, odd sizes, empty,
// several user areas, a deleted file, attribute bits, and entries that are
// not files.
struct populated {
    test_disc disc;
    std::map<std::string, bytes> files;
};

populated every_kind_of_file(test_disc disc) {
    populated p{std::move(disc), {}};
    auto put = [&](int user, const char* name, const char* type, std::size_t size, unsigned seed) {
        const bytes b = random_bytes(size, seed);
        add_file(&p.disc, user, name, type, b);
        std::string shown = std::to_string(user) + ":" + name;
        if (*type != '\0')
            shown += std::string(".") + type;
        p.files[shown] = b;
        return b;
    };
    put(0, "ODD", "BIN", 1000, 1);
    put(0, "BIG", "DAT", 40000, 2); // three 16K extents
    put(3, "PAGE", "MDP", 16385, 3);
    put(15, "EMPTY", "", 0, 4);
    put(0, "EXACT", "128", 128, 5);
    // Deleted: its entries are marked unused and it is not listed.
    const int deleted = add_file(&p.disc, 0, "GONE", "TXT", random_bytes(3000, 6));
    for (int e = deleted; e < deleted + 1; ++e)
        *directory_entry(&p.disc, e) = 0xE5;
    // Read-only and system attributes on the type, an attribute on the name.
    const int attributed = add_file(&p.disc, 2, "ATTR", "SYS", random_bytes(300, 7));
    directory_entry(&p.disc, attributed)[9] |= 0x80;
    directory_entry(&p.disc, attributed)[10] |= 0x80;
    directory_entry(&p.disc, attributed)[1] |= 0x80;
    p.files["2:ATTR.SYS"] = random_bytes(300, 7);
    // A disc label, date stamps and a password entry: no files.
    int free_entry = 0;
    for (unsigned char kind : {0x20, 0x21, 0x13}) {
        while (*directory_entry(&p.disc, free_entry) != 0xE5)
            ++free_entry;
        unsigned char* e = directory_entry(&p.disc, free_entry);
        std::memset(e, 0, 32);
        e[0] = kind;
        std::memcpy(e + 1, "LABEL   TXT", 11);
    }
    return p;
}

using maker = bytes (*)(const test_disc&);

bytes cpcemu_plain(const test_disc& d) { return cpcemu_image(d); }
bytes extended_plain(const test_disc& d) { return extended_image(d); }
bytes cpcemu_interleaved(const test_disc& d) { return cpcemu_image(d, {true, {}}); }
bytes extended_interleaved(const test_disc& d) { return extended_image(d, {true, {}}); }

TEST(DiskReader, BothFormatsInEveryContainer) {
    const struct {
        const char* name;
        maker make;
    } containers[] = {{"CPCEMU", cpcemu_plain},
                      {"Extended", extended_plain},
                      {"raw", raw_image},
                      {"CPCEMU, sectors out of order", cpcemu_interleaved},
                      {"Extended, sectors out of order", extended_interleaved}};
    for (int wide = 0; wide < 2; ++wide) {
        const populated p = every_kind_of_file(wide ? pcw720_disc() : pcw180_disc());
        for (const auto& c : containers) {
            SCOPED_TRACE(std::string(wide ? "720K " : "180K ") + c.name);
            const bytes image = c.make(p.disc);
            const outcome o = open_image(image);
            ASSERT_EQ(o.status, 0) << o.message;
            EXPECT_EQ(o.geometry.blocks, wide ? 357u : 175u);
            EXPECT_EQ(o.geometry.directory_entries, wide ? 256u : 64u);
            EXPECT_EQ(o.files, p.files);
            EXPECT_TRUE(o.problems.empty());
            const std::vector<std::string> order = {"0:BIG.DAT", "0:EXACT.128", "0:ODD.BIN",
                                                    "2:ATTR.SYS", "3:PAGE.MDP", "15:EMPTY"};
            EXPECT_EQ(o.order, order);
        }
    }
}

TEST(DiskReader, ExactSizesFromTheLastRecordByteCount) {
    for (bool exact : {true, false}) {
        test_disc disc = pcw720_disc();
        std::map<std::string, bytes> expected;
        int n = 0;
        for (std::size_t size : {0, 1, 127, 128, 129, 1000, 16383, 16384, 16385, 32768, 40001}) {
            const std::string name = std::string(1, static_cast<char>('A' + n++));
            const bytes b = random_bytes(size, static_cast<unsigned>(size));
            add_file(&disc, 0, name, "", b, exact);
            bytes want = b;
            // Without a byte count, whole records: the last padded as written.
            while (!exact && want.size() % 128 != 0)
                want.push_back(0x1A);
            expected["0:" + name] = want;
        }
        const outcome o = open_image(extended_image(disc));
        ASSERT_EQ(o.status, 0) << o.message;
        EXPECT_EQ(o.files, expected) << (exact ? "exact" : "whole records");
    }
}

TEST(DiskReader, ExtentsInAnyOrderInTheDirectory) {
    test_disc disc = pcw180_disc();
    const bytes big = random_bytes(40000, 9);
    const int first = add_file(&disc, 0, "BIG", "DAT", big); // extents 0, 1, 2
    unsigned char e0[32], e2[32];
    std::memcpy(e0, directory_entry(&disc, first), 32);
    std::memcpy(e2, directory_entry(&disc, first + 2), 32);
    std::memcpy(directory_entry(&disc, first), e2, 32);
    std::memcpy(directory_entry(&disc, first + 2), e0, 32);
    const outcome o = open_image(cpcemu_image(disc));
    ASSERT_EQ(o.status, 0) << o.message;
    EXPECT_EQ(o.files.at("0:BIG.DAT"), big);
}

// The tiny disc cut after every byte: the image fails as a whole only while
// the disc information, the disc specification or the directory is cut;
// after that every file is listed, those whose sectors are all there
// intact, the others with the reason.
TEST(DiskReader, TruncatedAtEveryByte) {
    test_disc disc = tiny_disc();
    std::map<std::string, bytes> files;
    const char* names[] = {"A", "B", "C"};
    const std::size_t sizes[] = {1500, 3000, 100};
    for (int i = 0; i < 3; ++i) {
        files[std::string("0:") + names[i]] = random_bytes(sizes[i], static_cast<unsigned>(i));
        add_file(&disc, 0, names[i], "", files[std::string("0:") + names[i]]);
    }
    // Blocks are whole tracks here: block b is logical track 1 + b, its
    // sectors of 256 bytes stored in order after the track's information
    // block. A file needs its last block up to its last byte's sector.
    std::map<std::string, std::size_t> needed;
    int block = 1;
    for (int i = 0; i < 3; ++i) {
        const std::size_t blocks = (sizes[i] + 1023) / 1024;
        const int last = block + static_cast<int>(blocks) - 1;
        const std::size_t in_last = sizes[i] - (blocks - 1) * 1024;
        needed[std::string("0:") + names[i]] =
            track_info_offset(disc, 1 + last) + 256 + (in_last + 255) / 256 * 256;
        block += static_cast<int>(blocks);
    }
    const std::size_t directory_end = track_info_offset(disc, 2);
    for (maker make : {cpcemu_plain, extended_plain}) {
        const bytes whole = make(disc);
        for (std::size_t cut = 0; cut < whole.size(); ++cut) {
            SCOPED_TRACE("cut at " + std::to_string(cut));
            const bytes image(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
            const outcome o = open_image(image);
            if (cut < directory_end) {
                ASSERT_NE(o.status, 0);
                EXPECT_NE(o.message, "");
                continue;
            }
            ASSERT_EQ(o.status, 0) << o.message;
            for (const auto& [name, content] : files) {
                if (cut >= needed[name]) {
                    ASSERT_EQ(o.files.count(name), 1u) << name << ": " << o.problems.count(name);
                    EXPECT_EQ(o.files.at(name), content) << name;
                } else {
                    ASSERT_EQ(o.problems.count(name), 1u) << name;
                    EXPECT_TRUE(o.problems.at(name).find("the image ends") != std::string::npos ||
                                o.problems.at(name).find("holds") != std::string::npos)
                        << o.problems.at(name);
                }
            }
        }
    }
}

// A disc with three files, each damaged in turn in its directory entries:
// only the damaged one fails, saying why.
TEST(DiskReader, DamagedDirectoryEntries) {
    const struct {
        const char* what;
        void (*damage)(test_disc* d, int entry); // entry: the big file's first
        const char* problem;
    } cases[] = {
        {"block past the end", [](test_disc* d, int e) { directory_entry(d, e)[20] = 200; },
         "block 200 is past the end of the disc (175 blocks)"},
        {"the block just past the end", [](test_disc* d, int e) { directory_entry(d, e)[20] = 175; },
         "block 175 is past the end of the disc (175 blocks)"},
        {"block in the directory", [](test_disc* d, int e) { directory_entry(d, e)[17] = 1; },
         "block 1 is in the directory"},
        {"the last block of the disc", [](test_disc* d, int e) { directory_entry(d, e)[16] = 174; }, ""},
        {"no block", [](test_disc* d, int e) { directory_entry(d, e)[18] = 0; },
         "its directory entries give no block for its bytes from 2048"},
        {"missing extent", [](test_disc* d, int e) { directory_entry(d, e + 1)[0] = 0xE5; },
         "the directory entry for its extent 1 is missing"},
        {"extent twice", [](test_disc* d, int e) { directory_entry(d, e + 2)[12] = 1; },
         "two directory entries hold its extent 1"},
        {"record count over 128", [](test_disc* d, int e) { directory_entry(d, e + 2)[15] = 0x81; },
         "its last directory entry counts 129 records in an extent of 128"},
        {"block shared with another file",
         [](test_disc* d, int e) { directory_entry(d, e)[16] = directory_entry(d, e - 1)[16]; },
         "block 2 is also in 0:A.TXT"},
        {"block twice in one file", [](test_disc* d, int e) { directory_entry(d, e)[17] = directory_entry(d, e)[16]; },
         "block 3 holds two parts of it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test_disc disc = pcw180_disc();
        const bytes a = random_bytes(700, 1), big = random_bytes(40000, 2), z = random_bytes(5000, 3);
        add_file(&disc, 0, "A", "TXT", a);
        const int entry = add_file(&disc, 0, "BIG", "DAT", big);
        add_file(&disc, 0, "Z", "TXT", z);
        c.damage(&disc, entry);
        const outcome o = open_image(extended_image(disc));
        ASSERT_EQ(o.status, 0) << o.message;
        if (*c.problem == '\0') { // no damage: a block the disc has
            EXPECT_EQ(o.problems.count("0:BIG.DAT"), 0u);
            continue;
        }
        const bool shared = std::strcmp(c.what, "block shared with another file") == 0;
        if (!shared) {
            EXPECT_EQ(o.files.at("0:A.TXT"), a);
        }
        EXPECT_EQ(o.files.at("0:Z.TXT"), z);
        ASSERT_EQ(o.problems.count("0:BIG.DAT"), 1u);
        EXPECT_EQ(o.problems.at("0:BIG.DAT"), c.problem);
        if (shared) {
            EXPECT_EQ(o.problems.at("0:A.TXT"), "block 2 is also in 0:BIG.DAT");
        }
    }
}

TEST(DiskReader, BlockNumbersOf16BitsPastTheEnd) {
    test_disc disc = pcw720_disc();
    const bytes a = random_bytes(5000, 1);
    add_file(&disc, 0, "A", "", a);
    const int e = add_file(&disc, 0, "B", "", random_bytes(5000, 2));
    directory_entry(&disc, e)[18] = 0x34;
    directory_entry(&disc, e)[19] = 0x12;
    const int f = add_file(&disc, 0, "C", "", random_bytes(5000, 3));
    directory_entry(&disc, f)[18] = 357 & 0xFF; // the block count itself
    directory_entry(&disc, f)[19] = 357 >> 8;
    const outcome o = open_image(raw_image(disc));
    ASSERT_EQ(o.status, 0) << o.message;
    EXPECT_EQ(o.files.at("0:A"), a);
    EXPECT_EQ(o.problems.at("0:B"), "block 4660 is past the end of the disc (357 blocks)");
    EXPECT_EQ(o.problems.at("0:C"), "block 357 is past the end of the disc (357 blocks)");
}

// Reading a file never takes a block of the directory or one past the
// disc, whatever its list of blocks says, and says why by itself.
TEST(DiskReader, ReadingNeverTakesTheDirectorysBlocks) {
    test_disc disc = pcw180_disc();
    add_file(&disc, 0, "A", "", random_bytes(100, 1));
    const bytes image = raw_image(disc);
    cpm_disk disk;
    std::string message;
    ASSERT_EQ(cpm_open(image.data(), image.size(), &disk, &message), 0);
    for (const unsigned block : {0u, 1u, 175u}) {
        cpm_file file = disk.files.at(0);
        file.blocks = {block};
        bytes out;
        std::string why;
        EXPECT_EQ(cpm_read_file(disk, file, 4, &out, &why), -1);
        EXPECT_EQ(why, block < 2 ? "block " + std::to_string(block) + " is in the directory"
                                 : "block 175 is past the end of the disc (175 blocks)");
        EXPECT_TRUE(out.empty());
    }
}

// A file past 512K: its extents from 32 on count in S2 (32 extents each).
TEST(DiskReader, AFileOfMoreThan32Extents) {
    test_disc disc = pcw720_disc();
    const bytes big = random_bytes(600000, 6); // extents 0 to 36
    const int first = add_file(&disc, 0, "BIG", "DAT", big);
    // The kit puts the extents in order, one to an entry of eight 2K blocks:
    // the last entry holds extent 36, S2 1 and EX 4.
    ASSERT_EQ(directory_entry(&disc, first + 36)[14], 1);
    ASSERT_EQ(directory_entry(&disc, first + 36)[12], 4);
    const outcome o = open_image(extended_image(disc));
    ASSERT_EQ(o.status, 0) << o.message;
    EXPECT_EQ(o.files.at("0:BIG.DAT"), big);
}

// The directory code takes a geometry it is given as it is: one whose
// entries map less than an extent (16-bit block numbers and 1K blocks,
// which the geometry refuses) makes each file's problem, not a fault.
TEST(DiskReader, DirectoryEntriesThatMapLessThanAnExtent) {
    cpm_geometry g = cpm_default_geometry();
    g.wide_block_numbers = 1;
    g.block_size = 1024;
    g.blocks = 715;
    unsigned char directory[64 * 32];
    std::memset(directory, 0xE5, sizeof directory);
    std::memset(directory, 0, 32);
    std::memcpy(directory + 1, "PIC     MDA", 11);
    directory[12] = 1;
    directory[15] = 8;
    directory[16] = 10;
    std::vector<cpm_file> files;
    cpm_read_directory(g, directory, 64, &files);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].problem, "a directory entry of this disc maps 8192 bytes, less than an extent of 16384");
}

// Damage to the sectors of the track that holds one file's blocks; the file
// before it, on the track before, stays whole.
TEST(DiskReader, DamagedTracksAndSectors) {
    test_disc disc = pcw180_disc();
    const bytes a = random_bytes(4608 - 2048, 1); // the rest of track 1 after the directory
    add_file(&disc, 0, "A", "", a);
    add_file(&disc, 0, "B", "", random_bytes(4608, 2)); // all of track 2
    const std::size_t t2 = track_info_offset(disc, 2);
    const struct {
        const char* what;
        void (*damage)(bytes* image, std::size_t track);
        const char* problem;
    } cases[] = {
        {"no track information block", [](bytes* i, std::size_t t) { (*i)[t] = 'X'; },
         "track 2 side 0 has no track information block"},
        {"too many sectors", [](bytes* i, std::size_t t) { (*i)[t + 21] = 30; },
         "track 2 side 0 lists 30 sectors, more than its information block holds"},
        {"a sector's ID changed", [](bytes* i, std::size_t t) { (*i)[t + 24 + 8 * 2 + 2] = 0x33; },
         "track 2 side 0 has no sector 3"},
        {"a short sector", [](bytes* i, std::size_t t) { (*i)[t + 24 + 8 * 8 + 6] = 100, (*i)[t + 24 + 8 * 8 + 7] = 0; },
         "track 2 side 0: sector 9 holds 100 bytes of 512"},
        {"unformatted", [](bytes* i, std::size_t) { (*i)[52 + 2] = 0; }, "track 2 side 0 is unformatted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bytes image = extended_image(disc);
        c.damage(&image, t2);
        const outcome o = open_image(image);
        ASSERT_EQ(o.status, 0) << o.message;
        EXPECT_EQ(o.files.at("0:A"), a);
        EXPECT_EQ(o.problems.at("0:B"), c.problem);
    }
    // The same unformatted track, as the Extended writer stores it.
    const outcome o = open_image(extended_image(disc, {false, {2}}));
    EXPECT_EQ(o.files.at("0:A"), a);
    EXPECT_EQ(o.problems.at("0:B"), "track 2 side 0 is unformatted");
}

// CPCEMU stores every sector of a track at the size its code gives,
// 128 << N bytes: up to 8K (code 6); a larger code is no sector size and
// is refused by itself, before any size is worked out from it.
TEST(DiskReader, CpcemuSectorSizeCodes) {
    test_disc disc = pcw180_disc();
    const bytes a = random_bytes(4608 - 2048, 1); // the rest of track 1 after the directory
    const bytes b = random_bytes(4608, 2);        // all of track 2
    add_file(&disc, 0, "A", "", a);
    add_file(&disc, 0, "B", "", b);
    const struct {
        int code;
        const char* problem; // B's, or null when it reads
    } cases[] = {
        {2, nullptr},
        {6, "track 2 side 0: sector 2 holds 0 bytes of 512"}, // 8K sectors: the track holds one
        {7, "track 2 side 0 has sectors of size code 7"},
        {100, "track 2 side 0 has sectors of size code 100"},
        {255, "track 2 side 0 has sectors of size code 255"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("size code " + std::to_string(c.code));
        bytes image = cpcemu_image(disc);
        image[track_info_offset(disc, 2) + 20] = static_cast<unsigned char>(c.code);
        const outcome o = open_image(image);
        ASSERT_EQ(o.status, 0) << o.message;
        EXPECT_EQ(o.files.at("0:A"), a);
        if (c.problem == nullptr)
            EXPECT_EQ(o.files.at("0:B"), b);
        else
            EXPECT_EQ(o.problems.at("0:B"), c.problem);
    }
}

// A disc specification that is none gives the 180K default, which reads
// the PCW's 180K disc all the same.
TEST(DiskReader, InvalidDiscSpecificationsGiveThe180KDefault) {
    // Byte 2 = 80: 355 blocks of 1K, which would need 16-bit numbers.
    const struct {
        int byte, value;
    } cases[] = {{0, 1},   {0, 2},   {0, 0xE5}, {1, 2},   {2, 0},   {3, 0},  {4, 7},
                 {5, 40},  {6, 2},   {6, 8},    {7, 0},   {7, 175}, {7, 65},  {2, 80}, {-1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE("byte " + std::to_string(c.byte) + " = " + std::to_string(c.value));
        populated p = every_kind_of_file(pcw180_disc());
        if (c.byte >= 0)
            p.disc.data[static_cast<std::size_t>(c.byte)] = static_cast<unsigned char>(c.value);
        else
            std::memset(p.disc.data.data(), 0xE5, 512); // never written: the formatter's filler
        const outcome o = open_image(cpcemu_image(p.disc));
        ASSERT_EQ(o.status, 0) << o.message;
        EXPECT_STREQ(o.geometry.source, "no disc specification: the 180K format");
        EXPECT_EQ(o.files, p.files);
    }
    // A 720K disc without its specification is read as the 180K default:
    // its directory is where the 180K one would be, but its blocks are not.
    populated p = every_kind_of_file(pcw720_disc());
    p.disc.data[0] = 0xE5;
    EXPECT_EQ(open_image(extended_image(p.disc)).geometry.blocks, 175u);
    // So is a 720K raw dump whose specification asks for 1K blocks, which
    // its 711 blocks would number in 16 bits.
    populated q = every_kind_of_file(pcw720_disc());
    std::memcpy(q.disc.data.data(), "\x03\x01\x50\x09\x02\x01\x03\x02", 8);
    const bytes raw = raw_image(q.disc);
    ASSERT_EQ(raw.size(), 737280u);
    const outcome o = open_image(raw);
    EXPECT_STREQ(o.geometry.source, "no disc specification: the 180K format");
}

TEST(DiskReader, CpcFormatsByTheirSectorIds) {
    for (const bool system : {false, true}) {
        test_disc disc = system ? cpc_system_disc() : cpc_data_disc();
        const bytes a = random_bytes(20000, 4);
        add_file(&disc, 1, "PIC", "MDA", a);
        const outcome o = open_image(extended_image(disc, {true, {}}));
        ASSERT_EQ(o.status, 0) << o.message;
        EXPECT_STREQ(o.geometry.source, system ? "CPC system format" : "CPC data format");
        EXPECT_EQ(o.files.at("1:PIC.MDA"), a);
    }
}

bytes with(bytes b, std::size_t at, std::initializer_list<unsigned char> values) {
    for (unsigned char v : values)
        b.at(at++) = v;
    return b;
}

// Each refused image with the container its bytes claim to be (0 for a
// file that is no disk image at all): what the page goes by to open a file
// as a disk image, damaged or not.
TEST(DiskReader, ImagesRefusedAsAWhole) {
    const test_disc disc = every_kind_of_file(pcw180_disc()).disc;
    const bytes edsk = extended_image(disc);
    const bytes dsk = cpcemu_image(disc);
    bytes specification_720k = edsk;
    std::memcpy(specification_720k.data() + track_info_offset(disc, 0) + 256, "\x03\x81\x50\x09\x02\x01\x04\x04", 8);
    bytes raw_720k = bytes(disk_raw_180k_bytes, 0xE5);
    std::memcpy(raw_720k.data(), "\x03\x81\x50\x09\x02\x01\x04\x04", 8);
    const struct {
        const char* what;
        bytes image;
        const char* message;
        int kind;
    } cases[] = {
        {"empty", {}, "not a disk image", 0},
        {"text", bytes(300, 'x'), "not a disk image", 0},
        {"a raw dump one byte short", bytes(disk_raw_180k_bytes - 1, 0xE5), "not a disk image", 0},
        {"a raw dump one byte long", bytes(disk_raw_720k_bytes + 1, 0xE5), "not a disk image", 0},
        {"larger than any disk image", bytes(disk_max_image_bytes + 1, 0xE5), "too large for a disk image", 0},
        {"cut in the disk information block", bytes(edsk.begin(), edsk.begin() + 100),
         "the image ends inside its disk information block (100 bytes)", disk_extended},
        {"three sides", with(edsk, 49, {3}), "the image claims 3 sides", disk_extended},
        {"no sides", with(dsk, 49, {0}), "the image claims 0 sides", disk_cpcemu},
        {"no tracks", with(edsk, 48, {0}), "the image holds no tracks", disk_extended},
        {"more tracks than the table", with(edsk, 48, {103, 2}),
         "the image claims 206 tracks, more than its header describes", disk_extended},
        {"tracks smaller than their information block", with(dsk, 50, {0x80, 0x00}),
         "the image's tracks are 128 bytes, too small for a track", disk_cpcemu},
        {"directory track unformatted", extended_image(disc, {false, {1}}),
         "the directory cannot be read: track 1 side 0 is unformatted", disk_extended},
        {"a 720K specification on a one-sided image", specification_720k,
         "the directory cannot be read: track 0 side 1 is not in the image", disk_extended},
        {"a 720K specification on a 180K raw dump", raw_720k,
         "the directory cannot be read: track 0 side 1 is not in the image", disk_raw},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const outcome o = open_image(c.image);
        EXPECT_EQ(o.status, -1);
        EXPECT_EQ(o.message.find(c.message), 0u) << o.message;
        EXPECT_EQ(disk_container_kind(c.image.data(), c.image.size()), c.kind);
    }
}

TEST(DiskNames, FindingFiles) {
    populated p = every_kind_of_file(pcw180_disc());
    add_file(&p.disc, 5, "BIG", "DAT", random_bytes(10, 1));
    add_file(&p.disc, 7, "CASE", "X", random_bytes(10, 1));
    add_file(&p.disc, 7, "case", "x", random_bytes(10, 1));
    add_file(&p.disc, 7, "Case", "X", random_bytes(10, 1));
    const bytes image = raw_image(p.disc);
    cpm_disk disk;
    std::string message;
    ASSERT_EQ(cpm_open(image.data(), image.size(), &disk, &message), 0);
    const struct {
        const char* wanted;
        const char* found;   // null when refused
        const char* message; // when refused
    } cases[] = {
        {"ODD.BIN", "0:ODD.BIN", ""},
        {"odd.bin", "0:ODD.BIN", ""},
        {"0:Odd.Bin", "0:ODD.BIN", ""},
        {"page.mdp", "3:PAGE.MDP", ""},
        {"03:PAGE.MDP", "3:PAGE.MDP", ""},
        {"empty", "15:EMPTY", ""},
        {"2:attr.sys", "2:ATTR.SYS", ""},
        {"BIG.DAT", nullptr, "in user areas 0 and 5; name one with its area, as in 5:BIG.DAT"},
        {"5:big.dat", "5:BIG.DAT", ""},
        {"case.x", "7:case.x", ""},
        {"CASE.X", "7:CASE.X", ""},
        {"CaSe.x", nullptr, "matches 7:CASE.X, 7:Case.X and 7:case.x; give one of these names exactly"},
        {"1:ODD.BIN", nullptr, "no such file on the disc"},
        {"16:ODD.BIN", nullptr, "no such file on the disc"},
        {"GONE.TXT", nullptr, "no such file on the disc"},
        {"ODD", nullptr, "no such file on the disc"},
        {"", nullptr, "no such file on the disc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wanted);
        std::string why;
        const cpm_file* f = cpm_find_file(disk, c.wanted, &why);
        if (c.found != nullptr) {
            ASSERT_NE(f, nullptr) << why;
            EXPECT_EQ(cpm_shown_name(*f), c.found);
        } else {
            EXPECT_EQ(f, nullptr);
            EXPECT_EQ(why, c.message);
        }
    }
}

// Names compare and go on a disc with only the ASCII letters changed:
// the bytes either side of each range of letters, and bytes past ASCII,
// stay as they were.
TEST(DiskNames, CaseChangesOnlyAsciiLetters) {
    const std::string all = std::string("@AZ[`az{\x7f\x80\xc1\xe1\xff") + "Mixed.Typ";
    EXPECT_EQ(cpm_folded(all), std::string("@az[`az{\x7f\x80\xc1\xe1\xff") + "mixed.typ");
    EXPECT_EQ(cpm_upper(all), std::string("@AZ[`AZ{\x7f\x80\xc1\xe1\xff") + "MIXED.TYP");
}

TEST(DiskNames, ControlBytesShowAsQuestionMarks) {
    test_disc disc = pcw180_disc();
    add_file(&disc, 0, std::string("A\x01" "B\x7f", 4), "MDA", random_bytes(10, 1));
    add_file(&disc, 0, std::string("C\x1f D", 4), "\x1f", random_bytes(10, 1));
    const bytes image = raw_image(disc);
    const outcome o = open_image(image);
    EXPECT_EQ(o.order, (std::vector<std::string>{"0:A?B?.MDA", "0:C? D.?"}));
}

TEST(DiskNames, SafeHostNames) {
    const struct {
        const char* cpm;
        const char* host;
    } cases[] = {
        {"SCREEN.MDA", "SCREEN.MDA"}, {"CON.MDA", "CON.MDA"},       {"A/B.C", "A_B.C"},
        {"A\\B:C", "A_B_C"},         {"W*?.\"<>", "W__.___"},     {"|X|", "_X_"},
        {".", "_"},                  {"..", "__"},                 {"...", "_._"},
        {".PROFILE", "_PROFILE"},    {"NAME.", "NAME_"},           {"NAME ", "NAME_"},
        {"A B.C D", "A B.C D"},      {"", "_"},                    {"A\x01\x7f\xff", "A___"},
        {"~$%&!;()", "~$%&!;()"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(host_name(c.cpm), c.host) << c.cpm;
}

TEST(DiskNames, OutputNamesNeverClash) {
    using names = std::vector<std::string>;
    const struct {
        names cpm;
        const char* suffix;
        names out;
    } cases[] = {
        {{"SCREEN.MDA", "PAGE.MDP"}, ".pbm", {"SCREEN.pbm", "PAGE.pbm"}},
        {{"SCREEN.MDA", "SCREEN.MDP", "PAGE.MDP"}, ".pbm", {"SCREEN.MDA.pbm", "SCREEN.MDP.pbm", "PAGE.pbm"}},
        {{"SCREEN.MDA", "screen.mdp"}, ".png", {"SCREEN.MDA.png", "screen.mdp.png"}},
        {{"PIC", "PIC.MDA"}, ".pbm", {"PIC.pbm", "PIC.MDA.pbm"}},
        {{"A?B.MDA", "A*B.MDA"}, ".pbm", {"A_B.MDA.pbm", "A_B.MDA~2.pbm"}},
        {{"A?B.MDA", "A*B.MDA", "A_B.MDA~2"}, ".pbm", {"A_B.MDA.pbm", "A_B.MDA~3.pbm", "A_B.MDA~2.pbm"}},
        {{"X.TXT", "X.BIN"}, "", {"X.TXT", "X.BIN"}},
        {{"A?B.TXT", "A:B.TXT", "A_B.TXT"}, "", {"A_B~2.TXT", "A_B~3.TXT", "A_B.TXT"}},
        {{"A?B.TXT", "A:B.TXT", "A_B~2.TXT"}, "", {"A_B.TXT", "A_B~3.TXT", "A_B~2.TXT"}},
        {{"A?B", "A*B", "A?B~2"}, "", {"A_B", "A_B~3", "A_B~2"}},
        {{"README", "readme"}, "", {"README", "readme~2"}},
        {{"..", "_."}, "", {"__", "__~2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cpm[0] << " " << c.suffix);
        EXPECT_EQ(output_names(c.cpm, c.suffix), c.out);
    }
}

TEST(DiskListing, PicturesAndDamage) {
    const bytes area = mda_file(256, 90, '0', bytes(10, 0xAA));
    const bytes page = mda_file(3, 2, '1', bytes(3, 0x03));
    const struct {
        bytes head;
        const char* says;
    } cases[] = {
        {area, "picture 720 x 256 pixels, byte runs"},
        {page, "picture 16 x 3 pixels, row packets"},
        {mda_header(-1, 2), "picture of invalid dimensions (-1 rows of 2 bytes)"},
        {mda_header(1, 0, '1', ".MDP"), "picture of invalid dimensions (1 rows of 0 bytes)"},
        {bytes(area.begin(), area.begin() + 131), "picture cut short: 131 of its 132 header bytes"},
        {bytes(area.begin(), area.begin() + 4), "picture cut short: 4 of its 132 header bytes"},
        {bytes(area.begin(), area.begin() + 3), ""},
        {mda_header(1, 1, '0', ".mda"), ""},
        {bytes(200, 'x'), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe_picture(c.head.data(), c.head.size()), c.says);

    // A whole screen in fills, then pictures whose data or header is cut
    // short, of no valid size, or past the pixel limit.
    bytes fills;
    for (int y = 0; y < 256; ++y)
        fills.insert(fills.end(), {0x00, static_cast<unsigned char>(y)});
    bytes hostile = {0x00, 0xFF};
    hostile.resize(2 + 1023, 0x03);
    test_disc disc = pcw180_disc();
    add_file(&disc, 0, "SCREEN", "MDA", mda_file(256, 90, '1', fills));
    add_file(&disc, 0, "CUT", "MDA", area);
    add_file(&disc, 0, "SHORT", "MDA", bytes(area.begin(), area.begin() + 100));
    add_file(&disc, 0, "ODD", "MDA", mda_header(-1, 2));
    add_file(&disc, 0, "WIDE", "MDA", mda_file(1024, 32767, '1', hostile));
    bytes wide_cut = mda_file(1024, 32767, '1', hostile);
    wide_cut.pop_back();
    add_file(&disc, 0, "WIDECUT", "MDA", wide_cut);
    const int broken = add_file(&disc, 12, "BROKEN", "MDP", page);
    directory_entry(&disc, broken)[16] = 250;
    const int inside = add_file(&disc, 0, "INSIDE", "MDA", page);
    directory_entry(&disc, inside)[16] = 1; // a block of the directory
    const int half = add_file(&disc, 0, "HALF", "MDA", mda_file(200, 90, '0', random_bytes(3000, 1)));
    directory_entry(&disc, half)[19] = 0; // its bytes from 3072 on have no block
    add_file(&disc, 0, "NOTES", "", random_bytes(5, 1));
    const int lost = add_file(&disc, 0, "LOST", "TXT", random_bytes(5, 2));
    directory_entry(&disc, lost)[16] = 251;
    const bytes image = cpcemu_image(disc);
    cpm_disk disk;
    std::string message;
    ASSERT_EQ(cpm_open(image.data(), image.size(), &disk, &message), 0);
    std::vector<std::string> lines, damage;
    std::vector<std::string> pictures; // what -c takes
    for (const cpm_file& f : disk.files) {
        std::string why;
        // The screen's own pixels are the limit: it is not past it.
        lines.push_back(listing_line(disk, f, 720 * 256, &why));
        damage.push_back(why);
        if (taken_as_picture(disk, f))
            pictures.push_back(cpm_shown_name(f));
    }
    const std::vector<std::string> expected = {
        "0:CUT.MDA           142  picture 720 x 256 pixels, byte runs; damaged: Unexpected end of MDA file",
        "0:HALF.MDA         3132  picture 720 x 200 pixels, byte runs; damaged: its directory entries give no "
        "block for its bytes from 3072",
        "0:INSIDE.MDA        135  damaged: block 1 is in the directory",
        "0:LOST.TXT            5  damaged: block 251 is past the end of the disc (175 blocks)",
        "0:NOTES               5",
        "0:ODD.MDA           132  picture of invalid dimensions (-1 rows of 2 bytes)",
        "0:SCREEN.MDA        644  picture 720 x 256 pixels, row packets",
        "0:SHORT.MDA         100  picture cut short: 100 of its 132 header bytes",
        "0:WIDE.MDA         1157  picture 262136 x 1024 pixels, row packets; past the pixel limit (184320)",
        "0:WIDECUT.MDA      1156  picture 262136 x 1024 pixels, row packets; past the pixel limit (184320); "
        "damaged: Unexpected end of MDA file",
        "12:BROKEN.MDP       135  damaged: block 250 is past the end of the disc (175 blocks)",
    };
    EXPECT_EQ(lines, expected);
    const std::vector<std::string> damaged = {
        "Unexpected end of MDA file",
        "its directory entries give no block for its bytes from 3072",
        "block 1 is in the directory",
        "block 251 is past the end of the disc (175 blocks)",
        "",
        "picture of invalid dimensions (-1 rows of 2 bytes)",
        "",
        "picture cut short: 100 of its 132 header bytes",
        "",
        "Unexpected end of MDA file",
        "block 250 is past the end of the disc (175 blocks)",
    };
    EXPECT_EQ(damage, damaged);
    // A damaged file whose first bytes cannot be read is a picture by its
    // type alone.
    EXPECT_EQ(pictures, (std::vector<std::string>{"0:CUT.MDA", "0:HALF.MDA", "0:INSIDE.MDA", "0:ODD.MDA", "0:SCREEN.MDA",
                                                  "0:SHORT.MDA", "0:WIDE.MDA", "0:WIDECUT.MDA", "12:BROKEN.MDP"}));
}

// The listing checks a picture with the converter's decoders but no plane:
// it finds what a conversion finds, at the same byte, for every cut of
// bodies that take every path through the decoders.
TEST(DiskListing, TheCheckFindsWhatTheConversionFinds) {
    std::mt19937 rng(3);
    const bitmap bm = random_bitmap(rng, 12, 20);
    // Runs of 256 that end a row, cross rows, and reach past the last one.
    const bytes runs = {0xFF, 0x00, 0x00, 0x00, 0x12, 0xFF, 0x00};
    for (const bytes& file : {mda_file(12, 20, '0', encode_byte_runs(bm, &rng)),
                              mda_file(12, 20, '1', encode_row_packets(bm, &rng)), mda_file(2, 256, '0', runs),
                              mda_file(3, 200, '0', runs)}) {
        for (std::size_t cut = mda_body_offset; cut <= file.size(); ++cut) {
            const bytes part(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut));
            pm_bytes_result checked, converted;
            const int check = check_mda_bytes(part.data(), part.size(), &checked);
            const int conversion = convert_mda_bytes(part.data(), part.size(), {}, 0, &converted);
            ASSERT_EQ(check, conversion) << "cut at " << cut;
            EXPECT_EQ(checked.message, converted.message);
            EXPECT_EQ(checked.consumed, converted.consumed) << "cut at " << cut;
        }
    }
}
} // namespace
