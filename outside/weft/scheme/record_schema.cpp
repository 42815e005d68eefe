/*
 * Turns the framework's recording messages into settings and into the life of one recording
 * session at a time. MessageReceiver logs each message, stores configuration under lock_ and
 * passes control messages to Control, which starts, stops or reports on the session. Start hands a
 * new session the settings gathered so far, so the file, format and device messages belong before
 * the start message. Sessions share the schema's outbox, whose receiver is set by a
 * SetCreatorModuleMessage.
 */
#include "outside/weft/scheme/record_schema.h"

#include <cstdio>

#include "outside/weft/object_factory.h"
#include "outside/weft/weft_log.h"
#include "platform/base/wide_string.h"

namespace tavrin {

namespace {

ObjectFactoryClass<CRecordSchema> schemaFactory("CRecordSchema", "Schema", false, 1, 0, "The recording schema",
                                                "No usage notes provided");

std::string Hex(unsigned long value)
{
    // Room for "0x", the 16 digits of a 64-bit value and the terminator, 19 characters in all.
    char text[24];
    std::snprintf(text, sizeof text, "0x%lx", value);
    return text;
}

// One line of the log for a message the schema took.
std::string Describe(CMessage* message)
{
    // A start message gives "CRecordSchema RecordControlMessage 0x4000"; a message of a class
    // without a branch below is logged by its name alone.
    std::string line = "CRecordSchema " + message->GetMessageName();
    if (auto* m = MessageAs<RecordControlMessage>(message)) return line + " " + Hex(m->GetControlType());
    if (auto* m = MessageAs<RecordConfigMessage>(message)) {
        std::u16string file;
        m->GetOutputFile(file);
        return line + " " + std::to_string(m->GetConfigType()) + " " + Utf16ToUtf8Lossy(file);
    }
    if (auto* m = MessageAs<WriterFormatMessage>(message)) {
        unsigned long w[4];
        m->GetEncoderFormat(w[0], w[1], w[2], w[3]);
        line += " " + std::to_string(m->GetControlType());
        for (unsigned long word : w) line += " " + std::to_string(word);
        return line + " " + std::to_string(m->GetChannels());
    }
    if (auto* m = MessageAs<RecordFormatMessage>(message)) {
        WAVEFORMATEX f{};
        unsigned long extra = 0;
        m->GetRecordFormat(f, extra);
        return line + " " + std::to_string(f.wFormatTag) + " " + std::to_string(f.nChannels) + " " +
               std::to_string(f.nSamplesPerSec) + " " + std::to_string(f.nAvgBytesPerSec) + " " +
               std::to_string(f.nBlockAlign) + " " + std::to_string(f.wBitsPerSample) + " " + std::to_string(f.cbSize) +
               " " + Hex(extra);
    }
    if (auto* m = MessageAs<SelectDeviceMessage>(message)) return line + " " + Utf16ToUtf8Lossy(m->GetDevice());
    if (auto* m = MessageAs<SetCreatorModuleMessage>(message)) return line + " " + std::to_string(m->GetControlType());
    return line;
}

} // namespace

CRecordSchema::CRecordSchema() : CComponent("CRecordSchema"), outbox_(std::make_shared<CRecordingOutbox>(this)) {}

// Takes the session out under the lock but waits for it outside. The outbox is closed after Join,
// so it is still open for whatever the recording posts while it stops.
CRecordSchema::~CRecordSchema()
{
    std::shared_ptr<CRecordingSession> session;
    {
        std::lock_guard guard(lock_);
        session.swap(session_);
    }
    if (!session) {
        outbox_->Close();
        return;
    }
    // On the recording's own thread Join would be a thread waiting for itself, so this path
    // neither stops nor joins.
    if (session->OnOwnThread()) {
        // Let go from inside one of the recording's own messages: it ends alone, telling nobody.
        session->Orphan();
        return;
    }
    session->RequestStop();
    session->Join();
    outbox_->Close();
}

CMessage* CRecordSchema::MessageReceiver(CMessage* message)
{
    if (!message) return nullptr;
    LogEvent(Describe(message));
    // Handled before the lock is taken, because Control locks for itself and a stop can wait long
    // in Join, which must not happen with lock_ held.
    if (auto* m = MessageAs<RecordControlMessage>(message)) return Control(m->GetControlType());
    std::lock_guard guard(lock_);
    if (auto* m = MessageAs<SetCreatorModuleMessage>(message)) {
        if (m->GetControlType() == kCreatorModuleRegister) outbox_->SetReceiver(m->GetComponent());
    } else if (auto* m = MessageAs<RecordConfigMessage>(message)) {
        // Tested as a bit, so type 3 also carries a file while type 2 leaves the stored one alone.
        if (m->GetConfigType() & kRecordConfigOutputFile) m->GetOutputFile(settings_.File);
    } else if (auto* m = MessageAs<WriterFormatMessage>(message)) {
        m->GetEncoderFormat(settings_.Words[0], settings_.Words[1], settings_.Words[2], settings_.Words[3]);
        // Type 3 takes the message's channel count; any other type stores 0, even if the message
        // has a count set.
        settings_.WriterChannels = m->GetControlType() == kWriterEncoderWordsAndChannels ? m->GetChannels() : 0;
    } else if (auto* m = MessageAs<RecordFormatMessage>(message)) {
        m->GetRecordFormat(settings_.Format, settings_.Extra);
    } else if (auto* m = MessageAs<SelectDeviceMessage>(message)) {
        settings_.Device = m->GetDevice();
    }
    return nullptr;
}

CMessage* CRecordSchema::Control(CONTROLTYPE type)
{
    // The copied pointer keeps the session alive through this call, even if another thread
    // replaces session_ once the lock is released.
    std::shared_ptr<CRecordingSession> session;
    {
        std::lock_guard guard(lock_);
        session = session_;
    }
    // Types are compared whole, not bit by bit: 0xC000 is neither a start nor a stop and falls to
    // the default.
    switch (type) {
    case kRecordStatusQuery: {
        auto* reply = static_cast<RecordStatusMessage*>(CreateObject(RecordStatusMessage::kName));
        const bool recording = session && session->Recording();
        // While recording the status is 1 | 0x80 = 0x81, otherwise 0. The length comes from the
        // session even after it has stopped, since a stop leaves session_ in place until the next
        // start; with no session it is 0.
        reply->SetStatusType(recording ? kStatusRecording | kStatusRecordingMode : 0);
        reply->SetRecordingLength(session ? session->Length() : 0.0);
        return reply;
    }
    case kRecordBeforeOutputFile: {
        std::lock_guard guard(lock_);
        settings_.File.clear();
        return nullptr;
    }
    case kRecordStart:
        Start();
        return nullptr;
    case kRecordStop:
        // The stop returns with the file closed: a caller offers to move it at once.
        if (session) {
            session->RequestStop();
            session->Join();
        }
        return nullptr;
    case kRecordMonitorOn:
    case kRecordMonitorOff: {
        std::lock_guard guard(lock_);
        // The choice is kept for the next recording as well as passed to the present session.
        monitor_ = type == kRecordMonitorOn;
        if (session) session->SetMonitor(monitor_);
        return nullptr;
    }
    case kRecordArvlOn:
    case kRecordArvlOff: {
        std::lock_guard guard(lock_);
        arvl_ = type == kRecordArvlOn;
        return nullptr;
    }
    case kRecordMultichannelMode:
    case kRecordNormalMode: {
        std::lock_guard guard(lock_);
        multichannel_ = type == kRecordMultichannelMode;
        return nullptr;
    }
    default:
        return nullptr;
    }
}

void CRecordSchema::Start()
{
    std::shared_ptr<CRecordingSession> previous;
    {
        std::lock_guard guard(lock_);
        if (session_ && session_->Recording()) return;  // one recording at a time
        // Swapping empties session_ under the lock, so the wait for the old thread below runs
        // without it.
        previous.swap(session_);
    }
    // The last recording's thread has ended or is ending (its last message may be the one that started this).
    if (previous) previous->Join();
    std::lock_guard guard(lock_);
    session_ = std::make_shared<CRecordingSession>(settings_, outbox_, monitor_);
    session_->Start();
}

} // namespace tavrin
