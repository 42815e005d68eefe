#pragma once
// Weftscheme's component "CRecordSchema": takes the recorder's messages (device, formats, output file,
// controls), records on a thread of its own at start (recording_session.h) and answers status queries. Every
// message it takes is written to the framework's log.
#include <memory>
#include <mutex>

#include "outside/weft/record_messages.h"
#include "outside/weft/scheme/recording_session.h"

namespace tavrin {

class CRecordSchema : public CComponent {
public:
    CRecordSchema();
    ~CRecordSchema() override;
    CMessage* MessageReceiver(CMessage* message) override;

private:
    CMessage* Control(CONTROLTYPE type);
    void Start();

    std::mutex lock_;  // the settings and the session
    RecordingSettings settings_;
    bool monitor_ = true;
    bool arvl_ = false;
    bool multichannel_ = false;
    std::shared_ptr<CRecordingOutbox> outbox_;
    std::shared_ptr<CRecordingSession> session_;
};

} // namespace tavrin
