/*
 * Chooses the start-up language and remembers it. ChooseLanguage reads the stored value, creating
 * its key first, and ranks it against the placeholder by run mode, with the system language as the
 * last choice. A code that is not configured becomes the list's default. It then switches the
 * string table and saves the code, except when downloading. The system language comes from the
 * locale environment variables, reduced to a lowercase code of two or three letters.
 */
#include "launcher/config/language_choice.h"

#include <cctype>
#include <cstdlib>

#include "launcher/config/language_list.h"
#include "launcher/config/language_table.h"
#include "platform/registry.h"
#include "platform/text/text.h"

namespace {

// The registry value must fit 100 bytes of UTF-16 including its terminating zero.
constexpr size_t kMaxRegistryValueBytes = 100;

}  // namespace

std::wstring LanguageKey(const std::wstring& registryPath) {
    return registryPath + L"\\Language";
}

std::string PickLanguageCode(RunMode runMode, const std::string& placeholder,
                             const std::string& registryValue, const std::string& systemLanguage) {
    // In rmInstall the placeholder outranks the stored choice. An empty string counts as unset, so
    // the next source is tried.
    const std::string& first = runMode == rmInstall ? placeholder : registryValue;
    const std::string& second = runMode == rmInstall ? registryValue : placeholder;
    if (!first.empty())
        return first;
    if (!second.empty())
        return second;
    return systemLanguage;
}

std::string ReadRegistryLanguage(const std::wstring& registryPath) {
    // Without the key there is nothing to read, so a failed create gives "" and the placeholder or
    // the system language decides.
    if (!plat::RegCreateKey(plat::RegRoot::CurrentUser, LanguageKey(registryPath)))
        return {};
    return ReadStoredLanguage(registryPath);
}

std::string ReadStoredLanguage(const std::wstring& registryPath) {
    auto value =
        plat::RegGetValue(plat::RegRoot::CurrentUser, LanguageKey(registryPath), kLanguageValue);
    if (!value ||
        (value->type != plat::RegType::String && value->type != plat::RegType::ExpandString)) {
        return {};
    }
    std::wstring text = value->text;
    // Only the text before the first embedded zero counts, and the length limit below applies to
    // that part alone.
    if (size_t zero = text.find(L'\0'); zero != std::wstring::npos)
        text.resize(zero);
    if (plat::ToUtf16Le(text).size() + 2 > kMaxRegistryValueBytes)
        return {};
    return plat::ToUtf8(text);
}

bool WriteRegistryLanguage(const std::wstring& registryPath, const std::string& code) {
    const std::wstring key = LanguageKey(registryPath);
    return plat::RegCreateKey(plat::RegRoot::CurrentUser, key) &&
           plat::RegSetString(plat::RegRoot::CurrentUser, key, kLanguageValue,
                              plat::FromUtf8(code));
}

std::string IsoLanguageFromLocale(const std::string& localeName) {
    std::string code;
    // Letters are taken from the start and lowercased up to the first non-letter; "pt-BR" gives
    // "pt", stopping at '-'.
    for (char c : localeName) {
        if (!std::isalpha(static_cast<unsigned char>(c)))
            break;
        code += char(std::tolower(static_cast<unsigned char>(c)));
    }
    const size_t end = code.size();
    // The letters must end the name or be followed by _ - . or @. "C" (one letter) and "POSIX"
    // (five) both give "".
    const bool separated = end == localeName.size() || localeName[end] == '_' ||
                           localeName[end] == '-' || localeName[end] == '.' ||
                           localeName[end] == '@';
    if (end < 2 || end > 3 || !separated)
        return {};
    return code;
}

std::string SystemLanguage(const std::function<const char*(const char*)>& getEnv) {
    // The first variable that is set and not empty decides, even when its value gives no code;
    // later variables are not read.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = getEnv(name);
        if (value && *value)
            return IsoLanguageFromLocale(value);
    }
    return {};
}

std::string SystemLanguage() {
    return SystemLanguage([](const char* name) { return std::getenv(name); });
}

bool ChooseLanguage(const LanguageChoiceInputs& inputs, CLanguageList& list,
                    CLauncherLangTable& table, std::string& chosenCode) {
    const std::string registryValue = ReadRegistryLanguage(inputs.registryPath);
    std::string code =
        PickLanguageCode(inputs.runMode, inputs.placeholder, registryValue, inputs.systemLanguage);
    // A code missing from the list, "" included, is replaced by the default code.
    if (list.Find(code) < 0)
        code = list.defaultCode;
    const int32_t index = list.Find(code);
    // The entry's tableIndex selects the string table. A refused switch leaves currentCode
    // unchanged and saves nothing.
    if (index < 0 || !table.SetCurrent(list.entries[size_t(index)].tableIndex))
        return false;
    list.currentCode = code;
    // A failed registry write only means the choice is not remembered.
    SaveLanguage(inputs.registryPath, inputs.runMode, code);
    chosenCode = code;
    return true;
}

bool SaveLanguage(const std::wstring& registryPath, RunMode runMode, const std::string& code) {
    // rmDownload never writes the choice and returns false, which ChooseLanguage ignores.
    if (runMode == rmDownload)
        return false;
    return WriteRegistryLanguage(registryPath, code);
}
