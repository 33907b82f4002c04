#include "gateway/GtwXmlParser.h"

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/XMLRecognizer.hpp>
#include <xercesc/util/XMLException.hpp>

#include <cstdio>
#include <optional>
#include <string>

#include "gateway/Utf8Decode.h"
#include "gateway/XmlErrorHandler.h"
#include "protocol/NolixExcept.h"

using namespace xercesc;

namespace {

// The text ends at its first NUL byte, as it did when requests were C strings.
std::string_view UpToNul(std::string_view text) {
    const std::size_t end = text.find('\0');
    return end == std::string_view::npos ? text : text.substr(0, end);
}

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

bool IsXmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string_view SkipXmlSpace(std::string_view text) {
    while (!text.empty() && IsXmlSpace(text.front()))
        text.remove_prefix(1);
    return text;
}

// The encoding that the XML declaration at the start of the text names (after a byte-order mark);
// none when there is no declaration or it names no encoding. The declaration's pseudo-attributes are
// read in order up to the first that is not `name = "value"`: a declaration that is broken before its
// encoding names none here, and the parser reports it.
std::optional<std::string_view> DeclaredEncoding(std::string_view text) {
    if (text.starts_with(kUtf8Bom))
        text.remove_prefix(kUtf8Bom.size());
    static constexpr std::string_view kOpen = "<?xml";
    if (!text.starts_with(kOpen) || text.size() == kOpen.size() || !IsXmlSpace(text[kOpen.size()]))
        return std::nullopt;
    text.remove_prefix(kOpen.size());
    for (;;) {
        text = SkipXmlSpace(text);
        std::size_t nameEnd = 0;
        while (nameEnd < text.size() && IsAsciiLetter(text[nameEnd]))
            ++nameEnd;
        const std::string_view name = text.substr(0, nameEnd);
        text = SkipXmlSpace(text.substr(nameEnd));
        if (name.empty() || !text.starts_with('='))
            return std::nullopt;
        text = SkipXmlSpace(text.substr(1));
        if (text.empty() || (text.front() != '"' && text.front() != '\''))
            return std::nullopt;
        const std::size_t valueEnd = text.find(text.front(), 1);
        if (valueEnd == std::string_view::npos)
            return std::nullopt;
        if (name == "encoding")
            return text.substr(1, valueEnd - 1);
        text.remove_prefix(valueEnd + 1);
    }
}

// Whether Xerces reads an encoding of that name with its UTF-8 decoder ("UTF-8", "utf8", ...).
bool NamesUtf8(std::string_view name) {
    std::basic_string<XMLCh> upper;
    for (const char c : name) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
        upper += static_cast<XMLCh>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    return XMLRecognizer::encodingForName(upper.c_str()) == XMLRecognizer::UTF_8;
}

// Whether the parser reads the document as UTF-8: its first bytes show no other encoding (a UTF-16 or
// UCS-4 byte-order mark, "<?xml" in UTF-16, UCS-4 or EBCDIC), judged as Xerces judges them, and its
// XML declaration names no other. A document that declares another (encoding="ISO-8859-2") is read
// in that one, and its faults are the parser's to report; so are those of a document whose declaration
// names another encoding that Xerces then does not take ("UTF-16" in single bytes, a declaration whose
// "<?xml" a tab follows): it reports that and fails it.
bool ReadAsUtf8(std::string_view document) {
    const auto probe =
        XMLRecognizer::basicEncodingProbe(reinterpret_cast<const XMLByte*>(document.data()), document.size());
    if (probe != XMLRecognizer::UTF_8)
        return false;
    const std::optional<std::string_view> declared = DeclaredEncoding(document);
    return !declared || NamesUtf8(*declared);
}

// Line and column (both from 1) of the byte at offset, the column counted in characters: the text
// before it is well-formed UTF-8. Lines end at LF, CR or CR LF, as XML reads them; a byte-order mark
// takes no column.
struct TextPosition {
    std::size_t line = 1;
    std::size_t column = 1;
};

TextPosition PositionOf(std::string_view text, std::size_t offset) {
    TextPosition at;
    const std::size_t start = text.starts_with(kUtf8Bom) ? kUtf8Bom.size() : 0;
    for (std::size_t i = start; i < offset; ++i) {
        const char c = text[i];
        if (c == '\n' && i > start && text[i - 1] == '\r')
            continue;  // the LF of a CR LF: the CR ended the line
        if (c == '\n' || c == '\r') {
            ++at.line;
            at.column = 1;
        } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++at.column;  // a character's first byte
        }
    }
    return at;
}

// A document read as UTF-8 must be UTF-8 throughout. Xerces' own report of a malformed byte names
// a byte after it (or a replacement character) at the start of the block it was decoding, and a
// sequence cut short at the very end passes it unreported; this argument names the first byte that
// begins no well-formed character, as \xHH, and where it stands.
void CheckUtf8(std::string_view document) {
    if (!ReadAsUtf8(document))
        return;
    const std::size_t offset = FirstMalformedByte(document);
    if (offset == std::string_view::npos)
        return;
    const TextPosition at = PositionOf(document, offset);
    char text[128];
    std::snprintf(text, sizeof text,
                  "The request document is not UTF-8: byte \\x%02X at offset %zu (line %zu, column %zu).",
                  static_cast<unsigned char>(document[offset]), offset, at.line, at.column);
    throw NolixExcept(ErrXmlParse, VEK_LOCATION, StrVector(text));
}

[[noreturn]] void ThrowReports(const XmlErrorHandler& errors) {
    std::string argument = GtwErrorText(ErrXmlParse);
    argument += "\n";
    argument += errors.Text();
    argument += "\n";
    throw NolixExcept(ErrXmlParse, VEK_LOCATION, StrVector(argument));
}

}  // namespace

void GtwXmlParser::CheckBeforeParsing(std::string_view document) const {
    if (document.size() > maxDocumentBytes_) {
        throw NolixExcept(ErrXmlParse, VEK_LOCATION,
                          StrVector("The request document has " + std::to_string(document.size()) +
                                    " bytes; at most " + std::to_string(maxDocumentBytes_) + " are taken."));
    }
    CheckUtf8(document);
    if (NestsDeeperThan(document, kMaxRequestDocumentDepth)) {
        throw NolixExcept(ErrXmlParse, VEK_LOCATION,
                          StrVector("The request document nests elements deeper than " +
                                    std::to_string(kMaxRequestDocumentDepth) + " levels."));
    }
}

void GtwXmlParser::Parse(std::string_view text) {
    const std::string_view documentText = UpToNul(text);
    XmlErrorHandler errors;
    try {
        CheckBeforeParsing(documentText);
        XmlDomParser parser(errors, XmlSourcePolicy::RequestDocument);
        const DOMDocument* document = parser.ParseMemory(documentText);
        if (errors.ErrorCount() == 0) {
            if (!document)
                throw NolixExcept(ErrXmlParse, VEK_LOCATION);
            ParseDocument(*document);
            return;
        }
    } catch (const NolixExcept&) {
        throw;
    } catch (const XMLException& e) {
        throw NolixExcept(ErrXmlParse, VEK_LOCATION, StrVector(XmlToUtf8(e.getMessage())));
    } catch (const DOMException& e) {
        throw NolixExcept(ErrDomParse, VEK_LOCATION, StrVector(DomExceptionText(e)));
    } catch (...) {
        throw NolixExcept(ErrUnknown, SourceLocation("NolixExcept", "NULL", __LINE__));
    }
    ThrowReports(errors);
}

namespace gtw_xml {

std::string FirstElementText(const DOMElement& root, const char* name) {
    XmlChHolder tag(name);
    const DOMNodeList* found = root.getElementsByTagName(tag.Get());
    if (!found || found->getLength() == 0)
        return std::string();
    return XmlToUtf8(found->item(0)->getTextContent());
}

std::string Attribute(const DOMElement& element, const char* name) {
    XmlChHolder attributeName(name);
    // getAttribute gives "" for a missing attribute, and so does this.
    return XmlToUtf8(element.getAttribute(attributeName.Get()));
}

std::string TagName(const DOMElement& element) {
    return XmlToUtf8(element.getTagName());
}

}  // namespace gtw_xml
