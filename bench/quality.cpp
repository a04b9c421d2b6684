// How well the dithering keeps a picture's light: for pictures the test
// kit draws (ramps, a radial gradient, fine detail) and for photographs
// named on the command line (PGM, PPM or PAM, of any size), each is made
// into an MDA file by the encoder as tessly-encode -s does (a photograph
// first fitted to 720 pixels across with --fit), in each method and light
// model, shown as tessly -d shows it, and compared with the picture in
// light, both blurred as the eye averages them (a Gaussian of 1.2
// pixels). Prints one table row per picture, method and model: the
// blurred PSNR in dB (against white = 1) and the mean-light error, the
// mean light of the result less the picture's (positive: too light).
//   quality [PHOTO.pam ...]
// Measurement only: it computes light with pow, in double.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "encoder.h"
#include "map_writer.h"
#include "maplib.h"
#include "tessly.h"

namespace {

constexpr double sigma = 1.2;
constexpr int screen_width = 720;

double srgb_light(double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

struct picture {
    std::string name;
    bytes file;                // what the encoder reads
    int cols = 0, rows = 0;    // its size
    std::vector<double> light; // the light of every pixel, white 1
};

// The light of a pixel of samples 0 to maxval: Rec. 709 luminance of the
// linear channels, over white by its alpha.
double pixel_light(const int* s, int depth, int maxval) {
    const double m = maxval;
    double y = depth >= 3
                   ? 0.2126 * srgb_light(s[0] / m) + 0.7152 * srgb_light(s[1] / m) + 0.0722 * srgb_light(s[2] / m)
                   : srgb_light(s[0] / m);
    if (depth == 2 || depth == 4) {
        const double a = s[depth - 1] / m;
        y = y * a + (1 - a);
    }
    return y;
}

picture drawn(const std::string& name, int cols, int rows, double (*grey)(double, double, int*)) {
    sample_picture p;
    p.cols = cols;
    p.rows = rows;
    p.depth = 3;
    p.maxval = 65535;
    picture out;
    out.name = name;
    out.cols = cols;
    out.rows = rows;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            int rgb[3];
            grey((x + 0.5) / cols, (y + 0.5) / rows, rgb);
            p.samples.insert(p.samples.end(), rgb, rgb + 3);
            out.light.push_back(pixel_light(rgb, 3, 65535));
        }
    out.file = map_file(p, 6);
    return out;
}

int sample(double v) {
    return static_cast<int>(std::lround((v < 0 ? 0 : v > 1 ? 1 : v) * 65535));
}

void set_grey(int* rgb, double v) {
    rgb[0] = rgb[1] = rgb[2] = sample(v);
}

// Ramps: grey across the top half, then red, green and blue ramps.
double ramps(double x, double y, int* rgb) {
    set_grey(rgb, x);
    if (y >= 0.5) {
        const int band = static_cast<int>((y - 0.5) * 6);
        rgb[0] = band == 0 ? sample(x) : 0;
        rgb[1] = band == 1 ? sample(x) : 0;
        rgb[2] = band == 2 ? sample(x) : 0;
    }
    return 0;
}

// A radial gradient: white in the middle to black at the corners.
double radial(double x, double y, int* rgb) {
    const double dx = (x - 0.5) * 1.4, dy = (y - 0.5);
    set_grey(rgb, 1 - std::sqrt(dx * dx + dy * dy) / std::sqrt(0.7 * 0.7 + 0.25));
    return 0;
}

// Fine detail: a zone plate of rings up to the finest the pixels hold, on
// the left, and on the right thin lines and dots on mid grey.
double detail(double x, double y, int* rgb) {
    if (x < 0.5) {
        const double dx = (x - 0.25) * 720, dy = (y - 0.5) * 512;
        set_grey(rgb, 0.5 + 0.5 * std::cos(3.14159265358979 * (dx * dx + dy * dy) / 720));
    } else {
        const int px = static_cast<int>(x * 720), py = static_cast<int>(y * 512);
        set_grey(rgb, px % 6 == 0 || py % 9 == 0 ? 0.1 : (px + py) % 13 == 0 ? 0.95 : 0.55);
    }
    return 0;
}

// A photograph: its pixels read with maplib, its light fitted as the
// encoder fits it (an area average in light, 720 across, the height in
// proportion); the encoder itself reads the file as it is, with --fit.
picture photograph(const char* path) {
    picture out;
    const char* slash = std::strrchr(path, '/');
    out.name = slash != nullptr ? slash + 1 : path;
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) {
        std::perror(path);
        std::exit(1);
    }
    for (int c; (c = std::getc(f)) != EOF;)
        out.file.push_back(static_cast<unsigned char>(c));
    std::rewind(f);
    pm_map_info info;
    pm_readmapinit(f, &info);
    std::vector<unsigned char> row(pm_map_row_bytes(&info));
    std::vector<double> light;
    for (int y = 0; y < info.rows; ++y) {
        pm_readmaprow(f, &info, row.data());
        for (int x = 0; x < info.cols; ++x) {
            int s[4];
            for (int k = 0; k < info.depth; ++k) {
                const std::size_t i = static_cast<std::size_t>(x) * info.depth + k;
                s[k] = info.maxval > 255 ? row[2 * i] << 8 | row[2 * i + 1] : row[i];
            }
            light.push_back(info.format == pbm_raw_format || info.format == pbm_plain_format
                                ? ((row[x / 8] >> (7 - x % 8)) & 1 ? 0.0 : 1.0)
                                : pixel_light(s, info.depth, info.maxval));
        }
    }
    std::fclose(f);
    // The fitted size, as tessly-encode --fit=720xN works it out.
    std::uint64_t w = 0, h = 0;
    pm_fit_size(static_cast<std::uint64_t>(info.cols), static_cast<std::uint64_t>(info.rows), screen_width, 1u << 20,
                &w, &h);
    if (w != static_cast<std::uint64_t>(info.cols) && w >= 8 && w % 8 != 0) {
        w -= w % 8;
        h = (2 * static_cast<std::uint64_t>(info.rows) * w + static_cast<std::uint64_t>(info.cols)) /
            (2 * static_cast<std::uint64_t>(info.cols));
    }
    out.cols = static_cast<int>(w);
    out.rows = static_cast<int>(h);
    // Area average: source pixel x covers [x w, (x + 1) w) in units where
    // an output pixel is info.cols wide; the same down.
    out.light.assign(w * h, 0);
    const double area = static_cast<double>(info.cols) * info.rows;
    for (int y = 0; y < info.rows; ++y)
        for (int j = static_cast<int>(y * h / info.rows);
             j < static_cast<int>(h) && static_cast<std::uint64_t>(j) * info.rows < (y + 1) * h; ++j) {
            const double down =
                std::fmin((y + 1.0) * h, (j + 1.0) * info.rows) - std::fmax(y * 1.0 * h, j * 1.0 * info.rows);
            for (int x = 0; x < info.cols; ++x) {
                const double v = light[static_cast<std::size_t>(y) * info.cols + x];
                for (int i = static_cast<int>(x * w / info.cols);
                     i < static_cast<int>(w) && static_cast<std::uint64_t>(i) * info.cols < (x + 1) * w; ++i) {
                    const double across =
                        std::fmin((x + 1.0) * w, (i + 1.0) * info.cols) - std::fmax(x * 1.0 * w, i * 1.0 * info.cols);
                    out.light[static_cast<std::size_t>(j) * w + i] += v * across * down / area;
                }
            }
        }
    return out;
}

// A Gaussian blur of sigma pixels, the edges repeated.
std::vector<double> blurred(const std::vector<double>& v, int cols, int rows) {
    const int radius = static_cast<int>(std::ceil(3 * sigma));
    std::vector<double> kernel;
    double total = 0;
    for (int k = -radius; k <= radius; ++k) {
        kernel.push_back(std::exp(-k * k / (2 * sigma * sigma)));
        total += kernel.back();
    }
    for (double& k : kernel)
        k /= total;
    std::vector<double> across(v.size()), out(v.size());
    auto at = [](int i, int n) { return i < 0 ? 0 : i >= n ? n - 1 : i; };
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            double s = 0;
            for (int k = -radius; k <= radius; ++k)
                s += kernel[k + radius] * v[static_cast<std::size_t>(y) * cols + at(x + k, cols)];
            across[static_cast<std::size_t>(y) * cols + x] = s;
        }
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            double s = 0;
            for (int k = -radius; k <= radius; ++k)
                s += kernel[k + radius] * across[static_cast<std::size_t>(at(y + k, rows)) * cols + x];
            out[static_cast<std::size_t>(y) * cols + x] = s;
        }
    return out;
}

void measure(const picture& p, int fit) {
    const char* methods[] = {"floyd-steinberg", "atkinson", "ordered"};
    // Rows shown: tessly -d doubles the squashed rows; an odd last row is
    // left out of the comparison.
    const int rows = p.rows / 2 * 2;
    std::vector<double> reference(p.light.begin(), p.light.begin() + static_cast<std::ptrdiff_t>(rows) * p.cols);
    double reference_mean = 0;
    for (double v : reference)
        reference_mean += v;
    reference_mean /= static_cast<double>(reference.size());
    const std::vector<double> reference_blurred = blurred(reference, p.cols, rows);
    for (int m = 0; m < 3; ++m)
        for (const int light : {light_linear, light_gamma}) {
            encode_flags flags;
            flags.squash = 1;
            flags.dither = m;
            flags.light = light;
            if (fit) {
                flags.fit_width = screen_width;
                flags.fit_height = 1 << 20;
            }
            pm_bytes_result mda, pbm;
            if (encode_pbm_bytes(p.file.data(), p.file.size(), flags, &mda) != 0 ||
                convert_mda_bytes(mda.output.data(), mda.output.size(), convert_flags{0, 1, 0}, 0, &pbm) != 0) {
                std::fprintf(stderr, "quality: %s: %s%s", p.name.c_str(), mda.message.c_str(), pbm.message.c_str());
                std::exit(1);
            }
            std::size_t at = 3; // past "P4\n<width> <height>\n"
            while (pbm.output[at] != '\n')
                ++at;
            ++at;
            const int width = std::atoi(reinterpret_cast<const char*>(pbm.output.data()) + 3);
            const std::size_t w = static_cast<std::size_t>(width + 7) / 8;
            std::vector<double> shown;
            double mean = 0;
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < p.cols; ++x) {
                    const unsigned char b =
                        pbm.output[at + static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x / 8)];
                    shown.push_back((b >> (7 - x % 8)) & 1 ? 0.0 : 1.0);
                    mean += shown.back();
                }
            mean /= static_cast<double>(shown.size());
            const std::vector<double> shown_blurred = blurred(shown, p.cols, rows);
            double squared = 0;
            for (std::size_t i = 0; i < shown.size(); ++i)
                squared += (shown_blurred[i] - reference_blurred[i]) * (shown_blurred[i] - reference_blurred[i]);
            const double psnr = 10 * std::log10(static_cast<double>(shown.size()) / squared);
            std::printf("| %s | %d x %d | %s | %s | %.1f | %+.3f |\n", p.name.c_str(), p.cols, rows, methods[m],
                        light == light_linear ? "linear" : "gamma", psnr, mean - reference_mean);
            std::fflush(stdout);
        }
}

} // namespace

int main(int argc, char** argv) {
    std::printf("| picture | size | method | light | blurred PSNR dB | mean-light error |\n"
                "|---|---|---|---|---|---|\n");
    measure(drawn("ramps", screen_width, 512, ramps), 0);
    measure(drawn("radial gradient", screen_width, 512, radial), 0);
    measure(drawn("fine detail", screen_width, 512, detail), 0);
    for (int i = 1; i < argc; ++i)
        measure(photograph(argv[i]), 1);
    return 0;
}
