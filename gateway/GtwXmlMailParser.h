// The mail request document and its record.
//
//     <nolixmail from="..." to="..." subject="...">
//       <body>plain text</body> <ahtml>html form</ahtml>
//       <addr address="..." type="cc|bcc"/> ...
//       <attachment filename="a.pdf">base64 content</attachment> ...
//     </nolixmail>
//
// Parse (GtwXmlParser) fills the record or throws NolixExcept; a wrong or missing root gives 11006.
// Only the first body and ahtml count; an addr whose type is not exactly "cc" or "bcc" is ignored; an
// attachment is taken only with a non-empty file name (an empty content is an empty file). All texts
// are UTF-8 and come unchecked from the request: the mailer treats them as untrusted.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "gateway/GtwXmlParser.h"

class GtwXmlMailParser : public GtwXmlParser {
  public:
    using Attachment = std::pair<std::string, std::string>;  // file name, content

    const std::string& To() const { return to_; }
    const std::string& From() const { return from_; }
    const std::string& Subject() const { return subject_; }
    const std::string& Body() const { return body_; }
    const std::string& Ahtml() const { return ahtml_; }
    const std::vector<std::string>& CcList() const { return cc_; }
    const std::vector<std::string>& BccList() const { return bcc_; }
    const std::vector<Attachment>& Attachments() const { return attachments_; }

  protected:
    void ParseDocument(const xercesc::DOMDocument& document) override;

  private:
    void Clear();
    void ReadAddresses(const xercesc::DOMElement& root);
    void ReadAttachments(const xercesc::DOMElement& root);

    std::string to_, from_, subject_, body_, ahtml_;
    std::vector<std::string> cc_, bcc_;
    std::vector<Attachment> attachments_;
};
