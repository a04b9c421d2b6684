// Names for files put on a disc.
#include "disc_names.h"

#include <cstring>

#include "names.h"

namespace {

constexpr std::size_t max_name = 8, max_type = 3;

// Characters that CP/M Plus's command line takes as delimiters, and so
// never as part of a name.
const char delimiters[] = "<>.,;:=?*[]|()/\\";

// The reason the characters of one part of a name are refused, or "".
std::string characters_problem(const std::string& part) {
    for (char c : part) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u == ' ')
            return "a space";
        if (u < 0x20 || u == 0x7F)
            return "a control character";
        if (u > 0x7F)
            return "a character outside ASCII";
        if (std::strchr(delimiters, c) != nullptr)
            return std::string("the character ") + c;
        if (c >= 'a' && c <= 'z')
            return "a lower-case letter";
    }
    return "";
}

} // namespace

std::string cpm_name_problem(const std::string& name) {
    const std::size_t dot = name.find('.');
    const std::string base = name.substr(0, dot);
    const std::string type = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (base.empty())
        return dot == std::string::npos ? "no name" : "no name before the dot";
    if (type.find('.') != std::string::npos)
        return "more than one dot";
    if (base.size() > max_name)
        return "more than 8 characters before the dot";
    if (type.size() > max_type)
        return "more than 3 characters after the dot";
    const std::string in_base = characters_problem(base);
    return !in_base.empty() ? in_base : characters_problem(type);
}

std::string disc_shown_name(int user, const std::string& name) {
    return user == 0 ? name : std::to_string(user) + ":" + name;
}

int disc_target_of(const std::string& operand, int user, disc_target* t, std::string* message) {
    *t = disc_target{};
    t->user = user;
    const std::size_t equals = operand.find('=');
    if (equals == std::string::npos) {
        t->path = operand;
        const std::size_t slash = operand.find_last_of("/\\");
        t->name = cpm_upper(slash == std::string::npos ? operand : operand.substr(slash + 1));
    } else {
        t->path = operand.substr(equals + 1);
        std::string name = operand.substr(0, equals);
        // "U:" or "UU:" before the name chooses the user area.
        const std::size_t colon = name.find(':');
        if ((colon == 1 || colon == 2) && std::strspn(name.c_str(), "0123456789") == colon) {
            t->user = std::stoi(name.substr(0, colon));
            if (t->user > cpm_max_user) {
                *message = "user area " + std::to_string(t->user) + "; the areas are 0 to 15";
                return -1;
            }
            name = name.substr(colon + 1);
        }
        t->name = cpm_upper(name);
        if (t->path.empty()) {
            *message = "no file named after the '='";
            return -1;
        }
    }
    const std::string problem = cpm_name_problem(t->name);
    if (!problem.empty()) {
        *message = "not a name CP/M takes (" + problem + "); name it on the disc as NAME.TYP=" + t->path;
        return -1;
    }
    if (t->name.back() == '.')
        t->name.pop_back(); // "NAME." has a blank type
    return 0;
}
