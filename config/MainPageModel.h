// The main page: schema location, listening port, session time-out and log level of the gateway.
//
// Load reads the values (after the connection probe) in the order xsd_location, gtw_port,
// gtw_version, gtw_loglevel, gtw_timeout; the first failure ends the reading and the fields not yet
// read stay empty. A failure that is one of our exceptions is reported as an error box with its code
// and source location; any other failure means the program cannot go on.
#pragma once

#include <array>
#include <string>

#include "config/ParamPage.h"

class VekExceptBase;

// The error box text for an exception: its text, code and source location.
std::string ComposeErrorText(const VekExceptBase& error);

class MainPageModel : public ParamPageModel {
  public:
    enum Field { SchemaPath, Port, Timeout, LogLevel, FieldCount };

    struct LoadResult {
        enum class Kind { Loaded, Error, ConnectionLost };
        Kind kind = Kind::Loaded;
        // With Error: the composed error box text.
        std::string errorText;
    };

    LoadResult Load(ParamSource& source);

    const std::string& Text(Field field) const { return fields_[field].text; }
    // The user changed a field (typing, or a folder picked for the schema location).
    void Edit(Field field, const std::string& text);

    // Refuses values the writer would refuse: port 1..65535, time-out 500..30000 ms, log level one
    // digit; and an empty port. An empty time-out or log level is sent as "--", which removes it.
    SaveRequest PrepareSave() const override;

  protected:
    void ClearFlags() override;

  private:
    void LoadFields(ParamSource& source);

    struct FieldState {
        std::string text;
        bool changed = false;
    };
    std::array<FieldState, FieldCount> fields_;
};
