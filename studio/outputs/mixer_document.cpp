/*
 * Turns the mixer pane's settings into a small XML text and back, and moves the playback volume
 * and mute between those settings and the master volume. Writing loads the XML library, builds a
 * tree under one root element, takes its text and deletes the tree. Reading parses the text into a
 * holder element, looks for the root by name, checks its version and then copies out the parts
 * that pass their checks. Volumes are kept as percent, so a document can be applied to a range
 * other than the one it was read from.
 */
#include "studio/outputs/mixer_document.h"

#include <algorithm>
#include <string>

#include "platform/base/wide_string.h"
#include "studio/shared/master_volume.h"
#include "studio/shared/xml_library.h"

namespace {

constexpr WCHAR kRoot[] = u"Mixer";
constexpr WCHAR kVersion[] = u"1";

CString AttributeNumber(long long value)
{
    CString text;
    // The format expects an int, so the long long has to be narrowed before it goes through the
    // variable arguments.
    text.Format(u"%d", static_cast<int>(value));
    return text;
}

// A decimal number of at most nine digits, an optional minus sign before it; nullopt otherwise.
std::optional<long long> ReadNumber(IKVXMLElement* element, const WCHAR* name)
{
    const WCHAR* text = element ? element->GetAttributeValue(name) : nullptr;
    if (!text) return std::nullopt;
    std::u16string_view digits(text);
    const bool negative = !digits.empty() && digits.front() == u'-';
    if (negative) digits.remove_prefix(1);
    // Nine digits reach at most 999999999, which fits an int and a DWORD, so callers can cast
    // without loss once they have ruled out negatives. A lone minus sign is empty by now and ends
    // here; "+5" and " 5" fail at their first character below.
    if (digits.empty() || digits.size() > 9) return std::nullopt;
    long long value = 0;
    for (char16_t c : digits) {
        if (c < u'0' || c > u'9') return std::nullopt;
        value = value * 10 + (c - u'0');
    }
    return negative ? -value : value;
}

std::optional<DWORD> ReadPercent(IKVXMLElement* element, const WCHAR* name)
{
    const auto value = ReadNumber(element, name);
    if (!value || *value < 0 || *value > 100) return std::nullopt;
    return static_cast<DWORD>(*value);
}

// Makes a named element and hangs it under the parent. Until AppendChild succeeds the new element
// belongs to this function, which deletes it on failure; afterwards the writer deletes only the
// root. On null the writer leaves that part out and goes on.
IKVXMLElement* Child(CXmlLibrary& xml, IKVXMLElement* parent, const WCHAR* name)
{
    IKVXMLElement* child = xml.CreateElement(0);
    if (!child) return nullptr;
    child->tag = xml.CreateTag();
    if (!child->tag || !child->tag->SetName(name) || !parent->AppendChild(child)) {
        xml.DeleteElement(child);
        return nullptr;
    }
    return child;
}

// The first child of that name, else null.
IKVXMLElement* FirstChild(IKVXMLElement* parent, const WCHAR* name)
{
    for (int i = 0; parent && i < parent->GetChildCount(); ++i) {
        IKVXMLElement* child = parent->GetChild(i);
        const WCHAR* childName = child ? child->GetName() : nullptr;
        if (childName && std::u16string_view(childName) == name) return child;
    }
    return nullptr;
}

// The element of that name: the root itself, else the first below it in document order.
IKVXMLElement* FindBelow(IKVXMLElement* element, const WCHAR* name)
{
    if (!element) return nullptr;
    // Testing an element before its children makes the outer "Mixer" win over the strips element
    // of the same name inside it.
    if (const WCHAR* own = element->GetName(); own && std::u16string_view(own) == name) return element;
    for (int i = 0; i < element->GetChildCount(); ++i)
        if (IKVXMLElement* found = FindBelow(element->GetChild(i), name)) return found;
    return nullptr;
}

}  // namespace

// The product is taken in 64 bits, since a DWORD times 100 can overflow 32, and the division
// rounds down: 32768 in 0 to 65535 gives 3276800 / 65535 = 50.
std::optional<DWORD> VolumePercent(DWORD volume, DWORD minimum, DWORD maximum)
{
    if (maximum <= minimum) return std::nullopt;
    return static_cast<DWORD>(static_cast<unsigned long long>(volume) * 100 / (maximum - minimum));
}

// An empty range gives its minimum, and a percent above 100 counts as 100. For 50 percent of 100
// to 300 the result is 100 + 200 * 50 / 100 = 200.
DWORD VolumeOfPercent(DWORD percent, DWORD minimum, DWORD maximum)
{
    if (maximum <= minimum) return minimum;
    return minimum + static_cast<DWORD>(static_cast<unsigned long long>(maximum - minimum) * std::min<DWORD>(percent, 100) / 100);
}

void ReadPlayLevels(CMasterVolume& volume, MixerDocument* document)
{
    DWORD minimum = 0, maximum = 0, value = 0;
    // Unless both the range and the volume can be read, the field keeps what it had; an empty
    // range clears it.
    if (volume.GetRange(&minimum, &maximum) && volume.GetVolume(&value))
        document->playVolume = VolumePercent(value, minimum, maximum);
    BOOL mute = FALSE;
    if (volume.GetMute(&mute)) document->playMute = mute ? TRUE : FALSE;
}

void ApplyPlayLevels(CMasterVolume& volume, const MixerDocument& document)
{
    DWORD minimum = 0, maximum = 0;
    // The range is tested here as well because VolumeOfPercent answers the minimum for an empty
    // one, and that would then be set as the volume.
    if (document.playVolume && volume.GetRange(&minimum, &maximum) && maximum > minimum)
        volume.SetVolume(VolumeOfPercent(*document.playVolume, minimum, maximum));
    if (document.playMute) volume.SetMute(*document.playMute);
}

HRESULT WriteMixerDocument(HMODULE component, const MixerDocument& document, KVSDSTATE* out)
{
    if (!out) return E_FAIL;
    CXmlLibrary xml;
    if (!xml.Load(component)) return E_FAIL;
    IKVXMLElement* root = xml.CreateElement(0);
    if (!root) return E_FAIL;
    root->tag = xml.CreateTag();
    if (!root->tag || !root->tag->SetName(kRoot)) {
        xml.DeleteElement(root);
        return E_FAIL;
    }
    root->tag->AddAttribute(u"Version", kVersion);
    if (document.monitor)
        if (IKVXMLElement* monitor = Child(xml, root, u"Monitor")) monitor->tag->AddAttribute(u"Val", AttributeNumber(*document.monitor));
    if (document.words)
        if (IKVXMLElement* format = Child(xml, root, u"RecFmt")) {
            format->tag->AddAttribute(u"Format", AttributeNumber(document.words->format));
            format->tag->AddAttribute(u"Channel", AttributeNumber(document.words->channel));
            format->tag->AddAttribute(u"Quality", AttributeNumber(document.words->quality));
            format->tag->AddAttribute(u"Type", AttributeNumber(document.words->type));
        }
    // The strips sit in a second element named like the root, and the reader looks for them there.
    if (IKVXMLElement* strips = Child(xml, root, kRoot)) {
        if (IKVXMLElement* play = Child(xml, strips, u"Play")) {
            if (document.playVolume) play->tag->AddAttribute(u"Vol", AttributeNumber(*document.playVolume));
            if (document.playMute) play->tag->AddAttribute(u"Mute", AttributeNumber(*document.playMute ? 1 : 0));
        }
        if (IKVXMLElement* record = Child(xml, strips, u"Rec")) {
            if (document.recordVolume) record->tag->AddAttribute(u"Vol", AttributeNumber(*document.recordVolume));
            if (document.recordSource) record->tag->AddAttribute(u"Source", *document.recordSource);
        }
    }
    // The text has to be taken before the tree it is made from is deleted.
    const CString text = XmlElementText(root);
    xml.DeleteElement(root);
    if (text.IsEmpty()) return E_FAIL;
    out->text = text;
    out->cchText = static_cast<UINT>(text.GetLength()) + 1;
    return S_OK;
}

HRESULT ReadMixerDocument(HMODULE component, LPCWSTR text, MixerDocument* out)
{
    if (!out || !text) return E_FAIL;
    CXmlLibrary xml;
    if (!xml.Load(component)) return E_FAIL;
    IKVXMLElement* document = xml.CreateElement(0);
    if (!document) return E_FAIL;
    document->tag = xml.CreateTag();
    int error = 0;
    // A failed parse leaves root null and so version null: the one exit below serves the parse,
    // the search and the version check.
    IKVXMLElement* root = document->Parse(text, &error, -1) ? FindBelow(document, kRoot) : nullptr;
    const WCHAR* version = root ? root->GetAttributeValue(u"Version") : nullptr;
    if (!version || !WideEqualNoCase(version, kVersion)) {
        xml.DeleteElement(document);
        return E_FAIL;
    }
    *out = MixerDocument{};
    // The result is cleared only once the version matched, so a failed call leaves the caller's
    // document as it was. From here on a bad part is skipped without failing the read.
    if (const auto monitor = ReadNumber(FirstChild(root, u"Monitor"), u"Val"); monitor && *monitor >= 0 && *monitor <= 2)
        out->monitor = static_cast<int>(*monitor);
    if (IKVXMLElement* format = FirstChild(root, u"RecFmt")) {
        const auto f = ReadNumber(format, u"Format"), c = ReadNumber(format, u"Channel"), q = ReadNumber(format, u"Quality"),
                   t = ReadNumber(format, u"Type");
        // Negatives are refused before the casts, since -1 would become 4294967295 as a DWORD. One
        // missing or bad word drops the whole format.
        if (f && c && q && t && *f >= 0 && *c >= 0 && *q >= 0 && *t >= 0) {
            const RecordSettings words{static_cast<DWORD>(*f), static_cast<DWORD>(*c), static_cast<DWORD>(*t), static_cast<DWORD>(*q)};
            if (IsKnownRecordSettings(words)) out->words = words;
        }
    }
    if (IKVXMLElement* strips = FirstChild(root, kRoot)) {
        if (IKVXMLElement* play = FirstChild(strips, u"Play")) {
            out->playVolume = ReadPercent(play, u"Vol");
            if (const auto mute = ReadNumber(play, u"Mute"); mute && (*mute == 0 || *mute == 1)) out->playMute = *mute ? TRUE : FALSE;
        }
        if (IKVXMLElement* record = FirstChild(strips, u"Rec")) {
            out->recordVolume = ReadPercent(record, u"Vol");
            if (const WCHAR* source = record->GetAttributeValue(u"Source")) out->recordSource = CString(source);
        }
    }
    // The elements used above are part of this tree, so it is deleted after the last read.
    xml.DeleteElement(document);
    return S_OK;
}
