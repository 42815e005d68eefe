/*
 * Runs a window that shows sound sources as strips side by side, with variants that differ in
 * which sources and mixer lines they show. Strips live only while the window is shown: showing
 * builds them from the device's sources and the mixer's master lines, in the order of a stored XML
 * text, and hiding saves that text and destroys them. The device must be set before the mixer, and
 * both before the first show for everything to appear. Strips in view are skinned and refreshed
 * first, while others may wait until they scroll in. A strip's index in panels_ is the position it
 * carries in its messages to the window.
 */
#include "studio/inputs/source_wnd.h"

#include <algorithm>
#include <memory>

#include "outside/faderkit/faderkit_api.h"
#include "platform/mfc/menu.h"
#include "platform/mfc/module_state.h"
#include "platform/win32/resources.h"
#include "platform/win32/user32/gdi.h"
#include "platform/win32/user32/user32.h"
#include "studio/inputs/inputs_settings.h"
#include "studio/shared/kvsd_manager.h"
#include "studio/shared/xml_library.h"

namespace {

constexpr int kScrollPage = 424;
// Pixels the strips move for one scroll position. scrollPos_ and trackPos_ count positions, while
// rowWidth_ and overflow_ count pixels, so crossing between them needs a factor of scrollStep_.
constexpr int kDefaultStep = 2;
constexpr UINT kMidiLineKind = 3;
constexpr UINT kWaveLineKind = 1;
constexpr LANGID kDefaultLanguage = 1033;

// Reads the name that stored strip orders are matched against. A failed call gives an empty name.
// The bytes are widened through unsigned char, so 0xE9 becomes U+00E9 and not the sign-extended
// U+FFE9.
CString WindowFeatureName(IUnknown* feature)
{
    FeatureInfo info{};
    if (!feature || FAILED(CallMethod(feature, 3, &info))) return CString();
    std::u16string text;
    for (size_t i = 0; i < sizeof info.Name && info.Name[i]; ++i) text.push_back(static_cast<unsigned char>(info.Name[i]));
    return CString(text);
}

// The field holds 16 characters and may be full without a NUL; the search then stops at the
// field's end and all 16 are taken.
CString LineSecondName(const MixerSourceInfo& line)
{
    return CString(std::u16string(line.secondName, std::find(line.secondName, line.secondName + 16, u'\0')));
}

// The XML library's objects of one call, freed with it.
struct WndXml {
    CXmlLibrary library;
    std::vector<IKVXMLElement*> elements;
    // The body runs before the members are destroyed, so the library is still there to delete its
    // own elements.
    ~WndXml()
    {
        for (IKVXMLElement* element : elements) library.DeleteElement(element);
    }
    // Gives null for text that does not parse. The element returned belongs to this object, and so
    // do the children reached through it; copy out what must outlive the call.
    IKVXMLElement* Parse(const CString& text)
    {
        IKVXMLElement* element = library.CreateElement(0);
        if (!element) return nullptr;
        element->tag = library.CreateTag();
        int error = 0;
        if (!element->Parse(text, &error, -1)) {
            library.DeleteElement(element);
            return nullptr;
        }
        elements.push_back(element);
        return element;
    }
    static CString Text(IKVXMLElement* element)
    {
        const int length = element->GetTextLength();
        // One more character for the NUL that GetText writes; the resize below drops it again.
        std::u16string text(static_cast<size_t>(length) + 1, u'\0');
        if (length <= 0 || !element->GetText(text.data())) return CString();
        text.resize(static_cast<size_t>(length));
        return CString(text);
    }
};

struct DeleteGdiObject {
    void operator()(void* object) const { DeleteObject(object); }
};
using GdiObject = std::unique_ptr<void, DeleteGdiObject>;

// The window's background: horizontal bands of grey, lightest at the top.
constexpr int kBackgroundBands = 7;
constexpr int kBandOutline = 2;

// The count includes the closing NUL, so "abc" gives 4, while empty text gives 0. SaveState and
// GetState read 0 as "no state".
void WriteState(KVSDSTATE* out, const CString& text)
{
    out->text = text;
    out->cchText = text.IsEmpty() ? 0 : static_cast<UINT>(text.GetLength()) + 1;
}

}  // namespace

// Scrolling, the wheel and painting are taken in OnWndMsg before this map is searched, so an entry
// for them here would not be reached.
BEGIN_MESSAGE_MAP(CSourceWnd, CWnd)
    ON_WM_SHOWWINDOW()
    ON_WM_SIZE()
    ON_MESSAGE(WM_KVSD_REFRESH, OnRefresh)
    ON_MESSAGE(WM_KVSD_SOLO, OnSolo)
    ON_MESSAGE(WM_KVSD_SOLO2, OnSolo)
    ON_MESSAGE(WM_KVSD_STRIPMENU, OnStripMenu)
    ON_MESSAGE(WM_KVSD_OPENEDITOR, OnOpenEditor)
END_MESSAGE_MAP()

CSourceWnd::CSourceWnd() = default;

CSourceWnd::~CSourceWnd() { DestroyPanels(); }

// Clears the mixer as well, through ReleaseDevice, so SetMixer has to follow this call. Strips
// that already exist are not given the new device; it reaches the ones that Build makes.
int CSourceWnd::SetDevice(CStudioDevice* device)
{
    ReleaseDevice();
    device_ = device;
    return 1;
}

int CSourceWnd::ReleaseDevice()
{
    mixer_ = nullptr;
    for (auto& panel : panels_) panel->ReleaseDevice();
    device_ = nullptr;
    return 1;
}

int CSourceWnd::SetMixer(CSourceMixer* mixer)
{
    mixer_ = mixer;
    return 1;
}

int CSourceWnd::SetNotifyWindow(HWND window)
{
    notifyWindow_ = window;
    return 1;
}

// Saves while the strips still exist, then asks each of them. stateSaved_ is set only when all
// agree, so after a refusal the next attempt saves again, and after an agreement HideHandling does
// not save a second time.
int CSourceWnd::CanClose()
{
    if (!stateSaved_) SaveState();
    for (auto& panel : panels_)
        if (!panel->CanClose()) return 0;
    stateSaved_ = TRUE;
    return ok_;
}

int CSourceWnd::GetSoloCount()
{
    int count = 0;
    for (auto& panel : panels_) count += panel->GetSolo();
    return count;
}

int CSourceWnd::ClearSolos()
{
    for (auto& panel : panels_) panel->ClearSolo();
    return 1;
}

int CSourceWnd::SetDeviceEventsFlag(BOOL on)
{
    for (auto& panel : panels_) panel->SetDeviceEventsFlag(on);
    return 1;
}

// Each strip hears the event, but the answer is the last strip's alone, or E_FAIL when there are
// no strips.
HRESULT CSourceWnd::OnDeviceEvent(UINT event, UINT p1, UINT p2)
{
    HRESULT result = E_FAIL;
    for (auto& panel : panels_) result = panel->OnDeviceEvent(event, p1, p2);
    return result;
}

int CSourceWnd::OnMixerControlChange(UINT_PTR, DWORD id)
{
    if (!mixer_ || !mixer_->IsMasterControl(id)) return 0;
    for (auto& panel : panels_)
        if (panel->PanelType() == CSourcePanelDlg::kLevel && panel->IsWindowVisible())
            return static_cast<CLevelPanel&>(*panel).OnMixerControl(id);
    return 0;
}

// Unlike the base version, a strip that answers 0 does not end the search: the next visible strip
// is asked. The casts rely on the panel type that AppendStrip set, which must match the class that
// was created.
int CInputSourceWnd::OnMixerControlChange(UINT_PTR, DWORD id)
{
    if (!mixer_) return 0;
    for (auto& panel : panels_) {
        if (!panel->IsWindowVisible()) continue;
        int answer = 0;
        if (panel->PanelType() == CSourcePanelDlg::kLevel) {
            if (!mixer_->IsMasterControl(id)) return 0;
            answer = static_cast<CLevelPanel&>(*panel).OnMixerControl(id);
        } else if (panel->PanelType() == CSourcePanelDlg::kInputSelect) {
            answer = static_cast<CInputChannelPanel&>(*panel).OnMixerControl(id);
        }
        if (answer) return answer;
    }
    return 0;
}

void CSourceWnd::DestroyPanels()
{
    // The windows go while their C++ objects are still alive; a strip whose window is already gone
    // has a null handle and is only freed.
    for (auto& panel : panels_)
        if (panel->m_hWnd) panel->DestroyWindow();
    panels_.clear();
}

BOOL CSourceWnd::DestroyWindow()
{
    ReleaseDevice();
    HideHandling();
    return CWnd::DestroyWindow();
}

void CSourceWnd::HideHandling()
{
    built_ = FALSE;
    rowWidth_ = 0;
    menuPosition_ = -1;
    // Must come before DestroyPanels: with no strips left, GetState can only hand back the text
    // already stored, and changes made in this showing would be lost.
    if (!stateSaved_) SaveState();
    DestroyPanels();
}

void CSourceWnd::OnShowWindow(BOOL show, UINT)
{
    if (show) {
        // LoadState builds the strips itself when there is a stored text, so Build is called here
        // only when there is none. built_ keeps a second show message from adding the strips
        // twice.
        if (!built_ && !LoadState()) Build();
    } else {
        HideHandling();
    }
    Default();
}

// The settings calls answer 0 for success, this method 1. An empty state is not written, so it
// cannot replace a stored one.
int CSourceWnd::SaveState()
{
    KVSDSTATE state{0, CString()};
    if (FAILED(GetState(&state)) || state.cchText == 0) return 0;
    return SourcesSettings().SaveString(typeName_, state.text) == 0 ? 1 : 0;
}

int CSourceWnd::LoadState()
{
    CString text;
    if (SourcesSettings().ReadString(typeName_, &text) != 0 || text.IsEmpty()) return 0;
    currentText_ = text;
    Build();
    // Each strip gets the window's whole text and picks out its own element. This has to follow
    // Build, which makes the strips and uses the same text for their order.
    for (auto& panel : panels_) panel->SetState(KVSDSTATE{static_cast<UINT>(text.GetLength()) + 1, text}, FALSE);
    return 1;
}

// Builds one element named after the window with a child for each strip. Without strips it parses
// the stored text and writes it out again, so stored text that does not parse yields no state.
// When the XML library cannot be loaded the answer is still S_OK and out is left as it was, so
// callers must check cchText.
HRESULT CSourceWnd::GetState(KVSDSTATE* out)
{
    if (!out) return E_FAIL;
    WndXml xml;
    if (!xml.library.Load(AfxGetInstanceHandle())) return S_OK;
    if (panels_.empty()) {
        CString stored;
        SourcesSettings().ReadString(typeName_, &stored);
        if (stored.IsEmpty()) return S_OK;
        if (IKVXMLElement* element = xml.Parse(stored)) WriteState(out, WndXml::Text(element));
        return S_OK;
    }
    IKVXMLElement* root = xml.library.CreateElement(0);
    if (!root) return S_OK;
    root->tag = xml.library.CreateTag();
    xml.elements.push_back(root);
    root->tag->SetName(typeName_);
    for (auto& panel : panels_) {
        KVSDSTATE strip{0, CString()};
        if (FAILED(panel->GetState(&strip)) || strip.cchText == 0) continue;
        IKVXMLElement* child = xml.library.CreateElement(0);
        if (!child) continue;
        child->tag = xml.library.CreateTag();
        int error = 0;
        // Once appended, the child is left to the root and is not put in xml.elements, which would
        // delete it twice. Only a child that failed to parse or to be appended is deleted here.
        if (!child->Parse(strip.text, &error, -1) || !root->AppendChild(child)) xml.library.DeleteElement(child);
    }
    WriteState(out, WndXml::Text(root));
    return S_OK;
}

// Takes a document holding the elements of several windows and uses the child that bears this
// window's name in any letter case. A document without such a child changes nothing and still
// succeeds; only text that does not parse fails.
HRESULT CSourceWnd::SetState(KVSDSTATE state)
{
    WndXml xml;
    if (!xml.library.Load(AfxGetInstanceHandle())) return S_OK;
    IKVXMLElement* root = xml.Parse(state.text);
    if (!root) return E_FAIL;
    IKVXMLElement* mine = nullptr;
    for (int i = 0; i < root->GetChildCount() && !mine; ++i) {
        IKVXMLElement* child = root->GetChild(i);
        if (child && child->GetName() && typeName_.CompareNoCase(child->GetName()) == 0) mine = child;
    }
    if (panels_.empty()) {
        // Only the window's own element is kept: the whole document under its name would come back nested
        // in the next document.
        if (mine) SourcesSettings().SaveString(typeName_, WndXml::Text(mine));
        return S_OK;
    }
    if (mine) {
        // Set before Build, which takes the order of the strips from currentText_. The old strips
        // go without being saved, since the document replaces their state.
        currentText_ = WndXml::Text(mine);
        DestroyPanels();
        Build();
        for (auto& panel : panels_)
            panel->SetState(KVSDSTATE{static_cast<UINT>(currentText_.GetLength()) + 1, currentText_}, TRUE);
    }
    return S_OK;
}

// Turns the "S" children into a list of names indexed by place, with empty names for places nobody
// claimed. Missing or unparsable text leaves the list empty and still answers 1; a null list or a
// root of another name answers 0. The root's name is compared with its letter case here.
int CSourceWnd::GetStoredOrder(std::vector<CString>* names, const CString& text)
{
    if (!names) return 0;
    names->clear();
    WndXml xml;
    if (!xml.library.Load(AfxGetInstanceHandle())) return 1;
    IKVXMLElement* root = text.IsEmpty() ? nullptr : xml.Parse(text);
    if (!root) return 1;
    if (!root->GetName() || typeName_.Compare(root->GetName()) != 0) return 0;
    // A place past every strip the window could show is no place: such an entry is ignored.
    size_t limit = DeviceSources().size();
    if (mixer_) limit += mixer_->MasterLines().size();
    for (int i = 0; i < root->GetChildCount(); ++i) {
        IKVXMLElement* child = root->GetChild(i);
        if (!child || !child->GetName() || std::u16string_view(child->GetName()) != u"S") continue;
        const WCHAR* name = child->GetAttributeValue(u"N");
        const WCHAR* place = child->GetAttributeValue(u"P");
        if (!name || !place) continue;
        const std::u16string digits(place);
        // Plain digits only, and six at most, so the number built below cannot overflow and signs
        // or blanks are refused.
        if (digits.empty() || digits.size() > 6 || !std::all_of(digits.begin(), digits.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; }))
            continue;
        size_t index = 0;
        for (char16_t c : digits) index = index * 10 + static_cast<size_t>(c - u'0');
        if (index >= limit) continue;
        // Pads with empty names up to the place, then inserts. With "A" at 0 and "B" at 2 the list
        // becomes A, empty, B. An entry whose place is already taken goes in front of the earlier
        // one and pushes it back.
        if (index > names->size()) names->resize(index);
        names->insert(names->begin() + static_cast<std::ptrdiff_t>(index), CString(name));
    }
    return 1;
}

// Adds the strips named in the stored order first, then the sources and lines left over. Without a
// device it does nothing and leaves built_ unset, so a later show tries again.
int CSourceWnd::Build()
{
    if (!device_) return 0;
    rowWidth_ = 0;
    std::vector<ComRef<IUnknown>> work = DeviceSources();
    std::vector<const MixerSourceInfo*> lines;
    if (mixer_)
        for (const auto& line : mixer_->MasterLines()) lines.push_back(line.get());
    std::vector<CString> names;
    GetStoredOrder(&names, currentText_);
    for (const CString& name : names) {
        // An empty name only holds a place open; matching it would pick up a source whose name
        // could not be read.
        if (name.IsEmpty()) continue;
        for (auto it = work.begin(); it != work.end(); ++it)
            if (WindowFeatureName(it->Get()).CompareNoCase(name) == 0) {
                AddSourceStrip(it->Get());
                // Taken off the list so that the leftovers do not show it again, and so that a
                // second stored entry of the same name finds the next source of that name. The
                // lines below are handled alike, and one name may bring in both a source and a
                // line.
                work.erase(it);
                break;
            }
        for (auto it = lines.begin(); it != lines.end(); ++it)
            if (LineSecondName(**it).CompareNoCase(name) == 0) {
                AddLevelStrip(*it);
                lines.erase(it);
                break;
            }
    }
    auto addLines = [&] {
        for (const MixerSourceInfo* line : lines)
            if (ShowsMasterLine(*line)) AddLevelStrip(line);
    };
    // MastersFirst orders only the leftovers; strips placed by the stored text stay in front.
    // ShowsMasterLine is likewise asked only about leftover lines.
    if (MastersFirst()) addLines();
    for (auto& source : work) AddSourceStrip(source.Get());
    if (!MastersFirst()) addLines();
    built_ = TRUE;
    return static_cast<int>(SendMessage(WM_KVSD_REFRESH, 0, 0));
}

void CSourceWnd::AddSourceStrip(IUnknown* feature)
{
    const int type = PanelTypeOf(feature);
    AppendStrip(NewSourcePanel(type), type, feature);
}

void CSourceWnd::AddLevelStrip(const MixerSourceInfo* line)
{
    std::unique_ptr<CLevelPanel> panel(new (std::nothrow) CLevelPanel());
    if (!panel) return;
    panel->SetMixerLine(mixer_, line, MasterLineFlag());
    AppendStrip(std::move(panel), CSourcePanelDlg::kLevel, nullptr);
}

// Takes over the strip, and frees it if its window cannot be created. Notify window, solo group,
// device and type are set before SetSource, so the strip can already use them while it takes up
// its source.
void CSourceWnd::AppendStrip(std::unique_ptr<CSourcePanelDlg> panel, int type, IUnknown* source)
{
    if (!panel) return;
    const int x = rowWidth_;
    rowWidth_ += kStripWidth;
    if (!panel->Create(panel->TemplateId(), this)) return;
    RECT client{};
    GetClientRect(&client);
    // rowWidth_ is a place in the whole row, and the scroll offset turns it into a place in the
    // window: the third strip starts at 212, which at scroll position 10 with step 2 becomes 192.
    panel->MoveWindow(x - scrollPos_ * scrollStep_, 0, kStripWidth, client.bottom - client.top, TRUE);
    if (HidesNewStrips()) panel->ShowWindow(SW_HIDE);
    panel->SetNotifyWindow(m_hWnd);
    panel->SetSoloGroup(this);
    // The size before push_back is the index the strip is about to get.
    panel->SetDevice(device_, static_cast<int>(panels_.size()));
    panel->SetPanelType(type);
    // panel is empty after the move below, so the strip is reached through this reference; the
    // object itself does not move.
    CSourcePanelDlg& added = *panel;
    panels_.push_back(std::move(panel));
    added.SetSource(source);
}

void CSourceWnd::ShowAndRefresh(CSourcePanelDlg& panel)
{
    panel.ShowWindow(SW_SHOW);
    // Posting lets the strip finish showing before it refreshes. If the message cannot be queued
    // it is sent at once, so that the refresh is not lost.
    if (!panel.PostMessage(WM_KVSD_REFRESH, 0, 0)) panel.SendMessage(WM_KVSD_REFRESH, 0, 0);
}

void CSourceWnd::ResetScroll()
{
    RECT client{};
    GetClientRect(&client);
    const int width = client.right - client.left;
    scrollPos_ = 0;
    trackPos_ = 0;
    scrollStep_ = kDefaultStep;
    overflow_ = rowWidth_ > width ? rowWidth_ - width : 0;
    UpdateScrollBar();
    scroll_.shown = overflow_ > 0;
}

LRESULT CSourceWnd::OnRefresh(WPARAM, LPARAM)
{
    if (!device_) {
        for (auto& panel : panels_) panel->PostMessage(WM_KVSD_REFRESH, 0, 0);
        return 0;
    }
    RECT client{};
    GetClientRect(&client);
    // One more than the whole strips that fit, to cover one cut off at the right edge: a client
    // width of 500 gives 4 + 1 = 5.
    const size_t n = static_cast<size_t>((client.right - client.left) / kStripWidth + 1);
    for (size_t i = 0; i < std::min(n, panels_.size()); ++i)
        if (!panels_[i]->IsSkinned()) ShowAndRefresh(*panels_[i]);
    ResetScroll();
    for (size_t i = n + 1; i < panels_.size(); i += 2)
        if (!panels_[i]->IsSkinned()) ShowAndRefresh(*panels_[i]);
    return 1;
}

int CSourceWnd::UpdateScrollBar()
{
    if (scrollStep_ <= 0) scrollStep_ = kDefaultStep;
    scroll_.nMin = 0;
    // A scroll bar's highest reachable position is nMax - nPage + 1, which comes out as overflow_
    // / scrollStep_. With 300 pixels of overflow and step 2, nMax is 573 and the last position is
    // 150.
    scroll_.nMax = overflow_ / scrollStep_ + kScrollPage - 1;
    scroll_.nPage = kScrollPage;
    scroll_.nPos = scrollPos_;
    scroll_.nTrackPos = trackPos_;
    return 1;
}

// Moves the existing strips by the change in position and does not lay them out anew. The codes
// are the standard ones: 0 and 1 a line left and right, 2 and 3 a page, 5 a dragged thumb; others
// leave delta at 0 and nothing moves.
void CSourceWnd::OnHScroll(UINT code, UINT position)
{
    if (scrollStep_ <= 0) scrollStep_ = kDefaultStep;
    const int step = scrollStep_;
    int delta = 0;
    switch (code) {
    // With step 2 this is -212 / 4 = -53 positions, rounded away from zero to -54 below, so the
    // strips move by 108 pixels, about one strip.
    case 0: delta = -(step * kStripWidth) / 4; break;
    case 1: delta = (step * kStripWidth) / 4; break;
    case 2: delta = -(step * kStripWidth); break;
    case 3: delta = step * kStripWidth; break;
    case 5: delta = static_cast<int>(position) - scrollPos_; break;
    default: break;
    }
    if (delta % 2 != 0) delta += delta > 0 ? 1 : -1;
    // Comes after the rounding, which could otherwise carry the position one past either end.
    delta = std::clamp(delta, -scrollPos_, overflow_ / step - scrollPos_);
    if (delta == 0) return;
    scrollPos_ += delta;
    trackPos_ += delta;
    RECT client{};
    GetClientRect(&client);
    for (auto& panel : panels_) {
        RECT rect{};
        panel->GetWindowRect(&rect);
        POINT corner{rect.left, rect.top};
        ::ScreenToClient(m_hWnd, &corner);
        const int x = corner.x - delta * step;
        panel->MoveWindow(x, corner.y, rect.right - rect.left, rect.bottom - rect.top, TRUE);
        // On the way right, a strip that enters the window for the first time gets its skin and
        // values now.
        if (delta > 0 && x < client.right && x + kStripWidth > client.left && !panel->IsSkinned()) ShowAndRefresh(*panel);
    }
    scroll_.nPos = trackPos_;
    scroll_.nTrackPos = trackPos_;
}

void CSourceWnd::OnSize(UINT, int, int)
{
    RECT client{};
    GetClientRect(&client);
    // A client rectangle starts at 0, 0, so right and bottom alone tell whether the size changed.
    if (client.right == lastRect_.right && client.bottom == lastRect_.bottom) return;
    lastRect_ = client;
    const int width = client.right - client.left;
    // Must be up to date before OnHScroll is called below, because that call limits the movement
    // by overflow_.
    overflow_ = rowWidth_ > width ? rowWidth_ - width : 0;
    // The strips stay where they are; only a position past the new end is taken back.
    if (scrollPos_ > overflow_ / scrollStep_) OnHScroll(5, static_cast<UINT>(overflow_ / scrollStep_));
    UpdateScrollBar();
    scroll_.shown = overflow_ > 0;
    const size_t n = static_cast<size_t>(width / kStripWidth + 1);
    for (size_t i = 0; i < std::min(n, panels_.size()); ++i)
        if (device_ && !panels_[i]->IsSkinned()) ShowAndRefresh(*panels_[i]);
}

BOOL CSourceWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (message == WM_HSCROLL) {
        OnHScroll(LOWORD(wParam), HIWORD(wParam));
        if (result) *result = 0;
        return TRUE;
    }
    // The wheel is swallowed: it scrolls nothing here and is not passed on.
    if (message == WM_MOUSEWHEEL) {
        if (result) *result = 1;
        return TRUE;
    }
    if (message == WM_PAINT) {
        OnPaint();
        if (result) *result = 0;
        return TRUE;
    }
    return CWnd::OnWndMsg(message, wParam, lParam, result);
}

void CSourceWnd::OnPaint()
{
    PAINTSTRUCT paint{};
    if (HDC dc = BeginPaint(m_hWnd, &paint)) {
        CRect client;
        GetClientRect(&client);
        const int h = client.Height() + 1;
        for (int i = 0; i < kBackgroundBands; ++i) {
            const int top = client.top + h * i / kBackgroundBands;
            CRect band(client.left, top, client.right, std::min<int>(top + h / kBackgroundBands, client.bottom));
            if (!RectVisible(dc, &band)) continue;
            // The grey falls by 3 for each band, from 240 at the top to 222 in the seventh.
            const int g = 240 - 3 * i;
            const GdiObject brush(CreateSolidBrush(RGB(g, g, g)));
            const GdiObject pen(CreatePen(PS_SOLID, kBandOutline, RGB(g, g, g)));
            const HGDIOBJ oldBrush = SelectObject(dc, brush.get());
            const HGDIOBJ oldPen = SelectObject(dc, pen.get());
            Rectangle(dc, band.left, band.top, band.right, band.bottom);
            // The old pen and brush go back first, because an object still selected into a device
            // context must not be deleted, and pen and brush are freed at the end of this pass.
            SelectObject(dc, oldPen);
            SelectObject(dc, oldBrush);
        }
        EndPaint(m_hWnd, &paint);
    }
    Default();
}

// Keeps the strips' mutes in step with their solo buttons. The first solo notes which strips were
// muted by hand and mutes the others; when the last solo ends, the group's mutes are lifted and
// the noted ones put back.
LRESULT CSourceWnd::OnSolo(WPARAM position, LPARAM solo)
{
    const size_t at = static_cast<size_t>(position);
    const int s = GetSoloCount();
    if (solo) {
        // Only the first solo takes the note. At a second one the other strips are already muted
        // by the group, and noting that would keep them muted after the last solo ends. Names are
        // noted, not positions, because the strip menu can swap two strips in between.
        if (s <= 1) {
            muted1_.clear();
            muted2_.clear();
            for (auto& panel : panels_) {
                CString name;
                panel->GetName(&name);
                if (panel->IsLevelMuted(0)) muted1_.push_back(name);
                if (panel->IsLevelMuted(1)) muted2_.push_back(name);
            }
        }
        for (size_t i = 0; i < panels_.size(); ++i)
            if (i != at) panels_[i]->SetMute(TRUE, 0);
    } else if (s > 0) {
        // Another strip is still solo, so the one that gave up its solo joins the muted ones.
        if (at < panels_.size()) panels_[at]->SetMute(TRUE, 0);
    } else {
        for (size_t i = 0; i < panels_.size(); ++i) {
            CSourcePanelDlg& panel = *panels_[i];
            const bool input = panel.PanelType() == CSourcePanelDlg::kInputChannel || panel.PanelType() == CSourcePanelDlg::kInputSelect;
            if (i != at || input) panel.SetMute(FALSE, 0);
            CString name;
            panel.GetName(&name);
            // Follows SetMute(FALSE), which would undo it if it came later. The two levels are
            // noted apart, so a strip with only one of them muted gets back just that one.
            if (std::find(muted1_.begin(), muted1_.end(), name) != muted1_.end()) panel.SetLevelMute(0, TRUE);
            if (std::find(muted2_.begin(), muted2_.end(), name) != muted2_.end()) panel.SetLevelMute(1, TRUE);
        }
        muted1_.clear();
        muted2_.clear();
    }
    return 0;
}

LRESULT CSourceWnd::OnStripMenu(WPARAM position, LPARAM point)
{
    // Kept for OnCommand, which gets only the chosen item's id and needs to know whose menu was
    // open.
    menuPosition_ = static_cast<int>(position);
    if (!point) return 0;
    // Copied at once, because the pointer belongs to the strip that sent the message.
    const POINT at = *reinterpret_cast<const POINT*>(point);
    CMenu menu;
    if (!menu.CreatePopupMenu()) return 0;
    for (size_t i = 0; i < panels_.size() && kStripMenuFirst + i <= kStripMenuLast; ++i) {
        CString name;
        panels_[i]->GetDisplayName(&name);
        menu.AppendMenu(MF_STRING, kStripMenuFirst + i, name);
    }
    menu.CheckMenuItem(kStripMenuFirst + static_cast<UINT>(position), MF_BYCOMMAND | MF_CHECKED);
    stripMenu_.SetLanguage(kDefaultLanguage);
    stripMenu_.TrackPopupMenu(menu.GetSafeHmenu(), TPM_LEFTALIGN, at.x, at.y, m_hWnd, 0);
    menu.DestroyMenu();
    return 0;
}

// A choice from the strip menu swaps two strips: with the menu opened on strip 1 and item 4
// chosen, strip 4 moves to place 1 and strip 1 to place 4. Choosing the strip's own item changes
// nothing, and the message goes on to the base class in every case.
BOOL CSourceWnd::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const UINT id = LOWORD(wParam);
    if (id >= kStripMenuFirst && id <= kStripMenuLast) {
        const size_t i = id - kStripMenuFirst;
        const size_t j = static_cast<size_t>(menuPosition_);
        if (menuPosition_ >= 0 && i != j && i < panels_.size() && j < panels_.size()) {
            CSourcePanelDlg& a = *panels_[i];
            CSourcePanelDlg& b = *panels_[j];
            // The chosen strip may lie out of view and not be skinned yet, so it is made ready
            // before it takes a place that can be seen.
            a.SendMessage(WM_KVSD_SKINSETUP, 0, 0);
            a.SendMessage(WM_KVSD_REFRESH, 0, 0);
            a.ShowWindow(SW_SHOW);
            RECT ra{}, rb{};
            a.GetWindowRect(&ra);
            b.GetWindowRect(&rb);
            POINT pa{ra.left, ra.top}, pb{rb.left, rb.top};
            ::ScreenToClient(m_hWnd, &pa);
            ::ScreenToClient(m_hWnd, &pb);
            a.MoveWindow(pb.x, pb.y, ra.right - ra.left, ra.bottom - ra.top, TRUE);
            b.MoveWindow(pa.x, pa.y, rb.right - rb.left, rb.bottom - rb.top, TRUE);
            // The stored positions and the order in panels_ change together; OnSolo uses a strip's
            // position as an index into panels_.
            a.SetPosition(static_cast<int>(j));
            b.SetPosition(static_cast<int>(i));
            std::swap(panels_[i], panels_[j]);
        }
    }
    return CWnd::OnCommand(wParam, lParam);
}

LRESULT CSourceWnd::OnOpenEditor(WPARAM wParam, LPARAM lParam)
{
    return notifyWindow_ ? ::SendMessageW(notifyWindow_, WM_KVSD_OPENEDITOR, wParam, lParam) : 0;
}

std::vector<ComRef<IUnknown>> CInputSourceWnd::DeviceSources() const
{
    return device_ ? device_->GeneralList() : std::vector<ComRef<IUnknown>>{};
}

// An input that is active now becomes part of a selecting strip, an inactive one gets a channel
// strip, and everything else, including a feature whose flags cannot be read, gets the general
// strip.
int CInputSourceWnd::PanelTypeOf(IUnknown* feature) const
{
    DWORD flags = 0;
    if (feature && SUCCEEDED(CallMethod(feature, 5, &flags)) && (flags & KIVA_FEATURE_FLAG_INPUT))
        return IsFeatureActive(feature) ? CSourcePanelDlg::kInputSelect : CSourcePanelDlg::kInputChannel;
    return CSourcePanelDlg::kGeneric;
}

std::unique_ptr<CSourcePanelDlg> CInputSourceWnd::NewSourcePanel(int type) const
{
    if (type != CSourcePanelDlg::kInputChannel && type != CSourcePanelDlg::kInputSelect) return CSourceWnd::NewSourcePanel(type);
    std::unique_ptr<CInputChannelPanel> panel(new (std::nothrow) CInputChannelPanel());
    if (panel) panel->SetMixer(mixer_);
    return panel;
}

// Active inputs share a strip: each is offered to the selecting strips already there, and a new
// strip is made only when none accepts it. The new strip is given the source before AppendStrip
// creates its window.
void CInputSourceWnd::AddSourceStrip(IUnknown* feature)
{
    const int type = PanelTypeOf(feature);
    if (type != CSourcePanelDlg::kInputSelect) return CSourceWnd::AddSourceStrip(feature);
    for (auto& panel : panels_)
        if (panel->PanelType() == CSourcePanelDlg::kInputSelect && static_cast<CInputChannelPanel&>(*panel).AddSource(feature)) return;
    std::unique_ptr<CSourcePanelDlg> panel = NewSourcePanel(type);
    if (panel) static_cast<CInputChannelPanel&>(*panel).AddSource(feature);
    AppendStrip(std::move(panel), type, feature);
}

std::vector<ComRef<IUnknown>> CMcwSourceWnd::DeviceSources() const
{
    return device_ ? device_->Flag1List() : std::vector<ComRef<IUnknown>>{};
}

bool CMcwSourceWnd::ShowsMasterLine(const MixerSourceInfo& line) const { return line.kind == kWaveLineKind; }

std::vector<ComRef<IUnknown>> CMidiSourceWnd::DeviceSources() const
{
    return device_ ? device_->Flag2List() : std::vector<ComRef<IUnknown>>{};
}

bool CMidiSourceWnd::ShowsMasterLine(const MixerSourceInfo& line) const { return line.kind == kMidiLineKind; }

std::unique_ptr<CSourcePanelDlg> CMidiSourceWnd::NewSourcePanel(int) const
{
    return std::unique_ptr<CSourcePanelDlg>(new (std::nothrow) CMidiChannelPanel());
}

// The timer runs only while the window is shown, since the strips it renames exist only then. The
// base class still gets each message and does the building and saving.
BOOL CMidiSourceWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (message == WM_SHOWWINDOW) {
        if (wParam) SetTimer(kMidiNamesTimer, kMidiNamesPeriodMs, nullptr);
        else KillTimer(kMidiNamesTimer);
    } else if (message == WM_TIMER && wParam == kMidiNamesTimer) {
        UpdateChannelNames();
    }
    return CSourceWnd::OnWndMsg(message, wParam, lParam, result);
}

// The strip of channel 0 is asked for the names of all channels, and these are handed to the
// strips of the same source type, each using its own channel number as the index. If that strip
// cannot give valid information, the titles of its group stay as they are.
void CMidiSourceWnd::UpdateChannelNames()
{
    for (auto& panel : panels_) {
        if (panel->PanelType() != CSourcePanelDlg::kMidiChannel || panel->GetFeatureId() != 0) continue;
        KVMidiInfo info{};
        if (FAILED(static_cast<CMidiChannelPanel&>(*panel).GetMidiInfo(&info)) || info.Valid == 0) continue;
        for (auto& other : panels_) {
            if (other->PanelType() != CSourcePanelDlg::kMidiChannel || other->SourceType() != panel->SourceType()) continue;
            // Only the sixteen channels have a name; a name ends at its NUL or at the end of its field.
            const int channel = other->GetFeatureId();
            if (channel < 0 || channel >= static_cast<int>(std::size(info.Names))) continue;
            const char* field = info.Names[channel];
            std::u16string name;
            for (size_t i = 0; i < sizeof info.Names[channel] && field[i] && name.size() < 39; ++i)
                name.push_back(static_cast<unsigned char>(field[i]));
            // A channel without a name keeps the title it has; names are cut at 39 characters.
            if (!name.empty()) static_cast<CMidiChannelPanel&>(*other).SetTitlePrefix(CString(name));
        }
    }
}

std::vector<ComRef<IUnknown>> CAsioSourceWnd::DeviceSources() const
{
    return device_ ? device_->Flag4List() : std::vector<ComRef<IUnknown>>{};
}
