#pragma once
// Shared fixture pieces of the server-URL list tests: a log collector and configuration parsing.
#include <tinyxml2.h>

#include <string>
#include <vector>

#include "launcher/urls/url_selector.h"

struct CudLogCollector {
    std::vector<std::string> lines{std::string()};

    static void Write(void* context, const char* text, bool lineEnd) {
        auto* self = static_cast<CudLogCollector*>(context);
        self->lines.back() += text;
        if (lineEnd)
            self->lines.emplace_back();
    }
    bool HasLine(const std::string& line) const {
        for (const std::string& l : lines) {
            if (l == line)
                return true;
        }
        return false;
    }
    std::string All() const {
        std::string all;
        for (const std::string& l : lines)
            all += l + "\n";
        return all;
    }
    void Clear() { lines.assign(1, std::string()); }
};

// A ClientUpdateData element parsed from text; the document lives as long as the holder.
struct PredefinedCud {
    tinyxml2::XMLDocument document;
    explicit PredefinedCud(const std::string& xml) { document.Parse(xml.c_str()); }
    const tinyxml2::XMLElement* Element() const { return document.RootElement(); }
};
