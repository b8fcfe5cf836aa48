// Preloaded into a program under test: tells the order of the calls that
// put a file in place and makes one of them misbehave, at a moment no
// outside timing could hit. FILE_SHIM_LOG names a file that gets one line
// per call, with the last part of each name it acts on ("fsync
// .zarvik-aB3dE9", "renameat .zarvik-aB3dE9 out.img"); FILE_SHIM_AT="CALL WHEN
// ACTION ARG" acts at the first such call, WHEN being before or after the
// real call or instead of it:
//   signal N  raises signal N;
//   error N   (instead) the call fails with errno N;
//   move DIR  renames DIR to DIR.old and makes a new, empty DIR.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string last_part(const char* name) {
    const char* slash = std::strrchr(name, '/');
    return slash ? slash + 1 : name;
}

// The last part of the name of the file that a descriptor is open on.
std::string named(int fd) {
    char target[4096];
    const ssize_t size = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
    if (size < 0) return "?";
    target[size] = '\0';
    return last_part(target);
}

void log_call(const std::string& call) {
    const char* log = std::getenv("FILE_SHIM_LOG");
    if (!log) return;
    const std::string line = call + "\n";
    const int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    if (write(fd, line.data(), line.size()) < 0) std::abort();
    close(fd);
}

struct Act {
    char call[32] = "";
    char when[16] = "";
    char action[16] = "";
    char arg[4096] = "";
};

// The planned act when it is this call's, this once.
bool planned(const char* call, const char* when, Act& act) {
    static bool done = false;
    const char* at = std::getenv("FILE_SHIM_AT");
    if (done || !at || std::sscanf(at, "%31s %15s %15s %4095s", act.call, act.when, act.action, act.arg) != 4)
        return false;
    if (std::strcmp(act.call, call) != 0 || std::strcmp(act.when, when) != 0) return false;
    done = true;
    return true;
}

// Carries out an act of before or after; an error is only given instead.
void act_at(const char* call, const char* when) {
    Act act;
    if (!planned(call, when, act)) return;
    if (std::strcmp(act.action, "signal") == 0) std::raise(std::atoi(act.arg));
    if (std::strcmp(act.action, "move") == 0) {
        const std::string old = std::string(act.arg) + ".old";
        if (rename(act.arg, old.c_str()) != 0 || mkdir(act.arg, 0755) != 0) std::abort();
    }
}

// -1 with errno when the call is to fail instead of being made.
bool fails_instead(const char* call) {
    Act act;
    if (!planned(call, "instead", act)) return false;
    errno = std::atoi(act.arg);
    return true;
}

template <typename F>
F real(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// One wrapper for every call: logged as line, acted on, then made.
template <typename F, typename... Args>
int wrapped(const char* name, const std::string& line, Args... args) {
    static F call = real<F>(name);
    log_call(line);
    if (fails_instead(name)) return -1;
    act_at(name, "before");
    const int result = call(args...);
    const int error = errno;
    act_at(name, "after");
    errno = error;
    return result;
}

}  // namespace

extern "C" {

int fsync(int fd) { return wrapped<int (*)(int)>("fsync", "fsync " + named(fd), fd); }
int fdatasync(int fd) { return wrapped<int (*)(int)>("fdatasync", "fdatasync " + named(fd), fd); }
int fchmod(int fd, mode_t mode) { return wrapped<int (*)(int, mode_t)>("fchmod", "fchmod " + named(fd), fd, mode); }
int fchown(int fd, uid_t uid, gid_t gid) {
    return wrapped<int (*)(int, uid_t, gid_t)>("fchown", "fchown " + named(fd), fd, uid, gid);
}
int rename(const char* from, const char* to) {
    return wrapped<int (*)(const char*, const char*)>("rename", "rename " + last_part(from) + " " + last_part(to), from,
                                                      to);
}
int renameat(int from_dir, const char* from, int to_dir, const char* to) {
    return wrapped<int (*)(int, const char*, int, const char*)>(
        "renameat", "renameat " + last_part(from) + " " + last_part(to), from_dir, from, to_dir, to);
}
int unlinkat(int dir, const char* name, int flags) {
    return wrapped<int (*)(int, const char*, int)>("unlinkat", "unlinkat " + last_part(name), dir, name, flags);
}
}
