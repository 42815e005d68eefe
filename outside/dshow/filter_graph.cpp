/*
 * Turns the streams of a media file into connected filters and plays the audio ones behind the COM
 * interfaces of one graph object. RenderFile reads the file, then makes a source and one renderer
 * per stream, joined by pins. Run and SetPositions go through StartAll, which hands each audio
 * renderer a range of positions. Each renderer cuts its frames into writes for its player and
 * reports back through RendererDone, and the last report queues the completion event. Filters
 * point back at the graph without owning it, so they have to be told to leave before the graph
 * goes away.
 */
#include "outside/dshow/filter_graph.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "outside/chanwav/tone_player.h"
#include "outside/dshow/media_source.h"
#include "platform/com/com_object.h"
#include "platform/com/com_ref.h"
#include "platform/win32/path_map.h"
#include "platform/win32/user32/message_queue.h"

SPX_COM_IID(IPin, IID_IPin);
SPX_COM_IID(IEnumPins, IID_IEnumPins);
SPX_COM_IID(IBaseFilter, IID_IBaseFilter);
SPX_COM_IID(IEnumFilters, IID_IEnumFilters);
SPX_COM_IID(IGraphBuilder, IID_IGraphBuilder);
SPX_COM_IID(IMediaControl, IID_IMediaControl);
SPX_COM_IID(IMediaEventEx, IID_IMediaEventEx);
SPX_COM_IID(IMediaPosition, IID_IMediaPosition);
SPX_COM_IID(IMediaSeeking, IID_IMediaSeeking);

namespace dshow {
namespace {

constexpr LONGLONG kUnitsPerSecond = 10000000;  // seeking's 100 ns units

using com::Object;

// One end of a connection. Two connected pins hold counted references to each other, so a pair
// stays alive until at least one end is disconnected; Filter::Leave does that for both ends.
class Pin final : public Object<IPin> {
public:
    Pin(PIN_DIRECTION direction, const GUID& major) : direction_(direction), major_(major) {}

    HRESULT ConnectedTo(IPin** pin) override
    {
        if (!pin) return E_POINTER;
        // The reference is added while the lock is held. Without it, a Disconnect on another
        // thread could release the peer between reading the pointer and AddRef. Without a peer the
        // caller gets a null pointer along with the error.
        std::lock_guard hold(lock_);
        *pin = peer_.Get();
        if (!*pin) return VFW_E_NOT_CONNECTED;
        (*pin)->AddRef();
        return S_OK;
    }
    HRESULT ConnectionMediaType(AM_MEDIA_TYPE* type) override
    {
        if (!type) return E_POINTER;
        *type = AM_MEDIA_TYPE{};
        std::lock_guard hold(lock_);
        if (!peer_) return VFW_E_NOT_CONNECTED;
        type->majortype = major_;
        type->bFixedSizeSamples = TRUE;
        return S_OK;
    }
    HRESULT QueryDirection(PIN_DIRECTION* direction) override
    {
        if (!direction) return E_POINTER;
        *direction = direction_;
        return S_OK;
    }

    // Each end is set under its own lock, one after the other, so the two pin locks are never held
    // together here.
    static void Connect(Pin* output, Pin* input)
    {
        output->SetPeer(ComRef<Pin>::Share(input));
        input->SetPeer(ComRef<Pin>::Share(output));
    }
    // S_FALSE when this end was not connected.
    HRESULT Disconnect() { return SetPeer(ComRef<Pin>()) ? S_OK : S_FALSE; }
    bool Connected()
    {
        std::lock_guard hold(lock_);
        return static_cast<bool>(peer_);
    }

private:
    // Replaces the peer and tells whether there was one before, which Disconnect turns into S_OK
    // or S_FALSE.
    bool SetPeer(ComRef<Pin> peer)
    {
        std::lock_guard hold(lock_);
        const bool was = static_cast<bool>(peer_);
        peer_ = std::move(peer);
        return was;
    }

    const PIN_DIRECTION direction_;
    const GUID major_;
    std::mutex lock_;
    ComRef<Pin> peer_;
};

// Walks a copy of the list made at creation. The copy holds its own references, so removing a
// filter from the graph neither shifts an enumeration under way nor frees an item still to be
// handed out.
template <class Item, class Interface>
class Enumerator final : public Object<Interface> {
public:
    explicit Enumerator(std::vector<ComRef<Item>> items) : items_(std::move(items)) {}
    // The conditional type selects IPin for IEnumPins and IBaseFilter otherwise, to match the
    // interface's own signature exactly; any other type would not override it.
    HRESULT Next(ULONG count, typename std::conditional_t<std::is_same_v<Interface, IEnumPins>, IPin, IBaseFilter>** out,
                 ULONG* fetched) override
    {
        // A caller asking for more than one item must supply `fetched`, as it could not otherwise
        // tell how many slots were filled.
        if (!out || (count > 1 && !fetched)) return E_POINTER;
        ULONG given = 0;
        for (; given < count && next_ < items_.size(); ++given, ++next_) {
            out[given] = items_[next_].Get();
            out[given]->AddRef();
        }
        if (fetched) *fetched = given;
        // With three items, Next(2) gives two and S_OK; the following Next(2) gives one, sets
        // `fetched` to 1 and returns S_FALSE. Each item handed out carries a reference the caller
        // releases.
        return given == count ? S_OK : S_FALSE;
    }
    HRESULT Reset() override
    {
        next_ = 0;
        return S_OK;
    }

private:
    std::vector<ComRef<Item>> items_;
    size_t next_ = 0;
};

class Graph;

// Base of the source and the renderers, and used as it is for the source and for video, which have
// no playing to do.
class Filter : public Object<IBaseFilter> {
public:
    Filter(std::u16string name, Graph* graph) : name_(std::move(name)), graph_(graph) {}

    HRESULT EnumPins(IEnumPins** pins) override
    {
        if (!pins) return E_POINTER;
        *pins = new Enumerator<Pin, IEnumPins>(pins_);
        return S_OK;
    }
    HRESULT QueryFilterInfo(FILTER_INFO* info) override;

    void AddPin(ComRef<Pin> pin) { pins_.push_back(std::move(pin)); }
    const std::vector<ComRef<Pin>>& Pins() const { return pins_; }
    // Cuts the filter loose from its neighbours and the graph. A client may still hold the filter
    // afterwards, so the back pointer must not be left behind. Callers halt the filter first,
    // because a renderer's completion callback reads graph_.
    void Leave()
    {
        for (const ComRef<Pin>& pin : pins_) {
            ComRef<IPin> peer;
            // The peer is fetched before this end lets go, since disconnecting this end drops the
            // pointer to it. The cast holds because Connect accepts nothing but Pin objects.
            if (SUCCEEDED(peer.Received(pin->ConnectedTo(peer.Out())))) static_cast<Pin*>(peer.Get())->Disconnect();
            pin->Disconnect();
        }
        graph_ = nullptr;
    }
    // Renderers play from a position and stop; other filters have nothing to play.
    virtual bool Plays() const { return false; }
    virtual HRESULT Start(LONGLONG, LONGLONG, const std::u16string&) { return S_OK; }
    virtual void Halt() {}

protected:
    const std::u16string name_;
    // Not counted: the graph owns its filters, and a counted reference back would keep both alive
    // for good.
    Graph* graph_;  // null once removed
    std::vector<ComRef<Pin>> pins_;
};

// Two locks split the state. lock_ covers the filters, positions and running flag and is held
// through starting and halting; eventsLock_ covers the event queue, the notify target and the
// count of renderers still playing. Where both are needed, lock_ is taken first.
class Graph final : public Object<IGraphBuilder, IMediaControl, IMediaEventEx, IMediaPosition, IMediaSeeking> {
public:
    ~Graph() override
    {
        std::lock_guard hold(lock_);
        // Leave also breaks the reference cycles between connected pins, which releasing the
        // filters alone would not do.
        for (const ComRef<Filter>& filter : filters_) {
            filter->Halt();
            filter->Leave();
        }
    }

    // IFilterGraph
    HRESULT RemoveFilter(IBaseFilter* filter) override
    {
        std::lock_guard hold(lock_);
        const auto it = std::find_if(filters_.begin(), filters_.end(),
                                     [&](const ComRef<Filter>& f) { return static_cast<IBaseFilter*>(f.Get()) == filter; });
        // Only a filter of this graph matches; the test is on the interface pointer, as handed out
        // by EnumFilters.
        if (it == filters_.end()) return VFW_E_NOT_FOUND;
        (*it)->Halt();
        (*it)->Leave();
        // Drops the graph's own reference; the filter object lives on if a client still holds one.
        filters_.erase(it);
        return S_OK;
    }
    HRESULT EnumFilters(IEnumFilters** filters) override
    {
        if (!filters) return E_POINTER;
        std::lock_guard hold(lock_);
        *filters = new Enumerator<Filter, IEnumFilters>(filters_);
        return S_OK;
    }
    HRESULT Disconnect(IPin* pin) override
    {
        if (!pin) return E_POINTER;
        std::lock_guard hold(lock_);
        for (const ComRef<Filter>& filter : filters_)
            for (const ComRef<Pin>& own : filter->Pins())
                if (static_cast<IPin*>(own.Get()) == pin) return own->Disconnect();
        return VFW_E_NOT_FOUND;
    }

    // IGraphBuilder
    HRESULT RenderFile(LPCWSTR file, LPCWSTR playList) override;

    // IMediaControl
    HRESULT Run() override
    {
        std::lock_guard hold(lock_);
        // A second Run must not start the renderers again or reset the count of those still
        // playing.
        if (running_) return S_OK;
        return StartAll();
    }
    HRESULT Stop() override
    {
        std::lock_guard hold(lock_);
        HaltAll();
        running_ = false;
        return S_OK;
    }
    HRESULT GetState(long, OAFilterState* state) override
    {
        if (!state) return E_POINTER;
        std::lock_guard hold(lock_);
        *state = running_ ? State_Running : State_Stopped;
        return S_OK;
    }

    // IMediaEvent(Ex)
    HRESULT GetEvent(long* code, LONG_PTR* param1, LONG_PTR* param2, long) override
    {
        if (!code || !param1 || !param2) return E_POINTER;
        std::lock_guard hold(eventsLock_);
        if (events_.empty()) return E_ABORT;
        *code = events_.front().code;
        *param1 = events_.front().param1;
        *param2 = events_.front().param2;
        events_.pop_front();
        return S_OK;
    }
    // Queue stores only plain numbers as parameters, so there is nothing to free.
    HRESULT FreeEventParams(long, LONG_PTR, LONG_PTR) override { return S_OK; }
    HRESULT SetNotifyWindow(OAHWND window, long message, LONG_PTR instance) override
    {
        std::lock_guard hold(eventsLock_);
        window_ = reinterpret_cast<HWND>(window);
        message_ = static_cast<UINT>(message);
        instance_ = instance;
        return S_OK;
    }

    // IMediaPosition
    HRESULT get_Duration(REFTIME* length) override
    {
        if (!length) return E_POINTER;
        std::lock_guard hold(lock_);
        *length = static_cast<double>(duration_) / kUnitsPerSecond;
        return S_OK;
    }
    HRESULT put_CurrentPosition(REFTIME time) override
    {
        // Written as a negated comparison so that NaN is refused along with negative times.
        if (!(time >= 0)) return E_INVALIDARG;
        // 1.5 seconds becomes position 15,000,000.
        LONGLONG position = std::llround(time * kUnitsPerSecond);
        return SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    }
    HRESULT get_CurrentPosition(REFTIME* time) override
    {
        if (!time) return E_POINTER;
        std::lock_guard hold(lock_);
        *time = static_cast<double>(position_) / kUnitsPerSecond;
        return S_OK;
    }

    // IMediaSeeking
    HRESULT GetDuration(LONGLONG* duration) override
    {
        if (!duration) return E_POINTER;
        std::lock_guard hold(lock_);
        *duration = duration_;
        return S_OK;
    }
    // A running graph goes on playing from the new positions.
    HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) override
    {
        // The low two bits say how a position is meant. Zero leaves that position as it is, 1 sets
        // it absolutely, and 2 or 3 are answered with E_NOTIMPL. Other flag bits are ignored.
        const DWORD currentHow = currentFlags & 0x3, stopHow = stopFlags & 0x3;
        if ((currentHow && !current) || (stopHow && !stop)) return E_POINTER;
        if ((currentHow && currentHow != AM_SEEKING_AbsolutePositioning) || (stopHow && stopHow != AM_SEEKING_AbsolutePositioning))
            return E_NOTIMPL;
        // Everything is checked before anything is stored, so a refused call changes neither
        // position. Refusing a negative stop also keeps -1 free as the mark for "the end".
        if ((currentHow && *current < 0) || (stopHow && *stop < 0)) return E_INVALIDARG;
        std::lock_guard hold(lock_);
        if (currentHow) position_ = *current;
        if (stopHow) stop_ = *stop;
        if (!running_) return S_OK;
        // The renderers took their range when they were started, so new positions reach them only
        // by halting and starting again.
        HaltAll();
        return StartAll();
    }
    HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) override
    {
        std::lock_guard hold(lock_);
        if (current) *current = position_;
        if (stop) *stop = StopPosition();
        return S_OK;
    }

    // A renderer has played to the stop position at the card.
    void RendererDone()
    {
        std::lock_guard hold(eventsLock_);
        // With two renderers the count goes 2, 1, 0 and only the second report queues the event.
        // The test for zero keeps a report arriving after HaltAll from wrapping the unsigned
        // count.
        if (playing_ > 0 && --playing_ == 0) Queue(EC_COMPLETE);
    }

protected:
    // Answers for the two base interfaces, which are not in the class's own list of interfaces.
    // The double cast names the derived interface through which the base is reached.
    void* More(REFIID riid) override
    {
        if (riid == IID_IFilterGraph) return static_cast<IFilterGraph*>(static_cast<IGraphBuilder*>(this));
        if (riid == IID_IMediaEvent) return static_cast<IMediaEvent*>(static_cast<IMediaEventEx*>(this));
        return nullptr;
    }

private:
    struct Event {
        long code;
        LONG_PTR param1;
        LONG_PTR param2;
    };

    // A stop position beyond the end is cut to the duration: with 50,000,000 units of audio, a
    // stop at 80,000,000 gives 50,000,000.
    LONGLONG StopPosition() const { return stop_ >= 0 ? std::min(stop_, duration_) : duration_; }

    // Under eventsLock_.
    void Queue(long code)
    {
        // The event goes into the queue before the message is posted, so a window that reacts at
        // once finds it there. Posting does not wait for the window, which is why it can be done
        // under the lock.
        events_.push_back({code, S_OK, 0});
        if (window_) PostMessageW(window_, message_, 0, instance_);
    }

    // Under lock_, every renderer halted.
    HRESULT StartAll()
    {
        std::vector<Filter*> players;
        for (const ComRef<Filter>& filter : filters_)
            if (filter->Plays()) players.push_back(filter.Get());
        std::u16string card;
        // The card is looked up only when something is to play, so a graph with video alone runs
        // on a machine without one.
        if (!players.empty() && !chanwav::FindRenderCard(nullptr, nullptr, &card)) return VFW_E_NO_AUDIO_HARDWARE;
        {
            // The full count is set before the first Start. A renderer with nothing to play
            // reports done from inside Start, and a short one may finish before the loop ends;
            // counting up along the way could reach zero too early. The lock is released again
            // because those reports take it.
            std::lock_guard hold(eventsLock_);
            playing_ = players.size();
        }
        for (Filter* player : players) {
            const HRESULT started = player->Start(position_, StopPosition(), card);
            if (FAILED(started)) {
                // One renderer that fails takes down those already started, so that a graph does
                // not play in part.
                HaltAll();
                return started;
            }
        }
        running_ = true;
        std::lock_guard hold(eventsLock_);
        // With no audio renderer nobody would ever report done, so completion is queued here.
        if (players.empty()) Queue(EC_COMPLETE);
        return S_OK;
    }
    void HaltAll()
    {
        // The players are stopped before eventsLock_ is taken, as a player's thread may be waiting
        // for that lock in RendererDone. Clearing the count afterwards discards the reports still
        // owed by the halted run.
        for (const ComRef<Filter>& filter : filters_) filter->Halt();
        std::lock_guard hold(eventsLock_);
        playing_ = 0;
    }

    std::mutex lock_;  // the filters, the state and the positions
    std::vector<ComRef<Filter>> filters_;
    bool running_ = false;
    // Where the next start begins. Only SetPositions writes it, so playing does not move it.
    LONGLONG position_ = 0;
    LONGLONG stop_ = -1;  // -1: the end
    // The longest audio stream rendered so far; video adds nothing to it.
    LONGLONG duration_ = 0;

    // Taken by the players' threads: never held while a player is stopped.
    std::mutex eventsLock_;
    std::deque<Event> events_;
    size_t playing_ = 0;
    HWND window_ = nullptr;
    UINT message_ = 0;
    LONG_PTR instance_ = 0;

    friend class Filter;
};

// Defined after Graph, because the cast to the graph's interface needs the complete class.
HRESULT Filter::QueryFilterInfo(FILTER_INFO* info)
{
    if (!info) return E_POINTER;
    *info = FILTER_INFO{};
    // One place is kept for the terminator: a path of 200 characters is returned as its first 127.
    const size_t length = std::min<size_t>(name_.size(), MAX_FILTER_NAME - 1);
    std::copy_n(name_.begin(), length, info->achName);
    info->achName[length] = 0;
    if (graph_) {
        info->pGraph = static_cast<IGraphBuilder*>(graph_);
        info->pGraph->AddRef();
    }
    return S_OK;
}

// Plays its stream from a position, as a voice of the driver; the graph hears when the card has played it.
class AudioRenderer final : public Filter {
public:
    AudioRenderer(Graph* graph, MediaStream stream)
        : Filter(u"Audio Renderer", graph), stream_(std::move(stream)), player_([this] { Done(); })
    {
    }
    // Stops the player while the members its callback uses still exist.
    ~AudioRenderer() override { player_.Stop(); }

    bool Plays() const override { return true; }
    // Turns the range of positions into frames and the frames into writes. The graph calls it with
    // the renderer halted and lock_ held.
    HRESULT Start(LONGLONG from, LONGLONG to, const std::u16string& card) override
    {
        const WORD align = stream_.format.BlockAlign();
        const uint64_t total = stream_.FrameCount();
        const auto frameAt = [&](LONGLONG position) {
            // Rounds down to a whole frame and never goes past the last: position 15,000,000 at
            // 44,100 Hz is frame 66,150.
            return std::min<uint64_t>(total, static_cast<uint64_t>(position) * stream_.format.SampleRate / kUnitsPerSecond);
        };
        const uint64_t first = frameAt(from), last = frameAt(to);
        // Starting at or past the stop leaves nothing to give the player, so the renderer reports
        // done itself; otherwise the graph would wait for it forever.
        if (first >= last) {
            Done();
            return S_OK;
        }
        const ULONG each = FramesPerWrite(stream_.format.SampleRate, last - first);
        std::vector<std::vector<BYTE>> writes;
        // 1,000 frames at 400 a write become writes of 400, 400 and 200. Multiplying by `align`
        // turns frame numbers into byte offsets.
        for (uint64_t at = first; at < last; at += each) {
            const uint64_t end = std::min<uint64_t>(last, at + each);
            writes.emplace_back(stream_.frames.begin() + static_cast<ptrdiff_t>(at * align),
                                stream_.frames.begin() + static_cast<ptrdiff_t>(end * align));
        }
        return player_.Play(stream_.format, std::move(writes), card) == chanwav::ToneError::None ? S_OK : VFW_E_NO_AUDIO_HARDWARE;
    }
    void Halt() override { player_.Stop(); }

    uint64_t Duration() const
    {
        // 88,200 frames at 44,100 Hz last 20,000,000 units. A rate of zero gives 0 instead of a
        // division by zero.
        return stream_.format.SampleRate ? stream_.FrameCount() * kUnitsPerSecond / stream_.format.SampleRate : 0;
    }

private:
    void Done()
    {
        if (graph_) graph_->RendererDone();
    }

    const MediaStream stream_;
    chanwav::CTonePlayer player_;
};

} // namespace

HRESULT Graph::RenderFile(LPCWSTR file, LPCWSTR playList)
{
    if (!file) return E_POINTER;
    if (playList) return E_INVALIDARG;
    const std::optional<std::string> path = WindowsPathToLinux(file);
    if (!path) return VFW_E_NOT_FOUND;
    std::vector<MediaStream> streams;
    const HRESULT read = ReadMediaFile(*path, &streams);
    if (FAILED(read)) return read;
    // The source is named by the Windows path as the caller gave it, not by the translated one.
    auto source = ComRef<Filter>(new Filter(file, this));
    std::vector<ComRef<Filter>> added{source};
    LONGLONG longest = 0;
    for (MediaStream& stream : streams) {
        // Read before the stream is moved into its renderer below.
        const GUID major = stream.audio ? MEDIATYPE_Audio : MEDIATYPE_Video;
        auto output = ComRef<Pin>(new Pin(PINDIR_OUTPUT, major));
        auto input = ComRef<Pin>(new Pin(PINDIR_INPUT, major));
        Pin::Connect(output.Get(), input.Get());
        source->AddPin(output);
        ComRef<Filter> renderer;
        if (stream.audio) {
            auto audio = new AudioRenderer(this, std::move(stream));
            longest = std::max<LONGLONG>(longest, static_cast<LONGLONG>(audio->Duration()));
            renderer = ComRef<Filter>(audio);
        } else {
            renderer = ComRef<Filter>(new Filter(u"Video Renderer", this));
        }
        renderer->AddPin(input);
        added.push_back(std::move(renderer));
    }
    // The file is read and the filters are built without the lock; they join the graph in one
    // step, so other threads see all of them or none. Further files add to the graph, and the
    // duration only grows.
    std::lock_guard hold(lock_);
    filters_.insert(filters_.end(), added.begin(), added.end());
    duration_ = std::max(duration_, longest);
    return S_OK;
}

namespace {

class Factory final : public Object<IClassFactory> {
public:
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override
    {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        auto* graph = new Graph();
        const HRESULT hr = graph->QueryInterface(riid, object);
        // Gives up the creator's reference. If QueryInterface succeeded, the caller's reference
        // keeps the graph alive; if not, the graph is destroyed here.
        graph->Release();
        return hr;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
};

} // namespace
} // namespace dshow

extern "C" HRESULT FilterGraph_GetClassObject(REFCLSID clsid, REFIID iid, void** object)
{
    if (!object) return E_POINTER;
    *object = nullptr;
    if (clsid != CLSID_FilterGraph) return CLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new dshow::Factory();
    const HRESULT hr = factory->QueryInterface(iid, object);
    // As in CreateInstance, only the reference handed to the caller remains.
    factory->Release();
    return hr;
}
