// The disc writer over bytes in memory, on discs the test kit builds: every
// kind of disc and write, the directory entries as CP/M Plus makes them,
// date stamps, refusals (which change nothing), damage, and blocks on
// sectors that cannot be read.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "cpm.h"
#include "cpm_write.h"
#include "disc_edit.h"
#include "disc_names.h"
#include "dsk_writer.h"

namespace {

struct new_file {
    int user;
    std::string name;
    bytes data;
};

using contents = std::map<std::string, bytes>; // "U:NAME.TYP" to its bytes

const cpm_clock noon_16_december_2026 = {2026, 12, 16, 12, 34};

disc_result put(const bytes& image, const std::vector<new_file>& files, int replace = 0,
                const cpm_clock& now = noon_16_december_2026) {
    std::vector<disc_file> in;
    for (const new_file& f : files)
        in.push_back(disc_file{f.user, f.name, f.data.data(), f.data.size()});
    disc_result r;
    const int status = disc_put_files(image.data(), image.size(), in, replace, now, &r);
    EXPECT_EQ(status == 0, r.refusal == 0) << r.message;
    return r;
}

disc_result remove(const bytes& image, const std::vector<std::string>& names, int force = 0) {
    disc_result r;
    const int status = disc_remove_files(image.data(), image.size(), names, force, &r);
    EXPECT_EQ(status == 0, r.refusal == 0) << r.message;
    return r;
}

// Every file on the disc, with its bytes; a file with a problem fails the
// test.
contents read_back(const bytes& image) {
    cpm_disk disk;
    std::string why;
    contents files;
    EXPECT_EQ(cpm_open(image.data(), image.size(), &disk, &why), 0) << why;
    for (const cpm_file& f : disk.files) {
        bytes b;
        EXPECT_EQ(cpm_read_file(disk, f, f.size, &b, &why), 0) << cpm_shown_name(f) << ": " << why;
        files[cpm_shown_name(f)] = b;
    }
    return files;
}

// What differs between two sets of files, in a line: the names of those
// that only one holds or whose bytes differ.
std::string differences(const contents& got, const contents& expected) {
    std::string d;
    for (const auto& [name, b] : got)
        if (expected.count(name) == 0)
            d += " extra " + name;
        else if (expected.at(name) != b)
            d += " different " + name + " (" + std::to_string(b.size()) + " bytes, " +
                 std::to_string(expected.at(name).size()) + " expected)";
    for (const auto& [name, b] : expected)
        if (got.count(name) == 0)
            d += " missing " + name;
    return d;
}

// Marks the bytes of the image that hold the disc's data area.
std::vector<char> data_area(const bytes& image) {
    std::vector<char> mask(image.size(), 0);
    cpm_disk disk;
    std::string why;
    if (cpm_open(image.data(), image.size(), &disk, &why) != 0)
        return mask;
    const cpm_geometry& g = disk.geometry;
    for (std::size_t offset = 0; offset < g.blocks * g.block_size; offset += g.sector_size)
        if (const unsigned char* s = cpm_data_sector(disk, offset, &why))
            std::fill_n(mask.begin() + (s - image.data()), g.sector_size, 1);
    return mask;
}

// A change that worked: the model's files read back, the writer finds no
// damage and the room it reported, and no byte outside the data area
// changed.
void expect_written(const bytes& before, const disc_result& r, const contents& model) {
    ASSERT_EQ(r.refusal, 0) << r.message;
    ASSERT_EQ(r.image.size(), before.size());
    EXPECT_EQ(differences(read_back(r.image), model), "");
    disc_room room;
    std::string why;
    ASSERT_EQ(disc_room_of(r.image.data(), r.image.size(), &room, &why), 0) << why;
    EXPECT_EQ(room.free_bytes, r.room.free_bytes);
    EXPECT_EQ(room.free_entries, r.room.free_entries);
    const std::vector<char> mask = data_area(before);
    std::size_t outside = 0;
    for (std::size_t i = 0; i < before.size(); ++i)
        outside += !mask[i] && before[i] != r.image[i];
    EXPECT_EQ(outside, 0u) << "bytes changed outside the data area";
}

disc_room room_of(const bytes& image) {
    disc_room room;
    std::string why;
    EXPECT_EQ(disc_room_of(image.data(), image.size(), &room, &why), 0) << why;
    return room;
}

// The discs of the table, each with files in several user areas.
struct kind_of_disc {
    const char* name;
    test_disc disc;
    bytes (*store)(const test_disc&);
};

bytes extended(const test_disc& d) { return extended_image(d); }
bytes cpcemu(const test_disc& d) { return cpcemu_image(d); }
bytes interleaved(const test_disc& d) { return extended_image(d, {true, {}}); }

std::vector<kind_of_disc> every_kind_of_disc() {
    return {{"180K, CPCEMU", pcw180_disc(), cpcemu},      {"180K, raw", pcw180_disc(), raw_image},
            {"720K, Extended", pcw720_disc(), extended},  {"720K, raw", pcw720_disc(), raw_image},
            {"CPC data", cpc_data_disc(), interleaved},   {"CPC system", cpc_system_disc(), cpcemu},
            {"32K entries", wide_entry_disc(), extended}};
}

contents put_existing(test_disc* d) {
    contents model;
    const std::vector<new_file> existing = {
        {0, "OLD.TXT", random_bytes(3000, 1)},
        {3, "OLD.TXT", random_bytes(200, 2)},
        {15, "PAGE.MDP", random_bytes(5000, 3)}};
    for (const new_file& f : existing) {
        const std::size_t dot = f.name.find('.');
        add_file(d, f.user, f.name.substr(0, dot), f.name.substr(dot + 1), f.data);
        model[std::to_string(f.user) + ":" + f.name] = f.data;
    }
    return model;
}

// Each kind of disc through the writes a user makes: one file, a file of
// exactly one 16K extent and an empty one, a file replaced, a disc filled
// to its last block, a file removed and the freed room written, and a
// directory filled to its last entry.
TEST(DiskWriter, EveryWriteOnEveryKindOfDisc) {
    for (kind_of_disc& k : every_kind_of_disc()) {
        SCOPED_TRACE(k.name);
        contents model = put_existing(&k.disc);
        const bytes start = k.store(k.disc);
        bytes image = start;
        auto step = [&](const disc_result& r) {
            expect_written(image, r, model);
            if (r.refusal == 0)
                image = r.image;
        };

        const bytes one = random_bytes(1000, 10);
        model["0:PHOTO.MDA"] = one;
        step(put(image, {{0, "PHOTO.MDA", one}}));
        const bytes extent = random_bytes(16384, 11);
        model["2:EXTENT"] = extent;
        model["2:EMPTY.TXT"] = {};
        step(put(image, {{2, "EXTENT", extent}, {2, "EMPTY.TXT", {}}}));
        const bytes bigger = random_bytes(2500, 12);
        model["0:PHOTO.MDA"] = bigger;
        step(put(image, {{0, "photo.mda", bigger}}, 1));

        // Full to the last block, then a byte more is refused.
        const disc_room room = room_of(image);
        const bytes fill = random_bytes(room.free_bytes - 77, 13);
        model["0:FILL.DAT"] = fill;
        step(put(image, {{0, "FILL.DAT", fill}}));
        EXPECT_EQ(room_of(image).free_bytes, 0u);
        const disc_result full = put(image, {{0, "MORE", bytes(1, 0)}});
        EXPECT_EQ(full.message, "MORE needs " + std::to_string(room.block_size / 1024) + "K, 0K free");
        EXPECT_TRUE(full.image.empty());

        // A file removed; its room taken again, to the last block.
        model.erase("0:OLD.TXT");
        step(remove(image, {"0:old.txt"}));
        const bytes freed = random_bytes(room_of(image).free_bytes, 14);
        model["3:FREED"] = freed;
        step(put(image, {{3, "FREED", freed}}));
        EXPECT_EQ(room_of(image).free_bytes, 0u);

        // A directory full to its last entry: empty files take no block.
        model.erase("0:FILL.DAT");
        step(remove(image, {"0:FILL.DAT"}));
        std::vector<new_file> empties;
        for (std::size_t i = room_of(image).free_entries; i > 0; --i) {
            std::string name = "E";
            name += std::to_string(i); // not "E" + ...: a false -Wrestrict in GCC 12
            empties.push_back({1, name, {}});
            model["1:" + name] = {};
        }
        step(put(image, empties));
        EXPECT_EQ(room_of(image).free_entries, 0u);
        EXPECT_EQ(put(image, {{0, "ONE", {}}}).message, "ONE needs 1 directory entry, 0 free");
    }
}

// The bytes of directory entry `index` of the disc in the image.
bytes entry(const bytes& image, std::size_t index) {
    cpm_disk disk;
    std::string why;
    if (cpm_open(image.data(), image.size(), &disk, &why) != 0) {
        ADD_FAILURE() << "no disc to read entry " << index << " of: " << why;
        return {};
    }
    const std::size_t sector_size = disk.geometry.sector_size;
    const unsigned char* sector = cpm_data_sector(disk, index * 32 / sector_size * sector_size, &why);
    if (sector == nullptr) {
        ADD_FAILURE() << "entry " << index << ": " << why;
        return {};
    }
    const unsigned char* e = sector + index * 32 % sector_size;
    return bytes(e, e + 32);
}

bytes entry_of(int user, const char* name_and_type, std::initializer_list<int> fields, std::vector<unsigned> blocks,
               bool wide) {
    bytes e(32, 0);
    e[0] = static_cast<unsigned char>(user);
    std::memcpy(e.data() + 1, name_and_type, 11);
    int i = 12;
    for (int v : fields)
        e[static_cast<std::size_t>(i++)] = static_cast<unsigned char>(v);
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        if (wide) {
            e[16 + 2 * k] = static_cast<unsigned char>(blocks[k] & 0xFF);
            e[17 + 2 * k] = static_cast<unsigned char>(blocks[k] >> 8);
        } else {
            e[16 + k] = static_cast<unsigned char>(blocks[k]);
        }
    }
    return e;
}

std::vector<unsigned> run(unsigned from, unsigned count) {
    std::vector<unsigned> r;
    for (unsigned i = 0; i < count; ++i)
        r.push_back(from + i);
    return r;
}

// The entries, field by field: EX, S1 (the bytes of the last record), S2,
// RC and the block numbers, of 8 or 16 bits.
TEST(DiskWriter, EntriesAsCpmPlusMakesThem) {
    const bytes small = extended_image(pcw180_disc());
    disc_result r = put(small, {{0, "A.TXT", random_bytes(1000, 1)}, {4, "EMPTY", {}}, {0, "B", random_bytes(16385, 2)}});
    ASSERT_EQ(r.refusal, 0) << r.message;
    EXPECT_EQ(entry(r.image, 0), entry_of(0, "A       TXT", {0, 104, 0, 8}, {2}, false));
    EXPECT_EQ(entry(r.image, 1), entry_of(4, "EMPTY      ", {0, 0, 0, 0}, {}, false));
    EXPECT_EQ(entry(r.image, 2), entry_of(0, "B          ", {0, 0, 0, 128}, run(3, 16), false));
    EXPECT_EQ(entry(r.image, 3), entry_of(0, "B          ", {1, 1, 0, 1}, {19}, false));

    // Past 512K: extent 32 is EX 0 with S2 1; block numbers of 16 bits.
    r = put(extended_image(pcw720_disc()), {{0, "BIG.DAT", random_bytes(512 * 1024 + 1, 3)}});
    ASSERT_EQ(r.refusal, 0) << r.message;
    EXPECT_EQ(entry(r.image, 0), entry_of(0, "BIG     DAT", {0, 0, 0, 128}, run(4, 8), true));
    EXPECT_EQ(entry(r.image, 31), entry_of(0, "BIG     DAT", {31, 0, 0, 128}, run(4 + 31 * 8, 8), true));
    EXPECT_EQ(entry(r.image, 32), entry_of(0, "BIG     DAT", {0, 1, 1, 1}, {260}, true));
    EXPECT_EQ(read_back(r.image).at("0:BIG.DAT"), random_bytes(512 * 1024 + 1, 3));

    // 2K blocks with 8-bit numbers: an entry holds two 16K extents and is
    // numbered by its last.
    r = put(extended_image(wide_entry_disc()), {{0, "BIG.DAT", random_bytes(50000, 4)}, {0, "C", random_bytes(16384, 5)}});
    ASSERT_EQ(r.refusal, 0) << r.message;
    EXPECT_EQ(entry(r.image, 0), entry_of(0, "BIG     DAT", {1, 0, 0, 128}, run(2, 16), false));
    EXPECT_EQ(entry(r.image, 1), entry_of(0, "BIG     DAT", {3, 80, 0, 7}, run(18, 9), false));
    EXPECT_EQ(entry(r.image, 2), entry_of(0, "C          ", {0, 0, 0, 128}, run(27, 8), false));
    EXPECT_EQ(read_back(r.image).at("0:BIG.DAT"), random_bytes(50000, 4));
}

// The last block after a file's bytes holds CP/M's end-of-file mark.
TEST(DiskWriter, LastBlockFilledWithTheEndOfFileMark) {
    const disc_result r = put(raw_image(pcw180_disc()), {{0, "A", bytes(1000, 'a')}});
    ASSERT_EQ(r.refusal, 0);
    const std::size_t block = 4608 + 2 * 1024; // block 2, after the reserved track
    bytes expected(1024, 0x1A);
    std::fill_n(expected.begin(), 1000, 'a');
    EXPECT_EQ(bytes(r.image.begin() + block, r.image.begin() + block + 1024), expected);
}

// The stamps entry of a disc whose label asks for stamps: the file's first
// entry's stamps follow the label, the day counted from 1 January 1978;
// removed and replaced files' stamps are cleared; no file takes a stamps
// entry's place.
TEST(DiskWriter, DateStampsAsTheLabelAsks) {
    EXPECT_EQ(cpm_day_number(1978, 1, 1), 1u);
    EXPECT_EQ(cpm_day_number(1978, 12, 31), 365u);
    EXPECT_EQ(cpm_day_number(1980, 3, 1), 2 * 365u + 31 + 29 + 1);
    EXPECT_EQ(cpm_day_number(2026, 12, 16), 17882u);
    EXPECT_EQ(cpm_day_number(2000, 2, 29), 8095u);
    EXPECT_EQ(cpm_day_number(1977, 12, 31), 0u);
    EXPECT_EQ(cpm_day_number(2001, 2, 29), 0u);
    // 16 December 2026, 12:34: day 17882 (0x45DA), BCD 12 and 34.
    const bytes at = {0xDA, 0x45, 0x12, 0x34};
    const bytes none = {0, 0, 0, 0};
    const struct {
        unsigned char flags;
        bytes first, update;
    } cases[] = {{0x11, at, none}, {0x41, at, none}, {0x51, at, none},
                 {0x31, at, at},   {0x21, none, at}, {0x01, none, none}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.flags));
        test_disc disc = pcw180_disc();
        add_date_stamps(&disc, c.flags);
        add_file(&disc, 0, "OLD", "", random_bytes(100, 1)); // entry 1
        const bytes image = extended_image(disc);
        EXPECT_EQ(room_of(image).free_entries, 64u - 16 - 2);
        disc_result r = put(image, {{0, "NEW", random_bytes(17000, 2)}}); // entries 2 and 4
        ASSERT_EQ(r.refusal, 0) << r.message;
        bytes stamps = entry(r.image, 3);
        bytes expected(32, 0);
        expected[0] = 0x21;
        std::copy(c.first.begin(), c.first.end(), expected.begin() + 21);
        std::copy(c.update.begin(), c.update.end(), expected.begin() + 25);
        EXPECT_EQ(stamps, expected);
        EXPECT_EQ(entry(r.image, 4)[0], 0);
        EXPECT_EQ(entry(r.image, 4)[12], 1);
        EXPECT_EQ(entry(r.image, 7), entry(image, 7)); // entry 4's stamps: none
        // Removed: its stamps cleared. Replaced: the new one stamped where
        // its first entry now is.
        r = remove(r.image, {"new"});
        ASSERT_EQ(r.refusal, 0);
        EXPECT_EQ(entry(r.image, 3), entry(image, 3));
        r = put(r.image, {{0, "OLD", random_bytes(10, 3)}}, 1);
        ASSERT_EQ(r.refusal, 0);
        expected = entry(image, 3);
        std::copy(c.first.begin(), c.first.end(), expected.begin() + 11);
        std::copy(c.update.begin(), c.update.end(), expected.begin() + 15);
        EXPECT_EQ(entry(r.image, 3), expected);
    }
    // A directory full to its last entry keeps every stamps entry.
    test_disc disc = pcw180_disc();
    add_date_stamps(&disc, 0x31);
    std::vector<new_file> files;
    for (int i = 0; i < 47; ++i)
        files.push_back({0, std::string("F") + std::to_string(i), bytes(10, 1)});
    const disc_result r = put(extended_image(disc), files);
    ASSERT_EQ(r.refusal, 0) << r.message;
    for (std::size_t i = 3; i < 64; i += 4)
        EXPECT_EQ(entry(r.image, i)[0], 0x21) << i;
    EXPECT_EQ(r.room.free_entries, 0u);
}

// A group of four whose stamps entry is unused still keeps its fourth
// entry for stamps: no new entry goes there, and it is not counted free.
TEST(DiskWriter, NewEntriesNeverTakeAStampsPlace) {
    test_disc disc = pcw180_disc();
    add_date_stamps(&disc, 0x31);
    directory_entry(&disc, 7)[0] = 0xE5;
    const bytes image = extended_image(disc);
    EXPECT_EQ(room_of(image).free_entries, 64u - 16 - 1);
    std::vector<new_file> files;
    contents model;
    for (int i = 1; i <= 6; ++i) { // entries 1, 2, 4, 5, 6 and 8
        const std::string name = std::string("F") + std::to_string(i);
        files.push_back({0, name, random_bytes(10, static_cast<unsigned>(i))});
        model["0:" + name] = files.back().data;
    }
    const disc_result r = put(image, files);
    expect_written(image, r, model);
    EXPECT_EQ(entry(r.image, 7), entry(image, 7));
    EXPECT_EQ(entry(r.image, 8), entry_of(0, "F6         ", {0, 10, 0, 1}, {7}, false));
    EXPECT_EQ(r.room.free_entries, 64u - 16 - 1 - 6);
}

// A stamp of a time CP/M cannot hold is none.
TEST(DiskWriter, NoStampForATimeBefore1978) {
    test_disc disc = pcw180_disc();
    add_date_stamps(&disc, 0x31);
    const disc_result r = put(extended_image(disc), {{0, "A", {}}}, 0, cpm_clock{1970, 1, 1, 0, 0});
    ASSERT_EQ(r.refusal, 0);
    EXPECT_EQ(entry(r.image, 3), entry(extended_image(disc), 3));
}

// Refusals: each one says why and gives no image.
TEST(DiskWriter, RefusalsSayWhy) {
    test_disc disc = pcw180_disc();
    add_file(&disc, 0, "TAKEN", "MDA", random_bytes(100, 1));
    const int read_only = add_file(&disc, 0, "RO", "TXT", random_bytes(100, 2));
    directory_entry(&disc, read_only)[9] |= 0x80;
    add_file(&disc, 2, "SECRET", "TXT", random_bytes(100, 3));
    unsigned char* password = directory_entry(&disc, 10);
    std::memcpy(password, directory_entry(&disc, 2), 32);
    password[0] = 16 + 2;
    add_file(&disc, 0, "BIG", "", random_bytes(150 * 1024, 4));
    const bytes image = extended_image(disc);
    const bytes small(100, 1);
    const struct {
        std::vector<new_file> files;
        int replace;
        const char* message;
        int refusal;
    } cases[] = {
        {{{0, "taken.mda", small}}, 0, "TAKEN.MDA is on the disc already", disc_name_taken},
        {{{0, "RO.TXT", small}}, 1, "RO.TXT is read-only on the disc; it is not replaced", disc_protected},
        {{{2, "SECRET.TXT", small}}, 1, "2:SECRET.TXT is protected by a password; it is not replaced", disc_protected},
        {{{0, "A", small}, {0, "A", small}}, 0, "A is named twice", disc_refused},
        {{{0, "PHOTO.JPEG", small}}, 0, "PHOTO.JPEG: not a name CP/M takes (more than 3 characters after the dot)",
         disc_refused},
        {{{16, "A", small}}, 0, "user area 16; the areas are 0 to 15", disc_refused},
        {{{0, "PHOTO.MDA", random_bytes(20 * 1024 + 1, 5)}}, 0, "PHOTO.MDA needs 21K, 20K free", disc_refused},
        {{{0, "A", bytes(11 * 1024, 0)}, {3, "B", bytes(11 * 1024, 0)}}, 0, "the 2 files need 22K, 20K free",
         disc_refused},
        // Replacing counts the old file's block as free.
        {{{0, "TAKEN.MDA", random_bytes(21 * 1024, 5)}}, 1, "(fits)", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const disc_result r = put(image, c.files, c.replace);
        if (c.refusal == 0) {
            EXPECT_EQ(r.refusal, 0) << r.message;
            continue;
        }
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(r.refusal, c.refusal);
        EXPECT_TRUE(r.image.empty());
    }
}

// CP/M Plus's protections, as its own commands keep them: a read-only
// file (system or not) is neither replaced nor removed, unless a removal
// is forced; a password keeps a file from being replaced, not removed.
TEST(DiskWriter, ReadOnlyAndPasswordProtectedFiles) {
    test_disc disc = pcw180_disc();
    add_file(&disc, 0, "PLAIN", "TXT", random_bytes(100, 1));     // entry 0
    add_file(&disc, 0, "RO", "TXT", random_bytes(100, 2));        // entry 1
    directory_entry(&disc, 1)[9] |= 0x80;
    add_file(&disc, 0, "SYSRO", "TXT", random_bytes(100, 3));     // entry 2
    directory_entry(&disc, 2)[9] |= 0x80;
    directory_entry(&disc, 2)[10] |= 0x80;
    add_file(&disc, 0, "SECRET", "TXT", random_bytes(100, 4));    // entry 3
    std::memcpy(directory_entry(&disc, 10), directory_entry(&disc, 3), 32);
    directory_entry(&disc, 10)[0] = 16;
    add_file(&disc, 0, "SYSTEM", "TXT", random_bytes(100, 5));    // entry 4, system alone
    directory_entry(&disc, 4)[10] |= 0x80;
    const bytes image = extended_image(disc);
    const bytes small(10, 'x');
    const char* const done = "";
    const struct {
        const char* name;
        const char* put;           // without replace
        const char* replace;       // with replace
        const char* remove;        // without force
        const char* forced_remove; // with force
    } cases[] = {
        {"PLAIN.TXT", "PLAIN.TXT is on the disc already", done, done, done},
        {"RO.TXT", "RO.TXT is read-only on the disc; it is not replaced",
         "RO.TXT is read-only on the disc; it is not replaced", "RO.TXT is read-only; not removed", done},
        {"SYSRO.TXT", "SYSRO.TXT is read-only on the disc; it is not replaced",
         "SYSRO.TXT is read-only on the disc; it is not replaced", "SYSRO.TXT is read-only; not removed", done},
        {"SECRET.TXT", "SECRET.TXT is protected by a password; it is not replaced",
         "SECRET.TXT is protected by a password; it is not replaced", done, done},
        {"SYSTEM.TXT", "SYSTEM.TXT is on the disc already", done, done, done},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const disc_result outcomes[] = {put(image, {{0, c.name, small}}, 0), put(image, {{0, c.name, small}}, 1),
                                        remove(image, {c.name}, 0), remove(image, {c.name}, 1)};
        const char* const expected[] = {c.put, c.replace, c.remove, c.forced_remove};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(outcomes[i].message, expected[i]) << "outcome " << i;
            EXPECT_EQ(outcomes[i].refusal == 0, *expected[i] == '\0') << "outcome " << i;
        }
        EXPECT_EQ(outcomes[2].refusal == disc_read_only, std::string(c.remove).find("read-only") != std::string::npos);
    }
    // A read-only file anywhere in a removal keeps the others too.
    const disc_result r = remove(image, {"PLAIN.TXT", "RO.TXT"});
    EXPECT_EQ(r.refusal, disc_read_only);
    EXPECT_TRUE(r.image.empty());
    EXPECT_EQ(remove(image, {"PLAIN.TXT", "RO.TXT", "SECRET.TXT"}, 1).count, 3);
}

// Names are matched as CP/M matches them: in upper case, byte for byte,
// the attribute bits aside. An entry whose name has lower-case letters,
// which another tool made, is another file: read as it stands, never
// replaced or removed.
TEST(DiskWriter, NamesAreMatchedAsCpmMatchesThem) {
    test_disc disc = pcw180_disc();
    add_file(&disc, 0, "NOTES", "TXT", random_bytes(100, 1));
    add_file(&disc, 0, "notes", "txt", random_bytes(200, 2));
    add_file(&disc, 0, "low", "txt", random_bytes(300, 3));
    const int system = add_file(&disc, 0, "SYS", "COM", random_bytes(400, 4));
    directory_entry(&disc, system)[10] |= 0x80; // the system attribute, on the type's second letter
    const bytes image = extended_image(disc);
    const contents before = read_back(image);
    ASSERT_EQ(before.size(), 4u);

    EXPECT_EQ(put(image, {{0, "Notes.Txt", {}}}).message, "NOTES.TXT is on the disc already");
    const bytes text = random_bytes(50, 5);
    disc_result r = put(image, {{0, "notes.txt", text}}, 1);
    contents model = before;
    model["0:NOTES.TXT"] = text;
    expect_written(image, r, model);

    r = remove(image, {"notes.txt"});
    model = before;
    model.erase("0:NOTES.TXT");
    expect_written(image, r, model);
    r = remove(image, {"0:sys.com"});
    model = before;
    model.erase("0:SYS.COM");
    expect_written(image, r, model);

    EXPECT_EQ(remove(image, {"low.txt"}).message,
              "low.txt: no such file on the disc (0:low.txt has lower-case letters in its name: another file to "
              "CP/M, never replaced or removed)");
    r = put(image, {{0, "LOW.TXT", text}});
    model = before;
    model["0:LOW.TXT"] = text;
    expect_written(image, r, model);
}

TEST(DiskWriter, RemovesFilesWithTheirPasswordEntries) {
    test_disc disc = pcw720_disc();
    add_file(&disc, 0, "KEEP", "", random_bytes(3000, 1));
    add_file(&disc, 2, "SECRET", "TXT", random_bytes(40000, 2)); // entries 1 to 3
    unsigned char* password = directory_entry(&disc, 4);
    std::memcpy(password, directory_entry(&disc, 1), 32);
    password[0] = 16 + 2;
    password[12] = 0x80;
    add_file(&disc, 0, "SAME", "", random_bytes(10, 3));
    add_file(&disc, 5, "SAME", "", random_bytes(10, 4));
    const bytes image = extended_image(disc);
    const disc_room before = room_of(image);
    disc_result r = remove(image, {"secret.txt", "2:SECRET.TXT"});
    ASSERT_EQ(r.refusal, 0) << r.message;
    EXPECT_EQ(r.count, 1);
    expect_written(image, r,
                   {{"0:KEEP", random_bytes(3000, 1)}, {"0:SAME", random_bytes(10, 3)}, {"5:SAME", random_bytes(10, 4)}});
    EXPECT_EQ(r.room.free_bytes, before.free_bytes + 20 * 2048);
    EXPECT_EQ(r.room.free_entries, before.free_entries + 4);
    for (std::size_t i = 1; i <= 4; ++i)
        EXPECT_EQ(entry(r.image, i)[0], 0xE5);
    EXPECT_EQ(remove(image, {"NONE"}).message, "NONE: no such file on the disc");
    EXPECT_EQ(remove(image, {"KEEP", "same"}).message,
              "same: in user areas 0 and 5; name one with its area, as in 5:SAME");
}

// A password entry belongs to the file of its name and type: another
// file of the same name is replaced and removed without touching it.
TEST(DiskWriter, PasswordEntriesMatchNameAndType) {
    test_disc disc = pcw180_disc();
    add_file(&disc, 0, "A", "DOC", random_bytes(100, 1)); // entry 0
    add_file(&disc, 0, "A", "TXT", random_bytes(200, 2)); // entry 1
    unsigned char* password = directory_entry(&disc, 2);
    std::memcpy(password, directory_entry(&disc, 0), 32);
    password[0] = 16;
    const bytes image = extended_image(disc);
    const bytes doc_password = entry(image, 2);

    const bytes text = random_bytes(300, 3);
    disc_result r = put(image, {{0, "A.TXT", text}}, 1);
    expect_written(image, r, {{"0:A.DOC", random_bytes(100, 1)}, {"0:A.TXT", text}});
    EXPECT_EQ(entry(r.image, 2), doc_password);
    EXPECT_EQ(put(image, {{0, "A.DOC", text}}, 1).message, "A.DOC is protected by a password; it is not replaced");

    r = remove(image, {"A.TXT"});
    expect_written(image, r, {{"0:A.DOC", random_bytes(100, 1)}});
    EXPECT_EQ(entry(r.image, 2), doc_password);
    r = remove(image, {"A.DOC"});
    expect_written(image, r, {{"0:A.TXT", random_bytes(200, 2)}});
    bytes unused = doc_password;
    unused[0] = 0xE5;
    EXPECT_EQ(entry(r.image, 2), unused);
}

// A disc whose directory contradicts itself is refused for any change,
// and says what is wrong.
TEST(DiskWriter, DamagedFileSystemsAreNotWritten) {
    const struct {
        const char* what;
        void (*damage)(test_disc* d);
        const char* message;
    } cases[] = {
        {"an extent twice", [](test_disc* d) { directory_entry(d, 3)[12] = 1; },
         "0:BIG.DAT: two directory entries hold its extent 1"},
        {"a block in two files", [](test_disc* d) { directory_entry(d, 1)[16] = directory_entry(d, 0)[16]; },
         "0:A.TXT: block 2 is also in 0:BIG.DAT"},
        {"a block past the end, after the file's records", [](test_disc* d) { directory_entry(d, 0)[20] = 200; },
         "0:A.TXT: block 200 is past the end of the disc (175 blocks)"},
        {"the block just past the end, after the file's records", [](test_disc* d) { directory_entry(d, 0)[20] = 175; },
         "0:A.TXT: block 175 is past the end of the disc (175 blocks)"},
        {"a block of the directory, after the file's records", [](test_disc* d) { directory_entry(d, 0)[31] = 1; },
         "0:A.TXT: block 1 is in the directory"},
        {"a block named twice, after the file's records", [](test_disc* d) { directory_entry(d, 0)[30] = 5; },
         "0:BIG.DAT: block 5 is also in 0:A.TXT"},
        {"date stamps out of place", [](test_disc* d) { directory_entry(d, 6)[0] = 0x21; },
         "date stamps in directory entry 6, where a file's entry belongs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test_disc disc = pcw180_disc();
        add_file(&disc, 0, "A", "TXT", random_bytes(700, 1));   // entry 0, block 2
        add_file(&disc, 0, "BIG", "DAT", random_bytes(40000, 2)); // entries 1 to 3, blocks 3 to 42
        c.damage(&disc);
        const bytes image = extended_image(disc);
        const std::string expected = std::string("not written: the file system is damaged (") + c.message + ")";
        EXPECT_EQ(put(image, {{0, "NEW", {}}}).message, expected);
        EXPECT_EQ(remove(image, {"A.TXT"}).message, expected);
        disc_room room;
        std::string why;
        EXPECT_EQ(disc_room_of(image.data(), image.size(), &room, &why), -1);
    }
    // A 720K disc without its disc specification reads as a 180K one.
    test_disc disc = pcw720_disc();
    disc.data[0] = 0xE5;
    EXPECT_EQ(put(raw_image(disc), {{0, "NEW", {}}}).message,
              "not written: the disc has two sides and no disc specification, so its format is not known");
    EXPECT_EQ(put(bytes(1000, 'x'), {{0, "NEW", {}}}).message.rfind("not a disk image", 0), 0u);
}

// A file that fills the disc to its last free block, which must leave
// `free_k` K free before: the disc written with it, nothing left free.
disc_result fill_to_the_last_block(const bytes& image, std::size_t free_k, unsigned seed, bytes* fill) {
    const disc_room room = room_of(image);
    EXPECT_EQ(room.free_bytes, free_k * 1024);
    *fill = random_bytes(room.free_bytes, seed);
    const disc_result r = put(image, {{0, "FILL", *fill}});
    EXPECT_EQ(r.refusal, 0) << r.message;
    EXPECT_EQ(r.room.free_bytes, 0u);
    return r;
}

// Blocks on a track the image never formatted are never free; the file on
// it stays as it was, damaged, and the rest of the disc is written.
TEST(DiskWriter, BlocksOnMissingSectorsAreNeverFree) {
    test_disc disc = pcw180_disc();
    disc.next_block = 18; // track 5 holds blocks 18 to 22, in part or whole
    add_file(&disc, 0, "LOST", "", random_bytes(3000, 1));
    const bytes image = extended_image(disc, {false, {5}});
    bytes fill;
    const disc_result r = fill_to_the_last_block(image, 173 - 5, 2, &fill);
    ASSERT_EQ(r.refusal, 0);
    cpm_disk disk;
    std::string why;
    ASSERT_EQ(cpm_open(r.image.data(), r.image.size(), &disk, &why), 0);
    ASSERT_EQ(disk.files.size(), 2u);
    EXPECT_EQ(disk.files[1].problem, "track 5 side 0 is unformatted");
    bytes back;
    EXPECT_EQ(cpm_read_file(disk, disk.files[0], disk.files[0].size, &back, &why), 0) << why;
    EXPECT_EQ(back, fill);
    for (unsigned b : disk.files[0].blocks)
        EXPECT_TRUE(b < 18 || b > 22) << b;

    // The file removed: its blocks are no longer its, but still cannot be
    // written, so the room stays as it was and a write that would need
    // them is refused.
    const disc_result gone = remove(image, {"LOST"});
    ASSERT_EQ(gone.refusal, 0) << gone.message;
    EXPECT_EQ(gone.room.free_bytes, (173u - 5u) * 1024u);
    EXPECT_EQ(gone.room.free_bytes, room_of(gone.image).free_bytes);
    EXPECT_EQ(put(gone.image, {{0, "MORE", random_bytes(168 * 1024 + 1, 3)}}).message, "MORE needs 169K, 168K free");
    const disc_result again = fill_to_the_last_block(gone.image, 173 - 5, 4, &fill);
    ASSERT_EQ(again.refusal, 0);
    ASSERT_EQ(cpm_open(again.image.data(), again.image.size(), &disk, &why), 0);
    ASSERT_EQ(disk.files.size(), 1u);
    for (unsigned b : disk.files[0].blocks)
        EXPECT_TRUE(b < 18 || b > 22) << b;
}

// Sector `id` (from 1) of logical track `track` of a single-sided
// Extended image, as the dump may have found it: unreadable by its status
// bytes, or kept twice (a weak sector: two copies, the image's track
// grown by one sector).
bytes with_flawed_sector(const test_disc& disc, int track, int id, unsigned char st1, unsigned char st2,
                         bool kept_twice) {
    bytes image = extended_image(disc);
    const std::size_t info = track_info_offset(disc, track);
    unsigned char* entry = &image[info + 24 + static_cast<std::size_t>(id - 1) * 8];
    EXPECT_EQ(entry[2], id);
    entry[4] = st1;
    entry[5] = st2;
    if (kept_twice) {
        EXPECT_EQ(id, disc.sectors_per_track); // the last sector, so no other moves
        entry[6] = 0x00;
        entry[7] = 0x04; // 1024 bytes
        image[52 + static_cast<std::size_t>(track)] += 2;
        const std::size_t end = info + 256 + static_cast<std::size_t>(disc.sectors_per_track) * 512;
        image.insert(image.begin() + static_cast<std::ptrdiff_t>(end), 512, 0xE5);
    }
    return image;
}

TEST(DiskWriter, SectorsTheDumpCouldNotReadAreNeverWritten) {
    // On the 180K disc, track 2 holds data bytes 4608 to 9215: sector 1 is
    // in block 4, sector 9 in block 8. A block with such a sector is not
    // free, so a disc filled to the last free block leaves it alone, byte
    // for byte, and the reader still reads every file whole.
    const struct {
        const char* name;
        int id;
        unsigned char st1, st2;
        bool kept_twice;
        unsigned block;
    } cases[] = {
        {"a data error", 1, 0x20, 0x20, false, 4},
        {"no data", 1, 0x04, 0x00, false, 4},
        {"a missing address mark", 9, 0x01, 0x01, false, 8},
        {"deleted data", 9, 0x00, 0x40, false, 8},
        {"kept twice", 9, 0x00, 0x00, true, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bytes image = with_flawed_sector(pcw180_disc(), 2, c.id, c.st1, c.st2, c.kept_twice);
        bytes fill;
        const disc_result r = fill_to_the_last_block(image, 173 - 1, 3, &fill);
        ASSERT_EQ(r.refusal, 0);
        ASSERT_EQ(r.image.size(), image.size());
        const std::size_t sector = track_info_offset(pcw180_disc(), 2) + 256 + static_cast<std::size_t>(c.id - 1) * 512;
        EXPECT_TRUE(std::equal(image.begin() + static_cast<std::ptrdiff_t>(sector),
                               image.begin() + static_cast<std::ptrdiff_t>(sector + 512 * (c.kept_twice ? 2 : 1)),
                               r.image.begin() + static_cast<std::ptrdiff_t>(sector)));
        cpm_disk disk;
        std::string why;
        ASSERT_EQ(cpm_open(r.image.data(), r.image.size(), &disk, &why), 0) << why;
        ASSERT_EQ(disk.files.size(), 1u);
        for (unsigned b : disk.files[0].blocks)
            EXPECT_NE(b, c.block);
        EXPECT_EQ(read_back(r.image), (contents{{"0:FILL", fill}}));
    }
    // A directory on such a sector is not written at all.
    test_disc disc = pcw180_disc();
    add_file(&disc, 0, "OLD", "MDA", random_bytes(2000, 4));
    const bytes image = with_flawed_sector(disc, 1, 2, 0x20, 0x20, false);
    disc_result r = put(image, {{0, "NEW", random_bytes(100, 5)}});
    EXPECT_EQ(r.message, "not written: the directory cannot be written (track 1 side 0: sector 2 is marked "
                         "unreadable in the image)");
    EXPECT_TRUE(r.image.empty());
    r = remove(image, {"OLD.MDA"});
    EXPECT_EQ(r.message.rfind("not written: the directory cannot be written", 0), 0u) << r.message;
}

// Every sector a change writes is checked before any byte of the image
// changes: the directory's sectors when the disc is opened, each free
// block's when the blocks are mapped. The writes after these checks have
// no refusal of their own (a failure there is an internal error), so a
// disc that fails them is refused here, its bytes left as they were, even
// when changed in place.
TEST(DiskWriter, TheChecksBeforeAnyByteIsWritten) {
    test_disc disc = pcw180_disc();
    add_file(&disc, 0, "OLD", "MDA", random_bytes(2000, 1)); // blocks 2 and 3
    // Track 1 is blocks 0 to 4, block 4 in part; every track after it
    // unformatted: blocks 5 on, and block 4 with them, cannot be written.
    container_options o;
    for (int t = 2; t < 40; ++t)
        o.unformatted.push_back(t);
    const bytes image = extended_image(disc, o);
    const auto put_in_place = [&](const bytes& b, const bytes& file, disc_result* r) {
        bytes copy = b;
        const int status =
            disc_put_files_in_place(copy.data(), copy.size(), {disc_file{0, "NEW", file.data(), file.size()}}, 0,
                                    noon_16_december_2026, r);
        EXPECT_EQ(status == 0, copy != b);
        return copy;
    };
    disc_result r;
    put_in_place(image, random_bytes(1, 2), &r);
    EXPECT_EQ(r.message, "NEW needs 1K, 0K free");
    bytes gone = image;
    ASSERT_EQ(disc_remove_files_in_place(gone.data(), gone.size(), {"OLD.MDA"}, 0, &r), 0) << r.message;
    EXPECT_EQ(r.room.free_bytes, 2048u);
    put_in_place(gone, random_bytes(2049, 3), &r);
    EXPECT_EQ(r.message, "NEW needs 3K, 2K free");
    const bytes written = put_in_place(gone, random_bytes(2048, 3), &r);
    EXPECT_EQ(r.refusal, 0) << r.message;
    EXPECT_EQ(read_back(written), (contents{{"0:NEW", random_bytes(2048, 3)}}));

    // The directory on a sector the dump could not read.
    const bytes flawed = with_flawed_sector(disc, 1, 2, 0x20, 0x20, false);
    put_in_place(flawed, random_bytes(100, 4), &r);
    EXPECT_EQ(r.message.rfind("not written: the directory cannot be written", 0), 0u) << r.message;
    bytes kept = flawed;
    EXPECT_EQ(disc_remove_files_in_place(kept.data(), kept.size(), {"OLD.MDA"}, 0, &r), -1);
    EXPECT_TRUE(kept == flawed);
}

TEST(DiskWriter, NewBlankDiscs) {
    for (const int format : {disc_pcw180, disc_pcw720}) {
        bytes image;
        ASSERT_EQ(disc_new_image(format, &image), 0);
        EXPECT_EQ(image.size(), format == disc_pcw180 ? 194816u : 778496u);
        cpm_disk disk;
        std::string why;
        ASSERT_EQ(cpm_open(image.data(), image.size(), &disk, &why), 0) << why;
        EXPECT_STREQ(disk.geometry.source, "disc specification");
        EXPECT_TRUE(disk.files.empty());
        const disc_room room = room_of(image);
        EXPECT_EQ(disc_room_words(room), format == disc_pcw180 ? "173K and 64 directory entries free"
                                                               : "706K and 256 directory entries free");
    }
    bytes image;
    EXPECT_EQ(disc_new_image(360, &image), -1);
}

TEST(DiskWriterNames, WhatAnOperandAsksFor) {
    const struct {
        const char* operand;
        int user;
        const char* name; // null when refused
        const char* path_or_message;
    } cases[] = {
        {"photo.mda", 7, "PHOTO.MDA", "photo.mda"},
        {"pics/Photo.Mda", 7, "PHOTO.MDA", "pics/Photo.Mda"},
        {"C:\\pics\\p1.mda", 7, "P1.MDA", "C:\\pics\\p1.mda"},
        {"README", 7, "README", "README"},
        {"NOTES.", 7, "NOTES", "NOTES."},
        {"A!#$%&'.\"+-", 7, "A!#$%&'.\"+-", "A!#$%&'.\"+-"},
        {"pic.mda=photo 2024.mda", 7, "PIC.MDA", "photo 2024.mda"},
        {"3:pic.mda=a=b", 3, "PIC.MDA", "a=b"},
        {"15:X=x", 15, "X", "x"},
        {"photo.jpeg", 0, nullptr,
         "not a name CP/M takes (more than 3 characters after the dot); name it on the disc as NAME.TYP=photo.jpeg"},
        {"holiday01.mda", 0, nullptr,
         "not a name CP/M takes (more than 8 characters before the dot); name it on the disc as NAME.TYP=holiday01.mda"},
        {"my pic.mda", 0, nullptr, "not a name CP/M takes (a space); name it on the disc as NAME.TYP=my pic.mda"},
        {"a.b.c", 0, nullptr, "not a name CP/M takes (more than one dot); name it on the disc as NAME.TYP=a.b.c"},
        {".profile", 0, nullptr,
         "not a name CP/M takes (no name before the dot); name it on the disc as NAME.TYP=.profile"},
        {"caf\xc3\xa9.mda", 0, nullptr,
         "not a name CP/M takes (a character outside ASCII); name it on the disc as NAME.TYP=caf\xc3\xa9.mda"},
        {"a,b", 0, nullptr, "not a name CP/M takes (the character ,); name it on the disc as NAME.TYP=a,b"},
        {"x:a.mda=a.mda", 0, nullptr, "not a name CP/M takes (the character :); name it on the disc as NAME.TYP=a.mda"},
        {"16:a.mda=a.mda", 0, nullptr, "user area 16; the areas are 0 to 15"},
        {"A\tB", 0, nullptr, "not a name CP/M takes (a control character); name it on the disc as NAME.TYP=A\tB"},
        {"A\x1F.MDA", 0, nullptr,
         "not a name CP/M takes (a control character); name it on the disc as NAME.TYP=A\x1F.MDA"},
        {"pics/", 0, nullptr, "not a name CP/M takes (no name); name it on the disc as NAME.TYP=pics/"},
        {"A.MDA=", 0, nullptr, "no file named after the '='"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operand);
        disc_target t;
        std::string why;
        const int status = disc_target_of(c.operand, 7, &t, &why); // -u 7
        if (c.name == nullptr) {
            EXPECT_EQ(status, -1);
            EXPECT_EQ(why, c.path_or_message);
        } else {
            ASSERT_EQ(status, 0) << why;
            EXPECT_EQ(t.user, c.user);
            EXPECT_EQ(t.name, c.name);
            EXPECT_EQ(t.path, c.path_or_message);
        }
    }
}

} // namespace
