// Names: matching what a person types, and safe names for writing out.
#include "names.h"

#include <set>

namespace {

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string folded(const std::string& s) {
    std::string f = s;
    for (char& c : f)
        c = lower(c);
    return f;
}

// Splits "U:NAME" into the user area and the name; -1 when there is no
// prefix.
int split_prefix(const std::string& wanted, std::string* name) {
    const std::size_t colon = wanted.find(':');
    if (colon == 1 || colon == 2) {
        int user = 0;
        for (std::size_t i = 0; i < colon; ++i) {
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

std::string listed(const std::vector<std::string>& items) {
    std::string s;
    for (std::size_t i = 0; i < items.size(); ++i)
        s += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
    return s;
}

// The name with `mark` put before its last dot, or at its end.
std::string marked(const std::string& name, const std::string& mark) {
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name + mark : name.substr(0, dot) + mark + name.substr(dot);
}

} // namespace

const cpm_file* cpm_find_file(const cpm_disk& disk, const std::string& wanted, std::string* message) {
    std::string name;
    const int user = split_prefix(wanted, &name);
    std::vector<const cpm_file*> exact, any_case;
    for (const cpm_file& f : disk.files) {
        if (user >= 0 && f.user != user)
            continue;
        if (f.name == name)
            exact.push_back(&f);
        else if (folded(f.name) == folded(name))
            any_case.push_back(&f);
    }
    const std::vector<const cpm_file*>& found = !exact.empty() ? exact : any_case;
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
    if (same_name && user < 0)
        *message = "in user areas " + listed(areas) + "; name one with its area, as in " + shown.back();
    else
        *message = "matches " + listed(shown) + "; give one of these names exactly";
    return nullptr;
}

std::string host_name(const std::string& cpm_name) {
    std::string s = cpm_name;
    for (char& c : s) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u > 0x7E || std::string("/\\:*?\"<>|").find(c) != std::string::npos)
            c = '_';
    }
    if (s.empty())
        return "_";
    if (s.front() == '.')
        s.front() = '_';
    if (s.back() == '.' || s.back() == ' ')
        s.back() = '_';
    return s;
}

std::vector<std::string> output_names(const std::vector<std::string>& names, const std::string& suffix) {
    std::vector<std::string> wanted;
    for (const std::string& n : names) {
        const std::size_t dot = n.rfind('.');
        wanted.push_back(suffix.empty() ? host_name(n)
                                        : host_name(dot == std::string::npos ? n : n.substr(0, dot)) + suffix);
    }
    if (!suffix.empty()) {
        std::multiset<std::string> counts;
        for (const std::string& w : wanted)
            counts.insert(folded(w));
        for (std::size_t i = 0; i < names.size(); ++i)
            if (counts.count(folded(wanted[i])) > 1)
                wanted[i] = host_name(names[i]) + suffix;
    }
    std::set<std::string> everyone, taken;
    for (const std::string& w : wanted)
        everyone.insert(folded(w));
    // Files whose CP/M names needed no change choose first, then the rest,
    // each in listing order: a name made safe never takes the name of a
    // file that has it on the disc.
    std::vector<std::string> out(names.size());
    for (int pass = 0; pass < 2; ++pass)
        for (std::size_t i = 0; i < names.size(); ++i) {
            if ((host_name(names[i]) == names[i]) != (pass == 0))
                continue;
            std::string name = wanted[i];
            for (int n = 2; taken.count(folded(name)) != 0; ++n) {
                std::string mark = "~";
                mark += std::to_string(n);
                name = marked(wanted[i], mark);
                if (everyone.count(folded(name)) != 0)
                    name = wanted[i]; // another file's own name: try the next number
            }
            taken.insert(folded(name));
            out[i] = name;
        }
    return out;
}
