/*
 * Gives the framework's exceptions their behaviour through one base that holds a message, a
 * component, a type name and a code. A macro generates each derived class: its constructor hands
 * the base an empty type name, then sets name and code together. Streaming an exception calls the
 * virtual WhatAsString, so an override also changes what is printed.
 */
#include "outside/weft/except.h"

#include <utility>

namespace tavrin {

// The component is kept as a bare pointer with no reference taken, so the exception does not keep
// it alive.
CExcept::CExcept(std::string message, CComponent* component, std::string typeName)
    : message_(std::move(message)), component_(component), typeName_(std::move(typeName))
{
}

CExcept::~CExcept() = default;

// Stays ERRORCODE_NONE for a CExcept built directly, since its constructor takes no code.
ERRORCODE CExcept::What() const { return code_; }

std::string CExcept::WhatAsString() const { return typeName_ + ": " + message_; }

void CExcept::Cleanup() {}

void CExcept::SetTypeName(std::string name, ERRORCODE code)
{
    typeName_ = std::move(name);
    code_ = code;
}

std::ostream& operator<<(std::ostream& out, const CExcept& exception) { return out << exception.WhatAsString(); }

// The class identifier itself becomes the type name, so renaming a class changes its text.
#define TAVRIN_DEFINE_EXCEPTION(Name, Code)                                                                     \
    Name::Name() : Name(std::string(), nullptr) {}                                                              \
    Name::Name(std::string message, CComponent* component) : CExcept(std::move(message), component, std::string()) \
    {                                                                                                           \
        SetTypeName(#Name, Code);                                                                               \
    }                                                                                                           \
    Name::~Name() = default;                                                                                    \
    void Name::Initialize() {}

// A further exception needs an entry here, a declaration in the header and a code in the enum.
TAVRIN_DEFINE_EXCEPTION(BadCastException, ERRORCODE_BADCAST)
TAVRIN_DEFINE_EXCEPTION(BadCopyOverSmartPointer, ERRORCODE_BADCOPYOVERSMARTPOINTER)
TAVRIN_DEFINE_EXCEPTION(FactoryNotFound, ERRORCODE_FACTORYNOTFOUND)
TAVRIN_DEFINE_EXCEPTION(MemAllocException, ERRORCODE_MEMALLOC)
TAVRIN_DEFINE_EXCEPTION(WindowsException, ERRORCODE_WINDOWS)
TAVRIN_DEFINE_EXCEPTION(LoadDLLError, ERRORCODE_LOADDLL)
TAVRIN_DEFINE_EXCEPTION(RegisterEntryNotFound, ERRORCODE_REGISTERENTRYNOTFOUND)
TAVRIN_DEFINE_EXCEPTION(ObjectNotFound, ERRORCODE_OBJECTNOTFOUND)
TAVRIN_DEFINE_EXCEPTION(NotAComponent, ERRORCODE_NOTACOMPONENT)
TAVRIN_DEFINE_EXCEPTION(RecreatingSingleton, ERRORCODE_RECREATINGSINGLETON)
TAVRIN_DEFINE_EXCEPTION(NotSingletonException, ERRORCODE_NOTSINGLETON)
TAVRIN_DEFINE_EXCEPTION(SchedulerException, ERRORCODE_SCHEDULER)

#undef TAVRIN_DEFINE_EXCEPTION

} // namespace tavrin
