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

namespace {

// Puts t->name in upper case and checks it: 0, or -1 with the reason.
int take_name(disc_target* t, std::string* message) {
    t->name = cpm_upper(t->name);
    const std::string problem = cpm_name_problem(t->name);
    if (!problem.empty()) {
        *message = "not a name CP/M takes (" + problem + ")";
        return -1;
    }
    if (t->name.back() == '.')
        t->name.pop_back(); // "NAME." has a blank type
    return 0;
}

} // namespace

int disc_name_of(const std::string& given, int user, disc_target* t, std::string* message) {
    t->user = user;
    t->name = given;
    // "U:" or "UU:" before the name chooses the user area.
    const std::size_t colon = given.find(':');
    if ((colon == 1 || colon == 2) && given.find_first_not_of("0123456789") == colon) {
        t->user = std::stoi(given.substr(0, colon));
        if (t->user > cpm_max_user) {
            *message = "user area " + std::to_string(t->user) + "; the areas are 0 to 15";
            return -1;
        }
        t->name = given.substr(colon + 1);
    }
    return take_name(t, message) == 0 ? 0 : -2;
}

int disc_target_of(const std::string& operand, int user, disc_target* t, std::string* message) {
    *t = disc_target{};
    const std::size_t equals = operand.find('=');
    int status = 0;
    if (equals == std::string::npos) {
        // The file's own name, which chooses no user area.
        t->path = operand;
        const std::size_t slash = operand.find_last_of("/\\");
        t->user = user;
        t->name = slash == std::string::npos ? operand : operand.substr(slash + 1);
        status = take_name(t, message);
    } else {
        t->path = operand.substr(equals + 1);
        status = disc_name_of(operand.substr(0, equals), user, t, message);
        if (status == -1)
            return -1;
        if (t->path.empty()) {
            *message = "no file named after the '='";
            return -1;
        }
    }
    if (status != 0) {
        *message += "; name it on the disc as NAME.TYP=" + t->path;
        return -1;
    }
    return 0;
}
