#pragma once
// The recording protocol's messages, as the framework's components and the recorder share them. The
// classes are the recorder module's: declared here, their objects made by the recorder library (Studiotape),
// which defines and exports their constructors and registers a factory for each so that the framework
// creates them by class name. A framework component that speaks the protocol takes them by their message
// name and reads and fills them through the accessors here, all inline (the destructors too, so that no
// library owns the classes' type information): it needs no link to the recorder library, which would tie the
// library and the components it loads into a cycle that keeps it loaded.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "outside/weft/component.h"
#include "outside/weft/content_reference.h"
#include "outside/weft/except.h"
#include "platform/base/guid.h"
#include "platform/ks/wave_format.h"

// The framework's record of one recording device.
struct tagAUDIODEVICEINFO_STRUCT {
    WORD wValue;
    WCHAR szText[9];
    BYTE abData[16];
    WCHAR szDeviceName[128];
    DWORD dwMultiRate;
};
static_assert(sizeof(tagAUDIODEVICEINFO_STRUCT) == 296 && offsetof(tagAUDIODEVICEINFO_STRUCT, szDeviceName) == 36 &&
              offsetof(tagAUDIODEVICEINFO_STRUCT, dwMultiRate) == 292);

namespace tavrin {

using CONTROLTYPE = unsigned long;
using CONFIGTYPE = unsigned long;
using tagSTATUSTYPE = unsigned long;
using ERRORTYPE = unsigned long;
using ControlType = unsigned long;
using StatusType = unsigned long;

// Control types of RecordControlMessage.
constexpr CONTROLTYPE kRecordStatusQuery = 4;
constexpr CONTROLTYPE kRecordArvlOn = 32;
constexpr CONTROLTYPE kRecordArvlOff = 64;
constexpr CONTROLTYPE kRecordBeforeOutputFile = 0x2000;
constexpr CONTROLTYPE kRecordStart = 0x4000;
constexpr CONTROLTYPE kRecordStop = 0x8000;
constexpr CONTROLTYPE kRecordMonitorOn = 0x10000;
constexpr CONTROLTYPE kRecordMonitorOff = 0x20000;
constexpr CONTROLTYPE kRecordMultichannelMode = 0x100000;
constexpr CONTROLTYPE kRecordNormalMode = 0x200000;
// Configuration type of RecordConfigMessage that carries the output file.
constexpr CONFIGTYPE kRecordConfigOutputFile = 1;
// Control types of WriterFormatMessage: the encoder words, or the words and the channel count.
constexpr CONTROLTYPE kWriterEncoderWords = 1;
constexpr CONTROLTYPE kWriterEncoderWordsAndChannels = 3;
// Control type of SetCreatorModuleMessage that registers the receiver of the schema's messages.
constexpr CONTROLTYPE kCreatorModuleRegister = 1;
// Status types of RecordStatusMessage; a status reply sets kStatusRecording and kStatusRecordingMode while a
// recording runs.
constexpr tagSTATUSTYPE kStatusRecording = 1;
constexpr tagSTATUSTYPE kStatusStarted = 1;
constexpr tagSTATUSTYPE kStatusStopped = 2;
constexpr tagSTATUSTYPE kStatusLength = 4;
constexpr tagSTATUSTYPE kStatusFileComplete = 8;
constexpr tagSTATUSTYPE kStatusRecordingMode = 0x80;
// Error types of RecordErrorMessage the schema sends.
constexpr ERRORTYPE kErrorDeviceNotOpened = 1;
constexpr ERRORTYPE kErrorFileNotWritten = 2;
constexpr ERRORTYPE kErrorFormatRefused = 4;
constexpr ERRORTYPE kErrorWriteFailed = 8;
// Levels a RecordingLevelMessage carries at most.
constexpr long kMostLevelChannels = 8;

// The message as the class its name says, or null: how a component that does not link the recorder
// library takes a message.
template <class T>
T* MessageAs(CMessage* message)
{
    return message && message->GetMessageName() == T::kName ? static_cast<T*>(message) : nullptr;
}

class RecordControlMessage : public CMessage {
public:
    static constexpr char kName[] = "RecordControlMessage";
    RecordControlMessage();
    ~RecordControlMessage() override = default;
    void SetControlType(CONTROLTYPE type) { control_ = type; }
    CONTROLTYPE GetControlType() const { return control_; }

private:
    CONTROLTYPE control_ = 0;
};

class RecordConfigMessage : public CMessage {
public:
    static constexpr char kName[] = "RecordConfigMessage";
    RecordConfigMessage();
    ~RecordConfigMessage() override = default;
    void SetConfigType(CONFIGTYPE type) { config_ = type; }
    CONFIGTYPE GetConfigType() const { return config_; }
    void SetOutputFile(std::u16string& file) { file_ = file; }
    void GetOutputFile(std::u16string& file) const { file = file_; }

private:
    CONFIGTYPE config_ = 0;
    std::u16string file_;
};

class WriterFormatMessage : public CMessage {
public:
    static constexpr char kName[] = "WriterFormatMessage";
    WriterFormatMessage();
    ~WriterFormatMessage() override = default;
    void SetControlType(CONTROLTYPE type) { control_ = type; }
    CONTROLTYPE GetControlType() const { return control_; }
    void SetEncoderFormat(unsigned long w1, unsigned long w2, unsigned long w3, unsigned long w4)
    {
        words_[0] = w1;
        words_[1] = w2;
        words_[2] = w3;
        words_[3] = w4;
    }
    void GetEncoderFormat(unsigned long& w1, unsigned long& w2, unsigned long& w3, unsigned long& w4) const
    {
        w1 = words_[0];
        w2 = words_[1];
        w3 = words_[2];
        w4 = words_[3];
    }
    void SetChannels(long channels) { channels_ = channels; }
    long GetChannels() const { return channels_; }
    void SetBitsPerSample(long bits) { bits_ = bits; }
    long GetBitsPerSample() const { return bits_; }
    void SetSamplesPerSecond(long rate) { rate_ = rate; }
    long GetSamplesPerSecond() const { return rate_; }

private:
    CONTROLTYPE control_ = 0;
    unsigned long words_[4] = {};
    long channels_ = 0;
    long bits_ = 0;
    long rate_ = 0;
};

class RecordFormatMessage : public CMessage {
public:
    static constexpr char kName[] = "RecordFormatMessage";
    RecordFormatMessage();
    ~RecordFormatMessage() override = default;
    // Field by field, the 18-byte layout.
    void SetRecordFormat(WAVEFORMATEX& format, unsigned long extra)
    {
        Copy(format, format_);
        extra_ = extra;
    }
    void GetRecordFormat(WAVEFORMATEX& format, unsigned long& extra) const
    {
        Copy(format_, format);
        extra = extra_;
    }

private:
    static void Copy(const WAVEFORMATEX& from, WAVEFORMATEX& to)
    {
        to.wFormatTag = from.wFormatTag;
        to.nChannels = from.nChannels;
        to.nSamplesPerSec = from.nSamplesPerSec;
        to.nAvgBytesPerSec = from.nAvgBytesPerSec;
        to.nBlockAlign = from.nBlockAlign;
        to.wBitsPerSample = from.wBitsPerSample;
        to.cbSize = from.cbSize;
    }

    WAVEFORMATEX format_{};
    unsigned long extra_ = 0;
};

class SelectDeviceMessage : public CMessage {
public:
    static constexpr char kName[] = "SelectDeviceMessage";
    SelectDeviceMessage();
    ~SelectDeviceMessage() override = default;
    void SetDevice(std::u16string& device) { device_ = device; }
    const std::u16string& GetDevice() const { return device_; }

private:
    std::u16string device_;
};

class SelectEffectMessage : public CMessage {
public:
    static constexpr char kName[] = "SelectEffectMessage";
    SelectEffectMessage();
    ~SelectEffectMessage() override = default;
    void AddEffect(GUID& effect) { effects_.push_back(effect); }
    // Moves to the first entry and copies it; false when the list is empty.
    bool GetFirstEffect(GUID& effect);
    // After GetFirstEffect: moves on by one and copies it; false at the end.
    bool GetNextEffect(GUID& effect);
    const std::vector<GUID>& GetEffectArray() const { return effects_; }

private:
    std::vector<GUID> effects_;
    size_t position_ = 0;
};

class SetCreatorModuleMessage : public CMessage {
public:
    static constexpr char kName[] = "SetCreatorModuleMessage";
    explicit SetCreatorModuleMessage(CComponent* component = nullptr);
    ~SetCreatorModuleMessage() override = default;
    void SetComponent(CComponent* component) { component_ = component; }
    CComponent* GetComponent() const { return component_; }
    void SetControlType(CONTROLTYPE type) { control_ = type; }
    CONTROLTYPE GetControlType() const { return control_; }

private:
    CComponent* component_;
    CONTROLTYPE control_ = 0;
};

class RecordDeviceEnumMessage : public CMessage {
public:
    static constexpr char kName[] = "RecordDeviceEnumMessage";
    RecordDeviceEnumMessage();
    RecordDeviceEnumMessage(const RecordDeviceEnumMessage& other);
    RecordDeviceEnumMessage& operator=(const RecordDeviceEnumMessage& other);
    ~RecordDeviceEnumMessage() override = default;
    void AddDeviceInfo(tagAUDIODEVICEINFO_STRUCT& info) { devices_.push_back(std::make_unique<tagAUDIODEVICEINFO_STRUCT>(info)); }
    void GetNumDevices(long& count) const { count = static_cast<long>(devices_.size()); }
    // False (the record untouched) for an index that is not below the count: nothing past the list is read.
    bool GetDeviceInfo(long index, tagAUDIODEVICEINFO_STRUCT& info) const
    {
        if (index < 0 || static_cast<size_t>(index) >= devices_.size()) return false;
        info = *devices_[static_cast<size_t>(index)];
        return true;
    }

private:
    std::vector<std::unique_ptr<tagAUDIODEVICEINFO_STRUCT>> devices_;
};

class RecordFormatEnumMessage : public CMessage {
public:
    static constexpr char kName[] = "RecordFormatEnumMessage";
    RecordFormatEnumMessage();
    RecordFormatEnumMessage(const RecordFormatEnumMessage& other);
    RecordFormatEnumMessage& operator=(const RecordFormatEnumMessage& other);
    ~RecordFormatEnumMessage() override = default;
    void SetControlType(CONTROLTYPE type) { control_ = type; }
    CONTROLTYPE GetControlType() const { return control_; }
    void SetDevice(long device) { device_ = device; }
    void GetDevice(long& device) const { device = device_; }
    void SetDeviceName(std::string name) { name_ = std::move(name); }
    void GetDeviceName(std::string& name) const { name = name_; }
    void SetDeviceKVID(std::string id) { id_ = std::move(id); }
    void GetDeviceKVID(std::string& id) const { id = id_; }
    void AddFormat(WAVEFORMATEX& format);
    void GetNumFormats(long& count) const { count = static_cast<long>(formats_.size()); }
    // False for an index that is not below the count.
    bool GetFormat(long index, WAVEFORMATEX& format) const;

private:
    CONTROLTYPE control_ = 0;
    long device_ = 0;
    std::string name_;
    std::string id_;
    std::vector<std::unique_ptr<WAVEFORMATEX>> formats_;
};

class RecordStatusMessage : public CMessage {
public:
    static constexpr char kName[] = "RecordStatusMessage";
    RecordStatusMessage();
    ~RecordStatusMessage() override = default;
    void SetStatusType(tagSTATUSTYPE type) { status_ = type; }
    tagSTATUSTYPE GetStatusType() const { return status_; }
    void SetRecordingLength(double seconds) { length_ = seconds; }
    double GetRecordingLength() const { return length_; }

private:
    tagSTATUSTYPE status_ = 0;
    double length_ = 0;
};

class RecordingLevelMessage : public CMessage {
public:
    static constexpr char kName[] = "RecordingLevelMessage";
    RecordingLevelMessage();
    ~RecordingLevelMessage() override = default;
    // Nothing for a null pointer or a negative count (it would copy nothing sensible); a count above 8 is
    // taken as 8.
    void SetLevel(long count, const long* levels)
    {
        if (!levels || count < 0) return;
        count_ = count < kMostLevelChannels ? count : kMostLevelChannels;
        for (long c = 0; c < count_; ++c) levels_[c] = levels[c];
    }
    // Copies the smaller of the asked and the stored count; nothing for a null pointer.
    void GetLevel(long& count, long* levels) const
    {
        if (!levels) return;
        const long copied = count < count_ ? count : count_;
        for (long c = 0; c < copied; ++c) levels[c] = levels_[c];
    }
    void GetTotalChannels(long& count) const { count = count_; }
    void SetLevelRange(long low, long high)
    {
        low_ = low;
        high_ = high;
    }
    void GetLevelRange(long& low, long& high) const
    {
        low = low_;
        high = high_;
    }

private:
    long count_ = 0;
    long low_ = 0;
    long high_ = 256;
    long levels_[kMostLevelChannels] = {};
};

class RecordErrorMessage : public CMessage {
public:
    static constexpr char kName[] = "RecordErrorMessage";
    RecordErrorMessage();
    ~RecordErrorMessage() override = default;
    void SetErrorType(ERRORTYPE type) { error_ = type; }
    ERRORTYPE GetErrorType() const { return error_; }

private:
    ERRORTYPE error_ = 0;
};

class PlayMessage : public CMessage {
public:
    static constexpr char kName[] = "PlayMessage";
    PlayMessage();
    ~PlayMessage() override = default;
    void SetControlType(ControlType type) { control_ = type; }
    ControlType GetControlType() const { return control_; }
    void SetData(double data) { data_ = data; }
    double GetData() const { return data_; }

private:
    ControlType control_ = 0;
    double data_ = 0;
};

class StatusMessage : public CMessage {
public:
    static constexpr char kName[] = "StatusMessage";
    StatusMessage();
    ~StatusMessage() override = default;
    void SetStatusType(StatusType type) { status_ = type; }
    StatusType GetStatusType() const { return status_; }
    void SetData(double data) { data_ = data; }
    double GetData() const { return data_; }

private:
    StatusType status_ = 0;
    double data_ = 0;
};

class ErrorMessage : public CMessage {
public:
    static constexpr char kName[] = "ErrorMessage";
    ErrorMessage();
    explicit ErrorMessage(const std::string& text);
    explicit ErrorMessage(const CExcept& exception);
    ~ErrorMessage() override = default;
    void SetMessage(const std::string& text) { text_ = text; }
    void SetMessage(const CExcept& exception);
    // The text, terminated (an empty text gives an empty string).
    const char* GetMessageW() const { return text_.c_str(); }

private:
    std::string text_;
};

class SetModuleMessage : public CMessage {
public:
    static constexpr char kName[] = "SetModuleMessage";
    explicit SetModuleMessage(CComponent* component = nullptr);
    ~SetModuleMessage() override = default;
    void SetComponent(CComponent* component) { component_ = component; }
    CComponent* GetComponent() const { return component_; }

private:
    CComponent* component_;
};

class SetContentMsg : public CMessage {
public:
    static constexpr char kName[] = "SetContentMsg";
    SetContentMsg();
    SetContentMsg(const SetContentMsg& other);
    SetContentMsg& operator=(const SetContentMsg& other);
    ~SetContentMsg() override = default;
    // A file reference (kind 1) is kept as a copy of its path; other kinds keep nothing.
    void SetConfiguration(CContentReference& reference);
    void SetConfiguration(std::u16string& configuration) { configuration_ = configuration; }
    const WCHAR* GetConfiguration() const { return configuration_.c_str(); }
    CContentReference* GetContentRef() const { return reference_.get(); }

private:
    std::u16string configuration_;
    std::unique_ptr<CContentReference> reference_;
};

} // namespace tavrin
