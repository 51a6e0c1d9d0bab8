/*
 * Loads the archive stored as a resource in the launcher's own executable into parts_->archive,
 * then runs PreInitConfig on it. Its buildLanguageList callback fills parts_->languages and a new
 * language table. Returns false when the resource is absent or empty, or the archive does not
 * load.
 */
#include "common/log.h"
#include "launcher/config/language_list.h"
#include "launcher/config/language_table.h"
#include "launcher/core/logic/logic.h"
#include "launcher/core/logic/logic_parts.h"
#include "platform/resources.h"

namespace {
constexpr const char* kArchiveType = "ZIP";
constexpr uint32_t kArchiveId = 130;
}  // namespace

bool CLogic::PreInit() {
    const std::vector<uint8_t>* archive = plat::FindOwnResource(kArchiveType, kArchiveId);
    if (!archive || archive->empty())
        return false;
    if (!parts_->archive->LoadFromMemory(archive->data(), uint32_t(archive->size())))
        return false;

    PreInitConfigOptions options;
    options.buildLanguageList = [this](const PreInitConfigResult& soFar) {
        CLauncherLangTable* table = CreateLanguageTable();
        if (BuildLanguageList(soFar.LauncherRoot(), *parts_->archive, parts_->languages, *table))
            return true;
        // A failed build leaves no half-filled table or list behind.
        DestroyLanguageTable();
        parts_->languages = CLanguageList{};
        return false;
    };
    return PreInitConfig(*parts_->archive, options, parts_->config);
}
