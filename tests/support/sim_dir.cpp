/*
 * Keeps a temporary directory for a simulated device: settings and flash image are written into
 * it, a program is run with the directory's path in its environment, and the image and transcript
 * are read back from the files afterwards. Nothing is cached between these steps, so each read
 * shows the files as they are at that moment. The functions at the end filter a transcript's calls
 * for the tests' checks.
 */
#include "tests/support/sim_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "sim/directory.h"

namespace testing_support {

// An empty file gives an empty string; only a file that cannot be opened throws.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    // Small writes sit in the stream's buffer, so without the flush a full disk would go unnoticed
    // here.
    if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

std::string make_temp_dir(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp replaces the six X characters in place, so pattern then holds the real name.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

SimDir::SimDir() : path_(make_temp_dir("qsim")) {}

SimDir::~SimDir() {
    // The error_code overload is used because an exception must not leave a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void SimDir::configure(const std::string& settings) const { write_file(path_ + "/device.conf", settings); }

void SimDir::write_image(const std::vector<uint8_t>& image) const {
    write_file(path_ + "/flash.bin", std::string(image.begin(), image.end()));
}

std::vector<uint8_t> SimDir::image() const {
    std::string bytes = read_file(path_ + "/flash.bin");
    return {bytes.begin(), bytes.end()};
}

sim::Transcript SimDir::transcript() const { return sim::Transcript::parse(read_file(path_ + "/transcript.txt")); }

RunResult SimDir::run(const std::string& program, const std::vector<std::string>& args, const std::string& input,
                      const std::string& interrupt_on, bool stdout_closed, int descriptor_3) const {
    std::map<std::string, std::string> env = env_;
    // Set last and on a copy, so a set_env of the same name cannot point the run at another
    // directory.
    env[sim::kDirectoryVariable] = path_;
    return testing_support::run(program, args, env, input, 60, interrupt_on, stdout_closed, descriptor_3);
}

std::vector<sim::Call> d2xx_calls(const sim::Transcript& t) {
    std::vector<sim::Call> out;
    for (const sim::Call& c : t.calls())
        if (c.op.rfind("FT_", 0) == 0) out.push_back(c);
    return out;
}

std::vector<sim::Call> calls_of(const sim::Transcript& t, const std::string& op) {
    std::vector<sim::Call> out;
    for (const sim::Call& c : t.calls())
        if (c.op == op) out.push_back(c);
    return out;
}

// Sleeps and device events after the close do not matter, as d2xx_calls drops them first. The
// arguments are compared as text, so "0xFF" would not match "0xff".
bool ends_with_reset_and_close(const sim::Transcript& t) {
    std::vector<sim::Call> calls = d2xx_calls(t);
    // With fewer than two calls, size() - 2 would wrap around to a huge index.
    if (calls.size() < 2) return false;
    const sim::Call& reset = calls[calls.size() - 2];
    return reset.op == "FT_SetBitMode" && reset.args == std::vector<std::string>{"0xff", "0x00"} &&
           calls.back().op == "FT_Close";
}

}  // namespace testing_support
