/*
 * Runs the dialog that decides where a finished recording goes; the recording itself is not moved
 * here. SetSourcePath must come before the dialog is shown, because OnShowWindow splits that path
 * into a proposed name and a hidden extension. OnOK checks what was typed, joins folder, name and
 * extension, settles a clash with an existing file, makes the folder and then fills the caller's
 * two strings. A failed check returns without closing, so the user can correct the entry and try
 * again.
 */
#include "studio/outputs/record_save_dlg.h"

#include <filesystem>

#include "platform/win32/file_changes.h"
#include "platform/win32/files.h"
#include "platform/win32/message_box.h"
#include "platform/win32/path_map.h"
#include "platform/win32/shell.h"
#include "platform/win32/user32/edit_control.h"
#include "platform/win32/user32/standard_controls.h"
#include "platform/win32/user32/user32.h"
#include "studio/shared/kvsd_manager.h"
#include "studio/shared/weft_loader_wrapper.h"

namespace {

constexpr UINT kCaptionString = 1;
constexpr UINT kBrowseTitleString = 133;
constexpr UINT kBadFolderString = 405;
constexpr UINT kBadNameString = 406;
constexpr UINT kReplaceString = 408;
constexpr UINT kCannotReplaceString = 409;
constexpr WCHAR kFolderValue[] = u"RecBrowseDir";
constexpr WCHAR kRecordingsFolder[] = u"\\My Recordings\\";
constexpr WCHAR kNameForbidden[] = u"/\\:*?\"<>|";
// Unlike a name, a folder may hold slashes and a colon, so these are left out of this list.
constexpr WCHAR kFolderForbidden[] = u"*?\"<>|";

bool HasAnyOf(const CString& text, const WCHAR* forbidden)
{
    return text.Str().find_first_of(forbidden) != std::u16string::npos;
}

// Two Windows paths of the same file, whatever their spelling ("a\\.\b" and "a\b").
bool SameFile(const CString& a, const CString& b)
{
    const auto first = WindowsPathToLinux(a.Str());
    const auto second = WindowsPathToLinux(b.Str());
    if (!first || !second) return a.CompareNoCase(b) == 0;
    return std::filesystem::path(*first).lexically_normal() == std::filesystem::path(*second).lexically_normal();
}

}  // namespace

BEGIN_MESSAGE_MAP(CRecordSaveDlg, CDialog)
ON_WM_SHOWWINDOW()
ON_COMMAND(kBrowse, OnBrowse)
END_MESSAGE_MAP()

CRecordSaveDlg::CRecordSaveDlg(CWnd* parent, CString* source, CString* destination)
    : CDialog(kTemplate, parent), sourceOut_(source), destinationOut_(destination)
{
    // Set here because OnShowWindow and OnOK both use settings_ afterwards.
    settings_.clsid = CLSID_StudioOutputs;
}

CString CRecordSaveDlg::Text(int id) const
{
    const HWND control = ::GetDlgItem(m_hWnd, id);
    if (!control) return CString();
    // One more than the reported length leaves room for the terminator; the resize then cuts the
    // buffer to the characters really copied.
    std::u16string buffer(static_cast<size_t>(::SendMessageW(control, WM_GETTEXTLENGTH, 0, 0)) + 1, u'\0');
    buffer.resize(static_cast<size_t>(::GetWindowTextW(control, buffer.data(), static_cast<int>(buffer.size()))));
    return CString(buffer);
}

int CRecordSaveDlg::Ask(UINT text, UINT type) const
{
    CString message;
    CString caption;
    message.LoadString(text);
    caption.LoadString(kCaptionString);
    return ::MessageBoxW(m_hWnd, message, caption, type);
}

void CRecordSaveDlg::Complain(UINT text, UINT type) const { Ask(text, type); }

// Selects the whole name, so that typing replaces it at once.
void CRecordSaveDlg::FocusName()
{
    const HWND name = ::GetDlgItem(m_hWnd, kName);
    if (!name) return;
    ::SetFocus(name);
    ::SendMessageW(name, EM_SETSEL, 0, -1);
    ::SendMessageW(name, EM_SCROLLCARET, 0, 0);
}

void CRecordSaveDlg::OnShowWindow(BOOL show, UINT)
{
    if (!show) return;
    // Without a backslash ReverseFind gives -1, and Mid(0) keeps the whole text. The last dot
    // splits the rest: "a.b.wav" shows "a.b" and keeps ".wav" for OnOK to append.
    const CString fileName = source_.Mid(source_.ReverseFind(u'\\') + 1);
    const int dot = fileName.ReverseFind(u'.');
    extension_ = dot >= 0 ? fileName.Mid(dot) : CString();
    if (const HWND name = ::GetDlgItem(m_hWnd, kName)) ::SetWindowTextW(name, dot >= 0 ? fileName.Left(dot) : fileName);
    CString folder;
    // A remembered but empty folder counts as none. If the music folder cannot be found either,
    // the field stays empty and OnOK asks for a folder.
    if (settings_.ReadString(kFolderValue, &folder) != 0 || folder.IsEmpty()) {
        WCHAR music[MAX_PATH] = {};
        folder = SUCCEEDED(GetShellFolderPath(m_hWnd, CSIDL_MYMUSIC, music)) ? CString(music) + kRecordingsFolder : CString();
    }
    if (const HWND edit = ::GetDlgItem(m_hWnd, kFolder)) ::SetWindowTextW(edit, folder);
    FocusName();
}

void CRecordSaveDlg::OnBrowse()
{
    CString title;
    title.LoadString(kBrowseTitleString);
    BROWSEINFOW info{};
    info.hwndOwner = m_hWnd;
    // The structure only points at the text, so title has to outlive the call below.
    info.lpszTitle = title;
    LPITEMIDLIST list = SHBrowseForFolderW(&info);
    if (!list) return;
    WCHAR path[MAX_PATH] = {};
    // An item with no file system path, such as a virtual folder, leaves the field as it was; the
    // list is freed in either case.
    if (SHGetPathFromIDListW(list, path))
        if (const HWND edit = ::GetDlgItem(m_hWnd, kFolder)) ::SetWindowTextW(edit, path);
    ILFree(list);
}

void CRecordSaveDlg::OnOK()
{
    CString folder = Text(kFolder);
    if (const HWND remember = ::GetDlgItem(m_hWnd, kRemember);
        remember && ::SendMessageW(remember, BM_GETCHECK, 0, 0) == BST_CHECKED && !folder.IsEmpty())
        settings_.SaveString(kFolderValue, folder);
    const CString name = Text(kName);
    if (name.IsEmpty() || HasAnyOf(name, kNameForbidden)) {
        Complain(kBadNameString);
        return;
    }
    if (folder.IsEmpty() || HasAnyOf(folder, kFolderForbidden)) {
        Complain(kBadFolderString);
        return;
    }
    // The check above ruled out an empty folder, so the last character exists.
    if (folder[folder.GetLength() - 1] != u'\\') folder += u'\\';
    destination_ = folder + name + extension_;
    // The recording kept where it is needs no question and no move.
    SHFILEINFOW info{};
    // The order matters: a recording that stays in place does exist, and without the first test
    // the user would be asked to replace it with itself.
    if (!SameFile(destination_, source_) &&
        SHGetFileInfoW(destination_, 0, &info, sizeof info, SHGFI_DISPLAYNAME) != 0) {
        if (Ask(kReplaceString, MB_YESNO | MB_ICONEXCLAMATION) != IDYES) {
            FocusName();
            return;
        }
        // The old file goes only when the recording takes its place, in one move; a folder or a
        // read-only file cannot be replaced.
        const DWORD attributes = ::GetFileAttributesW(destination_);
        // Attributes that cannot be read count as not replaceable, since the path was found to
        // exist just before.
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY))) {
            Complain(kCannotReplaceString);
            FocusName();
            return;
        }
    }
    // Made only after the checks and the question, so a refused attempt leaves no new folders
    // behind.
    CreateFolder(folder);
    // Written only on this path; after a cancel the caller's strings are unchanged.
    if (sourceOut_) *sourceOut_ = source_;
    if (destinationOut_) *destinationOut_ = destination_;
    EndDialog(IDOK);
}

void CRecordSaveDlg::OnCancel()
{
    ::DeleteFileW(source_);
    EndDialog(IDCANCEL);
}

BOOL CRecordSaveDlg::CreateFolder(const CString& path)
{
    if (path.GetLength() < 3) return FALSE;
    CString folder = path;
    // A trailing backslash is dropped so that the last folder is made once, by the final call, and
    // not in the loop too.
    if (folder[folder.GetLength() - 1] == u'\\') folder = folder.Left(folder.GetLength() - 1);
    const DWORD attributes = ::GetFileAttributesW(folder);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return TRUE;
    auto make = [](const CString& one) {
        return ::CreateDirectoryW(one, nullptr) || ::GetLastError() == static_cast<DWORD>(ERROR_ALREADY_EXISTS);
    };
    // Parents must exist before their children, so this goes from the top, starting behind "C:\".
    // For "C:\A\B" the loop makes "C:\A" and the last line "C:\A\B". Parents already there pass
    // because make accepts ERROR_ALREADY_EXISTS.
    for (int at = folder.Find(u'\\', 3); at >= 0; at = folder.Find(u'\\', at + 1))
        if (!make(folder.Left(at))) return FALSE;
    return make(folder) ? TRUE : FALSE;
}
