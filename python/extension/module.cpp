// tessly._tessly: the extension module that the Python package is built
// on. It turns Python's arguments into bytes, releases the interpreter's
// lock around every entry into the project's code (runs.h, disc.h,
// disc_write.h), which wait for the conversion lock or the disc image's
// and work without it, and raises a refusal as an exception with tessly's
// message: OSError, or ValueError for options that tessly-encode would
// refuse; a disc change's as its refusal says (refuse_change).
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>
#include <optional>

#include "conversion_limits.h"
#include "disc.h"
#include "disc_write.h"
#include "image.h"
#include "mda_format.h"
#include "runs.h"

namespace py = pybind11;

namespace {

// The bytes of a bytes-like object, to be read without the interpreter's
// lock: a bytes object's own, which cannot change; any other (a
// bytearray, a memoryview) copied first, since another thread could change
// it meanwhile.
struct input_bytes {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    std::vector<unsigned char> copy;
};

void take_bytes(const py::object& object, input_bytes* in) {
    PyObject* o = object.ptr();
    if (PyBytes_Check(o)) {
        in->data = reinterpret_cast<const unsigned char*>(PyBytes_AS_STRING(o));
        in->size = static_cast<std::size_t>(PyBytes_GET_SIZE(o));
        return;
    }
    Py_buffer view;
    if (PyObject_GetBuffer(o, &view, PyBUF_SIMPLE) != 0)
        throw py::error_already_set();
    const unsigned char* p = static_cast<const unsigned char*>(view.buf);
    in->copy.assign(p, p + view.len);
    PyBuffer_Release(&view);
    in->data = in->copy.data();
    in->size = in->copy.size();
}

// The message whole, a NUL in a name given included (PyErr_SetString
// would end it there).
[[noreturn]] void refuse(PyObject* type, const std::string& message) {
    PyObject* text = PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace");
    if (text != nullptr) {
        PyErr_SetObject(type, text);
        Py_DECREF(text);
    }
    throw py::error_already_set();
}

py::bytes bytes_from(const std::vector<unsigned char>& v) {
    return py::bytes(reinterpret_cast<const char*>(v.data()), v.size());
}

std::uint64_t pixel_limit() {
    std::uint64_t max_pixels = 0;
    std::string message;
    if (default_max_pixels(&max_pixels, &message) != 0)
        refuse(PyExc_OSError, message);
    return max_pixels;
}

convert_flags flags_of(bool double_height, bool invert) {
    return convert_flags{0, double_height ? 1 : 0, invert ? 1 : 0};
}

// Runs `entry` (an entry of runs.h or disc.h, given the place for its
// message) without the interpreter's lock, and raises its refusal as
// `refusal`.
template <typename Entry>
void run_unlocked(Entry entry, PyObject* refusal = PyExc_OSError) {
    std::string message;
    int status = 0;
    {
        py::gil_scoped_release unlocked;
        status = entry(&message);
    }
    if (status != 0)
        refuse(refusal, message);
}

std::uint64_t limit_or_default(std::optional<std::uint64_t> max_pixels) {
    return max_pixels ? *max_pixels : pixel_limit();
}

py::tuple size_of(const py::object& data, bool double_height, bool invert, std::optional<std::uint64_t> max_pixels) {
    input_bytes in;
    take_bytes(data, &in);
    const std::uint64_t limit = limit_or_default(max_pixels);
    int width = 0, height = 0;
    run_unlocked([&](std::string* m) {
        return mda_size(in.data, in.size, flags_of(double_height, invert), limit, &width, &height, m);
    });
    return py::make_tuple(width, height);
}

py::tuple decode(const py::object& data, bool double_height, bool invert, std::optional<std::uint64_t> max_pixels) {
    input_bytes in;
    take_bytes(data, &in);
    const std::uint64_t limit = limit_or_default(max_pixels);
    decoded_picture picture;
    run_unlocked([&](std::string* m) {
        return mda_decode(in.data, in.size, flags_of(double_height, invert), limit, &picture, m);
    });
    return py::make_tuple(picture.width, picture.height, bytes_from(picture.rows));
}

// A picture's pixels as Pillow holds a "1" image, lent to it through the
// buffer protocol (read only): Pillow maps its image onto them, and they
// are freed when nothing refers to them any more.
struct pillow_pixels {
    picture_pixels pixels;
    pillow_pixels() = default;
    pillow_pixels(const pillow_pixels&) = delete;
    pillow_pixels& operator=(const pillow_pixels&) = delete;
    ~pillow_pixels() { release_pixels(&pixels); }
};

py::tuple pixels(const py::object& data, std::optional<std::uint64_t> max_pixels) {
    input_bytes in;
    take_bytes(data, &in);
    const std::uint64_t limit = limit_or_default(max_pixels);
    auto kept = std::make_unique<pillow_pixels>();
    run_unlocked([&](std::string* m) { return mda_pixels(in.data, in.size, limit, &kept->pixels, m); });
    const int width = kept->pixels.width, height = kept->pixels.height;
    return py::make_tuple(width, height, py::cast(std::move(kept)));
}

py::bytes convert(const py::object& data, bool double_height, bool invert, bool plain,
                  std::optional<std::uint64_t> max_pixels) {
    input_bytes in;
    take_bytes(data, &in);
    const std::uint64_t limit = limit_or_default(max_pixels);
    convert_flags flags = flags_of(double_height, invert);
    flags.ascii_output = plain ? 1 : 0;
    std::vector<unsigned char> pbm;
    run_unlocked([&](std::string* m) { return mda_convert(in.data, in.size, flags, limit, &pbm, m); });
    return bytes_from(pbm);
}

py::bytes encode(const py::object& data, const std::vector<std::string>& options) {
    encode_flags flags;
    run_unlocked([&](std::string* m) { return encode_options(options, &flags, m); }, PyExc_ValueError);
    input_bytes in;
    take_bytes(data, &in);
    // The environment read with the interpreter's lock held, as
    // os.environ changes it under that lock.
    std::uint64_t max_pixels = 0;
    std::string message;
    if (max_pixels_from_environment(&max_pixels, &message) < 0)
        refuse(PyExc_OSError, message);
    std::vector<unsigned char> mda;
    run_unlocked([&](std::string* m) { return mda_encode(in.data, in.size, flags, max_pixels, &mda, m); });
    return bytes_from(mda);
}

py::list disc_files(const py::bytes& image, std::optional<std::uint64_t> max_pixels) {
    input_bytes in;
    take_bytes(image, &in);
    const std::uint64_t limit = limit_or_default(max_pixels);
    std::vector<disc_listed_file> files;
    run_unlocked([&](std::string* m) { return disc_list(in.data, in.size, limit, &files, m); });
    py::list list;
    for (const disc_listed_file& f : files)
        list.append(py::make_tuple(f.user, f.name, f.size, f.read_only != 0, f.system != 0, f.archived != 0,
                                   f.picture != 0, f.description, f.damage));
    return list;
}

py::bytes file_on_disc(const py::bytes& image, const std::string& name) {
    input_bytes in;
    take_bytes(image, &in);
    std::vector<unsigned char> bytes;
    run_unlocked([&](std::string* m) { return disc_read(in.data, in.size, name, &bytes, m); });
    return bytes_from(bytes);
}

// A disc change's refusal, as Python names it: TimeoutError when another
// writer kept the image past the wait; FileExistsError for a name taken
// (replace=True goes past it, nothing for Disc.new); PermissionError for
// a file that CP/M Plus protects (read-only, to be removed: force=True
// goes past it; read-only or with a password, to be replaced); ValueError
// for a name or user area given that CP/M does not take; OSError for
// anything else.
[[noreturn]] void refuse_change(const disc_result& result) {
    PyObject* type = result.refusal == disc_busy         ? PyExc_TimeoutError
                     : result.refusal == disc_name_taken ? PyExc_FileExistsError
                     : result.refusal == disc_read_only  ? PyExc_PermissionError
                     : result.refusal == disc_protected  ? PyExc_PermissionError
                     : result.refusal == disc_bad_name   ? PyExc_ValueError
                                                         : PyExc_OSError;
    refuse(type, result.message);
}

// While a change waits for another writer: whether the user has not
// asked to stop. A signal's Python handler runs here (in the main
// thread), and the exception it raises, KeyboardInterrupt for Ctrl+C, is
// left set for change_unlocked to raise once the change has given up.
int no_signal_raised() {
    py::gil_scoped_acquire held;
    return PyErr_CheckSignals() == 0;
}

// Runs a disc change without the interpreter's lock, the wait for the
// image's lock included; its count, or its refusal raised (or the
// exception of a signal that ended the wait).
template <typename Change>
int change_unlocked(Change change) {
    disc_result result;
    int status = 0;
    {
        py::gil_scoped_release unlocked;
        status = change(&result);
    }
    if (PyErr_Occurred() != nullptr)
        throw py::error_already_set();
    if (status != 0)
        refuse_change(result);
    return result.count;
}

void make_disc(const py::bytes& path, int format) {
    const std::string p = path;
    change_unlocked([&](disc_result* r) { return disc_write_new(p, format, r); });
}

int put_on_disc(const py::bytes& path, const std::vector<std::pair<std::string, py::object>>& files, int user,
                bool replace, const std::vector<int>& now, int wait_ms) {
    const std::string p = path;
    if (now.size() != 5)
        refuse(PyExc_ValueError, "now must be (year, month, day, hour, minute)");
    const cpm_clock clock{now[0], now[1], now[2], now[3], now[4]};
    // The bytes taken while the interpreter's lock is held; the list of
    // files keeps them alive.
    std::vector<input_bytes> contents(files.size());
    std::vector<disc_given_file> given;
    for (std::size_t i = 0; i < files.size(); ++i) {
        take_bytes(files[i].second, &contents[i]);
        given.push_back(disc_given_file{files[i].first, contents[i].data, contents[i].size});
    }
    return change_unlocked(
        [&](disc_result* r) { return disc_write_put(p, given, user, replace ? 1 : 0, clock, wait_ms, no_signal_raised, r); });
}

int remove_from_disc(const py::bytes& path, const std::vector<std::string>& names, bool force, int wait_ms) {
    const std::string p = path;
    return change_unlocked(
        [&](disc_result* r) { return disc_write_remove(p, names, force ? 1 : 0, wait_ms, no_signal_raised, r); });
}

py::object room_on_disc(const py::bytes& image) {
    input_bytes in;
    take_bytes(image, &in);
    disc_room room;
    std::string words;
    int status = 0;
    {
        py::gil_scoped_release unlocked;
        status = disc_room_left(in.data, in.size, &room, &words);
    }
    if (status != 0)
        return py::none();
    return py::make_tuple(room.free_bytes, room.free_entries, room.block_size, words);
}

} // namespace

PYBIND11_MODULE(_tessly, m) {
    m.doc() = "The C++ conversion behind the tessly package; use the package's own functions.";
    m.attr("package_version") = TESSLY_PACKAGE_VERSION;
    m.attr("batch_max_pixels") = batch_max_pixels;
    m.attr("disk_max_image_bytes") = disk_max_image_bytes;
    m.attr("mda_body_offset") = mda_body_offset;
    m.def("pixel_limit", &pixel_limit,
          "TESSLY_MAX_PIXELS when set, else the batch limit; OSError when the variable holds no number.");
    m.def("size", &size_of, py::arg("data"), py::arg("double") = false, py::arg("invert") = false,
          py::arg("max_pixels") = py::none(),
          "The picture's (width, height) from the first bytes of an MDA file, with the conversion's refusals.");
    py::class_<pillow_pixels>(m, "Pixels", py::buffer_protocol(), "A picture's pixels as Pillow holds them.")
        .def_buffer([](pillow_pixels& p) {
            const picture_pixels& px = p.pixels;
            return py::buffer_info(px.rows != 0 ? px.plane[0] : nullptr, 1, py::format_descriptor<unsigned char>::format(),
                                   1, {static_cast<py::ssize_t>(px.width) * static_cast<py::ssize_t>(px.rows)}, {1},
                                   true);
        });
    m.def("pixels", &pixels, py::arg("data"), py::arg("max_pixels") = py::none(),
          "An MDA file converted into (width, height, Pixels): a byte a pixel, 255 white, 0 black.");
    m.def("most_bytes_read", &mda_most_bytes_read, py::arg("rows"), py::arg("bytes_per_row"),
          "The most bytes a conversion reads from a file of that size, its header included.");
    m.def("decode", &decode, py::arg("data"), py::arg("double") = false, py::arg("invert") = false,
          py::arg("max_pixels") = py::none(), "An MDA file converted: (width, height, PBM rows).");
    m.def("convert", &convert, py::arg("data"), py::arg("double") = false, py::arg("invert") = false,
          py::arg("plain") = false, py::arg("max_pixels") = py::none(),
          "An MDA file converted into a PBM image, as tessly writes it (the benchmark's yardstick).");
    m.def("encode", &encode, py::arg("data"), py::arg("options"),
          "A portable map encoded as an MDA file, with tessly-encode's options.");
    m.def("disc_files", &disc_files, py::arg("image"), py::arg("max_pixels") = py::none(),
          "The files of a disc image, as tuples.");
    m.def("disc_read", &file_on_disc, py::arg("image"), py::arg("name"), "One file's bytes from a disc image.");
    m.def("disc_new", &make_disc, py::arg("path"), py::arg("format"),
          "A new, blank disc image (180 or 720) as the file `path` (bytes), which must not exist.");
    m.def("disc_put", &put_on_disc, py::arg("path"), py::arg("files"), py::arg("user"), py::arg("replace"),
          py::arg("now"), py::arg("wait_ms"),
          "Files ((name, bytes) pairs) put on the disc image `path`, waiting up to wait_ms for another writer; the "
          "count.");
    m.def("disc_remove", &remove_from_disc, py::arg("path"), py::arg("names"), py::arg("force"), py::arg("wait_ms"),
          "Files removed from the disc image `path`, waiting up to wait_ms for another writer; the count.");
    m.def("disc_room", &room_on_disc, py::arg("image"),
          "The room on a disc image: (free bytes, free entries, block size, words), or None when it cannot be "
          "written.");
}
