/*
 * Collects debug text in one string under a lock, and hands it over whole when it is taken.
 */
#include "platform/win32/debug_output.h"

#include <mutex>

namespace {
constexpr size_t kKeptChars = 64 * 1024;
std::mutex g_debugLock;
std::u16string g_debugText;
}  // namespace

void OutputDebugStringW(LPCWSTR text)
{
    if (!text) return;
    std::lock_guard<std::mutex> guard(g_debugLock);
    g_debugText += text;
    // Cuts from the front, so the oldest text goes first.
    if (g_debugText.size() > kKeptChars) g_debugText.erase(0, g_debugText.size() - kKeptChars);
}

std::u16string TakeDebugOutput()
{
    std::lock_guard<std::mutex> guard(g_debugLock);
    std::u16string taken;
    taken.swap(g_debugText);
    return taken;
}
