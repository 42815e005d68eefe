/*
 * Turns command-line arguments, given one at a time, into the fields a program reads afterwards.
 */
#include "platform/mfc/command_line_info.h"

#include "platform/base/wide_string.h"

void CCommandLineInfo::ParseParam(LPCWSTR param, BOOL isSwitch, BOOL)
{
    if (!param) return;
    if (isSwitch) {
        if (WideEqualNoCase(param, u"Embedding")) {
            m_bRunEmbedded = TRUE;
            m_bShowSplash = FALSE;
        } else if (WideEqualNoCase(param, u"Automation")) {
            m_bRunAutomated = TRUE;
            m_bShowSplash = FALSE;
        } else if (WideEqualNoCase(param, u"Unregister") || WideEqualNoCase(param, u"Unregserver")) {
            m_nShellCommand = AppUnregister;
        }
        return;
    }
    // The first plain argument is kept: after a.txt, a later b.txt changes nothing.
    if (m_strFileName.IsEmpty()) {
        m_strFileName = param;
        m_nShellCommand = FileOpen;
    }
}
