// The recording protocol's messages (declared with the framework's headers), defined and exported here, and
// the factories that let the framework create each by its class name while this library is loaded.
#include "outside/weft/record_messages.h"

#include <algorithm>
#include <sstream>

#include "outside/weft/object_factory.h"

namespace tavrin {

namespace {

// The framework makes every protocol message by its class name.
template <class T>
struct MessageFactory : ObjectFactoryClass<T> {
    // The name given here is the one the framework asks for, so it has to be the same kName that
    // the message's constructor hands to CMessage.
    explicit MessageFactory(const char* name)
        : ObjectFactoryClass<T>(name, "Message", false, 8, 1, "Unspecified description", "No usage notes provided")
    {
    }
};

// These objects have namespace scope: they are constructed when the library is loaded and
// destroyed when it is unloaded. A new message type needs its own line here before it can be
// created by name.
MessageFactory<RecordControlMessage> recordControlFactory(RecordControlMessage::kName);
MessageFactory<RecordConfigMessage> recordConfigFactory(RecordConfigMessage::kName);
MessageFactory<WriterFormatMessage> writerFormatFactory(WriterFormatMessage::kName);
MessageFactory<RecordFormatMessage> recordFormatFactory(RecordFormatMessage::kName);
MessageFactory<SelectDeviceMessage> selectDeviceFactory(SelectDeviceMessage::kName);
MessageFactory<SelectEffectMessage> selectEffectFactory(SelectEffectMessage::kName);
MessageFactory<SetCreatorModuleMessage> setCreatorModuleFactory(SetCreatorModuleMessage::kName);
MessageFactory<RecordDeviceEnumMessage> recordDeviceEnumFactory(RecordDeviceEnumMessage::kName);
MessageFactory<RecordFormatEnumMessage> recordFormatEnumFactory(RecordFormatEnumMessage::kName);
MessageFactory<RecordStatusMessage> recordStatusFactory(RecordStatusMessage::kName);
MessageFactory<RecordingLevelMessage> recordingLevelFactory(RecordingLevelMessage::kName);
MessageFactory<RecordErrorMessage> recordErrorFactory(RecordErrorMessage::kName);
MessageFactory<PlayMessage> playFactory(PlayMessage::kName);
MessageFactory<StatusMessage> statusFactory(StatusMessage::kName);
MessageFactory<ErrorMessage> errorFactory(ErrorMessage::kName);
MessageFactory<SetModuleMessage> setModuleFactory(SetModuleMessage::kName);
MessageFactory<SetContentMsg> setContentFactory(SetContentMsg::kName);

} // namespace

RecordControlMessage::RecordControlMessage() : CMessage(kName) {}

RecordConfigMessage::RecordConfigMessage() : CMessage(kName) {}

WriterFormatMessage::WriterFormatMessage() : CMessage(kName) {}

RecordFormatMessage::RecordFormatMessage() : CMessage(kName) {}

SelectDeviceMessage::SelectDeviceMessage() : CMessage(kName) {}

SelectEffectMessage::SelectEffectMessage() : CMessage(kName) {}

// Starts a walk over the effects by setting the position that GetNextEffect continues from. With
// no effects it returns false and leaves the caller's GUID unchanged.
bool SelectEffectMessage::GetFirstEffect(GUID& effect)
{
    position_ = 0;
    if (effects_.empty()) return false;
    effect = effects_[0];
    return true;
}

// Steps before it reads, so GetFirstEffect has to come first or effect 0 is skipped. With two
// effects the first call here gives index 1, and the next finds 1 + 1 >= 2 and returns false. The
// position moves only on success, so further calls keep returning false.
bool SelectEffectMessage::GetNextEffect(GUID& effect)
{
    if (position_ + 1 >= effects_.size()) return false;
    effect = effects_[++position_];
    return true;
}

SetCreatorModuleMessage::SetCreatorModuleMessage(CComponent* component)
    : CMessage(kName), component_(component)
{
}

RecordDeviceEnumMessage::RecordDeviceEnumMessage() : CMessage(kName) {}

// The list owns its records through unique pointers, which cannot be copied, so the copy gets a
// new record for each one. The two messages can then be changed or destroyed independently.
RecordDeviceEnumMessage::RecordDeviceEnumMessage(const RecordDeviceEnumMessage& other) : CMessage(other)
{
    for (const auto& device : other.devices_) devices_.push_back(std::make_unique<tagAUDIODEVICEINFO_STRUCT>(*device));
}

RecordDeviceEnumMessage& RecordDeviceEnumMessage::operator=(const RecordDeviceEnumMessage& other)
{
    // Without this test a self-assignment would clear the list and then copy from the emptied
    // list.
    if (this == &other) return *this;
    CMessage::operator=(other);
    devices_.clear();
    for (const auto& device : other.devices_) devices_.push_back(std::make_unique<tagAUDIODEVICEINFO_STRUCT>(*device));
    return *this;
}


RecordFormatEnumMessage::RecordFormatEnumMessage() : CMessage(kName) {}

RecordFormatEnumMessage::RecordFormatEnumMessage(const RecordFormatEnumMessage& other)
    : CMessage(other), control_(other.control_), device_(other.device_), name_(other.name_), id_(other.id_)
{
    // As with the device list, the copy gets its own format records; the plain members are copied
    // above.
    for (const auto& format : other.formats_) formats_.push_back(std::make_unique<WAVEFORMATEX>(*format));
}

RecordFormatEnumMessage& RecordFormatEnumMessage::operator=(const RecordFormatEnumMessage& other)
{
    if (this == &other) return *this;
    CMessage::operator=(other);
    control_ = other.control_;
    device_ = other.device_;
    name_ = other.name_;
    id_ = other.id_;
    // The old formats are dropped first, otherwise the copied ones would be appended to them.
    formats_.clear();
    for (const auto& format : other.formats_) formats_.push_back(std::make_unique<WAVEFORMATEX>(*format));
    return *this;
}


// Stores a copy, so the caller's structure may change or go away afterwards. Only the fixed
// WAVEFORMATEX part is taken, not any extra bytes that cbSize announces behind it.
void RecordFormatEnumMessage::AddFormat(WAVEFORMATEX& format) { formats_.push_back(std::make_unique<WAVEFORMATEX>(format)); }

// Valid indexes run from 0 to the count minus 1. Any other returns false and leaves format
// unchanged, so a caller can count up from 0 until the call fails.
bool RecordFormatEnumMessage::GetFormat(long index, WAVEFORMATEX& format) const
{
    if (index < 0 || static_cast<size_t>(index) >= formats_.size()) return false;
    format = *formats_[static_cast<size_t>(index)];
    return true;
}

RecordStatusMessage::RecordStatusMessage() : CMessage(kName) {}

RecordingLevelMessage::RecordingLevelMessage() : CMessage(kName) {}

RecordErrorMessage::RecordErrorMessage() : CMessage(kName) {}

PlayMessage::PlayMessage() : CMessage(kName) {}

StatusMessage::StatusMessage() : CMessage(kName) {}

// Gives a message made without a cause a readable text instead of an empty one.
ErrorMessage::ErrorMessage() : CMessage(kName), text_("Undefined Error") {}

ErrorMessage::ErrorMessage(const std::string& text) : CMessage(kName), text_(text) {}

ErrorMessage::ErrorMessage(const CExcept& exception) : CMessage(kName) { SetMessage(exception); }


// Uses the exception's own stream output as the text and replaces whatever text was there before.
void ErrorMessage::SetMessage(const CExcept& exception)
{
    std::ostringstream text;
    text << exception;
    text_ = text.str();
}

SetModuleMessage::SetModuleMessage(CComponent* component) : CMessage(kName), component_(component) {}

SetContentMsg::SetContentMsg() : CMessage(kName) {}

SetContentMsg::SetContentMsg(const SetContentMsg& other) : CMessage(other), configuration_(other.configuration_)
{
    // The reference is held by a unique pointer, so it is rebuilt from the other's path through
    // SetConfiguration rather than copied.
    if (other.reference_) SetConfiguration(*other.reference_);
}

SetContentMsg& SetContentMsg::operator=(const SetContentMsg& other)
{
    if (this == &other) return *this;
    CMessage::operator=(other);
    configuration_ = other.configuration_;
    // Cleared first because SetConfiguration may leave the member alone, and is not called at all
    // when the other message has no reference; the old one would then survive the assignment.
    reference_.reset();
    if (other.reference_) SetConfiguration(*other.reference_);
    return *this;
}


void SetContentMsg::SetConfiguration(CContentReference& reference)
{
    // References of another kind are ignored without notice, and one set earlier stays in place.
    if (reference.Kind() != 1) return;
    std::u16string path;
    // The reference is turned into its path and a new file reference is made from that, so the
    // message owns its object and does not depend on the life of the caller's.
    reference.Write(path);
    reference_ = std::make_unique<CFileContentReference>(path);
}

} // namespace tavrin
