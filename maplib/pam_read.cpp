// The PAM header: lines of a keyword and a value, up to ENDHDR.
#include <cstring>
#include <limits>

#include "map_read.h"
#include "maplib.h"

namespace {

// A header line holds at most this many characters.
constexpr int max_line = 255;

// The known tuple types: a name, its depth.
struct tuple_type {
    const char* name;
    // The DEPTH a header naming this type must give, alpha sample included: RGB_ALPHA is 3 colours
    // plus 1.
    int depth;
};
constexpr tuple_type tuple_types[] = {
    {"BLACKANDWHITE", 1}, {"GRAYSCALE", 1},       {"RGB", 3},
    {"BLACKANDWHITE_ALPHA", 2}, {"GRAYSCALE_ALPHA", 2}, {"RGB_ALPHA", 4},
};

// Reads one line, without its newline, into `line`; returns its length,
// or -1 when the input ends first.
int read_line(std::FILE* f, char (&line)[max_line + 1]) {
    int n = 0;
    for (int c = pm_getc(f); c != '\n'; c = pm_getc(f)) {
        // Characters already read are dropped here, so a last line without a newline counts as the
        // input ending, even if it says ENDHDR.
        if (c == EOF)
            return -1;
        // Tested before the store: 255 characters fit and index 255 stays free for the terminator.
        // A 256th character must not get past this, so the code relies on pm_error not returning.
        if (n == max_line)
            pm_error("Invalid PAM header (a line longer than %d characters)\n", max_line);
        line[n++] = static_cast<char>(c);
    }
    line[n] = '\0';
    return n;
}

// A decimal value of WIDTH, HEIGHT, DEPTH or MAXVAL.
int number_value(const char* keyword, const char* value) {
    if (*value == '\0')
        pm_error("Invalid PAM header (%s has no value)\n", keyword);
    std::uint64_t n = 0;
    // The int limit makes the cast below lossless. The result is never negative, so it can't be
    // mistaken for the -1 that pam_read_header uses for "not given".
    const int status = pm_parse_decimal(value, std::numeric_limits<int>::max(), &n);
    if (status == pm_decimal_not_number)
        pm_error("Invalid PAM header (%s %s is not a number)\n", keyword, value);
    if (status == pm_decimal_too_large)
        pm_error("Invalid PAM header (%s is too large)\n", keyword);
    return static_cast<int>(n);
}

} // namespace

// Expects the P7 itself to have been read already. Header lines may come in any order, so values
// are gathered in locals and checked together after ENDHDR. The stream is left just past ENDHDR's
// newline.
void pam_read_header(std::FILE* f, pm_map_info* info) {
    char line[max_line + 1];
    // The rest of the magic's line is blank.
    if (read_line(f, line) < 0)
        pm_error("Invalid PAM header (it ends before ENDHDR)\n");
    for (const char* p = line; *p != '\0'; ++p)
        if (!pm_space(static_cast<unsigned char>(*p)))
            pm_error("Invalid PAM header (P7 is not alone on its line)\n");
    // -1 means not seen yet. A plain 0 would not do, since "WIDTH 0" counts as given and a second
    // WIDTH must still be caught.
    int width = -1, height = -1, depth = -1, maxval = -1;
    // As large as `line`, so the strcpy of a value below always fits. Empty means that no TUPLTYPE
    // has been seen.
    char tupltype[max_line + 1] = "";
    for (;;) {
        if (read_line(f, line) < 0)
            pm_error("Invalid PAM header (it ends before ENDHDR)\n");
        // Keyword and value, whitespace around both dropped.
        char* keyword = line;
        while (pm_space(static_cast<unsigned char>(*keyword)))
            ++keyword;
        // Only a # that starts the line makes a comment; after a keyword it is part of the value.
        if (*keyword == '\0' || *keyword == '#')
            continue;
        char* value = keyword;
        while (*value != '\0' && !pm_space(static_cast<unsigned char>(*value)))
            ++value;
        // The keyword is cut off only after `value` has moved on. In "WIDTH 12", `end` is index 5
        // and `value` becomes 6; a terminator written at 5 first would stop the scan there.
        // Without a value both point at the line's terminator, giving an empty string.
        char* end = value;
        while (pm_space(static_cast<unsigned char>(*value)))
            ++value;
        *end = '\0';
        // Only trailing whitespace goes; inner whitespace stays in the value, so "RGB ALPHA"
        // matches no known type.
        for (char* last = value + std::strlen(value); last > value && pm_space(static_cast<unsigned char>(last[-1]));)
            *--last = '\0';
        int* field = std::strcmp(keyword, "WIDTH") == 0    ? &width
                     : std::strcmp(keyword, "HEIGHT") == 0 ? &height
                     : std::strcmp(keyword, "DEPTH") == 0  ? &depth
                     : std::strcmp(keyword, "MAXVAL") == 0 ? &maxval
                                                           : nullptr;
        if (field != nullptr) {
            if (*field >= 0)
                pm_error("Invalid PAM header (%s given twice)\n", keyword);
            *field = number_value(keyword, value);
        } else if (std::strcmp(keyword, "TUPLTYPE") == 0) {
            if (tupltype[0] != '\0')
                pm_error("Invalid PAM header (TUPLTYPE given twice)\n");
            // An empty value would look like no TUPLTYPE at all and slip past the check for a
            // second one.
            if (*value == '\0')
                pm_error("Invalid PAM header (TUPLTYPE has no value)\n");
            std::strcpy(tupltype, value);
        } else if (std::strcmp(keyword, "ENDHDR") == 0) {
            // Anything after ENDHDR on its line is ignored.
            break;
        } else {
            pm_error("Invalid PAM header (unknown line %.40s)\n", keyword);
        }
    }
    // Names only the first missing keyword, in this fixed order.
    const char* missing = width < 0 ? "WIDTH" : height < 0 ? "HEIGHT" : depth < 0 ? "DEPTH" : maxval < 0 ? "MAXVAL" : nullptr;
    if (missing != nullptr)
        pm_error("Invalid PAM header (no %s line)\n", missing);
    if (maxval < 1 || maxval > 65535)
        pm_error("Invalid PAM header (MAXVAL must be 1 to 65535, not %d)\n", maxval);
    if (tupltype[0] == '\0') {
        // No TUPLTYPE: the depth says what the samples are.
        if (depth < 1 || depth > 4)
            pm_error("Invalid PAM header (DEPTH %d without a TUPLTYPE)\n", depth);
    } else {
        const tuple_type* known = nullptr;
        for (const tuple_type& t : tuple_types)
            if (std::strcmp(tupltype, t.name) == 0)
                known = &t;
        if (known == nullptr)
            pm_error("Invalid PAM header (TUPLTYPE %.40s is not BLACKANDWHITE, GRAYSCALE or RGB, with or without "
                     "_ALPHA)\n",
                     tupltype);
        if (depth != known->depth)
            pm_error("Invalid PAM header (DEPTH %d does not match TUPLTYPE %s, which has %d)\n", depth, known->name,
                     known->depth);
    }
    // Reached only when every check has passed. The tuple type's name is not handed on; depth
    // alone describes the samples.
    info->cols = width;
    info->rows = height;
    info->depth = depth;
    info->maxval = maxval;
}
