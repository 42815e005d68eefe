#pragma once
// Registration of a class with the framework: a factory, listed by class name while it exists, makes the
// class's objects and initialises them. A library's static factories list its classes while it is loaded.
#include <string>
#include <typeinfo>

#include "outside/weft/base_object.h"

namespace tavrin {

class CComponent;

class CObjectFactory {
public:
    CObjectFactory(std::string className, std::string category, bool flag, unsigned short first, unsigned short second,
                   std::string description, std::string usage);
    virtual ~CObjectFactory();
    CObjectFactory(const CObjectFactory&) = delete;
    CObjectFactory& operator=(const CObjectFactory&) = delete;

    virtual void Initialize();
    // A new object of the class, initialised for the component that asked (null for none).
    virtual CBaseObject* Create(CComponent* requester) = 0;
    virtual const std::type_info& TypeInformation() const = 0;

    // Finishes an object the factory made: BaseInitialize with this factory, then Initialize. An exception of
    // Initialize releases the object and goes on to the caller.
    void InitializeObject(CBaseObject* object, CComponent* component);

    const std::string& ClassName() const { return className_; }
    const std::string& Category() const { return category_; }

    // The factory listed under the class name, or null.
    static CObjectFactory* Find(const std::string& className);

private:
    std::string className_;
    std::string category_;
    bool flag_;
    unsigned short first_, second_;
    std::string description_;
    std::string usage_;
};

template <class T>
class ObjectFactoryClass : public CObjectFactory {
public:
    ObjectFactoryClass(std::string className, std::string category, bool flag, unsigned short first,
                       unsigned short second, std::string description, std::string usage)
        : CObjectFactory(std::move(className), std::move(category), flag, first, second, std::move(description),
                         std::move(usage))
    {
    }
    CBaseObject* Create(CComponent* requester) override
    {
        T* object = new T();
        InitializeObject(object, requester);
        return object;
    }
    const std::type_info& TypeInformation() const override { return typeid(T); }
};

} // namespace tavrin
