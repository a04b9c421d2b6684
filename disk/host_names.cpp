// The names files take when they are written out: safe on any system, and
// never the same twice in one folder.
#include "host_names.h"

#include "names.h"

#include <set>

namespace {

// The name with `mark` put before its last dot, or at its end.
std::string marked(const std::string& name, const std::string& mark) {
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name + mark : name.substr(0, dot) + mark + name.substr(dot);
}

} // namespace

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

std::vector<std::string> output_names(const std::vector<std::string>& names, const std::string& suffix,
                                      const std::vector<std::string>& reserved) {
    std::vector<std::string> wanted;
    for (const std::string& n : names) {
        const std::size_t dot = n.rfind('.');
        wanted.push_back(suffix.empty() ? host_name(n)
                                        : host_name(dot == std::string::npos ? n : n.substr(0, dot)) + suffix);
    }
    if (!suffix.empty()) {
        std::multiset<std::string> counts;
        for (const std::string& w : wanted)
            counts.insert(cpm_folded(w));
        for (std::size_t i = 0; i < names.size(); ++i)
            if (counts.count(cpm_folded(wanted[i])) > 1)
                wanted[i] = host_name(names[i]) + suffix;
    }
    std::set<std::string> everyone, taken;
    for (const std::string& w : wanted)
        everyone.insert(cpm_folded(w));
    for (const std::string& r : reserved) {
        everyone.insert(cpm_folded(r));
        taken.insert(cpm_folded(r));
    }
    // Files whose CP/M names needed no change choose first, then the rest,
    // each in listing order: a name made safe never takes the name of a
    // file that has it on the disc.
    std::vector<std::string> out(names.size());
    for (int pass = 0; pass < 2; ++pass)
        for (std::size_t i = 0; i < names.size(); ++i) {
            if ((host_name(names[i]) == names[i]) != (pass == 0))
                continue;
            std::string name = wanted[i];
            for (int n = 2; taken.count(cpm_folded(name)) != 0; ++n) {
                std::string mark = "~";
                mark += std::to_string(n);
                name = marked(wanted[i], mark);
                if (everyone.count(cpm_folded(name)) != 0)
                    name = wanted[i]; // another file's own name: try the next number
            }
            taken.insert(cpm_folded(name));
            out[i] = name;
        }
    return out;
}

std::vector<std::string> disc_output_names(const cpm_disk& disk, const std::vector<int>& written,
                                           const std::string& suffix) {
    std::vector<std::string> out(disk.files.size());
    std::vector<std::string> area_folders;
    for (int user = 1; user <= 15; ++user)
        for (std::size_t i = 0; i < disk.files.size(); ++i)
            if (written[i] && disk.files[i].user == user) {
                area_folders.push_back(std::to_string(user));
                break;
            }
    for (int user = 0; user <= 15; ++user) {
        std::vector<std::size_t> in_area;
        std::vector<std::string> names;
        for (std::size_t i = 0; i < disk.files.size(); ++i)
            if (written[i] && disk.files[i].user == user) {
                in_area.push_back(i);
                names.push_back(disk.files[i].name);
            }
        const std::vector<std::string> given =
            output_names(names, suffix, user == 0 ? area_folders : std::vector<std::string>{});
        for (std::size_t k = 0; k < in_area.size(); ++k)
            out[in_area[k]] = given[k];
    }
    return out;
}
