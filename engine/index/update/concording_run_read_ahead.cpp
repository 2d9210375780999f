// Reading ahead of the writer: workers read queued documents, each thread in
// a copy of the caller's state set made when the read-ahead starts (so what a
// reader changes is its own), while the caller concords them in scan order.
// Mail-store documents are fetched from the library in scan order by one
// thread more, so that neither the library's work nor the writer's waits for
// the other.
#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/instance_state.h"
#include "engine/core/work_pool.h"
#include "engine/index/update/concording_run.h"
#include "engine/index/update/concording_run_internal.h"
#include "engine/core/files/path_forms.h"
#include "engine/input/dispatch/doc_dispatch.h"
#include "engine/input/bridges/mail_bridge.h"
#include "platform/fs/file_ops.h"
#include "platform/registry/worker_count.h"

namespace kelm {

namespace {

// What is read ahead at most: documents per worker, and bytes of documents
// (counted by their size in the scan; a document's events take about twice
// its text).
constexpr int32_t kDocumentsPerWorker = 4;
constexpr int64_t kReadAheadBytes = int64_t{128} << 20;
constexpr int32_t kMaxWorkers = 16;
constexpr int kReaderNiceness = 4;
// A larger document is read at its turn on the caller's thread: what it
// yields is never held whole.
constexpr int64_t kLargestApart = int64_t{16} << 20;

int32_t g_read_workers = 0;

}  // namespace

int32_t Idx_Read_Workers() {
  if (const int32_t n = plat::Worker_Count_Setting(); n > 0) return std::min(n, kMaxWorkers);
  if (g_read_workers > 0) return std::min(g_read_workers, kMaxWorkers);
  const unsigned hw = std::thread::hardware_concurrency();
  return std::clamp(static_cast<int32_t>(hw), 1, kMaxWorkers);
}

void Idx_Set_Read_Workers(int32_t workers) { g_read_workers = workers < 0 ? 0 : workers; }

struct IdxReadAhead::Impl {
  enum class Kind { kApart, kInline, kFailed };
  struct Job {
    TScanRecord record;
    Kind kind = Kind::kInline;
    bool claimed = false, done = false;
    int64_t bytes = 0;
    // A mail-store document: what its open takes from the library, fetched
    // in scan order. None: its open asks the library itself.
    std::unique_ptr<MailPreload> preload;
    bool asks_library = false;
    bool fetching = false;  // queued for the fetch thread, not yet fetched
    IdxApartDocument read;
  };

  int32_t workers = 1;
  IdxReadSwitches switches;
  std::mutex mu;
  std::condition_variable work_cv, done_cv;
  std::deque<std::unique_ptr<Job>> jobs;  // scan order; the front's turn
  int64_t bytes = 0;
  // Queued documents whose open asks the library at their turn: none after
  // them is fetched, so the library's calls keep the scan's order.
  int32_t asking = 0;
  // The fetch thread, started with the first mail-store document, in a copy
  // of the caller's state made then; the documents queued for it.
  std::unique_ptr<StateSet> fetch_set;
  WorkBatch fetcher;
  bool fetch_tried = false;  // no thread to be had: fetched on the caller's
  std::condition_variable fetch_cv, fetched_cv;
  int32_t to_fetch = 0;
  bool ended = false;
  std::atomic<bool> stop{false};
  std::vector<std::unique_ptr<StateSet>> sets;
  // The readers; the writer is the one that cannot be helped: on a busy
  // machine the readers give way to it (a few steps of niceness down).
  WorkBatch threads{kReaderNiceness};

  void Work(StateSet* set) {
    ThreadStateScope own(set);
    for (;;) {
      Job* job = nullptr;
      {
        std::unique_lock<std::mutex> lock(mu);
        work_cv.wait(lock, [&] {
          if (stop.load()) return true;
          for (auto& j : jobs)
            if (j->kind == Kind::kApart && !j->claimed) return true;
          return false;
        });
        if (stop.load()) return;
        for (auto& j : jobs)
          if (j->kind == Kind::kApart && !j->claimed) {
            job = j.get();
            break;
          }
        job->claimed = true;
      }
      {
        MailPreloadScope mail(job->preload.get());
        Idx_Read_Apart(job->record, switches, stop, job->read);
      }
      bool front;
      {
        std::lock_guard<std::mutex> lock(mu);
        job->done = true;
        front = jobs.front().get() == job;
      }
      // The writer waits for the front alone.
      if (front) done_cv.notify_one();
    }
  }

  void Fetch_Ahead(StateSet* set);
};

namespace {

// What a mail-store document's fetch gave goes to its job: read by a worker,
// or at its turn from what was fetched (too large to hold what reading it
// yields).
void Take_Fetched(IdxReadAhead::Impl::Job& job, DocMailPreload got) {
  int64_t size = static_cast<int64_t>(got.preload->bytes.size());
  if (got.preload->attachment) {
    plat::FileInfo info;
    size = got.preload->temp.empty() || plat::GetFileInfo(got.preload->temp.view(), &info) != 0 ? 0 : info.size;
  }
  job.preload = std::move(got.preload);
  // The text is held until its turn; what reading it yields, twice that.
  if (got.apart && size <= kLargestApart) {
    job.kind = IdxReadAhead::Impl::Kind::kApart;
    job.bytes = size * 3 + 4096;
  } else {
    job.bytes = size + 4096;
  }
}

}  // namespace

void IdxReadAhead::Impl::Fetch_Ahead(StateSet* set) {
  ThreadStateScope own(set);
  for (;;) {
    Job* job = nullptr;
    {
      std::unique_lock<std::mutex> lock(mu);
      fetch_cv.wait(lock, [&] { return stop.load() || to_fetch > 0; });
      if (stop.load()) return;
      for (auto& j : jobs)
        if (j->fetching) {
          job = j.get();
          break;
        }
    }
    // The job stays queued until fetched: its turn waits for it.
    DocMailPreload got = Doc_Preload_Mail(job->record.Name(), job->record.Format());
    // What the wakes below need, read under the lock: the job may be
    // concorded and gone as soon as it is released.
    bool front, apart;
    int32_t to_fetch_now;
    {
      std::lock_guard<std::mutex> lock(mu);
      bytes -= job->bytes;
      Take_Fetched(*job, std::move(got));
      bytes += job->bytes;
      job->fetching = false;
      to_fetch_now = --to_fetch;
      front = jobs.front().get() == job;
      apart = job->kind == Kind::kApart;
    }
    // Each wake for a thread that waits for this very change.
    if (apart) work_cv.notify_one();
    if (to_fetch_now == 0) fetched_cv.notify_one();
    if (front) done_cv.notify_one();
  }
}

namespace {

// A mail-store document in scan order: what its open asks of the library is
// fetched ahead (on the fetch thread, or here when it must be), and the rest
// of its open and reading go to a worker; one the fetch cannot serve opens at
// its turn. Called with the queue unlocked; the job is not queued yet.
void Fetch_Mail(IdxReadAhead::Impl& m, IdxReadAhead::Impl::Job& job) {
  switch (Doc_Mail_Fetch(job.record.Name(), job.record.Format())) {
    case MailFetch::kAtTurn:
      job.asks_library = true;
      ++m.asking;
      return;
    case MailFetch::kApart:
      if (!m.fetch_tried) {
        m.fetch_tried = true;
        m.fetch_set = std::make_unique<StateSet>(CurrentStateSet());
        StateSet* set = m.fetch_set.get();
        if (!m.fetcher.Start([&m, set] { m.Fetch_Ahead(set); })) m.fetch_set.reset();
      }
      if (m.fetcher.Started()) {
        job.fetching = true;
        job.bytes = int64_t{job.record.FileSize()} * 3 + 4096;
        return;
      }
      break;  // no thread to be had: fetched here
    case MailFetch::kHere:
      break;
  }
  // After what is queued for the fetch thread, so the library's calls keep
  // the scan's order.
  {
    std::unique_lock<std::mutex> lock(m.mu);
    m.fetched_cv.wait(lock, [&] { return m.to_fetch == 0; });
  }
  Take_Fetched(job, Doc_Preload_Mail(job.record.Name(), job.record.Format()));
}

}  // namespace

IdxReadAhead::IdxReadAhead(int32_t workers) : impl_(new Impl) {
  Impl& m = *impl_;
  m.workers = workers > 0 ? workers : Idx_Read_Workers();
  if (!Idx_Can_Read_Apart()) m.workers = 1;
  if (m.workers <= 1) return;
  m.switches = Idx_Read_Switches();
  for (int32_t i = 0; i < m.workers; ++i) {
    m.sets.push_back(std::make_unique<StateSet>(CurrentStateSet()));
    StateSet* set = m.sets.back().get();
    // No more threads to be had: the ones started read, or none.
    if (!m.threads.Start([&m, set] { m.Work(set); })) break;
  }
  m.workers = std::max<int32_t>(1, m.threads.Started());
}

IdxReadAhead::~IdxReadAhead() {
  Impl& m = *impl_;
  {
    std::lock_guard<std::mutex> lock(m.mu);
    m.stop = true;
  }
  m.work_cv.notify_all();
  m.fetch_cv.notify_all();
  m.threads.Wait();
  m.fetcher.Wait();
  m.jobs.clear();
  // Each worker's state goes on its own thread's terms: here, after the join.
  m.sets.clear();
  m.fetch_set.reset();
  delete impl_;
}

int32_t IdxReadAhead::Workers() const { return impl_->workers; }

void IdxReadAhead::Fill(NextRecord next, void* context) {
  Impl& m = *impl_;
  const size_t most = m.workers <= 1 ? 1 : static_cast<size_t>(m.workers) * kDocumentsPerWorker;
  int apart = 0;
  while (!m.ended && m.asking == 0) {
    {
      std::lock_guard<std::mutex> lock(m.mu);
      if (m.jobs.size() >= most || (!m.jobs.empty() && m.bytes >= kReadAheadBytes)) break;
    }
    auto job = std::make_unique<Impl::Job>();
    const int rc = next(context, job->record);
    if (rc == 0) {
      m.ended = true;
      break;
    }
    if (rc < 0) {
      job->kind = Impl::Kind::kFailed;
      m.ended = true;  // nothing after a record that could not be read
    } else if (m.workers > 1 && Doc_Is_Mail_Item(job->record.Name().view())) {
      Fetch_Mail(m, *job);
    } else if (m.workers > 1 && job->record.FileSize() <= kLargestApart && !(job->record.Options() & kOptHtml) &&
               Doc_Can_Read_Apart(job->record.Name(), job->record.Format())) {
      job->kind = Impl::Kind::kApart;
      job->bytes = int64_t{job->record.FileSize()} * 2 + 4096;
    }
    const bool fetch = job->fetching;
    if (job->kind == Impl::Kind::kApart) ++apart;
    {
      std::lock_guard<std::mutex> lock(m.mu);
      m.bytes += job->bytes;
      m.to_fetch += fetch ? 1 : 0;
      m.jobs.push_back(std::move(job));
    }
    // At once: an archive member later in this fill waits for it.
    if (fetch) m.fetch_cv.notify_one();
  }
  // One worker for each document to read now (the fetch thread wakes one
  // for each of its own).
  if (apart == 1) m.work_cv.notify_one();
  else if (apart > 1) m.work_cv.notify_all();
}

bool IdxReadAhead::Empty() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->jobs.empty();
}

const TScanRecord& IdxReadAhead::Front() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->jobs.front()->record;
}

bool IdxReadAhead::Front_Failed() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->jobs.front()->kind == Impl::Kind::kFailed;
}

int32_t IdxReadAhead::Concord_Front() {
  Impl& m = *impl_;
  Impl::Job* job;
  {
    std::unique_lock<std::mutex> lock(m.mu);
    job = m.jobs.front().get();
    m.done_cv.wait(lock, [&] { return !job->fetching && (job->kind != Impl::Kind::kApart || job->done); });
  }
  // The front stays queued while it is concorded: a worker never touches a
  // claimed job again, and the room it takes is given back after.
  struct Pop {
    Impl& m;
    ~Pop() {
      std::unique_ptr<Impl::Job> done;
      {
        std::lock_guard<std::mutex> lock(m.mu);
        m.bytes -= m.jobs.front()->bytes;
        if (m.jobs.front()->asks_library) --m.asking;
        done = std::move(m.jobs.front());
        m.jobs.pop_front();
      }
    }
  } pop{m};
  if (job->kind == Impl::Kind::kApart) {
    ++Idx_Run_Stats().read_apart;
    return Idx_Concord_Apart(job->record, job->read);
  }
  MailPreloadScope mail(job->preload.get());
  return Idx_Concord_File(job->record);
}

}  // namespace kelm
