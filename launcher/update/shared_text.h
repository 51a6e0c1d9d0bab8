#pragma once
// A text held by several owners without a copy each: the update manifest may take tens of
// megabytes, and the logic object and the checker both keep it for the whole update.
#include <memory>
#include <string>
#include <utility>

class SharedText {
public:
    SharedText() = default;
    SharedText(std::string text) : text_(std::make_shared<const std::string>(std::move(text))) {}

    const std::string& str() const {
        static const std::string kEmpty;
        return text_ ? *text_ : kEmpty;
    }
    bool empty() const { return str().empty(); }

private:
    std::shared_ptr<const std::string> text_;
};
