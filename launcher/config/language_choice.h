#pragma once
// Choosing the language at start-up: the distributor's placeholder, the user's earlier choice in
// the registry and the system language, in an order that depends on the run mode.
#include <functional>
#include <string>

#include "launcher/core/run_mode.h"

class CLauncherLangTable;
struct CLanguageList;

struct LanguageChoiceInputs {
    RunMode runMode = rmUnknown;
    std::string placeholder;     // value of the LANGUAGE placeholder ("" when unset)
    std::wstring registryPath;   // common/regPath of the launcher configuration
    std::string systemLanguage;  // ISO 639 code of the system, see SystemLanguage()
};

// The first usable code: in rmInstall the placeholder before the registry value, in every other
// run mode the registry value before the placeholder; the system language when both are empty.
std::string PickLanguageCode(RunMode runMode, const std::string& placeholder,
                             const std::string& registryValue, const std::string& systemLanguage);

// The value "Language" of HKEY_CURRENT_USER\<registry path>\Language, or "" when it is missing,
// not a string, or too long (it must fit 100 bytes of UTF-16 with its terminating zero).
// Creates the key first, as the start-up does; ReadStoredLanguage reads the same without writing.
std::string ReadRegistryLanguage(const std::wstring& registryPath);
std::string ReadStoredLanguage(const std::wstring& registryPath);
// The key and value that hold the choice.
std::wstring LanguageKey(const std::wstring& registryPath);
inline constexpr const wchar_t* kLanguageValue = L"Language";
bool WriteRegistryLanguage(const std::wstring& registryPath, const std::string& code);

// ISO 639 language of a locale name such as "de_DE.UTF-8" or "pt-BR"; "" for "C", "POSIX" or
// anything that does not start with 2 or 3 letters.
std::string IsoLanguageFromLocale(const std::string& localeName);
// The system language from LC_ALL, LC_MESSAGES or LANG (first one set), read through getEnv.
std::string SystemLanguage(const std::function<const char*(const char*)>& getEnv);
std::string SystemLanguage();

// Picks the code, falls back to the default language when it is not configured, makes it the
// table's current language and the list's current code, and (except in rmDownload) remembers
// it in the registry. On success chosenCode receives the code (the image prefix is it + "_").
bool ChooseLanguage(const LanguageChoiceInputs& inputs, CLanguageList& list,
                    CLauncherLangTable& table, std::string& chosenCode);

// Remembers the current code in the registry, except in rmDownload.
bool SaveLanguage(const std::wstring& registryPath, RunMode runMode, const std::string& code);
