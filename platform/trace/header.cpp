#include "platform/trace/header.h"

#include <fstream>
#include <iterator>

#include "platform/schedule.h"
#include "platform/trace/line.h"

namespace trace {

namespace {
constexpr const char* kFirstLine = "# quendrolvast trace 1\n";

// The tab goes before each word, so an empty list leaves the line as just "# arguments".
std::string words(const std::vector<std::string>& args) {
    std::string out;
    for (const std::string& a : args) out += '\t' + escape(a);
    return out;
}
}  // namespace

std::string escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
    return out;
}

std::string unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A backslash that ends the text has nothing to escape and is kept as it is.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        out += c == 't' ? '\t' : c == 'n' ? '\n' : c;
    }
    return out;
}

// zarvik's options, as its command line takes them (zarvik/options.cpp,
// held to this list by its test): a letter after '-'; these take the next
// word, whatever it is; a word without '-' ends them. The program ignores
// what follows the letter, but a user who wrote -k6075 meant a code: that
// tail is hidden too, a bare -k stays as it is.
void hide_access_code(std::vector<std::string>& args) {
    static const std::string kTakesValue = "pveok";
    for (size_t i = 0; i < args.size() && args[i].size() >= 2 && args[i][0] == '-'; ++i) {
        const bool code = args[i][1] == 'k';
        if (code && args[i].size() > 2) args[i] = std::string("-k") + kHiddenCode;
        if (kTakesValue.find(args[i][1]) == std::string::npos || i + 1 == args.size()) continue;
        if (code) args[i + 1] = kHiddenCode;
        ++i;
    }
}

Header this_process(const std::string& version) {
    Header h;
    // Linux ends each argument here with a zero byte, so an empty argument survives as an empty
    // word. If nothing can be read, program and args stay empty.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> argv;
    for (size_t start = 0; start < all.size();) {
        const size_t end = all.find('\0', start);
        argv.push_back(all.substr(start, end - start));
        start = end == std::string::npos ? all.size() : end + 1;
    }
    if (!argv.empty()) {
        // Without a '/', rfind gives npos, and npos + 1 wraps to 0: the whole word is the name.
        h.program = argv[0].substr(argv[0].rfind('/') + 1);
        h.args.assign(argv.begin() + 1, argv.end());
    }
    hide_access_code(h.args);
    h.version = version;
    h.schedule = schedule_in_force();
    return h;
}

std::string header_text(const Header& h) {
    return std::string(kFirstLine) + "# program\t" + escape(h.program) + "\n# version\t" + escape(h.version) +
           "\n# arguments" + words(h.args) + "\n# schedule\t" + h.schedule + "\n";
}

bool parse_header_line(const std::string& line, Header& h) {
    if (line.rfind("# ", 0) != 0) return false;
    std::vector<std::string> fields = tab_fields(line.substr(2));
    for (std::string& field : fields) field = unescape(field);
    const std::string& key = fields[0];
    const std::string value = fields.size() > 1 ? fields[1] : "";
    if (key == "program")
        h.program = value;
    else if (key == "version")
        h.version = value;
    else if (key == "schedule")
        h.schedule = value;
    else if (key == "arguments")
        h.args.assign(fields.begin() + 1, fields.end());
    return true;
}

std::string mismatch(const Header& recorded, const Header& running) {
    // The first difference found is the one named, in this order.
    if (recorded.program != running.program) return "program";
    if (recorded.args != running.args) return "arguments";
    if (recorded.schedule != running.schedule) return "schedule";
    return "";
}

}  // namespace trace
