// The SMS request document and its record.
//
//     <nloixsms number="+36 30 123 4567"><text>message</text></nloixsms>
//
// The root's name is spelled "nloixsms": clients send it so. Parse (GtwXmlParser) fills the record or
// throws NolixExcept; a wrong or missing root gives 11006. Only the first text element counts. Number
// and text are UTF-8 and unchecked: the GSM module checks their length and characters.
#pragma once

#include <string>

#include "gateway/GtwXmlParser.h"

class GtwXmlSmsParser : public GtwXmlParser {
  public:
    GtwXmlSmsParser() : GtwXmlParser(kMaxSmsDocumentBytes) {}

    const std::string& Number() const { return number_; }
    const std::string& Text() const { return text_; }

  protected:
    void ParseDocument(const xercesc::DOMDocument& document) override;

  private:
    std::string number_, text_;
};
