/*
 * Runs the studio console: creates its window, gets the plugin records from a manager object and
 * places the plugins' panes in the window. Show builds these in a fixed order and also tears them
 * down. Host commands arrive through Command and the window's requests through OnWindowCallback,
 * and both reach the plugins by way of records_. The window and the plugins share the address of
 * one device_, so it is opened before it is handed out and released after they let go. State
 * travels as one XML document with a child per plugin.
 */
#include "studio/console/studio_console.h"

#include <algorithm>
#include <new>
#include <vector>

#include "outside/linkbase/linkbase.h"
#include "platform/mfc/module_state.h"
#include "platform/win32/user32/user32.h"
#include "studio/console/console_strings.h"
#include "studio/console/studio_mode.h"
#include "studio/console/studio_mode_wnd.h"
#include "studio/shared/xml_library.h"

namespace {

const WCHAR kWindowClass[] = u"STUDIO_MODE_CONSOLE";
constexpr UINT kNoManagerString = 400;
constexpr UINT kQueryCloseString = 478;
constexpr UINT kQueryModeChangeString = 482;
constexpr UINT kConsoleControlId = 501;

// Also rejects records without a plugin, so the pointers that PickKnownRecords stores can be used
// without a further check of plugin.
bool Is(const KVSDPLUGINREC* record, const CLSID& clsid) { return record && record->plugin && record->clsid == clsid; }

// The pane's placeholder rectangle in the window's client coordinates.
RECT PlaceholderRect(CStudioModeWnd* wnd, UINT id)
{
    // Without a placeholder the result is an empty rectangle at 0, 0.
    RECT rect{};
    if (ZonLabelWP* placeholder = wnd->Placeholder(id)) placeholder->GetRect(&rect);
    return rect;
}

// A rectangle of the window's client area in the coordinates of the panes' container, their parent.
RECT InContainer(CStudioModeWnd* wnd, RECT rect)
{
    CWnd* container = wnd->ContainerWindow();
    // The rectangle is mapped as two points, its corners. Without a container window it is
    // returned unmapped.
    if (container && container->GetSafeHwnd())
        MapWindowPoints(wnd->GetSafeHwnd(), container->GetSafeHwnd(), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// The XML library's objects for one call, freed with it.
struct XmlScope {
    CXmlLibrary library;
    std::vector<IKVXMLElement*> elements;
    IKVXMLList* list = nullptr;
    // A destructor's body runs before the members are destroyed, so library is still usable here.
    // Only roots are entered in elements; ExportState itself deletes a child that could not be
    // appended.
    ~XmlScope()
    {
        if (list) library.DeleteList(list);
        for (IKVXMLElement* element : elements) library.DeleteElement(element);
    }
    IKVXMLElement* NewElement()
    {
        IKVXMLElement* element = library.CreateElement(0);
        if (element) element->tag = library.CreateTag();
        return element;
    }
    static CString Text(IKVXMLElement* element)
    {
        const int length = element->GetTextLength();
        // One extra unit holds the terminator and is trimmed afterwards: a length of 5 gives a
        // buffer of 6, then a string of 5.
        std::u16string text(static_cast<size_t>(length) + 1, u'\0');
        if (!element->GetText(text.data())) return CString();
        text.resize(static_cast<size_t>(length));
        return CString(text);
    }
};

} // namespace

CStudioConsole::CStudioConsole() = default;

CStudioConsole::~CStudioConsole()
{
    // The host is forgotten first, so nothing during the teardown can call back into it.
    host_ = nullptr;
    hostContext_ = nullptr;
    Show(FALSE, nullptr);
    // Show(FALSE) returns early when there is no window, so the manager is released here for that
    // case.
    ReleaseManager();
}

HRESULT CStudioConsole::DeviceChangedA(const KVMODECREATE* record)
{
    if (!record) return E_FAIL;
    return ToWideRecord(record);
}

HRESULT CStudioConsole::DeviceChangedWide(const KVMODECREATEW* record)
{
    return FAILED(DeviceChanged(record)) ? E_FAIL : S_OK;
}

HRESULT CStudioConsole::SetHostCallback(KVMODECALLBACK callback, void* context)
{
    host_ = callback;
    hostContext_ = context;
    return S_OK;
}

void CStudioConsole::CommandPlugins(UINT code, UINT_PTR value, UINT third)
{
    for (KVSDPLUGINREC* record : records_)
        if (record && record->plugin) record->plugin->Command(code, value, third);
}

HRESULT CStudioConsole::Command(UINT code, UINT* inout, LPARAM argument)
{
    switch (code) {
    case KVMODECMD_GETHWND:
        if (!wnd_ || !wnd_->GetSafeHwnd()) return E_FAIL;
        // For this code inout points to an HWND, not a UINT; on a 64-bit build the caller must
        // provide 8 bytes.
        if (inout) *reinterpret_cast<HWND*>(inout) = wnd_->GetSafeHwnd();
        return S_OK;
    case KVMODECMD_ENDSESSION:
        Deactivate();
        return S_OK;
    case KVSDCMD_QUERY_MODECHANGE:
    case KVSDCMD_QUERY_CLOSE:
        return RequestRelease(code);
    case KVSDCMD_REFRESH:
        if (wnd_ && wnd_->GetSafeHwnd()) wnd_->SendMessage(WM_KVSD_REFRESH, 0, 0);
        // Leaves the switch instead of returning, so the plugins get the refresh after the window.
        // Codes not listed here reach them the same way.
        break;
    default:
        break;
    }
    CommandPlugins(code, reinterpret_cast<UINT_PTR>(inout), static_cast<UINT>(argument));
    return S_OK;
}

HRESULT CStudioConsole::SysCommand(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!wnd_ || !wnd_->GetSafeHwnd()) return E_FAIL;
    // Only a restore is passed on; other messages are ignored and still answered with S_OK.
    if (message == WM_SYSCOMMAND && wParam == SC_RESTORE) wnd_->SendMessage(WM_SYSCOMMAND, wParam, lParam);
    return S_OK;
}

HRESULT CStudioConsole::Show(BOOL show, HWND parent)
{
    if (!show) {
        if (!wnd_) return E_FAIL;
        if (wnd_->GetSafeHwnd()) wnd_->DestroyWindow();
        wnd_.reset();
        ReleaseManager();
        return S_OK;
    }
    // One window at a time. A step that fails below leaves wnd_ set, so Show(FALSE) has to come
    // before another attempt.
    if (wnd_) return E_FAIL;
    wnd_.reset(new (std::nothrow) CStudioModeWnd());
    if (!wnd_) return E_OUTOFMEMORY;
    const CString title = LoadConsoleText(kTitleString);
    WNDCLASSW wc{};
    wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
    // The class of the window's dialog template: a dialog's procedure and extra bytes.
    wc.lpfnWndProc = DefDlgProcW;
    wc.cbWndExtra = DLGWINDOWEXTRA;
    wc.hInstance = AfxGetInstanceHandle();
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_ARROW_ID));
    wc.lpszClassName = kWindowClass;
    // A class that this module registered before stays registered.
    WNDCLASSW existing{};
    if (!GetClassInfoW(wc.hInstance, kWindowClass, &existing) && !RegisterClassW(&wc)) return E_FAIL;
    wnd_->SetHostWindow(parent);
    if (!wnd_->Create(kWindowClass, title, WS_CHILD | WS_TABSTOP, RECT{}, CWnd::FromHandle(parent), kConsoleControlId))
        return E_FAIL;
    // The window stays hidden until the plugins are loaded and their panes attached.
    wnd_->ShowWindow(SW_HIDE);
    if (!wnd_->SetDevice(&device_)) return E_FAIL;
    wnd_->SetCallback(&CStudioConsole::OnWindowCallback, this);
    if (FAILED(LoadPlugins())) return E_FAIL;
    AttachPlugins();
    wnd_->ShowWindow(SW_SHOW);
    return S_OK;
}

void CStudioConsole::ReleaseManager()
{
    // The record pointers came from the manager, so they are all forgotten before its reference is
    // dropped.
    records_.clear();
    inputs_ = aux_ = outputs_ = nullptr;
    manager_.Reset();
}

void CStudioConsole::ShowRefusal(UINT stringId)
{
    if (!wnd_ || !wnd_->GetSafeHwnd()) return;
    wnd_->ShowMessage(stringId, MB_ICONERROR, CString());
}

HRESULT CStudioConsole::LoadPlugins()
{
    // Both Show and the window's callback can ask for loading; a second request keeps the existing
    // records.
    if (manager_) return S_OK;
    void* created = nullptr;
    if (KVCreateInstance(CLSID_StudioManager, nullptr, 0, IID_IKVSDManager, &created) != KVINTRFC_OK || !created) {
        if (wnd_ && wnd_->GetSafeHwnd()) wnd_->ShowMessage(kNoManagerString, MB_ICONERROR, CString(u"(Studiohub.dll)"));
        return E_FAIL;
    }
    manager_ = ComRef<IKVSDManager>(static_cast<IKVSDManager*>(created));
    if (FAILED(manager_->GetPlugins(nullptr, &records_, nullptr))) {
        // Undoes the half-finished load, so that manager_ is null and a later call tries again.
        ReleaseManager();
        if (wnd_ && wnd_->GetSafeHwnd()) wnd_->ShowMessage(kNoManagerString, MB_ICONERROR, CString());
        return E_FAIL;
    }
    // The inputs first, the others in their order.
    std::stable_partition(records_.begin(), records_.end(),
                          [](KVSDPLUGINREC* record) { return record && record->clsid == CLSID_StudioInputs; });
    return S_OK;
}

// The first record of each class wins. Clearing the pointers beforehand keeps them from naming
// records that are no longer listed.
void CStudioConsole::PickKnownRecords()
{
    inputs_ = aux_ = outputs_ = nullptr;
    for (KVSDPLUGINREC* record : records_) {
        if (!inputs_ && Is(record, CLSID_StudioInputs)) inputs_ = record;
        if (!aux_ && Is(record, CLSID_StudioAux)) aux_ = record;
        if (!outputs_ && Is(record, CLSID_StudioOutputs)) outputs_ = record;
    }
}

HRESULT CStudioConsole::AttachPlugins()
{
    // Any known record already picked means the panes are attached. Layout picks records too, so
    // for newly loaded records this method must run before the next layout.
    if (inputs_ || aux_ || outputs_ || !wnd_) return S_OK;
    PickKnownRecords();
    const std::pair<KVSDPLUGINREC*, UINT> panes[] = {
        {aux_, kAuxPlaceholder}, {outputs_, kOutputsPlaceholder}, {inputs_, kInputsPlaceholder}};
    for (const auto& [record, placeholder] : panes) {
        if (!record) continue;
        record->rect = InContainer(wnd_.get(), PlaceholderRect(wnd_.get(), placeholder));
        // The pane's window is created first, then placed, and only then given the device.
        record->plugin->CreateWindow(TRUE, wnd_->ContainerWindow());
        record->plugin->SetRect(record->rect.left, record->rect.top, record->rect.right, record->rect.bottom);
        record->plugin->SetDevice(&device_);
    }
    return S_OK;
}

HRESULT CStudioConsole::Layout()
{
    if (!wnd_ || !wnd_->GetSafeHwnd()) return E_FAIL;
    RECT window{};
    wnd_->GetWindowRect(&window);
    // The comparison is strict, so the layout that follows the move, now at exactly
    // kConsoleHeight, goes on to place the panes.
    if (window.bottom - window.top > kConsoleHeight) {
        // The move brings the next layout.
        wnd_->MoveWindow(window.left, window.top, window.right - window.left, kConsoleHeight, TRUE);
        return S_OK;
    }
    // The whole window's rectangle in client coordinates, so client.right is the window's outer
    // right edge.
    RECT client = window;
    wnd_->ScreenToClient(&client);
    PickKnownRecords();
    for (KVSDPLUGINREC* record : records_) {
        if (!record || !record->plugin) continue;
        RECT rect{};
        if (record->clsid == CLSID_StudioInputs) {
            rect = PlaceholderRect(wnd_.get(), kInputsPlaceholder);
            // With no pane at its right, the inputs pane stretches to 5 pixels from the edge: 795
            // for a right edge at 800.
            if (!aux_ && !outputs_) rect.right = client.right - 5;
        } else if (record->clsid == CLSID_StudioAux || record->clsid == CLSID_StudioOutputs) {
            const RECT placeholder =
                PlaceholderRect(wnd_.get(), record->clsid == CLSID_StudioAux ? kAuxPlaceholder : kOutputsPlaceholder);
            // These panes hug the right edge and take only their width and vertical place from the
            // placeholder. With an edge at 800 and a placeholder 300 wide, right is 798 and left
            // 496, so the pane is 302 wide.
            rect.right = client.right - 2;
            rect.left = rect.right - (placeholder.right - placeholder.left) - 2;
            rect.top = placeholder.top;
            rect.bottom = placeholder.bottom;
        } else {
            // Plugins of other classes are not placed by the console.
            continue;
        }
        record->rect = InContainer(wnd_.get(), rect);
        record->plugin->SetRect(record->rect.left, record->rect.top, record->rect.right, record->rect.bottom);
    }
    return S_OK;
}

HRESULT CStudioConsole::ShowPanes()
{
    // The pointers are null until PickKnownRecords has run, and null ones are skipped.
    for (KVSDPLUGINREC* record : {outputs_, aux_, inputs_})
        if (record && record->plugin) record->plugin->Show(TRUE);
    return S_OK;
}

HRESULT CStudioConsole::DeviceChanged(const KVMODECREATEW* record)
{
    // Both bracket commands go out with 0 before the change and with 1 after it. Each way out of
    // this method must send the closing pair, or the plugins would be left inside the bracket.
    CommandPlugins(KVSDCMD_BRACKET2, 0, 0);
    CommandPlugins(KVSDCMD_BRACKET1, 0, 0);
    if (FAILED(device_.Open(record))) {
        CommandPlugins(KVSDCMD_BRACKET1, 1, 0);
        CommandPlugins(KVSDCMD_BRACKET2, 1, 0);
        return E_FAIL;
    }
    for (KVSDPLUGINREC* r : records_)
        if (r && r->plugin) r->plugin->SetDevice(&device_);
    if (wnd_) wnd_->SetDevice(&device_);
    CommandPlugins(KVSDCMD_BRACKET2, 1, 0);
    CommandPlugins(KVSDCMD_BRACKET1, 1, 0);
    return S_OK;
}

HRESULT CStudioConsole::ToWideRecord(const KVMODECREATE* record)
{
    if (!record) return E_FAIL;
    KVMODECREATEW wide;
    WidenDeviceName(*record, &wide);
    // The outcome is not passed on: a narrow record gets S_OK even when the device does not open,
    // whereas DeviceChangedWide reports the failure.
    DeviceChanged(&wide);
    return S_OK;
}

HRESULT CStudioConsole::Deactivate()
{
    // The plugins and the window hold the address of device_, so they let go before it is
    // released.
    for (KVSDPLUGINREC* record : records_)
        if (record && record->plugin) record->plugin->ReleaseDevice();
    if (wnd_) wnd_->ReleaseDevice();
    device_.Release();
    return S_OK;
}

HRESULT CStudioConsole::RequestRelease(UINT code)
{
    // The device is given up before anyone is asked, so it is already released even if the request
    // is then refused.
    Deactivate();
    Command(KVSDCMD_REFRESH, nullptr, 0);
    // Remembered whatever the answer is, because ReportDeferredRelease uses it to tell the host
    // which request has become possible.
    pendingRelease_ = code;
    const UINT message = code == KVSDCMD_QUERY_MODECHANGE ? kQueryModeChangeString : kQueryCloseString;
    // The window is asked first, and the first refusal ends the round, so later plugins may never
    // see the question.
    bool refused = wnd_ && wnd_->GetSafeHwnd() && !wnd_->CanRelease();
    if (!refused) {
        for (KVSDPLUGINREC* record : records_) {
            if (!record || !record->plugin) continue;
            // Starts at 1, so a plugin that does not handle the code counts as agreeing; only an
            // explicit 0 refuses.
            UINT answer = 1;
            record->plugin->Command(code, reinterpret_cast<UINT_PTR>(&answer), 0);
            if (answer == 0) {
                refused = true;
                break;
            }
        }
    }
    if (!refused) return S_OK;
    // One message per console: later refusals are silent.
    if (!refused_ && wnd_ && wnd_->GetSafeHwnd()) {
        wnd_->ShowMessage(message, MB_ICONHAND, CString());
        refused_ = TRUE;
    }
    return E_FAIL;
}

HRESULT CStudioConsole::ReportDeferredRelease()
{
    // Fails without a host, and also when the last request was neither a mode change nor a close.
    if (!host_) return E_FAIL;
    if (pendingRelease_ == KVSDCMD_QUERY_MODECHANGE) return host_(KVMODECB_MODECHANGE_READY, 0, 0, hostContext_);
    if (pendingRelease_ == KVSDCMD_QUERY_CLOSE) return host_(KVMODECB_CLOSE_READY, 0, 0, hostContext_);
    return E_FAIL;
}

HRESULT CStudioConsole::CloseWindow()
{
    // Posted, not sent, so the window does not handle WM_CLOSE while its own callback is still
    // running.
    if (wnd_ && wnd_->GetSafeHwnd()) wnd_->PostMessage(WM_CLOSE, 0, 0);
    return E_FAIL;
}

HRESULT CStudioConsole::ExportState(CString* out, int* bytes)
{
    if (!out || !bytes) return E_FAIL;
    XmlScope xml;
    if (!xml.library.Load(AfxGetInstanceHandle())) return E_FAIL;
    IKVXMLElement* root = xml.NewElement();
    if (!root || !root->tag) return E_FAIL;
    xml.elements.push_back(root);
    root->tag->SetName(u"Stdo");
    bool appended = false;
    for (KVSDPLUGINREC* record : records_) {
        if (!record || !record->plugin) continue;
        KVSDSTATE state{0, CString()};
        // A plugin that fails or has nothing to save is left out, and the others are still
        // exported.
        if (FAILED(record->plugin->GetState(&state)) || state.cchText == 0) continue;
        IKVXMLElement* child = xml.NewElement();
        if (!child) continue;
        int error = 0;
        if (!child->Parse(state.text, &error, -1) || !root->AppendChild(child)) {
            // A child that did not join the tree has no other owner, so it is deleted here.
            xml.library.DeleteElement(child);
            continue;
        }
        appended = true;
    }
    // With no child the call succeeds but leaves out and bytes untouched. Otherwise bytes is the
    // UTF-16 size with its terminator: 10 characters give 22.
    if (!appended) return S_OK;
    *out = XmlScope::Text(root);
    *bytes = 2 * out->GetLength() + 2;
    return S_OK;
}

HRESULT CStudioConsole::ImportState(LPCWSTR text, int maximum)
{
    if (!text) return E_FAIL;
    XmlScope xml;
    if (!xml.library.Load(AfxGetInstanceHandle())) return E_FAIL;
    // Stops at the terminator or at maximum, whichever comes first, so the text need not be
    // terminated within that limit. A negative maximum counts as 0.
    size_t length = 0;
    while (length < static_cast<size_t>(std::max(maximum, 0)) && text[length]) ++length;
    const std::u16string copy(text, length);
    IKVXMLElement* root = xml.NewElement();
    if (!root) return E_FAIL;
    xml.elements.push_back(root);
    int error = 0;
    if (!root->Parse(copy.c_str(), &error, static_cast<int>(copy.size()))) return E_FAIL;
    const WCHAR* name = root->GetName();
    // The root must carry the name that ExportState writes.
    if (!name || std::u16string_view(name) != u"Stdo") return E_FAIL;
    xml.list = xml.library.CreateList();
    if (!xml.list) return E_FAIL;
    for (KVSDPLUGINREC* record : records_) {
        if (!record || !record->plugin) continue;
        // These names must match the root elements of the plugins' own state texts, since
        // ExportState appends those as they are.
        const WCHAR* childName = record->clsid == CLSID_StudioInputs    ? u"Source"
                                 : record->clsid == CLSID_StudioOutputs ? u"Mixer"
                                 : record->clsid == CLSID_StudioAux     ? u"Aux"
                                                                        : nullptr;
        KVSDSTATE state{0, CString()};
        // The list is reused for each plugin, so the former plugin's match has to be cleared
        // first.
        xml.list->Clear();
        if (childName && xml.list->Find(childName, root, FALSE, nullptr, 0)) {
            if (IKVXMLElement* child = xml.list->GetItem(0)) {
                state.text = XmlScope::Text(child);
                // The count includes the terminator: 10 characters give 11.
                state.cchText = static_cast<UINT>(state.text.GetLength() + 1);
            }
        }
        // Called even when no child was found; the plugin then receives an empty text with a count
        // of 0.
        record->plugin->SetState(state);
    }
    return S_OK;
}

HRESULT CStudioConsole::OnWindowCallback(UINT code, WPARAM wParam, LPARAM lParam, void* context)
{
    // Makes this module's MFC state current for the call, so that strings and other resources are
    // looked up here and not in the calling module.
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    // The context is the console that Show registered with SetCallback. The meaning of wParam and
    // lParam depends on the code, so each case casts them to what its method expects.
    auto* self = static_cast<CStudioConsole*>(context);
    if (!self) return E_FAIL;
    switch (code) {
    case KVSDWND_LAYOUT:
        return self->Layout();
    case KVSDWND_OPENMODEPICKER:
        return self->host_ ? self->host_(KVMODECB_OPENMODEPICKER, wParam, lParam, self->hostContext_) : E_FAIL;
    case KVSDWND_RELEASEDONE:
        return self->ReportDeferredRelease();
    case KVSDWND_SHOWPANES:
        return self->ShowPanes();
    case KVSDWND_IMPORTSTATE:
        return self->ImportState(reinterpret_cast<LPCWSTR>(wParam), static_cast<int>(lParam));
    case KVSDWND_EXPORTSTATE:
        return self->ExportState(reinterpret_cast<CString*>(wParam), reinterpret_cast<int*>(lParam));
    case KVSDWND_LOADPLUGINS:
        return self->LoadPlugins();
    case KVSDWND_ATTACHPLUGINS:
        return self->AttachPlugins();
    case KVSDWND_DEVICECHANGED:
        return self->ToWideRecord(reinterpret_cast<const KVMODECREATE*>(wParam));
    case KVSDWND_BRACKET1:
        self->CommandPlugins(KVSDCMD_BRACKET1, wParam, static_cast<UINT>(lParam));
        return S_OK;
    case KVSDWND_BRACKET2:
        self->CommandPlugins(KVSDCMD_BRACKET2, wParam, static_cast<UINT>(lParam));
        return S_OK;
    case KVSDWND_REFRESH:
        self->Command(KVSDCMD_REFRESH, reinterpret_cast<UINT*>(wParam), lParam);
        return S_OK;
    case KVSDWND_DEVICECHANGEDW:
        return self->DeviceChanged(reinterpret_cast<const KVMODECREATEW*>(wParam));
    case KVSDWND_CLOSE:
        return self->CloseWindow();
    default:
        return E_FAIL;
    }
}
