// A simulator directory for one end-to-end run, removed afterwards.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim/transcript.h"
#include "tests/support/run.h"

namespace testing_support {

class SimDir {
public:
    SimDir();
    ~SimDir();
    SimDir(const SimDir&) = delete;
    SimDir& operator=(const SimDir&) = delete;

    const std::string& path() const { return path_; }
    void configure(const std::string& settings) const;  // writes device.conf
    void write_image(const std::vector<uint8_t>& image) const;
    std::vector<uint8_t> image() const;
    sim::Transcript transcript() const;
    // An environment variable of every later run.
    void set_env(const std::string& name, const std::string& value) { env_[name] = value; }

    // Runs a sim-linked program against this directory.
    RunResult run(const std::string& program, const std::vector<std::string>& args = {}, const std::string& input = {},
                  const std::string& interrupt_on = {}, bool stdout_closed = false, int descriptor_3 = -1) const;

private:
    std::string path_;
    std::map<std::string, std::string> env_;
};

// The D2XX calls of a transcript, without sleeps and device events.
std::vector<sim::Call> d2xx_calls(const sim::Transcript& t);
// The calls of one operation.
std::vector<sim::Call> calls_of(const sim::Transcript& t, const std::string& op);
// True when the last two D2XX calls are the bit-mode reset and the close.
bool ends_with_reset_and_close(const sim::Transcript& t);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
// A new directory under the temporary directory; the caller removes it.
std::string make_temp_dir(const std::string& prefix);

}  // namespace testing_support
