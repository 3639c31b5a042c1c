// The batch runner: worker threads taking documents one after another, and
// the calling thread putting finished worksheets in place in groups and
// reporting progress.
//
// A worker converts with a deferred commit: its worksheet stays in a
// temporary file beside the output, flushed but not synced. The calling
// thread gathers the worksheets finished for a moment, syncs their file
// system once, and only then renames them over their outputs: no rename
// comes before its data is on disk, and the sync, which costs more than a
// small document's conversion, is paid once for the whole group while the
// workers go on.
#include "qx2wk1/batch.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/errors.h"

using namespace qx2wk1::detail;

namespace {

using Clock = std::chrono::steady_clock;

// A group is committed when it holds this many worksheets, or when its
// first one has waited this long: a few syncs a second however fast the
// documents come, and a finished worksheet is in place soon after.
constexpr size_t GROUP_MAX = 512;
constexpr std::chrono::milliseconds GROUP_WAIT{50};

// A converted document whose worksheet waits for its commit.
struct Finished {
    size_t index;
    qx2wk1::Result result;
    double milliseconds;
};

double milliseconds_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// A document that failed without a conversion, or whose worksheet could
// not be put in place.
void fail(qx2wk1::Result& result, int code, const std::string& mnemonic, const std::string& message) {
    result.status = qx2wk1::EXIT_FATAL;
    result.error_code = code;
    result.mnemonic = mnemonic;
    result.message = message;
}

// Writes the data of every file of the file system holding path to disk.
// Returns 0 or the errno of the failure.
int sync_file_system_of(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    int err = ::syncfs(fd) == 0 ? 0 : errno;
    ::close(fd);
    return err;
}

class Runner {
public:
    Runner(const std::vector<qx2wk1::BatchItem>& items, const qx2wk1::BatchOptions& options)
        : items_(items),
          options_(options),
          workers_(std::clamp<size_t>(options.jobs, 1, std::max<size_t>(items.size(), 1))),
          in_flight_(std::make_unique<std::atomic<long long>[]>(workers_)),
          start_(Clock::now()) {
        totals_.total = items.size();
        for (const qx2wk1::BatchItem& item : items)
            if (item.input_bytes > 0) totals_.bytes_total += item.input_bytes;
    }

    qx2wk1::BatchSummary run();

private:
    bool stop_requested() const { return stop_value() != 0; }
    int stop_value() const {
        const std::atomic<int>* stop = options_.conversion.stop;
        return stop != nullptr ? stop->load() : 0;
    }

    void work(size_t slot);
    qx2wk1::Result convert_one(const qx2wk1::BatchItem& item, size_t slot) const;
    void commit(std::vector<Finished>& group);
    // Counts a finished document and hands it to the caller; the lock is held.
    void report(size_t index, const qx2wk1::Result& result, double milliseconds);
    // Where the batch stands; the lock is held.
    qx2wk1::BatchProgress progress_now();

    const std::vector<qx2wk1::BatchItem>& items_;
    const qx2wk1::BatchOptions& options_;
    // The output folders that could not be made, with the reason, written
    // before the workers start.
    std::unordered_map<std::string, std::string> unmade_;
    const size_t workers_;
    std::atomic<size_t> next_{0};
    // The bytes each worker has read of the document it converts, and those
    // of the documents already converted.
    std::unique_ptr<std::atomic<long long>[]> in_flight_;
    std::atomic<long long> bytes_done_{0};
    const Clock::time_point start_;

    std::mutex lock_;  // guards everything below and the caller's callbacks
    std::condition_variable wake_;
    std::vector<Finished> waiting_;    // converted, for the next commit
    Clock::time_point first_waiting_;  // when the first of them came
    size_t workers_running_ = 0;
    qx2wk1::BatchProgress totals_;
    int status_ = qx2wk1::EXIT_DONE;
};

qx2wk1::Result Runner::convert_one(const qx2wk1::BatchItem& item, size_t slot) const {
    // Its folder could not be made: why, rather than the missing folder.
    if (auto unmade = unmade_.find(std::filesystem::path(item.output).parent_path().string());
        unmade != unmade_.end()) {
        qx2wk1::Result result;
        fail(result, ERR_BADFIL, "BADFIL", unmade->second);
        return result;
    }
    qx2wk1::Options o = options_.conversion;
    o.input = item.input;
    o.output = item.output;
    o.display = qx2wk1::Display::silent;
    o.defer_commit = options_.group_commit;
    std::atomic<long long>& read = in_flight_[slot];
    o.progress = [&read](const qx2wk1::Progress& p) { read.store(p.bytes_read, std::memory_order_relaxed); };
    return qx2wk1::convert(o);
}

void Runner::work(size_t slot) {
    while (!stop_requested()) {
        size_t index = next_.fetch_add(1);
        if (index >= items_.size()) break;
        const qx2wk1::BatchItem& item = items_[index];
        Clock::time_point began = Clock::now();
        qx2wk1::Result result;
        if (item.problem.empty()) {
            try {
                result = convert_one(item, slot);
            } catch (const std::bad_alloc&) {
                // Too little memory to set the conversion up: this document fails.
                fail(result, ERR_FLSYSER, "FLSYSER", "Out of memory");
            }
        } else {
            int16_t code = item.problem_mnemonic == "FLXSTS" ? ERR_FLXSTS : ERR_BADFIL;
            fail(result, code, item.problem_mnemonic, item.problem);
        }
        double ms = milliseconds_between(began, Clock::now());
        in_flight_[slot].store(0, std::memory_order_relaxed);
        if (item.input_bytes > 0) bytes_done_.fetch_add(item.input_bytes, std::memory_order_relaxed);
        // A conversion cut short by a stop is no result: its output is as it was.
        if (result.stopped != 0) break;

        std::lock_guard<std::mutex> hold(lock_);
        if (!result.pending.temp_path.empty()) {
            if (waiting_.empty()) first_waiting_ = Clock::now();
            waiting_.push_back({index, std::move(result), ms});
            // The committer needs to know when a group starts and when one is full.
            if (waiting_.size() == 1 || waiting_.size() >= GROUP_MAX) wake_.notify_one();
        } else {
            report(index, result, ms);
        }
    }
    std::lock_guard<std::mutex> hold(lock_);
    workers_running_--;
    wake_.notify_one();
}

void Runner::commit(std::vector<Finished>& group) {
    // Each file system the worksheets are on is synced once: their data is
    // then on disk, and they may replace their outputs.
    std::vector<std::pair<dev_t, int>> synced;  // the device, the errno of its sync
    std::vector<int> errors(group.size(), 0);
    for (size_t k = 0; k < group.size(); k++) {
        const std::string& temp = group[k].result.pending.temp_path;
        struct stat st {};
        if (::stat(temp.c_str(), &st) != 0) {
            errors[k] = errno;
            continue;
        }
        auto known = std::find_if(synced.begin(), synced.end(),
                                  [&st](const std::pair<dev_t, int>& s) { return s.first == st.st_dev; });
        if (known == synced.end())
            known = synced.insert(synced.end(), {st.st_dev, sync_file_system_of(temp)});
        errors[k] = known->second;
    }
    // The last moment a stop keeps the outputs as they were.
    if (stop_requested()) {
        for (Finished& f : group) qx2wk1::discard_pending(f.result.pending);
        return;
    }
    for (size_t k = 0; k < group.size(); k++) {
        qx2wk1::Result& result = group[k].result;
        std::string target = result.pending.target;
        if (errors[k] != 0)
            qx2wk1::discard_pending(result.pending);
        else
            errors[k] = qx2wk1::commit_pending(result.pending);
        if (errors[k] != 0) fail(result, ERR_SYSTEM, "SYSTEM", target + ": " + system_reason(errors[k]));
    }
    std::lock_guard<std::mutex> hold(lock_);
    for (const Finished& f : group) report(f.index, f.result, f.milliseconds);
}

qx2wk1::BatchProgress Runner::progress_now() {
    qx2wk1::BatchProgress p = totals_;
    p.bytes_read = bytes_done_.load(std::memory_order_relaxed);
    for (size_t w = 0; w < workers_; w++) p.bytes_read += in_flight_[w].load(std::memory_order_relaxed);
    p.seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    return p;
}

void Runner::report(size_t index, const qx2wk1::Result& result, double milliseconds) {
    totals_.done++;
    if (result.status == qx2wk1::EXIT_FATAL)
        totals_.failed++;
    else if (result.status == qx2wk1::EXIT_DROPPED_CELLS)
        totals_.dropped++;
    status_ = std::max(status_, result.status);
    if (!options_.on_document) return;
    qx2wk1::BatchDocument doc;
    doc.index = index;
    doc.item = &items_[index];
    doc.result = result;
    doc.milliseconds = milliseconds;
    options_.on_document(doc, progress_now());
}

qx2wk1::BatchSummary Runner::run() {
    // The folders the worksheets go to; one that cannot be made fails its
    // documents, with the reason it could not be made.
    std::unordered_set<std::string> folders;
    for (const qx2wk1::BatchItem& item : items_) {
        if (!item.problem.empty() || item.output.empty()) continue;
        std::filesystem::path folder = std::filesystem::path(item.output).parent_path();
        if (folder.empty() || !folders.insert(folder.string()).second) continue;
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (ec && !std::filesystem::is_directory(folder))
            unmade_[folder.string()] = folder.string() + ": cannot create the folder: " + ec.message();
    }

    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> hold(lock_);
        for (size_t w = 0; w < workers_ && !items_.empty(); w++) {
            try {
                threads.emplace_back([this, w] { work(w); });
                workers_running_++;
            } catch (const std::system_error&) {
                break;  // as many workers as the system gives
            }
        }
    }
    // Without any thread to spare the calling thread converts them all.
    if (threads.empty() && !items_.empty()) {
        workers_running_ = 1;
        work(0);
    }

    const auto interval = std::chrono::milliseconds(std::max(options_.progress_interval_ms, 1));
    Clock::time_point next_tick = Clock::now() + interval;
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        const bool group_due = waiting_.size() >= GROUP_MAX || workers_running_ == 0 ||
                               Clock::now() >= first_waiting_ + GROUP_WAIT;
        if (!waiting_.empty() && group_due) {
            std::vector<Finished> group;
            group.swap(waiting_);
            hold.unlock();
            commit(group);
            hold.lock();
            continue;
        }
        if (workers_running_ == 0) break;
        if (Clock::now() >= next_tick) {
            if (options_.on_progress) options_.on_progress(progress_now());
            // A worker waiting for its input to come through a pipe learns
            // of the stop only when the wait is cut short.
            if (options_.wake_signal != 0 && stop_requested())
                for (std::thread& t : threads) ::pthread_kill(t.native_handle(), options_.wake_signal);
            next_tick = Clock::now() + interval;
        }
        wake_.wait_until(hold,
                         waiting_.empty() ? next_tick : std::min(next_tick, first_waiting_ + GROUP_WAIT));
    }
    hold.unlock();
    for (std::thread& t : threads) t.join();

    hold.lock();
    qx2wk1::BatchSummary summary;
    summary.totals = progress_now();
    summary.status = status_;
    if (totals_.done < totals_.total) summary.stopped = stop_value();
    if (options_.on_progress) options_.on_progress(summary.totals);
    return summary;
}

}  // namespace

namespace qx2wk1 {

BatchSummary run_batch(const std::vector<BatchItem>& items, const BatchOptions& options) {
    Runner runner(items, options);
    return runner.run();
}

}  // namespace qx2wk1
