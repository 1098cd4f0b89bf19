#include "Dispatch.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace zs {

std::string threadNameForLabel(const std::string& label) {
    if (label.size() <= kThreadNameLength)
        return label;
    // Labels share their leading components ("com.zento.screenshot."): the last ones tell the
    // threads apart, so keep as many whole ones from the end as fit.
    const std::size_t earliest = label.size() - kThreadNameLength;
    const std::size_t dot = label.find('.', earliest == 0 ? 0 : earliest - 1);
    if (dot != std::string::npos && dot + 1 < label.size())
        return label.substr(dot + 1);
    return label.substr(earliest);
}

// ---------------------------------------------------------------------------------------------
// Work items

struct DispatchWorkItem::State {
    std::function<void()> block;
    std::atomic<bool> cancelled{false};
    std::atomic<bool> performed{false};
};

DispatchWorkItem::DispatchWorkItem(std::function<void()> block)
    : m_state(std::make_shared<State>()) {
    m_state->block = std::move(block);
}

void DispatchWorkItem::perform() {
    if (m_state->cancelled.load() || m_state->performed.exchange(true))
        return;
    if (m_state->block)
        m_state->block();
}

void DispatchWorkItem::cancel() {
    m_state->cancelled.store(true);
}

bool DispatchWorkItem::isCancelled() const {
    return m_state->cancelled.load();
}

// ---------------------------------------------------------------------------------------------
// Queue cores. A core outlives its last handle for as long as its threads still drain work, so
// a handle dropped from inside one of its own items never joins the thread it runs on.

namespace {

enum class CoreKind { serial, concurrent, main };

struct Core {
    std::string label;
    QoS qos = QoS::defaultQoS;
    CoreKind kind = CoreKind::serial;
    unsigned maxThreads = 1;

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> work;
    unsigned threads = 0;
    unsigned idle = 0;
    bool stopping = false;
};

thread_local const Core* t_currentCore = nullptr;

const std::thread::id g_mainThreadId = std::this_thread::get_id();

int niceFor(QoS qos) {
    switch (qos) {
    case QoS::background:
        return 10;
    case QoS::utility:
        return 4;
    default:
        return 0;
    }
}

void runItem(const Core* core, const std::function<void()>& fn) {
    const Core* previous = t_currentCore;
    t_currentCore = core;
    fn();
    t_currentCore = previous;
}

void workerLoop(std::shared_ptr<Core> core) {
    {
        const std::string name = threadNameForLabel(core->label);
        pthread_setname_np(pthread_self(), name.c_str());
        if (int nice = niceFor(core->qos); nice != 0)
            setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice);
    }
    std::unique_lock lock(core->mutex);
    for (;;) {
        if (core->work.empty()) {
            if (core->stopping)
                break;
            ++core->idle;
            core->wake.wait(lock, [&] { return !core->work.empty() || core->stopping; });
            --core->idle;
            continue;
        }
        auto fn = std::move(core->work.front());
        core->work.pop_front();
        lock.unlock();
        runItem(core.get(), fn);
        fn = nullptr; // captured state dies outside the lock
        lock.lock();
    }
    --core->threads;
}

void enqueue(const std::shared_ptr<Core>& core, std::function<void()> fn);

// The main queue's executor, and its fallback queue while none is installed.
struct MainState {
    std::mutex mutex;
    std::function<void(std::function<void()>)> executor;
    bool loopStop = false;
};

MainState& mainState() {
    static MainState* state = new MainState; // never destroyed: work may arrive at exit
    return *state;
}

std::shared_ptr<Core> makeMainCore() {
    auto core = std::make_shared<Core>();
    core->label = "com.apple.main-thread";
    core->qos = QoS::userInteractive;
    core->kind = CoreKind::main;
    return core;
}

const std::shared_ptr<Core>& mainCore() {
    static auto* core = new std::shared_ptr<Core>(makeMainCore());
    return *core;
}

void enqueueMain(std::function<void()> fn) {
    auto& state = mainState();
    auto& mc = *mainCore();
    std::function<void(std::function<void()>)> executor;
    {
        // Decided under the fallback queue's lock: setMainExecutor() installs the executor
        // before it takes this lock to hand the fallback queue over, so work is either in the
        // queue it hands over or sees the executor, never left behind in between.
        std::lock_guard lock(mc.mutex);
        {
            std::lock_guard stateLock(state.mutex);
            executor = state.executor;
        }
        if (!executor)
            mc.work.push_back(std::move(fn));
    }
    if (!executor) {
        mc.wake.notify_all();
        return;
    }
    const Core* core = &mc;
    executor([core, fn = std::move(fn)] { runItem(core, fn); });
}

void enqueue(const std::shared_ptr<Core>& core, std::function<void()> fn) {
    if (core->kind == CoreKind::main) {
        enqueueMain(std::move(fn));
        return;
    }
    bool spawn = false;
    {
        std::lock_guard lock(core->mutex);
        core->work.push_back(std::move(fn));
        // Each idle worker takes one queued item; a woken one still counts as idle until it
        // takes its item, so comparing with the queue (not with zero) lets a burst grow the pool.
        if (core->work.size() > core->idle && core->threads < core->maxThreads) {
            ++core->threads;
            spawn = true;
        }
    }
    if (spawn)
        std::thread(workerLoop, core).detach();
    else
        core->wake.notify_one();
}

// One thread serves every one-shot timer of the process.
class TimerThread {
public:
    static TimerThread& shared() {
        static auto* timer = new TimerThread; // never destroyed: timers may be pending at exit
        return *timer;
    }

    void schedule(std::chrono::steady_clock::time_point when, std::shared_ptr<Core> core,
                  std::function<void()> fn) {
        {
            std::lock_guard lock(m_mutex);
            m_timers.emplace(when, Entry{std::move(core), std::move(fn)});
            if (!m_started) {
                m_started = true;
                std::thread([this] { loop(); }).detach();
            }
        }
        m_wake.notify_one();
    }

private:
    struct Entry {
        std::shared_ptr<Core> core;
        std::function<void()> fn;
    };

    void loop() {
        pthread_setname_np(pthread_self(), "zs.timers");
        // The kernel may let a sleeping thread oversleep by its timer slack (50 us by default)
        // to batch wake-ups; deadlines here are often a millisecond or less away.
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (m_timers.empty()) {
                m_wake.wait(lock);
                continue;
            }
            auto first = m_timers.begin();
            if (first->first > std::chrono::steady_clock::now()) {
                m_wake.wait_until(lock, first->first);
                continue;
            }
            Entry entry = std::move(first->second);
            m_timers.erase(first);
            lock.unlock();
            enqueue(entry.core, std::move(entry.fn));
            entry = {};
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::multimap<std::chrono::steady_clock::time_point, Entry> m_timers;
    bool m_started = false;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Queue handles

struct DispatchQueue::Impl {
    std::shared_ptr<Core> core;
    ~Impl() {
        if (core->kind == CoreKind::main)
            return;
        {
            std::lock_guard lock(core->mutex);
            core->stopping = true;
        }
        core->wake.notify_all();
    }
};

namespace {

std::shared_ptr<DispatchQueue::Impl> makeImpl(std::string label, QoS qos, CoreKind kind,
                                              unsigned maxThreads) {
    auto core = std::make_shared<Core>();
    core->label = std::move(label);
    core->qos = qos;
    core->kind = kind;
    core->maxThreads = std::max(1u, maxThreads);
    auto impl = std::make_shared<DispatchQueue::Impl>();
    impl->core = std::move(core);
    return impl;
}

} // namespace

DispatchQueue DispatchQueue::serial(std::string label, QoS qos) {
    return DispatchQueue(makeImpl(std::move(label), qos, CoreKind::serial, 1));
}

DispatchQueue DispatchQueue::concurrent(std::string label, QoS qos, unsigned maxThreads) {
    if (maxThreads == 0)
        maxThreads = std::max(2u, std::thread::hardware_concurrency());
    return DispatchQueue(makeImpl(std::move(label), qos, CoreKind::concurrent, maxThreads));
}

DispatchQueue DispatchQueue::global(QoS qos) {
    static DispatchQueue* queues[5] = {};
    static std::once_flag once;
    std::call_once(once, [] {
        const char* labels[5] = {"com.apple.root.background-qos", "com.apple.root.utility-qos",
                                 "com.apple.root.default-qos", "com.apple.root.user-initiated-qos",
                                 "com.apple.root.user-interactive-qos"};
        for (int i = 0; i < 5; ++i)
            queues[i] = new DispatchQueue(concurrent(labels[i], static_cast<QoS>(i)));
    });
    return *queues[static_cast<int>(qos)];
}

DispatchQueue DispatchQueue::main() {
    static auto* impl = new std::shared_ptr<Impl>([] {
        auto i = std::make_shared<Impl>();
        i->core = mainCore();
        return i;
    }());
    return DispatchQueue(*impl);
}

void DispatchQueue::setMainExecutor(std::function<void(std::function<void()>)> executor) {
    auto& state = mainState();
    {
        std::lock_guard lock(state.mutex);
        state.executor = std::move(executor);
    }
    // Work that arrived before the executor now goes through it, in order.
    std::deque<std::function<void()>> pending;
    {
        auto& mc = *mainCore();
        std::lock_guard lock(mc.mutex);
        pending.swap(mc.work);
    }
    for (auto& fn : pending)
        enqueueMain(std::move(fn));
}

void DispatchQueue::runMainLoop() {
    auto& mc = *mainCore();
    auto& state = mainState();
    std::unique_lock lock(mc.mutex);
    for (;;) {
        {
            std::lock_guard stopLock(state.mutex);
            if (state.loopStop) {
                state.loopStop = false;
                return;
            }
        }
        if (mc.work.empty()) {
            mc.wake.wait(lock);
            continue;
        }
        auto fn = std::move(mc.work.front());
        mc.work.pop_front();
        lock.unlock();
        runItem(&mc, fn);
        fn = nullptr;
        lock.lock();
    }
}

void DispatchQueue::stopMainLoop() {
    {
        std::lock_guard lock(mainState().mutex);
        mainState().loopStop = true;
    }
    auto& mc = *mainCore();
    { std::lock_guard lock(mc.mutex); }
    mc.wake.notify_all();
}

int DispatchQueue::drainMainQueue() {
    auto& mc = *mainCore();
    std::deque<std::function<void()>> pending;
    {
        std::lock_guard lock(mc.mutex);
        pending.swap(mc.work);
    }
    int count = 0;
    for (auto& fn : pending) {
        runItem(&mc, fn);
        ++count;
    }
    return count;
}

bool DispatchQueue::isMainThread() {
    return std::this_thread::get_id() == g_mainThreadId;
}

void DispatchQueue::async(std::function<void()> block) const {
    enqueue(m_impl->core, std::move(block));
}

void DispatchQueue::async(const WorkItemPtr& item) const {
    enqueue(m_impl->core, [item] { item->perform(); });
}

void DispatchQueue::asyncAfter(std::chrono::nanoseconds delay, std::function<void()> block) const {
    delay = std::max(delay, std::chrono::nanoseconds::zero());
    TimerThread::shared().schedule(std::chrono::steady_clock::now() + delay, m_impl->core,
                                   std::move(block));
}

void DispatchQueue::asyncAfter(std::chrono::nanoseconds delay, const WorkItemPtr& item) const {
    asyncAfter(delay, [item] { item->perform(); });
}

void DispatchQueue::syncImpl(const std::function<void()>& block) const {
    if (m_impl->core->kind == CoreKind::main && isMainThread()) {
        runItem(m_impl->core.get(), block);
        return;
    }
    // The completion state is shared, not on this stack: the waiter may return and unwind as
    // soon as it sees the flag, while the worker is still inside notify.
    struct Completion {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
    };
    auto completion = std::make_shared<Completion>();
    enqueue(m_impl->core, [&block, completion] {
        block();
        std::lock_guard lock(completion->mutex);
        completion->finished = true;
        completion->done.notify_all();
    });
    std::unique_lock lock(completion->mutex);
    completion->done.wait(lock, [&] { return completion->finished; });
}

void DispatchQueue::concurrentPerform(std::size_t iterations,
                                      const std::function<void(std::size_t)>& block, QoS qos) {
    if (iterations == 0)
        return;
    if (iterations == 1) {
        block(0);
        return;
    }
    // Every thread takes the next index left until none is: a worker that starts late finds
    // nothing to do and touches only the shared state, which it keeps alive.
    struct Progress {
        std::atomic<std::size_t> next{0};
        std::size_t count = 0;
        std::mutex mutex;
        std::condition_variable allDone;
        std::size_t finished = 0;
        const std::function<void(std::size_t)>* block = nullptr;
    };
    auto progress = std::make_shared<Progress>();
    progress->count = iterations;
    progress->block = &block;
    const auto take = [](Progress& p) {
        std::size_t done = 0;
        for (std::size_t i = p.next++; i < p.count; i = p.next++) {
            (*p.block)(i);
            ++done;
        }
        if (done == 0)
            return;
        std::lock_guard lock(p.mutex);
        p.finished += done;
        if (p.finished == p.count)
            p.allDone.notify_all();
    };
    const std::size_t helpers = std::min<std::size_t>(
        iterations - 1, std::max(1u, std::thread::hardware_concurrency()) - 1);
    const DispatchQueue workers = global(qos);
    for (std::size_t i = 0; i < helpers; ++i)
        workers.async([progress, take] { take(*progress); });
    take(*progress);
    std::unique_lock lock(progress->mutex);
    progress->allDone.wait(lock, [&] { return progress->finished == progress->count; });
}

bool DispatchQueue::isCurrent() const {
    if (m_impl->core->kind == CoreKind::main)
        return isMainThread() && (t_currentCore == m_impl->core.get() || t_currentCore == nullptr);
    return t_currentCore == m_impl->core.get();
}

const std::string& DispatchQueue::label() const {
    return m_impl->core->label;
}

QoS DispatchQueue::qos() const {
    return m_impl->core->qos;
}

DispatchQueue::Kind DispatchQueue::kind() const {
    return m_impl->core->kind == CoreKind::concurrent ? Kind::concurrent : Kind::serial;
}

} // namespace zs
