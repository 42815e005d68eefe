#pragma once
// CCommandLineInfo: what a program's command line asked for; programs override ParseParam.
#include "platform/mfc/string.h"

class CCommandLineInfo {
public:
    enum { FileNew, FileOpen, FilePrint, FilePrintTo, FileDDE, AppUnregister, FileNothing = -1 };
    virtual ~CCommandLineInfo() = default;
    // One argument; switches ("-x", "/x") come without their mark and with isSwitch TRUE.
    virtual void ParseParam(LPCWSTR param, BOOL isSwitch, BOOL isLast);

    BOOL m_bShowSplash = TRUE;
    BOOL m_bRunEmbedded = FALSE;
    BOOL m_bRunAutomated = FALSE;
    int m_nShellCommand = FileNew;
    CString m_strFileName;
};
