#pragma once
// The small polymorphic base of the driver's DSP records: a virtual destructor, nothing else, so a record
// can be destroyed through its base wherever it is embedded or listed.
class CDspObject {
public:
    CDspObject() = default;
    CDspObject(const CDspObject&) = default;
    CDspObject& operator=(const CDspObject&) = default;
    virtual ~CDspObject() = default;
};
