#include "gateway/GtwXmlParser.h"

#include <xercesc/dom/DOM.hpp>
#include <xercesc/util/XMLException.hpp>

#include "gateway/XmlErrorHandler.h"
#include "protocol/NolixExcept.h"

using namespace xercesc;

namespace {

// The text ends at its first NUL byte, as it did when requests were C strings.
std::string_view UpToNul(std::string_view text) {
    const std::size_t end = text.find('\0');
    return end == std::string_view::npos ? text : text.substr(0, end);
}

[[noreturn]] void ThrowReports(const XmlErrorHandler& errors) {
    std::string argument = GtwErrorText(ErrXmlParse);
    argument += "\n";
    argument += errors.Text();
    argument += "\n";
    throw NolixExcept(ErrXmlParse, VEK_LOCATION, StrVector(argument));
}

}  // namespace

void GtwXmlParser::CheckBounds(std::string_view document) const {
    if (document.size() > maxDocumentBytes_) {
        throw NolixExcept(ErrXmlParse, VEK_LOCATION,
                          StrVector("The request document has " + std::to_string(document.size()) +
                                    " bytes; at most " + std::to_string(maxDocumentBytes_) + " are taken."));
    }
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
        CheckBounds(documentText);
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
