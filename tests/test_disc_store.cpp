// Disc image files changed in-process through disc_store.h, as a host
// other than the program calls it: writers in several threads of one
// process, a wait that runs out, pm_error unwinding a change, and an image
// replaced while a writer waits for it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

#include "cpm.h"
#include "disc_store.h"
#include "dsk_writer.h"
#include "maplib.h"

namespace fs = std::filesystem;

namespace {

// Exercises changes to disc images on real files, each test in a temporary folder of its own that
// folder_for_test creates and removes. A test writes an image, lets threads, a held lock or an
// error interfere with a change, then reads the file back through names_on or file_bytes_of.
// Comparing folder_names with the image's name alone shows that nothing else was left behind.
// Status variables written by threads are read only after the join.
struct folder_for_test {
    fs::path dir;
    folder_for_test() {
        // mkdtemp writes the final name over the Xs, so this must be a writable array and not a
        // pointer to a literal.
        char name[] = "/tmp/tessly-store-test-XXXXXX";
        if (mkdtemp(name) == nullptr)
            std::abort();
        dir = name;
    }
    ~folder_for_test() { fs::remove_all(dir); }
};

bytes file_bytes_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_bytes(const fs::path& p, const bytes& b) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// "U:NAME" of every file on the disc in the image file.
std::vector<std::string> names_on(const fs::path& p) {
    const bytes b = file_bytes_of(p);
    cpm_disk disk;
    std::string why;
    std::vector<std::string> names;
    // The reason takes the place of the names, so a test that compares the list fails with the
    // cause in view.
    if (cpm_open(b.data(), b.size(), &disk, &why) != 0)
        return {"(" + why + ")"};
    for (const cpm_file& f : disk.files)
        names.push_back(cpm_shown_name(f));
    return names;
}

std::vector<std::string> folder_names(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted before tests compare them.
    std::sort(names.begin(), names.end());
    return names;
}

const cpm_clock noon = {2026, 12, 16, 12, 0};

// A lock on the image as another writer holds it: its own open file.
int lock_image(const fs::path& p) {
    // flock ties a lock to the open file, not to the process, so this separate open blocks writers
    // even within the test's own process. The caller releases the lock by closing the descriptor.
    const int fd = open(p.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(flock(fd, LOCK_EX), 0);
    return fd;
}

TEST(DiscStore, WritersInThreadsOfOneProcessTakeTurns) {
    folder_for_test t;
    const fs::path image = t.dir / "DISC.DSK";
    write_bytes(image, extended_image(pcw720_disc()));
    const int writers = 8;
    std::vector<bytes> contents;
    for (int i = 0; i < writers; ++i)
        contents.push_back(random_bytes(20000 + 1000 * static_cast<std::size_t>(i), static_cast<unsigned>(i)));
    // -2 is neither of the results the tests expect, 0 or -1, so a call that never stored its
    // status shows. Each thread writes its own element, which needs no lock.
    std::vector<int> status(writers, -2);
    std::vector<std::thread> threads;
    // i is captured by value because the loop goes on changing it while the threads run.
    for (int i = 0; i < writers; ++i)
        threads.emplace_back([&, i] {
            std::string name = "F";
            name += std::to_string(i); // not "F" + ...: a false -Wrestrict in GCC 12
            const std::vector<disc_file> files = {
                disc_file{0, name, contents[static_cast<std::size_t>(i)].data(),
                          contents[static_cast<std::size_t>(i)].size()}};
            disc_result r;
            status[static_cast<std::size_t>(i)] = disc_store_put(image.string(), files, 0, noon, {}, &r);
        });
    for (std::thread& th : threads)
        th.join();
    for (int i = 0; i < writers; ++i)
        EXPECT_EQ(status[static_cast<std::size_t>(i)], 0) << i;
    // If two writers had started from the same image, the later one would have dropped the other's
    // file, so all eight names prove that they took turns.
    EXPECT_EQ(names_on(image),
              (std::vector<std::string>{"0:F0", "0:F1", "0:F2", "0:F3", "0:F4", "0:F5", "0:F6", "0:F7"}));
    EXPECT_EQ(folder_names(t.dir), std::vector<std::string>{"DISC.DSK"});
}

TEST(DiscStore, AWaitThatRunsOutChangesNothing) {
    folder_for_test t;
    const fs::path image = t.dir / "DISC.DSK";
    write_bytes(image, extended_image(pcw180_disc()));
    const bytes before = file_bytes_of(image);
    const int fd = lock_image(image);
    const bytes file(100, 'x');
    std::vector<std::string> said;
    disc_store_options o;
    o.wait_ms = 1200;
    // The callback captures nothing and reaches the list through its context pointer. The list
    // must end with exactly one entry, so a wait is announced once and not at each retry.
    o.waiting = [](const std::string& words, void* context) {
        static_cast<std::vector<std::string>*>(context)->push_back(words);
    };
    o.waiting_context = &said;
    disc_result r;
    EXPECT_EQ(disc_store_put(image.string(), {disc_file{0, "A", file.data(), file.size()}}, 0, noon, o, &r), -1);
    EXPECT_EQ(r.refusal, disc_busy);
    EXPECT_EQ(r.message, "gave up waiting after 1200 ms: another program is changing the image; the image is "
                         "unchanged");
    EXPECT_EQ(said, std::vector<std::string>{"another program is changing the image; waiting up to 1200 ms"});
    // The image holds no file A, yet the refusal is disc_busy: the lock decides before the missing
    // name does.
    EXPECT_EQ(disc_store_remove(image.string(), {"A"}, 0, {200}, &r), -1);
    EXPECT_EQ(r.refusal, disc_busy);
    EXPECT_TRUE(file_bytes_of(image) == before);
    EXPECT_EQ(folder_names(t.dir), std::vector<std::string>{"DISC.DSK"});
    close(fd);
    // The same put now succeeds, so the lock alone caused the refusals.
    EXPECT_EQ(disc_store_put(image.string(), {disc_file{0, "A", file.data(), file.size()}}, 0, noon, {0}, &r), 0)
        << r.message;
}

// A change that pm_error ends, inside pm_run_caught as a host runs it,
// leaves the image as it was, no temporary file, and the lock free.
TEST(DiscStore, AChangeEndedByPmErrorReleasesTheLock) {
    folder_for_test t;
    const fs::path image = t.dir / "DISC.DSK";
    write_bytes(image, extended_image(pcw180_disc()));
    const bytes before = file_bytes_of(image);
    // The function given to pm_run_caught captures nothing, so the path and the result travel
    // through this struct.
    struct call {
        std::string path;
        disc_result result;
    } c{image.string(), {}};
    char message[256] = "";
    const int status = pm_run_caught(
        [](void* context) {
            call* c = static_cast<call*>(context);
            disc_store_change(
                c->path,
                [](unsigned char* data, std::size_t size, void*, disc_result*) -> int {
                    // The data is spoilt before the error, so a change that reached the file would
                    // show in the comparison with the bytes read before. No return follows
                    // pm_error, as it does not come back.
                    std::fill(data, data + size, 0);
                    pm_error("ended in the middle\n");
                },
                nullptr, {}, &c->result);
        },
        &c, message, sizeof message);
    EXPECT_EQ(status, -1);
    EXPECT_STREQ(message, "ended in the middle\n");
    EXPECT_TRUE(file_bytes_of(image) == before);
    EXPECT_EQ(folder_names(t.dir), std::vector<std::string>{"DISC.DSK"});
    disc_result r;
    // An empty file is enough here: the put can succeed only if the abandoned change gave up its
    // lock.
    EXPECT_EQ(disc_store_put(image.string(), {disc_file{0, "A", nullptr, 0}}, 0, noon, {0}, &r), 0) << r.message;
}

// A writer that opened the image and waits for its lock while the holder
// puts a new image in its place locks the new one, and changes that.
TEST(DiscStore, AWriterLocksTheImageThatReplacedTheOneItWaitedFor) {
    folder_for_test t;
    const fs::path image = t.dir / "DISC.DSK";
    write_bytes(image, extended_image(pcw180_disc()));
    const int fd = lock_image(image);
    const bytes file(100, 'x');
    disc_result r;
    int status = -2;
    std::thread writer([&] {
        status = disc_store_put(image.string(), {disc_file{0, "MINE", file.data(), file.size()}}, 0, noon, {}, &r);
    });
    // Gives the writer time to open the old image and block on its lock before the image is
    // replaced.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    test_disc other = pcw180_disc();
    add_file(&other, 0, "THEIRS", "", random_bytes(500, 1));
    write_bytes(t.dir / "new", extended_image(other));
    // The rename puts a different file under the name while fd still holds the lock on the old
    // one. Closing fd first would let the writer change the old image, and the rename would then
    // discard its work.
    fs::rename(t.dir / "new", image);
    close(fd);
    writer.join();
    EXPECT_EQ(status, 0) << r.message;
    // MINE would be missing had the writer changed the old file, and THEIRS had it put the old
    // contents back over the new image.
    EXPECT_EQ(names_on(image), (std::vector<std::string>{"0:MINE", "0:THEIRS"}));
}

TEST(DiscStore, NewDiscsReplaceNothing) {
    folder_for_test t;
    const fs::path image = t.dir / "NEW.DSK";
    disc_result r;
    // The checks below need the image to exist, so a failure here ends the test.
    ASSERT_EQ(disc_store_new(image.string(), disc_pcw720, {}, &r), 0) << r.message;
    EXPECT_EQ(r.room.free_bytes, 706u * 1024u);
    EXPECT_EQ(file_bytes_of(image).size(), 778496u);
    EXPECT_EQ(disc_store_new(image.string(), disc_pcw180, {}, &r), -1);
    EXPECT_EQ(r.refusal, disc_name_taken);
    EXPECT_EQ(r.message, "a file of that name is there already");
    // The second call asked for another format, so the unchanged size shows that the first image
    // stayed in place.
    EXPECT_EQ(file_bytes_of(image).size(), 778496u);
    EXPECT_EQ(folder_names(t.dir), std::vector<std::string>{"NEW.DSK"});
}

} // namespace
