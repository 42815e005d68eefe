#pragma once
// For the consoles' tests: the about-box library's test interface, loaded from the skin engine's folder as
// the consoles load the library, and let go with the holder.
#include "outside/creditbox/creditbox_api.h"
#include "outside/skinwork/ui_driver.h"
#include "platform/win32/module.h"

class CreditboxTestModule {
public:
    CreditboxTestModule() = default;
    CreditboxTestModule(const CreditboxTestModule&) = delete;
    CreditboxTestModule& operator=(const CreditboxTestModule&) = delete;
    ~CreditboxTestModule()
    {
        if (module_) FreeLibrary(module_);
    }

    ICreditboxTest* Get()
    {
        if (!module_) module_ = LoadLibraryW((UiDriver::EngineFolder() + u"Creditbox.dll").c_str());
        if (!module_) return nullptr;
        auto entry = reinterpret_cast<CreditboxTestInterfaceProc>(GetProcAddress(module_, "CreditboxTestInterface"));
        return entry ? entry() : nullptr;
    }

private:
    HMODULE module_ = nullptr;
};
