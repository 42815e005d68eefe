#pragma once
// One recording of the schema, on a thread of its own: the device's capture stream opened at the record
// format, the output file's encoder, every block read passed through the effects and encoded, and what the
// recording's host hears of it (status, levels, errors) sent from this thread.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "outside/card/recording/capture_client.h"
#include "outside/weft/encoder.h"
#include "outside/weft/record_messages.h"

namespace tavrin {

// What a recording is made of, as the schema was told it.
struct RecordingSettings {
    std::u16string Device;
    std::u16string File;  // Windows path
    WAVEFORMATEX Format{};
    unsigned long Extra = 0;  // WAV above two channels: the channel mask
    unsigned long Words[4] = {};
    long WriterChannels = 0;
};

// Where the session's messages go: the schema's receiver. Closed when the schema is gone.
class CRecordingOutbox {
public:
    explicit CRecordingOutbox(CComponent* schema) : schema_(schema) {}
    void SetReceiver(CComponent* receiver);
    void Close();
    void Status(tagSTATUSTYPE type, double length);
    void Levels(long count, long low, long high, const long* levels);
    void Error(ERRORTYPE type);
    // A component of the schema's making (null when none can be made, or the schema is gone).
    CComponent* Create(const std::string& className);

private:
    template <class T, class Fill>
    void Send(const char* className, Fill fill);

    std::mutex lock_;
    CComponent* schema_;
    CComponent* receiver_ = nullptr;
};

class CRecordingSession : public std::enable_shared_from_this<CRecordingSession> {
public:
    CRecordingSession(RecordingSettings settings, std::shared_ptr<CRecordingOutbox> outbox, bool monitor);
    ~CRecordingSession();
    CRecordingSession(const CRecordingSession&) = delete;
    CRecordingSession& operator=(const CRecordingSession&) = delete;

    void Start();
    // Ends the recording: from another thread a waiting read comes back at once; from the session's own
    // thread (a callback) it ends after the block in hand.
    void RequestStop();
    // Joins the thread (not from the thread itself).
    void Join();
    // The schema is going away on the session's own thread: nothing more is sent, the thread ends alone.
    void Orphan();
    bool OnOwnThread() const { return std::this_thread::get_id() == thread_.get_id(); }
    bool Recording() const { return recording_; }
    double Length() const;
    void SetMonitor(bool on) { monitor_ = on; }

private:
    void Run();
    // Opens the device and the file; the error type to send, or 0.
    ERRORTYPE Open();
    void Capture();
    void Finish();

    RecordingSettings settings_;
    std::shared_ptr<CRecordingOutbox> outbox_;
    std::atomic<bool> monitor_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> recording_{false};
    std::atomic<unsigned long long> frames_{0};
    PcmFormat format_{};
    CCaptureClient client_;
    std::mutex clientLock_;  // Stop and Close of the client from two threads
    bool clientOpen_ = false;
    bool started_ = false;  // the device and the file were opened and the capture ran
    CComponent* encoderComponent_ = nullptr;
    IEncoder* encoder_ = nullptr;
    CComponent* processorComponent_ = nullptr;
    std::thread thread_;
};

} // namespace tavrin
