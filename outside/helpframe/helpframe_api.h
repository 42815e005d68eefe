#pragma once
// Helpframe, the help viewer's frame: the topics of a help file listed in its ".ini" file, and a topic
// shown in a dialog with a caption. There is no HTML viewer here: what would be shown is recorded.
#include <string>
#include <vector>

#include "platform/win32/win32_types.h"

struct IHtmlFrame {
    // The ".ini" file of the topics; the other values are kept for later forms and must be 0.
    virtual BOOL Initialize(LPCWSTR iniPath, DWORD a, DWORD b, DWORD c, DWORD d) = 0;
    virtual int GetTopicCount() = 0;
    // Topic n (from 1) into a buffer of the size in bytes, terminated; FALSE past the topics.
    virtual BOOL GetTopic(int n, WCHAR* buffer, UINT bytes) = 0;
    virtual void SetDialogCaption(LPCWSTR caption) = 0;
    virtual BOOL ShowTopic(int n) = 0;
    virtual void Release() = 0;

protected:
    ~IHtmlFrame() = default;
};

// "CreateHtmlFrame": a new frame, or null.
using CreateHtmlFrameProc = IHtmlFrame* (*)();

// What the frames asked to show: "caption <text>" and "topic <n> <its text>", oldest first.
class IHelpframeTest {
public:
    virtual std::vector<std::u16string> TakeShown() = 0;

protected:
    ~IHelpframeTest() = default;
};
using HelpframeTestInterfaceProc = IHelpframeTest* (*)();
