#pragma once
// What the Rec strip records from on a card without core-audio endpoints: the recording lines of the
// device's winmm mixer that have a volume, through Faderkit. The selected line is the one the recording
// selector has chosen; its volume is the strip's level.
#include <memory>
#include <vector>

#include "console/framework/mixer_library.h"
#include "platform/mfc/string.h"

class CRecordMixer {
public:
    CRecordMixer() = default;
    virtual ~CRecordMixer();
    CRecordMixer(const CRecordMixer&) = delete;
    CRecordMixer& operator=(const CRecordMixer&) = delete;

    // The mixer of the device name (else the preferred recording device's, else the first); its changes
    // reach the window. TRUE when a line with a volume was found.
    virtual BOOL Open(HWND window, LPCWSTR deviceName);
    virtual void Close();
    // With a selected line 0 and its control's reference; without one the destination volume's maximum.
    virtual BOOL GetRange(DWORD* minimum, DWORD* maximum);
    // TRUE also when no line is selected (the value is then left alone).
    virtual BOOL GetVolume(DWORD* value);
    virtual BOOL SetVolume(DWORD value);
    // The selected line's name; empty and TRUE when none is.
    virtual BOOL GetSelectedName(CString* name);
    virtual BOOL Select(LPCWSTR name);
    // Registers the control's change callback when the control is the selector or one of the lines' volumes.
    BOOL IsOwnControl(DWORD id, MixerCtrlInfo* data);
    BOOL OnSourceCallback(DWORD value, DWORD lineId, MixerSourceInfo* data);

    // The names listed (lines, or the endpoints of the derived class).
    const std::vector<CString>& Names() const { return names_; }

protected:
    std::vector<CString> names_;

private:
    // The index of the selected line, -1 when none.
    int SelectedLine();
    static UINT FindRecordMixerId(LPCWSTR deviceName);

    std::vector<MixerCtrlInfo> controls_;
    std::vector<MixerSourceInfo> lines_;
    std::unique_ptr<CMixerLibrary> library_;
    DWORD selectorId_ = 0;
    DWORD destinationVolumeId_ = 0;
};
