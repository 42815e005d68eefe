/*
 * Declares the single object behind both the C exports and the test interface, with one mutex over
 * its strings, current language and call log.
 */
#pragma once
// The library's string table and its exports.
#include <map>
#include <mutex>
#include <utility>

#include "outside/skinstore/skinstore_api.h"

class SkinStrings : public ISkinstoreTest {
public:
    SkinStrings();
    static SkinStrings& Instance();

    int GetResource(LPCWSTR name, UINT kind, UINT format, UINT id, UINT reserved1, UINT reserved2);
    int GetResourceByID(UINT id, UINT kind, UINT format, WCHAR* buffer, UINT reserved1, UINT reserved2);
    int CallFunction(UINT function, UINT_PTR p1, UINT_PTR p2, UINT_PTR p3);

    void SetString(WORD language, UINT id, const std::u16string& text) override;
    void RemoveString(WORD language, UINT id) override;
    WORD Language() override;
    std::vector<SkinstoreCall> TakeCalls() override;

private:
    std::mutex mutex_;
    // Keyed by language and then id; a lookup does not fall back to another language.
    std::map<std::pair<WORD, UINT>, std::u16string> strings_;
    WORD language_ = 1033;
    // Grows with each exported call until TakeCalls empties it.
    std::vector<SkinstoreCall> calls_;
};

// C linkage keeps the names undecorated, so GetProcAddress can find them.
extern "C" int GetResource(LPCWSTR name, UINT kind, UINT format, UINT id, UINT reserved1, UINT reserved2);
extern "C" int GetResourceByID(UINT id, UINT kind, UINT format, WCHAR* buffer, UINT reserved1, UINT reserved2);
extern "C" int CallFunction(UINT function, UINT_PTR p1, UINT_PTR p2, UINT_PTR p3);
extern "C" ISkinstoreTest* SkinstoreTestInterface();
