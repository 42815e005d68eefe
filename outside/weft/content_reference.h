#pragma once
// What a piece of content is found by: a reference of some kind that can write itself as text. Kind 1 is a
// file, written as its path.
#include <string>

namespace tavrin {

class CContentReference {
public:
    virtual ~CContentReference();
    virtual int Kind() const = 0;
    // Appends the reference as text.
    virtual void Write(std::u16string& out) const = 0;
};

class CFileContentReference : public CContentReference {
public:
    explicit CFileContentReference(std::u16string path);
    ~CFileContentReference() override;
    int Kind() const override { return 1; }
    void Write(std::u16string& out) const override;
    const std::u16string& Path() const { return path_; }

private:
    std::u16string path_;
};

} // namespace tavrin
