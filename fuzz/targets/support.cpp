#include "targets/support.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "targets/targets.h"

namespace fuzz {

namespace {

failure_handler installed_handler = nullptr;

// Memory-backed folders first: every conversion syncs its output.
std::string base_folder() {
    const char* own = std::getenv("QX2WK1_FUZZ_DIR");
    if (own != nullptr && own[0] != '\0') return own;
    struct stat st;
    if (::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && ::access("/dev/shm", W_OK) == 0)
        return "/dev/shm";
    const char* tmp = std::getenv("TMPDIR");
    if (tmp != nullptr && tmp[0] != '\0') return tmp;
    return "/tmp";
}

struct scratch {
    std::string path;
    scratch() {
        std::string templ = base_folder() + "/qx2wk1-fuzz-XXXXXX";
        if (::mkdtemp(templ.data()) == nullptr) {
            std::fprintf(stderr, "fuzz: cannot make a folder in %s: %s\n", base_folder().c_str(),
                         std::strerror(errno));
            std::abort();
        }
        path = templ;
    }
    // The folder goes with all it holds: a target may make folders in it.
    ~scratch() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    scratch(const scratch&) = delete;
    scratch& operator=(const scratch&) = delete;
};

}  // namespace

void set_failure_handler(failure_handler handler) { installed_handler = handler; }

void fail(const std::string& what, const char* file, int line) {
    std::string message = std::string(file) + ":" + std::to_string(line) + ": " + what;
    if (installed_handler != nullptr) installed_handler(message);
    std::fprintf(stderr, "fuzz check failed: %s\n", message.c_str());
    std::abort();
}

const std::string& scratch_folder() {
    static const scratch folder;
    return folder.path;
}

std::vector<std::string> folder_names(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

void clear_folder(const std::string& dir) {
    for (const std::string& name : folder_names(dir)) ::unlink((dir + "/" + name).c_str());
}

void write_file(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    bool ok = f != nullptr && (bytes.empty() || std::fwrite(bytes.data(), bytes.size(), 1, f) == 1);
    if (f != nullptr && std::fclose(f) != 0) ok = false;
    FUZZ_CHECK(ok, "cannot write " + path);
}

bool read_whole_file(const std::string& path, std::string& bytes) {
    bytes.clear();
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    char buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, got);
    bool ok = std::ferror(f) == 0;
    std::fclose(f);
    return ok;
}

bool file_exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace fuzz
