#pragma once
// The framework's exceptions: CExcept and one class per failure of the framework, all of one shape. Each
// class's type name is its own name. Defined once, here, so that every library throws and catches the same
// types.
#include <ostream>
#include <string>

#include "outside/weft/base_object.h"

namespace tavrin {

class CComponent;

// One code per exception class, in the order the classes are listed.
enum ERRORCODE : int {
    ERRORCODE_NONE = 0,
    ERRORCODE_BADCAST,
    ERRORCODE_BADCOPYOVERSMARTPOINTER,
    ERRORCODE_FACTORYNOTFOUND,
    ERRORCODE_MEMALLOC,
    ERRORCODE_WINDOWS,
    ERRORCODE_LOADDLL,
    ERRORCODE_REGISTERENTRYNOTFOUND,
    ERRORCODE_OBJECTNOTFOUND,
    ERRORCODE_NOTACOMPONENT,
    ERRORCODE_RECREATINGSINGLETON,
    ERRORCODE_NOTSINGLETON,
    ERRORCODE_SCHEDULER,
};

class CExcept : public CBaseObject {
public:
    CExcept(std::string message, CComponent* component, std::string typeName);
    CExcept(const CExcept&) = default;
    CExcept& operator=(const CExcept&) = default;
    ~CExcept() override;

    virtual ERRORCODE What() const;
    // "<type name>: <message>".
    virtual std::string WhatAsString() const;
    virtual void Cleanup();

    const std::string& Message() const { return message_; }
    const std::string& TypeName() const { return typeName_; }
    CComponent* Component() const { return component_; }

protected:
    void SetTypeName(std::string name, ERRORCODE code);

private:
    std::string message_;
    CComponent* component_;
    std::string typeName_;
    ERRORCODE code_ = ERRORCODE_NONE;
};

// The framework's stream operator: the exception as text.
std::ostream& operator<<(std::ostream& out, const CExcept& exception);

#define TAVRIN_DECLARE_EXCEPTION(Name)                                            \
    class Name : public CExcept {                                                 \
    public:                                                                       \
        Name();                                                                   \
        Name(std::string message, CComponent* component);                         \
        Name(const Name&) = default;                                              \
        ~Name() override;                                                         \
        void Initialize() override;                                               \
    };

TAVRIN_DECLARE_EXCEPTION(BadCastException)
TAVRIN_DECLARE_EXCEPTION(BadCopyOverSmartPointer)
TAVRIN_DECLARE_EXCEPTION(FactoryNotFound)
TAVRIN_DECLARE_EXCEPTION(MemAllocException)
TAVRIN_DECLARE_EXCEPTION(WindowsException)
TAVRIN_DECLARE_EXCEPTION(LoadDLLError)
TAVRIN_DECLARE_EXCEPTION(RegisterEntryNotFound)
TAVRIN_DECLARE_EXCEPTION(ObjectNotFound)
TAVRIN_DECLARE_EXCEPTION(NotAComponent)
TAVRIN_DECLARE_EXCEPTION(RecreatingSingleton)
TAVRIN_DECLARE_EXCEPTION(NotSingletonException)
TAVRIN_DECLARE_EXCEPTION(SchedulerException)

#undef TAVRIN_DECLARE_EXCEPTION

} // namespace tavrin
