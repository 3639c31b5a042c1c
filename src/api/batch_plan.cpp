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
#include <optional>
#include <string>
#include <string_view>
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

// A file as the system knows it, whatever path names it.
struct FileId {
    unsigned long long device = 0;
    unsigned long long inode = 0;
    bool operator==(const FileId&) const = default;
};

struct FileIdHash {
    size_t operator()(const FileId& id) const {
        return std::hash<unsigned long long>()(id.inode * 31 + id.device);
    }
};

template <typename Value>
using ByFile = std::unordered_map<FileId, Value, FileIdHash>;

// The worksheets claimed in one folder, by name: the input that claimed each.
using Claims = std::unordered_map<std::string, std::string>;

// An output folder, looked at once: where it is, the names it held, and the
// worksheets claimed in it.
struct Folder {
    bool known = false;  // false: it could not be opened (its outputs look for themselves)
    FileId id;
    std::unordered_set<std::string> names;
    std::string unmade;        // why it could not be made, when it could not
    Claims* claims = nullptr;  // those of the folder as the file it is, when known
};

// The file a path names, links followed (none when there is none).
std::optional<FileId> file_at(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileId{st.st_dev, st.st_ino};
}

// What joining a name to the folder's path puts before the name: the path
// and, unless it is empty or ends with one, a slash.
std::string prefix_of(const fs::path& folder) {
    std::string joined = (folder / "x").string();
    joined.pop_back();
    return joined;
}

// The parent folder of the paths of names joined to the folder's path, as
// each of them reads.
std::string parent_of(const fs::path& folder) {
    return fs::path(prefix_of(folder) + "x").parent_path().string();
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
            if (file_at(path)) hold_all_ = true;
        out_prefix_ = prefix_of(out_dir_);
        out_parent_ = parent_of(out_dir_);
    }

    // The documents held back, once the walk is done: "" or why the batch
    // is refused.
    std::string finish() {
        if (held_.empty() && !hold_all_) return {};
        // The profiles of every document, as the files they are.
        ByFile<std::string> profiles;
        if (!settings_.profile.empty()) {
            if (auto f = file_at(settings_.profile)) profiles.emplace(*f, settings_.profile);
        } else {
            for (const std::string& input : inputs_)
                if (std::string p = profile_beside(input); !p.empty())
                    if (auto f = file_at(p)) profiles.emplace(*f, p);
        }
        for (const std::string& path : settings_.also_written) {
            const auto f = file_at(path);
            if (!f) continue;
            if (auto in = input_files_.find(*f); in != input_files_.end())
                return path + ": would replace the input document " + in->second;
            if (auto pr = profiles.find(*f); pr != profiles.end())
                return path + ": would replace the profile " + pr->second;
        }
        for (auto& [item, exists] : held_) {
            const auto f = exists && item.problem.empty() ? file_at(item.output) : std::nullopt;
            // A document's own input and profile are refused by its own
            // conversion, with a single run's words.
            auto in = f ? input_files_.find(*f) : input_files_.end();
            auto pr = f ? profiles.find(*f) : profiles.end();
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
        std::string name = qx2wk1::output_name(input, format_);
        item.output = out_prefix_ + name;
        if (found) {
            item.input_state = state_of(st);
            item.input_bytes = static_cast<long long>(st.st_size);
        }
        return document(std::move(item), out_parent_, name);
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
        const std::string in_prefix = prefix_of(dir);
        const std::string out_prefix = prefix_of(out_dir_ / rel);
        const std::string out_parent = parent_of(out_dir_ / rel);
        for (const Entry& e : entries) {
            if (e.is_folder) {
                if (!folder(dir / e.name, rel / e.name)) return false;
                continue;
            }
            qx2wk1::BatchItem item;
            item.input = in_prefix + e.name;
            std::string name = qx2wk1::output_name(e.name, format_);
            item.output = out_prefix + name;
            struct stat st {};
            if (::stat(item.input.c_str(), &st) == 0) {
                item.input_state = state_of(st);
                item.input_bytes = static_cast<long long>(st.st_size);
            }
            if (!document(std::move(item), out_parent, name)) return false;
        }
        return true;
    }

    // The folder of an output, looked at the first time it comes up.
    const Folder& output_folder(const std::string& path) {
        // Mostly the folder of the document before.
        if (last_folder_ != nullptr && last_folder_path_ == path) return *last_folder_;
        Folder& f = find_folder(path);
        last_folder_ = &f;
        last_folder_path_ = path;
        return f;
    }

    Folder& find_folder(const std::string& path) {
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
        f.id = FileId{st.st_dev, st.st_ino};
        f.claims = &claimed_in_[f.id];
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
    // The output is item.output, which is name in the folder.
    bool document(qx2wk1::BatchItem&& item, const std::string& folder, const std::string& name) {
        const Folder& f = output_folder(folder);
        if (!f.unmade.empty() && item.problem.empty()) {
            item.problem = f.unmade;
            item.problem_mnemonic = "BADFIL";
        }
        std::optional<FileId> file;
        if (f.known) {
            item.output_state.known = true;
            item.output_state.device = f.id.device;
            struct stat st {};
            if (!f.names.empty() && f.names.count(name) != 0 && ::lstat(item.output.c_str(), &st) == 0) {
                item.output_state = state_of(st);
                if (S_ISLNK(st.st_mode) && ::stat(item.output.c_str(), &st) != 0) st = {};
                if (st.st_ino != 0) file = FileId{st.st_dev, st.st_ino};
            }
        } else {
            struct stat st {};
            if (::stat(item.output.c_str(), &st) == 0) file = FileId{st.st_dev, st.st_ino};
        }
        const bool exists = file.has_value();
        Claims& claims = f.known ? *f.claims : claimed_paths_;
        auto [at, fresh] =
            claims.emplace(f.known ? name : fs::path(item.output).lexically_normal().string(), item.input);
        const std::string* first = &at->second;
        if (fresh && exists) {
            auto [file_at, file_fresh] = claimed_files_.emplace(*file, item.input);
            fresh = file_fresh;
            first = &file_at->second;
        }
        if (!fresh) {
            item.problem = "same output as " + *first + " (" + item.output + ")";
            item.problem_mnemonic = "FLXSTS";
        }
        inputs_.push_back(item.input);
        if (item.input_state.known)
            input_files_.emplace(FileId{item.input_state.device, item.input_state.inode}, item.input);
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
    std::string out_prefix_;  // of the outputs of inputs given as files
    std::string out_parent_;
    std::vector<std::pair<qx2wk1::BatchItem, bool>> held_;  // with whether the worksheet exists
    std::vector<std::string> inputs_;                       // of every document, in order
    ByFile<std::string> input_files_;                       // the inputs as files: their paths
    std::unordered_map<std::string, Folder> folders_;       // by path (the elements stay where they are)
    Folder* last_folder_ = nullptr;
    std::string last_folder_path_;
    // The worksheets claimed, by place (name in a folder known as a file, or
    // the path as written) and by file: the input that claimed each.
    ByFile<Claims> claimed_in_;
    Claims claimed_paths_;
    ByFile<std::string> claimed_files_;
};

}  // namespace

namespace qx2wk1 {

std::string output_name(const std::string& input, Format format) {
    // The name after the last slash, less its last extension (a name that
    // begins with its only dot, ".", and ".." have none).
    const std::string_view path(input);
    const size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (name != "." && name != ".." && dot != std::string_view::npos && dot != 0) name = name.substr(0, dot);
    std::string out(name);
    out += '.';
    out += extension_of(format);
    return out;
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
