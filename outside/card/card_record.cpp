/*
 * Holds what the simulated card shares between its pins and its observers: configuration,
 * topologies, sinks, pin instances and a log of what was asked of the card. Pins and request
 * handlers append to the log, and readers get copies, so they can look through them without
 * blocking the card. One lock guards the lists and counters. Pins call in here while holding their
 * own lock, so a pin method that locks must not be called with the record's lock held; the list is
 * copied first and the pins are asked afterwards.
 */
#include "outside/card/card_record.h"

#include <algorithm>
#include <thread>

#include "outside/card/capture_pin.h"
#include "outside/card/card_pin.h"
#include "platform/ks/ks_ids.h"

// The topologies are built from config_, since the parameter has been moved from by then.
CCardRecord::CCardRecord(CardConfig config)
    : config_(std::move(config)), topology_(config_), captureTopology_(config_, CardFilter::Capture)
{
    // Counters and sinks are both indexed by pin id, so every id gets an entry, even if its sink
    // is null.
    writes_.assign(topology_.PinCount(), 0);
    for (ULONG pin = 0; pin < topology_.PinCount(); ++pin) {
        if (config_.Sink == CardSinkKind::None)
            sinks_.push_back(nullptr);
        else if (config_.Sink == CardSinkKind::Given && pin == kRenderPin)
            sinks_.push_back(config_.RenderSink);
        else
            sinks_.push_back(std::make_unique<CMemorySink>());
    }
}

// Shutdown takes the pin's lock, so it waits for a period that is playing, and later periods see
// the pin closed. A pin object may live on if someone else still holds it.
CCardRecord::~CCardRecord()
{
    // A pin still running would play into a sink that is going away.
    for (auto& pin : pins_) pin->Shutdown();
    for (auto& pin : capturePins_) pin->Close();
}

// Takes no lock: the constructor fills the list and the methods here do not change it. Null means
// an unknown pin id or a card set up without sinks.
CCardSink* CCardRecord::Sink(ULONG pinId) { return pinId < sinks_.size() ? sinks_[pinId].get() : nullptr; }

// Null as well when the pin plays into a sink of another kind.
CMemorySink* CCardRecord::MemorySink(ULONG pinId) { return dynamic_cast<CMemorySink*>(Sink(pinId)); }

void CCardRecord::AddRequest(const CardRequestRecord& record)
{
    std::lock_guard guard(lock_);
    requests_.push_back(record);
}

// Called by a pin in the middle of a state step with its own lock held, so nothing here may call
// back into a pin.
void CCardRecord::AddStateStep(const CardStateStep& step)
{
    std::lock_guard guard(lock_);
    steps_.push_back(step);
}

void CCardRecord::AddCreate(CardCreateRecord record)
{
    std::lock_guard guard(lock_);
    creates_.push_back(std::move(record));
}

void CCardRecord::AddIrp(const CardIrpRecord& record)
{
    std::lock_guard guard(lock_);
    irps_.push_back(record);
}

void CCardRecord::AddReset(const CardResetRecord& record)
{
    std::lock_guard guard(lock_);
    resets_.push_back(record);
}

void CCardRecord::AddWrite(ULONG pinId)
{
    {
        std::lock_guard guard(lock_);
        if (pinId < writes_.size()) ++writes_[pinId];
    }
    // Notified after the lock is released, so a woken waiter does not run straight into it.
    writeArrived_.notify_all();
}

void CCardRecord::AddDrmContentId(const KSDRMAUDIOSTREAM_CONTENTID& id)
{
    std::lock_guard guard(lock_);
    drmIds_.push_back(id);
}

void CCardRecord::AddPin(std::shared_ptr<CCardPin> pin)
{
    std::lock_guard guard(lock_);
    pins_.push_back(std::move(pin));
}

std::vector<CardRequestRecord> CCardRecord::Requests() const
{
    std::lock_guard guard(lock_);
    return requests_;
}

std::vector<CardStateStep> CCardRecord::StateSteps() const
{
    std::lock_guard guard(lock_);
    return steps_;
}

std::vector<CardCreateRecord> CCardRecord::Creates() const
{
    std::lock_guard guard(lock_);
    return creates_;
}

std::vector<CardIrpRecord> CCardRecord::Irps() const
{
    std::lock_guard guard(lock_);
    return irps_;
}

std::vector<CardResetRecord> CCardRecord::Resets() const
{
    std::lock_guard guard(lock_);
    return resets_;
}

std::vector<KSDRMAUDIOSTREAM_CONTENTID> CCardRecord::DrmContentIds() const
{
    std::lock_guard guard(lock_);
    return drmIds_;
}

void CCardRecord::AddCapturePin(std::shared_ptr<CCapturePin> pin)
{
    std::lock_guard guard(lock_);
    capturePins_.push_back(std::move(pin));
}

// Pins are appended as they are opened, so the search runs from the back. A closed instance is
// still returned if it is the newest.
std::shared_ptr<CCapturePin> CCardRecord::LatestCapturePin(ULONG pinId) const
{
    std::lock_guard guard(lock_);
    for (auto it = capturePins_.rbegin(); it != capturePins_.rend(); ++it)
        if ((*it)->PinId() == pinId) return *it;
    return nullptr;
}

std::vector<std::shared_ptr<CCardPin>> CCardRecord::Pins() const
{
    std::lock_guard guard(lock_);
    return pins_;
}

std::shared_ptr<CCardPin> CCardRecord::LatestPin(ULONG pinId) const
{
    std::lock_guard guard(lock_);
    // PinId reads a constant member and takes no pin lock, so it may be asked under the record's
    // lock.
    for (auto it = pins_.rbegin(); it != pins_.rend(); ++it)
        if ((*it)->PinId() == pinId) return *it;
    return nullptr;
}

ULONG CCardRecord::WritesReceived(ULONG pinId) const
{
    std::lock_guard guard(lock_);
    return pinId < writes_.size() ? writes_[pinId] : 0;
}

// The count runs from the card's creation and ForgetPast does not reset it, so a caller waits for
// a total, not for new writes. Writes that arrived earlier satisfy it at once; an unknown pin id
// waits out the whole limit.
bool CCardRecord::WaitForWrites(ULONG pinId, ULONG count, std::chrono::milliseconds limit) const
{
    std::unique_lock guard(lock_);
    return writeArrived_.wait_for(guard, limit, [&] { return pinId < writes_.size() && writes_[pinId] >= count; });
}

// Closed is asked on a copy of the list, outside the lock. The shared pointers keep the pins alive
// meanwhile.
std::vector<std::shared_ptr<CCapturePin>> CCardRecord::OpenCapturePins() const
{
    std::vector<std::shared_ptr<CCapturePin>> pins;
    {
        std::lock_guard guard(lock_);
        pins = capturePins_;
    }
    std::vector<std::shared_ptr<CCapturePin>> open;
    for (const auto& pin : pins)
        if (!pin->Closed()) open.push_back(pin);
    return open;
}

bool CCardRecord::CaptureOpen() const { return !OpenCapturePins().empty(); }

// Polls, because a pin's change of state does not signal the record. The list is fetched anew each
// turn, so a pin opened during the wait counts, and even a zero limit gets one check.
bool CCardRecord::WaitForCaptureRunning(std::chrono::milliseconds limit) const
{
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        for (const auto& pin : OpenCapturePins())
            if (pin->State() == KSSTATE_RUN) return true;
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::yield();
    }
}

// Waits until the two offsets of every open capture pin are equal; a pin at 4096 and 4608 is still
// behind. With no capture pin open it succeeds at once.
bool CCardRecord::WaitForCaptureRead(std::chrono::milliseconds limit) const
{
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        bool behind = false;
        for (const auto& pin : OpenCapturePins()) {
            const KSAUDIO_POSITION position = pin->Position();
            if (position.PlayOffset != position.WriteOffset) behind = true;
        }
        if (!behind) return true;
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::yield();
    }
}

namespace {

// The closed instances of `pins` but each pin id's latest. A pin's state is asked without the record's
// lock held: a pin takes that lock under its own.
template <typename Pin> std::vector<Pin*> Forgettable(const std::vector<std::shared_ptr<Pin>>& pins)
{
    std::vector<Pin*> closed;
    for (size_t i = 0; i < pins.size(); ++i) {
        bool latest = true;
        // An instance is the latest when no later entry has its pin id. With ids 0, 1, 0 only the
        // first entry is not, and it is given up only if it is closed.
        for (size_t j = i + 1; j < pins.size() && latest; ++j) latest = pins[j]->PinId() != pins[i]->PinId();
        if (!latest && pins[i]->Closed()) closed.push_back(pins[i].get());
    }
    return closed;
}

// Matches by address, not by index, because pins may have been added since the list was examined.
// The caller's copies keep the objects alive, so a new pin cannot have taken one of these
// addresses.
template <typename Pin> void Erase(std::vector<std::shared_ptr<Pin>>& pins, const std::vector<Pin*>& gone)
{
    std::erase_if(pins, [&](const std::shared_ptr<Pin>& pin) { return std::find(gone.begin(), gone.end(), pin.get()) != gone.end(); });
}

}  // namespace

// Clears the logs and drops old closed pins, while keeping what still affects the card's answers:
// the control value, the write counts, the newest setting of each speaker id and each pin id's
// latest instance. The lock is taken twice, with the pins questioned in between.
void CCardRecord::ForgetPast()
{
    // Copies of the lists, let go after the lock: a pin going away waits for its period routine.
    std::vector<std::shared_ptr<CCardPin>> pins;
    std::vector<std::shared_ptr<CCapturePin>> capturePins;
    {
        std::lock_guard guard(lock_);
        requests_.clear();
        steps_.clear();
        creates_.clear();
        irps_.clear();
        resets_.clear();
        drmIds_.clear();
        // Keeps the newest setting of each id in the order they were made: A=1, B=2, A=3 becomes
        // B=2, A=3. SpeakerValue therefore answers the same before and after.
        std::vector<CardSpeakerSetting> last;
        for (auto it = speakerSettings_.rbegin(); it != speakerSettings_.rend(); ++it)
            if (std::none_of(last.begin(), last.end(), [&](const CardSpeakerSetting& s) { return s.Id == it->Id; }))
                last.insert(last.begin(), *it);
        speakerSettings_ = std::move(last);
        pins = pins_;
        capturePins = capturePins_;
    }
    const std::vector<CCardPin*> closed = Forgettable(pins);
    const std::vector<CCapturePin*> closedCapture = Forgettable(capturePins);
    std::lock_guard guard(lock_);
    Erase(pins_, closed);
    Erase(capturePins_, closedCapture);
}

ULONG CCardRecord::ControlValue() const
{
    std::lock_guard guard(lock_);
    return controlValue_;
}

void CCardRecord::SetControlValue(ULONG value)
{
    std::lock_guard guard(lock_);
    controlValue_ = value;
}

void CCardRecord::AddSpeakerSetting(const CardSpeakerSetting& setting)
{
    std::lock_guard guard(lock_);
    speakerSettings_.push_back(setting);
}

std::vector<CardSpeakerSetting> CCardRecord::SpeakerSettings() const
{
    std::lock_guard guard(lock_);
    return speakerSettings_;
}

// The newest setting of an id wins. An id that was never set reads 0x3, the mask of front left and
// front right, for the channel configuration, and 20 for anything else.
LONG CCardRecord::SpeakerValue(ULONG id) const
{
    std::lock_guard guard(lock_);
    for (auto it = speakerSettings_.rbegin(); it != speakerSettings_.rend(); ++it)
        if (it->Id == id) return it->Value;
    // Until told otherwise the card plays stereo on wide speakers.
    return id == KSPROPERTY_AUDIO_CHANNEL_CONFIG ? 0x3 : 20;
}
