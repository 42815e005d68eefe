/*
 * Stands in for the file-open dialog with a queue of scripted answers and a list of records. Each
 * valid request adds a record and takes the oldest answer, if there is one. Scripting, asking and
 * collecting records share one process-wide state under its lock, so they may come from different
 * threads.
 */
#include "platform/win32/file_dialog.h"

#include <deque>
#include <mutex>
#include <utility>

namespace {

struct OpenState {
    std::mutex lock;
    std::deque<std::u16string> answers;
    std::vector<OpenFileNameRecord> records;
};

OpenState& Open()
{
    static OpenState state;
    return state;
}

// Walks the list to its empty text: "Text\0*.txt\0\0" gives two entries. A null filter gives none.
std::vector<std::u16string> FilterTexts(LPCWSTR filter)
{
    std::vector<std::u16string> texts;
    for (LPCWSTR p = filter; p && *p;) {
        std::u16string text(p);
        p += text.size() + 1;
        texts.push_back(std::move(text));
    }
    return texts;
}

}  // namespace

BOOL GetOpenFileNameW(OPENFILENAMEW* info)
{
    if (!info || info->lStructSize != sizeof(OPENFILENAMEW) || !info->lpstrFile || info->nMaxFile == 0) return FALSE;
    std::u16string answer;
    {
        OpenState& state = Open();
        std::lock_guard<std::mutex> guard(state.lock);
        // Recorded before lpstrFile is overwritten with the answer, and also when the dialog ends
        // up cancelled.
        state.records.push_back({info->hwndOwner, FilterTexts(info->lpstrFilter),
                                 info->lpstrInitialDir ? info->lpstrInitialDir : u"", info->lpstrFile, info->Flags,
                                 info->nFilterIndex});
        if (!state.answers.empty()) {
            answer = std::move(state.answers.front());
            state.answers.pop_front();
        }
    }
    // The terminator needs a place too: nMaxFile 10 takes at most 9 characters. An answer that is
    // too long has already left the queue.
    if (answer.empty() || answer.size() >= info->nMaxFile) return FALSE;
    answer.copy(info->lpstrFile, answer.size());
    info->lpstrFile[answer.size()] = 0;
    const size_t slash = answer.find_last_of(u"\\/");
    info->nFileOffset = static_cast<WORD>(slash == std::u16string::npos ? 0 : slash + 1);
    const size_t dot = answer.find_last_of(u'.');
    // For C:\a\b.txt the name starts at 5 and the extension at 7. A dot in a folder name, as in
    // C:\a.b\c, lies before the name and gives 0.
    info->nFileExtension = static_cast<WORD>(dot == std::u16string::npos || dot < info->nFileOffset ? 0 : dot + 1);
    return TRUE;
}

void ScriptOpenFileNameAnswer(std::u16string file)
{
    OpenState& state = Open();
    std::lock_guard<std::mutex> guard(state.lock);
    state.answers.push_back(std::move(file));
}

std::vector<OpenFileNameRecord> TakeOpenFileNameRecords()
{
    OpenState& state = Open();
    std::lock_guard<std::mutex> guard(state.lock);
    return std::exchange(state.records, {});
}
