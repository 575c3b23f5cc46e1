#include "snapthreads.h"

#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// More threads gain little on the few memory channels a desktop has.
const unsigned kMostThreads = 8;

}  // namespace

SnapThreading& snapThreading() {
    static SnapThreading settings;
    return settings;
}

unsigned snapPartsFor(size_t items) {
    const SnapThreading& settings = snapThreading();
    if (items < settings.minimumItems || items < 2) return 1;
    unsigned threads = settings.threads ? settings.threads : std::thread::hardware_concurrency();
    if (threads > kMostThreads) threads = kMostThreads;
    if (threads < 1) threads = 1;
    if (threads > items) threads = unsigned(items);
    return threads;
}

void forEachPart(size_t count, const std::function<void(size_t begin, size_t end)>& work) {
    unsigned parts = snapPartsFor(count);
    if (parts <= 1) {
        if (count > 0) work(0, count);
        return;
    }
    std::vector<std::exception_ptr> failures(parts);
    auto runPart = [&](unsigned part) {
        try {
            work(count * part / parts, count * (part + 1) / parts);
        } catch (...) {
            failures[part] = std::current_exception();
        }
    };
    std::vector<std::thread> workers;
    workers.reserve(parts - 1);
    unsigned started = 1;  // part 0 is the calling thread's
    for (; started < parts; started++) {
        try {
            workers.emplace_back(runPart, started);
        } catch (const std::system_error&) {
            break;  // the rest runs here
        }
    }
    runPart(0);
    for (unsigned part = started; part < parts; part++) runPart(part);
    for (std::thread& worker : workers) worker.join();
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
}
