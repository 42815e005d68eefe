#pragma once
// The master (speaker) volume of a winmm mixer device in the control's steps. Changing the overall level
// keeps the balance between channels, and the balance is remembered while the level is at zero, so that
// raising it again restores it.
#include <string>
#include <string_view>
#include <vector>

#include "platform/winmm/mmsystem.h"

// The per-channel record the speaker-channel screen exchanges with the master volume. Its size field holds
// 16, the value callers have always stored in it.
struct MasterChannelVolumes {
    DWORD cbSize;
    DWORD channels;
    DWORD steps;   // the control's step count
    DWORD* values; // one per channel, in steps; GetChannelVolumes allocates it with new[], the caller frees it
};
constexpr DWORD kMasterChannelVolumesSize = 16;

class CMasterVolEx {
public:
    // How levels are converted: the console rounds in double precision, halves away from zero; the
    // Studio computes in unsigned integers and truncates.
    enum class Arithmetic { kRounded, kTruncated };

    explicit CMasterVolEx(Arithmetic arithmetic = Arithmetic::kRounded);
    virtual ~CMasterVolEx();
    CMasterVolEx(const CMasterVolEx&) = delete;
    CMasterVolEx& operator=(const CMasterVolEx&) = delete;

    // Opens the mixer with the window as its callback (it receives the line and control changes) and
    // finds the speaker destination's volume control; the failing call's result otherwise.
    MMRESULT Open(UINT mixerId, HWND window);
    // Open on the mixer that FindMixerId finds for the device name.
    MMRESULT OpenByName(LPCWSTR deviceName, HWND window);
    // The winmm mixer of a device name: the first whose product name equals it (any case), else the
    // first whose bracket tag equals the name's (MixerNameMatches); 0 when none matches.
    static UINT FindMixerId(LPCWSTR deviceName);
    BOOL Close();
    // 0 with the volume control's id; 1 without one.
    UINT GetControlId(UINT* id) const;

    // The loudest channel in steps. 1 when not open, not a fader or the control has no range or steps.
    MMRESULT GetVolume(UINT* steps);
    // Sets the loudest channel to `steps`, the others in their current (or remembered) balance.
    MMRESULT SetVolume(UINT steps);
    // 0 with every channel in steps (a new array the caller frees), 1 otherwise.
    UINT GetChannelVolumes(MasterChannelVolumes* record);
    // Writes every channel given in steps: 0, 1 when the record does not fit the control, or the failing
    // mixer call's result.
    UINT SetChannelVolumes(MasterChannelVolumes record);

private:
    bool IsOpenFader() const;
    bool HasScale() const;
    DWORD Channels() const;
    MMRESULT ReadValues(std::vector<DWORD>* values) const;
    MMRESULT WriteValues(std::vector<DWORD>& values) const;
    DWORD ToSteps(DWORD raw) const;
    DWORD ToRaw(DWORD steps) const;
    void Remember(const std::vector<DWORD>& values, DWORD maximum, bool atZero);
    void Forget();

    DWORD Scale(DWORD a, DWORD b, DWORD c) const;

    Arithmetic arithmetic_;
    HMIXER mixer_ = nullptr;
    MIXERLINEW line_{};
    MIXERCONTROLW control_{};
    std::vector<DWORD> remembered_;  // empty: nothing remembered
    DWORD rememberedMaximum_ = 0;
    BOOL rememberedAtZero_ = FALSE;
};

// a x b / c in the arithmetic (0 when c is 0). The integer form is computed in 64 bits and saturates.
DWORD ScaleMixerValue(CMasterVolEx::Arithmetic arithmetic, DWORD a, DWORD b, DWORD c);

// The tail of a device name from its last '[' (the bracket tag older interfaces keep when they shorten a
// name), or the whole name when it has none.
std::u16string_view BracketTail(std::u16string_view name);
// The index of the mixer name that stands for the wanted one: an equal name without regard to case
// first, then an equal bracket tail; -1 when none.
int MatchMixerName(std::u16string_view wanted, const std::vector<std::u16string>& names);
// The product names of the winmm mixers by id (empty where one cannot be read).
std::vector<std::u16string> MixerProductNames();
