#include "outside/weft/weft_log.h"

#include <deque>
#include <mutex>

namespace tavrin {

namespace {

constexpr size_t kMostLines = 4096;

struct Log {
    std::mutex lock;
    std::deque<std::string> lines;
};

Log& TheLog()
{
    // Gone when the library is: the libraries that log need it, so they go first.
    static Log log;
    return log;
}

} // namespace

void LogEvent(std::string line)
{
    Log& log = TheLog();
    std::lock_guard guard(log.lock);
    log.lines.push_back(std::move(line));
    if (log.lines.size() > kMostLines) log.lines.pop_front();
}

std::vector<std::string> LoggedEvents()
{
    Log& log = TheLog();
    std::lock_guard guard(log.lock);
    return {log.lines.begin(), log.lines.end()};
}

void ClearLog()
{
    Log& log = TheLog();
    std::lock_guard guard(log.lock);
    log.lines.clear();
}

} // namespace tavrin
