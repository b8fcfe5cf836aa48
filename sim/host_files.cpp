#include "sim/host_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#include <share.h>
#include <windows.h>
#else
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace sim {

namespace {

[[noreturn]] void fail(const std::string& what, const std::string& path, int error) {
    throw std::runtime_error(what + " " + path + ": " + std::strerror(error));
}

}  // namespace

#ifdef _WIN32
// Windows keeps no owner and mode bits that say who may plant files here.
void require_private_directory(const std::string& directory, const std::string& variable) {
    struct _stat64 info;
    if (_stat64(directory.c_str(), &info) != 0) fail(variable + " names", directory, errno);
    if (!(info.st_mode & _S_IFDIR)) throw std::runtime_error(variable + " names " + directory + ": not a directory");
}

// A file opened without sharing: Windows refuses every other open of it.
bool hold_exclusively(const std::string& path) {
    int fd = -1;
    // On success fd is not closed: the open descriptor is the lock, and closing it would let
    // others in.
    const errno_t error = _sopen_s(&fd, path.c_str(), _O_RDWR | _O_CREAT, _SH_DENYRW, _S_IREAD | _S_IWRITE);
    if (error == 0) return true;
    if (error == EACCES) return false;
    fail("cannot open", path, error);
}

bool read_regular_file(const std::string& path, std::string& out) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        if (errno == ENOENT) return false;
        fail("cannot read", path, errno);
    }
    struct _stat64 info;
    if (_fstat64(_fileno(file), &info) != 0 || !(info.st_mode & _S_IFREG)) {
        std::fclose(file);
        throw std::runtime_error("cannot read " + path + ": not a regular file");
    }
    out.clear();
    char chunk[4096];
    for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) out.append(chunk, got);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) fail("cannot read", path, EIO);
    return true;
}

std::FILE* create_temporary(const std::string& path, std::string& temporary) {
    // The counter tells apart temporaries of one process, the process id those of different ones:
    // process 1234 makes "1234-1", then "1234-2". A name left by an earlier process with the same
    // id gives EEXIST, and the next number is tried.
    static unsigned count = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = path + kTemporaryMark + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++count);
        int fd = -1;
        const errno_t error = _sopen_s(&fd, temporary.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _SH_DENYNO,
                                       _S_IREAD | _S_IWRITE);
        if (error == 0) {
            // From here the stream owns fd, and fclose closes both.
            if (std::FILE* file = _fdopen(fd, "wb")) return file;
            _close(fd);
            fail("cannot write", temporary, errno);
        }
        if (error != EEXIST) fail("cannot create", temporary, error);
    }
    fail("cannot create", temporary, EEXIST);
}

bool replace_file(const std::string& from, const std::string& to) {
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    // MoveFileExA reports through GetLastError, not errno, so a value is set for callers that read
    // errno.
    errno = EACCES;
    return false;
}

// A file that Windows maps has its blocks.
std::unique_ptr<SharedMapping> SharedMapping::open(const std::string& path, bool) {
    const HANDLE file =
        CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        if (GetLastError() == ERROR_FILE_NOT_FOUND) return nullptr;
        fail("cannot open", path, EACCES);
    }
    LARGE_INTEGER size{};
    GetFileSizeEx(file, &size);
    if (size.QuadPart == 0) {
        CloseHandle(file);
        return std::unique_ptr<SharedMapping>(new SharedMapping(nullptr, 0));
    }
    const HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, 0, nullptr);
    CloseHandle(file);
    if (!mapping) fail("cannot map", path, EACCES);
    void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0);
    CloseHandle(mapping);  // the view keeps the mapping
    if (!view) fail("cannot map", path, EACCES);
    return std::unique_ptr<SharedMapping>(
        new SharedMapping(static_cast<uint8_t*>(view), static_cast<std::size_t>(size.QuadPart)));
}

SharedMapping::~SharedMapping() {
    if (data_) UnmapViewOfFile(data_);
}
#else
void require_private_directory(const std::string& directory, const std::string& variable) {
    const std::string named = variable + " names " + directory + ": ";
    // The name itself, also where it ends in a slash: a link that another
    // user planted (in a /tmp) would lead to a directory of their choosing.
    std::string name = directory;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    struct stat info;
    if (lstat(name.c_str(), &info) == 0 && S_ISLNK(info.st_mode) && info.st_uid != geteuid() && info.st_uid != 0)
        throw std::runtime_error(named + "a symbolic link of another user (uid " + std::to_string(info.st_uid) +
                                 "); use a directory of your own");
    if (stat(directory.c_str(), &info) != 0) fail(variable + " names", directory, errno);
    if (!S_ISDIR(info.st_mode)) throw std::runtime_error(named + "not a directory");
    if (info.st_uid != geteuid() && info.st_uid != 0)
        throw std::runtime_error(named + "owned by another user (uid " + std::to_string(info.st_uid) +
                                 "); use a directory of your own");
    if (info.st_mode & (S_IWGRP | S_IWOTH))
        throw std::runtime_error(named + "others may write it; chmod go-w " + directory + ", or use another");
}

// flock: the lock is released when the process ends, however it ends. Read
// access is all that flock needs.
bool hold_exclusively(const std::string& path) {
    // O_NONBLOCK keeps the open from hanging on a FIFO. O_CLOEXEC keeps the descriptor out of
    // programs started from here, which would otherwise hold the lock after this process ends.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) fail("cannot open", path, errno);
    // LOCK_NB makes a held lock return at once instead of waiting. On success fd stays open, since
    // closing it would release the lock.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    const int error = errno;
    close(fd);
    if (error == EWOULDBLOCK) return false;
    fail("cannot lock", path, error);
}

bool read_regular_file(const std::string& path, std::string& out) {
    // Non-blocking: the open of a FIFO without a writer returns at once.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return false;
        fail("cannot read", path, errno);
    }
    struct stat info;
    const bool known = fstat(fd, &info) == 0;
    const int error = errno;
    if (!known || !S_ISREG(info.st_mode)) {
        close(fd);
        if (!known) fail("cannot read", path, error);
        throw std::runtime_error("cannot read " + path + ": not a regular file");
    }
    out.clear();
    char chunk[4096];
    ssize_t got;
    while ((got = read(fd, chunk, sizeof chunk)) > 0 || (got < 0 && errno == EINTR))
        if (got > 0) out.append(chunk, static_cast<size_t>(got));
    const int read_error = errno;
    close(fd);
    if (got < 0) fail("cannot read", path, read_error);
    return true;
}

std::FILE* create_temporary(const std::string& path, std::string& temporary) {
    temporary = path + kTemporaryMark + "XXXXXX";
    // mkostemp overwrites the six X in place, so temporary then holds the real name; it creates
    // the file exclusively, readable and writable by its owner alone.
    const int fd = mkostemp(&temporary[0], O_CLOEXEC);
    if (fd < 0) fail("cannot create", temporary, errno);
    std::FILE* file = fdopen(fd, "wb");
    if (!file) {
        // Saved before the cleanup calls, which may change errno.
        const int error = errno;
        close(fd);
        std::remove(temporary.c_str());
        fail("cannot write", temporary, error);
    }
    return file;
}

// rename works within one file system only, which holds for a temporary made beside its target.
bool replace_file(const std::string& from, const std::string& to) { return std::rename(from.c_str(), to.c_str()) == 0; }

std::unique_ptr<SharedMapping> SharedMapping::open(const std::string& path, bool reserve) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return nullptr;
        fail("cannot open", path, errno);
    }
    struct stat info;
    if (fstat(fd, &info) != 0) {
        const int error = errno;
        close(fd);
        fail("cannot open", path, error);
    }
    if (!S_ISREG(info.st_mode)) {
        close(fd);
        throw std::runtime_error("cannot open " + path + ": not a regular file");
    }
    const auto size = static_cast<std::size_t>(info.st_size);
    if (reserve && size) {
        const int error = posix_fallocate(fd, 0, info.st_size);
        if (error != 0) {
            close(fd);
            fail("cannot reserve the space of", path, error);
        }
    }
    void* data = size ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : nullptr;
    const int error = errno;
    close(fd);  // the mapping keeps the file
    if (data == MAP_FAILED) fail("cannot map", path, error);
    return std::unique_ptr<SharedMapping>(new SharedMapping(static_cast<uint8_t*>(data), size));
}

SharedMapping::~SharedMapping() {
    if (data_) munmap(data_, size_);
}
#endif

}  // namespace sim
