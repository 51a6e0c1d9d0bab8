// A text button: the common button with its label centred.
#include "skin/button_common.h"

namespace {

class CSkinButtonText final : public CSkinButtonTextCommon {
public:
    using CSkinButtonTextCommon::CSkinButtonTextCommon;
};

}  // namespace

SkinablePtr MakeSkinButtonText(const SkinContext& context) {
    return std::make_unique<CSkinButtonText>(context);
}
