// Finding a file by the name a person types.
#include "names.h"

namespace {

// Splits "U:NAME" into the user area and the name; -1 when there is no
// prefix.
int split_prefix(const std::string& wanted, std::string* name) {
    // Only a colon at index 1 or 2 can end a prefix: 3:FOO gives 3 and FOO, 12:FOO gives 12 and
    // FOO. In 100:FOO the colon is at index 3, so the whole text is the name.
    const std::size_t colon = wanted.find(':');
    if (colon == 1 || colon == 2) {
        int user = 0;
        for (std::size_t i = 0; i < colon; ++i) {
            // A character other than a digit, as in A:FOO, makes the whole text the name, with no
            // area.
            if (wanted[i] < '0' || wanted[i] > '9')
                return (*name = wanted, -1);
            user = user * 10 + (wanted[i] - '0');
        }
        *name = wanted.substr(colon + 1);
        return user;
    }
    *name = wanted;
    return -1;
}

// The string with the 26 ASCII letters from `from` moved to those from `to`:
// no other byte changes, whatever the locale.
std::string ascii_case(const std::string& s, char from, char to) {
    std::string r = s;
    for (char& c : r)
        if (c >= from && c <= from + 25)
            c = static_cast<char>(c - from + to);
    return r;
}

// Joins the items as a sentence does: "0 and 3" for two, "0, 3 and 5" for three.
std::string listed(const std::vector<std::string>& items) {
    std::string s;
    for (std::size_t i = 0; i < items.size(); ++i)
        s += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
    return s;
}

} // namespace

std::string cpm_folded(const std::string& s) {
    return ascii_case(s, 'A', 'a');
}

std::string cpm_upper(const std::string& s) {
    return ascii_case(s, 'a', 'A');
}

namespace {

// The one file of `found`, or null with the reason: none, or several.
// `user` is the area the name gave, or -1.
const cpm_file* the_one(const std::vector<const cpm_file*>& found, int user, std::string* message) {
    if (found.size() == 1)
        return found[0];
    if (found.empty()) {
        *message = "no such file on the disc";
        return nullptr;
    }
    std::vector<std::string> areas, shown;
    bool same_name = true;
    for (const cpm_file* f : found) {
        areas.push_back(std::to_string(f->user));
        shown.push_back(cpm_shown_name(*f));
        same_name = same_name && f->name == found[0]->name;
    }
    // Area numbers alone tell the files apart when they share one name and no area was asked for:
    // FOO in areas 0 and 3 gives "in user areas 0 and 3". Otherwise the full names are shown.
    if (same_name && user < 0)
        *message = "in user areas " + listed(areas) + "; name one with its area, as in " + shown.back();
    else
        *message = "matches " + listed(shown) + "; give one of these names exactly";
    return nullptr;
}

} // namespace

const cpm_file* cpm_find_file(const cpm_disk& disk, const std::string& wanted, std::string* message) {
    std::string name;
    const int user = split_prefix(wanted, &name);
    // These point into disk.files, and so does the result: it holds only while that list stays as
    // it is.
    std::vector<const cpm_file*> exact, any_case;
    for (const cpm_file& f : disk.files) {
        if (user >= 0 && f.user != user)
            continue;
        if (f.name == name)
            exact.push_back(&f);
        else if (cpm_folded(f.name) == cpm_folded(name))
            any_case.push_back(&f);
    }
    // Other cases count only when no exact match exists. With FOO and foo on the disc, FOO finds
    // one file, while Foo matches both and is refused as ambiguous.
    return the_one(!exact.empty() ? exact : any_case, user, message);
}

const cpm_file* cpm_find_cpm_name(const cpm_disk& disk, const std::string& wanted, std::string* message) {
    std::string name;
    const int user = split_prefix(wanted, &name);
    // The typed name foo.c becomes FOO, five spaces, C and two spaces.
    const std::string field = cpm_name_field(cpm_upper(name));
    std::vector<const cpm_file*> found;
    const cpm_file* other_case = nullptr;
    for (const cpm_file& f : disk.files) {
        if (user >= 0 && f.user != user)
            continue;
        // An empty field means the name cannot fit a directory entry, so it must match nothing.
        if (!field.empty() && f.field == field)
            found.push_back(&f);
        else if (other_case == nullptr && cpm_folded(f.name) == cpm_folded(name))
            other_case = &f;
    }
    const cpm_file* file = the_one(found, user, message);
    // Added to the words the_one has just set for an empty list; only the first such file is
    // named.
    if (found.empty() && other_case != nullptr)
        *message += " (" + cpm_shown_name(*other_case) +
                    " has lower-case letters in its name: another file to CP/M, never replaced or removed)";
    return file;
}

std::string cpm_name_field(const std::string& name) {
    // Splitting at the first dot leaves a second one in the type. A.B.C gives the type B.C, which
    // is short enough to pass the length test, hence the separate search for a dot.
    const std::size_t dot = name.find('.');
    const std::string base = name.substr(0, dot);
    const std::string type = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || type.size() > 3 || type.find('.') != std::string::npos)
        return "";
    return base + std::string(8 - base.size(), ' ') + type + std::string(3 - type.size(), ' ');
}

