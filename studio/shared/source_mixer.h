#pragma once
// The mixer lines of one device for the sources pane, through Faderkit: the master volume and mute of
// the wave, CD and MIDI lines (kinds 1 to 3), the mute and switch controls of the other lines, whether
// every volume stands at its reference (and making it so), and one named switch of the speaker line.
// Volumes are in the Studio's per-channel scale. Everything answers FALSE or 0 without an open library.
#include <array>
#include <memory>
#include <vector>

#include "console/framework/mixer_library.h"
#include "platform/mfc/string.h"

// What a level panel shows of a master line.
struct LineState {
    DWORD cbSize;          // sizeof(LineState)
    MixerSourceInfo info;  // the line; its kind chooses the controls
    DWORD mute;
    DWORD right;
    DWORD minimum;  // 0
    DWORD maximum;  // twice the reference
    DWORD left;
    DWORD reserved;  // 0
    DWORD reference;
    DWORD on;  // the line's switch
};
static_assert(sizeof(LineState) == 216 && offsetof(LineState, mute) == 184 && offsetof(LineState, left) == 200 &&
              offsetof(LineState, on) == 212);

class CSourceMixer {
public:
    CSourceMixer();
    virtual ~CSourceMixer();
    CSourceMixer(const CSourceMixer&) = delete;
    CSourceMixer& operator=(const CSourceMixer&) = delete;

    // Binds the device's mixer, whose changes reach the window, and reads its lines. FALSE where the
    // device has an active core-audio render endpoint (the lines are not used there) and when Faderkit
    // has no mixer of that name.
    BOOL Open(LPCWSTR deviceName, HWND context);
    void Clear();
    BOOL IsUniform() const { return uniform_; }

    // Every volume to its reference (a speaker line keeps its left value).
    BOOL Normalise();
    // The speaker line's switch of that name (any case), remembered; its state.
    BOOL FindSwitch(LPCWSTR name, DWORD* state);
    BOOL SetSwitch(BOOL on);
    // The index-th switch of the first line of that name (any case): its id, name and value.
    BOOL FindSourceSelect(LPCWSTR lineName, int index, DWORD* id, CString* name, DWORD* value);
    // FALSE for a record smaller than a LineState or a line that is not of kind 1 to 3.
    BOOL FillLineState(LineState* state);
    BOOL HasSource(LPCWSTR lineName) const;
    // The mute control of the line of that name (exact), or -1; a recording input's is the selector's.
    DWORD FindSourceId(LPCWSTR lineName) const;

    BOOL GetVolumeRange(DWORD kind, DWORD* minimum, DWORD* maximum);
    BOOL GetLeft(DWORD kind, DWORD* value);
    // TRUE only while the left value is not 0 (the right one is written all the same).
    BOOL GetRight(DWORD kind, DWORD* value);
    BOOL SetLeft(DWORD kind, DWORD value);
    // Changes nothing while the left value is 0.
    BOOL SetRight(DWORD kind, DWORD value);
    BOOL SetMute(DWORD kind, BOOL mute);
    BOOL GetMute(DWORD kind, BOOL* mute);
    BOOL SetMuteById(DWORD id, BOOL mute);
    BOOL GetMuteById(DWORD id, BOOL* mute);
    BOOL SetOnOffById(DWORD id, BOOL on);

    // Fills the control's record; TRUE when it is a master volume or mute.
    BOOL RegisterCtrlCallback(DWORD id, MixerCtrlInfo* data);
    BOOL RegisterSourceCallback(DWORD value, DWORD lineId, MixerSourceInfo* data);
    BOOL IsMasterControl(DWORD id) const;
    BOOL IsControlOfType(DWORD id, DWORD kind) const;

    // The first line of each master kind, as read.
    const std::vector<std::unique_ptr<MixerSourceInfo>>& MasterLines() const { return masters_; }

private:
    struct SourceControl {
        CString lineName;
        CString secondName;
        DWORD id;
    };
    enum Slot { kKind1Volume, kKind1Mute, kKind3Volume, kKind3Mute, kKind2Volume, kKind2Mute, kSwitch, kSlotCount };

    static std::unique_ptr<SourceControl> RecordOf(const MixerSourceInfo& line, const MixerCtrlInfo& control);
    BOOL SelectDevice(LPCWSTR deviceName);
    BOOL LoadLines();
    // The mutes of the recording selector's inputs, each unmuted only while its input is the chosen one.
    void LoadSelectorMutes();
    void CloseLibrary();
    // The kind's volume slot (its mute is the next), or -1.
    static int VolumeSlot(DWORD kind);
    BOOL ReadVolume(DWORD kind, DWORD* left, DWORD* right);
    // Clears the uniform flag when a value differs from the control's reference.
    void CheckUniform(const MixerCtrlInfo& control, bool rightOnly);

    std::vector<std::unique_ptr<MixerSourceInfo>> masters_;
    std::vector<std::unique_ptr<SourceControl>> mutes_;
    std::vector<std::unique_ptr<SourceControl>> selects_;
    std::unique_ptr<CMixerLibrary> library_;
    HWND context_ = nullptr;
    std::array<MixerCtrlInfo, kSlotCount> slots_{};
    BOOL uniform_ = TRUE;
};
