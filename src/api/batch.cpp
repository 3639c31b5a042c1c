// The batch runner: a planner handing out documents as it finds them,
// worker threads that convert them and put each worksheet in place
// themselves, and a syncer that puts the finished worksheets on disk in
// groups.
//
// A worker converts with a deferred commit: its worksheet is a file without
// a name in the output's folder, written but not synced. The worker hands it
// to the syncer and goes on with the next document; the syncer syncs the
// file system once for every worksheet handed in meanwhile, and the worker
// links each worksheet whose sync is done into place between its
// conversions. No worksheet is put in place before its data is on disk, the
// sync (which costs more than a small document's conversion) is paid once
// for a whole group, and no worker waits for it while it has something to
// convert. The calling thread starts the threads, shows the progress and
// wakes the workers for a stop.
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <semaphore>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "api/batch_plan.h"
#include "api/conversion.h"
#include "api/endpoints.h"
#include "base/errors.h"
#include "base/services.h"
#include "base/stream_cache.h"
#include "qx2wk1/batch.h"

using namespace qx2wk1::detail;

namespace {

using Clock = std::chrono::steady_clock;

// The syncer waits this long after a sync for a group to gather, or less
// when a worker waits for it. A sync of a disk takes longer than that, and
// the worksheets handed in meanwhile make the next group: the workers link
// the worksheets of each group while they go on converting, instead of all
// of them after a long wait. A sync that had next to nothing to write (a
// file system in memory) is followed by a short wait: small groups spread
// the links over the conversions; on a disk, syncs that close together
// would take its time from the conversions.
using Wait = std::chrono::microseconds;
constexpr Wait GROUP_WAIT{5000};
constexpr Wait GROUP_WAIT_AFTER_CHEAP_SYNC{500};
constexpr Wait CHEAP_SYNC{100};
constexpr Wait IDLE_WAIT{80000};

// The documents the planner hands out at a time, while no worker waits.
constexpr size_t HAND_OUT = 16;

// The most documents a worker takes at a time, while many more wait: each
// take is a turn at the lock the other workers and the planner share.
constexpr size_t TAKE_MOST = 8;

// A document taken by a worker: its place in the list, and itself.
struct Taken {
    size_t index;
    const qx2wk1::BatchItem* item;
};

// The workers that link at the same time. Links into one folder queue on
// its lock in the system, where a waiting thread spins instead of
// converting; a worker that finds no turn free goes on converting and links
// its worksheets after a later document.
constexpr std::ptrdiff_t LINK_TURNS = 2;

// Whether a worker may have a table of descriptors of its own. Under
// ThreadSanitizer it may not: the sanitizer keeps one table for the process,
// where one number in two tables would look like a race.
#if defined(__SANITIZE_THREAD__)
constexpr bool OWN_DESCRIPTORS_ALLOWED = false;
#else
constexpr bool OWN_DESCRIPTORS_ALLOWED = true;
#endif

// A converted document whose worksheet waits for its sync.
struct Waiting {
    size_t index;
    const qx2wk1::BatchItem* item;
    qx2wk1::Result result;
    double milliseconds;
    size_t device;       // of the syncer's devices
    uint64_t ticket;     // the count of worksheets handed in on it, this one included
    int place_error{0};  // what kept it from its place: the errno of a failed sync, or of the link
};

// A file system the syncer syncs.
struct Device {
    unsigned long long id = 0;
    std::string folder;  // a folder on it, opened for its syncs
    int fd = -1;
    int open_error = 0;
    uint64_t handed_in = 0;  // worksheets handed in
    uint64_t synced = 0;     // of them, covered by a finished sync
    // The syncs that failed: the worksheets after the first count, up to the
    // second, did not reach the disk for the errno.
    std::vector<std::tuple<uint64_t, uint64_t, int>> failures;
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

void fail_out_of_memory(qx2wk1::Result& result) {
    qx2wk1::discard_pending(result.pending);
    result = {};
    result.status = qx2wk1::EXIT_FATAL;
    result.error_code = ERR_FLSYSER;
    // Short strings: kept in place, they need no memory of their own.
    result.mnemonic = "FLSYSER";
    result.message = "Out of memory";
}

std::string folder_of(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

// Whether the worksheets of a file system are made one at a time. On a
// disk's file system a new file's inode comes from a scan of its folder's
// group that every creator shares, where creations at once contend and one
// at a time goes faster; a file system in memory has no such scan, and
// there a turn would only make the workers wait. The file system of an
// output on a device not yet known is looked at, once for each worker.
bool made_in_turn(unsigned long long device, const std::string& output,
                  std::vector<std::pair<unsigned long long, bool>>& known) {
    // The kinds of tmpfs and ramfs, as statfs gives them.
    constexpr decltype(statfs::f_type) TMPFS_KIND = 0x01021994;
    constexpr decltype(statfs::f_type) RAMFS_KIND = 0x858458f6;
    if (device == 0) return false;
    for (const auto& [d, in_turn] : known)
        if (d == device) return in_turn;
    struct statfs fs {};
    const bool in_memory =
        ::statfs(folder_of(output).c_str(), &fs) == 0 && (fs.f_type == TMPFS_KIND || fs.f_type == RAMFS_KIND);
    known.emplace_back(device, !in_memory);
    return !in_memory;
}

// The most workers worth running: four for each processor.
size_t most_jobs(unsigned jobs) {
    const size_t processors = std::max(std::thread::hardware_concurrency(), 1U);
    return std::clamp<size_t>(jobs, 1, 4 * processors);
}

// The threads the batch started, joined however the batch ends.
struct Threads {
    std::vector<std::thread> workers;
    std::thread planner;
    std::thread syncer;

    Threads() = default;
    Threads(const Threads&) = delete;
    Threads& operator=(const Threads&) = delete;
    ~Threads() { join(); }
    void join() {
        for (std::thread& t : workers)
            if (t.joinable()) t.join();
        if (planner.joinable()) planner.join();
        if (syncer.joinable()) syncer.join();
    }
};

class Runner {
public:
    Runner(const qx2wk1::BatchOptions& options)
        : options_(options),
          max_workers_(most_jobs(options.jobs)),
          in_flight_(std::make_unique<std::atomic<long long>[]>(max_workers_)),
          umask_(static_cast<int>(current_umask())),
          group_commit_(options.group_commit),
          start_(Clock::now()) {
        // Every worksheet waiting for its sync keeps its file open: what the
        // process may open, less what the conversions themselves use, shared
        // by the workers.
        struct rlimit limit {};
        rlim_t open_max = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : 1024;
        if (open_max == RLIM_INFINITY || open_max > (1U << 20)) open_max = 1U << 20;
        const size_t budget = open_max > 256 ? static_cast<size_t>(open_max) - 128 : 64;
        waiting_max_ = std::clamp<size_t>(budget / max_workers_ / 2, 2, 1024);
        // The table of descriptors made as large as the batch will need it,
        // before the threads start: each time a process with threads outgrows
        // it, the system waits for all of them to be out of their calls, and
        // every thread opening a file meanwhile waits as well.
        const size_t need = max_workers_ * (waiting_max_ + 8) + 64;
        if (need < static_cast<size_t>(open_max)) {
            const int high = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, static_cast<int>(need));
            if (high >= 0) ::close(high);
        }
    }

    // Converts the items given; or, with inputs, those the planner finds.
    qx2wk1::BatchSummary run(const std::vector<qx2wk1::BatchItem>* items,
                             const std::vector<std::string>* inputs, const std::string& out_dir);

private:
    int stop_value() const {
        const std::atomic<int>* stop = options_.conversion.stop;
        return stop != nullptr ? stop->load() : 0;
    }
    // Whether the workers are to stop: asked by the caller, or the batch
    // itself failed.
    bool halted() const { return stop_value() != 0 || aborted_.load(); }
    // Ends the batch for a reason of its own: a fixed text, which needs no
    // memory, or one made for the occasion.
    void abort(const char* why);
    void abort(const std::string& why);
    void halt_all();

    // The planner's side: one document more, or the end of the list.
    bool add(qx2wk1::BatchItem&& item);
    void hand_out();
    void plan(const std::vector<std::string>& inputs, const std::string& out_dir);
    // The end of the list; with then_work, the planner goes on as a worker.
    void planned(bool then_work = false);

    void work(size_t slot);
    // The next documents of the list for this worker, a few while many
    // wait, else one; false at the end of the list or for a stop.
    bool take(std::vector<Taken>& taken);
    // What a worker keeps from one document to the next: its streams, and
    // which file systems make their files in turn.
    struct WorkerKeep {
        stream_cache streams;
        std::vector<std::pair<unsigned long long, bool>> made_in_turn;
    };
    void convert_one(size_t index, const qx2wk1::BatchItem& item, size_t slot, std::vector<Waiting>& waiting,
                     WorkerKeep& keep);
    // Hands a finished worksheet to the syncer; returns its ticket.
    std::pair<size_t, uint64_t> hand_in(const qx2wk1::PendingOutput& pending);
    // Puts in place the worksheets whose sync is done; with wait, waits for
    // the first one's first.
    void settle(std::vector<Waiting>& waiting, bool wait);

    void sync_loop();
    void sync_folders(qx2wk1::BatchSummary& summary);

    // Counts a finished document and hands it to the caller.
    void report(size_t index, const qx2wk1::BatchItem& item, const qx2wk1::Result& result, double ms);
    // Where the batch stands; report_lock_ is held.
    qx2wk1::BatchProgress progress_now();
    void supervise(Threads& threads, bool plan_here, const std::vector<std::string>* inputs,
                   const std::string& out_dir);

    const qx2wk1::BatchOptions& options_;
    const size_t max_workers_;
    // The bytes each worker has read of the document it converts, and those
    // of the documents already converted.
    std::unique_ptr<std::atomic<long long>[]> in_flight_;
    std::atomic<long long> bytes_done_{0};
    const int umask_;  // read once for every document
    bool group_commit_;
    size_t waiting_max_ = 2;  // worksheets a worker keeps waiting for their sync
    const Clock::time_point start_;
    std::atomic<bool> aborted_{false};

    // The documents and their handing out.
    std::mutex lock_;
    std::condition_variable work_ready_;  // for the workers: a document, or the end
    std::condition_variable supervisor_;  // for the calling thread: a document, a worker's end
    std::deque<qx2wk1::BatchItem> items_;
    size_t next_ = 0;
    bool planning_done_ = false;
    size_t workers_running_ = 0;
    std::string error_;
    const char* fixed_error_ = nullptr;
    std::atomic<size_t> planned_{0};
    // The planner's: the documents found and not yet handed out, and how
    // many were.
    std::vector<qx2wk1::BatchItem> found_;
    size_t handed_out_ = 0;
    std::atomic<size_t> idle_workers_{0};  // workers waiting for a document
    bool planner_works_ = false;           // the planner converts once the list is done
    std::atomic<long long> bytes_total_{0};

    // The syncer's side.
    std::mutex sync_lock_;
    std::condition_variable sync_work_;  // for the syncer
    std::condition_variable synced_;     // for the workers waiting for a sync
    std::deque<Device> devices_;
    bool syncer_done_ = false;  // no worker hands anything in any more
    size_t workers_waiting_ = 0;
    std::counting_semaphore<LINK_TURNS> link_turns_{LINK_TURNS};
    // Held while a worksheet's file is made, where that goes one at a time:
    // a turn is waited for briefly before sleeping, which a mutex does not.
    std::binary_semaphore make_turn_{1};

    // The results, and the caller's callbacks, one at a time.
    std::mutex report_lock_;
    qx2wk1::BatchProgress totals_;
    int status_ = qx2wk1::EXIT_DONE;
};

void Runner::abort(const char* why) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (fixed_error_ == nullptr && error_.empty()) fixed_error_ = why;
    }
    halt_all();
}

void Runner::abort(const std::string& why) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        try {
            if (fixed_error_ == nullptr && error_.empty()) error_ = why;
        } catch (const std::bad_alloc&) {
            fixed_error_ = "Out of memory";
        }
    }
    halt_all();
}

void Runner::halt_all() {
    aborted_.store(true);
    work_ready_.notify_all();
    supervisor_.notify_all();
    std::lock_guard<std::mutex> hold(sync_lock_);
    sync_work_.notify_all();
    synced_.notify_all();
}

bool Runner::add(qx2wk1::BatchItem&& item) {
    if (halted()) return false;
    if (item.input_bytes > 0) bytes_total_.fetch_add(item.input_bytes, std::memory_order_relaxed);
    planned_.fetch_add(1, std::memory_order_relaxed);
    found_.push_back(std::move(item));
    // The documents go out a few at a time, which spares the planner and the
    // workers a turn at the lock for each; at once while a worker waits, and
    // while the workers are being started.
    if (found_.size() >= HAND_OUT || idle_workers_.load(std::memory_order_relaxed) > 0 ||
        found_.size() + handed_out_ <= max_workers_)
        hand_out();
    return true;
}

void Runner::hand_out() {
    if (found_.empty()) return;
    const size_t found = found_.size();
    size_t count = 0;
    {
        std::lock_guard<std::mutex> hold(lock_);
        for (qx2wk1::BatchItem& item : found_) items_.push_back(std::move(item));
        count = items_.size();
    }
    found_.clear();
    handed_out_ = count;
    if (found == 1)
        work_ready_.notify_one();
    else
        work_ready_.notify_all();
    // The calling thread starts a worker for each of the first documents.
    if (count - found < max_workers_) supervisor_.notify_one();
}

void Runner::planned(bool then_work) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Counted before the end is known, so that the batch does not end
        // while the planner converts.
        if (then_work) workers_running_++;
        planning_done_ = true;
    }
    work_ready_.notify_all();
    supervisor_.notify_all();
}

void Runner::plan(const std::vector<std::string>& inputs, const std::string& out_dir) {
    try {
        qx2wk1::PlanSettings settings;
        settings.out_dir = out_dir;
        settings.format = options_.conversion.format;
        settings.profile = options_.conversion.profile;
        settings.make_folders = true;
        settings.also_written = options_.also_written;
        std::string refused = qx2wk1::walk_batch(
            inputs, settings, [this](qx2wk1::BatchItem&& item) { return add(std::move(item)); });
        if (!refused.empty())
            abort(refused);
        else
            hand_out();
    } catch (const std::bad_alloc&) {
        abort("Out of memory");
    }
    planned(planner_works_);
    // The planner takes the place of the last worker once the list is done.
    if (planner_works_) work(max_workers_ - 1);
}

bool Runner::take(std::vector<Taken>& taken) {
    taken.clear();
    std::unique_lock<std::mutex> hold(lock_);
    if (!(halted() || next_ < items_.size() || planning_done_)) {
        idle_workers_.fetch_add(1, std::memory_order_relaxed);
        work_ready_.wait(hold, [this] { return halted() || next_ < items_.size() || planning_done_; });
        idle_workers_.fetch_sub(1, std::memory_order_relaxed);
    }
    if (halted() || next_ >= items_.size()) return false;
    // A share of what waits, so that the last documents still go to every
    // worker.
    const size_t count = std::clamp<size_t>((items_.size() - next_) / (2 * max_workers_), 1, TAKE_MOST);
    for (size_t k = 0; k < count; k++, next_++)
        // The deque keeps its elements where they are as it grows.
        taken.push_back({next_, &items_[next_]});
    return true;
}

std::pair<size_t, uint64_t> Runner::hand_in(const qx2wk1::PendingOutput& pending) {
    std::lock_guard<std::mutex> hold(sync_lock_);
    size_t k = 0;
    while (k < devices_.size() && devices_[k].id != pending.device) k++;
    if (k == devices_.size()) {
        Device d;
        d.id = pending.device;
        d.folder = folder_of(pending.target);
        devices_.push_back(std::move(d));
    }
    Device& d = devices_[k];
    const uint64_t ticket = ++d.handed_in;
    return {k, ticket};
}

void Runner::convert_one(size_t index, const qx2wk1::BatchItem& item, size_t slot,
                         std::vector<Waiting>& waiting, WorkerKeep& keep) {
    Clock::time_point began = Clock::now();
    qx2wk1::Result result;
    if (item.problem.empty()) {
        try {
            qx2wk1::Options o = options_.conversion;
            o.input = item.input;
            o.output = item.output;
            o.display = qx2wk1::Display::silent;
            o.defer_commit = group_commit_;
            o.input_state = item.input_state;
            o.output_state = item.output_state;
            o.umask = umask_;
            if (options_.on_progress) {
                std::atomic<long long>& read = in_flight_[slot];
                o.progress = [&read](const qx2wk1::Progress& p) {
                    read.store(p.bytes_read, std::memory_order_relaxed);
                };
            }
            run_io io;
            io.streams = &keep.streams;
            if (made_in_turn(item.output_state.device, item.output, keep.made_in_turn))
                io.make_turn = &make_turn_;
            result = run_conversion(o, &io);
        } catch (const std::bad_alloc&) {
            // Too little memory to set the conversion up: this document fails.
            fail_out_of_memory(result);
        }
    } else {
        int16_t code = item.problem_mnemonic == "FLXSTS" ? ERR_FLXSTS : ERR_BADFIL;
        try {
            fail(result, code, item.problem_mnemonic, item.problem);
        } catch (const std::bad_alloc&) {
            fail_out_of_memory(result);
        }
    }
    const double ms = milliseconds_between(began, Clock::now());
    in_flight_[slot].store(0, std::memory_order_relaxed);
    if (item.input_bytes > 0) bytes_done_.fetch_add(item.input_bytes, std::memory_order_relaxed);
    // A conversion cut short by a stop is no result: its output is as it was.
    if (result.stopped != 0) return;
    if (result.pending.waiting()) {
        try {
            auto [device, ticket] = hand_in(result.pending);
            // Room for it was made when the worker started.
            waiting.push_back({index, &item, std::move(result), ms, device, ticket});
            return;
        } catch (const std::bad_alloc&) {
            fail_out_of_memory(result);
        }
    }
    report(index, item, result, ms);
}

void Runner::settle(std::vector<Waiting>& waiting, bool wait) {
    if (waiting.empty()) return;
    // Between conversions a worker links its synced worksheets when a turn
    // is free; it waits for one only when it may keep no more waiting.
    size_t ready = 0;
    {
        std::unique_lock<std::mutex> hold(sync_lock_);
        if (wait) {
            workers_waiting_++;
            sync_work_.notify_one();
            const Waiting& first = waiting.front();
            synced_.wait(hold, [&] { return halted() || devices_[first.device].synced >= first.ticket; });
            workers_waiting_--;
        }
        // Those synced, in the order they came; a failed sync fails its
        // worksheets.
        while (ready < waiting.size()) {
            Waiting& w = waiting[ready];
            const Device& d = devices_[w.device];
            if (d.synced < w.ticket && !halted()) break;
            for (const auto& [after, upto, err] : d.failures)
                if (w.ticket > after && w.ticket <= upto) w.place_error = err;
            ready++;
        }
    }
    if (ready == 0) return;
    if (wait)
        link_turns_.acquire();
    else if (!link_turns_.try_acquire())
        return;
    // The turn is held for the links alone; the files are closed and the
    // documents reported after it.
    size_t done = 0;
    // A stop keeps the outputs not yet in place as they were, up to the last
    // moment.
    for (; done < ready && !halted(); done++) {
        Waiting& w = waiting[done];
        if (w.place_error != 0) continue;
        try {
            w.place_error = place_pending(w.result.pending);
        } catch (const std::bad_alloc&) {
            w.place_error = ENOMEM;
        }
    }
    link_turns_.release();
    for (size_t k = 0; k < ready; k++) {
        Waiting& w = waiting[k];
        qx2wk1::discard_pending(w.result.pending);
        // Dropped for a stop: no result.
        if (k >= done) continue;
        if (w.place_error != 0) {
            try {
                fail(w.result, ERR_SYSTEM, "SYSTEM", w.item->output + ": " + system_reason(w.place_error));
            } catch (const std::bad_alloc&) {
                fail_out_of_memory(w.result);
            }
        }
        report(w.index, *w.item, w.result, w.milliseconds);
    }
    waiting.erase(waiting.begin(), waiting.begin() + static_cast<std::ptrdiff_t>(ready));
}

void Runner::work(size_t slot) {
    // Without a table of its own (the system refuses), the worker shares the
    // process's, as it would without the option.
    if (options_.private_descriptors && OWN_DESCRIPTORS_ALLOWED) (void)::unshare(CLONE_FILES);
    std::vector<Waiting> waiting;
    // The worker's streams, made once and used for every document it
    // converts.
    WorkerKeep keep;
    try {
        waiting.reserve(waiting_max_);
        std::vector<Taken> taken;
        taken.reserve(TAKE_MOST);
        while (take(taken)) {
            for (const Taken& t : taken) {
                if (halted()) break;
                convert_one(t.index, *t.item, slot, waiting, keep);
                settle(waiting, waiting.size() >= waiting_max_);
            }
        }
        // The last worksheets are put in place once their sync is done, or
        // dropped for a stop.
        while (!waiting.empty()) settle(waiting, true);
    } catch (const std::bad_alloc&) {
        // It ends the batch: the worksheets not in place are dropped, those
        // in place stay.
        abort("Out of memory");
        for (Waiting& w : waiting) qx2wk1::discard_pending(w.result.pending);
    } catch (const std::system_error&) {
        abort("a worker could not wait for its turn");
        for (Waiting& w : waiting) qx2wk1::discard_pending(w.result.pending);
    }
    std::lock_guard<std::mutex> hold(lock_);
    workers_running_--;
    supervisor_.notify_all();
}

void Runner::sync_loop() {
    std::unique_lock<std::mutex> hold(sync_lock_);
    auto unsynced = [this] {
        return std::any_of(devices_.begin(), devices_.end(),
                           [](const Device& d) { return d.handed_in > d.synced; });
    };
    // Longer while nothing comes (a large document converts).
    Wait group_wait = GROUP_WAIT;
    for (;;) {
        // A group gathers meanwhile: the workers hand their worksheets in
        // without waking the syncer, unless one of them waits for it.
        sync_work_.wait_for(hold, group_wait,
                            [&] { return (workers_waiting_ > 0 && unsynced()) || syncer_done_ || halted(); });
        if (halted()) {
            // Nothing is put in place any more: the waiting workers drop
            // their worksheets.
            synced_.notify_all();
            return;
        }
        if (!unsynced()) {
            if (syncer_done_) return;
            group_wait = std::min(group_wait * 2, IDLE_WAIT);
            continue;
        }
        const Clock::time_point sync_began = Clock::now();
        for (Device& d : devices_) {
            if (d.handed_in == d.synced) continue;
            const uint64_t upto = d.handed_in;
            if (d.fd < 0 && d.open_error == 0) {
                // Once for each file system: the folder stays open for its syncs.
                d.fd = ::open(d.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                d.open_error = d.fd < 0 ? errno : 0;
            }
            const int fd = d.fd;
            const int open_error = d.open_error;
            hold.unlock();
            // Every worksheet handed in on this file system so far reaches
            // the disk with this one sync.
            const int err = fd >= 0 ? (::syncfs(fd) == 0 ? 0 : errno) : open_error;
            hold.lock();
            if (err != 0) {
                try {
                    d.failures.emplace_back(d.synced, upto, err);
                } catch (const std::bad_alloc&) {
                    // Unrecorded, the failure would let the worksheets through.
                    hold.unlock();
                    abort("Out of memory");
                    hold.lock();
                }
            }
            d.synced = upto;
            synced_.notify_all();
        }
        group_wait = Clock::now() - sync_began < CHEAP_SYNC ? GROUP_WAIT_AFTER_CHEAP_SYNC : GROUP_WAIT;
    }
}

void Runner::sync_folders(qx2wk1::BatchSummary& summary) {
    // The worksheets' new names last once their folders' file systems are
    // synced after the last link.
    for (Device& d : devices_) {
        int fd = d.fd >= 0 ? d.fd : ::open(d.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int err = fd < 0 ? errno : ::syncfs(fd) == 0 ? 0 : errno;
        if (fd >= 0) ::close(fd);
        d.fd = -1;
        if (err != 0 && summary.error.empty() && summary.stopped == 0) {
            summary.error = d.folder + ": the worksheets' names may not last: " + system_reason(err);
            summary.status = qx2wk1::EXIT_FATAL;
        }
    }
}

qx2wk1::BatchProgress Runner::progress_now() {
    qx2wk1::BatchProgress p = totals_;
    p.total = planned_.load(std::memory_order_relaxed);
    p.bytes_total = bytes_total_.load(std::memory_order_relaxed);
    p.bytes_read = bytes_done_.load(std::memory_order_relaxed);
    for (size_t w = 0; w < max_workers_; w++) p.bytes_read += in_flight_[w].load(std::memory_order_relaxed);
    p.seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    return p;
}

void Runner::report(size_t index, const qx2wk1::BatchItem& item, const qx2wk1::Result& result, double ms) {
    std::lock_guard<std::mutex> hold(report_lock_);
    totals_.done++;
    if (result.status == qx2wk1::EXIT_FATAL)
        totals_.failed++;
    else if (result.status == qx2wk1::EXIT_DROPPED_CELLS)
        totals_.dropped++;
    status_ = std::max(status_, result.status);
    if (!options_.on_document) return;
    try {
        qx2wk1::BatchDocument doc;
        doc.index = index;
        doc.item = &item;
        doc.result = result;
        doc.milliseconds = ms;
        options_.on_document(doc, progress_now());
    } catch (const std::bad_alloc&) {
        // The document is counted; its report is what memory did not allow,
        // which the batch's end says.
        status_ = qx2wk1::EXIT_FATAL;
        std::lock_guard<std::mutex> errors(lock_);
        if (fixed_error_ == nullptr && error_.empty()) fixed_error_ = "Out of memory";
    }
}

void Runner::supervise(Threads& threads, bool plan_here, const std::vector<std::string>* inputs,
                       const std::string& out_dir) {
    const auto interval = std::chrono::milliseconds(std::max(options_.progress_interval_ms, 1));
    Clock::time_point next_tick = Clock::now() + interval;
    bool started_failed = false;
    for (;;) {
        // A worker for each document found, up to the jobs asked for (less
        // the planner's place, when it works once the list is done).
        std::unique_lock<std::mutex> hold(lock_);
        const size_t workers_max = planner_works_ ? max_workers_ - 1 : max_workers_;
        while (!started_failed && !halted() &&
               threads.workers.size() < std::min(workers_max, items_.size())) {
            const size_t slot = threads.workers.size();
            hold.unlock();
            try {
                threads.workers.emplace_back([this, slot] { work(slot); });
                hold.lock();
                workers_running_++;
            } catch (const std::system_error&) {
                started_failed = true;  // as many workers as the system gives
                hold.lock();
            }
        }
        const bool no_workers = threads.workers.empty() && (started_failed || planning_done_);
        hold.unlock();
        if (plan_here) {
            // No thread for the planner: the list is walked here, first.
            plan_here = false;
            plan(*inputs, out_dir);
            continue;
        }
        if (no_workers) {
            // Without any thread to spare the calling thread converts them all.
            {
                std::lock_guard<std::mutex> again(lock_);
                workers_running_++;
            }
            work(0);
        }
        hold.lock();
        if (planning_done_ && workers_running_ == 0) break;
        if (Clock::now() >= next_tick) {
            hold.unlock();
            if (options_.on_progress) {
                std::lock_guard<std::mutex> reporting(report_lock_);
                options_.on_progress(progress_now());
            }
            if (halted()) {
                // The workers waiting for a document or a sync see the stop;
                // one waiting for its input to come through a pipe learns of
                // it only when the wait is cut short.
                work_ready_.notify_all();
                {
                    std::lock_guard<std::mutex> syncing(sync_lock_);
                    sync_work_.notify_all();
                    synced_.notify_all();
                }
                if (options_.wake_signal != 0)
                    for (std::thread& t : threads.workers)
                        ::pthread_kill(t.native_handle(), options_.wake_signal);
            }
            next_tick = Clock::now() + interval;
            hold.lock();
        }
        supervisor_.wait_until(hold, next_tick);
    }
}

qx2wk1::BatchSummary Runner::run(const std::vector<qx2wk1::BatchItem>* items,
                                 const std::vector<std::string>* inputs, const std::string& out_dir) {
    qx2wk1::BatchSummary summary;
    {
        Threads threads;
        try {
            threads.workers.reserve(max_workers_);
            if (group_commit_) {
                try {
                    threads.syncer = std::thread([this] {
                        try {
                            sync_loop();
                        } catch (const std::exception&) {
                            // Nothing is put in place without its sync.
                            abort("Out of memory");
                        }
                    });
                } catch (const std::system_error&) {
                    group_commit_ = false;  // each conversion syncs its own
                }
            }
            bool plan_here = false;
            if (items != nullptr) {
                // Planned already: the folders are made as their documents come.
                threads.planner = std::thread([this, items] {
                    try {
                        std::vector<std::string> made;
                        for (const qx2wk1::BatchItem& item : *items) {
                            if (item.problem.empty() && !item.output.empty()) {
                                std::string folder = folder_of(item.output);
                                if (std::find(made.begin(), made.end(), folder) == made.end()) {
                                    std::error_code ec;
                                    std::filesystem::create_directories(folder, ec);
                                    made.push_back(folder);
                                }
                            }
                            if (!add(qx2wk1::BatchItem(item))) break;
                        }
                        hand_out();
                    } catch (const std::bad_alloc&) {
                        abort("Out of memory");
                    }
                    planned();
                });
            } else {
                // With a worker on every processor the planner would take a
                // processor from one of them, each going at half the speed
                // while the workers wait for the documents it finds: it
                // takes the last worker's place then, and converts once it
                // has walked the list.
                const size_t processors = std::max(std::thread::hardware_concurrency(), 1U);
                planner_works_ = max_workers_ >= 2 && max_workers_ >= processors;
                try {
                    threads.planner = std::thread([this, inputs, &out_dir] { plan(*inputs, out_dir); });
                } catch (const std::system_error&) {
                    planner_works_ = false;
                    plan_here = true;
                }
            }
            supervise(threads, plan_here, inputs, out_dir);
        } catch (const std::bad_alloc&) {
            abort("Out of memory");
        } catch (const std::system_error&) {
            abort("no thread could be started for the batch");
        }
        // Whatever ended the batch, every thread is waited for.
        {
            std::lock_guard<std::mutex> hold(sync_lock_);
            syncer_done_ = true;
            sync_work_.notify_all();
        }
        planned();
        threads.join();
    }
    std::lock_guard<std::mutex> hold(report_lock_);
    summary.totals = progress_now();
    summary.status = status_;
    if (summary.totals.done < summary.totals.total || stop_value() != 0) summary.stopped = stop_value();
    {
        std::lock_guard<std::mutex> errors(lock_);
        try {
            summary.error = fixed_error_ != nullptr ? std::string(fixed_error_) : error_;
        } catch (const std::bad_alloc&) {
            summary.error.clear();
        }
        if (fixed_error_ != nullptr || !error_.empty()) summary.status = qx2wk1::EXIT_FATAL;
    }
    sync_folders(summary);
    if (options_.on_progress) options_.on_progress(summary.totals);
    return summary;
}

}  // namespace

namespace qx2wk1 {

BatchSummary run_batch(const std::vector<BatchItem>& items, const BatchOptions& options) {
    Runner runner(options);
    return runner.run(&items, nullptr, std::string());
}

BatchSummary convert_batch(const std::vector<std::string>& inputs, const std::string& out_dir,
                           const BatchOptions& options) {
    Runner runner(options);
    return runner.run(nullptr, &inputs, out_dir);
}

}  // namespace qx2wk1
