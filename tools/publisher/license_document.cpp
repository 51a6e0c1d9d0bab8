#include "tools/publisher/license_document.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cctype>
#include <system_error>
#include <vector>

#include "launcher/update/answer_limits.h"
#include "platform/resources.h"
#include "platform/text/text.h"

namespace {

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

std::string PlainTextPage(const std::string& text) {
    std::string page;
    for (const char c : text) {
        if (c == '\r')
            continue;
        if (c == '\n')
            page += "<br/>";
        else if (c == '<')
            page += "&lt;";
        else if (c == '>')
            page += "&gt;";
        else
            page += c;
    }
    // A last line break would add an empty line after the terms.
    while (page.size() >= 5 && page.compare(page.size() - 5, 5, "<br/>") == 0)
        page.resize(page.size() - 5);
    return page;
}

std::string HtmlPage(const std::string& text) {
    const std::string lower = Lower(text);
    const size_t body = lower.find("<body");
    if (body == std::string::npos)
        return text;
    const size_t start = lower.find('>', body);
    if (start == std::string::npos)
        return text;
    const size_t end = lower.find("</body>", start);
    return text.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
}

}  // namespace

bool MakeLicenseDocument(const std::filesystem::path& file, std::string& document,
                         std::string& error) {
    const std::string where = "--license " + file.string() + ": ";
    // A pipe would wait forever, and a huge file is read only to be refused.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(std::filesystem::status(file, ec))) {
        error = where + "not a regular file";
        return false;
    }
    if (std::filesystem::file_size(file, ec) > kMaxLicenseAnswerBytes) {
        error = where + "larger than the " + std::to_string(kMaxLicenseAnswerBytes) +
                " bytes the launcher accepts";
        return false;
    }
    std::vector<uint8_t> bytes;
    if (const int code = plat::ReadWholeFileBytes(file, bytes); code != 0) {
        error = where + std::error_code(code, std::generic_category()).message();
        return false;
    }
    if (bytes.size() > kMaxLicenseAnswerBytes) {
        error = where + "larger than the " + std::to_string(kMaxLicenseAnswerBytes) +
                " bytes the launcher accepts";
        return false;
    }
    std::string text(bytes.begin(), bytes.end());
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3);
    if (plat::ToUtf8(plat::FromUtf8(text)) != text || text.find('\0') != std::string::npos) {
        error = where + "not UTF-8 text";
        return false;
    }
    const std::string extension = Lower(file.extension().string());
    const bool html = extension == ".html" || extension == ".htm";
    const std::string page = html ? HtmlPage(text) : PlainTextPage(text);
    if (page.find_first_not_of(" \t\r\n") == std::string::npos) {
        error = where + "holds no text: the first install would show empty terms";
        return false;
    }
    tinyxml2::XMLDocument doc;
    doc.InsertEndChild(doc.NewDeclaration());
    doc.InsertEndChild(doc.NewElement("LICENSE"))->ToElement()->SetText(page.c_str());
    tinyxml2::XMLPrinter printer;
    doc.Print(&printer);
    document = printer.CStr();
    if (document.size() > kMaxLicenseAnswerBytes) {
        error = where + "the document would be larger than the " +
                std::to_string(kMaxLicenseAnswerBytes) + " bytes the launcher accepts";
        return false;
    }
    return true;
}
