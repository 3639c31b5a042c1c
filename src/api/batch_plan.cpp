// The documents of a batch: inputs and folders walked into items, each with
// the worksheet it becomes.
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "qx2wk1/batch.h"

namespace fs = std::filesystem;

namespace {

bool has_document_extension(const fs::path& name) {
    std::string ext = name.extension().string();
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext == ".qxt";
}

long long size_of(const fs::path& path) {
    std::error_code ec;
    auto size = fs::file_size(path, ec);
    return ec ? -1 : static_cast<long long>(size);
}

struct Walk {
    const fs::path& out_dir;
    qx2wk1::Format format;
    std::vector<qx2wk1::BatchItem>& items;

    void unreadable(const fs::path& dir, const std::error_code& ec) const {
        qx2wk1::BatchItem item;
        item.input = dir.string();
        item.problem = "cannot read the folder: " + ec.message();
        item.problem_mnemonic = "BADFIL";
        items.push_back(std::move(item));
    }

    // Adds the documents under dir, whose place below the walked folder is
    // rel, in the order of their names; folders are entered where their name
    // falls (links to folders are not followed, which keeps a walk finite).
    void folder(const fs::path& dir, const fs::path& rel) const {
        struct Entry {
            std::string name;
            bool is_folder;
        };
        std::vector<Entry> entries;
        std::error_code ec;
        fs::directory_iterator it(dir, ec);
        if (ec) {
            unreadable(dir, ec);
            return;
        }
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            std::error_code kind_ec;
            bool is_folder = it->symlink_status(kind_ec).type() == fs::file_type::directory;
            if (is_folder || (it->is_regular_file(kind_ec) && has_document_extension(it->path().filename())))
                entries.push_back({it->path().filename().string(), is_folder});
        }
        if (ec) {
            unreadable(dir, ec);
            return;
        }
        std::sort(entries.begin(), entries.end(),
                  [](const Entry& a, const Entry& b) { return a.name < b.name; });
        for (const Entry& e : entries) {
            if (e.is_folder) {
                folder(dir / e.name, rel / e.name);
                continue;
            }
            qx2wk1::BatchItem item;
            item.input = (dir / e.name).string();
            item.output = (out_dir / rel / qx2wk1::output_name(e.name, format)).string();
            item.input_bytes = size_of(item.input);
            items.push_back(std::move(item));
        }
    }
};

}  // namespace

namespace qx2wk1 {

std::string output_name(const std::string& input, Format format) {
    return fs::path(input).filename().stem().string() + "." + extension_of(format);
}

std::vector<BatchItem> plan_batch(const std::vector<std::string>& inputs, const std::string& out_dir,
                                  Format format) {
    std::vector<BatchItem> items;
    const fs::path out(out_dir);
    const Walk walk{out, format, items};
    for (const std::string& input : inputs) {
        std::error_code ec;
        if (!input.empty() && fs::is_directory(input, ec)) {
            walk.folder(input, fs::path());
            continue;
        }
        BatchItem item;
        item.input = input;
        item.output = (out / output_name(input, format)).string();
        item.input_bytes = size_of(input);
        items.push_back(std::move(item));
    }

    // The first document to claim a worksheet gets it. Paths are compared as
    // written, less "." and ".." steps and doubled slashes, and an existing
    // worksheet also as the file it is, which two paths may name through
    // links. (Looking every name up here, in one thread, also spares the
    // workers a lookup that would wait for the folder while other workers
    // create their files in it.)
    std::unordered_map<std::string, size_t> claimed;
    std::unordered_map<std::string, size_t> claimed_files;
    for (size_t i = 0; i < items.size(); i++) {
        BatchItem& item = items[i];
        if (!item.problem.empty() || item.output.empty()) continue;
        auto [at, fresh] = claimed.emplace(fs::path(item.output).lexically_normal().string(), i);
        struct stat st {};
        if (fresh && ::stat(item.output.c_str(), &st) == 0) {
            std::string file = std::to_string(static_cast<uintmax_t>(st.st_dev)) + ":" +
                               std::to_string(static_cast<uintmax_t>(st.st_ino));
            std::tie(at, fresh) = claimed_files.emplace(file, i);
        }
        if (fresh) continue;
        item.problem = "same output as " + items[at->second].input + " (" + item.output + ")";
        item.problem_mnemonic = "FLXSTS";
    }
    return items;
}

}  // namespace qx2wk1
