/*
 * Answers two kinds of message: a selection, whose device name is stored and logged, and a list
 * request, answered with one entry for each name the capture client gives. Other messages go to
 * the base receiver, which replies null.
 */
#include "outside/weft/list/device_enum.h"

#include "outside/card/recording/capture_client.h"
#include "outside/weft/object_factory.h"
#include "outside/weft/weft_log.h"
#include "platform/base/wide_string.h"

namespace tavrin {

namespace {

ObjectFactoryClass<CDeviceEnum> deviceEnumFactory("CDeviceEnum", "Module", false, 1, 0, "Recording devices",
                                                  "No usage notes provided");

} // namespace

CDeviceEnum::CDeviceEnum() : CComponent("CDeviceEnum") {}

CDeviceEnum::~CDeviceEnum() = default;

CMessage* CDeviceEnum::MessageReceiver(CMessage* message)
{
    if (auto* select = MessageAs<SelectDeviceMessage>(message)) {
        selected_ = select->GetDevice();
        LogEvent("CDeviceEnum SelectDeviceMessage " + Utf16ToUtf8Lossy(selected_));
        return nullptr;
    }
    if (MessageAs<RecordDeviceEnumMessage>(message)) {
        LogEvent("CDeviceEnum RecordDeviceEnumMessage");
        // CreateObject has checked only that the object is a message, so the factory registered
        // under kName must make exactly this type.
        auto* reply = static_cast<RecordDeviceEnumMessage*>(CreateObject(RecordDeviceEnumMessage::kName));
        for (const std::u16string& name : CCaptureClient::DeviceNames()) {
            // Zeroed afresh for each device, so fields not set below are 0.
            tagAUDIODEVICEINFO_STRUCT info{};
            WideCopyBounded(info.szDeviceName, std::size(info.szDeviceName), name.c_str());
            info.dwMultiRate = 1;
            reply->AddDeviceInfo(info);
        }
        return reply;
    }
    return CComponent::MessageReceiver(message);
}

} // namespace tavrin
