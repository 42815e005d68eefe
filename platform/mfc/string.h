#pragma once
// CString: UTF-16 text with the class library's operations. LoadString reads the current resource
// module (AfxGetResourceHandle).
#include <cstdarg>
#include <string>
#include <string_view>

#include "platform/win32/user32/user_types.h"

class CString {
public:
    CString() = default;
    CString(LPCWSTR text) : text_(text ? text : u"") {}
    CString(LPCWSTR text, int length) : text_(text ? std::u16string(text, static_cast<size_t>(length > 0 ? length : 0)) : u"") {}
    CString(const std::u16string& text) : text_(text) {}
    CString(std::u16string_view text) : text_(text) {}
    CString(WCHAR c, int repeat = 1) : text_(static_cast<size_t>(repeat > 0 ? repeat : 0), c) {}

    int GetLength() const { return static_cast<int>(text_.size()); }
    bool IsEmpty() const { return text_.empty(); }
    void Empty() { text_.clear(); }
    WCHAR GetAt(int i) const { return text_.at(static_cast<size_t>(i)); }
    WCHAR operator[](int i) const { return GetAt(i); }
    void SetAt(int i, WCHAR c) { text_.at(static_cast<size_t>(i)) = c; }
    operator LPCWSTR() const { return text_.c_str(); }
    LPCWSTR GetString() const { return text_.c_str(); }
    const std::u16string& Str() const { return text_; }

    // Loads string id from the current resource module; FALSE (and empty) when it is not there.
    BOOL LoadString(UINT id);
    // printf-style with the platform's wide conventions: %s and %c take wide text.
    void Format(LPCWSTR format, ...);
    void FormatV(LPCWSTR format, va_list args);
    // Loads the format from the resource module first.
    void Format(UINT formatId, ...);

    CString& MakeUpper();
    CString& MakeLower();
    CString Left(int count) const;
    CString Mid(int first) const;
    CString Mid(int first, int count) const;
    CString Right(int count) const;
    int Find(WCHAR c, int start = 0) const;
    int Find(LPCWSTR sub, int start = 0) const;
    int ReverseFind(WCHAR c) const;
    int Replace(LPCWSTR oldText, LPCWSTR newText);
    int Compare(LPCWSTR other) const;
    int CompareNoCase(LPCWSTR other) const;
    CString& TrimLeft();
    CString& TrimRight();
    CString& Trim() { return TrimRight().TrimLeft(); }

    // A writable buffer of at least minLength characters; ReleaseBuffer takes the text up to its
    // terminator (or newLength characters).
    LPWSTR GetBuffer(int minLength = 0);
    void ReleaseBuffer(int newLength = -1);

    CString& operator=(LPCWSTR text)
    {
        text_ = text ? text : u"";
        return *this;
    }
    CString& operator+=(const CString& other)
    {
        text_ += other.text_;
        return *this;
    }
    CString& operator+=(LPCWSTR other)
    {
        if (other) text_ += other;
        return *this;
    }
    CString& operator+=(WCHAR c)
    {
        text_ += c;
        return *this;
    }
    friend CString operator+(const CString& a, const CString& b) { return CString(a.text_ + b.text_); }
    friend CString operator+(const CString& a, LPCWSTR b) { return CString(a.text_ + (b ? b : u"")); }
    friend CString operator+(LPCWSTR a, const CString& b) { return CString((a ? a : u"") + b.text_); }
    friend bool operator==(const CString& a, const CString& b) { return a.text_ == b.text_; }
    friend bool operator==(const CString& a, LPCWSTR b) { return a.text_ == (b ? b : u""); }
    friend bool operator<(const CString& a, const CString& b) { return a.text_ < b.text_; }

private:
    std::u16string text_;
};

// Formats with the platform's wide printf conventions (used by CString::Format).
std::u16string AfxFormatWide(LPCWSTR format, va_list args);
// Loads string id from the resource module and puts text in place of "%1".
void AfxFormatString1(CString& result, UINT id, LPCWSTR text);
void AfxFormatString2(CString& result, UINT id, LPCWSTR text1, LPCWSTR text2);
