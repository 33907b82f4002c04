#include "gateway/GtwXmlMailParser.h"

#include <xercesc/dom/DOM.hpp>

#include "gateway/XmlErrorHandler.h"
#include "protocol/NolixExcept.h"

using namespace xercesc;
using namespace gtw_xml;

namespace {

// Each element of that name below the root, in document order.
template <typename Visit>
void ForEachElement(const DOMElement& root, const char* name, Visit visit) {
    XmlChHolder tag(name);
    const DOMNodeList* found = root.getElementsByTagName(tag.Get());
    const XMLSize_t count = found ? found->getLength() : 0;
    for (XMLSize_t i = 0; i < count; ++i)
        visit(*static_cast<const DOMElement*>(found->item(i)));
}

}  // namespace

void GtwXmlMailParser::Clear() {
    to_.clear();
    from_.clear();
    subject_.clear();
    body_.clear();
    ahtml_.clear();
    cc_.clear();
    bcc_.clear();
    attachments_.clear();
}

void GtwXmlMailParser::ParseDocument(const DOMDocument& document) {
    Clear();
    const DOMElement* root = document.getDocumentElement();
    if (!root) {
        throw NolixExcept(ErrXmlParse, VEK_LOCATION,
                          StrVector("Bad e-mail data file - root node not found!\n"));
    }
    // The message names a "param file": clients have always seen that text for a wrong mail root.
    if (TagName(*root) != "nolixmail") {
        throw NolixExcept(ErrXmlParse, VEK_LOCATION,
                          StrVector("Bad param file - invalid root node found!\n"));
    }
    body_ = FirstElementText(*root, "body");
    from_ = Attribute(*root, "from");
    to_ = Attribute(*root, "to");
    subject_ = Attribute(*root, "subject");
    ahtml_ = FirstElementText(*root, "ahtml");
    ReadAddresses(*root);
    ReadAttachments(*root);
}

void GtwXmlMailParser::ReadAddresses(const DOMElement& root) {
    ForEachElement(root, "addr", [this](const DOMElement& addr) {
        const std::string type = Attribute(addr, "type");
        if (type == "cc") {
            cc_.push_back(Attribute(addr, "address"));
        } else if (type == "bcc") {
            bcc_.push_back(Attribute(addr, "address"));
        }
    });
}

void GtwXmlMailParser::ReadAttachments(const DOMElement& root) {
    ForEachElement(root, "attachment", [this](const DOMElement& attachment) {
        // An empty content is an empty file, sent as such; only an attachment without a name is left out.
        std::string fileName = Attribute(attachment, "filename");
        if (!fileName.empty())
            attachments_.emplace_back(std::move(fileName), XmlToUtf8(attachment.getTextContent()));
    });
}
