/*
 * Fills the SMS record from a parsed request: it clears both fields, throws 11006 unless the root
 * is "nloixsms", then takes the first text element's content and the root's number attribute.
 */
#include "gateway/GtwXmlSmsParser.h"

#include <xercesc/dom/DOM.hpp>

#include "protocol/NolixExcept.h"

using namespace xercesc;
using namespace gtw_xml;

void GtwXmlSmsParser::ParseDocument(const DOMDocument& document) {
    // Cleared before the root checks, so a throw leaves an empty record rather than the previous
    // request's values.
    number_.clear();
    text_.clear();
    const DOMElement* root = document.getDocumentElement();
    if (!root) {
        throw NolixExcept(ErrXmlParse, VEK_LOCATION, StrVector("Bad sms data file - root node not found!\n"));
    }
    if (TagName(*root) != "nloixsms") {
        throw NolixExcept(ErrXmlParse, VEK_LOCATION,
                          StrVector("Bad sms data file - invalid root node found!\n"));
    }
    text_ = FirstElementText(*root, "text");
    number_ = Attribute(*root, "number");
}
