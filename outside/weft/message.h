#pragma once
// The base of every framework message: named by its class name, the name the framework creates it by.
#include <string>

#include "outside/weft/base_object.h"

namespace tavrin {

class CMessage : public CBaseObject {
public:
    explicit CMessage(std::string name);
    CMessage(const CMessage&) = default;
    CMessage& operator=(const CMessage&) = default;
    ~CMessage() override;

    const std::string& GetMessageName() const { return name_; }

private:
    std::string name_;
};

} // namespace tavrin
