/*
 * Turns a topics file into a numbered list behind IHtmlFrame and keeps a written record of what a
 * caller asks to show, drawing no window itself. Initialize must succeed before topics can be
 * fetched; GetTopic and ShowTopic then take numbers from 1. Captions and shown topics go to one
 * process-wide log, which IHelpframeTest hands out and empties, so frames share the log while each
 * holds its own topics.
 */
#include <fstream>
#include <mutex>
#include <new>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "outside/helpframe/helpframe_api.h"
#include "platform/base/wide_string.h"
#include "platform/win32/path_map.h"

namespace {

// A topics file: a "[Topics]" section whose "1=", "2=" ... lines name the topics in order.
std::vector<std::u16string> ReadTopics(const std::string& path)
{
    std::vector<std::u16string> topics;
    std::ifstream file(path);
    std::string line;
    bool inTopics = false;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            inTopics = line == "[Topics]";
            continue;
        }
        const size_t equals = line.find('=');
        if (!inTopics || equals == std::string::npos) continue;
        const std::string key = line.substr(0, equals);
        // The next key must be the count so far plus one: after two topics only "3" will do, so
        // "4=Gap" ends the reading of the whole file, later sections included.
        if (key != std::to_string(topics.size() + 1)) break;  // numbered in order, without gaps
        topics.push_back(Utf8ToUtf16Lossy(line.substr(equals + 1)));
    }
    return topics;
}

class Shown final : public IHelpframeTest {
public:
    static Shown& Instance()
    {
        static Shown shown;
        return shown;
    }
    void Add(std::u16string entry)
    {
        std::lock_guard lock(lock_);
        entries_.push_back(std::move(entry));
    }
    std::vector<std::u16string> TakeShown() override
    {
        std::lock_guard lock(lock_);
        // The list is moved out and left empty under one lock, so an entry added meanwhile lands
        // in this batch or the next, not in both.
        return std::exchange(entries_, {});
    }

private:
    std::mutex lock_;
    std::vector<std::u16string> entries_;
};

class HtmlFrame final : public IHtmlFrame {
public:
    BOOL Initialize(LPCWSTR iniPath, DWORD a, DWORD b, DWORD c, DWORD d) override
    {
        // Cleared before the checks, so a refused call leaves no topics from an earlier file.
        topics_.clear();
        if (!iniPath || a || b || c || d) return FALSE;
        const std::optional<std::string> path = WindowsPathToLinux(iniPath);
        if (!path) return FALSE;
        topics_ = ReadTopics(*path);
        return TRUE;
    }
    int GetTopicCount() override { return static_cast<int>(topics_.size()); }
    BOOL GetTopic(int n, WCHAR* buffer, UINT bytes) override
    {
        // The size comes in bytes: 8 bytes make 4 characters, so "Getting started" comes out as
        // "Get" and a terminator.
        if (!buffer || bytes < sizeof(WCHAR) || n < 1 || static_cast<size_t>(n) > topics_.size()) return FALSE;
        // A topic too long for the buffer is cut.
        WideCopyBounded(buffer, bytes / sizeof(WCHAR), topics_[static_cast<size_t>(n) - 1].c_str());
        return TRUE;
    }
    void SetDialogCaption(LPCWSTR caption) override { Shown::Instance().Add(u"caption " + std::u16string(caption ? caption : u"")); }
    BOOL ShowTopic(int n) override
    {
        if (n < 1 || static_cast<size_t>(n) > topics_.size()) return FALSE;
        Shown::Instance().Add(u"topic " + Utf8ToUtf16Lossy(std::to_string(n)) + u" " + topics_[static_cast<size_t>(n) - 1]);
        return TRUE;
    }
    // There is no reference count: one call ends the frame, and its pointer must not be used
    // again.
    void Release() override { delete this; }

private:
    std::vector<std::u16string> topics_;
};

} // namespace

extern "C" IHtmlFrame* CreateHtmlFrame() { return new (std::nothrow) HtmlFrame; }
extern "C" IHelpframeTest* HelpframeTestInterface() { return &Shown::Instance(); }
