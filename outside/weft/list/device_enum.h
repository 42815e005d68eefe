#pragma once
// Weftlist's component "CDeviceEnum": the recording devices (the card's active capture endpoints by friendly
// name, then its wave-in device), each able to record at several rates.
#include <string>

#include "outside/weft/record_messages.h"

namespace tavrin {

class CDeviceEnum : public CComponent {
public:
    CDeviceEnum();
    ~CDeviceEnum() override;
    // SelectDeviceMessage: remembered. RecordDeviceEnumMessage: answered with the list.
    CMessage* MessageReceiver(CMessage* message) override;

private:
    std::u16string selected_;
};

} // namespace tavrin
