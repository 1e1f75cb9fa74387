// The events of an XML document as text, one line each ("<name a=v b=w",
// ">" for an end), through expat and through the quick reader of OSM files,
// to compare the two.
#pragma once

#include <expat.h>

#include <string>

#include "tools/mapgen/quick_xml.h"

inline void xr_xml_event_start(std::string& out, const char* name, const char** attrs)
{
    out += '<';
    out += name;
    for (; *attrs != nullptr; attrs += 2)
        out += std::string(" ") + attrs[0] + "=" + attrs[1];
    out += '\n';
}

// expat's events; false (with the events up to it) when expat refuses the
// document.
inline bool xr_expat_events(const std::string& text, std::string& out)
{
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &out);
    XML_SetElementHandler(
        parser,
        [](void* data, const XML_Char* name, const XML_Char** attrs) {
            xr_xml_event_start(*static_cast<std::string*>(data), name, attrs);
        },
        [](void* data, const XML_Char*) { *static_cast<std::string*>(data) += ">\n"; });
    const bool ok = XML_Parse(parser, text.data(), static_cast<int>(text.size()), XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return ok;
}

// The quick reader's events of the document given in pieces (cut between
// pieces of markup); false when it leaves the document to expat.
inline bool xr_quick_events(std::string text, std::string& out, size_t longest = size_t(1) << 20,
                            size_t cut = std::string::npos)
{
    XrQuickXml quick(longest);
    auto start = [&out](const char* name, const char** attrs) { xr_xml_event_start(out, name, attrs); };
    auto end = [&out] { out += ">\n"; };
    cut = std::min(cut, text.size());
    return quick.read(text.data(), text.data() + cut, false, start, end) &&
           quick.read(text.data() + cut, text.data() + text.size(), true, start, end);
}
