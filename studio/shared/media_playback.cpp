/*
 * Builds a DirectShow filter graph, held in one static Graph, and plays a sound file through it.
 * Create has to come first: rendering, running and stopping return FALSE while the interfaces are
 * empty. PlayFrom chains rendering, rewinding, seeking and running, and OnGraphEvent, meant for
 * when the notify window gets its message, restarts or stops at the end of play. ReleaseAll, which
 * the destructor also runs, empties the graph for every instance.
 */
#include "studio/shared/media_playback.h"

#include "platform/base/wide_string.h"
#include "platform/com/com_ref.h"

namespace {

// One graph per module.
struct Graph {
    ComRef<IGraphBuilder> builder;
    ComRef<IFilterGraph> filters;
    ComRef<IMediaControl> control;
    ComRef<IMediaEventEx> events;
    ComRef<IMediaPosition> position;
    ComRef<IMediaSeeking> seeking;
};

Graph& TheGraph()
{
    // Constructed on the first call and shared by all later ones.
    static Graph graph;
    return graph;
}

} // namespace

BOOL CMediaPlayback::Create(HWND notify)
{
    Graph& graph = TheGraph();
    if (graph.builder) return TRUE;
    // Any failure leaves no graph, so Play and the playlist go disabled rather than doing nothing.
    if (FAILED(graph.builder.Received(
            CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.builder.OutVoid()))) ||
        !graph.builder)
        return FALSE;
    // These are further interfaces of the same graph object. A query that fails is not reported
    // here, so each user tests its pointer before the call.
    graph.builder.QueryInto(IID_IFilterGraph, graph.filters);
    graph.builder.QueryInto(IID_IMediaControl, graph.control);
    graph.builder.QueryInto(IID_IMediaEventEx, graph.events);
    graph.builder.QueryInto(IID_IMediaPosition, graph.position);
    graph.builder.QueryInto(IID_IMediaSeeking, graph.seeking);
    if (graph.events) graph.events->SetNotifyWindow(reinterpret_cast<OAHWND>(notify), static_cast<long>(WM_KVSD_GRAPHEVENT), 0);
    return TRUE;
}

void CMediaPlayback::ReleaseAll()
{
    Graph& graph = TheGraph();
    graph.seeking = {};
    graph.position = {};
    graph.events = {};
    graph.control = {};
    graph.filters = {};
    graph.builder = {};
}

BOOL CMediaPlayback::RenderFile(LPCWSTR path)
{
    Graph& graph = TheGraph();
    if (!path || !*path || !graph.builder) return FALSE;
    // A longer path is refused rather than cut: a cut one would name another file.
    if (WideLength(path, MAX_PATH) >= MAX_PATH) return FALSE;
    if (FAILED(graph.builder->RenderFile(path, nullptr))) return FALSE;
    // Rendering builds a path for each stream it can, so a film would bring its picture along;
    // this step takes such a renderer out and refuses the file.
    return RemoveNonAudioStreams(path);
}

BOOL CMediaPlayback::Run()
{
    Graph& graph = TheGraph();
    return graph.control && SUCCEEDED(graph.control->Run()) ? TRUE : FALSE;
}

BOOL CMediaPlayback::Stop()
{
    Graph& graph = TheGraph();
    if (!graph.control) return FALSE;
    graph.control->Stop();
    if (!graph.position) return FALSE;
    // Stopping leaves the position where it was, so going back to the start is a step of its own.
    graph.position->put_CurrentPosition(0);
    return TRUE;
}

long CMediaPlayback::OnGraphEvent(BOOL loop)
{
    Graph& graph = TheGraph();
    if (!graph.events) return 0;
    long code = 0;
    LONG_PTR one = 0, two = 0;
    // The timeout of 0 makes GetEvent fail at once on an empty queue, which ends the loop instead
    // of blocking the window's thread.
    while (SUCCEEDED(graph.events->GetEvent(&code, &one, &two, 0))) {
        // Freed before the code is tested, so that events skipped by the next line are released
        // too.
        graph.events->FreeEventParams(code, one, two);
        if (code != EC_COMPLETE && code != EC_USERABORT && code != EC_END_OF_SEGMENT) continue;
        if (loop) {
            if (graph.position) graph.position->put_CurrentPosition(0);
            Run();
        } else {
            Stop();
        }
        // Events behind the end code stay queued for the next call.
        return code;
    }
    return 0;
}

BOOL CMediaPlayback::PlayFrom(LPCWSTR path, LONGLONG start)
{
    if (!RenderFile(path)) return FALSE;
    // Stop rewinds to 0, so it has to come before the seek or it would undo it.
    Stop();
    Graph& graph = TheGraph();
    // Only the start moves; the stop position is left as it is. A start of 15000000 is 1.5
    // seconds.
    if (graph.seeking) graph.seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    return Run();
}

// The source filter carries the file's path as its name; any other filter with one connected pin fed by
// an output of another major type than audio is a renderer of a stream not wanted here.
BOOL CMediaPlayback::RemoveNonAudioStreams(LPCWSTR path)
{
    Graph& graph = TheGraph();
    // When the filters cannot be listed, the file is accepted as rendered.
    if (!graph.filters) return TRUE;
    ComRef<IEnumFilters> walk;
    if (FAILED(walk.Received(graph.filters->EnumFilters(walk.Out())))) return TRUE;
    ComRef<IBaseFilter> filter;
    while (walk->Next(1, filter.Out(), nullptr) == S_OK) {
        FILTER_INFO info{};
        if (FAILED(filter->QueryFilterInfo(&info))) continue;
        ComRef<IFilterGraph>(info.pGraph).Reset();  // the info's reference, not wanted
        if (WideCompareNoCase(info.achName, path) == 0) continue;
        ComRef<IEnumPins> pins;
        if (FAILED(pins.Received(filter->EnumPins(pins.Out())))) continue;
        ComRef<IPin> only, more;
        // Passes only a filter with exactly one pin: the first Next must find one and the second
        // must not.
        if (pins->Next(1, only.Out(), nullptr) != S_OK || pins->Next(1, more.Out(), nullptr) == S_OK) continue;
        ComRef<IPin> peer;
        if (FAILED(peer.Received(only->ConnectedTo(peer.Out())))) continue;
        PIN_DIRECTION direction = PINDIR_INPUT;
        AM_MEDIA_TYPE type{};
        if (FAILED(peer->QueryDirection(&direction)) || direction != PINDIR_OUTPUT || FAILED(peer->ConnectionMediaType(&type)))
            continue;
        const bool audio = type.majortype == MEDIATYPE_Audio;
        // ConnectionMediaType allocates a format block that the caller must free, for audio as
        // well, so this comes before the continue.
        FreeMediaType(type);
        if (audio) continue;
        // DirectShow disconnects one pin at a time, so both ends of the connection are done.
        graph.filters->Disconnect(peer.Get());
        graph.filters->Disconnect(only.Get());
        graph.filters->RemoveFilter(filter.Get());
        // The walk ends with the first removal: the enumerator is out of date once the graph
        // changes, and one unwanted stream is enough to refuse the file.
        return FALSE;
    }
    return TRUE;
}
