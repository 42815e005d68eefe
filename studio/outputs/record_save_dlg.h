#pragma once
// Names a finished recording: proposes the temporary file's name and a folder (the remembered one, else
// the user's "My Recordings"), checks both, asks before an existing file is replaced, makes the folder and
// hands back where the recording is and where it goes. Cancel throws the recording away.
#include "platform/mfc/dialog.h"
#include "platform/mfc/string.h"
#include "studio/shared/component_settings.h"

class CRecordSaveDlg : public CDialog {
public:
    static constexpr UINT kTemplate = 509;
    static constexpr int kName = 10047;
    static constexpr int kFolder = 10048;
    static constexpr int kBrowse = 10049;
    static constexpr int kRemember = 10050;

    CRecordSaveDlg(CWnd* parent, CString* source, CString* destination);

    // The temporary recording, before DoModal.
    void SetSourcePath(LPCWSTR path) { source_ = path; }

    // Makes the folder and every folder above it that is missing (a drive's prefix is left alone); an
    // existing one is fine. FALSE for a path under 3 characters or when a folder cannot be made.
    static BOOL CreateFolder(const CString& path);

protected:
    void OnShowWindow(BOOL show, UINT status);
    void OnBrowse();
    void OnOK() override;
    void OnCancel() override;
    DECLARE_MESSAGE_MAP()

private:
    CString Text(int id) const;
    void Complain(UINT text, UINT type = MB_ICONEXCLAMATION) const;
    int Ask(UINT text, UINT type) const;
    void FocusName();

    CComponentSettings settings_;
    CString source_;
    CString extension_;
    CString destination_;
    CString* sourceOut_;
    CString* destinationOut_;
};
