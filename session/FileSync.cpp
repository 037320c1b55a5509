#include "FileSync.h"

#include <cerrno>
#include <cstddef>
#include <ctime>

#include <unistd.h>

#if defined(__linux__)
#include <linux/aio_abi.h>
#include <sys/syscall.h>
#endif

namespace {

#if defined(__linux__)
const long pollIntervalNs = 10 * 1000 * 1000;
const int eventsPerPoll = 32;

// A kernel AIO context; there is no C library wrapper for these calls.
class AioContext
{
public:
    explicit AioContext(std::size_t requests)
    {
        if (syscall(SYS_io_setup, static_cast<unsigned>(requests), &context) != 0)
            context = 0;
    }
    ~AioContext()
    {
        // Waits for whatever is still in flight, so nothing outlives the requests.
        if (context != 0)
            syscall(SYS_io_destroy, context);
    }
    AioContext(const AioContext &) = delete;
    AioContext &operator=(const AioContext &) = delete;

    bool isValid() const { return context != 0; }

    // Hands over one request; false when the kernel refuses it (EINVAL, for one, where the
    // file cannot be synced this way).
    bool submit(iocb *request)
    {
        for (;;) {
            const long n = syscall(SYS_io_submit, context, 1L, &request);
            if (n == 1)
                return true;
            if (n < 0 && errno == EINTR)
                continue;
            return false;
        }
    }

    // Waits up to the poll interval for completions. Returns how many came (0 on a timeout),
    // or -1 when the context can no longer report.
    long collect(io_event *events)
    {
        timespec timeout{0, pollIntervalNs};
        const long n = syscall(SYS_io_getevents, context, 1L, static_cast<long>(eventsPerPoll), events, &timeout);
        if (n < 0)
            return errno == EINTR ? 0 : -1;
        return n;
    }

private:
    aio_context_t context = 0;
};

// Syncs asynchronously what it can; marks in done what has come back, and its outcome.
void syncAsynchronously(const std::vector<int> &handles, const std::function<void()> &whileWaiting,
                        std::vector<bool> &done, std::vector<bool> &synced)
{
    std::vector<iocb> requests(handles.size());
    // Declared after the requests: it is destroyed first and waits for them.
    AioContext context(handles.size());
    if (!context.isValid())
        return;
    std::size_t pending = 0;
    for (std::size_t i = 0; i < handles.size(); ++i) {
        requests[i] = iocb{};
        requests[i].aio_fildes = static_cast<__u32>(handles[i]);
        requests[i].aio_lio_opcode = IOCB_CMD_FDSYNC;
        requests[i].aio_data = i;
        if (context.submit(&requests[i]))
            ++pending;
    }
    io_event events[eventsPerPoll];
    while (pending > 0) {
        const long n = context.collect(events);
        if (n < 0)
            return; // the rest is synced directly
        for (long e = 0; e < n; ++e) {
            const auto i = static_cast<std::size_t>(events[e].data);
            if (i >= handles.size() || done[i])
                continue;
            done[i] = true;
            synced[i] = events[e].res == 0;
            --pending;
        }
        if (whileWaiting)
            whileWaiting();
    }
}
#endif

} // namespace

std::vector<bool> syncFileData(const std::vector<int> &handles, const std::function<void()> &whileWaiting)
{
    std::vector<bool> done(handles.size(), false);
    std::vector<bool> synced(handles.size(), false);
#if defined(__linux__)
    if (!handles.empty())
        syncAsynchronously(handles, whileWaiting, done, synced);
#endif
    for (std::size_t i = 0; i < handles.size(); ++i) {
        if (done[i])
            continue;
        int result;
        do {
            result = ::fdatasync(handles[i]);
        } while (result != 0 && errno == EINTR);
        synced[i] = result == 0;
        if (whileWaiting)
            whileWaiting();
    }
    return synced;
}

int syncWholly(int handle)
{
    for (;;) {
        if (::fsync(handle) == 0)
            return 0;
        if (errno != EINTR)
            return errno;
    }
}
