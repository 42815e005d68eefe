/*
 * Shows the card's sensed jacks and lets the user choose the function of up to two switchable
 * ones. OnInitDialog collects the jacks before it applies the theme, because the first jack
 * decides which layout is used. Jack events are posted to the window, where OnJackEvent rereads
 * the part concerned; clicks go from OnCommand through a table to OnJackFunction. Where no
 * switchable jack exists, a Digital IO switch, if found, takes over the first jack's controls.
 * ShowScreen drops the registrations while the screen is hidden and restores them later, and
 * ReleaseFeatures lets go of the objects themselves.
 */
#include "console/leisure/jack_connection_screen.h"

#include <iterator>

#include "console/framework/console_mgr_base.h"
#include "console/framework/kiva_advise.h"
#include "console/framework/part_role.h"
#include "console/framework/topology_endpoint.h"
#include "console/leisure/leisure_event_contexts.h"
#include "console/leisure/leisure_mode_wnd.h"
#include "platform/com/com_runtime.h"
#include "platform/coreaudio/devicetopology.h"
#include "platform/ks/ks_guids.h"
#include "platform/mfc/module_state.h"

namespace {

constexpr UINT kJackTitle = 33000;
constexpr UINT kJackHeading = 33001;
constexpr UINT kSensorHeading = 33012;
constexpr UINT kSensorFirstRow = 33013;
// Row i starts at 33013 + 3 * i: row 2 starts at 33019 and has its channel text at 33021. Four
// rows end at 33024, the last row control.
constexpr UINT kSensorRowStep = 3;
constexpr UINT kLastRowControl = 33024;
// By jack: its heading, then its three functions' buttons and labels.
constexpr UINT kJackHeadingIds[2] = {33002, 33007};
// The third functions have ids from 33028 on, beyond the unbroken run that ends at 33024, so a
// loop over that run misses them.
constexpr UINT kFunctionButtons[2][3] = {{33003, 33005, 33028}, {33008, 33010, 33030}};
constexpr UINT kFunctionLabels[2][3] = {{33004, 33006, 33029}, {33009, 33011, 33031}};
constexpr UINT kFunctions = 3;
constexpr UINT kDigitalIoOn = 124;
constexpr UINT kDigitalIoOff = 125;
constexpr DWORD kChannelMaskValid = 1;
// A switchable jack's record gives its channels only with exactly these flags: a speaker output.
constexpr DWORD kSpeakerJackFlags = KIVA_JACK_SENSING;

// The order in which names are listed, which is not the order of the bits: 0x200 and 0x400 come
// before 0x10 and 0x20. A bit not listed here is dropped from the text.
constexpr DWORD kChannelOrder[] = {0x1, 0x2, 0x4, 0x8, 0x200, 0x400, 0x10, 0x20, 0x100};
struct SpeakerName {
    DWORD bit;
    UINT text;
};
// Has an entry for each bit in kChannelOrder. A bit added there needs a name here too, or the
// lookup returns 0.
constexpr SpeakerName kSpeakerNames[] = {{0x1, 197}, {0x2, 198},   {0x4, 199},   {0x8, 204},   {0x10, 202},
                                         {0x20, 203}, {0x100, 205}, {0x200, 200}, {0x400, 201}};
// Function flags and their texts, tested in this order; 0x01 (speakers) sits between 0x02 and 0x40.
struct FunctionName {
    DWORD flags;
    UINT text;
};
// One common bit is enough for a match, so 0x04 alone or 0x10 alone selects text 237. Earlier
// entries win: flags 0x15 give 237 and not the speaker names.
constexpr FunctionName kFunctionNamesBefore[] = {{0x14, 237}, {0x28, 236}, {0x02, 130}};
constexpr DWORD kFunctionSpeakers = 0x01;
constexpr FunctionName kFunctionNamesAfter[] = {{0x40, 234}, {0x80, 235}};

// The endpoint whose adapter lists the jacks: the first the card has of these kinds.
const GUID* const kJackEndpointTypes[] = {&KSNODETYPE_SPEAKER, &KSNODETYPE_HEADPHONES, &KSNODETYPE_SPDIF_INTERFACE,
                                          &KSNODETYPE_DIGITAL_AUDIO_INTERFACE};

struct JackCommand {
    UINT id;
    int jack;
    UINT function;
};
// A function's button and its label lead to the same command. The ids and positions must agree
// with kFunctionButtons and kFunctionLabels, which are used to show the result.
constexpr JackCommand kJackCommands[] = {
    {33003, 0, 0}, {33004, 0, 0}, {33005, 0, 1}, {33006, 0, 1}, {33028, 0, 2}, {33029, 0, 2},
    {33008, 1, 0}, {33009, 1, 0}, {33010, 1, 1}, {33011, 1, 1}, {33030, 1, 2}, {33031, 1, 2},
};

// A record the server handed out; freed on every path.
struct JackRecord {
    JackDescription* record = nullptr;
    // CoTaskMemFree accepts null, so an unfilled record needs no test. The struct must not be
    // copied, since both copies would free the same memory.
    ~JackRecord() { CoTaskMemFree(record); }
    // Gives 0, meaning no channels, both without a record and when the record does not mark its
    // mask as valid.
    DWORD ChannelMask() const { return record && record->MaskValid == kChannelMaskValid ? record->ChannelMask : 0; }
};

CString LoadText(UINT id)
{
    CString text;
    text.LoadString(id);
    return text;
}

CString JackHeading(UINT number)
{
    CString text;
    // Puts the number into the placeholder of text 230. Any number other than 1 becomes 2, which
    // suits the two jacks there are.
    AfxFormatString1(text, 230, number == 1 ? u"1" : u"2");
    return text;
}

}  // namespace

// Splits a mask into single bits in display order. Mask 0x633 gives 0x1, 0x2, 0x200, 0x400, 0x10,
// 0x20 and a count of 6. Up to nine entries are written, so the array must have room for them.
void BuildJackChannels(DWORD mask, JackChannels* list)
{
    list->count = 0;
    for (DWORD bit : kChannelOrder)
        if (mask & bit) list->masks[list->count++] = bit;
}

// Returns 0 for a bit without a name; the comparison is exact, so a mask of several bits finds
// nothing.
UINT JackSpeakerNameString(DWORD bit)
{
    for (const SpeakerName& name : kSpeakerNames)
        if (name.bit == bit) return name.text;
    return 0;
}

// Returns whether the flags were recognised; on FALSE the text is unchanged. The speaker branch
// appends, so text must come in empty, and it puts no separator between names: flags 0x01 with
// mask 0x3 give texts 197 and 198 run together. With mask 0 it returns TRUE and adds nothing.
BOOL JackFunctionText(DWORD flags, DWORD mask, CString& text)
{
    for (const FunctionName& name : kFunctionNamesBefore)
        if (flags & name.flags) return text = LoadText(name.text), TRUE;
    if (flags & kFunctionSpeakers) {
        JackChannels channels{};
        BuildJackChannels(mask, &channels);
        for (UINT i = 0; i < channels.count; ++i) text += LoadText(JackSpeakerNameString(channels.masks[i]));
        return TRUE;
    }
    for (const FunctionName& name : kFunctionNamesAfter)
        if (flags & name.flags) return text = LoadText(name.text), TRUE;
    return FALSE;
}

BEGIN_MESSAGE_MAP(CJackConnectionScreen, CConsoleControlScreen)
    ON_WM_DESTROY()
    ON_MESSAGE(WM_SCREEN_JACK_EVENT, OnJackEvent)
    ON_MESSAGE(WM_SCREEN_PART_CHANGE, OnPartControlChange)
END_MESSAGE_MAP()

CJackConnectionScreen::CJackConnectionScreen(CWnd* parent) : CLeisureScreen<290>(parent) {}

CJackConnectionScreen::~CJackConnectionScreen() { ReleaseFeatures(); }

HRESULT CJackConnectionScreen::OnFeatureNotify(CJackConnectionScreen* screen, ULONG event, ULONG param1, ULONG param2, void*)
{
    // The call comes from outside MFC's own message handling, so the module state is set first.
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    // Posting returns at once and leaves the rereading to the window's own thread. param1 becomes
    // the code that OnJackEvent switches on.
    if (event == KIVASPI_EVENT_JACK) ::PostMessageW(screen->GetSafeHwnd(), WM_SCREEN_JACK_EVENT, param1, param2);
    return S_OK;
}

BOOL CJackConnectionScreen::OnInitDialog()
{
    CConsoleControlScreen::OnInitDialog();
    m_active = TRUE;
    // Must come before ApplyTheme, which needs m_hasThirdFunction to choose the layout.
    CreateJackFunctions();
    CreateJackSensors();
    if (manager_ && manager_->GetEndpointByKind(3)) FindDigitalIoSwitch();
    m_theme.SetEngine(&m_engine);
    const LANGID language = manager_ ? manager_->GetLanguage() : 1033;
    // The first jack alone decides: the layout LeiJack02 is taken when it has a third function.
    if (!m_theme.ApplyTheme(this, m_hasThirdFunction[0] ? u"Leisure\\LeiJack02" : u"Leisure\\LeiJack", language, FALSE))
        return FALSE;
    m_theme.SetLabelTextRes(kJackTitle, 229, TRUE);
    m_theme.SetLabelTextRes(kJackHeading, 123, TRUE);
    m_theme.SetLabelTextRes(kSensorHeading, 231, TRUE);
    RefreshJacks();
    StartIdleTimer();
    return TRUE;
}

// Gets the jack list from the adapter of the first endpoint present in kJackEndpointTypes. A
// failure at any step gives an empty result, which both callers test.
ComRef<IKVJackEnum> CJackConnectionScreen::OpenJackList()
{
    if (!manager_) return {};
    IKVEndpoint* endpoint = nullptr;
    for (const GUID* type : kJackEndpointTypes)
        if ((endpoint = manager_->FindEndpointByType(*type))) break;
    ComRef<IKVAdapter> adapter;
    if (!endpoint || FAILED(adapter.Received(endpoint->GetAdapter(adapter.Out()))) || !adapter) return {};
    ComRef<IKVJackEnum> list;
    list.Received(adapter->GetFeature(IID_KIVAJackEnum, list.OutVoid()));
    return list;
}

// Fills up to two slots with jacks whose function can be switched, registers for their events and
// notes whether each has a third function.
BOOL CJackConnectionScreen::CreateJackFunctions()
{
    const ComRef<IKVJackEnum> list = OpenJackList();
    if (!list) return FALSE;
    // Kept outside the slot loop so that the second search goes on after the first find. With
    // switchable jacks at positions 1 and 3, slot 0 takes 1, index moves on to 2, and slot 1 takes
    // 3.
    UINT index = 0;
    for (int slot = 0; slot < 2; ++slot) {
        ComRef<IKVJackFunction> found;
        ComRef<IUnknown> jack;
        while (!found && SUCCEEDED(jack.Received(list->GetJack(index, jack.Out()))) && jack) {
            ++index;
            ComRef<IKVJackFunction> function;
            DWORD flags = 0, mask = 0;
            if (SUCCEEDED(jack.QueryInto(IID_KIVAJackFunction, function)) && function) {
                // Offering the interface is not enough: a jack counts only if its first function
                // can be described.
                if (SUCCEEDED(function->DescribeFunction(0, &flags, &mask))) found = std::move(function);
                else function.Reset();
            }
            // Lets go of this jack before the next GetJack writes into the same holder.
            jack.Reset();
        }
        // Only a first jack lets the walk look for a second.
        if (!found) break;
        m_pJackFunction[slot] = std::move(found);
        m_jackCookie[slot] = KivaAdvise(m_pJackFunction[slot].Get(), &m_notifyJack[slot], nullptr);
        DWORD flags = 0, mask = 0;
        // Functions count from 0, so a successful description of number 2 means there is a third.
        m_hasThirdFunction[slot] = SUCCEEDED(m_pJackFunction[slot]->DescribeFunction(2, &flags, &mask));
    }
    return m_pJackFunction[0] ? TRUE : FALSE;
}

// Walks the list again from the start and keeps the jacks that can report whether something is
// plugged in. A jack must offer the info interface, give a sensed state and have the sensing flag
// in its record. The walk ends when the slots are full or the list runs out.
void CJackConnectionScreen::CreateJackSensors()
{
    const ComRef<IKVJackEnum> list = OpenJackList();
    if (!list) return;
    int kept = 0;
    ComRef<IUnknown> object;
    for (UINT index = 0; kept < kSensors && SUCCEEDED(object.Received(list->GetJack(index, object.Out()))) && object; ++index) {
        // What the query left is released whether it failed or not.
        ComRef<IKVJackInfo> info;
        DWORD plugged = 0;
        if (SUCCEEDED(object->QueryInterface(IID_KIVAJackInfo, info.OutVoid())) && info && SUCCEEDED(info->GetSensedState(&plugged))) {
            auto* jack = static_cast<IKVJack*>(object.Get());
            JackRecord record;
            DWORD unused = 0;
            if (SUCCEEDED(jack->Describe(&unused, &record.record)) && record.record && (record.record->Flags & KIVA_JACK_SENSING)) {
                // The slot has to keep the jack alive beyond this pass, because object is reset at
                // its end.
                m_pSensor[kept] = ComRef<IKVJack>::Share(jack);
                // The sensors share one notify object but have separate cookies, since each
                // registration is ended by itself.
                m_sensorCookie[kept] = KivaAdvise(jack, &m_notifySensor, nullptr);
                // Advances only for a jack that was kept, so the slots fill without gaps.
                // SensorCount depends on that.
                ++kept;
            }
        }
        info.Reset();
        object.Reset();
    }
}

// Looks for the switch on the speaker endpoint, active or unplugged. The window handle and message
// are passed along for change reports, which OnPartControlChange handles, so the window must exist
// by now.
BOOL CJackConnectionScreen::FindDigitalIoSwitch()
{
    return manager_ && OpenRoleSwitch(manager_->FindEndpointByType(KSNODETYPE_SPEAKER), DEVICE_STATE_ACTIVE | DEVICE_STATE_UNPLUGGED,
                                      {u"Digital IO"}, m_hWnd, WM_SCREEN_PART_CHANGE, &m_digitalIo);
}

// Ends each registration while its object is still held, then drops the object. Emptied slots are
// skipped, so a second call, as from the destructor after OnDestroy, finds nothing to do there.
void CJackConnectionScreen::ReleaseFeatures()
{
    for (int jack = 0; jack < 2; ++jack) {
        if (!m_pJackFunction[jack]) continue;
        KivaUnadvise(m_pJackFunction[jack].Get(), &m_jackCookie[jack]);
        m_pJackFunction[jack].Reset();
    }
    for (int i = 0; i < kSensors; ++i) {
        if (!m_pSensor[i]) continue;
        KivaUnadvise(m_pSensor[i].Get(), &m_sensorCookie[i]);
        m_pSensor[i].Reset();
    }
    m_digitalIo = RoleSwitch{};
}

// Registers again after the screen was hidden. A jack or sensor whose cookie is still set is
// passed over, so it is not registered twice.
void CJackConnectionScreen::AdviseFeatures()
{
    if (m_digitalIo.part) m_digitalIo.part->RegisterNotify(TRUE);
    for (int jack = 0; jack < 2; ++jack)
        if (m_pJackFunction[jack] && !m_jackCookie[jack])
            m_jackCookie[jack] = KivaAdvise(m_pJackFunction[jack].Get(), &m_notifyJack[jack], nullptr);
    for (int i = 0; i < kSensors; ++i)
        if (m_pSensor[i] && !m_sensorCookie[i]) m_sensorCookie[i] = KivaAdvise(m_pSensor[i].Get(), &m_notifySensor, nullptr);
}

// Ends the registrations but keeps the objects, so AdviseFeatures can resume without searching the
// jack list again.
void CJackConnectionScreen::UnadviseFeatures()
{
    if (m_digitalIo.part) m_digitalIo.part->RegisterNotify(FALSE);
    for (int jack = 0; jack < 2; ++jack) KivaUnadvise(m_pJackFunction[jack].Get(), &m_jackCookie[jack]);
    for (int i = 0; i < kSensors; ++i) KivaUnadvise(m_pSensor[i].Get(), &m_sensorCookie[i]);
}

BOOL CJackConnectionScreen::ShowScreen(BOOL show)
{
    if (!GetSafeHwnd()) return TRUE;
    if (show) {
        // OnInitDialog has already registered everything and set m_active, so the first showing
        // skips this step; it matters after a hide, where EnableAllControls(TRUE) cleared the
        // flag.
        if (!m_active) {
            AdviseFeatures();
            EnableAllControls(FALSE);
        }
        ShowWindow(SW_SHOW);
    } else {
        UnadviseFeatures();
        EnableAllControls(TRUE);
    }
    return TRUE;
}

void CJackConnectionScreen::EnableAllControls(BOOL disable)
{
    m_active = !disable;
    // Covers the unbroken run of ids from 33000 to 33024; the two third-function buttons, 33028
    // and 33030, lie outside it and follow separately.
    for (UINT id = kJackTitle; id <= kLastRowControl; ++id) m_engine.EnableControl(!disable, id, FALSE);
    m_engine.EnableControl(!disable, kFunctionButtons[0][2], FALSE);
    m_engine.EnableControl(!disable, kFunctionButtons[1][2], FALSE);
    m_engine.Redraw();
}

// Counts up to the first empty slot, which is correct because CreateJackSensors fills the slots
// from the front.
int CJackConnectionScreen::SensorCount() const
{
    int count = 0;
    while (count < kSensors && m_pSensor[count]) ++count;
    return count;
}

void CJackConnectionScreen::RefreshJacks()
{
    if (!m_theme.HasEngine()) return;
    RefreshJackFunctions();
    const int count = SensorCount();
    if (count >= 1) m_theme.SetLabelFlag1(kSensorHeading, TRUE, TRUE);
    // Must come before the loop below: this sets the flag of a filled row's first label, and
    // RefreshSensor then replaces it with the plugged state.
    for (int i = 0; i < kSensors; ++i) ShowSensorRow(i, i < count);
    for (int i = 0; i < count; ++i) RefreshSensor(i);
}

// Writes the heading, function names and current choice of one switchable jack. The caller must
// have checked that the slot is filled, as function is used without a test.
void CJackConnectionScreen::RefreshJackFunctionsOf(int jack)
{
    IKVJackFunction* function = m_pJackFunction[jack].Get();
    m_theme.SetLabelText(kJackHeadingIds[jack], JackHeading(jack + 1), TRUE);
    DWORD mask = 0;
    ComRef<IKVJackRecord> recordSource;
    if (SUCCEEDED(recordSource.Received(function->QueryInterface(IID_KIVAJackRecord, recordSource.OutVoid()))) && recordSource) {
        JackRecord record;
        DWORD unused = 0;
        // Compares the flags for equality, unlike the bit test used for sensors. With any further
        // flag set the mask stays 0, and a speaker function then gets an empty label.
        if (SUCCEEDED(recordSource->Describe(&unused, &record.record)) && record.record &&
            record.record->Flags == kSpeakerJackFlags)
            mask = record.ChannelMask();
        recordSource.Reset();
    }
    for (UINT i = 0; i < kFunctions; ++i) {
        DWORD flags = 0, unusedMask = 0;
        // A jack with just two functions fails for the third, whose label is then left alone. The
        // mask returned here is not used; the names come from the record's mask.
        if (FAILED(function->DescribeFunction(i, &flags, &unusedMask))) continue;
        CString text;
        if (JackFunctionText(flags, mask, text)) m_theme.SetLabelText(kFunctionLabels[jack][i], text, TRUE);
    }
    DWORD selected = 0;
    if (SUCCEEDED(function->GetSelected(&selected))) SetJackChecks(jack, selected);
}

// The first jack's controls have three possible uses: a switchable jack, the Digital IO switch, or
// neither, in which case they are disabled. The second jack's controls serve a jack or have their
// flags cleared.
void CJackConnectionScreen::RefreshJackFunctions()
{
    if (m_pJackFunction[0]) {
        RefreshJackFunctionsOf(0);
    } else if (m_digitalIo.control) {
        BOOL on = FALSE;
        if (SUCCEEDED(m_digitalIo.control->GetEnabled(&on))) {
            // The switch is shown as a pair of choices, function 0 for on and function 1 for off,
            // the same numbering OnJackFunction uses when writing.
            m_theme.SetButtonCheck(kFunctionButtons[0][0], on);
            m_theme.SetButtonCheck(kFunctionButtons[0][1], !on);
        }
        m_theme.SetLabelText(kJackHeadingIds[0], JackHeading(1), TRUE);
        m_theme.SetLabelTextRes(kFunctionLabels[0][0], kDigitalIoOn, TRUE);
        m_theme.SetLabelTextRes(kFunctionLabels[0][1], kDigitalIoOff, TRUE);
    } else {
        for (UINT i = 0; i < kFunctions; ++i) {
            m_engine.EnableControl(FALSE, kFunctionButtons[0][i], FALSE);
            m_engine.EnableControl(FALSE, kFunctionLabels[0][i], FALSE);
        }
    }
    if (m_pJackFunction[1]) {
        RefreshJackFunctionsOf(1);
    } else {
        for (UINT i = 0; i < kFunctions; ++i) {
            m_theme.SetButtonFlag1(kFunctionButtons[1][i], FALSE, FALSE);
            m_theme.SetLabelFlag1(kFunctionLabels[1][i], FALSE, FALSE);
        }
    }
}

// Makes the buttons act as one group: the chosen one is checked and the others cleared. A function
// number above 2 clears all three.
void CJackConnectionScreen::SetJackChecks(int jack, UINT function)
{
    for (UINT i = 0; i < kFunctions; ++i) m_theme.SetButtonCheck(kFunctionButtons[jack][i], i == function);
}

void CJackConnectionScreen::ShowSensorRow(int i, BOOL show)
{
    const UINT row = kSensorFirstRow + kSensorRowStep * static_cast<UINT>(i);
    m_theme.SetLabelFlag1(row, show, TRUE);
    m_theme.SetLabelFlag1(row + 2, show, TRUE);
    m_theme.SetLabelFlag1(row + 1, show, TRUE);
}

// Updates one filled row. If the state cannot be read, the row keeps what it showed before.
void CJackConnectionScreen::RefreshSensor(int i)
{
    ComRef<IKVJackInfo> info;
    if (FAILED(m_pSensor[i].QueryInto(IID_KIVAJackInfo, info)) || !info) return;
    DWORD plugged = 0;
    const HRESULT hr = info->GetSensedState(&plugged);
    info.Reset();
    if (FAILED(hr)) return;
    // The row's first label shows whether something is plugged in: for sensor 1 that is control
    // 33016.
    m_theme.SetLabelFlag1(kSensorFirstRow + kSensorRowStep * static_cast<UINT>(i), plugged != 0, TRUE);
    ShowSensorChannels(i);
}

// Lists the jack's channels in the row's third control. Mask 0x3 gives text 197, a slash and text
// 198; a jack without valid channels keeps the label it has.
void CJackConnectionScreen::ShowSensorChannels(int i)
{
    if (i >= kSensors || !m_pSensor[i]) return;
    JackRecord record;
    DWORD unused = 0;
    if (FAILED(m_pSensor[i]->Describe(&unused, &record.record)) || !record.record) return;
    JackChannels channels{};
    BuildJackChannels(record.ChannelMask(), &channels);
    if (channels.count == 0) return;
    CString text;
    for (UINT c = 0; c < channels.count; ++c) {
        if (c) text += u"/";
        text += LoadText(JackSpeakerNameString(channels.masks[c]));
    }
    m_theme.SetLabelText(kSensorFirstRow + kSensorRowStep * static_cast<UINT>(i) + 2, text, TRUE);
}

// Answers a plug or unplug. Rows in use are just updated, since their number does not change here;
// with no sensors the flags of every row are cleared.
void CJackConnectionScreen::RefreshSensors()
{
    const int count = SensorCount();
    if (count >= 1) m_theme.SetLabelFlag1(kSensorHeading, TRUE, TRUE);
    if (count == 0) {
        for (int i = 0; i < kSensors; ++i) ShowSensorRow(i, FALSE);
        return;
    }
    for (int i = 0; i < count; ++i) RefreshSensor(i);
}

LRESULT CJackConnectionScreen::OnJackEvent(WPARAM code, LPARAM)
{
    if (!m_theme.HasEngine()) return 0;
    switch (static_cast<DWORD>(code)) {
    // An item event rereads both jack functions and sensors, while the two events below each
    // reread their own half.
    case KIVA_P1_ITEM: RefreshJacks(); break;
    case KIVA_P1_JACK_FUNCTION: RefreshJackFunctions(); break;
    case KIVA_P1_JACK_CONNECTION: RefreshSensors(); break;
    default: break;
    }
    return 0;
}

// Sends the choice to whatever stands behind the controls: a switchable jack, or for the first
// jack the Digital IO switch when no such jack was found.
void CJackConnectionScreen::OnJackFunction(int jack, UINT function)
{
    if (jack == 0 && m_pJackFunction[0]) {
        m_pJackFunction[0]->Select(function);
    } else if (jack == 0 && m_digitalIo.control) {
        // Function 0 turns the switch on and 1 turns it off; a third function has no meaning for
        // it and writes nothing.
        if (function == 0) m_digitalIo.control->SetEnabled(TRUE, &kLeisureEventContext);
        else if (function == 1) m_digitalIo.control->SetEnabled(FALSE, &kLeisureEventContext);
    } else if (jack == 1 && m_pJackFunction[1]) {
        m_pJackFunction[1]->Select(function);
    }
    // Sets the whole group, because a click on a label arrives without having changed any button.
    SetJackChecks(jack, function);
    RestartIdleTimer();
}

// Handles the jack controls by table before the normal command routing. The low word of wParam is
// the control id; returning TRUE ends the handling, and ids not in the table go on to the base
// class.
BOOL CJackConnectionScreen::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const UINT id = LOWORD(wParam);
    for (const JackCommand& command : kJackCommands) {
        if (command.id != id) continue;
        OnJackFunction(command.jack, command.function);
        return TRUE;
    }
    return CConsoleControlScreen::OnCommand(wParam, lParam);
}

LRESULT CJackConnectionScreen::OnPartControlChange(WPARAM partId, LPARAM)
{
    // The switch stands in for a first jack only where there is none: it must not move a real jack's checks.
    if (partId != m_digitalIo.partId || !m_digitalIo.control || m_pJackFunction[0]) return 0;
    BOOL on = FALSE;
    // Accepts exactly S_OK, so any other result, even another success code, leaves the checks as
    // they are.
    if (m_digitalIo.control->GetEnabled(&on) == S_OK) {
        m_theme.SetButtonCheck(kFunctionButtons[0][0], on);
        m_theme.SetButtonCheck(kFunctionButtons[0][1], !on);
    }
    return 0;
}

void CJackConnectionScreen::OnDestroy()
{
    CDialog::OnDestroy();
    StopIdleTimer();
    // Ends the registrations while the window is being destroyed, so that no further jack events
    // are requested for it.
    ReleaseFeatures();
    m_theme.Detach();
}
