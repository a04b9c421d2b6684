// Date stamps: where the directory keeps them, what the disc label asks
// for, and CP/M Plus's form of a time.
#include <cstring>

#include "cpm_write.h"

namespace {

constexpr std::size_t group = 4;          // three entries and their stamps
constexpr std::size_t stamp_size = 10;    // in the stamps entry, per entry
constexpr std::size_t label_flags_byte = 12;
constexpr int create_stamp = 0x10, update_stamp = 0x20, access_stamp = 0x40;

unsigned char bcd(int n) {
    return static_cast<unsigned char>((n / 10) << 4 | (n % 10));
}

bool leap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

void put_time(unsigned char* p, unsigned day, const cpm_clock& t) {
    p[0] = static_cast<unsigned char>(day & 0xFF);
    p[1] = static_cast<unsigned char>(day >> 8);
    p[2] = bcd(t.hour);
    p[3] = bcd(t.minute);
}

} // namespace

unsigned cpm_day_number(int year, int month, int day) {
    static const int month_days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Day 1 is 1 January 1978; 65535 is in 2157.
    if (year < 1978 || year > 2157 || month < 1 || month > 12 || day < 1 ||
        day > month_days[month - 1] + (month == 2 && leap(year)))
        return 0;
    unsigned n = 0;
    for (int y = 1978; y < year; ++y)
        n += leap(y) ? 366 : 365;
    for (int m = 1; m < month; ++m)
        n += static_cast<unsigned>(month_days[m - 1] + (m == 2 && leap(year)));
    n += static_cast<unsigned>(day);
    return n > 0xFFFF ? 0 : n;
}

int cpm_find_stamps(cpm_edit* e, std::string* message) {
    const std::size_t entries = e->disk.geometry.directory_entries;
    e->stamped = 0;
    e->label_flags = 0;
    int labelled = 0;
    for (std::size_t i = 0; i < entries; ++i) {
        const unsigned char* entry = e->directory.data() + i * cpm_entry_size;
        if (entry[0] == cpm_stamps) {
            if (i % group != group - 1) {
                *message = "date stamps in directory entry " + std::to_string(i) + ", where a file's entry belongs";
                return -1;
            }
            e->stamped = 1;
        } else if (entry[0] == cpm_label && !labelled) {
            e->label_flags = entry[label_flags_byte];
            labelled = 1;
        }
    }
    return 0;
}

int cpm_stamp_place(const cpm_edit& e, std::size_t index) {
    return e.stamped && index % group == group - 1;
}

void cpm_set_stamps(cpm_edit* e, std::size_t index, const cpm_clock* now) {
    // The entry's group must end in stamps: a group whose fourth entry
    // holds a file's entry has none.
    const std::size_t place = index % group;
    const std::size_t stamps = index - place + group - 1;
    if (!e->stamped || place == group - 1 || stamps >= e->disk.geometry.directory_entries)
        return;
    unsigned char* entry = e->directory.data() + stamps * cpm_entry_size;
    if (entry[0] != cpm_stamps)
        return;
    unsigned char* p = entry + 1 + place * stamp_size;
    std::memset(p, 0, stamp_size);
    if (now == nullptr)
        return;
    // A clock that gives no time CP/M can hold stamps nothing.
    const unsigned day = cpm_day_number(now->year, now->month, now->day);
    if (day == 0 || now->hour < 0 || now->hour > 23 || now->minute < 0 || now->minute > 59)
        return;
    if (e->label_flags & (create_stamp | access_stamp))
        put_time(p, day, *now);
    if (e->label_flags & update_stamp)
        put_time(p + 4, day, *now);
}
