#pragma once
// What a simulated card is configured with and what it saw: the requests that reached it, the state steps
// of its pins, the creates, the writes, and the sinks its pins play into. Tests keep it after the device is
// gone; the card's pins live as long as it does.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "outside/card/capture_mixer.h"
#include "outside/card/card_config.h"
#include "outside/card/card_sink.h"
#include "outside/card/card_topology.h"
#include "outside/card/loopback_tap.h"
#include "outside/card/playback_mixer.h"
#include "platform/wdm/io_manager.h"

class CCapturePin;
class CCardPin;

struct CardRequestRecord {
    PFILE_OBJECT File;
    bool OnPin;
    ULONG PinId;  // the pin of a pin handle
    ULONG Code;
    GUID Set;
    ULONG Id;
    ULONG Flags;
    ULONG NodeId;  // KSP_NODE's node for a topology request, else 0xFFFFFFFF
    ULONG InputLength;
    ULONG OutputLength;
    KPROCESSOR_MODE RequestorMode;
    NTSTATUS Status;
};

struct CardStateStep {
    ULONG PinId;
    KSSTATE From;
    KSSTATE To;
    ULONG QueuedWrites;  // writes waiting in the pin when the step was asked
    NTSTATUS Status;
};

struct CardCreateRecord {
    PFILE_OBJECT File;
    bool Pin;
    std::vector<BYTE> Name;  // the create's file name, as bytes
    NTSTATUS Status;
};

struct CardIrpRecord {
    UCHAR Major;
    UCHAR Minor;
    PFILE_OBJECT File;
};

// A speaker setting the render DAC node took: the audio property id and its 32-bit value.
struct CardSpeakerSetting {
    ULONG Id;
    LONG Value;
};

struct CardResetRecord {
    ULONG PinId;
    ULONG Value;
};

class CCardRecord {
public:
    explicit CCardRecord(CardConfig config);
    ~CCardRecord();
    CCardRecord(const CCardRecord&) = delete;
    CCardRecord& operator=(const CCardRecord&) = delete;

    const CardConfig& Config() const { return config_; }
    const CCardTopology& Topology() const { return topology_; }
    const CCardTopology& CaptureTopology() const { return captureTopology_; }
    // The recording mixer's values, kept for the card's life (pins come and go).
    CCaptureMixer& Mixer() { return mixer_; }
    // The playback levels the render pin's data passes, kept for the card's life.
    CPlaybackMixer& Playback() { return playback_; }
    // What the render pin plays, for the inputs that hear it.
    CLoopbackTap& Loopback() { return loopback_; }
    // The sink of a pin id (every instance of the id plays into it); null for CardSinkKind::None.
    CCardSink* Sink(ULONG pinId);
    // The memory sink of a pin id, or null when that pin does not play to memory.
    CMemorySink* MemorySink(ULONG pinId);

    void AddRequest(const CardRequestRecord& record);
    void AddStateStep(const CardStateStep& step);
    void AddCreate(CardCreateRecord record);
    void AddIrp(const CardIrpRecord& record);
    void AddReset(const CardResetRecord& record);
    void AddWrite(ULONG pinId);
    void AddDrmContentId(const KSDRMAUDIOSTREAM_CONTENTID& id);
    void AddPin(std::shared_ptr<CCardPin> pin);
    void AddCapturePin(std::shared_ptr<CCapturePin> pin);

    // Every request and IRP but the stream writes, which WritesReceived counts.
    std::vector<CardRequestRecord> Requests() const;
    std::vector<CardStateStep> StateSteps() const;
    std::vector<CardCreateRecord> Creates() const;
    std::vector<CardIrpRecord> Irps() const;
    std::vector<CardResetRecord> Resets() const;
    std::vector<KSDRMAUDIOSTREAM_CONTENTID> DrmContentIds() const;
    std::vector<std::shared_ptr<CCardPin>> Pins() const;
    // The latest pin instance of a pin id, or null.
    std::shared_ptr<CCardPin> LatestPin(ULONG pinId) const;
    // The latest capture pin instance of a capture pin id, or null.
    std::shared_ptr<CCapturePin> LatestCapturePin(ULONG pinId) const;
    ULONG WritesReceived(ULONG pinId) const;
    // Waits (in real time, for another thread's writes) until the pin id has received `count` writes.
    bool WaitForWrites(ULONG pinId, ULONG count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    // A recorder opens its capture pin on a thread of its own: waits (in real time) until a capture pin
    // instance still open runs.
    bool WaitForCaptureRunning(std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    // A capture pin keeps what no read took yet, and a stop drops it: waits (in real time) until every
    // open one has been read up to what it captured. True at once when none is open.
    bool WaitForCaptureRead(std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    // Whether a capture pin instance is open.
    bool CaptureOpen() const;

    // For a card that runs for as long as a fuzzer does: drops every record and the instances of pins closed
    // since, keeping what the card answers from (each pin id's latest instance, each speaker property's last
    // setting) and the write counts.
    void ForgetPast();

    // The card's own control value (kSimCardControlSet, id 0).
    ULONG ControlValue() const;
    void SetControlValue(ULONG value);

    // The render DAC node's speaker settings: every set in order, and the current value of a property id.
    void AddSpeakerSetting(const CardSpeakerSetting& setting);
    std::vector<CardSpeakerSetting> SpeakerSettings() const;
    LONG SpeakerValue(ULONG id) const;

private:
    // Taken without the record's lock held: each pin has a lock of its own.
    std::vector<std::shared_ptr<CCapturePin>> OpenCapturePins() const;

    CardConfig config_;
    CCardTopology topology_;
    CCardTopology captureTopology_;
    CCaptureMixer mixer_;
    CPlaybackMixer playback_;
    CLoopbackTap loopback_;
    std::vector<std::shared_ptr<CCardSink>> sinks_;
    mutable std::mutex lock_;
    mutable std::condition_variable writeArrived_;
    std::vector<CardRequestRecord> requests_;
    std::vector<CardStateStep> steps_;
    std::vector<CardCreateRecord> creates_;
    std::vector<CardIrpRecord> irps_;
    std::vector<CardResetRecord> resets_;
    std::vector<KSDRMAUDIOSTREAM_CONTENTID> drmIds_;
    std::vector<std::shared_ptr<CCardPin>> pins_;
    std::vector<std::shared_ptr<CCapturePin>> capturePins_;
    std::vector<ULONG> writes_;
    ULONG controlValue_ = 0;
    std::vector<CardSpeakerSetting> speakerSettings_;
};
