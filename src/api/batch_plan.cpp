// The documents of a batch: inputs and folders walked into items, each with
// the worksheet it becomes.
#include "api/batch_plan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/services.h"
#include "qx2wk1/batch.h"

using qx2wk1::detail::cut_extension;

namespace fs = std::filesystem;

namespace {

bool has_document_extension(const std::string& name) {
    size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0) return false;
    std::string ext = name.substr(dot);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext == ".qxt";
}

qx2wk1::PathState state_of(const struct stat& st) {
    qx2wk1::PathState s;
    s.known = true;
    s.exists = true;
    s.mode = st.st_mode;
    s.device = st.st_dev;
    s.inode = st.st_ino;
    return s;
}

std::string identity(unsigned long long device, unsigned long long inode) {
    return std::to_string(device) + ":" + std::to_string(inode);
}

// An output folder, looked at once: where it is, and the names it held.
struct Folder {
    bool known = false;  // false: it could not be opened (its outputs look for themselves)
    unsigned long long device = 0;
    unsigned long long inode = 0;
    std::unordered_set<std::string> names;
    std::string unmade;  // why it could not be made, when it could not
};

// The identity of the file a path names, links followed ("" when none).
std::string file_at(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? identity(st.st_dev, st.st_ino) : std::string();
}

// The profile a document finds beside it: its path without the extension,
// plus ".@qx", else ".@tf" ("" when neither is there).
std::string profile_beside(const std::string& input) {
    const std::string base = cut_extension(input);
    for (const char* ext : {".@qx", ".@tf"}) {
        struct stat st {};
        if (::stat((base + ext).c_str(), &st) == 0) return base + ext;
    }
    return {};
}

class Planner {
public:
    Planner(const qx2wk1::PlanSettings& settings, const std::function<bool(qx2wk1::BatchItem&&)>& emit)
        : out_dir_(settings.out_dir),
          format_(settings.format),
          make_folders_(settings.make_folders),
          settings_(settings),
          emit_(emit) {
        hold_all_ = settings.in_order;
        for (const std::string& path : settings.also_written)
            if (!file_at(path).empty()) hold_all_ = true;
    }

    // The documents held back, once the walk is done: "" or why the batch
    // is refused.
    std::string finish() {
        if (held_.empty() && !hold_all_) return {};
        // The profiles of every document, as the files they are.
        std::unordered_map<std::string, std::string> profiles;
        if (!settings_.profile.empty()) {
            if (std::string f = file_at(settings_.profile); !f.empty())
                profiles.emplace(f, settings_.profile);
        } else {
            for (const std::string& input : inputs_)
                if (std::string p = profile_beside(input); !p.empty())
                    if (std::string f = file_at(p); !f.empty()) profiles.emplace(f, p);
        }
        for (const std::string& path : settings_.also_written) {
            const std::string f = file_at(path);
            if (f.empty()) continue;
            if (auto in = input_files_.find(f); in != input_files_.end())
                return path + ": would replace the input document " + in->second;
            if (auto pr = profiles.find(f); pr != profiles.end())
                return path + ": would replace the profile " + pr->second;
        }
        for (auto& [item, exists] : held_) {
            const std::string f = exists && item.problem.empty() ? file_at(item.output) : std::string();
            // A document's own input and profile are refused by its own
            // conversion, with a single run's words.
            auto in = f.empty() ? input_files_.end() : input_files_.find(f);
            auto pr = f.empty() ? profiles.end() : profiles.find(f);
            if (in != input_files_.end() && in->second != item.input) {
                item.problem = item.output + ": the worksheet would replace the input document " + in->second;
                item.problem_mnemonic = "BADFIL";
            } else if (pr != profiles.end() && in == input_files_.end() &&
                       pr->second !=
                           (settings_.profile.empty() ? profile_beside(item.input) : settings_.profile)) {
                item.problem = item.output + ": the worksheet would replace the profile " + pr->second;
                item.problem_mnemonic = "BADFIL";
            }
            if (!emit_(std::move(item))) break;
        }
        held_.clear();
        return {};
    }

    // Plans one input as given; false when the walk is to end.
    bool input(const std::string& input) {
        struct stat st {};
        const bool found = !input.empty() && ::stat(input.c_str(), &st) == 0;
        if (found && S_ISDIR(st.st_mode)) return folder(input, fs::path());
        qx2wk1::BatchItem item;
        item.input = input;
        item.output = (out_dir_ / qx2wk1::output_name(input, format_)).string();
        if (found) {
            item.input_state = state_of(st);
            item.input_bytes = static_cast<long long>(st.st_size);
        }
        return document(std::move(item));
    }

private:
    bool unreadable(const fs::path& dir, const std::error_code& ec) const {
        qx2wk1::BatchItem item;
        item.input = dir.string();
        item.problem = "cannot read the folder: " + ec.message();
        item.problem_mnemonic = "BADFIL";
        return emit_(std::move(item));
    }

    // Adds the documents under dir, whose place below the walked folder is
    // rel, in the order of their names; folders are entered where their name
    // falls (links to folders are not followed, which keeps a walk finite).
    bool folder(const fs::path& dir, const fs::path& rel) {
        struct Entry {
            std::string name;
            bool is_folder;
        };
        std::vector<Entry> entries;
        std::error_code ec;
        fs::directory_iterator it(dir, ec);
        if (ec) return unreadable(dir, ec);
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            std::error_code kind_ec;
            bool is_folder = it->symlink_status(kind_ec).type() == fs::file_type::directory;
            std::string name = it->path().filename().string();
            if (is_folder || (has_document_extension(name) && it->is_regular_file(kind_ec)))
                entries.push_back({std::move(name), is_folder});
        }
        if (ec) return unreadable(dir, ec);
        std::sort(entries.begin(), entries.end(),
                  [](const Entry& a, const Entry& b) { return a.name < b.name; });
        for (const Entry& e : entries) {
            if (e.is_folder) {
                if (!folder(dir / e.name, rel / e.name)) return false;
                continue;
            }
            qx2wk1::BatchItem item;
            item.input = (dir / e.name).string();
            item.output = (out_dir_ / rel / qx2wk1::output_name(e.name, format_)).string();
            struct stat st {};
            if (::stat(item.input.c_str(), &st) == 0) {
                item.input_state = state_of(st);
                item.input_bytes = static_cast<long long>(st.st_size);
            }
            if (!document(std::move(item))) return false;
        }
        return true;
    }

    // The folder of an output, looked at the first time it comes up.
    const Folder& output_folder(const std::string& path) {
        auto found = folders_.find(path);
        if (found != folders_.end()) return found->second;
        Folder& f = folders_[path];
        bool made = false;
        if (make_folders_) {
            std::error_code ec;
            made = fs::create_directories(path.empty() ? fs::path(".") : fs::path(path), ec);
            // A folder that cannot be made fails its documents with the reason.
            if (ec && !fs::is_directory(path))
                f.unmade = path + ": cannot create the folder: " + ec.message();
        }
        int fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            if (fd >= 0) ::close(fd);
            return f;
        }
        f.device = st.st_dev;
        f.inode = st.st_ino;
        // A folder made just now is empty; another is read once, for the
        // names of the outputs that exist already.
        if (made) {
            ::close(fd);
            f.known = true;
            return f;
        }
        DIR* d = ::fdopendir(fd);
        if (d == nullptr) {
            ::close(fd);
            return f;
        }
        while (const dirent* e = ::readdir(d)) f.names.emplace(e->d_name);
        ::closedir(d);
        f.known = true;
        return f;
    }

    // Looks at the document's output and hands the document out. The first
    // document to claim a worksheet gets it: paths are compared by their
    // folder (as the file it is, else as written, less "." and ".." steps and
    // doubled slashes) and name, and an existing worksheet also as the file it
    // is, which two paths may name through links.
    bool document(qx2wk1::BatchItem&& item) {
        const fs::path out(item.output);
        const std::string name = out.filename().string();
        const Folder& f = output_folder(out.parent_path().string());
        if (!f.unmade.empty() && item.problem.empty()) {
            item.problem = f.unmade;
            item.problem_mnemonic = "BADFIL";
        }
        std::string key =
            f.known ? identity(f.device, f.inode) + "/" + name : out.lexically_normal().string();
        std::string file;
        if (f.known) {
            item.output_state.known = true;
            item.output_state.device = f.device;
            struct stat st {};
            if (f.names.count(name) != 0 && ::lstat(item.output.c_str(), &st) == 0) {
                item.output_state = state_of(st);
                if (S_ISLNK(st.st_mode) && ::stat(item.output.c_str(), &st) != 0) st = {};
                if (st.st_ino != 0) file = identity(st.st_dev, st.st_ino);
            }
        } else {
            struct stat st {};
            if (::stat(item.output.c_str(), &st) == 0) file = identity(st.st_dev, st.st_ino);
        }
        const bool exists = !file.empty();
        auto [at, fresh] = claimed_.emplace(std::move(key), item.input);
        if (fresh && exists) std::tie(at, fresh) = claimed_files_.emplace(std::move(file), item.input);
        if (!fresh) {
            item.problem = "same output as " + at->second + " (" + item.output + ")";
            item.problem_mnemonic = "FLXSTS";
        }
        inputs_.push_back(item.input);
        if (item.input_state.known)
            input_files_.emplace(identity(item.input_state.device, item.input_state.inode), item.input);
        // A worksheet that exists may be another document's input or profile,
        // which only the whole list tells.
        if (hold_all_ || (exists && item.problem.empty())) {
            held_.emplace_back(std::move(item), exists);
            return true;
        }
        return emit_(std::move(item));
    }

    const fs::path out_dir_;
    const qx2wk1::Format format_;
    const bool make_folders_;
    const qx2wk1::PlanSettings& settings_;
    const std::function<bool(qx2wk1::BatchItem&&)>& emit_;
    bool hold_all_ = false;
    std::vector<std::pair<qx2wk1::BatchItem, bool>> held_;      // with whether the worksheet exists
    std::vector<std::string> inputs_;                           // of every document, in order
    std::unordered_map<std::string, std::string> input_files_;  // the inputs as files: their paths
    std::unordered_map<std::string, Folder> folders_;
    // The worksheets claimed, by place and by file: the input that claimed each.
    std::unordered_map<std::string, std::string> claimed_;
    std::unordered_map<std::string, std::string> claimed_files_;
};

}  // namespace

namespace qx2wk1 {

std::string output_name(const std::string& input, Format format) {
    return fs::path(input).filename().stem().string() + "." + extension_of(format);
}

std::string walk_batch(const std::vector<std::string>& inputs, const PlanSettings& settings,
                       const std::function<bool(BatchItem&&)>& emit) {
    Planner planner(settings, emit);
    for (const std::string& input : inputs)
        if (!planner.input(input)) return {};
    return planner.finish();
}

std::vector<BatchItem> plan_batch(const std::vector<std::string>& inputs, const std::string& out_dir,
                                  Format format) {
    std::vector<BatchItem> items;
    PlanSettings settings;
    settings.out_dir = out_dir;
    settings.format = format;
    settings.in_order = true;
    walk_batch(inputs, settings, [&items](BatchItem&& item) {
        items.push_back(std::move(item));
        return true;
    });
    return items;
}

}  // namespace qx2wk1
