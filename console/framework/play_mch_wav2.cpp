/*
 * Queues speaker test waves and plays them through entry points resolved at run time from
 * Chanwav.dll. Open loads the library, creates a player and settles the DirectSound device; the
 * Queue methods then replace the queue with full file paths taken from the tables below. PlayNext
 * starts the front file but leaves it queued, and StopCurrent stops it and removes it, so a
 * sequence runs as PlayNext, StopCurrent, PlayNext until IsIdle reports TRUE. Queueing works
 * without a loaded library, playing does not.
 */
#include "console/framework/play_mch_wav2.h"

#include <iterator>
#include <span>

#include "platform/dsound/dsound.h"

namespace {

// Speaker positions of the sequences, in the order their files are named below.
enum Position { FL, FC, FR, SR, RR, RC, RL, SL, LFE, kPositions };

// Indexed by Position, so the entries must keep the order of the enum.
constexpr const char16_t* kNoiseFiles[kPositions] = {u"FLNoise.wav", u"FCNoise.wav", u"FRNoise.wav",
                                                     u"SRNoise.wav", u"RRNoise.wav", u"RCNoise.wav",
                                                     u"RLNoise.wav", u"SLNoise.wav", u"LFENoise.wav"};
// The spoken channel names have no LFE file: the voice sequence leaves it out.
constexpr const char16_t* kVoiceFiles[kPositions] = {u"FLeft.wav",  u"FCenter.wav", u"FRight.wav",
                                                     u"SRight.wav", u"RRight.wav",  u"RCenter.wav",
                                                     u"RLeft.wav",  u"SLeft.wav",   nullptr};
constexpr const char16_t* kStereoVoiceFiles[] = {u"Left.wav", u"Right.wav"};

// A speaker of a layout's sequence; with a mask bit it plays only when the caller's mask has that bit.
struct SequenceStep {
    Position position;
    DWORD maskBit;  // 0: always
};
struct LayoutSequence {
    int layout;
    std::span<const SequenceStep> steps;
};

// The order of steps is the order of play, round the listener from front left, with LFE last where
// there is one. A position that carries a mask bit has the same bit in every table that tests it.
// Layout 2 with mask 0x30 gives FL, FR, RR, RL: FC (0x4) and LFE (0x8) drop out.
constexpr SequenceStep kStereoSteps[] = {{FL, 0}, {FR, 0}};
constexpr SequenceStep kQuadSteps[] = {{FL, 0}, {FR, 0}, {RR, 0x20}, {RL, 0x10}};
constexpr SequenceStep kFiveOneSteps[] = {{FL, 0}, {FC, 0x4}, {FR, 0}, {RR, 0x20}, {RL, 0x10}, {LFE, 0x8}};
constexpr SequenceStep kSixOneSteps[] = {{FL, 0}, {FC, 0x4}, {FR, 0}, {RR, 0x20}, {RC, 0x100}, {RL, 0x10}, {LFE, 0x8}};
constexpr SequenceStep kSevenOneSteps[] = {{FL, 0},     {FC, 0x4},    {FR, 0},     {SR, 0x400},
                                      {RR, 0x20},  {RL, 0x10},   {SL, 0x200}, {LFE, 0x8}};
constexpr SequenceStep kSideFour[] = {{FL, 0}, {FR, 0}, {SR, 0x400}, {SL, 0x200}};
constexpr SequenceStep kSideFiveOne[] = {{FL, 0}, {FC, 0x4}, {FR, 0}, {SR, 0x400}, {SL, 0x200}, {LFE, 0x8}};
constexpr SequenceStep kSideSixOne[] = {{FL, 0},      {FC, 0x4},   {FR, 0}, {SR, 0x400},
                                        {RC, 0x100},  {SL, 0x200}, {LFE, 0x8}};
// No step has a mask bit, so all eight positions play whatever the caller's mask is.
constexpr SequenceStep kAround[] = {{FL, 0}, {FC, 0}, {FR, 0}, {SR, 0}, {RR, 0}, {RC, 0}, {RL, 0}, {SL, 0}};

// Layouts by the console configuration numbers; 11 and 12 are the 3D demonstrations.
constexpr LayoutSequence kSequences[] = {
    {0, kStereoSteps},      {5, kStereoSteps},      {1, kQuadSteps},         {2, kFiveOneSteps},  {3, kSixOneSteps}, {4, kSevenOneSteps},
    {7, kSideFour},    {8, kSideFiveOne}, {9, kSideSixOne},   {11, kAround},  {12, kAround},
};

struct NumberedFile {
    int key;
    const char16_t* file;
};

// These keys are not Position values: key 2 is the front left wave, while Position 2 is FR. Keys
// 20 and 21 repeat 0 and 1, and key 8 uses the noise file because LFE has no spoken one.
constexpr NumberedFile kChannelWaves[] = {
    {0, u"Left.wav"},    {20, u"Left.wav"},     {1, u"Right.wav"},  {21, u"Right.wav"},
    {2, u"FLeft.wav"},   {3, u"FRight.wav"},    {4, u"FCenter.wav"}, {5, u"RLeft.wav"},
    {6, u"RCENTER.wav"}, {7, u"RRight.wav"},    {8, u"LFENoise.wav"}, {9, u"SLeft.wav"},
    {10, u"SRight.wav"},
};

constexpr const char16_t* kHeadphoneAround[] = {
    u"LEISURE_3DHEADPHONE_ON_FRONTL.wav", u"LEISURE_3DHEADPHONE_ON_FRONTC.wav", u"LEISURE_3DHEADPHONE_ON_FRONTR.wav",
    u"LEISURE_3DHEADPHONE_ON_SIDER.wav",  u"LEISURE_3DHEADPHONE_ON_REARR.wav",  u"LEISURE_3DHEADPHONE_ON_REARC.wav",
    u"LEISURE_3DHEADPHONE_ON_REARL.wav",  u"LEISURE_3DHEADPHONE_ON_SIDEL.wav",
};

// Keys 2 to 7, 9 and 10 name the same places as in kChannelWaves. There is no key 8, so asking for
// it finds nothing.
constexpr NumberedFile kHeadphonePositions[] = {
    {0, u"LEISURE_3DHEADPHONE_OFF_L.wav"},     {1, u"LEISURE_3DHEADPHONE_OFF_R.wav"},
    {2, u"LEISURE_3DHEADPHONE_ON_FRONTL.wav"}, {3, u"LEISURE_3DHEADPHONE_ON_FRONTR.wav"},
    {4, u"LEISURE_3DHEADPHONE_ON_FRONTC.wav"}, {5, u"LEISURE_3DHEADPHONE_ON_REARL.wav"},
    {6, u"LEISURE_3DHEADPHONE_ON_REARC.wav"},  {7, u"LEISURE_3DHEADPHONE_ON_REARR.wav"},
    {9, u"LEISURE_3DHEADPHONE_ON_SIDEL.wav"},  {10, u"LEISURE_3DHEADPHONE_ON_SIDER.wav"},
};

constexpr NumberedFile k3DSwitchWaves[] = {
    {0, u"LEISURE_3DVIRTUAL_OFF.wav"},
    {5, u"LEISURE_3DHEADPHONE_OFF.wav"},
    {11, u"LEISURE_3DHEADPHONE_ON.wav"},
    {12, u"LEISURE_3DVIRTUAL_ON.wav"},
};

// Returns a pointer into the static table, or null for a number it does not hold, such as 6 or 10.
const LayoutSequence* FindLayout(int layout)
{
    for (const LayoutSequence& sequence : kSequences)
        if (sequence.layout == layout) return &sequence;
    return nullptr;
}

const char16_t* FindFile(std::span<const NumberedFile> table, int key)
{
    for (const NumberedFile& entry : table)
        if (entry.key == key) return entry.file;
    return nullptr;
}

// Building a string from a null pointer is undefined, so null becomes an empty string here.
std::u16string Text(const WCHAR* text) { return text != nullptr ? std::u16string(text) : std::u16string(); }

}  // namespace

KVMCWavCtl::~KVMCWavCtl()
{
    // The player must end before the library is freed, since the end function is code inside that
    // library.
    if (end != nullptr && player != 0) end(player);
    if (module != nullptr) FreeLibrary(module);
}

BOOL KVMCWavCtl::Load(const std::u16string& path)
{
    module = LoadLibraryW(path.c_str());
    if (module == nullptr) return FALSE;
    const struct {
        const char* name;
        FARPROC* entry;
    } entries[] = {
        {"KVMChWavInit", reinterpret_cast<FARPROC*>(&init)},     {"KVMChWavInitEX", &initEx},
        {"KVMChWavPlay", &play},                                   {"KVMChWavPlayEX", reinterpret_cast<FARPROC*>(&playEx)},
        {"KVMChWavStop", reinterpret_cast<FARPROC*>(&stop)},     {"KVMChWavEnd", reinterpret_cast<FARPROC*>(&end)},
    };
    // All six names must resolve. A missing one stops the loop, but the module stays loaded and
    // the entries already found stay set until the object is destroyed.
    for (const auto& entry : entries) {
        *entry.entry = GetProcAddress(module, entry.name);
        if (*entry.entry == nullptr) return FALSE;
    }
    return TRUE;
}

CPlayMChWav2::~CPlayMChWav2() { EndPlayer(); }

// Ends the player once: the control object's destructor then has no handle left to end again.
void CPlayMChWav2::EndPlayer()
{
    if (control_ == nullptr) return;
    if (control_->end != nullptr && control_->player != 0) control_->end(control_->player);
    control_->player = 0;
    delete control_;
    control_ = nullptr;
}

BOOL CPlayMChWav2::Open(HWND window, const WCHAR* description, const GUID* device, const WCHAR* folder)
{
    // Ends any earlier player first, so Open can be called again. The queue is left as it was.
    EndPlayer();
    description_ = Text(description);
    if (device != nullptr) device_ = *device;
    // Without a folder the library would be looked for at the root of the drive: refused.
    if (folder == nullptr || *folder == 0) return FALSE;
    // The control object is kept even when loading fails, which is why the play and stop methods
    // test their entry point as well as control_.
    control_ = new KVMCWavCtl;
    const BOOL loaded = control_->Load(Text(folder) + u"\\Chanwav.dll");
    if (loaded) {
        if (control_->init != nullptr) control_->init(window, &control_->player);
        // Only a caller that gives no GUID needs the search by description; when nothing matches,
        // device_ keeps its earlier value.
        if (device == nullptr) FindDirectSoundDevice();
    }
    return loaded;
}

BOOL CPlayMChWav2::FindDirectSoundDevice()
{
    // The enumeration calls back before it returns, so passing this is enough. TRUE means that the
    // enumeration ran, not that a device matched.
    return SUCCEEDED(DirectSoundEnumerateW(FindDsDeviceCallback, this)) ? TRUE : FALSE;
}

BOOL CPlayMChWav2::FindDsDeviceCallback(GUID* guid, const WCHAR* description, const WCHAR*, void* context)
{
    auto* self = static_cast<CPlayMChWav2*>(context);
    // The primary driver has no GUID; the last device that matches wins.
    if (guid != nullptr && description != nullptr &&
        std::u16string_view(description).find(self->description_) != std::u16string_view::npos)
        self->device_ = *guid;
    // TRUE keeps the enumeration going. The test above is a substring search, so an empty
    // description_ matches each device that has a GUID and a description.
    return TRUE;
}

// The folder is joined to the file name without a separator, so it must end with one, unlike the
// folder given to Open. As in the other lookups, the queue is emptied first and stays empty when
// the layout is unknown.
BOOL CPlayMChWav2::QueueNoiseSequence(int layout, const WCHAR* folder, DWORD channelMask)
{
    ClearQueue();
    const LayoutSequence* sequence = FindLayout(layout);
    if (sequence == nullptr) return FALSE;
    for (const SequenceStep& step : sequence->steps)
        if (step.maskBit == 0 || (channelMask & step.maskBit) != 0) waveQueue_.push_back(Text(folder) + kNoiseFiles[step.position]);
    return TRUE;
}

BOOL CPlayMChWav2::QueueVoiceSequence(int layout, const WCHAR* folder, DWORD channelMask)
{
    ClearQueue();
    const LayoutSequence* sequence = FindLayout(layout);
    if (sequence == nullptr) return FALSE;
    const bool stereo = layout == 0 || layout == 5;
    for (const SequenceStep& step : sequence->steps) {
        // LFE must be skipped before the lookup, because its entry in kVoiceFiles is null and
        // cannot be appended to a string. Layout 3 with mask 0x100 queues FLeft, FRight and
        // RCenter.
        if (step.position == LFE || (step.maskBit != 0 && (channelMask & step.maskBit) == 0)) continue;
        // The stereo layouts hold only FL and FR, so whatever is not FL is the right channel.
        const char16_t* file = stereo ? kStereoVoiceFiles[step.position == FL ? 0 : 1] : kVoiceFiles[step.position];
        waveQueue_.push_back(Text(folder) + file);
    }
    return TRUE;
}

BOOL CPlayMChWav2::QueueChannelWave(int channel, const WCHAR* folder)
{
    ClearQueue();
    const char16_t* file = FindFile(kChannelWaves, channel);
    if (file == nullptr) return FALSE;
    waveQueue_.push_back(Text(folder) + file);
    return TRUE;
}

BOOL CPlayMChWav2::QueueHeadphoneSequence(int selection, const WCHAR* folder)
{
    ClearQueue();
    std::span<const char16_t* const> files;
    // Only 5 (left, right) and 11 (eight positions, in the order of kAround) have a headphone
    // sequence; 12 is refused, although kSequences has it.
    if (selection == 5)
        files = kStereoVoiceFiles;
    else if (selection == 11)
        files = kHeadphoneAround;
    else
        return FALSE;
    for (const char16_t* file : files) waveQueue_.push_back(Text(folder) + file);
    return TRUE;
}

BOOL CPlayMChWav2::QueueHeadphoneChannelWave(int position, const WCHAR* folder)
{
    ClearQueue();
    const char16_t* file = FindFile(kHeadphonePositions, position);
    if (file == nullptr) return FALSE;
    waveQueue_.push_back(Text(folder) + file);
    return TRUE;
}

BOOL CPlayMChWav2::Queue3DSwitchWave(int selection, const WCHAR* folder)
{
    ClearQueue();
    const char16_t* file = FindFile(k3DSwitchWaves, selection);
    if (file == nullptr) return FALSE;
    waveQueue_.push_back(Text(folder) + file);
    return TRUE;
}

BOOL CPlayMChWav2::QueueFile(const WCHAR* file)
{
    ClearQueue();
    waveQueue_.push_back(Text(file));
    return TRUE;
}

// Both callers check control_, playEx and the queue first, as front() on an empty queue is
// undefined. The library gets pointers to local copies that last only for this call, and only a
// result of 1 counts as success.
BOOL CPlayMChWav2::PlayFront()
{
    std::u16string description = description_;
    GUID device = device_;
    return control_->playEx(waveQueue_.front().c_str(), description.c_str(), &device, control_->player) == 1 ? TRUE
                                                                                                           : FALSE;
}

BOOL CPlayMChWav2::PlayNext()
{
    if (control_ == nullptr || waveQueue_.empty() || control_->playEx == nullptr) return FALSE;
    return PlayFront();
}

// Returns TRUE once the call has been made, even if the library reports that it could not play;
// PlayNext passes that result on.
BOOL CPlayMChWav2::ReplayCurrent()
{
    if (IsIdle() || control_->playEx == nullptr) return FALSE;
    PlayFront();
    return TRUE;
}

BOOL CPlayMChWav2::StopCurrent()
{
    if (control_ != nullptr && control_->stop != nullptr) control_->stop(control_->player);
    // This is the step that advances the queue: without it PlayNext would start the same file
    // again. An empty queue is left alone.
    if (!waveQueue_.empty()) waveQueue_.pop_front();
    return TRUE;
}

// Only forgets the waiting files; a wave already started is not stopped.
BOOL CPlayMChWav2::ClearQueue()
{
    waveQueue_.clear();
    return TRUE;
}

// Tells whether files are left, not whether sound is heard: the last file counts as busy until
// StopCurrent removes it.
BOOL CPlayMChWav2::IsIdle() const { return waveQueue_.empty() || control_ == nullptr ? TRUE : FALSE; }
