#pragma once
// Playback of a sound file through a filter graph: the file rendered with every non-audio renderer taken
// out, run and stopped, and the graph's end reported to a window. The graph's interfaces are module-wide:
// every instance in a module drives the same graph.
#include "outside/dshow/dshow.h"
#include "platform/win32/user32/window_constants.h"

// The graph's events reach the notify window as this message (wParam 0, lParam 0).
constexpr UINT WM_KVSD_GRAPHEVENT = WM_USER + 32;

class CMediaPlayback {
public:
    CMediaPlayback() = default;
    ~CMediaPlayback() { ReleaseAll(); }
    CMediaPlayback(const CMediaPlayback&) = delete;
    CMediaPlayback& operator=(const CMediaPlayback&) = delete;

    // TRUE when the module's graph exists or was made, its events going to `notify`.
    BOOL Create(HWND notify);
    void ReleaseAll();
    // FALSE for an empty path, one of MAX_PATH characters or more, without a graph, or when the file
    // cannot be rendered or carries a stream other than audio (that renderer is taken out).
    BOOL RenderFile(LPCWSTR path);
    BOOL Run();
    // TRUE when the graph stopped and went back to the start.
    BOOL Stop();
    // The end code (EC_COMPLETE, EC_USERABORT, EC_END_OF_SEGMENT) of the events queued, 0 when none ended
    // the play; at an end the graph plays again from the start with `loop`, else it stops.
    long OnGraphEvent(BOOL loop);
    // Renders the file and plays it from `start` (100 ns units).
    BOOL PlayFrom(LPCWSTR path, LONGLONG start);

private:
    BOOL RemoveNonAudioStreams(LPCWSTR path);
};
