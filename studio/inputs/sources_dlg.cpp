/*
 * Runs a pane of up to four tabbed source pages that share one device and one mixer. SetDevice
 * subscribes to device events, opens the mixer and starts OnRefresh, which works in stages: it
 * closes the old pages, then looks at one kind of page per stage and creates it if needed. Mixer
 * messages and device events go on only to pages that are visible at that moment. Device events
 * arrive through a static callback and reach the pages as a posted message. Each page can refuse
 * to close, and ReleaseDevice and DestroyWindow stop when one does. GetState and SetState keep the
 * selected tab and the pages' own parts in one XML text.
 */
#include "studio/inputs/sources_dlg.h"

#include <algorithm>

#include "outside/linkbase/linkbase.h"
#include "platform/mfc/module_state.h"
#include "platform/win32/user32/user32.h"
#include "studio/inputs/inputs_settings.h"
#include "studio/shared/xml_library.h"

namespace {

inline constexpr WCHAR kTabSection[] = u"Studio\\TabUI";
constexpr DWORD kPageStyle = 0x46000000;
// The plain window class the pages are made of.
inline constexpr WCHAR kPageClass[] = u"AfxWnd";

BOOL RegisterPageClass()
{
    WNDCLASSW wc{};
    wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = AfxGetInstanceHandle();
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_ARROW_ID));
    wc.lpszClassName = kPageClass;
    // A class that this module registered before stays registered.
    WNDCLASSW existing{};
    // RegisterClassW fails for a name that is already registered, so the lookup comes first and
    // lets the second and later pages succeed.
    return GetClassInfoW(wc.hInstance, kPageClass, &existing) || RegisterClassW(&wc);
}
constexpr UINT kEventSpeakers = 2059;
constexpr UINT kDialogEventRate = 2068;
constexpr UINT kEventFeature = 2079;
constexpr UINT kEventParameter = 2080;

struct PageInfo {
    const WCHAR* name;
    UINT id;
    UINT text;
};
// CreatePage indexes this table with the page number, so the rows must stay in the order of the
// page constants.
constexpr PageInfo kPagesInfo[] = {
    {u"Input Source Wnd", 511, 150},
    {u"MCW Source Wnd", 512, 151},
    {u"MIDI Source Wnd", 513, 152},
    {u"ASIO Source Wnd", 514, 153},
};

// The buffer holds one unit more than the reported length for the terminator and is cut back
// afterwards: a length of 5 reads into 6 units and returns 5. An empty element or a failed read
// gives an empty string.
CString ElementText(IKVXMLElement* element)
{
    const int length = element->GetTextLength();
    std::u16string text(static_cast<size_t>(length) + 1, u'\0');
    if (length <= 0 || !element->GetText(text.data())) return CString();
    text.resize(static_cast<size_t>(length));
    return CString(text);
}

}  // namespace

BEGIN_MESSAGE_MAP(CSourcesDlg, CDialog)
    ON_WM_TIMER()
    ON_MESSAGE(MM_MIXM_CONTROL_CHANGE, OnMixerControlChange)
    ON_MESSAGE(MM_MIXM_LINE_CHANGE, OnMixerLineChange)
    ON_MESSAGE(WM_KVSD_REFRESH, OnRefresh)
    ON_MESSAGE(WM_KVSD_OPENEDITOR, OnOpenEditor)
    ON_MESSAGE(WM_KVSD_DEVICEEVENT_FWD, OnForwardedEvent)
END_MESSAGE_MAP()

CSourcesDlg::CSourcesDlg() = default;

CSourcesDlg::~CSourcesDlg()
{
    // The device callback holds a plain pointer to this dialog, so the subscriptions end before
    // anything else is taken down.
    speakers_.Detach();
    deviceNotify_.Detach();
    ReleaseEditor();
    for (auto& window : windows_)
        if (window && window->m_hWnd) window->DestroyWindow();
}

BOOL CSourcesDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    const CString path = SourcesResourcePath(AfxGetInstanceHandle());
    if (theme_.LoadTheme(this, path, kTabSection, kSourcesSkinFlags)) {
        const ThemeControlRef control = theme_.Engine().GetControl(kSourcesTabs);
        tabs_.Attach(static_cast<CWnd*>(control.byref));
    }
    // Until this is set, a refresh without a device returns at once.
    ready_ = TRUE;
    return TRUE;
}

// A null device is refused and leaves the current one in place. On return the first two refresh
// stages have run, but the MCW, MIDI and ASIO pages come later from the message queue.
int CSourcesDlg::SetDevice(CStudioDevice* device)
{
    if (!device) return 0;
    device_ = device;
    mixer_.reset();
    // While this is set, ReleaseDevice answers 0, so the device cannot be dropped halfway through
    // the subscriptions and the opening of the mixer.
    binding_ = TRUE;
    speakers_.Detach();
    speakersCookie_ = 0;
    if (speakers_.Init(device->GetDevice(), device->GetEndpoint()))
        speakersCookie_ = speakers_.Advise(&CSourcesDlg::DeviceEventCallback, this);
    deviceNotify_.Detach();
    if (device->GetDevice()) {
        deviceNotify_.AttachObject(device->GetDevice());
        deviceNotify_.Advise(&CSourcesDlg::DeviceEventCallback, this);
    }
    auto mixer = std::make_unique<CSourceMixer>();
    // Only a mixer that opened is kept. A null mixer_ therefore means there is none, and its users
    // here test for that.
    if (mixer->Open(CString(device->GetIdOrName()), m_hWnd)) mixer_ = std::move(mixer);
    binding_ = FALSE;
    SendMessage(WM_KVSD_REFRESH, 0, 0);
    return 1;
}

// Returns 0 when a page refuses to close or SetDevice is still at work; the event subscriptions
// have ended by then in either case.
int CSourcesDlg::ReleaseDevice()
{
    speakers_.Detach();
    speakersCookie_ = 0;
    deviceNotify_.Detach();
    if (!CanClose() || binding_) return 0;
    // The pages were given plain pointers to the device and the mixer, so they are told before the
    // mixer is destroyed.
    for (auto& window : windows_)
        if (window) window->ReleaseDevice();
    mixer_.reset();
    ReleaseEditor();
    device_ = nullptr;
    return 1;
}

int CSourcesDlg::CanClose()
{
    for (auto& window : windows_)
        if (window && !window->CanClose()) return 0;
    // EndDialog only marks the prompt as ended; DoModal in OnTimer returns once this call has
    // unwound. It then yields 5, which is not IDOK, so OnTimer stores 0 and leaves without
    // normalising.
    if (prompt_) {
        prompt_->EndDialog(5);
        promptFinished_ = TRUE;
    }
    return promptFinished_;
}

void CSourcesDlg::SetDeviceEventsFlag(BOOL on)
{
    deviceEvents_ = on;
    for (auto& window : windows_)
        if (window) window->SetDeviceEventsFlag(on);
}

BOOL CSourcesDlg::DestroyWindow()
{
    if (!ReleaseDevice()) return FALSE;
    // Working down from the last page keeps the positions of the tabs still to be removed
    // unchanged. The tab goes before its window because it was given a pointer to that window.
    for (int i = kPages - 1; i >= 0; --i) {
        auto& window = windows_[static_cast<size_t>(i)];
        if (window && window->m_hWnd) {
            tabs_.DeleteItem(i, TRUE);
            window->DestroyWindow();
        }
        window.reset();
    }
    return CDialog::DestroyWindow();
}

void CSourcesDlg::ReleaseEditor()
{
    editor_.Reset();
}

// The page object belongs to the local pointer until its window exists. If creation fails it is
// freed on return, its slot stays empty and no tab is added.
void CSourcesDlg::CreatePage(int page)
{
    std::unique_ptr<CSourceWnd> window;
    switch (page) {
    case kInputPage: window.reset(new (std::nothrow) CInputSourceWnd()); break;
    case kMcwPage: window.reset(new (std::nothrow) CMcwSourceWnd()); break;
    case kMidiPage: window.reset(new (std::nothrow) CMidiSourceWnd()); break;
    default: window.reset(new (std::nothrow) CAsioSourceWnd()); break;
    }
    if (!window) return;
    RECT rect{};
    tabs_.GetPageRect(&rect);
    const PageInfo& info = kPagesInfo[page];
    if (!RegisterPageClass() || !window->Create(kPageClass, info.name, kPageStyle, rect, theme_.GetContainerWindow(), info.id)) return;
    window->SetDevice(device_);
    if (page != kAsioPage) window->SetMixer(mixer_.get());
    window->SetNotifyWindow(m_hWnd);
    CString text;
    text.LoadString(info.text);
    // The plain pointer is taken before the move, which leaves the local owner empty.
    CSourceWnd* shown = window.get();
    windows_[static_cast<size_t>(page)] = std::move(window);
    tabs_.InsertItem(page, text, shown, 0, 0, 0);
}

// The stage travels in lParam, and each stage starts the next. Stages from 2 on are posted, so
// other messages can be handled between the creation of two pages.
LRESULT CSourcesDlg::OnRefresh(WPARAM, LPARAM stage)
{
    if (!device_) return RefreshWithoutDevice();
    RECT rect{};
    tabs_.GetPageRect(&rect);
    if (!theme_.GetContainerWindow()) return 0;
    switch (stage) {
    case 0:
        ReleaseEditor();
        for (int i = kPages - 1; i >= 0; --i) {
            auto& window = windows_[static_cast<size_t>(i)];
            // A page that refuses to close keeps its slot, and the later stages create a page only
            // for an empty slot, so it is not doubled.
            if (window && window->m_hWnd && window->CanClose()) {
                tabs_.DeleteItem(i, TRUE);
                window->DestroyWindow();
                window.reset();
            }
        }
        SendMessage(WM_KVSD_REFRESH, 0, 1);
        return 1;
    case 1: {
        const size_t masters = mixer_ ? mixer_->MasterLines().size() : 0;
        // The input page is left out only when it has no master lines or general sources and the
        // three other lists all have entries. With no masters, no general sources and list sizes
        // 2, 1 and 1 it is skipped; with sizes 2, 1 and 0 it is created.
        if (!windows_[kInputPage] && (masters + device_->GeneralList().size() != 0 || device_->Flag1List().empty() ||
                                      device_->Flag2List().empty() || device_->Flag4List().empty()))
            CreatePage(kInputPage);
        PostMessage(WM_KVSD_REFRESH, 0, 2);
        return 1;
    }
    case 2:
        if (!device_->Flag1List().empty() && !windows_[kMcwPage]) CreatePage(kMcwPage);
        PostMessage(WM_KVSD_REFRESH, 0, 3);
        return 1;
    case 3:
        if (!device_->Flag2List().empty() && !windows_[kMidiPage]) CreatePage(kMidiPage);
        PostMessage(WM_KVSD_REFRESH, 0, 4);
        return 1;
    default:
        if (!device_->Flag4List().empty() && !windows_[kAsioPage]) CreatePage(kAsioPage);
        tabs_.Command10();
        // Called directly, without a timer, so the mixer levels are checked once the last page is
        // in place. This may open the modal prompt inside the refresh.
        OnTimer(kNormaliseTimer);
        return 1;
    }
}

int CSourcesDlg::RefreshWithoutDevice()
{
    if (!ready_) return 0;
    for (int i = kPages - 1; i >= 0; --i) {
        auto& window = windows_[static_cast<size_t>(i)];
        if (!window || !window->m_hWnd) continue;
        // A visible page stays and is asked to refresh itself; a hidden one is closed if it
        // agrees.
        if (window->IsWindowVisible()) {
            window->PostMessage(WM_KVSD_REFRESH, 0, 0);
        } else if (window->CanClose()) {
            tabs_.DeleteItem(i, TRUE);
            window->DestroyWindow();
            window.reset();
        }
    }
    tabs_.Command10();
    return 0;
}

void CSourcesDlg::OnTimer(UINT_PTR id)
{
    if (id != kNormaliseTimer) return;
    KillTimer(kNormaliseTimer);
    if (!mixer_ || mixer_->IsUniform()) return;
    CComponentSettings settings = SourcesSettings();
    // The prompt appears while the stored value is 0. Any other value skips it, and the answer
    // stored under Normalise decides.
    DWORD ask = 0;
    settings.ReadDword(u"NormaliseMsg", &ask);
    if (ask == 0) {
        promptFinished_ = FALSE;
        CDontShowAgainDlg prompt(this, kNormaliseString, settings, u"NormaliseMsg");
        // The prompt lives on the stack, so this pointer is valid only during DoModal. CanClose
        // uses it to end the prompt from outside.
        prompt_ = &prompt;
        const INT_PTR answer = prompt.DoModal();
        prompt_ = nullptr;
        promptFinished_ = TRUE;
        settings.SaveDword(u"Normalise", answer == IDOK ? 1 : 0);
        if (answer != IDOK) return;
    }
    DWORD level = 0;
    settings.ReadDword(u"Normalise", &level);
    // The mixer may have gone while the prompt was open.
    if (level && mixer_) {
        mixer_->Normalise();
        // OnMixerControlChange drops every message while this flag is off.
        mixerEvents_ = TRUE;
    }
}

LRESULT CSourcesDlg::OnMixerControlChange(WPARAM mixer, LPARAM id)
{
    if (!mixerEvents_) {
        lastForwarded_ = -1;
        return 1;
    }
    for (auto& window : windows_) {
        if (!window || !window->m_hWnd || !window->IsWindowVisible()) continue;
        MSG queued{};
        // A change message carries the mixer handle and the control id but no value, so repeats
        // add nothing and are removed. While id 7 is handled with 7, 7 and 9 queued, both 7s are
        // dropped, 9 is dispatched through a nested call of this handler, and then the page gets
        // 7. Messages with another mixer handle or the last forwarded id are dropped too.
        while (PeekMessageW(&queued, m_hWnd, MM_MIXM_CONTROL_CHANGE, MM_MIXM_CONTROL_CHANGE, PM_REMOVE)) {
            if (queued.lParam == id || queued.wParam != mixer || queued.lParam == lastForwarded_) continue;
            lastForwarded_ = id;
            DispatchMessageW(&queued);
            break;
        }
        if (window->OnMixerControlChange(mixer, static_cast<DWORD>(id))) lastForwarded_ = id;
    }
    return 1;
}

HRESULT CSourcesDlg::DeviceEventCallback(ULONG event, ULONG p1, ULONG p2, void* context)
{
    auto* self = static_cast<CSourcesDlg*>(context);
    if (!self || !self->deviceEvents_) return 0;
    if (event != kEventSpeakers && event != kDialogEventRate && event != kEventFeature && event != kEventParameter) return E_FAIL;
    // The server's thread only hands the event over; the windows hear it on the pane's thread.
    const LPARAM record = static_cast<LPARAM>((static_cast<unsigned long long>(p1) << 32) | p2);
    return self->PostMessage(WM_KVSD_DEVICEEVENT_FWD, event, record) ? S_OK : E_FAIL;
}

LRESULT CSourcesDlg::OnForwardedEvent(WPARAM event, LPARAM record)
{
    // Tested again because the flag may have been switched off while the message waited in the
    // queue.
    if (!deviceEvents_) return 0;
    const auto packed = static_cast<unsigned long long>(record);
    return ForwardDeviceEvent(static_cast<UINT>(event), static_cast<UINT>(packed >> 32), static_cast<UINT>(packed & 0xFFFFFFFFu));
}

// With several visible pages the result of the last one counts; with none it is E_FAIL.
HRESULT CSourcesDlg::ForwardDeviceEvent(UINT event, UINT p1, UINT p2)
{
    HRESULT result = E_FAIL;
    for (auto& window : windows_)
        if (window && window->m_hWnd && window->IsWindowVisible()) result = window->OnDeviceEvent(event, p1, p2);
    return result;
}

// lParam carries the effect's interface pointer, which may be null. Only one editor is kept, so
// the previous one is released first.
LRESULT CSourcesDlg::OnOpenEditor(WPARAM, LPARAM effect)
{
    if (!device_) return 0;
    ReleaseEditor();
    void* created = nullptr;
    if (KVCreateInstance(CLSID_StudioEffectEditor, nullptr, 0, IID_IKVSDEffectEditor, &created) != KVINTRFC_OK || !created)
        return 0;
    editor_ = ComRef<IKVSDEffectEditor>(static_cast<IKVSDEffectEditor*>(created));
    auto* object = reinterpret_cast<IUnknown*>(effect);
    // The endpoint takes precedence; the device interface is used only when there is no endpoint.
    if (IKVEndpoint* endpoint = device_->GetEndpoint()) {
        endpoint->AddRef();
        if (object) object->AddRef();
        editor_->SetEndpoint(endpoint, object);
    } else if (IKVApi* api = device_->GetDevice()) {
        api->AddRef();
        if (object) object->AddRef();
        editor_->SetDevice(api, object);
    }
    editor_->Show(TRUE);
    return 1;
}

HRESULT CSourcesDlg::GetState(KVSDSTATE* out)
{
    if (!out) return E_FAIL;
    CXmlLibrary xml;
    if (!xml.Load(AfxGetInstanceHandle())) return E_FAIL;
    IKVXMLElement* root = xml.CreateElement(0);
    if (!root) return E_FAIL;
    root->tag = xml.CreateTag();
    root->tag->SetName(u"Source");
    root->tag->AddAttribute(u"Version", u"1");
    CString active;
    active.Format(u"%d", tabs_.GetCurSel());
    root->tag->AddAttribute(u"ActiveTab", active);
    for (auto& window : windows_) {
        if (!window) continue;
        KVSDSTATE part{0, CString()};
        if (FAILED(window->GetState(&part)) || part.cchText == 0) continue;
        IKVXMLElement* child = xml.CreateElement(0);
        if (!child) continue;
        child->tag = xml.CreateTag();
        int error = 0;
        // An element that could not be parsed or appended is not part of the tree, so it has to be
        // deleted on its own.
        if (!child->Parse(part.text, &error, -1) || !root->AppendChild(child)) xml.DeleteElement(child);
    }
    const CString text = ElementText(root);
    out->text = text;
    // The count includes the terminator, so a text of 3 characters gives 4.
    out->cchText = static_cast<UINT>(text.GetLength()) + 1;
    xml.DeleteElement(root);
    return S_OK;
}

HRESULT CSourcesDlg::SetState(KVSDSTATE& state)
{
    CXmlLibrary xml;
    if (!xml.Load(AfxGetInstanceHandle())) return E_FAIL;
    IKVXMLElement* root = xml.CreateElement(0);
    if (!root) return E_FAIL;
    root->tag = xml.CreateTag();
    int error = 0;
    const bool parsed = root->Parse(state.text, &error, -1);
    // Both stay null after a failed parse, and the test below checks for null before it builds a
    // string_view, which must not be made from a null pointer.
    const WCHAR* name = parsed ? root->GetName() : nullptr;
    const WCHAR* version = parsed ? root->GetAttributeValue(u"Version") : nullptr;
    if (!name || std::u16string_view(name) != u"Source" || !version || std::u16string_view(version) != u"1") {
        xml.DeleteElement(root);
        return E_FAIL;
    }
    // A tab that is not there leaves the selection as it is.
    if (const WCHAR* active = root->GetAttributeValue(u"ActiveTab")) {
        const std::u16string digits(active);
        // One or two digits are accepted, so the sum cannot overflow and "-1" is turned away. "12"
        // becomes 1 * 10 + 2 = 12 and is used only if there are more than 12 pages.
        if (!digits.empty() && digits.size() < 3 && std::all_of(digits.begin(), digits.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; })) {
            int index = 0;
            for (char16_t c : digits) index = index * 10 + (c - u'0');
            int tabs = 0;
            for (auto& window : windows_)
                if (window) ++tabs;
            if (index < tabs) tabs_.SetCurSel(index);
        }
    }
    xml.DeleteElement(root);
    // Each page receives the whole text, not just its own child element.
    for (auto& window : windows_)
        if (window) window->SetState(KVSDSTATE{state.cchText, state.text});
    return S_OK;
}
